# Pools against malloc, and the cost of driver discovery per library.
add_library(bench_fake_driver MODULE ${PROJECT_SOURCE_DIR}/tests/drivers/FakeDriver.c)
target_include_directories(bench_fake_driver PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(bench_fake_driver PROPERTIES PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} C_VISIBILITY_PRESET hidden)

lantern_add_bench(bench_foundation Foundation_bench.cpp)
target_compile_definitions(bench_foundation PRIVATE
    BENCH_FAKE_DRIVER="$<TARGET_FILE:bench_fake_driver>")
add_dependencies(bench_foundation bench_fake_driver)
