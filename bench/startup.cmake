# Start-up overhead of the desktop player on the sample game: a second launch with nothing to update.
resident_bench(startup_bench
    SOURCES startup/StartupBench.cpp
    LIBS content_server engine_io nlohmann_json::nlohmann_json)
add_dependencies(startup_bench player dressup_content)
target_compile_definitions(startup_bench PRIVATE PLAYER_PATH="$<TARGET_FILE:player>"
                                                 DRESSUP_BUILD_DIR="${CMAKE_BINARY_DIR}/samples/dressup")
