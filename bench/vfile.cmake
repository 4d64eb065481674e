# Reading through packed systems, and opening a large packed directory.
lantern_add_bench(bench_vfile ${CMAKE_CURRENT_LIST_DIR}/VFile_bench.cpp)
