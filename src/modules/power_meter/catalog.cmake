zv_module_family(PowerMeter)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PowerMeterCatalog.cpp
)
