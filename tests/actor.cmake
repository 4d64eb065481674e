# Actors: bodies, poses, actor definitions and instances, built with the
# example figure of lantern-actorgen.
lantern_add_test(actor_test ActorBody_test.cpp ActorPose_test.cpp ActorDef_test.cpp)
target_link_libraries(actor_test PRIVATE lantern_actorgen)
# The example actors the build makes are read back by the tests.
add_dependencies(actor_test lantern_actors)
target_compile_definitions(actor_test PRIVATE LANTERN_EXAMPLE_ACTORS="${CMAKE_BINARY_DIR}/share/actors")
# Puppets: body instances, lighting and drawing in an engine bound to the
# in-process test driver (see enginecore.cmake).
lantern_add_test(puppet_test Puppet_test.cpp BitmapTestDriver.cpp EngineTestDriver.cpp TestDrivers.cpp)
target_compile_definitions(puppet_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers")
set_target_properties(puppet_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(puppet_test fake_forward fake_nohook)
target_link_libraries(puppet_test PRIVATE lantern_level)
