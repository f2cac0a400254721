# Project-wide compile flags: strict warnings everywhere, optional -Werror and sanitizers.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
if(RESIDENT_WERROR)
    add_compile_options(-Werror)
endif()
if(RESIDENT_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# resident_library(NAME SOURCES... DEPS...) keeps each engine folder's target declaration to one line.
function(resident_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()
if(RESIDENT_FUZZ)
    # Coverage feedback everywhere, so the fuzzers see into the libraries; the fuzz targets link libFuzzer.
    # clang 14 cannot emit the function-type check's prologue beside coverage counters in coroutines
    # ("Cannot represent a difference across sections"), so that one check is off in this build.
    add_compile_options(-fsanitize=fuzzer-no-link -fno-sanitize=function)
endif()
