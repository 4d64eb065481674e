# Rendering faults met on real levels, read back from the real OpenGL
# driver (after finch.cmake, whose finch_test holds the X server): the sky
# hiding what lies behind it, see-through faces of the world and its
# models in one far-to-near order, faces of many corners, screen bitmaps
# of any size, dynamic lights on moved models.
finch_test(render_faults_test RenderFaults_test.cpp)
target_link_libraries(render_faults_test PRIVATE lantern_level)
target_compile_definitions(render_faults_test PRIVATE LANTERN_MAPS_DIR="${PROJECT_SOURCE_DIR}/data/maps")

# The driver's side of see-through faces: no depth writes for the faces
# flagged so, with two texture units and with one.
finch_test(finch_nodepth_test FinchNoDepth_test.cpp)
finch_test(finch_nodepth_twopass_test FinchNoDepth_test.cpp)
target_compile_definitions(finch_nodepth_twopass_test PRIVATE FINCH_DRAW_DLL="${FINCH_SINGLEUNIT}")
