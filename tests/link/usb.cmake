zv_add_test(tst_USBConnection SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_USBConnection.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/FakeHidBackend.h)
zv_add_test(tst_USBConnectionUhid SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_USBConnectionUhid.cpp)
