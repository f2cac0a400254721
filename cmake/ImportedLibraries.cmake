# Imported targets for the libraries Debian ships without a usable CMake package, for this build and for the
# installed package's users (residentConfig.cmake includes this file too).

# Debian's libzip CMake package names command-line tools that libzip-dev does not install, so pkg-config.
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::LIBZIP)
    pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET GLOBAL libzip)
endif()
# libvorbisfile (libvorbis-dev) ships no CMake package.
if(NOT TARGET PkgConfig::VORBISFILE)
    pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET GLOBAL vorbisfile)
endif()

# stb from libstb-dev (the font rasteriser): headers under <include>/stb and a compiled libstb, so no
# implementation is compiled here.
if(NOT TARGET stb::stb)
    find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
    find_library(STB_LIBRARY stb REQUIRED)
    add_library(stb::stb UNKNOWN IMPORTED GLOBAL)
    set_target_properties(stb::stb PROPERTIES IMPORTED_LOCATION ${STB_LIBRARY})
    target_include_directories(stb::stb SYSTEM INTERFACE ${STB_INCLUDE_DIR})
endif()
