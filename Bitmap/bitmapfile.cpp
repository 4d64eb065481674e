/*
 * bitmapfile.cpp - bitmap files: the engine's own "LnBm" format (read and
 * written), Windows BMP and Truevision TGA (read), all through an open
 * virtual file.  Bitmaps embedded in other files are read from the file's
 * current position.
 *
 * Sizes and counts in a file are checked against the bytes the file still
 * holds before anything is allocated for them, so a damaged file costs no
 * more memory than its own length.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "VFile/VFile.h"

#include <string.h>

#define ERRORLOG_SOURCE "Bitmap/bitmapfile"

// Only the high nibble of this byte is compared when reading, so any version byte from 0x40 to
// 0x4F is accepted, while MakeHeader always writes exactly this value.
#define LNBM_VERSION            0x40
// Bits of header byte 5. The reader picks the length of the size field from them in this order:
// POW2_SIZE means one byte of two log2 nibbles, otherwise BYTE_SIZE means two bytes, and with
// neither set it is four bytes holding two little-endian 16-bit values.
#define LNBM_FLAG_POW2_SIZE     0x01
#define LNBM_FLAG_COLORKEY      0x02
#define LNBM_FLAG_ALPHA_MAP     0x04
#define LNBM_FLAG_PALETTE       0x08
#define LNBM_FLAG_BYTE_SIZE     0x20
// Bits of a level block byte, whose low nibble is the level number. NO_DATA gives a cleared level
// with no pixel bytes following, and COMPRESSED is refused by ReadLevels.
#define LNBM_BLOCK_NO_DATA      0x10
#define LNBM_BLOCK_COMPRESSED   0x20
// The byte written after the levels. ReadLevels ends at the first block whose level nibble exceeds
// MaximumMip, and this byte's level nibble is 15.
#define LNBM_END                0x0F
// Bits of the palette's first byte, whose low five bits are the entry format. With PAL_256 set
// there are 256 entries and no count byte follows.
#define LNBM_PAL_256            0x20
#define LNBM_PAL_COMPRESSED     0x40
// ReadOwnFormat fails when an alpha map would be read at a depth beyond this. The top bitmap is
// read at depth 0, so at most four alpha maps can hang below it.
#define LNBM_MAX_NESTING        4       /* alpha maps of alpha maps */

#define BMP_FILE_HEADER         14
#define BMP_INFO_HEADER         40
#define TGA_HEADER              18
#define TGA_FOOTER_SIGNATURE    "TRUEVISION-XFILE."     /* with its terminating zero: 18 bytes */
// Bit 5 of the image descriptor byte, which is header byte 17.
#define TGA_DESCRIPTOR_TOP_DOWN 0x20

static const uint8_t LnBmMagic[4] = { 'L', 'n', 'B', 'm' };

// Little-endian reads. Read32 combines two Read16 calls, the low half first.
static uint32_t Read16(const uint8_t *P) { return (uint32_t)P[0] | (uint32_t)P[1] << 8; }
static uint32_t Read32(const uint8_t *P) { return Read16(P) | Read16(P + 2) << 16; }

/* Bytes left between the current position and the end of the file. */
static int64_t Remaining(VFSFile *File)
{
    int32_t Position, Size;

    // Any failure, or a position past the end, counts as nothing left. Every later check of a
    // positive count then fails.
    if (!VFS_Tell(File, &Position) || !VFS_Size(File, &Size) || Size < Position)
        return 0;
    return (int64_t)Size - Position;
}

static int ReadBytes(VFSFile *File, void *Buffer, int64_t Count)
{
    // Counts are checked against the bytes left before reading. The cast cannot truncate, because
    // Remaining is bounded by a 32-bit file size.
    if (Count < 0 || Count > Remaining(File))
        return 0;
    return VFS_Read(File, Buffer, (int32_t)Count);
}

static int ReadByte(VFSFile *File, uint8_t *Byte)
{
    return VFS_Read(File, Byte, 1);
}

static int Skip(VFSFile *File, int64_t Count)
{
    // Negative counts are refused, so a BMP pixel offset that points back into bytes already read
    // fails. A count of zero succeeds without seeking.
    if (Count < 0 || Count > Remaining(File))
        return 0;
    return Count == 0 || VFS_Seek(File, (int32_t)Count, VFS_SEEK_CURRENT);
}

