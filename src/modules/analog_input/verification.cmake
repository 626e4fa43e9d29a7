# The automatic verification of the analog input module.
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AI8AutoVerification.cpp
)
