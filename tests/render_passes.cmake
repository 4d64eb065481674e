# The world renderer's passes on the showcase level through the in-process
# test driver (see enginecore.cmake for the driver).
lantern_add_test(render_passes_test RenderPasses_test.cpp BitmapTestDriver.cpp EngineTestDriver.cpp TestDrivers.cpp)
target_link_libraries(render_passes_test PRIVATE lantern_level)
target_compile_definitions(render_passes_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers"
                                                      LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
set_target_properties(render_passes_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(render_passes_test fake_forward fake_nohook)
