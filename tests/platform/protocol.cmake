zv_add_test(tst_ProtocolWorkbook SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ProtocolWorkbook.cpp ${CMAKE_CURRENT_LIST_DIR}/XlsxProbe.h)
zv_add_test(tst_VerificationProtocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_VerificationProtocol.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/XlsxProbe.h)
zv_add_test(tst_ProtocolOffer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ProtocolOffer.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
# One LibreOffice start with a new profile: minutes on a busy machine, so a time limit of its own.
zv_add_test(tst_ProtocolRecalculation SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ProtocolRecalculation.cpp
                                              ${CMAKE_CURRENT_LIST_DIR}/XlsxProbe.h)
set_tests_properties(tst_ProtocolRecalculation PROPERTIES TIMEOUT 600)
