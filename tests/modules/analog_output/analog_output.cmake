zv_add_test(tst_AnalogOutputModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AnalogOutputModels.cpp)
