# lantern-actor and glTF models written by the tests from the format's own
# rules, posed and compared vertex by vertex.
lantern_add_test(actorgltf_test ActorGltf_test.cpp)
target_link_libraries(actorgltf_test PRIVATE lantern_actorimport)
add_dependencies(actorgltf_test lantern-actor)
target_compile_definitions(actorgltf_test PRIVATE LANTERN_ACTOR_TOOL="$<TARGET_FILE:lantern-actor>")
