# The draw pass of 16 383 UI particles into the offscreen frame against one bare SDL_RenderGeometry call over
# the same vertices, texture and target.
find_package(SDL2 REQUIRED)
resident_bench(bench_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/RenderBench.cpp LIBS resident engine_render SDL2::SDL2)
