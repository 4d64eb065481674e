/*
 * pixelformat.cpp - the pixel format table and its per-format operations.
 *
 * The operations of each format are instantiated from one template over
 * the format's field layout, so the conversion loops call a small function
 * that knows its shifts at compile time.
 */
#include "Bitmap/PixelFormat.h"

#include <stddef.h>

namespace {

/* Position and width of each channel field inside the pixel value. */
struct Layout {
    uint32_t Bytes;
    int RPos, RWidth, GPos, GWidth, BPos, BWidth, APos, AWidth;
};

constexpr Layout Layouts[PIXFMT_COUNT] = {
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

/* ---- raw pixel access by size ---- */

uint32_t GetPixel1(uint8_t **Cursor)
{
    return *(*Cursor)++;
}

void PutPixel1(uint8_t **Cursor, uint32_t Pixel)
{
    *(*Cursor)++ = (uint8_t)Pixel;
}

uint32_t GetPixel2(uint8_t **Cursor)
{
    const uint8_t *P = *Cursor;
    *Cursor += 2;
    return (uint32_t)P[0] | (uint32_t)P[1] << 8;
}

void PutPixel2(uint8_t **Cursor, uint32_t Pixel)
{
    uint8_t *P = *Cursor;
    P[0] = (uint8_t)Pixel;
    P[1] = (uint8_t)(Pixel >> 8);
    *Cursor += 2;
}

uint32_t GetPixel3(uint8_t **Cursor)
{
    const uint8_t *P = *Cursor;
    *Cursor += 3;
    return (uint32_t)P[0] << 16 | (uint32_t)P[1] << 8 | (uint32_t)P[2];
}

void PutPixel3(uint8_t **Cursor, uint32_t Pixel)
{
    uint8_t *P = *Cursor;
    P[0] = (uint8_t)(Pixel >> 16);
    P[1] = (uint8_t)(Pixel >> 8);
    P[2] = (uint8_t)Pixel;
    *Cursor += 3;
}

uint32_t GetPixel4(uint8_t **Cursor)
{
    const uint8_t *P = *Cursor;
    *Cursor += 4;
    return (uint32_t)P[0] | (uint32_t)P[1] << 8 | (uint32_t)P[2] << 16 | (uint32_t)P[3] << 24;
}

void PutPixel4(uint8_t **Cursor, uint32_t Pixel)
{
    uint8_t *P = *Cursor;
    P[0] = (uint8_t)Pixel;
    P[1] = (uint8_t)(Pixel >> 8);
    P[2] = (uint8_t)(Pixel >> 16);
    P[3] = (uint8_t)(Pixel >> 24);
    *Cursor += 4;
}

/* ---- colour formats, from their layout ---- */

/* Keeps the top Width bits of an 8-bit channel, placed at Pos. */
template <int Pos, int Width>
constexpr uint32_t Place(int C)
{
    if constexpr (Width == 0)
        return 0;
    else
        return (uint32_t)C >> (8 - Width) << Pos;
}

/* Widens a field to 8 bits: at the top of the byte plus half a step. */
template <int Pos, int Width>
constexpr int Widen(uint32_t Pixel)
{
    uint32_t Field = (Pixel >> Pos) & ((1u << Width) - 1u);
    return (int)((Field << (8 - Width)) + ((1u << (8 - Width)) >> 1));
}

template <PixelFormat F>
struct ColorOps {
    static constexpr Layout L = Layouts[F];
    static constexpr uint32_t ColorBits =
        ((1u << L.RWidth) - 1u) << L.RPos | ((1u << L.GWidth) - 1u) << L.GPos |
        ((1u << L.BWidth) - 1u) << L.BPos | (L.AWidth ? ((1u << L.AWidth) - 1u) << L.APos : 0u);

    static uint32_t Compose(int R, int G, int B, int A)
    {
        return Place<L.RPos, L.RWidth>(R) | Place<L.GPos, L.GWidth>(G) |
               Place<L.BPos, L.BWidth>(B) | Place<L.APos, L.AWidth>(A);
    }

    static void Decompose(uint32_t Pixel, int *R, int *G, int *B, int *A)
    {
        *R = Widen<L.RPos, L.RWidth>(Pixel);
        *G = Widen<L.GPos, L.GWidth>(Pixel);
        *B = Widen<L.BPos, L.BWidth>(Pixel);
        /* Alpha is widened without a fill: 4444 gives 0-240, 1555 gives 0 or 128. */
        if constexpr (L.AWidth == 0)
            *A = 255;
        else
            *A = (int)(((Pixel >> L.APos) & ((1u << L.AWidth) - 1u)) << (8 - L.AWidth));
    }

    static uint32_t Get(uint8_t **Cursor)
    {
        if constexpr (L.Bytes == 2)
            return GetPixel2(Cursor);
        else if constexpr (L.Bytes == 3)
            return GetPixel3(Cursor);
        else
            return GetPixel4(Cursor);
    }

    static void GetColor(uint8_t **Cursor, int *R, int *G, int *B, int *A)
    {
        Decompose(Get(Cursor), R, G, B, A);
    }

    static void PutColor(uint8_t **Cursor, int R, int G, int B, int A)
    {
        uint32_t Pixel = Compose(R, G, B, A);
        if constexpr (L.Bytes == 2) {
            PutPixel2(Cursor, Pixel);
        } else if constexpr (L.Bytes == 3) {
            PutPixel3(Cursor, Pixel);
        } else if constexpr (ColorBits != 0xFFFFFFFFu) {
            /* The X byte keeps whatever it held. */
            uint8_t *Peek = *Cursor;
            uint32_t Old  = GetPixel4(&Peek);
            PutPixel4(Cursor, (Old & ~ColorBits) | (Pixel & ColorBits));
        } else {
            PutPixel4(Cursor, Pixel);
        }
    }
};

/* ---- 8bit gray: the brightest channel ---- */

uint32_t GrayCompose(int R, int G, int B, int)
{
    int Max = R > G ? R : G;
    return (uint32_t)(Max > B ? Max : B);
}

void GrayDecompose(uint32_t Pixel, int *R, int *G, int *B, int *A)
{
    *R = *G = *B = (int)(Pixel & 0xFF);
    *A = 255;
}

void GrayGetColor(uint8_t **Cursor, int *R, int *G, int *B, int *A)
{
    GrayDecompose(GetPixel1(Cursor), R, G, B, A);
}

void GrayPutColor(uint8_t **Cursor, int R, int G, int B, int A)
{
    PutPixel1(Cursor, GrayCompose(R, G, B, A));
}

#define NO_COLOR_OPS    NULL, NULL, NULL, NULL
#define COLOR_OPS(F)    ColorOps<F>::Compose, ColorOps<F>::Decompose, \
                        ColorOps<F>::GetColor, ColorOps<F>::PutColor
#define SIZE_OPS(N)     GetPixel##N, PutPixel##N

const PixelFormatOps FormatTable[PIXFMT_COUNT] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "invalid", NO_COLOR_OPS, NULL, NULL },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, "8bit pal", NO_COLOR_OPS, SIZE_OPS(1) },
    { 0x3F, 0x7F, 0x3F, 0, -2, -1, -2, 0, 3, 0, 3, 255, 1, 0, "8bit gray",
      GrayCompose, GrayDecompose, GrayGetColor, GrayPutColor, SIZE_OPS(1) },
    { 0x7C00, 0x3E0, 0x1F, 0, 7, 2, -3, 0, 4, 4, 4, 255, 2, 0, "555 RGB",
      COLOR_OPS(PIXFMT_555_RGB), SIZE_OPS(2) },
    { 0x1F, 0x3E0, 0x7C00, 0, -3, 2, 7, 0, 4, 4, 4, 255, 2, 0, "555 BGR",
      COLOR_OPS(PIXFMT_555_BGR), SIZE_OPS(2) },
    { 0xF800, 0x7E0, 0x1F, 0, 8, 3, -3, 0, 4, 2, 4, 255, 2, 0, "565 RGB",
      COLOR_OPS(PIXFMT_565_RGB), SIZE_OPS(2) },
    { 0x1F, 0x7E0, 0xF800, 0, -3, 3, 8, 0, 4, 2, 4, 255, 2, 0, "565 BGR",
      COLOR_OPS(PIXFMT_565_BGR), SIZE_OPS(2) },
    { 0xF00, 0xF0, 0xF, 0xF000, 4, 0, -4, 8, 8, 8, 8, 8, 2, 0, "4444 ARGB",
      COLOR_OPS(PIXFMT_4444_ARGB), SIZE_OPS(2) },
    { 0x7C00, 0x3E0, 0x1F, 0x8000, 7, 2, -3, 8, 4, 4, 4, 64, 2, 0, "1555 ARGB",
      COLOR_OPS(PIXFMT_1555_ARGB), SIZE_OPS(2) },
    { 0xFF0000, 0xFF00, 0xFF, 0, 16, 8, 0, 0, 0, 0, 0, 255, 3, 0, "24bit RGB",
      COLOR_OPS(PIXFMT_24BIT_RGB), SIZE_OPS(3) },
    { 0xFF, 0xFF00, 0xFF0000, 0, 0, 8, 16, 0, 0, 0, 0, 255, 3, 0, "24bit BGR",
      COLOR_OPS(PIXFMT_24BIT_BGR), SIZE_OPS(3) },
    { 0xFF0000, 0xFF00, 0xFF, 0, 16, 8, 0, 0, 0, 0, 0, 255, 3, 0, "24bit YUV",
      COLOR_OPS(PIXFMT_24BIT_YUV), SIZE_OPS(3) },
    { 0xFF000000, 0xFF0000, 0xFF00, 0, 24, 16, 8, 0, 0, 0, 0, 255, 4, 0, "32 bit RGBX",
      COLOR_OPS(PIXFMT_32BIT_RGBX), SIZE_OPS(4) },
    { 0xFF0000, 0xFF00, 0xFF, 0, 16, 8, 0, 0, 0, 0, 0, 255, 4, 0, "32 bit XRGB",
      COLOR_OPS(PIXFMT_32BIT_XRGB), SIZE_OPS(4) },
    { 0xFF00, 0xFF0000, 0xFF000000, 0, 8, 16, 24, 0, 0, 0, 0, 255, 4, 0, "32 bit BGRX",
      COLOR_OPS(PIXFMT_32BIT_BGRX), SIZE_OPS(4) },
    { 0xFF, 0xFF00, 0xFF0000, 0, 0, 8, 16, 0, 0, 0, 0, 255, 4, 0, "32 bit XBGR",
      COLOR_OPS(PIXFMT_32BIT_XBGR), SIZE_OPS(4) },
    { 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 24, 16, 8, 0, 0, 0, 0, 0, 4, 0, "32 bit RGBA",
      COLOR_OPS(PIXFMT_32BIT_RGBA), SIZE_OPS(4) },
    { 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 8, 0, 24, 0, 0, 0, 0, 4, 0, "32 bit ARGB",
      COLOR_OPS(PIXFMT_32BIT_ARGB), SIZE_OPS(4) },
    { 0xFF00, 0xFF0000, 0xFF000000, 0xFF, 8, 16, 24, 0, 0, 0, 0, 0, 4, 0, "32 bit BGRA",
      COLOR_OPS(PIXFMT_32BIT_BGRA), SIZE_OPS(4) },
    { 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 8, 16, 24, 0, 0, 0, 0, 4, 0, "32 bit ABGR",
      COLOR_OPS(PIXFMT_32BIT_ABGR), SIZE_OPS(4) },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "wavelet", NO_COLOR_OPS, NULL, NULL },
};

