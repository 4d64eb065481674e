# lantern-actor's own reading of glTF samplers over damaged files.
lantern_add_test(gltfkeys_test GltfKeys_test.cpp)
target_link_libraries(gltfkeys_test PRIVATE lantern_actorimport)
