# Actors in worlds: the world's actor list, the extents of placed actors and
# actors in collision queries, on the two-room example level.
lantern_add_test(actorworld_test ActorWorld_test.cpp)
target_link_libraries(actorworld_test PRIVATE lantern_level lantern_actorgen)
target_compile_definitions(actorworld_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
