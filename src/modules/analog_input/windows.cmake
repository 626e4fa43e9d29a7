target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AI8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AI8Monitoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AI8Config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AI8Adjustment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AI8Recording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AnalogInputCatalog.cpp
)
zv_module_family(AnalogInput)
