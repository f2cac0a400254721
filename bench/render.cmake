# The draw pass of the sample's dress-up page and of 16 383 UI particles into the 1280x720 offscreen frame,
# each against bare SDL_RenderGeometry calls over the same vertices, textures and target. The page is built by
# the sample's own page code, compiled in.
find_package(SDL2 REQUIRED)
set(dressup_logic_dir ${PROJECT_SOURCE_DIR}/samples/dressup/logic)
resident_bench(bench_render
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/RenderBench.cpp ${dressup_logic_dir}/DressupArt.cpp ${dressup_logic_dir}/Wardrobe.cpp
    LIBS resident engine_render SDL2::SDL2)
# Runs in any order draw their own scenes: a test, so the default build makes this benchmark too.
set_target_properties(bench_render PROPERTIES EXCLUDE_FROM_ALL OFF)
add_test(NAME BenchRender.RandomInterleaving
         COMMAND ${CMAKE_COMMAND} -DBENCH=$<TARGET_FILE:bench_render> -P ${CMAKE_CURRENT_LIST_DIR}/checks/RenderInterleaving.cmake)
