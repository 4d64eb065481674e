/*
 * The bitmap object: creation and references, mip levels, lock views and
 * their refusals, colour keys, blits between bitmaps.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

/* Writes Pixels (pixel values) into level 0 of B. */
void Fill(Bitmap *B, const std::vector<uint32_t> &Pixels)
{
    // Takes a write lock on level 0 only, so the pixels go straight into the owner's level-0
    // storage once the view is unlocked with commit.
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_WriteLock(B, &View, 0, 0), 1);
    uint8_t *Cursor = (uint8_t *)Bitmap_GetBits(View);
    ASSERT_NE(Cursor, nullptr);
    for (int32_t Y = 0; Y < View->Info.Height; Y++) {
        // Stride counts pixels, not bytes, so the row offset multiplies by bytes per pixel. For
        // example, 565 at width 16 has Stride 16 and 2 bytes per pixel, giving 32 bytes per row.
        uint8_t *Row = Cursor + (size_t)Y * View->Info.Stride * PixelFormat_BytesPerPixel(View->Info.Format);
        // Pixels is read row-major by the view's width, so the caller must pass Width*Height
        // values. PutPixel advances Row itself through the pointer it is given.
        for (int32_t X = 0; X < View->Info.Width; X++)
            PixelFormat_PutPixel(View->Info.Format, &Row, Pixels[(size_t)(Y * View->Info.Width + X)]);
    }
    // Unlocking with 1 commits the write, which marks level 0 as modified.
    ASSERT_EQ(Bitmap_Unlock(View, 1), 1);
}

// Works only on a locked view; GetBits on a plain bitmap returns null. Offset = (Y*Stride + X) *
// bytes per pixel.
uint32_t PixelOf(Bitmap *View, int32_t X, int32_t Y)
{
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    uint32_t Bpp  = PixelFormat_BytesPerPixel(View->Info.Format);
    uint8_t *At   = Bits + ((size_t)Y * View->Info.Stride + X) * Bpp;
    return PixelFormat_GetPixel(View->Info.Format, &At);
}

TEST(Bitmap, CreationAndRefusals)
{
    ErrorLog_Clear();
    // A mip count of 0 still yields one level.
    Bitmap *B = Bitmap_Create(16, 8, 0, PIXFMT_565_RGB);
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(Bitmap_Width(B), 16);
    EXPECT_EQ(Bitmap_Height(B), 8);
    EXPECT_EQ(Bitmap_GetMipCount(B), 1);
    EXPECT_EQ(B->Info.Stride, 16);
    EXPECT_EQ(B->Gamma, 1.0f);
    // CreateRef adds a reference, and Destroy drops one and nulls the caller's pointer. The record
    // lives on through Second until its count reaches 0.
    EXPECT_EQ(Bitmap_CreateRef(B), 1);
    EXPECT_EQ(B->RefCount, 2);
    Bitmap *Second = B;
    EXPECT_EQ(Bitmap_Destroy(&B), 1);
    EXPECT_EQ(Second->RefCount, 1);
    EXPECT_EQ(B, nullptr);

    // Each refusal returns null and logs, so at least four log entries follow: wavelet format,
    // invalid format, zero width, and an out-of-range format number.
    EXPECT_EQ(Bitmap_Create(16, 8, 1, PIXFMT_WAVELET), nullptr);
    EXPECT_EQ(Bitmap_Create(16, 8, 1, PIXFMT_INVALID), nullptr);
    EXPECT_EQ(Bitmap_Create(0, 8, 1, PIXFMT_565_RGB), nullptr);
    EXPECT_EQ(Bitmap_Create(16, 8, 1, 21), nullptr);
    EXPECT_GE(ErrorLog_GetCount(), 4);

    BitmapInfo Info = {};
    // A Stride below Width is raised to Width rather than refused.
    Info.Width = 10; Info.Height = 4; Info.Stride = 3; Info.Format = PIXFMT_24BIT_RGB;
    Bitmap *C = Bitmap_CreateFromInfo(&Info);
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Info.Stride, 10);      /* raised to the width */
    Bitmap_Destroy(&C);
    Bitmap_Destroy(&Second);            /* the last reference */
}

