# Bitmaps: conversions, mip building and palette building, in megapixels per
# second beside memcpy of the same bytes; pixman as the conversion reference and
# libimagequant as the palette reference.
lantern_add_bench(bench_bitmap Bitmap_bench.cpp)
find_library(IMAGEQUANT_LIBRARY imagequant)
find_path(IMAGEQUANT_INCLUDE libimagequant.h)
if(IMAGEQUANT_LIBRARY AND IMAGEQUANT_INCLUDE)
    target_compile_definitions(bench_bitmap PRIVATE HAVE_IMAGEQUANT=1)
    target_include_directories(bench_bitmap PRIVATE ${IMAGEQUANT_INCLUDE})
    target_link_libraries(bench_bitmap PRIVATE ${IMAGEQUANT_LIBRARY} m)
endif()
# pixman, when installed, converts the same pairs of formats beside Bitmap_BlitData.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_check_modules(PIXMAN QUIET IMPORTED_TARGET pixman-1)
endif()
if(PIXMAN_FOUND)
    target_compile_definitions(bench_bitmap PRIVATE HAVE_PIXMAN=1)
    target_link_libraries(bench_bitmap PRIVATE PkgConfig::PIXMAN)
endif()
