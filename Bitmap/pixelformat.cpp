/*
 * pixelformat.cpp - the pixel format table and its per-format operations.
 *
 * Each colour format is described once, by the position and width of its
 * fields; its masks, shifts and fills and its operations all follow from
 * that, the operations as template instances so the conversion loops call
 * a small function that knows its shifts at compile time.
 */
#include "Bitmap/PixelFormat.h"
#include "Bitmap/PixelLayout.h"

#include <stddef.h>

namespace {

using Layout = PixelLayout;
// Indexed by PixelFormat in constant expressions, so each format's layout is known when its
// operations are instantiated.
constexpr const PixelLayout *Layouts = PixelLayouts;

/* ---- raw pixel access by size ---- */

uint32_t GetPixel1(uint8_t **Cursor)
{
    return *(*Cursor)++;
}

void PutPixel1(uint8_t **Cursor, uint32_t Pixel)
{
    *(*Cursor)++ = (uint8_t)Pixel;
}

// Two-byte pixels are little-endian: bytes 0x34, 0x12 read as 0x1234; the cursor moves past the
// pixel.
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

// Three-byte pixels are read first byte highest: bytes 0x11, 0x22, 0x33 read as 0x112233.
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

// Four-byte pixels are little-endian, like two-byte ones.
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

template <PixelFormat F>
struct ColorOps {
    // One instantiation per colour format; the layout copy and the channel bit mask are
    // compile-time constants, so each call's shifts are fixed.
    static constexpr Layout L = Layouts[F];
    static constexpr uint32_t ColorBits = PixelLayout_ChannelBits(L);

    static uint32_t Compose(int R, int G, int B, int A)
    {
        return PixelLayout_Place<L.RPos, L.RWidth>((uint32_t)R) | PixelLayout_Place<L.GPos, L.GWidth>((uint32_t)G) |
               PixelLayout_Place<L.BPos, L.BWidth>((uint32_t)B) | PixelLayout_Place<L.APos, L.AWidth>((uint32_t)A);
    }

    static void Decompose(uint32_t Pixel, int *R, int *G, int *B, int *A)
    {
        *R = (int)PixelLayout_Widen<L.RPos, L.RWidth>(Pixel);
        *G = (int)PixelLayout_Widen<L.GPos, L.GWidth>(Pixel);
        *B = (int)PixelLayout_Widen<L.BPos, L.BWidth>(Pixel);
        *A = (int)PixelLayout_WidenAlpha<L.APos, L.AWidth>(Pixel);
    }

