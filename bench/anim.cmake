# Motion sampling (leaf and compound) beside the bare slerp and lerp, and
# reading a binary motion beside memcpy.
lantern_add_bench(bench_anim ${CMAKE_CURRENT_LIST_DIR}/Anim_bench.cpp)
