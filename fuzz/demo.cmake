# lantern-view's demo and script files, read from untrusted bytes.
set(LANTERN_DEMO_FILE ${PROJECT_SOURCE_DIR}/tools/view/ViewDemoFile.cpp)
lantern_add_fuzzer(fuzz_demo ${CMAKE_CURRENT_LIST_DIR}/demo_fuzz.cpp ${LANTERN_DEMO_FILE})
target_include_directories(fuzz_demo PRIVATE ${PROJECT_SOURCE_DIR}/tools/view)

add_executable(fuzz_demo_seeds ${CMAKE_CURRENT_LIST_DIR}/demo_seeds.cpp ${LANTERN_DEMO_FILE})
target_include_directories(fuzz_demo_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tools/view)
target_compile_options(fuzz_demo_seeds PRIVATE -fsanitize=address,undefined)
target_link_options(fuzz_demo_seeds PRIVATE -fsanitize=address,undefined)
set_target_properties(fuzz_demo_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_demo_seeds)
