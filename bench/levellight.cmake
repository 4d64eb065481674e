# lantern-level's lighting pass: seconds and luxels per second on one
# thread and on every core (LANTERN_BENCH_MAP=some.map measures that level too).
lantern_add_bench(bench_level_light LevelLight_bench.cpp)
target_link_libraries(bench_level_light PRIVATE lantern_level)
target_include_directories(bench_level_light PRIVATE ${PROJECT_SOURCE_DIR}/tests)
