target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CommandSequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OwnerThreadCall.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thrConnectionInterface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutonomousConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModbusCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModbusContext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModbusRtuConnection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModbusTcpConnection.cpp
)
