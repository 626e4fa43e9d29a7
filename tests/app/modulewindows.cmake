zv_add_test(tst_ModuleWindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ModuleWindows.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
