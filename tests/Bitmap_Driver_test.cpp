/*
 * Driver copies against the in-process test driver: format choice by
 * score, attaching and detaching, keeping both copies in step, driver
 * palettes, separate alpha maps and gamma.
 */
#include "Bitmap/BitmapRecord.h"
#include "BitmapTestDriver.h"
#include "Support/ErrorLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Three offers in the order ListPixelFormats reports them: DPF_2D finds 24-bit RGB, DPF_3D finds
// 32-bit ABGR (which can take a colour key, so GetInfo reports key 1), and DPF_LIGHTMAP finds the
// second 24-bit RGB entry.
const std::vector<DriverPixelFormat> OpenGLLike = {
    { PIXFMT_24BIT_RGB, DPF_2D },
    { PIXFMT_32BIT_ABGR, DPF_3D | DPF_PREFERRED_3D | DPF_CAN_COLORKEY },
    { PIXFMT_24BIT_RGB, DPF_LIGHTMAP },
};

// Pixel is a plain function pointer, so only lambdas without captures can be passed.
void FillLevel0(Bitmap *B, uint32_t (*Pixel)(int32_t X, int32_t Y))
{
    Bitmap *View = nullptr;
    // Locking in the bitmap's own format means the pixels are written as given, with no
    // conversion. An ASSERT failure returns from this helper only, not from the calling test.
    ASSERT_EQ(Bitmap_WriteLockFormat(B, &View, 0, 0, B->Info.Format), 1);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    uint32_t Bpp = PixelFormat_BytesPerPixel(View->Info.Format);
    for (int32_t Y = 0; Y < View->Info.Height; Y++) {
        // Stride is in pixels, so the row offset is scaled by the bytes per pixel.
        uint8_t *Row = Bits + (size_t)Y * View->Info.Stride * Bpp;
        for (int32_t X = 0; X < View->Info.Width; X++)
            PixelFormat_PutPixel(View->Info.Format, &Row, Pixel(X, Y));
    }
    // Unlocking with 1 commits the writes, so an attached driver copy follows them.
    ASSERT_EQ(Bitmap_Unlock(View, 1), 1);
}

uint32_t HandlePixel(THandle Handle, int32_t Level, int32_t X, int32_t Y)
{
    // Reads the handle's buffer directly, without a lock. Handle must be live and Level below its
    // count, or H is null or the index is out of range.
    TestHandle *H = TestDriver::Get(Handle);
    uint32_t Bpp = PixelFormat_BytesPerPixel(H->Format.Format);
    // Rows are LevelWidth pixels apart, matching the stride GetInfo reports for these unpadded
    // buffers.
    uint8_t *At = H->Buffers[(size_t)Level].data() + ((size_t)Y * TestDriver::LevelWidth(H, Level) + X) * Bpp;
    return PixelFormat_GetPixel(H->Format.Format, &At);
}

