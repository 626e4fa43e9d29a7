pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HidDeviceController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HidapiBackend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/USBConnection.cpp
)
target_link_libraries(zvcore PUBLIC PkgConfig::HIDAPI)
