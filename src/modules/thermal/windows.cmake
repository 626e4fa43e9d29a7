target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2TP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2TP.h
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2TPAdjustment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2TPRecording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThermalAutoVerification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2TPISOL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2TPISOL.h
  ${CMAKE_CURRENT_LIST_DIR}/ThermalCatalog.cpp
)
zv_module_family(Thermal)