/* Allocates a level of a new bitmap for the readers below. */
static uint8_t *AllocateLevel(Bitmap *B, int32_t Level)
{
    // The byte count uses Stride, not Width, so any row padding inside the bitmap is part of the
    // allocation.
    size_t Bytes = (size_t)PixelFormat_BytesPerPixel(B->Info.Format) *
                   (size_t)Bitmap_LevelSize(B->Info.Stride, Level) * (size_t)Bitmap_LevelSize(B->Info.Height, Level);

    // A level that already has a buffer keeps it, so a repeated level block overwrites the same
    // memory. At least one byte is asked for, so a zero-sized level still gets a buffer and a null
    // return means failure.
    if (!B->Bits[Level])
        B->Bits[Level] = (uint8_t *)Ram_AllocateClear(Bytes ? Bytes : 1);
    return B->Bits[Level];
}

static Bitmap *NewBitmap(int32_t Width, int32_t Height, int32_t Stride, PixelFormat Format, int32_t MaximumMip)
{
    BitmapInfo Info;

    // Fields not set below stay zero: no palette, no colour key, minimum mip 0.
    memset(&Info, 0, sizeof(Info));
    Info.Width      = Width;
    Info.Height     = Height;
    Info.Stride     = Stride;
    Info.Format     = Format;
    Info.MaximumMip = MaximumMip;
    return Bitmap_CreateFromInfo(&Info);
}

/* ---- palette block ---- */

/* Reads Bytes of entries straight into a new system palette. */
static int ReadEntries(VFSFile *File, Palette *P, int64_t Bytes)
{
    void *Entries;
    int   Read;

    // The palette's format and size are not needed here, since the caller has already turned its
    // entry count into Bytes.
    if (!Palette_Lock(P, &Entries, NULL, NULL))
        return 0;
    Read = ReadBytes(File, Entries, Bytes);
    // The palette is unlocked whether or not the read succeeded, and the unlock result is not
    // used.
    Palette_Unlock(P);
    return Read;
}

Palette *Palette_ReadFromFile(VFSFile *File)
{
    uint8_t     Byte, CountByte;
    PixelFormat Format;
    int32_t     Count;
    Palette    *P;

    if (!File || !ReadByte(File, &Byte)) {
        ERRORLOG_ADD(-1, "palette block");
        return NULL;
    }
    if (Byte & LNBM_PAL_COMPRESSED) {
        ERRORLOG_ADD(-1, "compressed palette");
        return NULL;
    }
    // The format comes from the low five bits of the first byte. Without PAL_256 the count comes
    // from one byte, so only the flag can give 256 entries.
    Format = Byte & 0x1F;
    if (Byte & LNBM_PAL_256) {
        Count = 256;
    } else {
        if (!ReadByte(File, &CountByte)) {
            ERRORLOG_ADD(-1, "palette block");
            return NULL;
        }
        Count = CountByte;
    }
    P = Palette_Create(Format, Count);
    if (!P)
        return NULL;
    // The byte count uses the file's own format. ReadBytes rejects it when the file holds fewer
    // bytes, and the half-made palette is then destroyed.
    if (!ReadEntries(File, P, (int64_t)Count * PixelFormat_BytesPerPixel(Format))) {
        Palette_Destroy(&P);
        ERRORLOG_ADD(-1, "palette entries");
        return NULL;
    }
    return P;
}

int Palette_WriteToFile(Palette *P, VFSFile *File)
{
    void       *Entries;
    PixelFormat Format;
    int32_t     Size;
    uint8_t     Header[2];
    int         Result;

    if (!P || !File || !Palette_Lock(P, &Entries, &Format, &Size)) {
        ERRORLOG_ADD(-1, "palette");
        return 0;
    }
    // This mirrors Palette_ReadFromFile. For 16 entries of format F the header is the two bytes F
    // and 16, while a 256-entry palette writes only F with PAL_256 set.
    Header[0] = (uint8_t)(Format | (Size == 256 ? LNBM_PAL_256 : 0));
    Header[1] = (uint8_t)Size;
    Result = VFS_Write(File, Header, Size == 256 ? 1 : 2) &&
             VFS_Write(File, Entries, (int32_t)(Size * PixelFormat_BytesPerPixel(Format)));
    Palette_Unlock(P);
    if (!Result)
        ERRORLOG_ADD(-1, "palette write");
    return Result;
}

/* ---- the own format ---- */

static int Log2Exact(int32_t Value)
{
    int Log = 0;
    // Returns -1 when Value is not a positive power of two. For example 64 gives 6, and 48 gives
    // -1.
    if (Value <= 0 || (Value & (Value - 1)))
        return -1;
    while ((1 << Log) < Value)
        Log++;
    return Log;
}

