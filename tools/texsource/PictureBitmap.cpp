/*
 * PictureBitmap.cpp - a decoded picture as an engine bitmap: 24-bit RGB,
 * or 32-bit with its alpha when some pixel is see-through.
 */
#include "TexSource.h"

#include "Bitmap/Bitmap.h"

#include <string.h>

namespace texsource {

Bitmap *Picture_ToBitmap(const Picture &source)
{
    Picture p = source;
    p.ToRgba();
    bool    alpha = p.HasAlpha();
    Bitmap *b = Bitmap_Create(p.width, p.height, 1, alpha ? PIXFMT_32BIT_ABGR : PIXFMT_24BIT_RGB);
    Bitmap *view = nullptr;
    if (!b || !Bitmap_WriteLock(b, &view, 0, 0)) {
        Bitmap_Destroy(&b);
        return nullptr;
    }
    BitmapInfo info;
    Bitmap_GetInfo(view, &info, nullptr);
    uint8_t *bits = (uint8_t *)Bitmap_GetBits(view);
    size_t   bpp = alpha ? 4 : 3;
    for (int y = 0; bits && y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            memcpy(bits + ((size_t)y * info.Stride + x) * bpp, &p.rgba[((size_t)y * p.width + x) * 4], bpp);
    if (!Bitmap_Unlock(view, 1) || !bits)
        Bitmap_Destroy(&b);
    return b;
}

}
