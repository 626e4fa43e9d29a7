target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AnalogOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AO4.cpp
)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AO4U.cpp
)
