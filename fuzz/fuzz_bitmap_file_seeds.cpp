/*
 * fuzz_bitmap_file_seeds DIR - writes small bitmap files of every reader
 * into DIR: "LnBm" files written by the engine (keys, palettes, mip levels,
 * alpha maps), BMP files of 8, 16, 24 and 32 bits and TGA files of types
 * 1, 2, 9 and 10.
 */
#include "Bitmap/Bitmap.h"
#include "Bitmap/Palette.h"
#include "VFile/VFile.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

// Directory is set once by main from its argument, and SeedNumber gives each Save the next name,
// so the files come out as seed0, seed1 and so on in the order of the calls.
static std::string Directory;
static int         SeedNumber;

static void Save(const std::vector<uint8_t> &Bytes)
{
    // The number is taken before the open, so a file that cannot be created still uses up its name
    // and is skipped without an error.
    std::string Name = Directory + "/seed" + std::to_string(SeedNumber++);
    FILE *F = fopen(Name.c_str(), "wb");
    if (!F)
        return;
    fwrite(Bytes.data(), 1, Bytes.size(), F);
    fclose(F);
}

static void Fill(Bitmap *B, int32_t Low, int32_t High)
{
    Bitmap *Views[8];
    if (!Bitmap_WriteLock(B, Views, Low, High))
        return;
    for (int32_t I = 0; I <= High - Low; I++) {
        BitmapInfo Info;
        Bitmap_GetInfo(Views[I], &Info, NULL);
        uint8_t *Bits = (uint8_t *)Bitmap_GetBits(Views[I]);
        // Stride is multiplied by bytes per pixel here, so it is taken as pixels per row.
        size_t   Bytes = (size_t)Info.Stride * Info.Height * PixelFormat_BytesPerPixel(Info.Format);
        for (size_t K = 0; K < Bytes; K++)
            Bits[K] = (uint8_t)(K * 37 + I);
    }
    Bitmap_UnlockArray(Views, High - Low + 1, 1);
}

static void SaveLnBm(Bitmap *B)
{
    // The memory file starts empty and grows as the engine's writer fills it. VFS_GetContext then
    // gives back its block, and the bytes are copied while the file is still open. Nothing is
    // saved if the write or the query fails.
    VFSMemoryContext Empty = { NULL, 0 }, Now;
    VFSFile *File = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Empty, VFS_MODE_CREATE);
    if (!File)
        return;
    if (Bitmap_WriteToFile(B, File) && VFS_GetContext(File, &Now, sizeof(Now)))
        Save(std::vector<uint8_t>((uint8_t *)Now.Data, (uint8_t *)Now.Data + Now.Size));
    VFS_Close(File);
}

// Appends integers low byte first: U32(0x12345678) adds 78 56 34 12. Each call returns the same
// object, so calls can be chained.
struct Bytes : std::vector<uint8_t> {
    Bytes &U8(uint32_t V) { push_back((uint8_t)V); return *this; }
    Bytes &U16(uint32_t V) { return U8(V).U8(V >> 8); }
    Bytes &U32(uint32_t V) { return U16(V).U16(V >> 16); }
};

static void SaveBmp(int32_t Width, int32_t Height, int Bits)
{
    // The 54 is the 14-byte file header plus the 40-byte info header, and only 8-bit files carry a
    // palette of 4 entries of 4 bytes. Rows are padded to a multiple of 4 bytes. For Width 3: 8
    // bits gives 3, padded to 4; 16 bits gives 6, padded to 8; 24 bits gives 9, padded to 12; 32
    // bits gives 12. A negative Height stores the rows top-down, so the size uses its absolute
    // value.
    int32_t Colors = Bits == 8 ? 4 : 0;
    int32_t RowBytes = (Width * Bits / 8 + 3) & ~3;
    int32_t Offset = 54 + Colors * 4;
    int32_t Rows = Height < 0 ? -Height : Height;
    Bytes B;
    B.U8('B').U8('M').U32((uint32_t)(Offset + RowBytes * Rows)).U32(0).U32((uint32_t)Offset);
    // The info header: size 40, width, height, one plane and the bit depth. Then come compression,
    // image size and the two resolutions, all 0, then the colours used and 0 important colours.
    B.U32(40).U32((uint32_t)Width).U32((uint32_t)Height).U16(1).U16((uint32_t)Bits).U32(0).U32(0).U32(0).U32(0)
        .U32((uint32_t)Colors).U32(0);
    for (int32_t I = 0; I < Colors; I++)
        B.U32(0x00102030u * (uint32_t)I);
    for (int32_t I = 0; I < RowBytes * Rows; I++)
        B.U8((uint32_t)(I * 11 % (Bits == 8 ? 4 : 256)));
    Save(B);
}

