# The setup program: its settings files, its dialog logic and its window.

lantern_add_test(settings_test Settings_test.cpp SetupFiles.cpp)
target_link_libraries(settings_test PRIVATE modepick_core)

# Drivers as the setup dialog tells them apart, by their sub-driver names,
# listing the modes of the colour depth in "D3D24.ini".
fake_driver(fake_fast "FAKE_NAME=\"Direct3D 7 (D3D HAL)\"" FAKE_MASK16=0x1F FAKE_MASK32=0x07)
fake_driver(fake_regular "FAKE_NAME=\"Direct3D D3D 16 HAL\"" FAKE_MASK16=0x07 FAKE_MASK32=0x07)
fake_driver(fake_opengl "FAKE_NAME=\"OpenGL Driver v100.3.\"" FAKE_MASK16=0x1B FAKE_MASK32=0x1D)
fake_driver(fake_software "FAKE_NAME=\"Software\"" FAKE_MASK16=0x1F FAKE_MASK32=0x1F)

lantern_add_test(setupdialog_test SetupDialog_test.cpp SetupFiles.cpp)
target_link_libraries(setupdialog_test PRIVATE modepick_core)
target_compile_definitions(setupdialog_test PRIVATE FAKE_DRIVER_DIR="${FAKE_DRIVER_DIR}")
add_dependencies(setupdialog_test ${FAKE_DRIVERS})

# The dialog layer, headless and in a real window; window tests take turns
# on the X server.
add_executable(dialog_test Dialog_test.cpp SetupFiles.cpp)
target_link_libraries(dialog_test PRIVATE modepick_core GTest::gtest GTest::gtest_main)
target_include_directories(dialog_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(dialog_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
gtest_discover_tests(dialog_test
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1"
               RESOURCE_LOCK xserver)
target_compile_definitions(dialog_test PRIVATE FAKE_DRIVER_DIR="${FAKE_DRIVER_DIR}")
add_dependencies(dialog_test ${FAKE_DRIVERS})

# The real program in a real window, driven with real X input: clicks, and
# Enter and Escape on the focused control.
foreach(case accept cancel greyed advanced enter-accept enter-cancel enter-advanced enter-outline)
    add_test(NAME modepick_window_${case}
             COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/modepick-e2e.sh $<TARGET_FILE:Modepick> ${FAKE_DRIVER_DIR} ${case})
    set_tests_properties(modepick_window_${case} PROPERTIES
        RESOURCE_LOCK xserver SKIP_RETURN_CODE 77 TIMEOUT 120)
endforeach()

# The run command's screenshot of the dialog, on the test drivers.
add_test(NAME modepick_screenshot
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/modepick-shot-test.sh
                 $<TARGET_FILE:Modepick> ${FAKE_DRIVER_DIR} ${PROJECT_SOURCE_DIR}/tools/modepick-shot.sh)
set_tests_properties(modepick_screenshot PROPERTIES RESOURCE_LOCK xserver SKIP_RETURN_CODE 77 TIMEOUT 120)
