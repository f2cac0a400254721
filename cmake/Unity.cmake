# Build speed for the CI presets. A unity build compiles the sources of one folder of a target as one
# translation unit, so the standard library, GoogleTest and JSON headers are parsed, and the templates the
# files share instantiated and compiled, once per folder instead of once per file. The dev preset keeps it
# off: there every file compiles on its own, which shows a missing #include and keeps rebuilds small.
option(RESIDENT_UNITY_BUILD "Compile each folder of a library or test program as one translation unit" OFF)

# resident_unity(TARGET): TARGET's sources compiled one folder at a time when
# RESIDENT_UNITY_BUILD is on. Grouping by folder rather than in batches of n keeps the groups fixed: a file
# added to a folder always meets the same files, so a clash shows in the change that makes it, never later
# in someone else's. Names at file scope (anonymous namespaces, static functions, using declarations) meet
# those of the folder's other files: give such a name a more specific one, or leave the file out beside its
# target, with the reason:
#   set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and it compiles on its own. Sources added to the target after the call compile on their own too.
function(resident_unity target)
    if(NOT RESIDENT_UNITY_BUILD)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source ${sources})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE path)
        cmake_path(GET path PARENT_PATH folder)
        cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
        string(MAKE_C_IDENTIFIER "${folder}" group)
        set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${group})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # g++ takes every source of a group for a header, since the group's file includes it, and so warns about
    # a class that holds a type of the file's anonymous namespace (coroutine frames do). The warning stands
    # for headers, which the dev build still checks.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()
