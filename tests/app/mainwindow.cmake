zv_add_test(tst_frmMain SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmMain.cpp ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainFixture.h
  LIBS zvgui)
zv_add_test(tst_frmMainConnect SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainConnect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tst_frmMainFixture.h LIBS zvgui)
