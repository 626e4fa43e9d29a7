zv_add_test(tst_ThermalAutoAdjustment SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalAutoAdjustment.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h ${PROJECT_SOURCE_DIR}/tests/support/SimulatedThermalWorld.h LIBS zvgui)
# Two whole adjustments of eleven steps, even with shortened waits.
set_tests_properties(tst_ThermalAutoAdjustment PROPERTIES TIMEOUT 600)
