zv_add_test(tst_AI8Model SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8Model.cpp)
zv_add_test(tst_AI8Window SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8Window.cpp LIBS zvgui)
zv_add_test(tst_AI8EndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8EndToEnd.cpp LIBS zvgui)
zv_add_test(tst_AI8Adjustment SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8Adjustment.cpp LIBS zvgui)
