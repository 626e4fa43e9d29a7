zv_add_test(tst_RtfWriter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_RtfWriter.cpp)
