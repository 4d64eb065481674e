/*
 * Running out of memory: bitmap creation, level building, palette building
 * and file reading fail cleanly wherever an allocation fails (null or 0,
 * an error-log entry, the bitmap left as it was, nothing leaked - the leak
 * checker watches) and succeed once memory suffices.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "VFile/VFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <vector>

namespace {

/* Allocations fail after Count more while this lives. */
struct FailAfter {
    explicit FailAfter(int32_t Count) { Ram_SetFailAfter(Count); }
    ~FailAfter() { Ram_SetFailAfter(-1); }
};

/*
 * Runs Attempt(Allowed) with 0, 1, 2, ... allocations allowed until it
 * succeeds; every failure must be logged.  Returns the number of failures.
 */
int FailUntilSuccess(const std::function<bool(int32_t)> &Attempt)
{
    for (int32_t Allowed = 0; Allowed < 10000; Allowed++) {
        ErrorLog_Clear();
        if (Attempt(Allowed))
            return Allowed;
        EXPECT_GT(ErrorLog_GetCount(), 0) << "with " << Allowed << " allocations allowed";
    }
    ADD_FAILURE() << "never succeeded";
    return 0;
}

/* The common case: Call under the limit. */
std::function<bool(int32_t)> Limited(const std::function<bool()> &Call)
{
    return [Call](int32_t Allowed) {
        FailAfter Limit(Allowed);
        return Call();
    };
}

/*
 * True when no bitmap record is left: the record pool goes with the last
 * bitmap, so a new one then cannot be made without memory.
 */
bool NoBitmapLeft()
{
    Bitmap *Probe;
    ErrorLog_Clear();
    {
        FailAfter Limit(0);
        Probe = Bitmap_Create(1, 1, 1, PIXFMT_8BIT_GRAY);
    }
    Bitmap_Destroy(&Probe);
    return Probe == nullptr && ErrorLog_GetCount() > 0;
}

void Fill(Bitmap *B, int32_t Level, uint32_t Seed)
{
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_WriteLock(B, &View, Level, Level), 1);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    uint32_t Bpp = PixelFormat_BytesPerPixel(View->Info.Format);
    for (size_t I = 0; I < (size_t)View->Info.Stride * View->Info.Height * Bpp; I++)
        Bits[I] = (uint8_t)(I * Seed + I / 7);
    ASSERT_EQ(Bitmap_Unlock(View, 1), 1);
}

std::vector<uint8_t> Written(Bitmap *B)
{
    VFSMemoryContext Empty = { nullptr, 0 }, Now = { nullptr, 0 };
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Empty, VFS_MODE_CREATE);
    EXPECT_EQ(Bitmap_WriteToFile(B, File), 1);
    EXPECT_EQ(VFS_GetContext(File, &Now, sizeof(Now)), 1);
    std::vector<uint8_t> Bytes((uint8_t *)Now.Data, (uint8_t *)Now.Data + Now.Size);
    VFS_Close(File);
    return Bytes;
}

/* Reads a bitmap file held in memory, failing allocations after Allowed. */
Bitmap *ReadWithAllocations(const std::vector<uint8_t> &Bytes, int32_t Allowed)
{
    VFSMemoryContext Block = { (void *)Bytes.data(), (int32_t)Bytes.size() };
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ);
    Bitmap *B;
    EXPECT_NE(File, nullptr);
    {
        FailAfter Limit(Allowed);
        B = Bitmap_CreateFromFile(File);
    }
    VFS_Close(File);
    return B;
}

