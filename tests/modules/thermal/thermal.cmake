zv_add_test(tst_ThermalModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalModels.cpp)
zv_add_test(tst_ThermalEndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalEndToEnd.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_ThermalBusy SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalBusy.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_ThermalAdjustment SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalAdjustment.cpp LIBS zvgui)
zv_add_test(tst_ThermalVerification SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalVerification.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h ${PROJECT_SOURCE_DIR}/tests/support/SimulatedThermalWorld.h
  ${PROJECT_SOURCE_DIR}/tests/platform/XlsxProbe.h LIBS zvgui)
# Eight whole stages and the instruments' time-outs, even with shortened waits.
set_tests_properties(tst_ThermalVerification PROPERTIES TIMEOUT 600)
# F12 on a line whose every reply takes a second: about forty replies a run.
set_tests_properties(tst_ThermalEndToEnd PROPERTIES TIMEOUT 600)
zv_add_test(tst_ThermalUnread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalUnread.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