static int WriteLevel(Bitmap *B, int32_t Level, VFSFile *File)
{
    uint32_t Bpp    = PixelFormat_BytesPerPixel(B->Info.Format);
    int32_t  Width  = Bitmap_LevelSize(B->Info.Width, Level);
    int32_t  Height = Bitmap_LevelSize(B->Info.Height, Level);
    int32_t  Stride = Bitmap_LevelSize(B->Info.Stride, Level);
    // The block byte is the bare level number, with neither NO_DATA nor COMPRESSED set.
    uint8_t  Block  = (uint8_t)Level;

    if (!VFS_Write(File, &Block, 1))
        return 0;
    // Only Width pixels of each row are written, so padding is dropped. When there is no padding,
    // one write covers the whole level.
    if (Stride == Width)
        return VFS_Write(File, B->Bits[Level], (int32_t)(Bpp * Width * Height));
    // Rows start Stride * Bpp bytes apart in memory but are written back to back. This matches the
    // reader, which creates its bitmap with Stride equal to Width.
    for (int32_t Y = 0; Y < Height; Y++)
        if (!VFS_Write(File, B->Bits[Level] + (size_t)Y * Stride * Bpp, (int32_t)(Bpp * Width)))
            return 0;
    return 1;
}

/* The fixed header, the size in its shortest form and the key; returns its length. */
static int32_t MakeHeader(const Bitmap *B, uint8_t Header[16])
{
    uint32_t Bpp    = PixelFormat_BytesPerPixel(B->Info.Format);
    int      LogW   = Log2Exact(B->Info.Width);
    int      LogH   = Log2Exact(B->Info.Height);
    // The fixed part is eight bytes: the four magic bytes, version, flags, format and the mip
    // byte.
    int32_t  Length = 8;
    uint8_t  Flags  = 0;

    if (B->Info.Palette)
        Flags |= LNBM_FLAG_PALETTE;
    if (B->AlphaMap)
        Flags |= LNBM_FLAG_ALPHA_MAP;
    // A colour key is stored only for a format with a nonzero pixel size.
    if (B->Info.HasColorKey && Bpp)
        Flags |= LNBM_FLAG_COLORKEY;

    memcpy(Header, LnBmMagic, 4);
    Header[4] = LNBM_VERSION;
    Header[6] = (uint8_t)B->Info.Format;
    // The maximum mip goes in the high nibble and the low nibble of MipCount in the low one. The
    // reader turns a zero low nibble back into one.
    Header[7] = (uint8_t)(B->Info.MaximumMip << 4 | (B->MipCount & 0x0F));
    // Power-of-two sizes take one byte. For example 256 x 64 gives logs 8 and 6, the byte 0x86,
    // and a header length of 9.
    if (LogW >= 0 && LogH >= 0) {
        Flags |= LNBM_FLAG_POW2_SIZE;
        Header[Length++] = (uint8_t)(LogW << 4 | LogH);
    } else if (B->Info.Width >= 256 || B->Info.Height >= 256) {
        Header[Length++] = (uint8_t)B->Info.Width;
        Header[Length++] = (uint8_t)(B->Info.Width >> 8);
        Header[Length++] = (uint8_t)B->Info.Height;
        Header[Length++] = (uint8_t)(B->Info.Height >> 8);
    } else {
        Flags |= LNBM_FLAG_BYTE_SIZE;
        Header[Length++] = (uint8_t)B->Info.Width;
        Header[Length++] = (uint8_t)B->Info.Height;
    }
    // The flags byte is stored only here, because the size branch above may still add POW2_SIZE or
    // BYTE_SIZE.
    Header[5] = Flags;
    if (Flags & LNBM_FLAG_COLORKEY) {
        uint8_t *Cursor = Header + Length;
        // The key follows the size in the format's own pixel layout, which is where ReadOwnFormat
        // looks for it.
        PixelFormat_PutPixel(B->Info.Format, &Cursor, B->Info.ColorKey);
        Length += (int32_t)Bpp;
    }
    return Length;
}

int Bitmap_WriteToFile(Bitmap *B, VFSFile *File)
{
    uint8_t Header[16];
    int32_t Length;
    uint8_t End = LNBM_END;

    // A bitmap with a lock owner, or a negative lock count, is refused before anything is written.
    if (!B || !File || B->LockOwner || B->LockCount < 0) {
        ERRORLOG_ADD(-1, "bitmap cannot be written");
        return 0;
    }
    // A bitmap with a driver handle has its system copy updated first. If that fails, nothing
    // reaches the file.
    if (B->THandle && !Bitmap_UpdateSystem(B)) {
        ERRORLOG_ADD(-1, "system copy");
        return 0;
    }
    Length = MakeHeader(B, Header);
    // The order here is header (with the key) and then the palette block, the same order in which
    // ReadOwnFormat reads them.
    if (!VFS_Write(File, Header, Length) || (B->Info.Palette && !Palette_WriteToFile(B->Info.Palette, File))) {
        ERRORLOG_ADD(-1, "header write");
        return 0;
    }
    for (int32_t L = B->Info.MinimumMip; L <= B->Info.MaximumMip; L++) {
        // The minimum level is always written if it has pixels. Higher levels are written only
        // when Modified is set, and levels without a buffer are skipped.
        if (!B->Bits[L] || (L != B->Info.MinimumMip && !B->Modified[L]))
            continue;
        if (!WriteLevel(B, L, File)) {
            ERRORLOG_ADD(-1, "level write");
            return 0;
        }
    }
    // The alpha map is written after the end byte as a complete file of its own, starting with its
    // magic, which ReadOwnFormat checks before recursing.
    if (!VFS_Write(File, &End, 1) || (B->AlphaMap && !Bitmap_WriteToFile(B->AlphaMap, File))) {
        ERRORLOG_ADD(-1, "bitmap write");
        return 0;
    }
    return 1;
}

