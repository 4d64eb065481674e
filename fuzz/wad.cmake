# WAD2/WAD3 archives: the tools' own reader, seeded by its writer.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
lantern_add_fuzzer(fuzz_wad ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_wad.cpp ${PROJECT_SOURCE_DIR}/tools/texsource/Wad.cpp
                   ${PROJECT_SOURCE_DIR}/tools/texsource/Picture.cpp ${PROJECT_SOURCE_DIR}/tools/texsource/PictureBitmap.cpp)
target_link_libraries(fuzz_wad PRIVATE PNG::PNG JPEG::JPEG)
target_include_directories(fuzz_wad PRIVATE ${PROJECT_SOURCE_DIR}/tools/texsource)

add_executable(fuzz_wad_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_wad_seeds.cpp ${PROJECT_SOURCE_DIR}/tools/texsource/Wad.cpp)
target_include_directories(fuzz_wad_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tools/texsource)
set_target_properties(fuzz_wad_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_wad_seeds)
