zv_add_test(tst_OptionsStorage SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_OptionsStorage.cpp)
