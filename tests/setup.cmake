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
