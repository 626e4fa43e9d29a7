target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmAboutBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmConnectionBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmDataInfoBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmHelp.cpp
)

# The help pages live beside the program, in Help/.
file(GLOB zv_help_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/Help/*)
foreach(help_file IN LISTS zv_help_files)
  get_filename_component(help_name ${help_file} NAME)
  configure_file(${help_file} ${CMAKE_CURRENT_BINARY_DIR}/Help/${help_name} COPYONLY)
endforeach()