TEST(Bitmap, LevelSizesOf100x60)
{
    Bitmap *B = Bitmap_Create(100, 60, 4, PIXFMT_24BIT_RGB);
    Bitmap *Views[4] = {};
    // Locking levels 0..3 builds the missing levels. Each level halves its size rounding up, so 25
    // becomes 13 and 15 becomes 8, and each view's MinimumMip equals its level.
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 3), 1);
    const int32_t Expected[4][2] = { { 100, 60 }, { 50, 30 }, { 25, 15 }, { 13, 8 } };
    for (int L = 0; L < 4; L++) {
        EXPECT_EQ(Views[L]->Info.Width, Expected[L][0]);
        EXPECT_EQ(Views[L]->Info.Height, Expected[L][1]);
        EXPECT_EQ(Views[L]->Info.MinimumMip, L);
        EXPECT_NE(Bitmap_GetBits(Views[L]), nullptr);
    }
    EXPECT_EQ(B->Info.MaximumMip, 3);
    // Releasing all four views, without commit, brings LockCount back to 0.
    EXPECT_EQ(Bitmap_UnlockArray(Views, 4, 0), 1);
    EXPECT_EQ(B->LockCount, 0);
    Bitmap_Destroy(&B);
}

TEST(Bitmap, LockRefusals)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_32BIT_ARGB);
    Bitmap *R1 = nullptr, *R2 = nullptr, *W = nullptr, *Inner = nullptr;

    // LockCount counts readers as positive and a writer as -1.
    ASSERT_EQ(Bitmap_ReadLock(B, &R1, 0, 0), 1);
    ASSERT_EQ(Bitmap_ReadLock(B, &R2, 0, 0), 1);
    EXPECT_EQ(B->LockCount, 2);
    ErrorLog_Clear();
    // A write lock is refused while readers hold the bitmap, logging exactly one entry.
    EXPECT_EQ(Bitmap_WriteLock(B, &W, 0, 0), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 1);
    // Views cannot be locked again, and the colour key cannot change while any lock is held.
    EXPECT_EQ(Bitmap_ReadLock(R1, &Inner, 0, 0), 0);            /* a view */
    EXPECT_EQ(Bitmap_SetColorKey(B, 1, 0, 0), 0);               /* locked */
    Bitmap_Unlock(R1, 0);
    Bitmap_Unlock(R2, 0);

    ASSERT_EQ(Bitmap_WriteLock(B, &W, 0, 0), 1);
    EXPECT_EQ(B->LockCount, -1);
    EXPECT_EQ(Bitmap_ReadLock(B, &R1, 0, 0), 0);
    EXPECT_EQ(Bitmap_WriteLock(B, &R1, 0, 0), 0);
    // Destroying a write view unlocks it with commit, so LockCount returns to 0 and Modified[0] is
    // set.
    Bitmap_Destroy(&W);                                         /* unlocks, committing */
    EXPECT_EQ(W, nullptr);
    EXPECT_EQ(B->LockCount, 0);
    EXPECT_EQ(B->Modified[0], 1);

    Bitmap *Views[8];
    // Level 8 is refused as a last level, and a first level above the last level is refused too.
    EXPECT_EQ(Bitmap_ReadLock(B, Views, 0, 8), 0);              /* above level 7 */
    EXPECT_EQ(Bitmap_ReadLock(B, Views, 3, 2), 0);
    EXPECT_EQ(Bitmap_ReadLockFormat(B, Views, 0, 0, PIXFMT_WAVELET, 0, 0), 0);
    EXPECT_EQ(Bitmap_WriteLockFormat(B, Views, 0, 0, PIXFMT_565_RGB), 0);   /* neither own nor driver format */
    // GetBits and Unlock on the owner rather than on a view both fail and leave LockCount
    // untouched.
    EXPECT_EQ(Bitmap_GetBits(B), nullptr);                      /* not a view */
    EXPECT_EQ(Bitmap_Unlock(B, 1), 0);
    EXPECT_EQ(B->LockCount, 0);
    Bitmap_Destroy(&B);
}

TEST(Bitmap, BuildsMissingLevelsByBoxFilter)
{
    Bitmap *B = Bitmap_Create(2, 2, 1, PIXFMT_24BIT_RGB);
    Fill(B, { 0x0A0000, 0x140000, 0x1E0000, 0x290000 });        /* red 10, 20, 30, 41 */
    Bitmap *Views[2];
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 1), 1);
    // Level 1 of a 2x2 is 1x1. Red averages to (10+20+30+41+2)/4 = 103/4 = 25 = 0x19.
    EXPECT_EQ(PixelOf(Views[1], 0, 0), 0x190000u);              /* (10+20+30+41+2)/4, rounded to nearest */
    Bitmap_UnlockArray(Views, 2, 0);
    Bitmap_Destroy(&B);
}

