zv_add_test(tst_KM300 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KM300.cpp ${CMAKE_CURRENT_LIST_DIR}/SerialPeer.h)
zv_add_test(tst_AG34401A SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AG34401A.cpp ${CMAKE_CURRENT_LIST_DIR}/SerialPeer.h)
zv_add_test(tst_Metran510 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Metran510.cpp)
zv_add_test(tst_ServicePLCLink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ServicePLCLink.cpp)
