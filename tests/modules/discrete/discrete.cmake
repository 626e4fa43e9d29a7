zv_add_test(tst_DiscreteModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DiscreteModels.cpp)
zv_add_test(tst_DiscreteWindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DiscreteWindows.cpp LIBS zvgui)
zv_add_test(tst_DiscreteEndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DiscreteEndToEnd.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_DiscreteUnreadValues SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DiscreteUnreadValues.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