TEST(DriverFormat, ScoringCases)
{
    DriverPixelFormat Chosen;
    struct Case {
        const char                    *Name;
        std::vector<DriverPixelFormat> Offered;
        PixelFormat                    Sought, Second;
        int                            SeekKey, SeekAlpha, SeekSeparate;
        uint32_t                       Flags;
        int                            Expected;        /* index into Offered, -1 = none */
    } Cases[] = {
        { "exact flags, sought format wins",
          { { PIXFMT_565_RGB, DPF_3D }, { PIXFMT_24BIT_RGB, DPF_3D } }, PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 0, 0, DPF_3D, 1 },
        { "fewer extra flags score higher",
          { { PIXFMT_565_RGB, DPF_3D | DPF_2D | DPF_LIGHTMAP }, { PIXFMT_565_RGB, DPF_3D | DPF_2D } },
          PIXFMT_565_RGB, PIXFMT_565_RGB, 0, 0, 0, DPF_3D, 1 },
        { "missing a wanted flag excludes",
          { { PIXFMT_24BIT_RGB, DPF_2D } }, PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 0, 0, DPF_3D, -1 },
        { "equal scores: the earlier",
          { { PIXFMT_555_RGB, DPF_3D }, { PIXFMT_555_RGB, DPF_3D } }, PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 0, 0, DPF_3D, 0 },
        { "seeking alpha prefers multi-bit alpha",
          { { PIXFMT_24BIT_RGB, DPF_3D }, { PIXFMT_1555_ARGB, DPF_3D }, { PIXFMT_32BIT_ABGR, DPF_3D } },
          PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 1, 0, DPF_3D, 2 },
        { "seeking a key prefers 1555",
          { { PIXFMT_565_RGB, DPF_3D }, { PIXFMT_1555_ARGB, DPF_3D } }, PIXFMT_565_RGB, PIXFMT_565_RGB, 1, 0, 0, DPF_3D, 1 },
        { "a key is matched by colour-key capable formats",
          { { PIXFMT_32BIT_ABGR, DPF_3D }, { PIXFMT_32BIT_ABGR, DPF_3D | DPF_CAN_COLORKEY } },
          PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 0, 0, DPF_3D, 0 },
        { "palette flags reduce to palette alone",
          { { PIXFMT_32BIT_XRGB, DPF_PALETTE }, { PIXFMT_32BIT_ARGB, DPF_3D } }, PIXFMT_32BIT_XRGB, PIXFMT_32BIT_XRGB, 0, 0, 0,
          DPF_PALETTE | DPF_3D, 0 },
        { "a separate alpha map wants a format that takes one",
          { { PIXFMT_32BIT_ABGR, DPF_3D }, { PIXFMT_565_RGB, DPF_3D | DPF_NEEDS_ALPHA_MAP } },
          PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 1, 1, DPF_3D, 1 },
        { "the second format before strangers",
          { { PIXFMT_565_RGB, DPF_3D }, { PIXFMT_555_RGB, DPF_3D } }, PIXFMT_24BIT_RGB, PIXFMT_555_RGB, 0, 0, 0, DPF_3D, 1 },
        { "an alpha palette lets a palettised format do alpha",
          { { PIXFMT_1555_ARGB, DPF_3D }, { PIXFMT_8BIT_PAL, DPF_3D }, { PIXFMT_32BIT_ARGB, DPF_PALETTE } },
          PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 1, 0, DPF_3D, 1 },
        { "seeking alpha cancels seeking a key",
          { { PIXFMT_32BIT_ABGR, DPF_3D | DPF_CAN_COLORKEY }, { PIXFMT_32BIT_ABGR, DPF_3D } },
          PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 1, 1, 0, DPF_3D, 1 },
        { "alpha flags reduce to alpha alone",
          { { PIXFMT_32BIT_ABGR, DPF_3D }, { PIXFMT_8BIT_GRAY, DPF_ALPHA } }, PIXFMT_8BIT_GRAY, PIXFMT_8BIT_GRAY, 0, 0, 0,
          DPF_ALPHA | DPF_3D, 1 },
        { "closest layout among strangers",
          { { PIXFMT_555_BGR, DPF_3D }, { PIXFMT_565_RGB, DPF_3D } }, PIXFMT_24BIT_RGB, PIXFMT_24BIT_RGB, 0, 0, 0, DPF_3D, 1 },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        // Each case is traced by name, so a failure shows which table row broke. Cases that expect
        // no choice only check the 0 result, because Chosen is then not inspected.
        int Result = Bitmap_ChooseDriverFormat(C.Offered.data(), (int32_t)C.Offered.size(), C.Sought, C.Second,
                                               C.SeekKey, C.SeekAlpha, C.SeekSeparate, C.Flags, &Chosen);
        if (C.Expected < 0) {
            EXPECT_EQ(Result, 0);
        } else {
            ASSERT_EQ(Result, 1);
            // Chosen is a copy, so it is compared by format and flags against the expected offer.
            EXPECT_EQ(Chosen.Format, C.Offered[(size_t)C.Expected].Format);
            EXPECT_EQ(Chosen.Flags, C.Offered[(size_t)C.Expected].Flags);
        }
    }
}

TEST(DriverCopy, AttachBuildsFourLevelsFromMipCountSix)
{
    // Reset frees the handles of earlier tests and installs the three OpenGLLike offers.
    DriverTable *Driver = TestDriver::Reset(OpenGLLike);
    Bitmap *B = Bitmap_Create(64, 32, 6, PIXFMT_24BIT_RGB);
    FillLevel0(B, [](int32_t X, int32_t Y) { return (uint32_t)(X * 4) << 16 | (uint32_t)(Y * 8); });
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, 0), 1);
    TestHandle *H = TestDriver::Get(Bitmap_GetTHandle(B));
    ASSERT_NE(H, nullptr);
    // Six mip levels are asked for on a 64×32 bitmap, but the handle holds four. MaximumMip is the
    // last index, 3.
    EXPECT_EQ(H->Levels, 4);
    EXPECT_EQ(H->Format.Format, PIXFMT_32BIT_ABGR);             /* DPF_3D by default */
    EXPECT_EQ(B->DriverInfo.MaximumMip, 3);
    EXPECT_EQ(B->DriverFlags, DPF_3D);
    BitmapInfo Primary, Secondary;
    Bitmap_GetInfo(B, &Primary, &Secondary);
    EXPECT_EQ(Primary.Format, PIXFMT_32BIT_ABGR);
    EXPECT_EQ(Secondary.Format, PIXFMT_24BIT_RGB);
    /* Level 0 copied, higher levels reduced from it. */
    EXPECT_EQ(HandlePixel(B->THandle, 0, 5, 3), 0xFF000000u | 24u << 16 | 20u);
    // The low byte of ABGR is red. Level 1 pixel (0,0) averages the reds 0, 4, 0 and 4 of the 2×2
    // block with rounding: (8 + 2) / 4 = 2.
    EXPECT_EQ(HandlePixel(B->THandle, 1, 0, 0) & 0xFF, (0u + 4 + 0 + 4 + 2) / 4);
    EXPECT_EQ(TestDriver::LockedLevels(), 0);
    // A second attach succeeds without making a new handle, as the count of 1 shows.
    EXPECT_EQ(Bitmap_AttachToDriver(B, Driver, 0), 1);          /* already attached */
    EXPECT_EQ(TestDriver::LiveHandles(), 1);
    // Detaching frees the handle and clears the bitmap's THandle.
    EXPECT_EQ(Bitmap_DetachDriver(B, 1), 1);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
    EXPECT_EQ(Bitmap_GetTHandle(B), nullptr);
    Bitmap_Destroy(&B);
}

