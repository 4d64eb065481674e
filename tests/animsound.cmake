# Animation files that must not be read in a damaging order.
lantern_add_test(animsound_test AnimPathOrder_test.cpp)
