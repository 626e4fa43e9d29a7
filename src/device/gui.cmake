target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DeviceForm.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleCatalog.h
  ${CMAKE_CURRENT_LIST_DIR}/ModuleCatalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageControl.h
  ${CMAKE_CURRENT_LIST_DIR}/PageControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RecordingCount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TitleCheckGroupBox.h
  ${CMAKE_CURRENT_LIST_DIR}/TitleCheckGroupBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UnknownValue.h
  ${CMAKE_CURRENT_LIST_DIR}/UnknownValue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowServices.h
  ${CMAKE_CURRENT_LIST_DIR}/frameIntfOptions.h
  ${CMAKE_CURRENT_LIST_DIR}/frameIntfOptions.cpp
)
