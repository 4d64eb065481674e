# Sprites lit and drawn per second with the in-process test driver, in
# ambient, fill, dynamic and floor light (the forwarding driver library is
# the one enginecore.cmake builds).
lantern_add_bench(bench_sprite Sprite_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/EngineTestDriver.cpp ${PROJECT_SOURCE_DIR}/tests/BitmapTestDriver.cpp)
target_link_libraries(bench_sprite PRIVATE lantern_level)
target_include_directories(bench_sprite PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_sprite PRIVATE
    BENCH_FORWARD_DRIVER="$<TARGET_FILE:bench_forward_driver>" LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
set_target_properties(bench_sprite PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(bench_sprite bench_forward_driver)
