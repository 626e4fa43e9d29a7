add_test(NAME structure_rooms COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/check-rooms.sh ${PROJECT_SOURCE_DIR}/src)
