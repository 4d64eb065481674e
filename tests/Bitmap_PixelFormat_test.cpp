/*
 * Pixel formats: the descriptor table, the packing rules of each family
 * and the storage orders.
 */
#include "Bitmap/PixelFormat.h"

#include <gtest/gtest.h>

#include <stdint.h>

namespace {

// The descriptor table covers indices 0 through 20, and anything outside returns null. Formats
// without an operation have a null slot: invalid cannot compose, the palette format can read
// pixels but not compose colours, and wavelet cannot read pixels at all.
TEST(PixelFormat, TableLimits)
{
    EXPECT_EQ(PixelFormat_GetOps(21), nullptr);
    EXPECT_EQ(PixelFormat_GetOps(-1), nullptr);
    ASSERT_NE(PixelFormat_GetOps(0), nullptr);
    ASSERT_NE(PixelFormat_GetOps(20), nullptr);
    EXPECT_EQ(PixelFormat_GetOps(PIXFMT_INVALID)->ComposePixel, nullptr);
    EXPECT_EQ(PixelFormat_GetOps(PIXFMT_8BIT_PAL)->ComposePixel, nullptr);
    EXPECT_NE(PixelFormat_GetOps(PIXFMT_8BIT_PAL)->GetPixel, nullptr);
    EXPECT_EQ(PixelFormat_GetOps(PIXFMT_WAVELET)->GetPixel, nullptr);
}

// Each query returns an integer, so it is compared against the expected flag via != 0. 4444 has
// multi-bit alpha while 1555 has alpha but only one bit. Formats with no per-pixel storage report
// 0 bytes.
TEST(PixelFormat, NamesSizesAndQueries)
{
    struct Case {
        PixelFormat Format;
        const char *Name;
        uint32_t    Bytes;
        bool        Alpha, MultiBitAlpha, Palette, ComponentOps;
    } Cases[] = {
        { PIXFMT_INVALID, "invalid", 0, false, false, false, false },
        { PIXFMT_8BIT_PAL, "8bit pal", 1, false, false, true, false },
        { PIXFMT_8BIT_GRAY, "8bit gray", 1, false, false, false, true },
        { PIXFMT_555_RGB, "555 RGB", 2, false, false, false, true },
        { PIXFMT_565_BGR, "565 BGR", 2, false, false, false, true },
        { PIXFMT_4444_ARGB, "4444 ARGB", 2, true, true, false, true },
        { PIXFMT_1555_ARGB, "1555 ARGB", 2, true, false, false, true },
        { PIXFMT_24BIT_YUV, "24bit YUV", 3, false, false, false, true },
        { PIXFMT_32BIT_RGBX, "32 bit RGBX", 4, false, false, false, true },
        { PIXFMT_32BIT_ABGR, "32 bit ABGR", 4, true, true, false, true },
        { PIXFMT_WAVELET, "wavelet", 0, false, false, false, false },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_STREQ(PixelFormat_GetName(C.Format), C.Name);
        EXPECT_EQ(PixelFormat_BytesPerPixel(C.Format), C.Bytes);
        EXPECT_EQ(PixelFormat_HasAlpha(C.Format) != 0, C.Alpha);
        EXPECT_EQ(PixelFormat_HasMultiBitAlpha(C.Format) != 0, C.MultiBitAlpha);
        EXPECT_EQ(PixelFormat_HasPalette(C.Format) != 0, C.Palette);
        EXPECT_EQ(PixelFormat_HasComponentOps(C.Format) != 0, C.ComponentOps);
    }
}

TEST(PixelFormat, PackingExamples)
{
    int R, G, B, A;

    // Full red fills bits 10..14 of the 555 value.
    EXPECT_EQ(PixelFormat_ComposePixel(PIXFMT_555_RGB, 255, 0, 0, 255), 0x7C00u);
    PixelFormat_DecomposePixel(PIXFMT_555_RGB, 0x7C00, &R, &G, &B, &A);
    // Widening adds half a step: 31<<3 = 248, plus 4, gives 252. An empty field therefore reads as
    // 4, not 0.
    EXPECT_EQ(R, 252); EXPECT_EQ(G, 4); EXPECT_EQ(B, 4); EXPECT_EQ(A, 255);

    PixelFormat_DecomposePixel(PIXFMT_565_RGB, 0xFFFF, &R, &G, &B, &A);
    // In 565, green's 63<<2 = 252 gets half its step, 2, to give 254. With no alpha field, alpha
    // reads 255.
    EXPECT_EQ(R, 252); EXPECT_EQ(G, 254); EXPECT_EQ(B, 252); EXPECT_EQ(A, 255);

    EXPECT_EQ(PixelFormat_ComposePixel(PIXFMT_1555_ARGB, 0, 0, 0, 127) & 0x8000u, 0u);
    // The single alpha bit is set from 128 upward and reads back as exactly 128.
    EXPECT_EQ(PixelFormat_ComposePixel(PIXFMT_1555_ARGB, 0, 0, 0, 128) & 0x8000u, 0x8000u);
    PixelFormat_DecomposePixel(PIXFMT_1555_ARGB, 0x8000, &R, &G, &B, &A);
    EXPECT_EQ(A, 128);
    PixelFormat_DecomposePixel(PIXFMT_1555_ARGB, 0x0000, &R, &G, &B, &A);
    EXPECT_EQ(A, 0);

    /* 4444: colour nibbles get half a step, alpha none. */
    PixelFormat_DecomposePixel(PIXFMT_4444_ARGB, 0xF1E2, &R, &G, &B, &A);
    EXPECT_EQ(A, 240); EXPECT_EQ(R, 0x18); EXPECT_EQ(G, 0xE8); EXPECT_EQ(B, 0x28);

    // Alpha sits in the top byte: A=4, R=1, G=2, B=3 gives 0x04010203.
    EXPECT_EQ(PixelFormat_ComposePixel(PIXFMT_32BIT_ARGB, 1, 2, 3, 4), 0x04010203u);
    // The X byte composes to 0 whatever alpha is passed, and the channels are reversed.
    EXPECT_EQ(PixelFormat_ComposePixel(PIXFMT_32BIT_XBGR, 1, 2, 3, 4), 0x00030201u);
    EXPECT_EQ(PixelFormat_ComposePixel(PIXFMT_24BIT_BGR, 1, 2, 3, 4), 0x030201u);
    // Conversion drops the 0x80 alpha, since 565 has no field for it.
    EXPECT_EQ(PixelFormat_ConvertPixel(PIXFMT_32BIT_ARGB, 0x80FF0000u, PIXFMT_565_RGB), 0xF800u);
}

TEST(PixelFormat, StorageOrders)
{
    uint8_t  Buffer[8] = { 0 };
    uint8_t *Cursor = Buffer;

    // PutColor advances the cursor by the format's byte size.
    PixelFormat_PutColor(PIXFMT_24BIT_RGB, &Cursor, 1, 2, 3, 0);
    EXPECT_EQ(Cursor, Buffer + 3);
    EXPECT_EQ(Buffer[0], 1); EXPECT_EQ(Buffer[1], 2); EXPECT_EQ(Buffer[2], 3);

    Cursor = Buffer;
    PixelFormat_PutColor(PIXFMT_32BIT_ABGR, &Cursor, 10, 20, 30, 40);
    // An ABGR value is stored low byte first, so memory holds R, G, B, A.
    EXPECT_EQ(Buffer[0], 10); EXPECT_EQ(Buffer[1], 20); EXPECT_EQ(Buffer[2], 30); EXPECT_EQ(Buffer[3], 40);

    Cursor = Buffer;
    PixelFormat_PutPixel(PIXFMT_565_RGB, &Cursor, 0x1234);
    // A 16-bit pixel is written low byte first.
    EXPECT_EQ(Buffer[0], 0x34); EXPECT_EQ(Buffer[1], 0x12);
    Cursor = Buffer;
    EXPECT_EQ(PixelFormat_GetPixel(PIXFMT_565_RGB, &Cursor), 0x1234u);
    EXPECT_EQ(Cursor, Buffer + 2);

    Cursor = Buffer;
    PixelFormat_PutPixel(PIXFMT_24BIT_BGR, &Cursor, 0x010203);
    // A 24-bit value is written most significant byte first, unlike the 16-bit case.
    EXPECT_EQ(Buffer[0], 1); EXPECT_EQ(Buffer[2], 3);

    int R, G, B, A;
    uint8_t Bgr[3] = { 7, 8, 9 };
    Cursor = Bgr;
    PixelFormat_GetColor(PIXFMT_24BIT_BGR, &Cursor, &R, &G, &B, &A);
    // Read in the same order, memory byte 0 is B and byte 2 is R.
    EXPECT_EQ(B, 7); EXPECT_EQ(G, 8); EXPECT_EQ(R, 9); EXPECT_EQ(A, 255);
}

TEST(PixelFormat, GrayUsesTheBrightestChannel)
{
    uint8_t  Byte = 0;
    uint8_t *Cursor = &Byte;
    int      R, G, B, A;

    // Of (10, 200, 30), the stored level is 200.
    PixelFormat_PutColor(PIXFMT_8BIT_GRAY, &Cursor, 10, 200, 30, 0);
    EXPECT_EQ(Byte, 200);
    PixelFormat_DecomposePixel(PIXFMT_8BIT_GRAY, 77, &R, &G, &B, &A);
    EXPECT_EQ(R, 77); EXPECT_EQ(G, 77); EXPECT_EQ(B, 77); EXPECT_EQ(A, 255);
}

TEST(PixelFormat, XFormatsKeepTheirXByte)
{
    // PutColor writes only the three colour bytes, so the fourth byte must keep 0xAB.
    uint8_t  Pixel[4] = { 0, 0, 0, 0xAB };      /* XRGB little-endian: X is the last byte */
    uint8_t *Cursor = Pixel;
    int      R, G, B, A;

    PixelFormat_PutColor(PIXFMT_32BIT_XRGB, &Cursor, 1, 2, 3, 0);
    EXPECT_EQ(Pixel[3], 0xAB);
    EXPECT_EQ(Pixel[0], 3); EXPECT_EQ(Pixel[1], 2); EXPECT_EQ(Pixel[2], 1);
    Cursor = Pixel;
    PixelFormat_GetColor(PIXFMT_32BIT_XRGB, &Cursor, &R, &G, &B, &A);
    EXPECT_EQ(A, 255);
    // Compose leaves the X byte zero even when alpha 99 is passed.
    EXPECT_EQ(PixelFormat_ComposePixel(PIXFMT_32BIT_XRGB, 1, 2, 3, 99) >> 24, 0u);
}

/*
 * The descriptor and the operations describe each layout twice: a full
 * channel composes to exactly its mask, the shift puts the mask's top bit
 * at bit 7, and a zero field widens to its fill.  (Grey's masks describe a
 * weighted level its operations do not use; alpha widens without a fill.)
 */
TEST(PixelFormat, DescriptorsAgreeWithTheOperations)
{
    // The loop and the size check both rely on the enum order: the 2-byte formats from 555 up to
    // 1555, the 3-byte ones up to YUV, and the 4-byte ones up to wavelet.
    for (PixelFormat F = PIXFMT_555_RGB; F < PIXFMT_WAVELET; F++) {
        SCOPED_TRACE(PixelFormat_GetName(F));
        const PixelFormatOps *Ops = PixelFormat_GetOps(F);
        const uint32_t Masks[4] = { Ops->RMask, Ops->GMask, Ops->BMask, Ops->AMask };
        const int32_t  Shifts[4] = { Ops->RShift, Ops->GShift, Ops->BShift, Ops->AShift };
        const uint32_t Fills[4] = { Ops->RFill, Ops->GFill, Ops->BFill, Ops->AFill };
        int Zero[4];

        // Decomposing 0 yields each colour channel's fill, which is then compared with the
        // descriptor.
        Ops->DecomposePixel(0, &Zero[0], &Zero[1], &Zero[2], &Zero[3]);
        for (int C = 0; C < 4; C++) {
            int Full[4] = { 0, 0, 0, 0 };
            Full[C] = 255;
            // For a format without alpha, an alpha-only pixel composes to 0, which matches an
            // AMask of 0.
            EXPECT_EQ(Ops->ComposePixel(Full[0], Full[1], Full[2], Full[3]), Masks[C]) << "channel " << C;
            if (!Masks[C]) {
                // An absent alpha must read as opaque 255, and an absent colour channel as 0.
                EXPECT_EQ(Fills[C], C == 3 ? 255u : 0u) << "channel " << C;
                continue;
            }
            // A positive shift moves right and a negative one left. The 555 red mask 0x7C00 >> 7
            // gives 0xF8, and a low blue mask 0x1F << 3 also gives 0xF8.
            uint32_t Aligned = Shifts[C] >= 0 ? Masks[C] >> Shifts[C] : Masks[C] << -Shifts[C];
            EXPECT_TRUE(Aligned >= 0x80u && Aligned <= 0xFFu) << "channel " << C;
            // Alpha is skipped because it widens without a fill.
            if (C < 3) {
                EXPECT_EQ((uint32_t)Zero[C], Fills[C]) << "channel " << C;
            }
        }
        EXPECT_EQ(Ops->BytesPerPixel, (uint32_t)(F <= PIXFMT_1555_ARGB ? 2 : F <= PIXFMT_24BIT_YUV ? 3 : 4));
        EXPECT_EQ(Ops->HasPalette, 0u);
    }
}

/* Every colour format survives its own round trip for values on its grid. */
TEST(PixelFormat, RoundTripsEveryColourFormat)
{
    // Grey is included here, unlike the descriptor test. The seeds' multipliers, taken modulo 256,
    // spread the values across the range. Round-tripping a pixel composed once must reproduce it
    // exactly.
    for (PixelFormat F = PIXFMT_8BIT_GRAY; F < PIXFMT_WAVELET; F++) {
        SCOPED_TRACE(PixelFormat_GetName(F));
        const PixelFormatOps *Ops = PixelFormat_GetOps(F);
        for (uint32_t Seed = 0; Seed < 200; Seed++) {
            int R = (int)(Seed * 37 % 256), G = (int)(Seed * 91 % 256), B = (int)(Seed * 53 % 256);
            int A = (int)(Seed * 29 % 256);
            uint32_t Pixel = Ops->ComposePixel(R, G, B, A);
            int R2, G2, B2, A2;
            Ops->DecomposePixel(Pixel, &R2, &G2, &B2, &A2);
            EXPECT_EQ(Ops->ComposePixel(R2, G2, B2, A2), Pixel);
        }
    }
}

} // namespace
