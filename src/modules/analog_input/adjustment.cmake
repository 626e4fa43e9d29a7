# The automatic adjustment of the analog input module.
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AI8AutoAdjustment.cpp
)
