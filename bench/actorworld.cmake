# Actors in worlds: rays per second through a room with 0, 16 and 64
# actors taking part in the queries.
lantern_add_bench(bench_actorworld ActorWorld_bench.cpp)
target_link_libraries(bench_actorworld PRIVATE lantern_level lantern_actorgen)
target_include_directories(bench_actorworld PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_actorworld PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
