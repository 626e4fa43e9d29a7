target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DevicePlc2AI8.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VerificationRanges.cpp
)
