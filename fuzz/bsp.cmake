# World files: Bsp_Load and its cross-reference check over a memory file,
# seeded with levels made by lantern-level's builder.
lantern_add_fuzzer(fuzz_bsp ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bsp.cpp)

add_executable(fuzz_bsp_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bsp_seeds.cpp)
target_link_libraries(fuzz_bsp_seeds PRIVATE lantern_level)
target_include_directories(fuzz_bsp_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_options(fuzz_bsp_seeds PRIVATE -fsanitize=address,undefined)
target_link_options(fuzz_bsp_seeds PRIVATE -fsanitize=address,undefined)
set_target_properties(fuzz_bsp_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_bsp_seeds)
