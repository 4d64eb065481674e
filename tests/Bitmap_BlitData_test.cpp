/*
 * Bitmap_BlitData: checks, same-format copies and key swaps, the general
 * conversion table, palettes on either side and alpha maps; the fast
 * conversion loops held byte for byte against the pixel-by-pixel path.
 */
#include "Bitmap/BitmapRecord.h"
#include "Bitmap/BlitFast.h"
#include "Support/ErrorLog.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

BitmapInfo Info(int32_t Width, int32_t Height, PixelFormat Format, int Keyed = 0, uint32_t Key = 0,
                Palette *P = nullptr)
{
    BitmapInfo I = {};
    I.Width = Width; I.Height = Height; I.Stride = Width; I.Format = Format;
    I.HasColorKey = Keyed; I.ColorKey = Key; I.Palette = P;
    return I;
}

/* Pixel values packed into a buffer in Format's storage order. */
std::vector<uint8_t> Pack(PixelFormat Format, const std::vector<uint32_t> &Pixels)
{
    std::vector<uint8_t> Bytes(Pixels.size() * PixelFormat_BytesPerPixel(Format) + 1);
    uint8_t *Cursor = Bytes.data();
    for (uint32_t P : Pixels)
        PixelFormat_PutPixel(Format, &Cursor, P);
    return Bytes;
}

std::vector<uint32_t> Unpack(PixelFormat Format, const std::vector<uint8_t> &Bytes, size_t Count)
{
    std::vector<uint32_t> Pixels;
    uint8_t *Cursor = (uint8_t *)Bytes.data();
    for (size_t I = 0; I < Count; I++)
        Pixels.push_back(PixelFormat_GetPixel(Format, &Cursor));
    return Pixels;
}

std::vector<uint32_t> Blit(const BitmapInfo &Src, const std::vector<uint32_t> &Pixels, const BitmapInfo &Dst,
                           int *Result = nullptr)
{
    std::vector<uint8_t> In = Pack(Src.Format, Pixels);
    std::vector<uint8_t> Out = Pack(Dst.Format, std::vector<uint32_t>(Pixels.size(), 0));
    int R = Bitmap_BlitData(&Src, In.data(), nullptr, &Dst, Out.data(), nullptr, Src.Width, Src.Height);
    if (Result)
        *Result = R;
    return Unpack(Dst.Format, Out, Pixels.size());
}

TEST(BlitData, Checks)
{
    std::vector<uint8_t> Buffer(64);
    BitmapInfo Src = Info(4, 1, PIXFMT_24BIT_RGB), Dst = Info(2, 1, PIXFMT_24BIT_RGB);
    ErrorLog_Clear();
    EXPECT_EQ(Bitmap_BlitData(&Src, Buffer.data(), nullptr, &Dst, Buffer.data() + 32, nullptr, 3, 1), 0);
    EXPECT_EQ(Bitmap_BlitData(&Src, Buffer.data(), nullptr, &Dst, Buffer.data() + 32, nullptr, 2, 2), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 2);
    BitmapInfo Bad = Info(2, 1, 25);
    EXPECT_EQ(Bitmap_BlitData(&Src, Buffer.data(), nullptr, &Bad, Buffer.data() + 32, nullptr, 2, 1), 0);
    BitmapInfo Wavelet = Info(2, 1, PIXFMT_WAVELET);
    EXPECT_EQ(Bitmap_BlitData(&Src, Buffer.data(), nullptr, &Wavelet, Buffer.data() + 32, nullptr, 2, 1), 0);
    BitmapInfo Pal = Info(2, 1, PIXFMT_8BIT_PAL);
    EXPECT_EQ(Bitmap_BlitData(&Pal, Buffer.data(), nullptr, &Dst, Buffer.data() + 32, nullptr, 2, 1), 0);
    EXPECT_EQ(Bitmap_BlitData(&Src, Buffer.data(), nullptr, &Dst, Buffer.data() + 32, nullptr, 2, 1), 1);
}

