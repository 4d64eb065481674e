# Packed file systems read from untrusted bytes.
lantern_add_fuzzer(fuzz_vfs_packed ${CMAKE_CURRENT_LIST_DIR}/VFSPacked_fuzz.cpp)

add_executable(fuzz_vfs_packed_seeds ${CMAKE_CURRENT_LIST_DIR}/VFSPacked_seeds.cpp)
target_link_libraries(fuzz_vfs_packed_seeds PRIVATE lantern)
set_target_properties(fuzz_vfs_packed_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_vfs_packed_seeds)
