# The player of lantern-view on foot, in levels the tests build: gravity,
# steps, jumps, crouching and walls, without a driver.
lantern_add_test(view_walk_test ViewWalk_test.cpp)
target_link_libraries(view_walk_test PRIVATE lantern_view lantern_level)
target_compile_definitions(view_walk_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
