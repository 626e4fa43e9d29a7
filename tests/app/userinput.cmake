zv_add_test(tst_UserInput SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_UserInput.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
