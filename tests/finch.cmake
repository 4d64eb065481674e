# The OpenGL driver, through its table, on a real GLX context (the test
# command runs ctest on Xvfb with Mesa's software renderer).
find_package(X11 REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)

# The driver with a display-mode source the tests describe: a virtual X
# server offers one mode, the listing rules need many.
set(FINCH_FAKEMODES ${CMAKE_CURRENT_BINARY_DIR}/FinchFakeModes.dll)
add_library(finch_fakemodes MODULE drivers/FakeDisplayModes.cpp)
target_link_libraries(finch_fakemodes PRIVATE finch_objects)
target_link_options(finch_fakemodes PRIVATE
    -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/drivers/fakemodes.map)
set_target_properties(finch_fakemodes PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME FinchFakeModes.dll
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# Like lantern_add_test, and every test holds the X server: some change its
# display mode, and parallel runs must not see that.
# The driver on a context whose multitexture entries are not found.
set(FINCH_SINGLEUNIT ${CMAKE_CURRENT_BINARY_DIR}/FinchSingleUnit.dll)
add_library(finch_singleunit MODULE drivers/SingleTextureUnit.cpp)
target_link_libraries(finch_singleunit PRIVATE finch_objects)
target_link_options(finch_singleunit PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/Drivers/OpenGL/exports.map)
set_target_properties(finch_singleunit PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME FinchSingleUnit.dll
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

function(finch_test name)
    add_executable(${name} ${ARGN} FinchHarness.cpp FinchEngine.cpp)
    target_link_libraries(${name} PRIVATE lantern GTest::gtest GTest::gtest_main X11::X11 X11::Xrandr)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${name} PRIVATE
        FINCH_DLL="$<TARGET_FILE:Finch>" FINCH_DIR="$<TARGET_FILE_DIR:Finch>"
        FINCH_FAKEMODES="${FINCH_FAKEMODES}" FINCH_SINGLEUNIT="${FINCH_SINGLEUNIT}")
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    add_dependencies(${name} Finch finch_fakemodes finch_singleunit)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1"
                   RESOURCE_LOCK xserver)
endfunction()

finch_test(finch_test Finch_test.cpp)
target_link_libraries(finch_test PRIVATE OpenGL::GLX OpenGL::GL)   # to examine visuals and the context
finch_test(finch_draw_test FinchDraw_test.cpp)
# Desktops laid out for the test, and a CRTC that refuses its mode: the
# program's own XRRSetCrtcConfig comes before XRandR's for the driver.
finch_test(finch_randr_test FinchRandr_test.cpp)
set_target_properties(finch_randr_test PROPERTIES ENABLE_EXPORTS ON)
target_link_libraries(finch_randr_test PRIVATE ${CMAKE_DL_LIBS})
# World faces lit in two passes, by the driver that finds no multitexture entries.
finch_test(finch_twopass_test FinchTwoPass_test.cpp)
target_compile_definitions(finch_twopass_test PRIVATE FINCH_DRAW_DLL="${FINCH_SINGLEUNIT}")

add_test(NAME finch_exports COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/finch-exports.sh $<TARGET_FILE:Finch>)

# Opens the driver full screen and ends with or without DrvShutdown.
add_executable(finch_mode_helper FinchModeHelper.cpp FinchHarness.cpp)
target_link_libraries(finch_mode_helper PRIVATE lantern X11::X11 X11::Xrandr)
target_include_directories(finch_mode_helper PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(finch_mode_helper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(finch_test finch_mode_helper)
target_compile_definitions(finch_test PRIVATE FINCH_MODE_HELPER="$<TARGET_FILE:finch_mode_helper>")
