target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ColorValue.cpp
)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TextRoom.cpp
)