TEST(DriverCopy, FollowsCommittedSystemWrites)
{
    DriverTable *Driver = TestDriver::Reset(OpenGLLike);
    Bitmap *B = Bitmap_Create(4, 4, 1, PIXFMT_565_RGB);
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_2D), 1);
    // DPF_2D selects the first OpenGLLike offer, so the 565 bitmap is held as 24-bit RGB on the
    // driver side.
    EXPECT_EQ(TestDriver::Get(B->THandle)->Format.Format, PIXFMT_24BIT_RGB);
    FillLevel0(B, [](int32_t, int32_t) { return 0xF800u; });   /* through WriteLockFormat: system views */
    EXPECT_EQ(HandlePixel(B->THandle, 0, 3, 3), 0xFC0204u);     /* widened with the fills... */
    Bitmap_Destroy(&B);
    // Destroying an attached bitmap frees its driver handle.
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

TEST(DriverCopy, DriverWritesComeBackToTheSystemCopy)
{
    DriverTable *Driver = TestDriver::Reset(OpenGLLike);
    Bitmap *B = Bitmap_Create(2, 2, 1, PIXFMT_24BIT_RGB);
    FillLevel0(B, [](int32_t, int32_t) { return 0x102030u; });
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_2D), 1);
    Bitmap *View = nullptr;
    // On an attached bitmap, a plain write lock hands out the driver's buffer rather than the
    // system copy.
    ASSERT_EQ(Bitmap_WriteLock(B, &View, 0, 0), 1);             /* a driver view */
    EXPECT_EQ(View->ViewKind, BITMAP_VIEW_DRIVER);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    ASSERT_NE(Bits, nullptr);
    // Byte 0 is pixel 0's first byte in 24-bit RGB, the format both the system copy and the 2D
    // handle use.
    Bits[0] = 0xAA;
    ASSERT_EQ(Bitmap_Unlock(View, 1), 1);
    // The committed driver write marks the driver copy as the newer one.
    EXPECT_EQ(B->DriverNewer, 1);
    EXPECT_EQ(TestDriver::LockedLevels(), 0);
    // Reading in another format brings the driver copy back first, which clears DriverNewer and
    // puts 0xAA into the system bytes.
    ASSERT_EQ(Bitmap_ReadLockFormat(B, &View, 0, 0, PIXFMT_24BIT_BGR, 0, 0), 1);
    EXPECT_EQ(B->DriverNewer, 0);
    EXPECT_EQ(B->Bits[0][0], 0xAA);
    Bitmap_Unlock(View, 0);
    Bitmap_Destroy(&B);
}

TEST(DriverCopy, KeysBecomeTheHandlesKey)
{
    DriverTable *Driver = TestDriver::Reset(OpenGLLike);
    Bitmap *B = Bitmap_Create(2, 1, 1, PIXFMT_24BIT_RGB);
    FillLevel0(B, [](int32_t X, int32_t) { return X ? 0xFF00FFu : 0x000001u; });
    // 0xFF00FF, pixel 1, is the bitmap's key.
    ASSERT_EQ(Bitmap_SetColorKey(B, 1, 0xFF00FF, 0), 1);
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
    /* Handle key 1 in ABGR; the key pixel becomes it and a colour equal to it moves off. */
    EXPECT_EQ(HandlePixel(B->THandle, 0, 1, 0), 1u);
    // Pixel 0 is RGB 0x000001: blue 1, opaque, which reads 0xFF010000 in ABGR.
    EXPECT_EQ(HandlePixel(B->THandle, 0, 0, 0), 0xFF010000u);
    Bitmap_Destroy(&B);
}

TEST(DriverCopy, PalettisedDriverFormatGetsADriverPalette)
{
    // A palettised 3D format plus an XRGB palette format, so attaching needs both a texture handle
    // and a palette handle.
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_8BIT_PAL, DPF_3D }, { PIXFMT_32BIT_XRGB, DPF_PALETTE } });
    Bitmap *B = Bitmap_Create(2, 2, 1, PIXFMT_8BIT_PAL);
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 256);
    for (int I = 0; I < 256; I++)
        Palette_SetEntryColor(P, I, I, 255 - I, 7, 255);
    ASSERT_EQ(Bitmap_SetPalette(B, P), 1);
    // The test drops its own palette pointer. The bitmap still has a palette, as the driver
    // palette built from it shows.
    Palette_Destroy(&P);
    // Pixel (1,1) is index 1 + 2 + 10 = 13, and the index is carried unchanged into the handle.
    FillLevel0(B, [](int32_t X, int32_t Y) { return (uint32_t)(X + 2 * Y + 10); });
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
    TestHandle *H = TestDriver::Get(B->THandle);
    ASSERT_NE(H->Palette, nullptr);
    ASSERT_NE(B->DriverInfo.Palette, nullptr);
    EXPECT_EQ(H->Palette, B->DriverInfo.Palette->THandle);
    EXPECT_EQ(HandlePixel(B->THandle, 0, 1, 1), 13u);
    TestHandle *PH = TestDriver::Get(H->Palette);
    // The palette handle's level 0 holds the entries at 4 bytes each, so entry 13 starts at byte
    // 52.
    uint8_t *Entry = PH->Buffers[0].data() + 13 * 4;
    EXPECT_EQ(PixelFormat_GetPixel(PIXFMT_32BIT_XRGB, &Entry) & 0xFFFFFF, 13u << 16 | 242u << 8 | 7u);
    Bitmap_Destroy(&B);
    // Destroying the bitmap frees both the texture handle and the palette handle.
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

