# Textures from WADs, PNG and JPEG files: pictures and archives written by
# the tests, built into levels and read back.
lantern_add_test(texsource_test TexSource_test.cpp)
target_link_libraries(texsource_test PRIVATE lantern_level lantern_texsource)
add_test(NAME lantern_level_textures_cli
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/texsource-cli.sh $<TARGET_FILE:lantern-level> ${PROJECT_SOURCE_DIR}/data/maps)
