/*
 * Bitmap files: "LnBm" encodings and round trips, BMP and TGA readers on
 * hand-made files, damaged files, and ImageMagick as the independent peer
 * for BMP and TGA files of generated pictures.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"
#include "VFile/VFile.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Gives gtest a global environment whose TearDown calls VFS_ReleaseRegistry once, after every test
// in the program has run. gtest takes ownership of the object passed to AddGlobalTestEnvironment.
class RegistryEnvironment : public ::testing::Environment {
public:
    void TearDown() override { VFS_ReleaseRegistry(); }
};
// The pointer is kept only so that the registration runs during static initialisation, before the
// tests start.
const auto *Registry = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

// Opens a memory file that starts empty, writes B into it and copies the buffer that
// VFS_GetContext reports into a vector before the file is closed. With Result given, the caller
// checks the write's return value; without it, a return of 1 is expected.
std::vector<uint8_t> WriteToMemory(Bitmap *B, int *Result = nullptr)
{
    // Empty is the initial context: no data and size zero. Now receives the data pointer and size
    // once the write is done.
    VFSMemoryContext Empty = { nullptr, 0 }, Now = { nullptr, 0 };
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Empty, VFS_MODE_CREATE);
    EXPECT_NE(File, nullptr);
    int R = Bitmap_WriteToFile(B, File);
    if (Result)
        *Result = R;
    else
        EXPECT_EQ(R, 1);
    EXPECT_EQ(VFS_GetContext(File, &Now, sizeof(Now)), 1);
    std::vector<uint8_t> Bytes((uint8_t *)Now.Data, (uint8_t *)Now.Data + Now.Size);
    VFS_Close(File);
    return Bytes;
}

// Opens a read-mode memory file over the vector's own bytes, loads one bitmap from it and closes
// the file. The caller destroys the result; it is null when loading fails.
Bitmap *ReadFromMemory(const std::vector<uint8_t> &Bytes)
{
    VFSMemoryContext Block = { (void *)Bytes.data(), (int32_t)Bytes.size() };
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ);
    EXPECT_NE(File, nullptr);
    Bitmap *B = Bitmap_CreateFromFile(File);
    VFS_Close(File);
    return B;
}

/* Fills the levels Low..High of B with a pattern, committing each. */
void FillLevels(Bitmap *B, int32_t Low, int32_t High, uint32_t Seed)
{
    Bitmap *Views[8];
    ASSERT_EQ(Bitmap_WriteLock(B, Views, Low, High), 1);
    for (int32_t I = 0; I <= High - Low; I++) {
        uint8_t *Bits = (uint8_t *)Bitmap_GetBits(Views[I]);
        // The count uses Stride rather than Width, so row padding is filled as well.
        size_t Bytes = (size_t)Views[I]->Info.Stride * Views[I]->Info.Height *
                       PixelFormat_BytesPerPixel(Views[I]->Info.Format);
        for (size_t K = 0; K < Bytes; K++)
            Bits[K] = (uint8_t)(K * 31 + Seed * 7 + I * 13);
    }
    ASSERT_EQ(Bitmap_UnlockArray(Views, High - Low + 1, 1), 1);
}

// Compares level Level of A and B row by row, over only the Width pixels of each row, so stride
// padding may differ. Both bitmaps must share A's pixel format and dimensions, since A's bytes per
// pixel and A's level sizes are used for both.
bool SameLevel(Bitmap *A, Bitmap *B, int32_t Level)
{
    uint32_t Bpp = PixelFormat_BytesPerPixel(A->Info.Format);
    int32_t  W = Bitmap_LevelSize(A->Info.Width, Level), H = Bitmap_LevelSize(A->Info.Height, Level);
    for (int32_t Y = 0; Y < H; Y++)
        if (memcmp(A->Bits[Level] + (size_t)Y * Bitmap_LevelSize(A->Info.Stride, Level) * Bpp,
                   B->Bits[Level] + (size_t)Y * Bitmap_LevelSize(B->Info.Stride, Level) * Bpp, (size_t)W * Bpp))
            return false;
    return true;
}

