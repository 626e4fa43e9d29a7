zv_add_test(tst_PowerMeterModel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterModel.cpp)
zv_add_test(tst_PowerMeterCalibration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterCalibration.cpp)
zv_add_test(tst_PowerMeterRecording SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterRecording.cpp)
zv_add_test(tst_PowerMeterEndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterEndToEnd.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_PowerMeterConfiguration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterConfiguration.cpp LIBS zvgui)
zv_add_test(tst_PowerMeterPanel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterPanel.cpp LIBS zvgui)
zv_add_test(tst_PowerMeterZeroing SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterZeroing.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_PowerMeterTyping SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterTyping.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_PowerMeterUnread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterUnread.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
