list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColorGradient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParticleDescription.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PexConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlistConfig.cpp)
