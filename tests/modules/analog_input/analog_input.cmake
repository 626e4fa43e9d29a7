zv_add_test(tst_AI8Model SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8Model.cpp)
zv_add_test(tst_AI8Window SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8Window.cpp LIBS zvgui)
zv_add_test(tst_AI8EndToEnd SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8EndToEnd.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
zv_add_test(tst_AI8Adjustment SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8Adjustment.cpp LIBS zvgui)
zv_add_test(tst_AI8UnreadValues SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_AI8UnreadValues.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
# A benchmark, not a test: GUI-thread smoothness while the window polls (run it by hand).
add_executable(zv-bench-ai8-polling ${CMAKE_CURRENT_LIST_DIR}/bench_AI8Polling.cpp)
target_link_libraries(zv-bench-ai8-polling PRIVATE zvgui zvtestsupport)
