add_executable(zv-bench-link ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp)
target_link_libraries(zv-bench-link PRIVATE zvtestsupport)
add_executable(zv-bench-protocol ${CMAKE_CURRENT_LIST_DIR}/bench_protocol.cpp)
target_link_libraries(zv-bench-protocol PRIVATE zvcore)