// Each case fixes the header bytes: the "LnBm" magic, 0x40 at byte 4, the flags byte, the format
// and 0x01 at byte 7. The size field that follows takes 1, 4 or 2 bytes depending on the picture.
// In the four-byte case 300 is 0x012C, written low byte first, followed by the height 20 in the
// same way.
TEST(LnBm, SizeEncodings)
{
    struct Case {
        int32_t W, H;
        uint8_t Flags;
        std::vector<uint8_t> Size;
    } Cases[] = {
        { 256, 128, 0x01, { 0x87 } },
        { 300, 20, 0x00, { 0x2C, 0x01, 20, 0 } },
        { 100, 60, 0x20, { 100, 60 } },
    };
    for (const Case &C : Cases) {
        Bitmap *B = Bitmap_Create(C.W, C.H, 1, PIXFMT_8BIT_GRAY);
        std::vector<uint8_t> Bytes = WriteToMemory(B);
        // The minimum is 8 fixed bytes, the size field and the end byte.
        ASSERT_GE(Bytes.size(), 8 + C.Size.size() + 1);
        EXPECT_EQ(memcmp(Bytes.data(), "LnBm", 4), 0);
        EXPECT_EQ(Bytes[4], 0x40);
        EXPECT_EQ(Bytes[5], C.Flags);
        EXPECT_EQ(Bytes[6], PIXFMT_8BIT_GRAY);
        EXPECT_EQ(Bytes[7], 0x01);
        EXPECT_EQ(std::vector<uint8_t>(Bytes.begin() + 8, Bytes.begin() + 8 + (long)C.Size.size()), C.Size);
        EXPECT_EQ(Bytes.back(), 0x0F);                          /* no pixels: only the end byte */
        Bitmap *Back = ReadFromMemory(Bytes);
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Bitmap_Width(Back), C.W);
        EXPECT_EQ(Bitmap_Height(Back), C.H);
        Bitmap_Destroy(&Back);
        Bitmap_Destroy(&B);
    }
}

// Level 0 and level 3 are supplied through write locks. Levels 1 and 2 are only built by a read
// lock and never committed, so the writer emits blocks for levels 0 and 3 alone.
TEST(LnBm, SkipsUnmodifiedLevels)
{
    Bitmap *B = Bitmap_Create(8, 8, 4, PIXFMT_8BIT_GRAY);
    FillLevels(B, 0, 0, 1);
    Bitmap *Views[4];
    ASSERT_EQ(Bitmap_ReadLock(B, Views, 0, 3), 1);              /* builds 1-3, unmodified */
    // Unlocking with 0 does not commit, so the read-locked levels stay unmodified.
    Bitmap_UnlockArray(Views, 4, 0);
    FillLevels(B, 3, 3, 2);
    std::vector<uint8_t> Bytes = WriteToMemory(B);
    /* header 9, block 0 (1 + 64), block 3 (1 + 1), end */
    ASSERT_EQ(Bytes.size(), 9u + 65 + 2 + 1);
    EXPECT_EQ(Bytes[7], 0x34);
    EXPECT_EQ(Bytes[9], 0x00);
    EXPECT_EQ(Bytes[9 + 65], 0x03);
    EXPECT_EQ(Bytes.back(), 0x0F);
    Bitmap_Destroy(&B);
}

// No pixels are filled, so the file holds only the header, one palette block and the end byte. A
// 256-entry palette is tagged with format|0x20 and has no count byte, giving 256*3 = 768 bytes. A
// 16-entry palette has a count byte after the tag and 16*3 = 48 bytes.
TEST(LnBm, PaletteBlocks)
{
    for (int32_t Size : { 256, 16 }) {
        Bitmap *B = Bitmap_Create(2, 2, 1, PIXFMT_8BIT_PAL);
        Palette *P = Palette_Create(PIXFMT_24BIT_RGB, Size);
        Bitmap_SetPalette(B, P);
        Palette_Destroy(&P);
        std::vector<uint8_t> Bytes = WriteToMemory(B);
        EXPECT_EQ(Bytes[5], 0x08 | 0x01);
        if (Size == 256) {
            EXPECT_EQ(Bytes[9], PIXFMT_24BIT_RGB | 0x20);
            EXPECT_EQ(Bytes.size(), 9u + 1 + 768 + 1);
        } else {
            EXPECT_EQ(Bytes[9], PIXFMT_24BIT_RGB);
            EXPECT_EQ(Bytes[10], 16);
            EXPECT_EQ(Bytes.size(), 9u + 2 + 48 + 1);
        }
        Bitmap_Destroy(&B);
    }
}

