zv_module_family(Discrete)
target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DiscreteCatalog.cpp
)
