# The engine core: the hash table and bitmap registries, driver binding,
# the frame cycle and drawing, debug text and statistics.
lantern_add_test(enginecore_test
    HashTable_test.cpp
    BitmapRegistry_test.cpp
    BitmapTestDriver.cpp
    TestDrivers.cpp)
target_compile_definitions(enginecore_test PRIVATE FAKE_DRIVER_DIR="${FAKE_DRIVER_DIR}")