TEST(DriverCopy, SeparateAlphaMapGetsItsOwnHandle)
{
    // The 565 format takes alpha only from a separate map, and 8-bit grey is offered as the alpha
    // format for that map.
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_565_RGB, DPF_3D | DPF_NEEDS_ALPHA_MAP },
                                              { PIXFMT_8BIT_GRAY, DPF_ALPHA } });
    Bitmap *B = Bitmap_Create(4, 4, 1, PIXFMT_24BIT_RGB);
    Bitmap *A = Bitmap_Create(4, 4, 1, PIXFMT_8BIT_GRAY);
    FillLevel0(A, [](int32_t X, int32_t) { return (uint32_t)X * 60; });
    ASSERT_EQ(Bitmap_SetAlpha(B, A), 1);
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D | DPF_NEEDS_ALPHA_MAP), 1);
    TestHandle *H = TestDriver::Get(B->THandle);
    ASSERT_NE(A->THandle, nullptr);
    EXPECT_EQ(H->Alpha, A->THandle);
    EXPECT_EQ(HandlePixel(A->THandle, 0, 3, 0), 180u);
    Bitmap_Destroy(&A);
    Bitmap_Destroy(&B);
    // Destroying the alpha map before the bitmap still leaves no handles live.
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

TEST(DriverCopy, AlphaMapWithoutAHandleDetachesBoth)
{
    /* The driver takes alpha only from a separate map but offers no format for one. */
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_565_RGB, DPF_3D | DPF_NEEDS_ALPHA_MAP } });
    Bitmap *B = Bitmap_Create(4, 4, 1, PIXFMT_24BIT_RGB);
    Bitmap *A = Bitmap_Create(4, 4, 1, PIXFMT_8BIT_GRAY);
    FillLevel0(A, [](int32_t X, int32_t) { return (uint32_t)X * 60; });
    // Attaching succeeds while there is no alpha map yet.
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D | DPF_NEEDS_ALPHA_MAP), 1);
    ErrorLog_Clear();
    // The alpha map needs a DPF_ALPHA format that is not offered. SetAlpha fails, logs an error,
    // and leaves neither bitmap attached.
    EXPECT_EQ(Bitmap_SetAlpha(B, A), 0);
    EXPECT_GT(ErrorLog_GetCount(), 0);
    EXPECT_EQ(B->THandle, nullptr);
    EXPECT_EQ(A->THandle, nullptr);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
    Bitmap_Destroy(&A);
    Bitmap_Destroy(&B);
}

TEST(DriverCopy, GammaCorrectsOnlyTheDriverCopy)
{
    // Reset is called without WithGamma, so the driver's own SetGamma refuses. The brightening
    // checked below is written into the handle's pixels.
    DriverTable *Driver = TestDriver::Reset(OpenGLLike);
    Bitmap *B = Bitmap_Create(2, 1, 1, PIXFMT_24BIT_RGB);
    FillLevel0(B, [](int32_t X, int32_t) { return X ? 0x808080u : 0x000000u; });
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_2D), 1);
    EXPECT_EQ(HandlePixel(B->THandle, 0, 1, 0), 0x808080u);
    ASSERT_EQ(Bitmap_SetGamma(B, 1, 1.05f), 1);                 /* too close to 1: nothing */
    EXPECT_EQ(HandlePixel(B->THandle, 0, 1, 0), 0x808080u);
    ASSERT_EQ(Bitmap_SetGamma(B, 1, 2.0f), 1);
    EXPECT_EQ(HandlePixel(B->THandle, 0, 1, 0), 0xB5B5B5u);     /* forward[128] = 181 */
    // In 24-bit RGB, pixel 1 starts at byte 3, and the system copy there still holds 0x80.
    EXPECT_EQ(B->Bits[0][3], 0x80);                             /* the system copy keeps its pixels */
    EXPECT_EQ(B->GammaSet, 1);
    ASSERT_EQ(Bitmap_SetDefaultGamma(B, 3.0f), 1);              /* explicit gamma stays */
    // The explicit gamma of 2.0 is kept, although SetDefaultGamma returned 1.
    EXPECT_EQ(Bitmap_GetGamma(B), 2.0f);
    Bitmap_Destroy(&B);
}

