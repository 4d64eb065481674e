# lantern-actor's own reading of glTF animation samplers (JSON, buffers as
# data: URIs or a .glb binary chunk) from untrusted bytes, seeded with the
# models the tests write.
lantern_add_fuzzer(fuzz_gltfkeys ${CMAKE_CURRENT_LIST_DIR}/gltfkeys_fuzz.cpp
                   ${PROJECT_SOURCE_DIR}/tools/actor/GltfKeys.cpp)
target_include_directories(fuzz_gltfkeys PRIVATE ${PROJECT_SOURCE_DIR}/tools/actor)

add_executable(fuzz_gltfkeys_seeds ${CMAKE_CURRENT_LIST_DIR}/gltfkeys_seeds.cpp)
target_include_directories(fuzz_gltfkeys_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(fuzz_gltfkeys_seeds PRIVATE -fsanitize=address,undefined)
target_link_options(fuzz_gltfkeys_seeds PRIVATE -fsanitize=address,undefined)
set_target_properties(fuzz_gltfkeys_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_gltfkeys_seeds)
