zv_add_test(tst_Dialogs SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Dialogs.cpp ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h
  LIBS zvgui)
# A netbook's screen, lower than the settings dialog's designed size: every window must fit it.
set_tests_properties(tst_Dialogs PROPERTIES ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/support/screen-1024x600.json")
