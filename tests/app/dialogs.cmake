zv_add_test(tst_Dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Dialogs.cpp LIBS zvgui)
