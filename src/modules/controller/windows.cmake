target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcM4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcM7.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcM4TD.cpp
)
