zv_add_test(tst_PowerMeterModel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterModel.cpp)
zv_add_test(tst_PowerMeterCalibration SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterCalibration.cpp)
zv_add_test(tst_PowerMeterRecording SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_PowerMeterRecording.cpp)
