# cmake -DBUILD_DIR= -DSOURCE_DIR= -DCONSUMER_DIR= -DWORK_DIR= -DGENERATOR= -DCXX= -DC= -DFLAGS= -DVERSION= -DTARGETS= -P
# Installs BUILD_DIR into a prefix and moves it, then builds and runs the consumer against the moved prefix,
# with CMake (every exported library linked whole) and with pkg-config; then builds and runs both programs
# with SOURCE_DIR as a subdirectory of a project that uses include(CTest), where a target of another scope, a
# missing dependency or an option the host's CTest switched on shows.
string(RANDOM LENGTH 10 suffix)
set(work ${WORK_DIR}/consumer-${suffix})
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${work} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}\n${out}")
    endif()
    set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect_consumer_output program)
    run(${program})
    if(NOT output MATCHES "consumer: resident ${VERSION}, md5 ok")
        message(FATAL_ERROR "${program} said: ${output}")
    endif()
endfunction()

set(common -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C} "-DCMAKE_CXX_FLAGS=${FLAGS}"
           "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}" "-DRESIDENT_TARGETS=${TARGETS}")

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/installed-here)
# Nothing in the package may name the directory it was installed into.
file(RENAME ${work}/installed-here ${work}/prefix)
file(GLOB_RECURSE pc_files ${work}/prefix/*/resident.pc)
foreach(file include/resident/engine/core/Version.h include/resident/runtime/config/AppConst.h
             lib/cmake/resident/residentConfig.cmake lib/cmake/resident/residentConfigVersion.cmake bin/packer
             bin/player bin/player_display.so)
    if(NOT EXISTS ${work}/prefix/${file})
        message(FATAL_ERROR "the install holds no ${file}")
    endif()
endforeach()
if(NOT pc_files)
    message(FATAL_ERROR "the install holds no resident.pc")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/installed ${common} -DCMAKE_PREFIX_PATH=${work}/prefix
    -DRESIDENT_VERSION=${VERSION})
run(${CMAKE_COMMAND} --build ${work}/installed)
expect_consumer_output(${work}/installed/consumer)
expect_consumer_output(${work}/installed/every_library)

# pkg-config, as a build without CMake uses it.
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs resident)
string(STRIP "${output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
run(${CXX} -std=c++20 ${flags} ${CONSUMER_DIR}/main.cpp -o ${work}/pc-consumer ${pc_flags})
expect_consumer_output(${work}/pc-consumer)

# A version the package does not offer is refused.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/too-new ${common}
                        -DCMAKE_PREFIX_PATH=${work}/prefix -DRESIDENT_VERSION=99.0
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
    message(FATAL_ERROR "find_package(resident 99.0) was satisfied by ${VERSION}")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/subdirectory ${common} -DRESIDENT_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${work}/subdirectory --target consumer every_library)
expect_consumer_output(${work}/subdirectory/consumer)
expect_consumer_output(${work}/subdirectory/every_library)
file(REMOVE_RECURSE ${work})
