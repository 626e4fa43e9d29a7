zv_add_test(tst_Device SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_Device.cpp)
zv_add_test(tst_DeviceFile SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DeviceFile.cpp)
zv_add_test(tst_DeviceFileNumber SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DeviceFileNumber.cpp)
zv_add_test(tst_DeviceForm SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DeviceForm.cpp LIBS zvgui)
zv_add_test(tst_DeviceDocument SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DeviceDocument.cpp)
zv_add_test(tst_TimedWriteCatalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_TimedWriteCatalog.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_DeviceFileValues SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DeviceFileValues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFileSections.h LIBS zvgui)
zv_add_test(tst_DeviceFileRefusal SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_DeviceFileRefusal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFileSections.h LIBS zvgui)
zv_add_test(tst_PageControl SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PageControl.cpp LIBS zvgui)
zv_add_test(tst_ConfigurationWriteCatalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ConfigurationWriteCatalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFileSections.h ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_UnknownConfigurationCatalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_UnknownConfigurationCatalog.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
