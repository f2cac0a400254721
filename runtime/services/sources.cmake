list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AnalyticsManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ApplovinManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ButtonMessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CrashReportInit.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EventTipManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExceptionManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ExtraToolManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MoreGameButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RemoteConfigManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SDKManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SDKManagerAds.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SDKManagerConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SDKManagerEvents.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SDKManagerPromotion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServicesConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServicesSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VitialManager.cpp)
