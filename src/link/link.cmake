target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/thrConnectionInterface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutonomousConnection.cpp
)
