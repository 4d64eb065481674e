# Bitmaps: conversions, mip building and palette building, in megapixels per
# second beside memcpy of the same bytes; libimagequant as the palette reference.
lantern_add_bench(bench_bitmap Bitmap_bench.cpp)
find_library(IMAGEQUANT_LIBRARY imagequant)
find_path(IMAGEQUANT_INCLUDE libimagequant.h)
if(IMAGEQUANT_LIBRARY AND IMAGEQUANT_INCLUDE)
    target_compile_definitions(bench_bitmap PRIVATE HAVE_IMAGEQUANT=1)
    target_include_directories(bench_bitmap PRIVATE ${IMAGEQUANT_INCLUDE})
    target_link_libraries(bench_bitmap PRIVATE ${IMAGEQUANT_LIBRARY} m)
endif()
