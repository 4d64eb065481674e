# Worlds: creation, models, leaves, entities, fog, bitmaps and collision,
# on levels the builder makes; and worlds registered with an engine.
lantern_add_test(world_test World_test.cpp Collision_test.cpp)
target_link_libraries(world_test PRIVATE lantern_level)
target_compile_definitions(world_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
