# Gathered world faces in Finch.dll (after finch.cmake, whose finch_test
# holds the X server): pictures against a build that draws every face at
# once, the order of see-through faces, lightmap pages.
set(FINCH_IMMEDIATE_DIR ${CMAKE_CURRENT_BINARY_DIR}/immediate)
lantern_add_driver(finch_immediate Finch.dll drivers/ImmediateDraw.cpp)
set_target_properties(finch_immediate PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${FINCH_IMMEDIATE_DIR})

finch_test(finch_batch_test FinchBatch_test.cpp)
finch_test(render_batch_test RenderBatch_test.cpp)
add_dependencies(render_batch_test finch_immediate)
target_link_libraries(render_batch_test PRIVATE lantern_level)
target_compile_definitions(render_batch_test PRIVATE
    LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps" FINCH_IMMEDIATE_DIR="${FINCH_IMMEDIATE_DIR}")