TEST(BlitData, ConversionExamples)
{
    /* 555 RGB with key 0 into 24bit RGB without key: key pixels become transparent black. */
    EXPECT_EQ(Blit(Info(2, 1, PIXFMT_555_RGB, 1, 0), { 0, 0x7C00 }, Info(2, 1, PIXFMT_32BIT_ARGB)),
              (std::vector<uint32_t>{ 0x00000000u, 0xFFFC0404u }));
    EXPECT_EQ(Blit(Info(2, 1, PIXFMT_555_RGB, 1, 0), { 0, 0x7C00 }, Info(2, 1, PIXFMT_24BIT_RGB)),
              (std::vector<uint32_t>{ 0u, 0xFC0404u }));

    /* 32 bit ARGB into 565 RGB with key K: alpha 50 becomes K, an opaque pixel landing on K moves off. */
    const uint32_t K = 0xF81F;
    EXPECT_EQ(Blit(Info(3, 1, PIXFMT_32BIT_ARGB), { 0x32FFFFFF, 0xFFFF00FF, 0x50123456 },
                   Info(3, 1, PIXFMT_565_RGB, 1, K)),
              (std::vector<uint32_t>{ K, K ^ 1u, PixelFormat_ComposePixel(PIXFMT_565_RGB, 0x12, 0x34, 0x56, 0) }));

    /* Two 8bit pal buffers with keys 0 and 255: the keys swap. */
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 256);
    EXPECT_EQ(Blit(Info(4, 1, PIXFMT_8BIT_PAL, 1, 0, P), { 0, 255, 7, 0 }, Info(4, 1, PIXFMT_8BIT_PAL, 1, 255, P)),
              (std::vector<uint32_t>{ 255, 0, 7, 255 }));
    /* Only a destination key: pixels equal to it move off. */
    EXPECT_EQ(Blit(Info(3, 1, PIXFMT_8BIT_PAL, 0, 0, P), { 0, 255, 7 }, Info(3, 1, PIXFMT_8BIT_PAL, 1, 7, P)),
              (std::vector<uint32_t>{ 0, 255, 6 }));
    Palette_Destroy(&P);
}

TEST(BlitData, GeneralTable)
{
    /* keyed into keyed: the key is translated, a colour landing on the new key moves off. */
    EXPECT_EQ(Blit(Info(3, 1, PIXFMT_24BIT_RGB, 1, 0x123456), { 0x123456, 0x000001, 0x7F7F7F },
                   Info(3, 1, PIXFMT_32BIT_XRGB, 1, 1)),
              (std::vector<uint32_t>{ 1u, 0u, 0x7F7F7Fu }));
    /* unkeyed into keyed. */
    EXPECT_EQ(Blit(Info(2, 1, PIXFMT_24BIT_RGB), { 0xFF00FF, 0x00FF00 }, Info(2, 1, PIXFMT_24BIT_BGR, 1, 0xFF00FF)),
              (std::vector<uint32_t>{ 0xFF00FEu, 0x00FF00u }));
    /* neither keyed: channels carried, alpha included. */
    EXPECT_EQ(Blit(Info(1, 1, PIXFMT_32BIT_ARGB), { 0x80102030 }, Info(1, 1, PIXFMT_32BIT_RGBA)),
              (std::vector<uint32_t>{ 0x10203080u }));
    /* alpha threshold 80 for keyed destinations. */
    EXPECT_EQ(Blit(Info(2, 1, PIXFMT_32BIT_ARGB), { 0x4F112233, 0x50112233 }, Info(2, 1, PIXFMT_24BIT_RGB, 1, 0)),
              (std::vector<uint32_t>{ 0u, 0x112233u }));
}

TEST(BlitData, PaletteSides)
{
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 4);
    Palette_SetEntry(P, 0, 0x000000);
    Palette_SetEntry(P, 1, 0xFF0000);
    Palette_SetEntry(P, 2, 0x00FF00);
    Palette_SetEntry(P, 3, 0x0000FF);
    /* Indexes into true colour, index 0 as the source key. */
    EXPECT_EQ(Blit(Info(4, 1, PIXFMT_8BIT_PAL, 1, 0, P), { 0, 1, 2, 3 }, Info(4, 1, PIXFMT_32BIT_ARGB)),
              (std::vector<uint32_t>{ 0u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu }));
    /* True colour into indexes: the nearest entry of the source's palette (copied into the
       destination's); alpha 127 or less becomes the key index. */
    Palette *DstPalette = Palette_Create(PIXFMT_24BIT_RGB, 4);
    BitmapInfo Dst = Info(4, 1, PIXFMT_8BIT_PAL, 1, 0, DstPalette);
    BitmapInfo Src = Info(4, 1, PIXFMT_32BIT_ARGB, 0, 0, P);
    EXPECT_EQ(Blit(Src, { 0xFFF01010, 0x7F00FF00, 0xFF0010E0, 0xFF000000 }, Dst),
              (std::vector<uint32_t>{ 1u, 0u, 3u, 1u }));          /* black is the key index: moved to 1 */
    uint32_t Entry;
    Palette_GetEntry(DstPalette, 3, &Entry);
    EXPECT_EQ(Entry, 0x0000FFu);
    Palette_Destroy(&DstPalette);
    Palette_Destroy(&P);
}

