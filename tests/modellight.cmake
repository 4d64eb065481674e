# Dynamic lights on brush models that were moved or turned: built in the
# model's own space, with shadows and fog in the world's.
lantern_add_test(model_light_test ModelLight_test.cpp)
target_link_libraries(model_light_test PRIVATE lantern_level)
target_compile_definitions(model_light_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")
