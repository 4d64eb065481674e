# Vectors, transforms, quaternions, boxes and planes; the camera, frusta
# and polygon clipping.
lantern_add_test(math_test Math_test.cpp)
lantern_add_test(camera_test Camera_test.cpp)
