# World files: the reader and its check (with levels made by the builder),
# and the level builder itself.
lantern_add_test(bsp_test Bsp_test.cpp)
target_link_libraries(bsp_test PRIVATE lantern_level)
lantern_add_test(level_test Level_test.cpp)
target_link_libraries(level_test PRIVATE lantern_level)
target_compile_definitions(level_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
target_compile_definitions(bsp_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
add_test(NAME lantern_level_cli
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/lantern-level.sh $<TARGET_FILE:lantern-level> ${PROJECT_SOURCE_DIR}/data/maps)
