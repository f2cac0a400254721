# Start-up overhead of the desktop player on the sample game: a second launch with nothing to update, beside
# the same player built without its display loader (the reference a headless launch should match).
add_executable(player_headless EXCLUDE_FROM_ALL startup/NoDisplay.cpp)
target_link_libraries(player_headless PRIVATE player_objects)
set_target_properties(player_headless PROPERTIES ENABLE_EXPORTS ON)
resident_bench(startup_bench
    SOURCES startup/StartupBench.cpp
    LIBS content_server engine_io nlohmann_json::nlohmann_json)
add_dependencies(startup_bench player player_headless dressup_content)
target_compile_definitions(startup_bench PRIVATE PLAYER_PATH="$<TARGET_FILE:player>"
                                                 HEADLESS_PLAYER_PATH="$<TARGET_FILE:player_headless>"
                                                 DRESSUP_BUILD_DIR="${CMAKE_BINARY_DIR}/samples/dressup")
