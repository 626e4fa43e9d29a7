zv_add_test(tst_AI8AutoAdjustment SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8AutoAdjustment.cpp LIBS zvgui)
