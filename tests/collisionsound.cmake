# Collision on the example levels and on levels the tests build: boxes at
# their margin, starts in solid, sweeps against stepped contents, rays in
# a face's plane, and lantern-view's player on random walks.
lantern_add_test(collisionsound_test CollisionSound_test.cpp)
target_link_libraries(collisionsound_test PRIVATE lantern_view lantern_level)
target_compile_definitions(collisionsound_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
