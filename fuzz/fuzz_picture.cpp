/*
 * fuzz_picture - Picture_Decode over arbitrary bytes: a picture it gives
 * has the pixels its size promises, a refusal says why, and the picture
 * becomes the engine bitmap a level or an actor stores.
 */
#include "TexSource.h"

#include "Bitmap/Bitmap.h"

#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    texsource::Picture Picture;
    std::string        Error;
    if (!texsource::Picture_Decode(Data, Size, Picture, Error)) {
        if (Error.empty())
            abort();
        return 0;
    }
    size_t Pixels = (size_t)Picture.width * Picture.height;
    if (Picture.width <= 0 || Picture.height <= 0 ||
        (Picture.paletted ? Picture.indices.size() != Pixels || Picture.palette.size() != texsource::PALETTE_BYTES
                          : Picture.rgba.size() != Pixels * 4))
        abort();
    ::Bitmap *B = texsource::Picture_ToBitmap(Picture);
    Bitmap_Destroy(&B);
    return 0;
}
