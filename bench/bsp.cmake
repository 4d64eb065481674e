# World files: Bsp_Load of the largest example level from memory beside
# memcpy of the same bytes, and lantern-level's build time on each example
# and on a large generated map.
lantern_add_bench(bench_bsp Bsp_bench.cpp)
target_link_libraries(bench_bsp PRIVATE lantern_level)
target_include_directories(bench_bsp PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_bsp PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