// Declared ahead because ReadOwnFormat reads an alpha map by calling itself.
static Bitmap *ReadOwnFormat(VFSFile *File, int Depth);

/* Reads mip blocks until one names a level above MaximumMip. */
static int ReadLevels(Bitmap *B, VFSFile *File)
{
    uint32_t Bpp = PixelFormat_BytesPerPixel(B->Info.Format);

    for (;;) {
        uint8_t Block;
        int32_t Level;
        size_t  Bytes;

        if (!ReadByte(File, &Block))
            return 0;
        // The block byte that ends the loop is consumed as well, so the file is left just past the
        // end marker.
        Level = Block & 0x0F;
        if (Level > B->Info.MaximumMip)
            return 1;
        if (Block & LNBM_BLOCK_COMPRESSED) {
            ERRORLOG_ADD(-1, "compressed level");
            return 0;
        }
        // Level sizes use Width rather than Stride. This is correct here because the reader's
        // bitmap has Stride equal to Width.
        Bytes = (size_t)Bpp * Bitmap_LevelSize(B->Info.Width, Level) * Bitmap_LevelSize(B->Info.Height, Level);
        // Size is checked before AllocateLevel, so a damaged level block costs no memory beyond
        // the file's length.
        if (!(Block & LNBM_BLOCK_NO_DATA) && (int64_t)Bytes > Remaining(File))
            return 0;
        if (!AllocateLevel(B, Level))
            return 0;
        if (!(Block & LNBM_BLOCK_NO_DATA) && !ReadBytes(File, B->Bits[Level], (int64_t)Bytes))
            return 0;
        // Every level read is marked as modified, so Bitmap_WriteToFile would write it back.
        B->Modified[Level] = 1;
    }
}

// Called after the magic has been consumed. Header then holds file bytes 4 to 7: version, flags,
// format and the mip byte.
static Bitmap *ReadOwnFormat(VFSFile *File, int Depth)
{
    uint8_t     Header[4], Size[4];
    int32_t     Width, Height;
    PixelFormat Format;
    Bitmap     *B;

    if (!ReadBytes(File, Header, 4) || (Header[0] >> 4) != (LNBM_VERSION >> 4)) {
        ERRORLOG_ADD(-1, "LnBm version");
        return NULL;
    }
    Format = Header[2];
    if (!ReadBytes(File, Size, (Header[1] & LNBM_FLAG_POW2_SIZE) ? 1 : (Header[1] & LNBM_FLAG_BYTE_SIZE) ? 2 : 4)) {
        ERRORLOG_ADD(-1, "LnBm size");
        return NULL;
    }
    if (Header[1] & LNBM_FLAG_POW2_SIZE) {
        // Each nibble is a power of two. For example the byte 0x86 gives 256 x 64.
        Width  = 1 << (Size[0] >> 4);
        Height = 1 << (Size[0] & 15);
    } else if (Header[1] & LNBM_FLAG_BYTE_SIZE) {
        Width  = Size[0];
        Height = Size[1];
    } else {
        Width  = (int32_t)Read16(Size);
        Height = (int32_t)Read16(Size + 2);
    }
    if (Format == PIXFMT_WAVELET) {
        ERRORLOG_ADD(-1, "wavelet bitmap");
        return NULL;
    }
    // The maximum mip from the high nibble is checked before the bitmap is created, since levels
    // index Bits and Modified.
    if ((Header[3] >> 4) >= BITMAP_MAX_MIPS) {
        ERRORLOG_ADD(-1, "LnBm levels");
        return NULL;
    }
    B = NewBitmap(Width, Height, Width, Format, Header[3] >> 4);
    if (!B)
        return NULL;
    // A count of zero becomes one, and counts above BITMAP_MAX_MIPS are clamped to it.
    B->MipCount = (Header[3] & 0x0F) == 0 ? 1 : (Header[3] & 0x0F) > BITMAP_MAX_MIPS ? BITMAP_MAX_MIPS
                                                                                    : (Header[3] & 0x0F);
    if (Header[1] & LNBM_FLAG_COLORKEY) {
        uint8_t  Key[4];
        uint8_t *Cursor = Key;
        if (!ReadBytes(File, Key, PixelFormat_BytesPerPixel(Format)))
            goto fail;
        B->Info.HasColorKey = 1;
        B->Info.ColorKey    = PixelFormat_GetPixel(Format, &Cursor);
    }
    // The palette comes after the key, in the order MakeHeader and Bitmap_WriteToFile use.
    if ((Header[1] & LNBM_FLAG_PALETTE) && !(B->Info.Palette = Palette_ReadFromFile(File)))
        goto fail;
    if (!ReadLevels(B, File))
        goto fail;
    if (Header[1] & LNBM_FLAG_ALPHA_MAP) {
        uint8_t Magic[4];
        // An alpha map must be within the nesting limit and start with its own magic. It is read
        // one depth deeper.
        if (Depth >= LNBM_MAX_NESTING || !ReadBytes(File, Magic, 4) || memcmp(Magic, LnBmMagic, 4) != 0 ||
            !(B->AlphaMap = ReadOwnFormat(File, Depth + 1)))
            goto fail;
    }
    return B;

fail:
    ERRORLOG_ADD(-1, "LnBm file");
    // B has been created on every path that reaches this label, so the half-read bitmap is
    // released here.
    Bitmap_Destroy(&B);
    return NULL;
}