static void SaveTga(uint8_t Type, uint8_t Depth, uint8_t Descriptor, bool Footer)
{
    Bytes B;
    int   Mapped = Depth == 8;
    // An 18-byte header: an id length of 2, a colour map only for 8-bit files (3 entries of 24
    // bits), no origin, a width of 3 and a height of 2. The depth and the descriptor follow on the
    // next line, and then the 2 id bytes.
    B.U8(2).U8(Mapped).U8(Type).U16(0).U16(Mapped ? 3 : 0).U8(Mapped ? 24 : 0).U16(0).U16(0).U16(3).U16(2);
    B.U8(Depth).U8(Descriptor).U8('i').U8('d');
    if (Mapped)
        for (int I = 0; I < 9; I++)
            B.U8((uint32_t)(I * 25));
    // Types 9 and 10 are run-length coded. 0x82 is a run packet repeating one pixel 3 times, and
    // 0x02 is a raw packet of 3 pixels, so 6 pixels fill the 3 by 2 image. Types 1 and 2 store the
    // 6 pixels raw.
    if (Type >= 9) {
        B.U8(0x82);
        for (int I = 0; I < Depth / 8; I++)
            B.U8((uint32_t)(I + 1) % 3);
        B.U8(0x02);
        for (int I = 0; I < 3 * Depth / 8; I++)
            B.U8((uint32_t)I % 3);
    } else {
        for (int I = 0; I < 6 * Depth / 8; I++)
            B.U8((uint32_t)I % 3);
    }
    if (Footer) {
        // The footer: extension and developer offsets of 0, then the 17-character signature with
        // its terminating NUL, 18 bytes in all.
        B.U32(0).U32(0);
        const char Signature[] = "TRUEVISION-XFILE.";
        B.insert(B.end(), Signature, Signature + 18);
    }
    Save(B);
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    Directory = argv[1];

    const PixelFormat Formats[] = { PIXFMT_8BIT_GRAY, PIXFMT_565_RGB, PIXFMT_24BIT_RGB, PIXFMT_32BIT_ARGB };
    // Each format gets a 5 by 3 bitmap with two mip levels. It is saved plain, then again after a
    // colour key and an 8-bit alpha map are attached.
    for (PixelFormat F : Formats) {
        Bitmap *B = Bitmap_Create(5, 3, 2, F);
        Fill(B, 0, 1);
        SaveLnBm(B);
        Bitmap_SetColorKey(B, 1, 3, 0);
        Bitmap *A = Bitmap_Create(5, 3, 1, PIXFMT_8BIT_GRAY);
        Fill(A, 0, 0);
        Bitmap_SetAlpha(B, A);
        SaveLnBm(B);
        Bitmap_Destroy(&A);
        Bitmap_Destroy(&B);
    }
    Bitmap  *Pal = Bitmap_Create(4, 4, 1, PIXFMT_8BIT_PAL);
    // The seed drops its own palette handle right after attaching it, before the bitmap is filled
    // and written.
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 8);
    Bitmap_SetPalette(Pal, P);
    Palette_Destroy(&P);
    Fill(Pal, 0, 0);
    SaveLnBm(Pal);
    Bitmap_Destroy(&Pal);
    Bitmap *Big = Bitmap_Create(300, 2, 1, PIXFMT_8BIT_GRAY);
    Fill(Big, 0, 0);
    SaveLnBm(Big);
    Bitmap_Destroy(&Big);

    // Each BMP depth is written bottom-up (positive height) and top-down (negative height).
    for (int Bits : { 8, 16, 24, 32 }) {
        SaveBmp(3, 2, Bits);
        SaveBmp(3, -2, Bits);
    }
    // The paletted TGA types 1 and 9 come in 8 bits, and the truecolour types 2 and 10 in 16, 24
    // and 32 bits. Top-left origin (0x20) and the footer alternate between the plain and the
    // run-length forms.
    SaveTga(1, 8, 0x20, false);
    SaveTga(9, 8, 0x00, true);
    for (uint8_t Depth : { 16, 24, 32 }) {
        SaveTga(2, Depth, 0x00, false);
        SaveTga(10, Depth, 0x20, true);
    }
    VFS_ReleaseRegistry();
    return 0;
}
