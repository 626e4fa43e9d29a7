zv_add_test(tst_UpdateCheck SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_UpdateCheck.cpp LIBS zvgui)