TEST(OutOfMemory, BitmapCreation)
{
    /* The first bitmap also brings up the record pool and the tables. */
    Bitmap *B = nullptr;
    EXPECT_GT(FailUntilSuccess(Limited([&] { return (B = Bitmap_Create(8, 8, 1, PIXFMT_565_RGB)) != nullptr; })), 0);
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 16);
    BitmapInfo Info = {};
    Info.Width = 4; Info.Height = 4; Info.Stride = 4; Info.Format = PIXFMT_8BIT_PAL; Info.Palette = P;
    Bitmap *Second = nullptr;
    FailUntilSuccess(Limited([&] { return (Second = Bitmap_CreateFromInfo(&Info)) != nullptr; }));
    Palette *Copy = nullptr;
    EXPECT_GT(FailUntilSuccess(Limited([&] { return (Copy = Palette_Copy(P)) != nullptr; })), 0);
    Palette_Destroy(&Copy);
    Palette_Destroy(&P);
    Bitmap_Destroy(&Second);
    Bitmap_Destroy(&B);
    EXPECT_TRUE(NoBitmapLeft());
}

TEST(OutOfMemory, LevelBuildingAndConvertedViews)
{
    Bitmap *Reference = Bitmap_Create(16, 12, 1, PIXFMT_24BIT_RGB);
    Bitmap *B = Bitmap_Create(16, 12, 1, PIXFMT_24BIT_RGB);
    Fill(Reference, 0, 5);
    Fill(B, 0, 5);
    Bitmap *Views[4];
    ASSERT_EQ(Bitmap_ReadLock(Reference, Views, 0, 3), 1);
    Bitmap_UnlockArray(Views, 4, 0);

    EXPECT_GT(FailUntilSuccess(Limited([&] {
        if (!Bitmap_ReadLock(B, Views, 0, 3)) {
            EXPECT_EQ(B->LockCount, 0);
            return false;
        }
        Bitmap_UnlockArray(Views, 4, 0);
        return true;
    })), 0);
    EXPECT_EQ(B->Info.MaximumMip, 3);
    for (int32_t L = 1; L <= 3; L++)
        EXPECT_EQ(memcmp(B->Bits[L], Reference->Bits[L], 3u * Bitmap_LevelSize(16, L) * Bitmap_LevelSize(12, L)), 0)
            << L;

    /* Halving palettised levels maps averages back to the palette. */
    Bitmap *Indexed = Bitmap_Create(8, 8, 1, PIXFMT_8BIT_PAL);
    Palette *Ramp = Palette_Create(PIXFMT_24BIT_RGB, 4);
    for (int32_t I = 0; I < 4; I++)
        Palette_SetEntry(Ramp, I, (uint32_t)I * 0x505050);
    Bitmap_SetPalette(Indexed, Ramp);
    Palette_Destroy(&Ramp);
    Fill(Indexed, 0, 1);
    for (size_t I = 0; I < 64; I++)
        Indexed->Bits[0][I] &= 3;
    EXPECT_GT(FailUntilSuccess(Limited([&] {
        if (!Bitmap_ReadLock(Indexed, Views, 0, 1)) {
            EXPECT_EQ(Indexed->Bits[1], nullptr);
            return false;
        }
        Bitmap_UnlockArray(Views, 2, 0);
        return true;
    })), 0);
    EXPECT_EQ(Indexed->Bits[1][0], 1);      /* entries 0, 1, 1, 2 average to entry 1's colour */
    Bitmap_Destroy(&Indexed);

    Bitmap *Converted = nullptr;
    EXPECT_GT(FailUntilSuccess(Limited([&] {
        if (!Bitmap_ReadLockFormat(B, &Converted, 0, 0, PIXFMT_565_RGB, 0, 0)) {
            EXPECT_EQ(B->LockCount, 0);
            return false;
        }
        return true;
    })), 0);
    Bitmap_Unlock(Converted, 0);
    Bitmap_Destroy(&B);
    Bitmap_Destroy(&Reference);
    EXPECT_TRUE(NoBitmapLeft());
}

