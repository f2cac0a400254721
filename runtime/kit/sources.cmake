list(APPEND RUNTIME_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/AudioManager.cpp
    ${CMAKE_CURRENT_LIST_DIR}/IPointerListener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/UGUIDrag.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/ColorGradient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/Particle2D.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/Particle2DPlayback.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/Particle2DSystem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/Particle2DUGUI.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/ParticleDescription.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/PexConfig.cpp
    ${CMAKE_CURRENT_LIST_DIR}/particles/PlistConfig.cpp)
