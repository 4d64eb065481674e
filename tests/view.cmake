# lantern-view run as a player's machine runs it, on the real OpenGL driver
# (after finch.cmake, whose finch_test holds the X server: one run goes
# full screen).
finch_test(view_test View_test.cpp)
add_dependencies(view_test lantern-view lantern_levels lantern_actors)
target_compile_definitions(view_test PRIVATE LANTERN_VIEW="$<TARGET_FILE:lantern-view>"
    LANTERN_LEVELS_DIR="${CMAKE_BINARY_DIR}/share/maps" LANTERN_ACTORS_DIR="${CMAKE_BINARY_DIR}/share/actors")

# The player without a driver, in levels the tests build.
lantern_add_test(view_player_test ViewPlayer_test.cpp)
target_link_libraries(view_player_test PRIVATE lantern_view lantern_level)
target_compile_definitions(view_player_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
