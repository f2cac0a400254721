# The installed package: the engine's and the runtime's libraries and headers, exported as
# resident::engine_* and resident::runtime for find_package(resident CONFIG), and the tools.
include(CMakePackageConfigHelpers)

set(RESIDENT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/resident)
get_property(resident_libraries GLOBAL PROPERTY RESIDENT_INSTALLED_LIBRARIES)

install(TARGETS ${resident_libraries} EXPORT residentTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT residentTargets NAMESPACE resident:: DESTINATION ${RESIDENT_CMAKE_DIR})
# Headers keep their source paths ("engine/core/Log.h") below include/resident.
install(DIRECTORY engine runtime ${RESIDENT_GENERATED_DIR}/engine
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/resident
        FILES_MATCHING PATTERN "*.h")
foreach(tool packer content-server player)
    if(TARGET ${tool})
        install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endforeach()
# The player opens its display module from its own folder.
if(TARGET player_display)
    install(TARGETS player_display LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

configure_package_config_file(cmake/residentConfig.cmake.in ${PROJECT_BINARY_DIR}/residentConfig.cmake
                              INSTALL_DESTINATION ${RESIDENT_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/residentConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/residentConfig.cmake ${PROJECT_BINARY_DIR}/residentConfigVersion.cmake
              cmake/ImportedLibraries.cmake
        DESTINATION ${RESIDENT_CMAKE_DIR})

# resident.pc for builds without CMake: every library of the package, each before those it uses (the reverse
# of their declaration order), and the system libraries they were built with, by their own pkg-config names.
set(RESIDENT_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH RESIDENT_PC_PREFIX /${RESIDENT_PKGCONFIG_DIR} /)
set(RESIDENT_PC_LIBS)
set(reversed ${resident_libraries})
list(REVERSE reversed)
foreach(library ${reversed})
    string(APPEND RESIDENT_PC_LIBS " -l${library}")
endforeach()
set(RESIDENT_PC_REQUIRES
    "libcurl sqlite3 libcrypto fmt pugixml nlohmann_json libzip libpng libturbojpeg vorbisfile sdl2 stb")
configure_file(cmake/resident.pc.in ${PROJECT_BINARY_DIR}/resident.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/resident.pc DESTINATION ${RESIDENT_PKGCONFIG_DIR})
