# Worlds: creation, models, leaves, entities, fog, bitmaps and collision,
# on levels the builder makes; and worlds registered with an engine.
lantern_add_test(world_test World_test.cpp Collision_test.cpp)
target_link_libraries(world_test PRIVATE lantern_level)
target_compile_definitions(world_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
# Worlds in an engine bound to the in-process test driver (see enginecore.cmake).
lantern_add_test(engineworld_test EngineWorlds_test.cpp BitmapTestDriver.cpp EngineTestDriver.cpp TestDrivers.cpp)
target_link_libraries(engineworld_test PRIVATE lantern_level)
target_compile_definitions(engineworld_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers"
                                                    LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
set_target_properties(engineworld_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(engineworld_test fake_forward fake_nohook)
