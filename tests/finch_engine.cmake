# The engine core end to end through the real OpenGL driver (after
# finch.cmake, whose finch_test holds the X server for each test).
finch_test(enginecore_finch_test EngineFinch_test.cpp TestDrivers.cpp)
target_compile_definitions(enginecore_finch_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers")

# lantern-info --bind on the real driver.  Mesa keeps allocations past the
# display's closing in modules it unloads then, which the leak check at
# exit can only name as unknown: leaks are not checked here.
add_test(NAME lantern_info_bind
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/lantern-info-bind.sh $<TARGET_FILE:lantern-info> $<TARGET_FILE_DIR:Finch>)
set_tests_properties(lantern_info_bind PROPERTIES
    RESOURCE_LOCK xserver ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