TEST(BlitData, PalettisedDestinationGetsAPalette)
{
    /* No palette anywhere: one is built for the source pixels and given to the destination bitmap. */
    Bitmap *Dst = Bitmap_Create(8, 1, 1, PIXFMT_8BIT_PAL);
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_WriteLock(Dst, &View, 0, 0), 1);
    BitmapInfo Src = Info(8, 1, PIXFMT_24BIT_RGB);
    const uint32_t Colors[3] = { 0xFF0000, 0x00FF00, 0x0000FF };
    std::vector<uint32_t> Pixels;
    for (int X = 0; X < 8; X++)
        Pixels.push_back(Colors[X % 3]);
    std::vector<uint8_t> In = Pack(PIXFMT_24BIT_RGB, Pixels);
    ASSERT_EQ(Bitmap_BlitData(&Src, In.data(), nullptr, &View->Info, Bitmap_GetBits(View), View, 8, 1), 1);
    ASSERT_EQ(Bitmap_Unlock(View, 1), 1);
    Palette *P = Bitmap_GetPalette(Dst);
    ASSERT_NE(P, nullptr);
    for (int X = 0; X < 8; X++) {
        uint32_t Entry;
        ASSERT_EQ(Palette_GetEntry(P, Dst->Bits[0][X], &Entry), 1);
        EXPECT_EQ(Entry, Colors[X % 3]) << X;
    }
    Bitmap_Destroy(&Dst);
}

int BuilderCalls;

Palette *CountingBuilder(const uint8_t *Pixels, int32_t Width, int32_t Height, int32_t Stride)
{
    BuilderCalls++;
    return createPalFast(Pixels, Width, Height, Stride);
}

TEST(BlitData, SourcePixelsWithoutABitmapUseTheInstalledBuilder)
{
    Bitmap *Dst = Bitmap_Create(4, 1, 1, PIXFMT_8BIT_PAL);
    Bitmap *View = nullptr;
    BitmapInfo Src = Info(4, 1, PIXFMT_24BIT_RGB);
    std::vector<uint8_t> In = Pack(PIXFMT_24BIT_RGB, { 0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000 });

    BuilderCalls = 0;
    Palette_SetBuilder(CountingBuilder);
    ASSERT_EQ(Bitmap_WriteLock(Dst, &View, 0, 0), 1);
    EXPECT_EQ(Bitmap_BlitData(&Src, In.data(), nullptr, &View->Info, Bitmap_GetBits(View), View, 4, 1), 1);
    Bitmap_Unlock(View, 1);
    Palette_SetBuilder(nullptr);
    EXPECT_EQ(BuilderCalls, 1);
    Bitmap_Destroy(&Dst);
}

