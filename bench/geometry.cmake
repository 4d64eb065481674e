# The inner loops of world and actor rendering: transforming and projecting
# points and driver vertices, and clipping polygons against a frustum.
lantern_add_bench(bench_geometry Geometry_bench.cpp)
