# lantern-actor: models written by the tests, imported in process and
# through the program.
lantern_add_test(actorimport_test ActorImport_test.cpp)
target_link_libraries(actorimport_test PRIVATE lantern_actorimport lantern_texsource)
add_dependencies(actorimport_test lantern-actor)
target_compile_definitions(actorimport_test PRIVATE LANTERN_ACTOR_TOOL="$<TARGET_FILE:lantern-actor>")
