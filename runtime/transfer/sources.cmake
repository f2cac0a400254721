list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DownloadOneFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Item.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OtherThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimpleDownload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpoolingDownloader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamingDownloader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StreamingWebRequest.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TransferLimits.cpp)
