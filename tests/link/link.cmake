zv_add_test(tst_LinkQueue SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_LinkQueue.cpp)
zv_add_test(tst_ModbusTcpLink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ModbusTcpLink.cpp)
zv_add_test(tst_ModbusRtuLink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ModbusRtuLink.cpp)
zv_add_test(tst_AutonomousConnection SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AutonomousConnection.cpp)
