# The engine core: frame overhead on the in-process test driver, and the
# hash table against std::unordered_map.
add_library(bench_forward_driver MODULE ${PROJECT_SOURCE_DIR}/tests/drivers/ForwardDriver.c)
target_include_directories(bench_forward_driver PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_forward_driver PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(bench_forward_driver PROPERTIES PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} C_VISIBILITY_PRESET hidden)

lantern_add_bench(bench_enginecore EngineCore_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/EngineTestDriver.cpp ${PROJECT_SOURCE_DIR}/tests/BitmapTestDriver.cpp)
target_include_directories(bench_enginecore PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(bench_enginecore PRIVATE
    BENCH_FORWARD_DRIVER="$<TARGET_FILE:bench_forward_driver>")
set_target_properties(bench_enginecore PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(bench_enginecore bench_forward_driver)
