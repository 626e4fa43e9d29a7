zv_add_test(tst_WorkModes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_WorkModes.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_ModePages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ModePages.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
