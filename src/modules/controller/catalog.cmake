zv_module_family(Controller)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ControllerCatalog.cpp
)
