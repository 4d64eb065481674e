# Bitmap files: Bitmap_CreateFromFile over a memory file ("LnBm", BMP, TGA).
lantern_add_fuzzer(fuzz_bitmap_file ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bitmap_file.cpp)

add_executable(fuzz_bitmap_file_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_bitmap_file_seeds.cpp)
target_link_libraries(fuzz_bitmap_file_seeds PRIVATE lantern)
target_compile_options(fuzz_bitmap_file_seeds PRIVATE -fsanitize=address,undefined)
target_link_options(fuzz_bitmap_file_seeds PRIVATE -fsanitize=address,undefined)
set_target_properties(fuzz_bitmap_file_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_bitmap_file_seeds)