TEST(BlitData, AlphaMapIntoAlphaFormatAndBack)
{
    Bitmap *Src = Bitmap_Create(2, 1, 1, PIXFMT_24BIT_RGB);
    Bitmap *Alpha = Bitmap_Create(2, 1, 1, PIXFMT_8BIT_GRAY);
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_WriteLock(Alpha, &View, 0, 0), 1);
    ((uint8_t *)Bitmap_GetBits(View))[0] = 30;
    ((uint8_t *)Bitmap_GetBits(View))[1] = 200;
    Bitmap_Unlock(View, 1);
    Bitmap_SetAlpha(Src, Alpha);
    Bitmap_Destroy(&Alpha);
    std::vector<uint8_t> In = Pack(PIXFMT_24BIT_RGB, { 0x102030, 0x405060 });

    /* Source alpha map into a keyed format without alpha: the key below 128. */
    BitmapInfo SrcInfo = Info(2, 1, PIXFMT_24BIT_RGB);
    BitmapInfo Keyed = Info(2, 1, PIXFMT_565_RGB, 1, 0xF81F);
    std::vector<uint8_t> Out(8);
    ASSERT_EQ(Bitmap_BlitData(&SrcInfo, In.data(), Src, &Keyed, Out.data(), nullptr, 2, 1), 1);
    EXPECT_EQ(Unpack(PIXFMT_565_RGB, Out, 2),
              (std::vector<uint32_t>{ 0xF81Fu, PixelFormat_ComposePixel(PIXFMT_565_RGB, 0x40, 0x50, 0x60, 255) }));

    /* An alpha source into a bitmap with an alpha map: colours opaque, alpha into the map. */
    Bitmap *Dst = Bitmap_Create(2, 1, 1, PIXFMT_24BIT_RGB);
    Bitmap *DstAlpha = Bitmap_Create(2, 1, 1, PIXFMT_8BIT_GRAY);
    Bitmap_SetAlpha(Dst, DstAlpha);
    BitmapInfo Argb = Info(2, 1, PIXFMT_32BIT_ARGB);
    std::vector<uint8_t> ArgbPixels = Pack(PIXFMT_32BIT_ARGB, { 0x11AABBCC, 0xEE010203 });
    std::vector<uint8_t> Rgb(8);
    BitmapInfo RgbInfo = Info(2, 1, PIXFMT_24BIT_RGB);
    ASSERT_EQ(Bitmap_BlitData(&Argb, ArgbPixels.data(), nullptr, &RgbInfo, Rgb.data(), Dst, 2, 1), 1);
    EXPECT_EQ(Unpack(PIXFMT_24BIT_RGB, Rgb, 2), (std::vector<uint32_t>{ 0xAABBCCu, 0x010203u }));
    EXPECT_EQ(DstAlpha->Bits[0][0], 0x11);
    EXPECT_EQ(DstAlpha->Bits[0][1], 0xEE);
    EXPECT_EQ(DstAlpha->LockCount, 0);

    /* Both with alpha maps: the maps are copied, then the colours. */
    ASSERT_EQ(Bitmap_BlitData(&SrcInfo, In.data(), Src, &RgbInfo, Rgb.data(), Dst, 2, 1), 1);
    EXPECT_EQ(DstAlpha->Bits[0][0], 30);
    EXPECT_EQ(DstAlpha->Bits[0][1], 200);
    EXPECT_EQ(Unpack(PIXFMT_24BIT_RGB, Rgb, 2), (std::vector<uint32_t>{ 0x102030u, 0x405060u }));

    Bitmap_Destroy(&DstAlpha);
    Bitmap_Destroy(&Dst);
    Bitmap_Destroy(&Src);
}

/* ---- the fast loops against the pixel-by-pixel conversion ---- */

/* Every format the fast loops take as a source or destination of a conversion between colour formats. */
const PixelFormat FastColorFormats[] = {
    PIXFMT_555_RGB, PIXFMT_555_BGR, PIXFMT_565_RGB, PIXFMT_565_BGR, PIXFMT_4444_ARGB, PIXFMT_1555_ARGB,
    PIXFMT_24BIT_RGB, PIXFMT_24BIT_BGR, PIXFMT_24BIT_YUV, PIXFMT_32BIT_RGBX, PIXFMT_32BIT_XRGB,
    PIXFMT_32BIT_BGRX, PIXFMT_32BIT_XBGR, PIXFMT_32BIT_RGBA, PIXFMT_32BIT_ARGB, PIXFMT_32BIT_BGRA,
    PIXFMT_32BIT_ABGR,
};

/*
 * Sizes around the loops' steps of 8 pixels (10 for 3-byte pixels) and
 * pieces of 1024, rows longer than the rectangle on either side, and rows
 * without a gap on both (which the loops take as one long row).
 */
struct FastSize {
    int32_t Width, Height, SrcStride, DstStride;
};
const FastSize FastSizes[] = {
    { 1, 1, 1, 1 },     { 3, 2, 5, 3 },     { 7, 3, 7, 7 },       { 9, 2, 12, 11 },     { 10, 3, 10, 10 },
    { 15, 2, 17, 15 },  { 17, 3, 19, 20 },  { 33, 4, 33, 33 },    { 255, 1, 255, 257 }, { 257, 2, 263, 257 },
    { 1029, 1, 1029, 1031 }, { 300, 3, 300, 300 },
};