/* ---- BMP ---- */

static Bitmap *ReadBmp(VFSFile *File)
{
    uint8_t     FileHeader[BMP_FILE_HEADER], Info[BMP_INFO_HEADER];
    uint32_t    InfoSize, Offset, Compression, BitsPerPixel, Colors;
    int64_t     Consumed, Width, Height, AbsHeight, Stride, RowBytes;
    PixelFormat Format;
    Bitmap     *B = NULL;

    // Reading starts at the BMP's first byte, because the dispatcher seeked back over the four
    // bytes it had tested.
    if (!ReadBytes(File, FileHeader, BMP_FILE_HEADER) || !ReadBytes(File, Info, 4))
        goto fail;
    // The pixel offset is counted from the start of the BMP. The info header's first four bytes
    // give its own length.
    Offset   = Read32(FileHeader + 10);
    InfoSize = Read32(Info);
    // Info headers longer than 40 bytes have the extra bytes skipped, and shorter ones are
    // rejected.
    if (InfoSize < BMP_INFO_HEADER || !ReadBytes(File, Info + 4, BMP_INFO_HEADER - 4) ||
        !Skip(File, (int64_t)InfoSize - BMP_INFO_HEADER))
        goto fail;
    // Width and height are signed 32-bit values widened to 64 bits. A negative height marks
    // top-down rows.
    Width        = (int32_t)Read32(Info + 4);
    Height       = (int32_t)Read32(Info + 8);
    BitsPerPixel = Read16(Info + 14);
    Compression  = Read32(Info + 16);
    Colors       = Read32(Info + 32);
    if (Compression != 0) {
        ERRORLOG_ADD(-1, "compressed BMP");
        goto fail;
    }
    switch (BitsPerPixel) {
    case 8:  Format = PIXFMT_8BIT_PAL;   break;
    case 16: Format = PIXFMT_555_RGB;    break;
    case 24: Format = PIXFMT_24BIT_BGR;  break;
    case 32: Format = PIXFMT_32BIT_XRGB; break;
    default:
        ERRORLOG_ADD(-1, "BMP depth");
        goto fail;
    }
    /* Sizes from the header are worked out in 64 bits; only what fits the bitmap goes on. */
    AbsHeight = Height < 0 ? -Height : Height;
    // The stride rounds the width up to a multiple of four pixels. For example a width of 10 gives
    // 12.
    Stride    = (Width + 3) & ~(int64_t)3;
    if (Width <= 0 || Stride > INT32_MAX || AbsHeight > INT32_MAX) {
        ERRORLOG_ADD(-1, "BMP size");
        goto fail;
    }
    B = NewBitmap((int32_t)Width, (int32_t)AbsHeight, (int32_t)Stride, Format, 0);
    if (!B)
        goto fail;
    // Consumed counts the bytes read so far from the BMP's start. Offset minus Consumed is the gap
    // before the pixels, and Skip rejects a negative gap.
    Consumed = BMP_FILE_HEADER + (int64_t)InfoSize;
    if (Format == PIXFMT_8BIT_PAL) {
        // A colour count of zero means 256. Entries are read as four-byte XRGB values.
        Colors = Colors ? Colors : 256;
        if (Colors > 256 || !(B->Info.Palette = Palette_Create(PIXFMT_32BIT_XRGB, (int32_t)Colors)) ||
            !ReadEntries(File, B->Info.Palette, (int64_t)Colors * 4))
            goto fail;
        Consumed += (int64_t)Colors * 4;
    }
    if (!Skip(File, (int64_t)Offset - Consumed))
        goto fail;

    // File rows are padded to four bytes. For example 10 pixels at 24 bits is 30 bytes, read as
    // 32. This never exceeds Stride * bytes per pixel, so the padding lands in the row's own
    // slack.
    RowBytes = (Width * (BitsPerPixel / 8) + 3) & ~(int64_t)3;
    // All pixel rows are checked against the bytes left before the level is allocated.
    if (RowBytes * B->Info.Height > Remaining(File) || !AllocateLevel(B, 0))
        goto fail;
    for (int32_t Row = 0; Row < B->Info.Height; Row++) {
        // With a positive height the rows run bottom-up. For a height of 8, file row 0 goes to Y
        // 7.
        int32_t Y = Height > 0 ? B->Info.Height - 1 - Row : Row;
        if (!ReadBytes(File, B->Bits[0] + (size_t)Y * B->Info.Stride * (BitsPerPixel / 8), RowBytes))
            goto fail;
    }
    B->Modified[0] = 1;
    return B;

fail:
    ERRORLOG_ADD(-1, "BMP file");
    Bitmap_Destroy(&B);
    return NULL;
}

