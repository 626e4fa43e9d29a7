zv_add_test(tst_ProtocolWorkbook SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ProtocolWorkbook.cpp ${CMAKE_CURRENT_LIST_DIR}/XlsxProbe.h)
zv_add_test(tst_VerificationProtocol SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_VerificationProtocol.cpp
                                             ${CMAKE_CURRENT_LIST_DIR}/XlsxProbe.h)
zv_add_test(tst_ProtocolOffer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_ProtocolOffer.cpp
                                      ${PROJECT_SOURCE_DIR}/tests/support/MainWindowFixture.h LIBS zvgui)
