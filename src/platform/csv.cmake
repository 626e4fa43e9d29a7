target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CsvFile.cpp
)