// Walks every pixel format from PIXFMT_8BIT_PAL up to, but not including, PIXFMT_WAVELET. Each
// bitmap carries three supplied levels, a colour key and an 8-bit alpha map, and the palettised
// format also gets a 200-entry ARGB palette. The file must restore each of these and write back to
// identical bytes.
TEST(LnBm, RoundTripsEveryFormat)
{
    for (PixelFormat F = PIXFMT_8BIT_PAL; F < PIXFMT_WAVELET; F++) {
        SCOPED_TRACE(PixelFormat_GetName(F));
        Bitmap *B = Bitmap_Create(13, 7, 3, F);
        if (F == PIXFMT_8BIT_PAL) {
            Palette *P = Palette_Create(PIXFMT_32BIT_ARGB, 200);
            for (int32_t I = 0; I < 200; I++)
                Palette_SetEntry(P, I, 0x01020304u * (uint32_t)I);
            Bitmap_SetPalette(B, P);
            Palette_Destroy(&P);
        }
        FillLevels(B, 0, 2, (uint32_t)F);                       /* every level supplied */
        // The key is chosen to fit the pixel width: one-byte formats get 0x7F, the rest 0x0102.
        uint32_t Key = PixelFormat_BytesPerPixel(F) == 1 ? 0x7Fu : 0x0102u;
        ASSERT_EQ(Bitmap_SetColorKey(B, 1, Key, 0), 1);
        Bitmap *Alpha = Bitmap_Create(13, 7, 1, PIXFMT_8BIT_GRAY);
        FillLevels(Alpha, 0, 0, 99);
        ASSERT_EQ(Bitmap_SetAlpha(B, Alpha), 1);
        Bitmap_Destroy(&Alpha);

        std::vector<uint8_t> Bytes = WriteToMemory(B);
        Bitmap *Back = ReadFromMemory(Bytes);
        ASSERT_NE(Back, nullptr);
        EXPECT_EQ(Back->Info.Format, F);
        EXPECT_EQ(Back->Info.Width, 13);
        EXPECT_EQ(Back->Info.Height, 7);
        EXPECT_EQ(Back->Info.MaximumMip, 2);
        EXPECT_EQ(Bitmap_GetMipCount(Back), 3);
        uint32_t BackKey = 0;
        EXPECT_EQ(Bitmap_GetColorKey(Back, &BackKey), 1);
        EXPECT_EQ(BackKey, Key);
        for (int32_t L = 0; L <= 2; L++) {
            ASSERT_NE(Back->Bits[L], nullptr);
            EXPECT_TRUE(SameLevel(B, Back, L)) << L;
            // Every level read from a file counts as supplied, so a second write emits all three
            // blocks again.
            EXPECT_EQ(Back->Modified[L], 1);
        }
        if (F == PIXFMT_8BIT_PAL) {
            Palette *P = Bitmap_GetPalette(Back);
            ASSERT_NE(P, nullptr);
            EXPECT_EQ(Palette_GetSize(P), 200);
            EXPECT_EQ(Palette_GetFormat(P), PIXFMT_32BIT_ARGB);
            uint32_t Entry;
            Palette_GetEntry(P, 199, &Entry);
            EXPECT_EQ(Entry, 0x01020304u * 199u);
        }
        ASSERT_NE(Bitmap_GetAlpha(Back), nullptr);
        EXPECT_TRUE(SameLevel(Bitmap_GetAlpha(B), Bitmap_GetAlpha(Back), 0));
        /* Writing again gives the same bytes. */
        EXPECT_EQ(WriteToMemory(Back), Bytes);
        Bitmap_Destroy(&Back);
        Bitmap_Destroy(&B);
    }
}

// Two files are joined end to end and read through one handle. The second Bitmap_CreateFromFile
// succeeds only if the first stops right after its own end byte and leaves the position there.
TEST(LnBm, EmbeddedBitmapsAreReadFromTheCurrentPosition)
{
    Bitmap *A = Bitmap_Create(4, 4, 1, PIXFMT_565_RGB), *B = Bitmap_Create(3, 5, 1, PIXFMT_24BIT_BGR);
    FillLevels(A, 0, 0, 1);
    FillLevels(B, 0, 0, 2);
    std::vector<uint8_t> Bytes = WriteToMemory(A), Second = WriteToMemory(B);
    Bytes.insert(Bytes.end(), Second.begin(), Second.end());
    VFSMemoryContext Block = { Bytes.data(), (int32_t)Bytes.size() };
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ);
    Bitmap *A2 = Bitmap_CreateFromFile(File), *B2 = Bitmap_CreateFromFile(File);
    VFS_Close(File);
    ASSERT_NE(A2, nullptr);
    ASSERT_NE(B2, nullptr);
    EXPECT_TRUE(SameLevel(A, A2, 0));
    EXPECT_TRUE(SameLevel(B, B2, 0));
    for (Bitmap **P : { &A, &B, &A2, &B2 })
        Bitmap_Destroy(P);
}

// Writes a file by path with a null system, reads it back by name, and expects a path that does
// not exist to give null. The file and the temporary directory are removed afterwards.
TEST(LnBm, WritesTheDriverCopysChangesAndByName)
{
    char Dir[] = "/tmp/lnbmXXXXXX";
    ASSERT_NE(mkdtemp(Dir), nullptr);
    std::string Path = std::string(Dir) + "/pic.lnbm";
    Bitmap *B = Bitmap_Create(4, 2, 1, PIXFMT_32BIT_ARGB);
    FillLevels(B, 0, 0, 5);
    ASSERT_EQ(Bitmap_WriteToFileName(B, nullptr, Path.c_str()), 1);
    Bitmap *Back = Bitmap_CreateFromFileName(nullptr, Path.c_str());
    ASSERT_NE(Back, nullptr);
    EXPECT_TRUE(SameLevel(B, Back, 0));
    EXPECT_EQ(Bitmap_CreateFromFileName(nullptr, (std::string(Dir) + "/missing").c_str()), nullptr);
    Bitmap_Destroy(&Back);
    Bitmap_Destroy(&B);
    unlink(Path.c_str());
    rmdir(Dir);
}

