# The link benchmark serves its reads from the tests' simulated module, so it is there only while the
# tests are built (ZV_BUILD_TESTS, the default); the protocol benchmark needs only the program's core.
if(TARGET zvtestsupport)
  add_executable(zv-bench-link ${CMAKE_CURRENT_LIST_DIR}/bench_link.cpp)
  target_link_libraries(zv-bench-link PRIVATE zvtestsupport)
endif()
add_executable(zv-bench-protocol ${CMAKE_CURRENT_LIST_DIR}/bench_protocol.cpp)
target_link_libraries(zv-bench-protocol PRIVATE zvcore)
