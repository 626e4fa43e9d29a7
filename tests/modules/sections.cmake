zv_add_test(tst_DeviceFileSections SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DeviceFileSections.cpp LIBS zvgui)