/*
 * A file system that takes every write and only finds out at close that
 * the bytes could not be kept (as one that writes its directory or its
 * buffers then would).
 */
int   FailingCloseHandle;
void *AnyFinder(VFSFile *, void *, const char *) { return nullptr; }
int   NoFinderNext(void *) { return 0; }
int   NoFinderProps(void *, VFSProperties *) { return 0; }
void  NoFinderDestroy(void *) {}
void *OpenRoot(VFSFile *, const char *, const void *, uint32_t) { return &FailingCloseHandle; }
int   NoContext(void *, void *, int32_t) { return 0; }
void *OpenAnything(VFSFile *, void *, const char *, const void *, uint32_t) { return &FailingCloseHandle; }
int   NoName(VFSFile *, void *, const char *) { return 0; }
int   NoRename(VFSFile *, void *, const char *, const char *) { return 0; }
int   NoReserved(void *, void *) { return 0; }
int   CloseFails(void *) { return 0; }
int   NoReadLine(void *, char *, int32_t) { return 0; }
int   NoRead(void *, void *, int32_t) { return 0; }
// Every write reports success, so a failure can only show up through CloseFails.
int   TakeWrite(void *, const void *, int32_t) { return 1; }
int   NoSeek(void *, int32_t, int32_t) { return 0; }
int   NoEnd(void *) { return 0; }
int   NoPosition(void *, int32_t *) { return 0; }
int   NoSize(void *, int32_t) { return 0; }
int   NoAttributes(void *, uint32_t) { return 0; }
int   NoTime(void *, const VFSTime *) { return 0; }
int   NoUserData(void *, const VFSUserData *) { return 0; }
// Entries are positional and must follow the field order of VFSSystemOps. NoName, NoPosition and
// NoFinderProps each fill two slots.
const VFSSystemOps FailingCloseSystem = {
    AnyFinder, NoFinderNext, NoFinderProps, NoFinderDestroy, OpenRoot, NoContext, OpenAnything, NoName,
    NoRename, NoName, NoReserved, CloseFails, NoReadLine, NoRead, TakeWrite, NoSeek,
    NoEnd, NoPosition, NoPosition, NoFinderProps, NoSize, NoAttributes, NoTime, NoUserData,
};

// Registers the system above, opens its root as a directory and writes by name into it. The write
// is expected to return 0 and log an error because the close fails. Closing the root also goes
// through CloseFails, which is why its result is 0.
TEST(LnBm, WritingReportsAFailedClose)
{
    int32_t Type = 0;
    ASSERT_EQ(VFS_RegisterSystem(&FailingCloseSystem, &Type), 1);
    VFSFile *System = VFS_OpenSystem(nullptr, Type, "", nullptr, VFS_MODE_DIRECTORY);
    ASSERT_NE(System, nullptr);
    Bitmap *B = Bitmap_Create(4, 2, 1, PIXFMT_32BIT_ARGB);
    FillLevels(B, 0, 0, 5);
    ErrorLog_Clear();
    EXPECT_EQ(Bitmap_WriteToFileName(B, System, "pic.lnbm"), 0);
    EXPECT_GT(ErrorLog_GetCount(), 0);
    Bitmap_Destroy(&B);
    EXPECT_EQ(VFS_Close(System), 0);
    // Releases the registry here so that the registered type does not remain for the tests that
    // follow.
    VFS_ReleaseRegistry();
}

