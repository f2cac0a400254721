# cmake -DBUILD_DIR= -DSOURCE_DIR= -DCONSUMER_DIR= -DWORK_DIR= -DGENERATOR= -DCXX= -DC= -DFLAGS= -DVERSION= -P
# Installs BUILD_DIR into a fresh prefix, builds and runs the consumer against it, then configures the
# consumer with SOURCE_DIR as a subdirectory (configure and generate: where a target of another scope or
# a missing dependency shows).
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

set(common -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${C} "-DCMAKE_CXX_FLAGS=${FLAGS}"
           "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/prefix)
foreach(file include/resident/engine/core/Version.h include/resident/runtime/config/AppConst.h
             lib/cmake/resident/residentConfig.cmake lib/cmake/resident/residentConfigVersion.cmake bin/packer)
    if(NOT EXISTS ${work}/prefix/${file})
        message(FATAL_ERROR "the install holds no ${file}")
    endif()
endforeach()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/installed ${common} -DCMAKE_PREFIX_PATH=${work}/prefix
    -DRESIDENT_VERSION=${VERSION})
run(${CMAKE_COMMAND} --build ${work}/installed)
run(${work}/installed/consumer)
if(NOT output MATCHES "consumer: resident ${VERSION}, md5 ok")
    message(FATAL_ERROR "the consumer said: ${output}")
endif()

# A version the package does not offer is refused.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/too-new ${common}
                        -DCMAKE_PREFIX_PATH=${work}/prefix -DRESIDENT_VERSION=99.0
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
    message(FATAL_ERROR "find_package(resident 99.0) was satisfied by ${VERSION}")
endif()

run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${work}/subdirectory ${common} -DRESIDENT_SOURCE_DIR=${SOURCE_DIR})
file(REMOVE_RECURSE ${work})
