# lantern-level's lighting: lightmaps of small generated maps.
lantern_add_test(level_light_test LevelLight_test.cpp)
target_link_libraries(level_light_test PRIVATE lantern_level)
add_test(NAME lantern_level_light_help
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/lantern-level-light.sh $<TARGET_FILE:lantern-level>)
