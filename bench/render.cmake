# World rendering on the largest example level: the visibility pass, the
# tree walk, and the frame time of the engine alone (in-process test
# driver) against the whole frame on Finch.dll; run on an X server with
# GLX (xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench_render).
find_package(X11 REQUIRED)
lantern_add_bench(bench_render Render_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/FinchHarness.cpp ${PROJECT_SOURCE_DIR}/tests/EngineTestDriver.cpp
    ${PROJECT_SOURCE_DIR}/tests/BitmapTestDriver.cpp ${PROJECT_SOURCE_DIR}/tests/TestDrivers.cpp)
target_include_directories(bench_render PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(bench_render PRIVATE lantern_level X11::X11 X11::Xrandr)
target_compile_definitions(bench_render PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps"
    FINCH_DIR="$<TARGET_FILE_DIR:Finch>" FAKE_DRIVER_DIR="${CMAKE_BINARY_DIR}/tests/fakedrivers")
# The forwarding driver library finds the test driver among the program's exports.
set_target_properties(bench_render PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(bench_render Finch fake_forward)
