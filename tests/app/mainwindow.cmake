zv_add_test(tst_frmMain SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmMain.cpp ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h
  LIBS zvgui)
# A laptop's screen, lower than the main window's designed size.
set_tests_properties(tst_frmMain PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screen-1366x768.json")
zv_add_test(tst_frmMainConnect SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainConnect.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)

# zv-screenshots: saves PNGs of the windows (scripts/screenshots). Entries live in
# tst_frmMainScreenshots.cpp and in any tests/**/screenshots_*.cpp; tst_TextFits walks the same entries.
file(GLOB_RECURSE zv_screenshot_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*/screenshots_*.cpp)
# An object library: the entries register themselves from static initialisers, which a static
# library could drop.
add_library(zvscreenshotentries OBJECT ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainScreenshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainScreenshots.h ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h
  ${zv_screenshot_sources})
target_include_directories(zvscreenshotentries PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zvscreenshotentries PUBLIC zvgui zvtestsupport Qt6::Test)
target_compile_definitions(zvscreenshotentries PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

add_executable(zv-screenshots ${CMAKE_CURRENT_LIST_DIR}/ScreenshotTool.cpp)
target_link_libraries(zv-screenshots PRIVATE zvscreenshotentries)

zv_add_test(tst_TextFits SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_TextFits.cpp LIBS zvscreenshotentries)
zv_add_test(tst_TryWithoutModule SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_TryWithoutModule.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)

# The locale start-up, each case in a fresh process started as the program starts.
add_executable(zv-startup-probe ${CMAKE_CURRENT_LIST_DIR}/StartUpProbe.cpp)
target_link_libraries(zv-startup-probe PRIVATE zvgui)
zv_add_test(tst_StartUpLocale SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_StartUpLocale.cpp)
target_compile_definitions(tst_StartUpLocale PRIVATE ZV_STARTUP_PROBE="$<TARGET_FILE:zv-startup-probe>")
add_dependencies(tst_StartUpLocale zv-startup-probe)
