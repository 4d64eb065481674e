# The world renderer on a level far deeper than recursion allows, through
# the in-process test driver (see enginecore.cmake).
lantern_add_test(render_deep_test RenderDeep_test.cpp BitmapTestDriver.cpp EngineTestDriver.cpp TestDrivers.cpp)
target_link_libraries(render_deep_test PRIVATE lantern_level)
target_compile_definitions(render_deep_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers"
                                                    LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
set_target_properties(render_deep_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(render_deep_test fake_forward fake_nohook)
