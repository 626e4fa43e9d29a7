zv_add_test(tst_WorkModes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_WorkModes.cpp LIBS zvgui)
