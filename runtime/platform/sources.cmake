list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AndroidHelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InterfaceManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Messenger.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MessengerHelper.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderedJson.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransformEx.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UtilFiles.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UtilMedia.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UtilPlatform.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UtilStore.cpp)
