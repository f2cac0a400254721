list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ColorGradient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPointerListener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Particle2D.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Particle2DPlayback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Particle2DSystem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Particle2DUGUI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ParticleDescription.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PexConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PlistConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UGUIDrag.cpp)