TEST(Bitmap, BoxFilterCases)
{
    /* One channel: (a + b + c + d + 2) / 4; with a key K: a or d keyed gives K,
       b and c keyed borrow a and d. */
    struct Case {
        uint32_t A, B, C, D;
        bool     Keyed;
        uint32_t Expected;
    } Cases[] = {
        { 10, 20, 30, 41, false, 25 },          /* 101/4 = 25.25 */
        { 9, 100, 100, 100, true, 9 },          /* a is the key 9 */
        { 100, 100, 100, 9, true, 9 },          /* d is the key */
        { 100, 9, 9, 200, true, 150 },          /* b = a, c = d: (100+100+200+200+2)/4 */
        { 9, 9, 9, 9, false, 9 },
    };
    // Each case uses a fresh 2x2 bitmap. The values fit the low byte, so only one channel takes
    // part. Key 9 is set with the last argument 0, so it is kept even when no pixel matches.
    for (const Case &C : Cases) {
        Bitmap *B = Bitmap_Create(2, 2, 1, PIXFMT_24BIT_RGB);
        Fill(B, { C.A, C.B, C.C, C.D });                         /* blue channel only */
        if (C.Keyed) {
            ASSERT_EQ(Bitmap_SetColorKey(B, 1, 9, 0), 1);
        }
        Bitmap *Views[2];
        ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 1), 1);
        // For the fourth case, b and c are keyed and borrow a and d, giving (100+100+200+200+2)/4
        // = 602/4 = 150.
        EXPECT_EQ(PixelOf(Views[1], 0, 0), C.Expected) << C.A << " " << C.B << " " << C.C << " " << C.D;
        Bitmap_UnlockArray(Views, 2, 0);
        Bitmap_Destroy(&B);
    }
}

TEST(Bitmap, OddSizesPairTheLastRowAndColumnWithThemselves)
{
    // A 3x3 gives levels of 2x2 and 1x1.
    Bitmap *B = Bitmap_Create(3, 3, 1, PIXFMT_8BIT_GRAY);
    Fill(B, { 1, 2, 3, 4, 5, 6, 7, 8, 9 });
    Bitmap *Views[3];
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 2), 1);
    EXPECT_EQ(Views[1]->Info.Width, 2);
    /* Grey is one byte: point sampling. */
    EXPECT_EQ(PixelOf(Views[1], 1, 1), 9u);
    EXPECT_EQ(PixelOf(Views[2], 0, 0), 1u);
    Bitmap_UnlockArray(Views, 3, 0);
    Bitmap_Destroy(&B);

    B = Bitmap_Create(3, 1, 1, PIXFMT_565_RGB);
    Fill(B, { 0x0001, 0x0003, 0x001F });
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 1), 1);
    EXPECT_EQ(Views[1]->Info.Width, 2);
    // Width 3 halves to 2. Column 1 is source column 2 averaged with itself, so 0x001F survives
    // unchanged.
    EXPECT_EQ(PixelOf(Views[1], 1, 0), 0x001Fu);                /* the last column with itself */
    Bitmap_UnlockArray(Views, 2, 0);
    Bitmap_Destroy(&B);
}

