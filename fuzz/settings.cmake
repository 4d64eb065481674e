# The settings files: any bytes in "Fablecraft.ini" and "D3D24.ini".
lantern_add_fuzzer(fuzz_settings settings_fuzz.cpp ${PROJECT_SOURCE_DIR}/Setup/Settings.cpp)
