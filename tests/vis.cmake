# lantern-level's visibility on generated levels of rooms and doorways.
lantern_add_test(vis_test Vis_test.cpp)
target_link_libraries(vis_test PRIVATE lantern_level)
