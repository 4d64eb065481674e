/*
 * Bitmap_BlitData: checks, same-format copies and key swaps, the general
 * conversion table, palettes on either side and alpha maps.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"

#include <gtest/gtest.h>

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

} // namespace
