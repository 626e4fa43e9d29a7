zv_add_test(tst_UnreadAdjustmentCatalog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_UnreadAdjustmentCatalog.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
# Rough seconds in the ASan build with the whole suite running: ctest starts it early.
set_tests_properties(tst_UnreadAdjustmentCatalog PROPERTIES COST 150)
