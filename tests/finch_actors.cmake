# Actors drawn through the real OpenGL driver (after finch.cmake, whose
# finch_test holds the X server).
finch_test(actor_finch_test ActorFinch_test.cpp)
target_link_libraries(actor_finch_test PRIVATE lantern_level lantern_actorgen)
add_dependencies(actor_finch_test lantern_actors)
target_compile_definitions(actor_finch_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps"
    LANTERN_EXAMPLE_ACTORS="${CMAKE_BINARY_DIR}/share/actors")
