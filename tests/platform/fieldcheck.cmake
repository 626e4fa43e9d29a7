zv_add_test(tst_FieldCheck SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_FieldCheck.cpp LIBS zvgui)
