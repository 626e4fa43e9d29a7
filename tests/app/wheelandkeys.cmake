zv_add_test(tst_WheelAndKeys SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_WheelAndKeys.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h ${PROJECT_SOURCE_DIR}/tests/support/UserInput.h LIBS zvgui)
