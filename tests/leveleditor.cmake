# lantern-level on levels as editors save them: groups and detail, special
# textures, clean geometry, limits, leak files and unsafe input.
lantern_add_test(level_editor_test LevelEditor_test.cpp)
target_link_libraries(level_editor_test PRIVATE lantern_level)
target_compile_definitions(level_editor_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
add_dependencies(level_editor_test lantern-level)
target_compile_definitions(level_editor_test PRIVATE LANTERN_LEVEL="$<TARGET_FILE:lantern-level>")
