zv_add_test(tst_CsvFile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_CsvFile.cpp)