/* ---- TGA ---- */

static int TgaHeaderPlausible(const uint8_t *H)
{
    // These are the TGA header fields: colour map type (byte 1) must be 0 or 1, image type (byte
    // 2) must be 1, 2, 9 or 10, meaning mapped or true colour, raw or run-length, and pixel depth
    // (byte 16) must be 8, 16, 24 or 32.
    return (H[1] == 0 || H[1] == 1) && (H[2] == 1 || H[2] == 2 || H[2] == 9 || H[2] == 10) &&
           (H[16] == 8 || H[16] == 16 || H[16] == 24 || H[16] == 32);
}

/* The footer test, then the header test; the file is left where it was. */
static int IsTga(VFSFile *File)
{
    uint8_t Bytes[TGA_HEADER];
    int32_t Start;
    int     Found = 0;

    if (!VFS_Tell(File, &Start))
        return 0;
    // The footer test looks at the file's last 18 bytes, not at the current position.
    if (VFS_Seek(File, -TGA_HEADER, VFS_SEEK_END) && VFS_Read(File, Bytes, TGA_HEADER) &&
        memcmp(Bytes, TGA_FOOTER_SIGNATURE, TGA_HEADER) == 0)
        Found = 1;
    if (!VFS_Seek(File, Start, VFS_SEEK_SET))
        return 0;
    // The header is tested only when no footer was found. Either way the position goes back to
    // Start.
    if (!Found && ReadBytes(File, Bytes, TGA_HEADER))
        Found = TgaHeaderPlausible(Bytes);
    return VFS_Seek(File, Start, VFS_SEEK_SET) && Found;
}

/* Where the next TGA pixel goes; the file stores rows bottom-up unless it says otherwise. */
typedef struct TgaCursor {
    Bitmap *B;
    Bitmap *Alpha;
    // PlacePixel works out the row and column from this running count. The readers stop when it
    // reaches Width * Height.
    int64_t Pixel;          /* pixels placed so far */
    int     TopDown;
} TgaCursor;

/* Places one pixel of Depth bytes: its colour into the bitmap, a fourth byte into the alpha map. */
static void PlacePixel(TgaCursor *C, const uint8_t *Pixel, uint32_t Depth)
{
    int32_t  Width = C->B->Info.Width;
    // For example, with a width of 10 and 23 pixels placed, this gives row 2 and X 3. When
    // bottom-up with a height of 8, Y is 5.
    int32_t  Row   = (int32_t)(C->Pixel / Width);
    int32_t  X     = (int32_t)(C->Pixel % Width);
    int32_t  Y     = C->TopDown ? Row : C->B->Info.Height - 1 - Row;
    uint32_t Bpp   = PixelFormat_BytesPerPixel(C->B->Info.Format);

    // Only the bitmap's pixel size is copied. For a four-byte TGA pixel that is the first three
    // bytes as BGR.
    memcpy(C->B->Bits[0] + ((size_t)Y * C->B->Info.Stride + X) * Bpp, Pixel, Bpp);
    // The alpha map is one byte per pixel and shares the bitmap's stride, so the same Y and X
    // address it.
    if (Depth == 4)
        C->Alpha->Bits[0][(size_t)Y * C->Alpha->Info.Stride + X] = Pixel[3];
    C->Pixel++;
}

