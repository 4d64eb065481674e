# lantern-level at scale: generated maps of 500, 2,000 and 8,000 brushes
# (random crates, half of them in func_detail and func_group entities),
# with the faces written, the build's time before visibility and lighting,
# and the process's peak memory.  The shared editor maps are timed by hand
# with bench/level_maps.sh.
lantern_add_bench(bench_level Level_bench.cpp)
target_link_libraries(bench_level PRIVATE lantern_level)
target_include_directories(bench_level PRIVATE ${PROJECT_SOURCE_DIR}/tests)
