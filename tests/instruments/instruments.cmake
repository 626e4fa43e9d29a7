zv_add_test(tst_KM300 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_KM300.cpp ${PROJECT_SOURCE_DIR}/tests/support/SerialPeer.h
  ${CMAKE_CURRENT_LIST_DIR}/ScriptedInstruments.h)
zv_add_test(tst_AG34401A SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AG34401A.cpp ${PROJECT_SOURCE_DIR}/tests/support/SerialPeer.h
  ${CMAKE_CURRENT_LIST_DIR}/ScriptedInstruments.h)
zv_add_test(tst_Metran510 SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Metran510.cpp)
zv_add_test(tst_ServicePLCLink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ServicePLCLink.cpp)
zv_add_test(tst_frmCalibrator SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_frmCalibrator.cpp LIBS zvgui)
zv_add_test(tst_InstrumentsProgram SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_InstrumentsProgram.cpp ${PROJECT_SOURCE_DIR}/tests/support/SerialPeer.h
  ${CMAKE_CURRENT_LIST_DIR}/ScriptedInstruments.h ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_InstrumentTestPages SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_InstrumentTestPages.cpp LIBS zvgui)
zv_add_test(tst_ThermalPairSelector SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalPairSelector.cpp LIBS zvgui)
