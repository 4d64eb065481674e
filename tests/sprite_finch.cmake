# Sprites drawn through the real OpenGL driver (after finch.cmake, whose
# finch_test holds the X server).
finch_test(sprite_finch_test SpriteFinch_test.cpp)
target_link_libraries(sprite_finch_test PRIVATE lantern_level)
target_compile_definitions(sprite_finch_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