    static uint32_t Get(uint8_t **Cursor)
    {
        // Any byte count other than 2 or 3 is read as four bytes.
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
    // Gray takes the brightest channel and ignores alpha: (10, 200, 30) gives 200.
    int Max = R > G ? R : G;
    return (uint32_t)(Max > B ? Max : B);
}

// Every channel gets the gray value, and alpha always reads as opaque 255.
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

/* ---- the table: colour formats described from their layout ---- */

constexpr uint32_t FieldMask(int Pos, int Width)
{
    // Mask of a field: position 11, width 5 gives 0x1F << 11 = 0xF800; width 0 gives no bits.
    return Width ? ((1u << Width) - 1u) << Pos : 0u;
}

/* The right shift that puts the field's top bit at bit 7 (negative: a left shift). */
constexpr int32_t FieldShift(int Pos, int Width)
{
    // Position 11, width 5 gives 8, moving bit 15 to bit 7; position 0, width 5 gives -3, a left
    // shift of 3.
    return Width ? Pos + Width - 8 : 0;
}

/* Half a quantisation step of the field widened to 8 bits. */
constexpr uint32_t FieldFill(int Width)
{
    // Width 5 gives (1 << 3) >> 1 = 4; width 8 gives 0.
    return (1u << (8 - Width)) >> 1;
}

// Builds one table row from a layout: masks, shifts and fills per field, byte size, no palette,
// and the ColorOps functions together with raw access of matching size.
template <PixelFormat F>
constexpr PixelFormatOps ColorFormat(const char *Name)
{
    constexpr Layout L = Layouts[F];

    return { FieldMask(L.RPos, L.RWidth), FieldMask(L.GPos, L.GWidth), FieldMask(L.BPos, L.BWidth),
             FieldMask(L.APos, L.AWidth),
             FieldShift(L.RPos, L.RWidth), FieldShift(L.GPos, L.GWidth), FieldShift(L.BPos, L.BWidth),
             FieldShift(L.APos, L.AWidth),
             FieldFill(L.RWidth), FieldFill(L.GWidth), FieldFill(L.BWidth), L.AWidth ? FieldFill(L.AWidth) : 255u,
             L.Bytes, 0, Name,
             ColorOps<F>::Compose, ColorOps<F>::Decompose, ColorOps<F>::GetColor, ColorOps<F>::PutColor,
             L.Bytes == 2 ? GetPixel2 : L.Bytes == 3 ? GetPixel3 : GetPixel4,
             L.Bytes == 2 ? PutPixel2 : L.Bytes == 3 ? PutPixel3 : PutPixel4 };
}

// Rows are indexed by PixelFormat, so their order must match the enumeration; invalid and wavelet
// have no operations at all and 8bit pal has only raw pixel access, so component calls need a
// format for which PixelFormat_HasComponentOps is true.
constexpr PixelFormatOps FormatTable[PIXFMT_COUNT] = {
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "invalid", NULL, NULL, NULL, NULL, NULL, NULL },
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, "8bit pal", NULL, NULL, NULL, NULL, GetPixel1, PutPixel1 },
    /* Grey's masks describe the 6-7-6 share of each channel in a brightness. */
    { 0x3F, 0x7F, 0x3F, 0, -2, -1, -2, 0, 3, 0, 3, 255, 1, 0, "8bit gray",
      GrayCompose, GrayDecompose, GrayGetColor, GrayPutColor, GetPixel1, PutPixel1 },
    ColorFormat<PIXFMT_555_RGB>("555 RGB"),
    ColorFormat<PIXFMT_555_BGR>("555 BGR"),
    ColorFormat<PIXFMT_565_RGB>("565 RGB"),
    ColorFormat<PIXFMT_565_BGR>("565 BGR"),
    ColorFormat<PIXFMT_4444_ARGB>("4444 ARGB"),
    ColorFormat<PIXFMT_1555_ARGB>("1555 ARGB"),
    ColorFormat<PIXFMT_24BIT_RGB>("24bit RGB"),
    ColorFormat<PIXFMT_24BIT_BGR>("24bit BGR"),
    ColorFormat<PIXFMT_24BIT_YUV>("24bit YUV"),
    ColorFormat<PIXFMT_32BIT_RGBX>("32 bit RGBX"),
    ColorFormat<PIXFMT_32BIT_XRGB>("32 bit XRGB"),
    ColorFormat<PIXFMT_32BIT_BGRX>("32 bit BGRX"),
    ColorFormat<PIXFMT_32BIT_XBGR>("32 bit XBGR"),
    ColorFormat<PIXFMT_32BIT_RGBA>("32 bit RGBA"),
    ColorFormat<PIXFMT_32BIT_ARGB>("32 bit ARGB"),
    ColorFormat<PIXFMT_32BIT_BGRA>("32 bit BGRA"),
    ColorFormat<PIXFMT_32BIT_ABGR>("32 bit ABGR"),
    { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "wavelet", NULL, NULL, NULL, NULL, NULL, NULL },
};

// Uses the GCC and Clang population-count builtin.
int BitCount(uint32_t Value)
{
    return __builtin_popcount(Value);
}

} // namespace

// The only bounds-checked lookup; every other accessor indexes the table directly, so the format
// must already be in range.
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

// True only for alpha fields of two or more bits: 4444 ARGB qualifies, 1555 ARGB does not.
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

// Converts by decomposing into components and composing in the target format, so both formats need
// component operations and precision is limited to what the narrower field keeps.
uint32_t PixelFormat_ConvertPixel(PixelFormat SrcFormat, uint32_t Pixel, PixelFormat DstFormat)
{
    int R, G, B, A;

    FormatTable[SrcFormat].DecomposePixel(Pixel, &R, &G, &B, &A);
    return FormatTable[DstFormat].ComposePixel(R, G, B, A);
}
