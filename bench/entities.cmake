# Entity sets: loading many entities and many named references.
lantern_add_bench(bench_entities Entities_bench.cpp)
target_include_directories(bench_entities PRIVATE ${PROJECT_SOURCE_DIR}/tests)