TEST(DriverCopy, RefusalsWhileLocked)
{
    DriverTable *Driver = TestDriver::Reset(OpenGLLike);
    Bitmap *B = Bitmap_Create(2, 2, 1, PIXFMT_24BIT_RGB);
    Bitmap *View = nullptr;
    // While a read lock is held, the calls below that would rebuild the driver copy or the levels
    // are refused.
    ASSERT_EQ(Bitmap_ReadLock(B, &View, 0, 0), 1);
    EXPECT_EQ(Bitmap_AttachToDriver(B, Driver, 0), 0);
    EXPECT_EQ(Bitmap_AttachToDriver(View, Driver, 0), 0);
    EXPECT_EQ(Bitmap_SetMipCount(B, 3), 0);
    EXPECT_EQ(Bitmap_SetPreferredFormat(B, PIXFMT_565_RGB), 0);
    Bitmap_Unlock(View, 0);
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
    ASSERT_EQ(Bitmap_WriteLock(B, &View, 0, 0), 1);
    // A held write lock on level 0 blocks detaching.
    EXPECT_EQ(Bitmap_DetachDriver(B, 1), 0);
    Bitmap *Outside = nullptr;
    // The bitmap has one level, so a lock of level 1 is refused.
    EXPECT_EQ(Bitmap_WriteLock(B, &Outside, 1, 1), 0);
    Bitmap_Unlock(View, 0);
    // Changing the mip count while attached builds the handle again with the new levels.
    EXPECT_EQ(Bitmap_SetMipCount(B, 3), 1);                     /* re-attaches */
    EXPECT_EQ(TestDriver::Get(B->THandle)->Levels, 2);          /* a 2 x 2 handle has two levels */
    Bitmap *Views[2];
    // Views must have room for levels 0 through 1, that is two entries.
    EXPECT_EQ(Bitmap_WriteLock(B, Views, 0, 1), 1);
    Bitmap_UnlockArray(Views, 2, 1);
    Bitmap_Destroy(&B);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

TEST(DriverCopy, DriverFlags)
{
    Bitmap *B = Bitmap_Create(2, 2, 1, PIXFMT_24BIT_RGB);
    // The colour-key bit is dropped and DPF_3D is added to DPF_PREFERRED_3D.
    EXPECT_EQ(Bitmap_SetDriverFlags(B, DPF_PREFERRED_3D | DPF_CAN_COLORKEY), 1);
    EXPECT_EQ(Bitmap_GetDriverFlags(B), DPF_PREFERRED_3D | DPF_3D);
    // This pair is refused, and the refusal leaves the flags at 0 rather than at their earlier
    // value.
    EXPECT_EQ(Bitmap_SetDriverFlags(B, DPF_PREFERRED_3D | DPF_LIGHTMAP), 0);
    EXPECT_EQ(Bitmap_GetDriverFlags(B), 0u);
    EXPECT_EQ(Bitmap_SetDriverFlags(B, DPF_CAN_COLORKEY), 0);
    // The raw value is accepted.
    EXPECT_EQ(Bitmap_SetDriverFlags(B, 0x40002), 1);
    Bitmap_Destroy(&B);
}

} // namespace

namespace {

TEST(DriverCopy, WritingOneOfSeveralDriverLevelsKeepsIt)
{
    DriverTable *Driver = TestDriver::Reset(OpenGLLike);
    Bitmap *B = Bitmap_Create(8, 8, 4, PIXFMT_24BIT_RGB);
    FillLevel0(B, [](int32_t, int32_t) { return 0x101010u; });
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_2D), 1);
    Bitmap *Views[4];
    // All four driver levels are write-locked at once, and only level 0 is changed.
    ASSERT_EQ(Bitmap_WriteLock(B, Views, 0, 3), 1);
    uint8_t *Level0 = (uint8_t *)Bitmap_GetBits(Views[0]);     /* only level 0 is touched */
    Level0[0] = 0x77;
    /* The untouched views are unlocked last: they must not bring back the old system copy. */
    ASSERT_EQ(Bitmap_UnlockArray(Views, 4, 1), 1);
    // In 24-bit RGB on the 2D handle, byte 0 is pixel 0's first byte.
    EXPECT_EQ(TestDriver::Get(B->THandle)->Buffers[0][0], 0x77);
    EXPECT_EQ(B->DriverNewer, 1);
    // The system copy is still stale until UpdateSystem pulls the driver copy back.
    ASSERT_EQ(Bitmap_UpdateSystem(B), 1);
    EXPECT_EQ(B->Bits[0][0], 0x77);
    Bitmap_Destroy(&B);
}

TEST(DriverCopy, DriverPaletteBecomesTheSystemPaletteOnDetach)
{
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_8BIT_PAL, DPF_3D }, { PIXFMT_32BIT_XRGB, DPF_PALETTE } });
    Bitmap *B = Bitmap_Create(16, 16, 1, PIXFMT_24BIT_RGB);
    // Columns 8 to 15 are blue, so pixel (15,15) is blue. Its index is byte 15·16 + 15 of the
    // 16-pixel-wide level.
    FillLevel0(B, [](int32_t X, int32_t Y) { return X < 8 ? (Y < 8 ? 0xFF0000u : 0x00FF00u) : 0x0000FFu; });
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
    ASSERT_NE(B->DriverInfo.Palette, nullptr);
    /* The driver copy holds indexes of a palette built for the picture. */
    TestHandle *H = TestDriver::Get(B->THandle);
    uint32_t Entry;
    ASSERT_EQ(Palette_GetEntry(B->DriverInfo.Palette, H->Buffers[0][15 * 16 + 15], &Entry), 1);
    EXPECT_EQ(Entry & 0xFFFFFF, 0x0000FFu);
    // Detaching keeps a palette on the 24-bit bitmap and frees both handles.
    ASSERT_EQ(Bitmap_DetachDriver(B, 1), 1);
    ASSERT_NE(Bitmap_GetPalette(B), nullptr);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
    Bitmap_Destroy(&B);
}

