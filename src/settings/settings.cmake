target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OptionsStorageProvider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionsStorageProviderIniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionsStorage.cpp
)
