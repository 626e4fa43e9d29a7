zv_add_test(tst_PerformanceGraph SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PerformanceGraph.cpp LIBS zvgui)
