# lantern-level's visibility: build time and tightness on a generated maze
# and on any map named by LANTERN_VIS_MAP.
lantern_add_bench(bench_vis Vis_bench.cpp)
target_link_libraries(bench_vis PRIVATE lantern_level)
target_include_directories(bench_vis PRIVATE ${PROJECT_SOURCE_DIR}/tests)
