zv_add_test(tst_AI8Verification SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8Verification.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
