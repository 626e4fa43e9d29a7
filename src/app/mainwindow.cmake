target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmMain.cpp
  ${PROJECT_SOURCE_DIR}/resources/zvicons.qrc
)
