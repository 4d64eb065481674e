# The setup program: its settings files, its dialog logic and its window.

lantern_add_test(settings_test Settings_test.cpp SetupFiles.cpp)
target_link_libraries(settings_test PRIVATE modepick_core)
