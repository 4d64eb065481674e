# Actors: building a 20,000-triangle body, reading an actor file beside
# memcpy, and posing with vertices moved beside the bare transform loop.
lantern_add_bench(bench_actor ${CMAKE_CURRENT_LIST_DIR}/Actor_bench.cpp)
target_link_libraries(bench_actor PRIVATE lantern_actorgen)
# Puppets: pose, body instance and lighting with 4 dynamic lights beside the
# bare bone-matrix loop.
lantern_add_bench(bench_puppet ${CMAKE_CURRENT_LIST_DIR}/Puppet_bench.cpp)
target_link_libraries(bench_puppet PRIVATE lantern_actorgen)
