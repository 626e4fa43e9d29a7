zv_add_test(tst_ControllerModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ControllerModels.cpp)
zv_add_test(tst_ControllerWindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ControllerWindows.cpp LIBS zvgui)
zv_add_test(tst_ControllerEndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ControllerEndToEnd.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_ControllerUnread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ControllerUnread.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
