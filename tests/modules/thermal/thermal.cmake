zv_add_test(tst_ThermalModels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalModels.cpp)
zv_add_test(tst_ThermalEndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalEndToEnd.cpp LIBS zvgui)
zv_add_test(tst_ThermalAdjustment SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ThermalAdjustment.cpp LIBS zvgui)
