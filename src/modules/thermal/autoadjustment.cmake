# The automatic adjustment of the thermal input modules.
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ThermalAutoAdjustment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThermalAutoAdjustment.h
)