TEST(DriverPalette, LocksThroughTheHandle)
{
    // The only palette format is 32-bit ARGB with a colour key, so a palette asked for in 24-bit
    // RGB is held as ARGB.
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_32BIT_ARGB, DPF_PALETTE | DPF_CAN_COLORKEY } });
    Palette *P = Palette_CreateOnDriver(Driver, PIXFMT_24BIT_RGB, 256);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Palette_GetFormat(P), PIXFMT_32BIT_ARGB);
    uint32_t Key;
    // The key comes from the palette handle's info, which reports key 1 for a DPF_CAN_COLORKEY
    // format.
    EXPECT_EQ(Palette_GetColorKey(P, &Key, nullptr), 1);        /* the handle's key */
    EXPECT_EQ(Key, 1u);
    EXPECT_EQ(Palette_SetEntryColor(P, 5, 1, 2, 3, 255), 1);
    void *Entries;
    PixelFormat Format;
    int32_t Size;
    // Locking the palette locks the handle's single level, which LockedLevels counts.
    ASSERT_EQ(Palette_Lock(P, &Entries, &Format, &Size), 1);
    EXPECT_EQ(TestDriver::LockedLevels(), 1);
    EXPECT_EQ(Size, 256);
    // Entry 5 is 4 bytes in, times 5. Its first byte holds blue, 3, so the ARGB entry is stored
    // blue first.
    EXPECT_EQ(((uint8_t *)Entries)[5 * 4], 3);
    ASSERT_EQ(Palette_Unlock(P), 1);
    EXPECT_EQ(TestDriver::LockedLevels(), 0);
    Palette *Copy = Palette_Copy(P);
    ASSERT_NE(Copy, nullptr);
    EXPECT_EQ(Palette_GetDriver(Copy), Driver);
    // The copy lives on the same driver with a handle of its own, making two.
    EXPECT_EQ(TestDriver::LiveHandles(), 2);
    Palette_Destroy(&Copy);
    Palette_Destroy(&P);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

TEST(DriverCopy, NoFormatFitsMeansNoHandle)
{
    // Only a lightmap format is offered, so a DPF_2D request finds nothing.
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_24BIT_RGB, DPF_LIGHTMAP } });
    Bitmap *B = Bitmap_Create(4, 4, 1, PIXFMT_24BIT_RGB);
    ErrorLog_Clear();
    EXPECT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_2D), 0);
    EXPECT_GT(ErrorLog_GetCount(), 0);
    EXPECT_EQ(Bitmap_GetTHandle(B), nullptr);
    EXPECT_EQ(Bitmap_AttachToDriver(B, nullptr, 0), 1);         /* no driver: nothing to do */
    // Reset reuses the same static table, so Driver is still valid but now lists no formats.
    TestDriver::Reset({});
    EXPECT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_2D), 0);     /* a driver that lists nothing */
    Bitmap_Destroy(&B);
}

} // namespace

namespace {

TEST(DriverCopy, GammaKeepsKeysAndCorrectsDriverPalettes)
{
    /* 565 with the handle's key 1: key pixels stay, others brighten through the 64K table. */
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_565_RGB, DPF_3D | DPF_CAN_COLORKEY } });
    Bitmap *B = Bitmap_Create(2, 1, 1, PIXFMT_565_RGB);
    FillLevel0(B, [](int32_t X, int32_t) { return X ? 0x8410u : 0x0000u; });
    // The bitmap's key is pixel value 0, which becomes handle key 1 in the driver copy.
    ASSERT_EQ(Bitmap_SetColorKey(B, 1, 0, 0), 1);
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
    EXPECT_EQ(HandlePixel(B->THandle, 0, 0, 0), 1u);
    ASSERT_EQ(Bitmap_SetGamma(B, 1, 2.0f), 1);
    EXPECT_EQ(HandlePixel(B->THandle, 0, 0, 0), 1u);
    int R, G, Bl, A;
    PixelFormat_DecomposePixel(PIXFMT_565_RGB, HandlePixel(B->THandle, 0, 1, 0), &R, &G, &Bl, &A);
    // 0x8410 is the middle step of each 565 channel. After gamma 2.0, red decomposes above 170 on
    // the 8-bit scale.
    EXPECT_GT(R, 170);
    // The 565 pixel 1 occupies bytes 2 and 3. Byte 2 is its low byte, 0x10, still as written.
    EXPECT_EQ(B->Bits[0][2], 0x10);                              /* system copy untouched */
    Bitmap_Destroy(&B);

    // Second case: on a palettised driver format, gamma goes into the driver palette instead of
    // the pixels.
    Driver = TestDriver::Reset({ { PIXFMT_8BIT_PAL, DPF_3D }, { PIXFMT_32BIT_XRGB, DPF_PALETTE } });
    B = Bitmap_Create(2, 1, 1, PIXFMT_8BIT_PAL);
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 2);
    Palette_SetEntry(P, 0, 0x000000);
    Palette_SetEntry(P, 1, 0x808080);
    Bitmap_SetPalette(B, P);
    Palette_Destroy(&P);
    FillLevel0(B, [](int32_t X, int32_t) { return (uint32_t)X; });
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
    ASSERT_EQ(Bitmap_SetGamma(B, 1, 2.0f), 1);
    uint32_t Entry;
    ASSERT_EQ(Palette_GetEntry(B->DriverInfo.Palette, 1, &Entry), 1);
    EXPECT_EQ(Entry & 0xFFFFFF, 0xB5B5B5u);
    EXPECT_EQ(HandlePixel(B->THandle, 0, 1, 0), 1u);             /* indexes untouched */
    ASSERT_EQ(Palette_GetEntry(Bitmap_GetPalette(B), 1, &Entry), 1);
    EXPECT_EQ(Entry, 0x808080u);
    Bitmap_Destroy(&B);
}

