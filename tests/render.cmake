# World rendering through the in-process test driver: visibility sets,
# statistics, the deferred list and translucent store limits, mirrors, sky,
# fog selection and user polygons (see enginecore.cmake for the driver).
lantern_add_test(world_render_test WorldRender_test.cpp BitmapTestDriver.cpp EngineTestDriver.cpp TestDrivers.cpp)
target_link_libraries(world_render_test PRIVATE lantern_level)
target_compile_definitions(world_render_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers"
                                                     LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
set_target_properties(world_render_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(world_render_test fake_forward fake_nohook)
