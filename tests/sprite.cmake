# Sprites through the in-process test driver: corners, texture coordinates,
# sides, clipping, lighting, worlds holding them and the meshes pass, and
# sprite-like user polygons (see enginecore.cmake for the driver).
lantern_add_test(sprite_test Sprite_test.cpp BitmapTestDriver.cpp EngineTestDriver.cpp TestDrivers.cpp)
target_link_libraries(sprite_test PRIVATE lantern_level)
target_compile_definitions(sprite_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers"
                                               LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
set_target_properties(sprite_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(sprite_test fake_forward fake_nohook)
