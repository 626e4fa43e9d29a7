# Instrument drivers (no widgets).
target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SerialPorts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlockingSerial.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialInstrument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KM300.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AG34401A.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Metran510Library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Metran510.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Metran510Simulator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaggedTimer.h
  ${CMAKE_CURRENT_LIST_DIR}/ServicePLCLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Instruments.cpp
)

# Instrument windows.
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmCalibrator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstrumentTestPages.cpp
)
target_sources(zvgui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/frmThermalPairSelector.cpp)
