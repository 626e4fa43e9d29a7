target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2AI6DO1.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PowerMeterRecording.cpp
)
