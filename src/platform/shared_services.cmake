target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Delay.cpp
)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BalloonHint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FieldCheck.cpp
)
