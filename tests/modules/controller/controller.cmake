zv_add_test(tst_ControllerModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ControllerModels.cpp)
