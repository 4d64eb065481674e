# The engine core end to end through the real OpenGL driver (after
# finch.cmake, whose finch_test holds the X server for each test).
finch_test(enginecore_finch_test EngineFinch_test.cpp TestDrivers.cpp)
target_compile_definitions(enginecore_finch_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers")
