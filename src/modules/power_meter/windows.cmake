target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/framePlc2AI6DO1Reg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlc2AI6DO1.cpp
)
