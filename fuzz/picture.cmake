# PNG and JPEG pictures through the tools' decoders (libpng and
# libjpeg-turbo behind our error handling), seeded by our own encoders.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
lantern_add_fuzzer(fuzz_picture ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_picture.cpp
                   ${PROJECT_SOURCE_DIR}/tools/texsource/Picture.cpp ${PROJECT_SOURCE_DIR}/tools/texsource/PictureBitmap.cpp)
target_include_directories(fuzz_picture PRIVATE ${PROJECT_SOURCE_DIR}/tools/texsource)
target_link_libraries(fuzz_picture PRIVATE PNG::PNG JPEG::JPEG)

add_executable(fuzz_picture_seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_picture_seeds.cpp
               ${PROJECT_SOURCE_DIR}/tools/texsource/Picture.cpp)
target_include_directories(fuzz_picture_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tools/texsource)
target_link_libraries(fuzz_picture_seeds PRIVATE PNG::PNG JPEG::JPEG)
set_target_properties(fuzz_picture_seeds PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
add_dependencies(fuzzers fuzz_picture_seeds)
