# Runs bench_render briefly with its runs in random order and fails when a run of the draw pass drew
# another scene than the one its bare calls drew: each run must draw the scene it built.
#   cmake -DBENCH=<bench_render> -P RenderInterleaving.cmake
execute_process(
    COMMAND ${BENCH} --benchmark_enable_random_interleaving=true --benchmark_repetitions=3
            --benchmark_min_time=0.001 --benchmark_format=json
    OUTPUT_VARIABLE report RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "bench_render failed: ${status}")
endif()
# The aggregates' variation of a counter that is always 0 is written as NaN, which is not JSON.
string(REGEX REPLACE ": -?[Nn]a[Nn]" ": null" report "${report}")
string(JSON count LENGTH "${report}" benchmarks)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    string(JSON type GET "${report}" benchmarks ${i} run_type)
    if(NOT type STREQUAL "iteration")
        continue()
    endif()
    string(JSON name GET "${report}" benchmarks ${i} run_name)
    string(JSON triangles GET "${report}" benchmarks ${i} triangles)
    string(REGEX REPLACE "^[A-Za-z]+/" "" scene "${name}")
    string(REGEX REPLACE "/.*" "" kind "${name}")
    list(APPEND seen_${scene}_${kind} ${triangles})
endforeach()
foreach(scene page particles)
    list(REMOVE_DUPLICATES seen_${scene}_DrawPass)
    list(REMOVE_DUPLICATES seen_${scene}_BareRenderGeometry)
    if(NOT seen_${scene}_DrawPass OR NOT seen_${scene}_DrawPass STREQUAL seen_${scene}_BareRenderGeometry)
        message(FATAL_ERROR "the draw pass of ${scene} drew ${seen_${scene}_DrawPass} triangles over its runs, "
                            "the bare calls over the same scene ${seen_${scene}_BareRenderGeometry}")
    endif()
endforeach()
