# The virtual file interface and its disk, memory and packed systems.
lantern_add_test(vfile_test VFile_test.cpp DiskFile_test.cpp PackedFile_test.cpp
                 VFileOutOfMemory_test.cpp)
