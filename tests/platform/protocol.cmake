zv_add_test(tst_ProtocolWorkbook SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ProtocolWorkbook.cpp)