/* How the two sides are keyed; "wide" keys have bits beyond the pixel, so no pixel equals them. */
enum KeyMode { KEYS_NONE, KEYS_SRC, KEYS_DST, KEYS_BOTH, KEYS_WIDE_SRC, KEYS_WIDE_DST, KEY_MODES };
const char *const KeyModeNames[KEY_MODES] = { "unkeyed", "source key", "destination key", "both keys",
                                              "wide source key", "wide destination key" };

uint32_t PixelAt(PixelFormat Format, const uint8_t *Bits)
{
    uint8_t *Cursor = (uint8_t *)Bits;
    return PixelFormat_GetPixel(Format, &Cursor);
}

void PutPixelAt(PixelFormat Format, uint8_t *Bits, uint32_t Value)
{
    PixelFormat_PutPixel(Format, &Bits, Value);
}

/*
 * One blit of random pixels, once through the fast loops and once through
 * the pixel-by-pixel conversion, into the same random destination bytes
 * (the X bytes a colour write keeps included); the whole destination
 * buffer, row ends and all, must come out the same.  A quarter of the
 * source pixels carry the source key, and the destination key is what one
 * of the source pixels converts to, so both key rules are met.
 */
void ExpectFastMatchesGeneral(PixelFormat SrcFormat, PixelFormat DstFormat, KeyMode Keys, const FastSize &Size,
                              std::mt19937 &Random, Palette *SrcPalette = nullptr)
{
    uint32_t SrcBytes = PixelFormat_BytesPerPixel(SrcFormat), DstBytes = PixelFormat_BytesPerPixel(DstFormat);
    size_t   SrcOffset = Random() % 4, DstOffset = Random() % 4;  /* pixels off any alignment */
    std::vector<uint8_t> In(SrcOffset + (size_t)Size.SrcStride * Size.Height * SrcBytes);
    std::vector<uint8_t> Dst(DstOffset + (size_t)Size.DstStride * Size.Height * DstBytes);
    for (uint8_t &Byte : In)
        Byte = (uint8_t)Random();
    for (uint8_t &Byte : Dst)
        Byte = (uint8_t)Random();

    uint8_t *Src = In.data() + SrcOffset;
    uint32_t SrcKey = PixelAt(SrcFormat, Src + (Random() % Size.Width) * SrcBytes);
    for (int32_t Y = 0; Y < Size.Height; Y++)
        for (int32_t X = 0; X < Size.Width; X++)
            if (Random() % 4 == 0)
                PutPixelAt(SrcFormat, Src + ((size_t)Y * Size.SrcStride + X) * SrcBytes, SrcKey);
    uint32_t Sample = PixelAt(SrcFormat, Src + (size_t)(Random() % Size.Width) * SrcBytes);
    uint32_t DstKey = SrcPalette ? PixelFormat_ComposePixel(DstFormat, (int)(Random() % 256), 0, 0, 255)
                                 : PixelFormat_ConvertPixel(SrcFormat, Sample, DstFormat);
    if (Keys == KEYS_WIDE_SRC)
        SrcKey |= SrcBytes == 4 ? 0 : 1u << 8 * SrcBytes;
    if (Keys == KEYS_WIDE_DST)
        DstKey |= DstBytes == 4 ? 0 : 1u << 8 * DstBytes;

    BitmapInfo SrcInfo = Info(Size.Width, Size.Height, SrcFormat, Keys != KEYS_NONE && Keys != KEYS_DST, SrcKey,
                              SrcPalette);
    SrcInfo.Stride = Size.SrcStride;
    BitmapInfo DstInfo = Info(Size.Width, Size.Height, DstFormat, Keys == KEYS_DST || Keys == KEYS_BOTH ||
                              Keys == KEYS_WIDE_DST, DstKey);
    DstInfo.Stride = Size.DstStride;

    std::vector<uint8_t> General = Dst, Fast = Dst;
    int Previous = Bitmap_SetBlitFastPaths(0);
    ASSERT_EQ(Bitmap_BlitData(&SrcInfo, Src, nullptr, &DstInfo, General.data() + DstOffset, nullptr, Size.Width,
                              Size.Height), 1);
    Bitmap_SetBlitFastPaths(1);
    ASSERT_EQ(Bitmap_BlitData(&SrcInfo, Src, nullptr, &DstInfo, Fast.data() + DstOffset, nullptr, Size.Width,
                              Size.Height), 1);
    Bitmap_SetBlitFastPaths(Previous);
    for (size_t I = 0; I < Fast.size(); I++)
        if (Fast[I] != General[I]) {
            size_t Pixel = (I - DstOffset) / DstBytes;
            ADD_FAILURE() << PixelFormat_GetName(SrcFormat) << " into " << PixelFormat_GetName(DstFormat) << ", "
                          << KeyModeNames[Keys] << ", " << Size.Width << "x" << Size.Height << ": pixel "
                          << Pixel % DstInfo.Stride << "," << Pixel / DstInfo.Stride << " is "
                          << PixelAt(DstFormat, Fast.data() + DstOffset + Pixel * DstBytes) << ", should be "
                          << PixelAt(DstFormat, General.data() + DstOffset + Pixel * DstBytes) << " (source key "
                          << SrcKey << ", destination key " << DstKey << ")";
            return;
        }
}

