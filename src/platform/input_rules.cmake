target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/InputRules.h
  ${CMAKE_CURRENT_LIST_DIR}/InputRules.cpp
)
