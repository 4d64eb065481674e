# Worlds: World_Create of the largest example beside Bsp_Load of it, and
# ray and box traces per second through it.
lantern_add_bench(bench_world World_bench.cpp)
target_link_libraries(bench_world PRIVATE lantern_level)
target_include_directories(bench_world PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_world PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
