# Lighting: surfaces, styles, dynamic lights, lightmap set-up and sampling,
# on hand-made worlds and on levels made by the level builder.
lantern_add_test(light_test Light_test.cpp)
target_link_libraries(light_test PRIVATE lantern_level)