TEST(Bitmap, ReadLockFormatConvertsAndSharesWhenItCan)
{
    Bitmap *B = Bitmap_Create(2, 1, 1, PIXFMT_24BIT_RGB);
    Fill(B, { 0xFF0000, 0x0000FF });
    Bitmap *Same = nullptr, *Converted = nullptr;
    // Asking for the bitmap's own format returns a view sharing Bits[0]; a different format gets
    // its own converted buffer.
    ASSERT_EQ(Bitmap_ReadLockFormat(B, &Same, 0, 0, PIXFMT_24BIT_RGB, 0, 0), 1);
    EXPECT_EQ(Bitmap_GetBits(Same), B->Bits[0]);                /* shared, no copy */
    ASSERT_EQ(Bitmap_ReadLockFormat(B, &Converted, 0, 0, PIXFMT_32BIT_ABGR, 0, 0), 1);
    EXPECT_NE(Bitmap_GetBits(Converted), (void *)B->Bits[0]);
    // In ABGR the source red 0xFF0000 reads as 0xFF0000FF, with full alpha on top and red in the
    // low byte. Both views count as readers, so LockCount is 2.
    EXPECT_EQ(PixelOf(Converted, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(PixelOf(Converted, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(B->LockCount, 2);
    Bitmap_Unlock(Same, 0);
    Bitmap_Unlock(Converted, 0);
    Bitmap_Destroy(&B);
}

TEST(Bitmap, ViewsKeepTheirOwnerAlive)
{
    Bitmap *B = Bitmap_Create(4, 4, 1, PIXFMT_565_RGB);
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_ReadLock(B, &View, 0, 0), 1);
    Bitmap *Caller = B;
    // The view holds its own reference, so after the caller's Destroy RefCount is 1. Unlocking the
    // last view frees the record, and B must not be used afterwards.
    Bitmap_Destroy(&Caller);                    /* the caller lets go; the view holds on */
    EXPECT_EQ(B->RefCount, 1);
    EXPECT_NE(Bitmap_GetBits(View), nullptr);
    EXPECT_EQ(Bitmap_Unlock(View, 0), 1);       /* frees the owner */
}

TEST(Bitmap, ColorKeyRules)
{
    Bitmap *B = Bitmap_Create(2, 1, 1, PIXFMT_565_RGB);
    ErrorLog_Clear();
    // 0x10000 does not fit a 16-bit 565 pixel, so the key is refused. GetColorKey then returns 0,
    // and it accepts a null output pointer.
    EXPECT_EQ(Bitmap_SetColorKey(B, 1, 0x10000, 0), 0);         /* does not fit 16 bits */
    EXPECT_EQ(Bitmap_GetColorKey(B, nullptr), 0);
    Fill(B, { 0x1234, 0x5678 });
    uint32_t Key = 0;
    // With the last argument 1, a key found in no pixel leaves the call successful but the key
    // disabled.
    EXPECT_EQ(Bitmap_SetColorKey(B, 1, 0xF81F, 1), 1);          /* not used: dropped */
    EXPECT_EQ(Bitmap_GetColorKey(B, &Key), 0);
    EXPECT_EQ(Key, 1u);
    // 0x5678 is present in the filled pixels, so the key stays enabled.
    EXPECT_EQ(Bitmap_SetColorKey(B, 1, 0x5678, 1), 1);
    EXPECT_EQ(Bitmap_GetColorKey(B, &Key), 1);
    EXPECT_EQ(Key, 0x5678u);
    // Passing 0 as the second argument stores the value but reports the key as disabled.
    EXPECT_EQ(Bitmap_SetColorKey(B, 0, 0x22, 0), 1);
    EXPECT_EQ(Bitmap_GetColorKey(B, &Key), 0);
    EXPECT_EQ(Key, 0x22u);
    Bitmap_Destroy(&B);

    B = Bitmap_Create(2, 1, 1, PIXFMT_32BIT_ARGB);
    ErrorLog_Clear();
    // On 32-bit ARGB the key is accepted but one log entry is written.
    EXPECT_EQ(Bitmap_SetColorKey(B, 1, 0, 0), 1);               /* logged, accepted */
    EXPECT_EQ(ErrorLog_GetCount(), 1);
    Bitmap_Destroy(&B);
}

TEST(Bitmap, ClearAndRefreshMips)
{
    Bitmap *B = Bitmap_Create(4, 4, 3, PIXFMT_24BIT_RGB);
    std::vector<uint32_t> White(16, 0xFFFFFF);
    Fill(B, White);
    Bitmap *Views[3];
    // The first lock builds levels 1 and 2 from white and raises MaximumMip to 2.
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 2), 1);
    Bitmap_UnlockArray(Views, 3, 0);
    EXPECT_EQ(B->Info.MaximumMip, 2);
    Fill(B, std::vector<uint32_t>(16, 0x102030));
    // After level 0 is refilled, RefreshMips rebuilds the levels above it. A uniform colour
    // averages to itself, so level 2 reads 0x102030.
    EXPECT_EQ(Bitmap_RefreshMips(B), 1);
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 2, 2), 1);
    EXPECT_EQ(PixelOf(Views[0], 0, 0), 0x102030u);
    Bitmap_Unlock(Views[0], 0);
    // ClearMips frees every level above 0, resetting MaximumMip to 0 and the mip count to 1.
    EXPECT_EQ(Bitmap_ClearMips(B), 1);
    EXPECT_EQ(B->Info.MaximumMip, 0);
    EXPECT_EQ(B->Bits[1], nullptr);
    EXPECT_NE(B->Bits[0], nullptr);
    EXPECT_EQ(Bitmap_GetMipCount(B), 1);
    Bitmap_Destroy(&B);
}