int BitCount(uint32_t Value)
{
    return __builtin_popcount(Value);
}

} // namespace

const PixelFormatOps *PixelFormat_GetOps(PixelFormat Format)
{
    if (Format < 0 || Format >= PIXFMT_COUNT)
        return NULL;
    return &FormatTable[Format];
}

uint32_t PixelFormat_BytesPerPixel(PixelFormat Format)
{
    return FormatTable[Format].BytesPerPixel;
}

int PixelFormat_HasPalette(PixelFormat Format)
{
    return FormatTable[Format].HasPalette != 0;
}

const char *PixelFormat_GetName(PixelFormat Format)
{
    return FormatTable[Format].Name;
}

int PixelFormat_HasAlpha(PixelFormat Format)
{
    return FormatTable[Format].AMask != 0;
}

int PixelFormat_HasMultiBitAlpha(PixelFormat Format)
{
    return BitCount(FormatTable[Format].AMask) > 1;
}

int PixelFormat_HasComponentOps(PixelFormat Format)
{
    return FormatTable[Format].ComposePixel != NULL;
}

uint32_t PixelFormat_ComposePixel(PixelFormat Format, int R, int G, int B, int A)
{
    return FormatTable[Format].ComposePixel(R, G, B, A);
}

void PixelFormat_DecomposePixel(PixelFormat Format, uint32_t Pixel, int *R, int *G, int *B, int *A)
{
    FormatTable[Format].DecomposePixel(Pixel, R, G, B, A);
}

void PixelFormat_GetColor(PixelFormat Format, uint8_t **Cursor, int *R, int *G, int *B, int *A)
{
    FormatTable[Format].GetColor(Cursor, R, G, B, A);
}

void PixelFormat_PutColor(PixelFormat Format, uint8_t **Cursor, int R, int G, int B, int A)
{
    FormatTable[Format].PutColor(Cursor, R, G, B, A);
}

uint32_t PixelFormat_GetPixel(PixelFormat Format, uint8_t **Cursor)
{
    return FormatTable[Format].GetPixel(Cursor);
}

void PixelFormat_PutPixel(PixelFormat Format, uint8_t **Cursor, uint32_t Pixel)
{
    FormatTable[Format].PutPixel(Cursor, Pixel);
}

uint32_t PixelFormat_ConvertPixel(PixelFormat SrcFormat, uint32_t Pixel, PixelFormat DstFormat)
{
    int R, G, B, A;

    FormatTable[SrcFormat].DecomposePixel(Pixel, &R, &G, &B, &A);
    return FormatTable[DstFormat].ComposePixel(R, G, B, A);
}
