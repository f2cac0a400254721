# Project-wide compile flags: strict warnings everywhere, optional -Werror and sanitizers.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(RESIDENT_WERROR)
    add_compile_options(-Werror)
endif()
# What a program linking our libraries must be built with as well (the package consumer test passes it on).
set(RESIDENT_INSTRUMENT_FLAGS)
if(RESIDENT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    list(APPEND RESIDENT_INSTRUMENT_FLAGS -fsanitize=address,undefined)
endif()

# Headers generated at configure time (the version) stand beside the sources' under the same paths.
set(RESIDENT_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# resident_installed_library(NAME): a library of the installed package, resident::NAME (or its EXPORT_NAME)
# both there and to a project that includes this one; headers are included as "engine/core/Log.h".
function(resident_installed_library name)
    target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
                                              $<BUILD_INTERFACE:${RESIDENT_GENERATED_DIR}>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/resident>)
    get_target_property(exported ${name} EXPORT_NAME)
    if(NOT exported)
        set(exported ${name})
    endif()
    add_library(resident::${exported} ALIAS ${name})
    set_property(GLOBAL APPEND PROPERTY RESIDENT_INSTALLED_LIBRARIES ${name})
endfunction()

# resident_library(NAME SOURCES... DEPS...) keeps each engine folder's target declaration to one line.
function(resident_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    resident_installed_library(${name})
    resident_unity(${name})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
if(RESIDENT_FUZZ)
    # Coverage feedback everywhere, so the fuzzers see into the libraries; the fuzz targets link libFuzzer.
    # clang 14 cannot emit the function-type check's prologue beside coverage counters in coroutines
    # ("Cannot represent a difference across sections"), so that one check is off in this build.
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=function)
    list(APPEND RESIDENT_INSTRUMENT_FLAGS -fsanitize=fuzzer-no-link)
endif()
