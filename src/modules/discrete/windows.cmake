target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2Discrete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2DiscreteOutputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2DI16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2DO8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2DO4DI4.cpp
)
