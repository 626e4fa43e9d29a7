# Verification protocols: both templates are generated at build time from the shared layout and
# embedded as resources; the workbook layer fills copies of them.
find_package(QuaZip-Qt6 REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)

add_executable(protocol-template-generator
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolTemplateGenerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolLayout.cpp
)
target_include_directories(protocol-template-generator PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(protocol-template-generator PRIVATE PkgConfig::XLSXWRITER)

set(zv_protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/protocol_templates)
set(zv_protocol_ai8 ${zv_protocol_dir}/EXCEL_REP_BASE_AI8.xlsx)
set(zv_protocol_tp ${zv_protocol_dir}/EXCEL_REP_BASE_TP.xlsx)
add_custom_command(
  OUTPUT ${zv_protocol_ai8} ${zv_protocol_tp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zv_protocol_dir}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
          $<TARGET_FILE:protocol-template-generator> ${zv_protocol_ai8} ${zv_protocol_tp}
  DEPENDS protocol-template-generator
  COMMENT "Generating the verification protocol templates"
  VERBATIM)
set_source_files_properties(${zv_protocol_ai8} PROPERTIES QT_RESOURCE_ALIAS EXCEL_REP_BASE_AI8 GENERATED TRUE)
set_source_files_properties(${zv_protocol_tp} PROPERTIES QT_RESOURCE_ALIAS EXCEL_REP_BASE_TP GENERATED TRUE)
qt_add_resources(zvcore zvprotocols PREFIX / FILES ${zv_protocol_ai8} ${zv_protocol_tp})

target_sources(zvcore PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProtocolWorkbook.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VerificationProtocol.cpp
)
target_sources(zvgui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ProtocolOpener.cpp)
target_link_libraries(zvcore PUBLIC QuaZip::QuaZip)
