# The engine core: the hash table and bitmap registries, driver binding,
# the frame cycle and drawing, debug text and statistics.
# The fake driver libraries live where foundation.cmake puts them.
set(FAKE_DRIVER_DIR ${CMAKE_CURRENT_BINARY_DIR}/fakedrivers)
lantern_add_test(enginecore_test
    HashTable_test.cpp
    BitmapRegistry_test.cpp
    EngineBind_test.cpp
    EngineFrame_test.cpp
    BitmapTestDriver.cpp
    EngineTestDriver.cpp
    TestDrivers.cpp)
target_compile_definitions(enginecore_test PRIVATE FAKE_DRIVER_DIR="${FAKE_DRIVER_DIR}")
# The forwarding driver library finds the test driver among the program's exports.
set_target_properties(enginecore_test PROPERTIES ENABLE_EXPORTS ON)
add_library(fake_forward MODULE drivers/ForwardDriver.c)
target_include_directories(fake_forward PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(fake_forward PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(fake_forward PROPERTIES
    PREFIX "" SUFFIX ".so" LIBRARY_OUTPUT_DIRECTORY ${FAKE_DRIVER_DIR} C_VISIBILITY_PRESET hidden)
add_dependencies(enginecore_test fake_forward fake_nohook)


# The debug font kept in the repository is what its generator draws.
add_test(NAME debug_font_generated
         COMMAND sh -c "DEBUG_FONT_SOURCE=$0/DebugFontImage.cpp sh ${PROJECT_SOURCE_DIR}/tools/debugfont/make-debug-font.sh >/dev/null && cmp $0/DebugFontImage.cpp ${PROJECT_SOURCE_DIR}/tools/debugfont/DebugFontImage.cpp"
                 ${CMAKE_CURRENT_BINARY_DIR})
