/*
 * PixelLayout.h - where each channel of a colour format sits in its pixel
 * value, and the two rules that move a channel between 8 bits and its
 * field.  The format table and the conversion loops of Bitmap/ build on
 * the same rules, so a pixel converts alike whichever way it goes.
 */
#ifndef LANTERN_BITMAP_PIXELLAYOUT_H
#define LANTERN_BITMAP_PIXELLAYOUT_H

#include "Bitmap/PixelFormat.h"

/* Position and width of each channel field inside the pixel value. */
struct PixelLayout {
    uint32_t Bytes;
    int RPos, RWidth, GPos, GWidth, BPos, BWidth, APos, AWidth;
};

inline constexpr PixelLayout PixelLayouts[PIXFMT_COUNT] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0 },          /* invalid */
    { 1, 0, 0, 0, 0, 0, 0, 0, 0 },          /* 8bit pal */
    { 1, 0, 0, 0, 0, 0, 0, 0, 0 },          /* 8bit gray: operations of its own */
    { 2, 10, 5, 5, 5, 0, 5, 0, 0 },         /* 555 RGB */
    { 2, 0, 5, 5, 5, 10, 5, 0, 0 },         /* 555 BGR */
    { 2, 11, 5, 5, 6, 0, 5, 0, 0 },         /* 565 RGB */
    { 2, 0, 5, 5, 6, 11, 5, 0, 0 },         /* 565 BGR */
    { 2, 8, 4, 4, 4, 0, 4, 12, 4 },         /* 4444 ARGB */
    { 2, 10, 5, 5, 5, 0, 5, 15, 1 },        /* 1555 ARGB */
    { 3, 16, 8, 8, 8, 0, 8, 0, 0 },         /* 24bit RGB */
    { 3, 0, 8, 8, 8, 16, 8, 0, 0 },         /* 24bit BGR */
    { 3, 16, 8, 8, 8, 0, 8, 0, 0 },         /* 24bit YUV */
    { 4, 24, 8, 16, 8, 8, 8, 0, 0 },        /* RGBX */
    { 4, 16, 8, 8, 8, 0, 8, 0, 0 },         /* XRGB */
    { 4, 8, 8, 16, 8, 24, 8, 0, 0 },        /* BGRX */
    { 4, 0, 8, 8, 8, 16, 8, 0, 0 },         /* XBGR */
    { 4, 24, 8, 16, 8, 8, 8, 0, 8 },        /* RGBA */
    { 4, 16, 8, 8, 8, 0, 8, 24, 8 },        /* ARGB */
    { 4, 8, 8, 16, 8, 24, 8, 0, 8 },        /* BGRA */
    { 4, 0, 8, 8, 8, 16, 8, 24, 8 },        /* ABGR */
    { 0, 0, 0, 0, 0, 0, 0, 0, 0 },          /* wavelet */
};

/* Keeps the top Width bits of an 8-bit channel, placed at Pos. */
template <int Pos, int Width>
constexpr uint32_t PixelLayout_Place(uint32_t C)
{
    if constexpr (Width == 0)
        return 0;
    else
        return C >> (8 - Width) << Pos;
}

/* Widens a field to 8 bits: at the top of the byte plus half a step. */
template <int Pos, int Width>
constexpr uint32_t PixelLayout_Widen(uint32_t Pixel)
{
    uint32_t Field = (Pixel >> Pos) & ((1u << Width) - 1u);
    return (Field << (8 - Width)) + ((1u << (8 - Width)) >> 1);
}

/* Alpha is widened without a fill (4444 gives 0-240, 1555 0 or 128); 255 where the format has none. */
template <int Pos, int Width>
constexpr uint32_t PixelLayout_WidenAlpha(uint32_t Pixel)
{
    if constexpr (Width == 0)
        return 255;
    else
        return ((Pixel >> Pos) & ((1u << Width) - 1u)) << (8 - Width);
}

/* The bits a format's channels occupy; the rest of a 32-bit X format is the X byte. */
constexpr uint32_t PixelLayout_ChannelBits(const PixelLayout &L)
{
    return ((1u << L.RWidth) - 1u) << L.RPos | ((1u << L.GWidth) - 1u) << L.GPos |
           ((1u << L.BWidth) - 1u) << L.BPos | (L.AWidth ? ((1u << L.AWidth) - 1u) << L.APos : 0u);
}

#endif
