target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmMainCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmMainFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmMainLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartUp.cpp
  ${PROJECT_SOURCE_DIR}/resources/zvicons.qrc
)
