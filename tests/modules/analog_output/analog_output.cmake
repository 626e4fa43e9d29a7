zv_add_test(tst_AnalogOutputModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AnalogOutputModels.cpp)
zv_add_test(tst_AnalogOutputWindows SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AnalogOutputWindows.cpp LIBS zvgui)
zv_add_test(tst_AnalogOutputEndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AnalogOutputEndToEnd.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
