zv_add_test(tst_CommandWalk SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_CommandWalk.cpp ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
