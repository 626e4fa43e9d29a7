target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Device.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFileNumber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiNumber.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Util.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkModeSwitch.cpp
)