// The source file has a 256-entry palette and two supplied levels, so header, palette and pixel
// blocks all appear among the cut points.
TEST(BitmapFiles, DamagedFilesGiveNull)
{
    Bitmap *B = Bitmap_Create(5, 3, 2, PIXFMT_8BIT_PAL);
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 256);
    Bitmap_SetPalette(B, P);
    Palette_Destroy(&P);
    FillLevels(B, 0, 1, 3);
    std::vector<uint8_t> Bytes = WriteToMemory(B);
    Bitmap_Destroy(&B);
    /* Every truncation fails cleanly. */
    for (size_t Length = 0; Length + 1 < Bytes.size(); Length++) {
        ErrorLog_Clear();
        Bitmap *Cut = ReadFromMemory(std::vector<uint8_t>(Bytes.begin(), Bytes.begin() + (long)Length));
        EXPECT_EQ(Cut, nullptr) << Length;
        EXPECT_GT(ErrorLog_GetCount(), 0);
    }
    std::vector<uint8_t> Bad = Bytes;
    Bad[4] = 0x50;                                              /* version */
    EXPECT_EQ(ReadFromMemory(Bad), nullptr);
    Bad = Bytes;
    // PIXFMT_WAVELET is the first format outside the range the round-trip loop covers.
    Bad[6] = PIXFMT_WAVELET;
    EXPECT_EQ(ReadFromMemory(Bad), nullptr);
    Bad = Bytes;
    Bad[9] |= 0x40;                                             /* compressed palette */
    EXPECT_EQ(ReadFromMemory(Bad), nullptr);
    std::vector<uint8_t> Junk(64, 'x');
    EXPECT_EQ(ReadFromMemory(Junk), nullptr);
}

/* A little-endian writer for hand-made files. */
struct Bytes : std::vector<uint8_t> {
    Bytes &U8(uint32_t V) { push_back((uint8_t)V); return *this; }
    Bytes &U16(uint32_t V) { return U8(V).U8(V >> 8); }
    Bytes &U32(uint32_t V) { return U16(V).U16(V >> 16); }
};

// Builds a 54-byte BMP header, made of the 14-byte file header and the 40-byte info header, with
// 24 bits per pixel and no compression. The pixels follow in the order given, each row padded with
// 0xEE to a multiple of 4. Width 3 gives (9 + 3) & ~3 = 12 row bytes and a file size of 54 + 12*2
// = 126. A negative Height is stored as given, and abs(Height) rows are written. The tests patch
// offsets 10 (pixel offset), 18 (width), 22 (height), 28 (bit count) and 30 (compression).
Bytes Bmp24(int32_t Width, int32_t Height, const std::vector<uint32_t> &RowsInFileOrder)
{
    int32_t RowBytes = (Width * 3 + 3) & ~3;
    Bytes B;
    B.U8('B').U8('M').U32(54 + RowBytes * (uint32_t)abs(Height)).U32(0).U32(54);
    B.U32(40).U32((uint32_t)Width).U32((uint32_t)Height).U16(1).U16(24).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    for (int32_t Y = 0; Y < abs(Height); Y++) {
        for (int32_t X = 0; X < Width; X++) {
            uint32_t C = RowsInFileOrder[(size_t)(Y * Width + X)];
            // Each value is 0xRRGGBB, so 0x010203 is stored as 03 02 01.
            B.U8(C).U8(C >> 8).U8(C >> 16);                     /* B, G, R */
        }
        for (int32_t Pad = Width * 3; Pad < RowBytes; Pad++)
            B.U8(0xEE);
    }
    return B;
}

// Reads pixel (X, Y) of level 0 of a three-byte format. Stride counts pixels, so it is scaled by 3
// along with X.
uint32_t Pixel24(Bitmap *B, int32_t X, int32_t Y)
{
    uint8_t *At = B->Bits[0] + ((size_t)Y * B->Info.Stride + X) * 3;
    return PixelFormat_GetPixel(B->Info.Format, &At);
}

TEST(Bmp, RowPaddingAndOrientation)
{
    /* 3 x 2, bottom-up: rows of 12 bytes of which 9 are used. */
    Bitmap *B = ReadFromMemory(Bmp24(3, 2, { 0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112 }));
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Info.Format, PIXFMT_24BIT_BGR);
    // The file rows are 12 bytes, but the loaded bitmap's stride is 4 pixels for width 3.
    EXPECT_EQ(B->Info.Stride, 4);
    EXPECT_EQ(B->Info.HasColorKey, 0);
    int R, G, Bl, A;
    PixelFormat_DecomposePixel(PIXFMT_24BIT_BGR, Pixel24(B, 0, 1), &R, &G, &Bl, &A);
    EXPECT_EQ(R, 1); EXPECT_EQ(G, 2); EXPECT_EQ(Bl, 3);          /* the first file row is the bottom */
    // Pixel (2, 0) comes from the end of the second file row, 0x101112, so red is 0x10.
    PixelFormat_DecomposePixel(PIXFMT_24BIT_BGR, Pixel24(B, 2, 0), &R, &G, &Bl, &A);
    EXPECT_EQ(R, 0x10);
    Bitmap_Destroy(&B);

    B = ReadFromMemory(Bmp24(3, -2, { 0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112 }));
    ASSERT_NE(B, nullptr);
    PixelFormat_DecomposePixel(PIXFMT_24BIT_BGR, Pixel24(B, 0, 0), &R, &G, &Bl, &A);
    EXPECT_EQ(R, 1);                                            /* top-down */
    Bitmap_Destroy(&B);

    Bytes Bad = Bmp24(3, 2, std::vector<uint32_t>(6, 0));
    Bad[30] = 1;                                                /* RLE compression */
    EXPECT_EQ(ReadFromMemory(Bad), nullptr);
    Bad = Bmp24(3, 2, std::vector<uint32_t>(6, 0));
    Bad[28] = 4;                                                /* 4 bits per pixel */
    EXPECT_EQ(ReadFromMemory(Bad), nullptr);
    Bad = Bmp24(3, 2, std::vector<uint32_t>(6, 0));
    Bad[10] = 20;                                               /* pixel data inside the headers */
    EXPECT_EQ(ReadFromMemory(Bad), nullptr);
}

