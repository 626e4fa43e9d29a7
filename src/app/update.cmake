target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UpdateCheck.cpp
)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UpdateCheckUi.cpp
)