/* A spread of channel values that tells an average from any one of its four pixels. */
uint32_t Scattered(int32_t X, int32_t Y)
{
    // The multiplications and shifts spread X and Y over all 32 bits, so in ARGB each channel,
    // alpha included, varies with position.
    uint32_t V = (uint32_t)X * 0x9E3779B1u ^ (uint32_t)Y * 0x85EBCA77u;
    V ^= V >> 13;
    V *= 0xC2B2AE3Du;
    return V ^ (V >> 16);
}

/*
 * Every size a game's textures come in attaches with 1 and with 4 levels,
 * and each driver level is the 2x2 box average of the one below (in the
 * driver's sizes, which round down; an odd last row or column pairs with
 * itself), never a point sample.
 */
TEST(DriverCopy, EverySizeAttachesWithBoxFilteredLevels)
{
    // One 32-bit ARGB 3D format, so level 0 is copied without conversion and every level can be
    // compared byte for byte.
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_32BIT_ARGB, DPF_3D } });
    int Checked = 0;
    for (int32_t Levels : { 1, 4 }) {
        for (int32_t W = 1; W <= 70; W++) {
            for (int32_t Ht = 1; Ht <= 70; Ht++) {
                SCOPED_TRACE(testing::Message() << W << "x" << Ht << ", " << Levels << " levels");
                Bitmap *B = Bitmap_Create(W, Ht, Levels, PIXFMT_32BIT_ARGB);
                ASSERT_NE(B, nullptr);
                FillLevel0(B, Scattered);
                ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
                TestHandle *H = TestDriver::Get(B->THandle);
                ASSERT_NE(H, nullptr);
                int32_t Expected = 1;
                // Levels are counted while both halved sizes stay above 0 and the request allows.
                // For example, 5×70 with 4 levels gives 5 >> 1 = 2, 5 >> 2 = 1 and 5 >> 3 = 0, so
                // 3 levels.
                while (Expected < Levels && (W >> Expected) > 0 && (Ht >> Expected) > 0)
                    Expected++;
                ASSERT_EQ(H->Levels, Expected);
                EXPECT_EQ(HandlePixel(B->THandle, 0, W - 1, Ht - 1), Scattered(W - 1, Ht - 1));
                for (int32_t L = 1; L < H->Levels; L++) {
                    const uint8_t *Src = H->Buffers[(size_t)L - 1].data();
                    const uint8_t *Dst = H->Buffers[(size_t)L].data();
                    int32_t SW = TestDriver::LevelWidth(H, L - 1), SH = TestDriver::LevelHeight(H, L - 1);
                    int32_t DW = TestDriver::LevelWidth(H, L), DH = TestDriver::LevelHeight(H, L);
                    bool Same = true;
                    for (int32_t Y = 0; Y < DH && Same; Y++) {
                        for (int32_t X = 0; X < DW && Same; X++) {
                            // The second column is clamped to the last one. For example, with SW =
                            // 5 and X = 2, both X0 and X1 are 4, so an odd last column pairs with
                            // itself. Rows are clamped the same way.
                            int32_t X0 = 2 * X, X1 = std::min(2 * X + 1, SW - 1);
                            int32_t Y0 = 2 * Y, Y1 = std::min(2 * Y + 1, SH - 1);
                            for (int C = 0; C < 4; C++) {
                                int Sum = Src[((size_t)Y0 * SW + X0) * 4 + C] + Src[((size_t)Y0 * SW + X1) * 4 + C] +
                                          Src[((size_t)Y1 * SW + X0) * 4 + C] + Src[((size_t)Y1 * SW + X1) * 4 + C];
                                // The rounding adds 2 before dividing by 4. For example, a sum of
                                // 10 gives 3.
                                if (Dst[((size_t)Y * DW + X) * 4 + C] != (Sum + 2) / 4) {
                                    ADD_FAILURE() << "level " << L << " pixel " << X << "," << Y;
                                    Same = false;
                                    break;
                                }
                            }
                        }
                    }
                    // One count per level above 0 that was compared.
                    Checked++;
                }
                Bitmap_Destroy(&B);
                // Each bitmap's handle must be gone before the next size is tried.
                ASSERT_EQ(TestDriver::LiveHandles(), 0);
            }
        }
    }
    // Sizes from 8 to 70 on both sides, with 4 levels, give 63 × 63 × 3 = 11907 comparisons, which
    // is well over this bound.
    EXPECT_GT(Checked, 3 * 60 * 60);
}

/* The sizes of the levels of our own system copy (rounded up) are box filtered as well. */
TEST(DriverCopy, SystemLevelsOfOddSizesAreBoxFiltered)
{
    // The system levels round up: 100×60, 50×30, 25×15 and 13×8.
    Bitmap *B = Bitmap_Create(100, 60, 4, PIXFMT_32BIT_ARGB);
    FillLevel0(B, Scattered);
    Bitmap *Views[4];
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 3), 1);
    /* Level 3 is 13 x 8 from level 2's 25 x 15: the last column pairs with itself. */
    ASSERT_EQ(Views[3]->Info.Width, 13);
    const uint8_t *Src = (const uint8_t *)Bitmap_GetBits(Views[2]);
    const uint8_t *Dst = (const uint8_t *)Bitmap_GetBits(Views[3]);
    for (int C = 0; C < 4; C++) {
        // Pixel (12,7) of level 3 would pair column 24 with 25 and row 14 with 15, neither of
        // which exists in 25×15. Four copies of pixel (24,14) give that pixel back.
        int Corner = (2 * Src[(14 * 25 + 24) * 4 + C] + 2 * Src[(14 * 25 + 24) * 4 + C] + 2) / 4;
        EXPECT_EQ(Dst[(7 * 13 + 12) * 4 + C], Corner);
        int Inner = (Src[(2 * 25 + 2) * 4 + C] + Src[(2 * 25 + 3) * 4 + C] + Src[(3 * 25 + 2) * 4 + C] +
                     Src[(3 * 25 + 3) * 4 + C] + 2) / 4;
        EXPECT_EQ(Dst[(1 * 13 + 1) * 4 + C], Inner);
    }
    Bitmap_UnlockArray(Views, 4, 0);
    Bitmap_Destroy(&B);
}