/* Header sizes at and near the 32-bit limits are refused cleanly, never computed with overflow. */
TEST(Bmp, SizesNearThe32BitLimitAreRefused)
{
    const uint32_t Widths[]  = { 0x7FFFFFFFu, 0x7FFFFFFEu, 0x7FFFFFFDu, 0x7FFFFFFCu, 0x80000000u, 0xFFFFFFFFu,
                                 0x40000000u, 0x2AAAAAABu, 0 };
    const uint32_t Heights[] = { 2, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0 };
    const uint16_t Depths[]  = { 8, 16, 24, 32 };
    for (uint32_t Width : Widths)
        for (uint32_t Height : Heights)
            for (uint16_t Depth : Depths) {
                Bytes Header = Bmp24(3, 2, std::vector<uint32_t>(6, 0));
                for (int K = 0; K < 4; K++) {
                    Header[18 + K] = (uint8_t)(Width >> (8 * K));
                    Header[22 + K] = (uint8_t)(Height >> (8 * K));
                }
                Header[28] = (uint8_t)Depth;
                ErrorLog_Clear();
                EXPECT_EQ(ReadFromMemory(Header), nullptr) << std::hex << Width << " x " << Height << ", " << Depth;
                EXPECT_GT(ErrorLog_GetCount(), 0);
            }
}

// Builds an 18-byte TGA header: no ID field, no colour map, an all-zero colour map spec, a zero
// origin, the width, height, depth and descriptor, followed by Data. The optional footer is two
// zero 32-bit offsets and the 18-byte signature, counting its terminating NUL.
Bytes Tga(uint8_t Type, uint8_t Depth, uint8_t Descriptor, int32_t Width, int32_t Height, const Bytes &Data,
          bool Footer = false)
{
    Bytes B;
    B.U8(0).U8(0).U8(Type).U16(0).U16(0).U8(0).U16(0).U16(0).U16((uint32_t)Width).U16((uint32_t)Height);
    B.U8(Depth).U8(Descriptor);
    B.insert(B.end(), Data.begin(), Data.end());
    if (Footer) {
        B.U32(0).U32(0);
        const char Signature[] = "TRUEVISION-XFILE.";
        B.insert(B.end(), Signature, Signature + 18);
    }
    return B;
}

// Type 2 is uncompressed true-colour. With descriptor bit 0x20 the first file pixel (1, 2, 3)
// becomes row 0; without it the rows are reversed, so row 0 starts with 4.
TEST(Tga, OrientationByDescriptor)
{
    Bytes Data;
    Data.U8(1).U8(2).U8(3).U8(4).U8(5).U8(6);                  /* two BGR pixels: first row, second row */
    Bitmap *Top = ReadFromMemory(Tga(2, 24, 0x20, 1, 2, Data));
    Bitmap *Bottom = ReadFromMemory(Tga(2, 24, 0x00, 1, 2, Data));
    ASSERT_NE(Top, nullptr);
    ASSERT_NE(Bottom, nullptr);
    EXPECT_EQ(Top->Bits[0][0], 1);
    EXPECT_EQ(Bottom->Bits[0][0], 4);
    EXPECT_EQ(Top->Info.Stride, 4);
    Bitmap_Destroy(&Top);
    Bitmap_Destroy(&Bottom);
}

