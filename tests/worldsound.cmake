# Worlds on real levels and damaged files: turned models, fog removal,
# deep trees, far faces and texture axes, large entity sets.
lantern_add_test(worldsound_test WorldSound_test.cpp)
target_link_libraries(worldsound_test PRIVATE lantern_level)
target_compile_definitions(worldsound_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