/* An 8-bit picture with a palette of greys, as the start-up logo's flares and caption use for alpha. */
Bitmap *GrayPictureAlphaMap(int32_t Width, int32_t Height)
{
    Bitmap  *A = Bitmap_Create(Width, Height, 1, PIXFMT_8BIT_PAL);
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 256);
    for (int32_t I = 0; I < 256; I++)
        Palette_SetEntry(P, I, (uint32_t)I * 0x010101u);
    Bitmap_SetPalette(A, P);
    Palette_Destroy(&P);
    // Index X·30 + Y reaches 7·30 + 5 = 215 at 8×6, so it stays within 256 entries.
    FillLevel0(A, [](int32_t X, int32_t Y) { return (uint32_t)(X * 30 + Y); });
    return A;
}

TEST(DriverCopy, PalettisedAlphaMapGivesItsGreysAsAlpha)
{
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_32BIT_ARGB, DPF_3D } });
    Bitmap *B = Bitmap_Create(8, 6, 1, PIXFMT_24BIT_RGB);
    FillLevel0(B, [](int32_t X, int32_t Y) { return 0x102030u + (uint32_t)(X + Y); });
    Bitmap *A = GrayPictureAlphaMap(8, 6);
    ASSERT_EQ(Bitmap_SetAlpha(B, A), 1);

    /* Read-locked in a format with alpha. */
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_ReadLockFormat(B, &View, 0, 0, PIXFMT_32BIT_ARGB, 0, 0), 1);
    // Pixel (7,5) of the 8-pixel-wide ARGB view. Its alpha is index 215 taken as grey, and its
    // blue is 0x30 + 7 + 5.
    uint8_t *Cursor = (uint8_t *)Bitmap_GetBits(View) + (5 * 8 + 7) * 4;
    int R, G, Bl, Al;
    PixelFormat_DecomposePixel(PIXFMT_32BIT_ARGB, PixelFormat_GetPixel(PIXFMT_32BIT_ARGB, &Cursor), &R, &G, &Bl, &Al);
    EXPECT_EQ(Al, 7 * 30 + 5);
    EXPECT_EQ(Bl, 0x30 + 12);
    ASSERT_EQ(Bitmap_Unlock(View, 0), 1);

    /* Attached to a driver whose format has alpha. */
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, DPF_3D), 1);
    for (int32_t Y = 0; Y < 6; Y++)
        for (int32_t X = 0; X < 8; X++) {
            PixelFormat_DecomposePixel(PIXFMT_32BIT_ARGB, HandlePixel(B->THandle, 0, X, Y), &R, &G, &Bl, &Al);
            // On the driver copy, every pixel's alpha is the grey its map index names.
            EXPECT_EQ(Al, X * 30 + Y);
        }
    Bitmap_Destroy(&A);
    Bitmap_Destroy(&B);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

/* The engine's flags name no alpha map; the format chosen for taking one still gets it. */
TEST(DriverCopy, FormatThatNeedsAnAlphaMapGetsOneWhateverTheFlags)
{
    DriverTable *Driver = TestDriver::Reset({ { PIXFMT_565_RGB, DPF_3D | DPF_PREFERRED_3D | DPF_NEEDS_ALPHA_MAP },
                                              { PIXFMT_8BIT_GRAY, DPF_ALPHA } });
    Bitmap *B = Bitmap_Create(4, 4, 1, PIXFMT_24BIT_RGB);
    Bitmap *A = Bitmap_Create(4, 4, 1, PIXFMT_8BIT_GRAY);
    FillLevel0(A, [](int32_t X, int32_t) { return (uint32_t)X * 60; });
    ASSERT_EQ(Bitmap_SetAlpha(B, A), 1);
    // Attaching with these flags still chooses the 565 format and gives the alpha map its own
    // handle.
    ASSERT_EQ(Bitmap_AttachToDriver(B, Driver, 0x40002), 1);
    TestHandle *H = TestDriver::Get(B->THandle);
    ASSERT_NE(H, nullptr);
    EXPECT_EQ(H->Format.Format, PIXFMT_565_RGB);
    ASSERT_NE(A->THandle, nullptr);
    EXPECT_EQ(H->Alpha, A->THandle);
    // Alpha is X·60, so column 2 holds 120.
    EXPECT_EQ(HandlePixel(A->THandle, 0, 2, 0), 120u);
    Bitmap_Destroy(&A);
    Bitmap_Destroy(&B);
    EXPECT_EQ(TestDriver::LiveHandles(), 0);
}

} // namespace