TEST(Bitmap, BlitsRectanglesBetweenBitmaps)
{
    Bitmap *Src = Bitmap_Create(4, 4, 1, PIXFMT_24BIT_RGB);
    std::vector<uint32_t> Pixels;
    for (uint32_t I = 0; I < 16; I++)
        Pixels.push_back(I * 0x0F0F0F);
    Fill(Src, Pixels);
    Bitmap *Dst = Bitmap_Create(3, 3, 1, PIXFMT_32BIT_ARGB);
    Fill(Dst, std::vector<uint32_t>(9, 0));
    // The 2x2 source rectangle at (1,2) lands at destination (1,0). So destination (1,0) holds
    // source index 2*4+1 = 9, (2,1) holds 3*4+2 = 14, and (0,0) keeps 0. Converting to ARGB adds
    // full alpha.
    ASSERT_EQ(Bitmap_Blit(Src, 0, 1, 2, Dst, 0, 1, 0, 2, 2), 1);
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_ReadLock(Dst, &View, 0, 0), 1);
    EXPECT_EQ(PixelOf(View, 0, 0), 0u);
    EXPECT_EQ(PixelOf(View, 1, 0), 0xFF000000u | Pixels[9]);
    EXPECT_EQ(PixelOf(View, 2, 1), 0xFF000000u | Pixels[14]);
    Bitmap_Unlock(View, 0);

    // x 3 plus width 2 exceeds the source width of 4, so the blit is refused.
    EXPECT_EQ(Bitmap_Blit(Src, 0, 3, 0, Dst, 0, 0, 0, 2, 1), 0); /* does not fit the source */
    EXPECT_EQ(Bitmap_BlitBitmap(Src, Dst), 1);                   /* -1 sizes: the smaller */
    EXPECT_EQ(Bitmap_BlitBestMip(Src, Dst), 1);
    // Blits leave no lock held on either bitmap.
    EXPECT_EQ(Src->LockCount, 0);
    EXPECT_EQ(Dst->LockCount, 0);
    Bitmap_Destroy(&Src);
    Bitmap_Destroy(&Dst);
}

TEST(Bitmap, AlphaMaps)
{
    Bitmap *B = Bitmap_Create(2, 1, 1, PIXFMT_24BIT_RGB);
    Bitmap *A = Bitmap_Create(2, 1, 1, PIXFMT_8BIT_GRAY);
    Fill(B, { 0x112233, 0x445566 });
    Fill(A, { 0, 200 });
    // An alpha map may not be the bitmap itself or form a cycle.
    EXPECT_EQ(Bitmap_SetAlpha(B, B), 0);
    ASSERT_EQ(Bitmap_SetAlpha(B, A), 1);
    EXPECT_EQ(Bitmap_SetAlpha(A, B), 0);                        /* no cycles */
    EXPECT_EQ(Bitmap_GetAlpha(B), A);
    // B keeps its own reference to the alpha map, so A survives this Destroy.
    Bitmap_Destroy(&A);                         /* B keeps its reference */
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_ReadLockFormat(B, &View, 0, 0, PIXFMT_32BIT_ARGB, 0, 0), 1);
    // Converting to ARGB merges the map: alpha 0 and 200 (0xC8) become the top byte.
    EXPECT_EQ(PixelOf(View, 0, 0), 0x00112233u);
    EXPECT_EQ(PixelOf(View, 1, 0), 0xC8445566u);
    Bitmap_Unlock(View, 0);
    /* A format without multi-bit alpha carries the alpha map along. */
    ASSERT_EQ(Bitmap_ReadLockFormat(B, &View, 0, 0, PIXFMT_565_RGB, 0, 0), 1);
    Bitmap *AlphaView = Bitmap_GetAlpha(View);
    ASSERT_NE(AlphaView, nullptr);
    EXPECT_EQ(PixelOf(AlphaView, 1, 0), 200u);
    Bitmap_Unlock(View, 0);
    // Unlocking the 565 view also releases the lock it took on the alpha map.
    EXPECT_EQ(Bitmap_GetAlpha(B)->LockCount, 0);
    Bitmap_Destroy(&B);
}

} // namespace
