list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AssetBundleManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DynamicAsset.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PathText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlayerPrefsX.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResManagerAtlas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResManagerLoad.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SQLite.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SqlStatement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoreRecovery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/StoredFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ValueText.cpp)
