zv_add_test(tst_frmMain SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmMain.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainFixture.h
  LIBS zvgui)