TEST(OutOfMemory, PaletteBuilding)
{
    Bitmap *B = Bitmap_Create(32, 32, 1, PIXFMT_24BIT_RGB);
    Fill(B, 0, 3);
    for (PaletteBuilder Builder : { createPalGood, createPalFast }) {
        Palette *P = nullptr;
        Palette_SetBuilder(Builder);
        EXPECT_GT(FailUntilSuccess(Limited([&] { return (P = Palette_FromBitmap(B, 0)) != nullptr; })), 0);
        Palette_SetBuilder(nullptr);

        /* A refinement that runs out of memory leaves the entries as they were. */
        Bitmap *View = nullptr;
        ASSERT_EQ(Bitmap_ReadLock(B, &View, 0, 0), 1);
        std::vector<uint8_t> Before(P->Entries, P->Entries + 256 * 3);
        EXPECT_GT(FailUntilSuccess(Limited([&] {
            if (palOptimize(P, 256, (const uint8_t *)Bitmap_GetBits(View), 32, 32, 32, 0))
                return true;
            EXPECT_EQ(std::vector<uint8_t>(P->Entries, P->Entries + 256 * 3), Before);
            return false;
        })), 0);
        Bitmap_Unlock(View, 0);
        Palette_Destroy(&P);
    }
    Bitmap_Destroy(&B);
    EXPECT_TRUE(NoBitmapLeft());
}

/* A little-endian writer for hand-made files. */
struct Bytes : std::vector<uint8_t> {
    Bytes &U8(uint32_t V) { push_back((uint8_t)V); return *this; }
    Bytes &U16(uint32_t V) { return U8(V).U8(V >> 8); }
    Bytes &U32(uint32_t V) { return U16(V).U16(V >> 16); }
};

TEST(OutOfMemory, FileReading)
{
    /* "LnBm" with a key, a palette, two levels and a nested alpha map. */
    Bitmap *B = Bitmap_Create(8, 6, 2, PIXFMT_8BIT_PAL);
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 16);
    for (int32_t I = 0; I < 16; I++)
        Palette_SetEntry(P, I, (uint32_t)I * 0x0F0F0F);
    Bitmap_SetPalette(B, P);
    Palette_Destroy(&P);
    Fill(B, 0, 1);
    Fill(B, 1, 2);
    Bitmap *Alpha = Bitmap_Create(8, 6, 1, PIXFMT_8BIT_GRAY);
    Fill(Alpha, 0, 9);
    Bitmap_SetAlpha(B, Alpha);
    Bitmap_Destroy(&Alpha);
    Bitmap_SetColorKey(B, 1, 3, 0);

    /* An 8-bit BMP with a four-colour table, and a run-length 32-bit TGA. */
    Bytes Bmp;
    Bmp.U8('B').U8('M').U32(54 + 16 + 8).U32(0).U32(54 + 16);
    Bmp.U32(40).U32(3).U32(2).U16(1).U16(8).U32(0).U32(0).U32(0).U32(0).U32(4).U32(0);
    Bmp.U32(0x000000).U32(0xFF0000).U32(0x00FF00).U32(0x0000FF);
    Bmp.U8(0).U8(1).U8(2).U8(0).U8(3).U8(2).U8(1).U8(0);
    Bytes Tga;
    Tga.U8(0).U8(0).U8(10).U16(0).U16(0).U8(0).U16(0).U16(0).U16(3).U16(2).U8(32).U8(0x20);
    Tga.U8(0x85).U8(1).U8(2).U8(3).U8(200);

    for (const std::vector<uint8_t> &File : { Written(B), std::vector<uint8_t>(Bmp), std::vector<uint8_t>(Tga) }) {
        Bitmap *Read = nullptr;
        EXPECT_GT(FailUntilSuccess([&](int32_t Allowed) {
            return (Read = ReadWithAllocations(File, Allowed)) != nullptr;
        }), 0);
        Bitmap_Destroy(&Read);
    }
    Bitmap_Destroy(&B);
    EXPECT_TRUE(NoBitmapLeft());
}

} // namespace