TEST(BlitDataFast, EveryColourPairMatchesTheGeneralConversion)
{
    std::mt19937 Random(2024);
    for (PixelFormat Src : FastColorFormats)
        for (PixelFormat Dst : FastColorFormats) {
            if (Src == Dst)
                continue;
            for (int Keys = 0; Keys < KEY_MODES; Keys++)
                for (const FastSize &Size : FastSizes) {
                    ExpectFastMatchesGeneral(Src, Dst, (KeyMode)Keys, Size, Random);
                    if (HasFailure())
                        return;
                }
        }
}

TEST(BlitDataFast, PaletteIndexesMatchTheGeneralConversion)
{
    std::mt19937 Random(77);
    /* Palettes of a few entry formats and sizes, with and without a keyed entry. */
    const struct {
        PixelFormat Format;
        int32_t     Size;
        int         Keyed;
    } Palettes[] = { { PIXFMT_24BIT_RGB, 256, 0 }, { PIXFMT_32BIT_ARGB, 256, 1 }, { PIXFMT_32BIT_XRGB, 16, 0 },
                     { PIXFMT_565_RGB, 100, 1 } };
    for (const auto &Kind : Palettes) {
        Palette *P = Palette_Create(Kind.Format, Kind.Size);
        for (int32_t I = 0; I < Kind.Size; I++)
            Palette_SetEntry(P, I, (uint32_t)Random());
        if (Kind.Keyed) {
            uint32_t Key;
            Palette_GetEntry(P, 5, &Key);
            Palette_SetColorKey(P, 1, Key, 5);
        }
        for (PixelFormat Dst : FastColorFormats)
            for (int Keys : { KEYS_NONE, KEYS_SRC, KEYS_DST, KEYS_BOTH, KEYS_WIDE_DST })
                for (const FastSize &Size : FastSizes) {
                    ExpectFastMatchesGeneral(PIXFMT_8BIT_PAL, Dst, (KeyMode)Keys, Size, Random, P);
                    if (HasFailure()) {
                        Palette_Destroy(&P);
                        return;
                    }
                }
        Palette_Destroy(&P);
    }
}

/* The pairs above really take the fast loops; 8bit gray and the palettised formats do not. */
TEST(BlitDataFast, TheFastLoopsCoverEveryColourPair)
{
    uint8_t In[8] = {}, Out[8] = {};
    for (PixelFormat Src : FastColorFormats)
        for (PixelFormat Dst : FastColorFormats)
            EXPECT_EQ(Bitmap_BlitFastConvert(In, 8, Src, 0, 0, Out, 8, Dst, 0, 0, 1, 1), Src != Dst)
                << PixelFormat_GetName(Src) << " into " << PixelFormat_GetName(Dst);
    EXPECT_EQ(Bitmap_BlitFastConvert(In, 8, PIXFMT_8BIT_GRAY, 0, 0, Out, 8, PIXFMT_32BIT_ARGB, 0, 0, 1, 1), 0);
    EXPECT_EQ(Bitmap_BlitFastConvert(In, 8, PIXFMT_32BIT_ARGB, 0, 0, Out, 8, PIXFMT_8BIT_GRAY, 0, 0, 1, 1), 0);
    EXPECT_EQ(Bitmap_SetBlitFastPaths(0), 1);
    EXPECT_EQ(Bitmap_BlitFastConvert(In, 8, PIXFMT_24BIT_RGB, 0, 0, Out, 8, PIXFMT_32BIT_ARGB, 0, 0, 1, 1), 0);
    EXPECT_EQ(Bitmap_SetBlitFastPaths(1), 0);
}

} // namespace
