target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ScreenFit.cpp
)
