# Worlds: World_Create over a memory file (reader, entities, bitmaps, fog)
# with one query of each kind, and the same bytes as an entity list.  Seeded
# with levels that carry type definitions, typed entities and fog lights.
lantern_add_fuzzer(fuzz_world ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_world.cpp)

add_executable(fuzz_world_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_world_seeds.cpp)
target_link_libraries(fuzz_world_seeds PRIVATE lantern_level)
target_include_directories(fuzz_world_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(fuzz_world_seeds PRIVATE -fsanitize=address,undefined)
target_link_options(fuzz_world_seeds PRIVATE -fsanitize=address,undefined)
set_target_properties(fuzz_world_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_world_seeds)
