# Polygons per second through the OpenGL driver's table; run on an X server
# with GLX (xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench_finch).
find_package(X11 REQUIRED)
lantern_add_bench(bench_finch Finch_bench.cpp ${PROJECT_SOURCE_DIR}/tests/FinchHarness.cpp)
target_include_directories(bench_finch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_finch PRIVATE X11::X11 X11::Xrandr)
target_compile_definitions(bench_finch PRIVATE FINCH_DLL="$<TARGET_FILE:Finch>")
add_dependencies(bench_finch Finch)
