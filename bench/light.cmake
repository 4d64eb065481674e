# Lighting: Lightmap_Setup with 0, 4 and 16 dynamic lights, in luxels a second.
lantern_add_bench(bench_light Light_bench.cpp)
target_link_libraries(bench_light PRIVATE lantern_level)
target_include_directories(bench_light PRIVATE ${PROJECT_SOURCE_DIR}/tests)
