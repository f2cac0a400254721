list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/BackgroundDownload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BuiltinInstall.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContentReleases.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ContentSignature.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DigestCache.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HotUpdateDetail.cpp
    ${CMAKE_CURRENT_LIST_DIR}/InstallJournal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Ownership.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackDownload.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PackMeta.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SafePath.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ServerAddress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UpdateCheck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VersionFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ZipUnpack.cpp)
