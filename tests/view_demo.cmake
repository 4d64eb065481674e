# lantern-view's demos: the file format, scripts and the measures of a
# replay without a driver; recording and replaying with the real program
# on the X server (after finch.cmake, whose finch_test holds the server).
lantern_add_test(view_demo_test ViewDemo_test.cpp)
target_link_libraries(view_demo_test PRIVATE lantern_view)
target_compile_definitions(view_demo_test PRIVATE LANTERN_DEMOS_DIR="${PROJECT_SOURCE_DIR}/data/demos")

finch_test(view_demo_run_test ViewDemoRun_test.cpp)
add_dependencies(view_demo_run_test lantern-view lantern_levels lantern_demos)
target_link_libraries(view_demo_run_test PRIVATE lantern_view)
target_compile_definitions(view_demo_run_test PRIVATE LANTERN_VIEW="$<TARGET_FILE:lantern-view>"
    LANTERN_LEVELS_DIR="${CMAKE_BINARY_DIR}/share/maps" LANTERN_DEMOS_DIR="${PROJECT_SOURCE_DIR}/data/demos")