// Type 10 is run-length true-colour, and descriptor 0x28 means top-left origin with 8 alpha bits.
// Packet 0x81 repeats one BGRA pixel 1 + 1 = 2 times; packet 0x00 holds one raw pixel. Colour is
// kept as 24-bit BGR and alpha as a separate gray map, while the preferred format reports ARGB.
TEST(Tga, ThirtyTwoBitsGiveAnAlphaMap)
{
    Bytes Data;
    Data.U8(0x81).U8(1).U8(2).U8(3).U8(200);                   /* RLE: one pixel twice */
    Data.U8(0x00).U8(9).U8(8).U8(7).U8(10);                    /* raw: one pixel */
    Bitmap *B = ReadFromMemory(Tga(10, 32, 0x28, 3, 1, Data, true));
    ASSERT_NE(B, nullptr);
    EXPECT_EQ(B->Info.Format, PIXFMT_24BIT_BGR);
    EXPECT_EQ(Bitmap_GetPreferredFormat(B), PIXFMT_32BIT_ARGB);
    Bitmap *Alpha = Bitmap_GetAlpha(B);
    ASSERT_NE(Alpha, nullptr);
    EXPECT_EQ(Alpha->Info.Format, PIXFMT_8BIT_GRAY);
    EXPECT_EQ(Alpha->Bits[0][0], 200);
    EXPECT_EQ(Alpha->Bits[0][1], 200);
    EXPECT_EQ(Alpha->Bits[0][2], 10);
    // Byte 6 is the first byte of the third pixel, the raw one.
    EXPECT_EQ(B->Bits[0][6], 9);
    Bitmap_Destroy(&B);

    /* Runs do not spill past the picture; a short file fails. */
    Bytes Long;
    // 0xFF asks for a run of 128 pixels, but the picture has only 2x2 = 4, and the reader still
    // succeeds.
    Long.U8(0xFF).U8(1).U8(2).U8(3);
    Bitmap *Clipped = ReadFromMemory(Tga(10, 24, 0, 2, 2, Long));
    ASSERT_NE(Clipped, nullptr);
    Bitmap_Destroy(&Clipped);
    Bytes Short;
    // 0x05 is a raw packet of 6 pixels that needs 18 bytes, but only 3 follow.
    Short.U8(0x05).U8(1).U8(2).U8(3);
    EXPECT_EQ(ReadFromMemory(Tga(10, 24, 0, 2, 2, Short)), nullptr);
    EXPECT_EQ(ReadFromMemory(Tga(3, 8, 0, 2, 2, Short)), nullptr);  /* grey TGA: not a bitmap file */
}

/* ---- ImageMagick as the peer ---- */

struct TempDir {
    std::string Path;
    // mkdtemp fills Name in place. On failure Path is left empty.
    TempDir()
    {
        char Name[] = "/tmp/bitmappeerXXXXXX";
        Path = mkdtemp(Name) ? Name : "";
    }
    // Removes the directory and everything in it through the shell, with the path in single
    // quotes.
    ~TempDir() { std::system(("rm -rf '" + Path + "'").c_str()); }
};

// Discards the command's output and is true only when the shell reports exit status 0.
bool RunCommand(const std::string &Command)
{
    return std::system((Command + " >/dev/null 2>&1").c_str()) == 0;
}

