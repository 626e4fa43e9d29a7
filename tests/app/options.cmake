zv_add_test(tst_frmOptions SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmOptions.cpp LIBS zvgui)
