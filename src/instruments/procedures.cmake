# The frame shared by the automatic procedures (drives module windows).
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProcedureTiming.h
  ${CMAKE_CURRENT_LIST_DIR}/FreshReading.h
  ${CMAKE_CURRENT_LIST_DIR}/ProcedureFrame.cpp
)
