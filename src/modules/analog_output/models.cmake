target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2AnalogOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2AO4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2AO4U.cpp
)
