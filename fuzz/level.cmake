# Map files: lantern-level's ".map" reader, its number checks, the editor
# entities folded into the world and every brush made, seeded with maps
# the tests' own writers make.
lantern_add_fuzzer(fuzz_map ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_map.cpp)
target_link_libraries(fuzz_map PRIVATE lantern_level)

add_executable(fuzz_map_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_map_seeds.cpp)
target_link_libraries(fuzz_map_seeds PRIVATE lantern_level)
target_include_directories(fuzz_map_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
set_target_properties(fuzz_map_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_map_seeds)
