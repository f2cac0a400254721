list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleToSceen.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaunchPageManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LaunchSignals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadDll.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LoadingAnim.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PolicyGate.cpp)
