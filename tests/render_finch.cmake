# Worlds drawn through the real OpenGL driver (after finch.cmake, whose
# finch_test holds the X server): the showcase example level read back in
# screenshots.
finch_test(render_finch_test RenderFinch_test.cpp)
target_link_libraries(render_finch_test PRIVATE lantern_level)
target_compile_definitions(render_finch_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
