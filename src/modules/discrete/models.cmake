target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2Discrete.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2DiscreteOutputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2DI16.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2DO8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2DO4DI4.cpp
)