// Gives the whole file as bytes, or an empty vector when it cannot be opened.
std::vector<uint8_t> ReadAll(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

/* A generated picture: gradients, a disc of translucency, about 120 colours when Few. */
std::vector<uint8_t> GeneratedRgba(int32_t W, int32_t H, bool Few)
{
    std::vector<uint8_t> Rgba;
    for (int32_t Y = 0; Y < H; Y++)
        for (int32_t X = 0; X < W; X++) {
            int Inside = (X - W / 2) * (X - W / 2) + (Y - H / 2) * (Y - H / 2) < W * H / 8;
            if (Few) {
                Rgba.push_back((uint8_t)(X * 255 / W / 32 * 32));
                Rgba.push_back((uint8_t)(Y * 255 / H / 32 * 32));
                Rgba.push_back(Inside ? 200 : 40);
                Rgba.push_back(255);
            } else {
                Rgba.push_back((uint8_t)(X * 255 / W));
                Rgba.push_back((uint8_t)(Y * 255 / H));
                Rgba.push_back((uint8_t)((X * Y) % 256));
                Rgba.push_back(Inside ? (uint8_t)(X * 7) : 255);
            }
        }
    return Rgba;
}

/* Our reading of File as R, G, B, A bytes, top row first. */
std::vector<uint8_t> OurPixels(const std::string &File, int32_t *W, int32_t *H)
{
    Bitmap *B = Bitmap_CreateFromFileName(nullptr, File.c_str());
    if (!B)
        return {};
    Bitmap *View = nullptr;
    std::vector<uint8_t> Rgba;
    *W = Bitmap_Width(B);
    *H = Bitmap_Height(B);
    if (Bitmap_ReadLockFormat(B, &View, 0, 0, PIXFMT_32BIT_ABGR, 0, 0)) {
        const uint8_t *Bits = (const uint8_t *)Bitmap_GetBits(View);
        for (int32_t Y = 0; Y < *H; Y++)
            Rgba.insert(Rgba.end(), Bits + (size_t)Y * View->Info.Stride * 4,
                        Bits + (size_t)Y * View->Info.Stride * 4 + (size_t)*W * 4);
        Bitmap_Unlock(View, 0);
    }
    Bitmap_Destroy(&B);
    return Rgba;
}

/* Rewrites a bottom-up BMP as a top-down one: rows reversed, height negated. */
void MakeTopDown(const std::string &Path)
{
    std::vector<uint8_t> B = ReadAll(Path);
    uint32_t Offset = B[10] | B[11] << 8 | B[12] << 16 | (uint32_t)B[13] << 24;
    int32_t Width = B[18] | B[19] << 8, Height = B[22] | B[23] << 8;
    int32_t Bpp = B[28] / 8;
    size_t RowBytes = (size_t)((Width * Bpp + 3) & ~3);
    std::vector<uint8_t> Out(B.begin(), B.begin() + Offset);
    for (int32_t Y = Height - 1; Y >= 0; Y--)
        Out.insert(Out.end(), B.begin() + Offset + (long)(Y * RowBytes), B.begin() + Offset + (long)((Y + 1) * RowBytes));
    int32_t Negative = -Height;
    memcpy(&Out[22], &Negative, 4);
    std::ofstream(Path, std::ios::binary).write((const char *)Out.data(), (std::streamsize)Out.size());
}

// Each case writes the generated raw RGBA and has ImageMagick convert it to the target file,
// optionally flipped to top-down. ImageMagick then turns that file back into raw RGBA,
// auto-oriented, and the result is compared with our reading of the same file byte by byte. Alpha
// is compared only in the TGA cases. At most five mismatches are reported, but all of them are
// counted.
TEST(ImageMagickPeer, EveryPixelAgrees)
{
    struct Case {
        const char *Name, *Options, *Output;
        bool Few, TopDown, CompareAlpha;
    } Cases[] = {
        { "BMP 8-bit palettised", "-alpha off -type Palette -compress None", "BMP3:%s/p.bmp", true, false, false },
        { "BMP 8-bit palettised top-down", "-alpha off -type Palette -compress None", "BMP3:%s/p.bmp", true, true, false },
        { "BMP 24-bit", "-alpha off", "BMP3:%s/p.bmp", false, false, false },
        { "BMP 24-bit top-down", "-alpha off", "BMP3:%s/p.bmp", false, true, false },
        { "BMP 32-bit", "-define bmp3:alpha=true", "BMP3:%s/p.bmp", false, false, false },
        { "TGA 24-bit", "-alpha off", "TGA:%s/p.tga", false, false, true },
        { "TGA 24-bit run-length", "-alpha off -compress RLE", "TGA:%s/p.tga", false, false, true },
        { "TGA 32-bit top-left", "-orient TopLeft", "TGA:%s/p.tga", false, false, true },
        { "TGA 32-bit run-length bottom-left", "-compress RLE -orient BottomLeft", "TGA:%s/p.tga", false, false, true },
        { "TGA 32-bit run-length top-left", "-compress RLE -orient TopLeft", "TGA:%s/p.tga", false, false, true },
    };
    if (!RunCommand("convert -version"))
        GTEST_SKIP() << "ImageMagick is not installed";
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        TempDir Dir;
        const int32_t W = 37, H = 23;
        std::vector<uint8_t> Picture = GeneratedRgba(W, H, C.Few);
        std::ofstream(Dir.Path + "/in.rgba", std::ios::binary).write((const char *)Picture.data(), (std::streamsize)Picture.size());
        char Output[256];
        snprintf(Output, sizeof(Output), C.Output, Dir.Path.c_str());
        // The output spec is a format prefix, a colon and the path; the file path is the text
        // after the first colon.
        std::string File = strchr(Output, ':') + 1;
        // The size 37x23 in the command must match W and H.
        ASSERT_TRUE(RunCommand("convert -size 37x23 -depth 8 rgba:" + Dir.Path + "/in.rgba " + C.Options + " " + Output));
        if (C.TopDown)
            MakeTopDown(File);
        ASSERT_TRUE(RunCommand("convert " + File + " -auto-orient -depth 8 rgba:" + Dir.Path + "/peer.rgba"));
        std::vector<uint8_t> Peer = ReadAll(Dir.Path + "/peer.rgba");
        int32_t OurW = 0, OurH = 0;
        std::vector<uint8_t> Ours = OurPixels(File, &OurW, &OurH);
        ASSERT_EQ(OurW, W);
        ASSERT_EQ(OurH, H);
        ASSERT_EQ(Ours.size(), Peer.size());
        int Differences = 0;
        for (size_t I = 0; I < Ours.size(); I++) {
            if (I % 4 == 3 && !C.CompareAlpha)
                continue;
            if (Ours[I] != Peer[I] && Differences++ < 5)
                ADD_FAILURE() << "byte " << I << " (pixel " << I / 4 << "): ours " << (int)Ours[I] << " peer "
                              << (int)Peer[I];
        }
        EXPECT_EQ(Differences, 0);
    }
}

} // namespace
