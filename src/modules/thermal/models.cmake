target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SensorCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThermalVerificationRanges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlcTP.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlcTPISOL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThermalPageUpload.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ThermalPageUpload.h
)
