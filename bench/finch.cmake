# Polygons per second through the OpenGL driver's table; run on an X server
# with GLX (xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench_finch).
find_package(X11 REQUIRED)
lantern_add_bench(bench_finch Finch_bench.cpp ${PROJECT_SOURCE_DIR}/tests/FinchHarness.cpp)
target_include_directories(bench_finch PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_finch PRIVATE X11::X11 X11::Xrandr)
target_compile_definitions(bench_finch PRIVATE FINCH_DLL="$<TARGET_FILE:Finch>")
add_dependencies(bench_finch Finch)

# A real level's frames through Finch.dll (against another build's with
# FINCH_BASELINE_DIR), and its driver calls replayed through Finch.dll and
# as plain GL; the level from LANTERN_BENCH_LEVEL or the largest example.
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
lantern_add_bench(bench_finch_replay FinchReplay_bench.cpp ${PROJECT_SOURCE_DIR}/tests/FinchHarness.cpp)
target_include_directories(bench_finch_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_finch_replay PRIVATE lantern_level X11::X11 X11::Xrandr OpenGL::GL OpenGL::GLX)
target_compile_definitions(bench_finch_replay PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps"
    FINCH_DIR="$<TARGET_FILE_DIR:Finch>")
add_dependencies(bench_finch_replay Finch)
