# The start-up logo: the scene's rules through the in-process test driver
# (see enginecore.cmake), on a window of the X server for window mode; the
# whole scene through the real OpenGL driver (after finch.cmake, whose
# finch_test holds the X server); and the data kept in the repository
# being what its generator makes.
lantern_add_test(logo_test Logo_test.cpp FinchHarness.cpp BitmapTestDriver.cpp EngineTestDriver.cpp
    TestDrivers.cpp)
target_link_libraries(logo_test PRIVATE X11::X11 X11::Xrandr)
target_compile_definitions(logo_test PRIVATE FAKE_DRIVER_DIR="${CMAKE_CURRENT_BINARY_DIR}/fakedrivers")
set_target_properties(logo_test PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(logo_test fake_forward fake_nohook)

finch_test(logo_finch_test LogoFinch_test.cpp)

add_test(NAME logo_data_generated
         COMMAND sh -c "$1 $0/LogoData.cpp && cmp $0/LogoData.cpp $2"
                 ${CMAKE_CURRENT_BINARY_DIR} $<TARGET_FILE:lantern-logogen>
                 ${PROJECT_SOURCE_DIR}/tools/logogen/LogoData.cpp)