/* Uncompressed pixels of Depth bytes, a row at a time. */
static int ReadRawTgaPixels(VFSFile *File, TgaCursor *C, uint32_t Depth)
{
    int64_t  Total    = (int64_t)C->B->Info.Width * C->B->Info.Height;
    int64_t  RowBytes = (int64_t)C->B->Info.Width * Depth;
    uint8_t *Row;
    int      Result = 1;

    // The whole raw image is checked against the bytes left before the row buffer is allocated.
    if (Total * Depth > Remaining(File) || !(Row = (uint8_t *)Ram_Allocate((size_t)RowBytes)))
        return 0;
    while (Result && C->Pixel < Total) {
        Result = VFS_Read(File, Row, (int32_t)RowBytes);
        for (int32_t X = 0; Result && X < C->B->Info.Width; X++)
            PlacePixel(C, Row + (size_t)X * Depth, Depth);
    }
    Ram_Free(Row);
    return Result;
}

/* Run-length packets: a count byte, then one pixel repeated or that many literal pixels. */
static int ReadRunLengthTgaPixels(VFSFile *File, TgaCursor *C, uint32_t Depth)
{
    int64_t Total = (int64_t)C->B->Info.Width * C->B->Info.Height;
    uint8_t Pixel[4];

    while (C->Pixel < Total) {
        uint8_t Packet;
        int32_t Count;

        if (!ReadByte(File, &Packet))
            return 0;
        // The count is the low seven bits plus one, from 1 to 128. With the high bit set, one
        // pixel follows and is repeated. Without it, Count literal pixels follow.
        Count = (Packet & 0x7F) + 1;
        if (Count > Total - C->Pixel)
            Count = (int32_t)(Total - C->Pixel);    /* a run may not spill past the picture */
        if (Packet & 0x80) {
            // Pixel reads here are not checked against Remaining. ReadTga has already required at
            // least one packet's worth of bytes per 128 pixels.
            if (!VFS_Read(File, Pixel, (int32_t)Depth))
                return 0;
            while (Count--)
                PlacePixel(C, Pixel, Depth);
        } else {
            while (Count--) {
                if (!VFS_Read(File, Pixel, (int32_t)Depth))
                    return 0;
                PlacePixel(C, Pixel, Depth);
            }
        }
    }
    return 1;
}

static Bitmap *ReadTga(VFSFile *File)
{
    uint8_t     H[TGA_HEADER];
    int32_t     Width, Height, MapLength, MapEntryBytes;
    uint32_t    Depth;
    PixelFormat Format;
    Bitmap     *B = NULL, *Alpha = NULL;
    TgaCursor   Cursor;

    if (!ReadBytes(File, H, TGA_HEADER) || !TgaHeaderPlausible(H))
        goto fail;
    Width         = (int32_t)Read16(H + 12);
    Height        = (int32_t)Read16(H + 14);
    // The colour map length at byte 5 counts only when map type 1 says a map is present.
    MapLength     = H[1] == 1 ? (int32_t)Read16(H + 5) : 0;
    // Entry bits are rounded up to whole bytes. For example 15 bits gives 2.
    MapEntryBytes = (H[7] + 7) / 8;
    // Depths 3 and 4 both give 24-bit BGR. At depth 4 the fourth byte goes to a separate alpha
    // map.
    Depth         = H[16] / 8u;
    switch (Depth) {
    case 1:  Format = PIXFMT_8BIT_PAL;  break;
    case 2:  Format = PIXFMT_555_RGB;   break;
    default: Format = PIXFMT_24BIT_BGR; break;
    }
    // The stride is the width rounded up to a multiple of four pixels, computed in 64 bits before
    // narrowing.
    B = NewBitmap(Width, Height, (int32_t)(((int64_t)Width + 3) & ~(int64_t)3), Format, 0);
    // H[0] is the length of the image ID field, which is skipped.
    if (!B || !Skip(File, H[0]))
        goto fail;

    if (Format == PIXFMT_8BIT_PAL) {
        PixelFormat MapFormat;
        // A mapped image is accepted only with 16, 24 or 32-bit map entries, and with 1 to 256 of
        // them.
        switch (H[7]) {
        case 16: MapFormat = PIXFMT_555_RGB;    break;
        case 24: MapFormat = PIXFMT_24BIT_BGR;  break;
        case 32: MapFormat = PIXFMT_32BIT_XRGB; break;
        default:
            ERRORLOG_ADD(-1, "TGA colour map entry size");
            goto fail;
        }
        if (MapLength <= 0 || MapLength > 256 || !(B->Info.Palette = Palette_Create(MapFormat, MapLength)) ||
            !ReadEntries(File, B->Info.Palette, (int64_t)MapLength * MapEntryBytes))
            goto fail;
    } else if (!Skip(File, (int64_t)MapLength * MapEntryBytes)) {
        goto fail;
    }

    /* Even run-length data needs one packet per 128 pixels. */
    if ((((int64_t)Width * Height + 127) / 128) * (1 + Depth) > Remaining(File))
        goto fail;
    // A 32-bit image gets an 8-bit grey alpha bitmap of the same size and stride.
    if (Depth == 4 && !(Alpha = NewBitmap(Width, Height, B->Info.Stride, PIXFMT_8BIT_GRAY, 0)))
        goto fail;
    if (!AllocateLevel(B, 0) || (Alpha && !AllocateLevel(Alpha, 0)))
        goto fail;
    Cursor.B       = B;
    Cursor.Alpha   = Alpha;
    Cursor.Pixel   = 0;
    Cursor.TopDown = (H[17] & TGA_DESCRIPTOR_TOP_DOWN) != 0;
    // Image types 9 and 10 are run-length, and types 1 and 2 are raw.
    if (!(H[2] >= 9 ? ReadRunLengthTgaPixels(File, &Cursor, Depth) : ReadRawTgaPixels(File, &Cursor, Depth)))
        goto fail;
    B->Modified[0] = 1;
    if (Alpha) {
        Alpha->Modified[0] = 1;
        // The alpha map is attached only after every pixel was read. Until then the fail path must
        // destroy it separately.
        B->AlphaMap        = Alpha;
        B->PreferredFormat = PIXFMT_32BIT_ARGB;
    }
    return B;

fail:
    ERRORLOG_ADD(-1, "TGA file");
    Bitmap_Destroy(&Alpha);
    Bitmap_Destroy(&B);
    return NULL;
}

