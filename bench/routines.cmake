resident_bench(bench_routines SOURCES ${CMAKE_CURRENT_LIST_DIR}/RoutineBench.cpp LIBS engine_core)
