# Lightmaps end to end through the real OpenGL driver (after finch.cmake,
# whose finch_test holds the X server): the driver's lightmap callback and
# the texture it uploads, read back from GL.
finch_test(light_finch_test LightFinch_test.cpp)
target_link_libraries(light_finch_test PRIVATE lantern_level OpenGL::GLX OpenGL::GL)
target_compile_definitions(light_finch_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
