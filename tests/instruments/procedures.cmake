zv_add_test(tst_ProcedureFrame SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ProcedureFrame.cpp LIBS zvgui)
