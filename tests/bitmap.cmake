# Bitmaps: pixel formats, bitmap objects and driver copies, palettes and
# gamma, conversion, bitmap files (with ImageMagick as the independent peer).
lantern_add_test(bitmap_test
    Bitmap_PixelFormat_test.cpp
    Bitmap_Object_test.cpp
    Bitmap_Driver_test.cpp
    Bitmap_Palette_test.cpp
    Bitmap_BlitData_test.cpp
    Bitmap_File_test.cpp
    Bitmap_OutOfMemory_test.cpp
    BitmapTestDriver.cpp)
