# Animation data: time-keyed arrays, events, string blocks, paths, key-frame
# lists and motions, with their file forms.
lantern_add_test(anim_test AnimContainers_test.cpp AnimPath_test.cpp AnimPathFile_test.cpp
                 AnimMotion_test.cpp)
