target_sources(zvgui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcControllerMonitoring.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcControllerConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcControllerAdjustment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcControllerFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcControllerShared.h
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcM4.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcM7.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frmPlcM4TD.cpp
)
