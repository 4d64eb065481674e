# lantern-view run as a player's machine runs it, on the real OpenGL driver
# (after finch.cmake, whose finch_test holds the X server: one run goes
# full screen).
finch_test(view_test View_test.cpp)
add_dependencies(view_test lantern-view lantern_levels lantern_actors)
target_compile_definitions(view_test PRIVATE LANTERN_VIEW="$<TARGET_FILE:lantern-view>"
    LANTERN_LEVELS_DIR="${CMAKE_BINARY_DIR}/share/maps" LANTERN_ACTORS_DIR="${CMAKE_BINARY_DIR}/share/actors")
