zv_module_family(AnalogOutput)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AnalogOutputCatalog.cpp
)
