zv_add_test(tst_frmMain SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmMain.cpp ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h
  LIBS zvgui)
zv_add_test(tst_frmMainConnect SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainConnect.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)

# zv-screenshots: saves PNGs of the windows (scripts/screenshots). Entries live in this tool's
# sources and in any tests/**/screenshots_*.cpp.
file(GLOB_RECURSE zv_screenshot_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/*/screenshots_*.cpp)
add_executable(zv-screenshots ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainScreenshots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainScreenshots.h ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h
  ${zv_screenshot_sources})
target_include_directories(zv-screenshots PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zv-screenshots PRIVATE zvgui zvtestsupport Qt6::Test)
target_compile_definitions(zv-screenshots PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
