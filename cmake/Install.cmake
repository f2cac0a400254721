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

configure_package_config_file(cmake/residentConfig.cmake.in ${PROJECT_BINARY_DIR}/residentConfig.cmake
                              INSTALL_DESTINATION ${RESIDENT_CMAKE_DIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/residentConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/residentConfig.cmake ${PROJECT_BINARY_DIR}/residentConfigVersion.cmake
              cmake/ImportedLibraries.cmake
        DESTINATION ${RESIDENT_CMAKE_DIR})
