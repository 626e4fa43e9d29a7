zv_add_test(tst_ThermalModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalModels.cpp)