/* ---- dispatch ---- */

Bitmap *Bitmap_CreateFromFile(VFSFile *File)
{
    uint8_t Magic[4];

    if (!File || !ReadBytes(File, Magic, 4)) {
        ERRORLOG_ADD(-1, "bitmap file");
        return NULL;
    }
    // For the engine's own format the magic stays consumed, and ReadOwnFormat continues right
    // after it.
    if (memcmp(Magic, LnBmMagic, 4) == 0)
        return ReadOwnFormat(File, 0);
    // BMP and TGA are read from their first byte, so the four test bytes are given back.
    if (!VFS_Seek(File, -4, VFS_SEEK_CURRENT)) {
        ERRORLOG_ADD(-1, "bitmap file");
        return NULL;
    }
    if (Magic[0] == 'B' && Magic[1] == 'M')
        return ReadBmp(File);
    // IsTga leaves the position unchanged, so ReadTga starts at the header.
    if (IsTga(File))
        return ReadTga(File);
    ERRORLOG_ADD(-1, "not a bitmap file");
    return NULL;
}

/* A named file in FileSystem, or on disk without one. */
static VFSFile *OpenNamed(VFSFile *FileSystem, const char *Name, uint32_t Mode)
{
    // With no FileSystem, Name is opened as a disk file.
    return FileSystem ? VFS_Open(FileSystem, Name, Mode) : VFS_OpenSystem(NULL, VFS_TYPE_DISK, Name, NULL, Mode);
}

Bitmap *Bitmap_CreateFromFileName(VFSFile *FileSystem, const char *Name)
{
    VFSFile *File;
    Bitmap  *B;

    if (!Name) {
        ERRORLOG_ADD(-1, NULL);
        return NULL;
    }
    File = OpenNamed(FileSystem, Name, VFS_MODE_READ);
    if (!File) {
        ERRORLOG_ADD(-1, Name);
        return NULL;
    }
    B = Bitmap_CreateFromFile(File);
    // The file is closed whether or not reading succeeded. The bitmap does not keep it.
    VFS_Close(File);
    return B;
}

int Bitmap_WriteToFileName(Bitmap *B, VFSFile *FileSystem, const char *Name)
{
    VFSFile *File;
    int      Result;

    if (!B || !Name) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    File = OpenNamed(FileSystem, Name, VFS_MODE_CREATE);
    if (!File) {
        ERRORLOG_ADD(-1, Name);
        return 0;
    }
    Result = Bitmap_WriteToFile(B, File);
    /* The bytes may only reach the file when it is closed (a packed system writes its directory then). */
    if (!VFS_Close(File) && Result) {
        ERRORLOG_ADD(-1, Name);
        Result = 0;
    }
    return Result;
}
