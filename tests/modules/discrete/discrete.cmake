zv_add_test(tst_DiscreteModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DiscreteModels.cpp)
