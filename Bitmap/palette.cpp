/*
 * palette.cpp - the palette object, in system memory or on a driver handle.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <string.h>

// Error-log entries raised through ERRORLOG_ADD in this file are tagged with this source name.
#define ERRORLOG_SOURCE "Bitmap/bitmap"

// Builder used by Palette_BuildForPixels; Palette_SetBuilder replaces it, and passing NULL puts
// createPalGood back.
static PaletteBuilder InstalledBuilder = createPalGood;

// Palettes are only made in formats that have component operations and a non-zero size, so every
// later call to the per-format compose, convert and pixel functions has something to call; in the
// format table this admits gray and the formats built by ColorFormat, and rejects the invalid,
// 8bit pal and wavelet entries.
static int IsColorFormat(PixelFormat Format)
{
    const PixelFormatOps *Ops = PixelFormat_GetOps(Format);
    return Ops && Ops->ComposePixel && Ops->BytesPerPixel > 0;
}

// Builds a palette kept in system memory with Size entries, each BytesPerPixel(Format) bytes,
// zero-filled; the caller owns the single reference and releases it with Palette_Destroy.
Palette *Palette_Create(PixelFormat Format, int32_t Size)
{
    Palette *P;

    if (!IsColorFormat(Format) || Size <= 0 || Size > PALETTE_MAX_ENTRIES) {
        ERRORLOG_ADD(-1, "palette format or size");
        return NULL;
    }
    // On either allocation failing, the half-built object is freed and NULL returned, so a
    // returned palette always has its entry buffer.
    P = (Palette *)Ram_AllocateClear(sizeof(Palette));
    if (P)
        P->Entries = (uint8_t *)Ram_AllocateClear((size_t)Size * PixelFormat_BytesPerPixel(Format));
    if (!P || !P->Entries) {
        Ram_Free(P);
        ERRORLOG_ADD(-1, "palette allocation");
        return NULL;
    }
    P->RefCount      = 1;
    P->Format        = Format;
    P->Size          = Size;
    // -1 means no entry is reserved for the colour key; Palette_Unlock only rewrites the key when
    // this index is between 0 and Size-1.
    P->ColorKeyIndex = -1;
    return P;
}

// Builds a palette whose entries live in a driver handle, a Size-wide, one-row texture created
// with DPF_PALETTE; the palette owns the handle and destroys it with itself.
Palette *Palette_CreateOnDriver(DriverTable *Driver, PixelFormat Format, int32_t Size)
{
    Palette    *P;
    THandleInfo Info;
    THandle     Handle;

    if (!Driver || !IsColorFormat(Format) || Size <= 0 || Size > PALETTE_MAX_ENTRIES) {
        ERRORLOG_ADD(-1, "driver palette format or size");
        return NULL;
    }
    Handle = Bitmap_CreateDriverHandle(Driver, Size, 1, 1, Format, Format, 0,
                                       PixelFormat_HasAlpha(Format), 0, DPF_PALETTE);
    if (!Handle) {
        ERRORLOG_ADD(-1, "driver palette handle");
        return NULL;
    }
    // The driver's own report decides the palette: it must be one row, at least Size wide and in a
    // colour format, and its format and colour key are taken as given even if they differ from the
    // request.
    memset(&Info, 0, sizeof(Info));
    if (!Driver->THandleGetInfo(Handle, 0, &Info) || !IsColorFormat(Info.PixelFormat.Format) ||
        Info.Height != 1 || Info.Width < Size) {
        Driver->THandleDestroy(Handle);
        ERRORLOG_ADD(-1, "driver palette info");
        return NULL;
    }
    P = (Palette *)Ram_AllocateClear(sizeof(Palette));
    if (!P) {
        Driver->THandleDestroy(Handle);
        ERRORLOG_ADD(-1, "palette allocation");
        return NULL;
    }
    P->RefCount      = 1;
    P->Format        = Info.PixelFormat.Format;
    P->Size          = Size;
    // The colour key comes from the driver report here, while Palette_Create starts with none.
    P->HasColorKey   = (Info.Flags & THINFO_HAS_COLORKEY) != 0;
    P->ColorKey      = Info.ColorKey;
    P->ColorKeyIndex = -1;
    P->Driver        = Driver;
    P->THandle       = Handle;
    return P;
}

// Adds a reference for another owner; each extra reference needs its own Palette_Destroy, and a
// palette whose count is already zero or less is refused.
int Palette_CreateRef(Palette *P)
{
    if (!P || P->RefCount <= 0)
        return 0;
    P->RefCount++;
    return 1;
}

// Drops one reference and sets the caller's pointer to NULL even when other owners keep the
// palette alive; only the last drop frees entries and handle, and a locked palette is refused
// untouched.
int Palette_Destroy(Palette **PP)
{
    Palette *P;

    if (!PP || !*PP)
        return 0;
    P = *PP;
    if (P->LockCount) {
        ERRORLOG_ADD(-1, "palette is locked");
        return 0;
    }
    *PP = NULL;
    if (--P->RefCount > 0)
        return 1;
    // Entries is NULL for driver palettes, whose memory belongs to the handle.
    Ram_Free(P->Entries);
    if (P->THandle)
        P->Driver->THandleDestroy(P->THandle);
    Ram_Free(P);
    return 1;
}

// Gives access to the raw entries until Palette_Unlock; only one lock may be held at a time, which
// is why Palette_CopyEntries treats copying a palette onto itself separately.
int Palette_Lock(Palette *P, void **Entries, PixelFormat *Format, int32_t *Size)
{
    if (!P || P->LockCount)
        return 0;
    if (P->THandle) {
        THandleInfo Info;
        void       *Buffer = NULL;

        memset(&Info, 0, sizeof(Info));
        if (!P->Driver->THandleGetInfo(P->THandle, 0, &Info) || Info.Height != 1)
            return 0;
        if (!P->Driver->THandleLock(P->THandle, 0, &Buffer) || !Buffer)
            return 0;
        P->DriverEntries = (uint8_t *)Buffer;
        if (Entries) *Entries = Buffer;
        if (Format)  *Format  = Info.PixelFormat.Format;
        // A driver texture may be wider than asked for, or be reported narrower on a later lock,
        // so the caller may touch only the smaller of the two widths.
        if (Size)    *Size    = P->Size < Info.Width ? P->Size : Info.Width;
    } else {
        if (Entries) *Entries = P->Entries;
        if (Format)  *Format  = P->Format;
        if (Size)    *Size    = P->Size;
    }
    P->LockCount = 1;
    return 1;
}

// Only valid between Palette_Lock and Palette_Unlock; outside that, a driver palette's
// DriverEntries is NULL.
static uint8_t *LockedEntries(const Palette *P)
{
    return P->THandle ? P->DriverEntries : P->Entries;
}

/* The reserved entry holds the key and no other entry may look like it. */
static void RewriteColorKey(Palette *P)
{
    uint32_t  Bpp     = PixelFormat_BytesPerPixel(P->Format);
    uint8_t  *Entries = LockedEntries(P);
    uint8_t  *Cursor;
    int32_t   I;

    // Writes the key into the reserved entry and moves any other entry off the key by flipping its
    // lowest bit: with a 24-bit RGB key of 0x000000, a black entry elsewhere becomes 0x000001.
    for (I = 0; I < P->Size; I++) {
        uint8_t *At = Entries + (size_t)I * Bpp;
        Cursor = At;
        if (I == P->ColorKeyIndex) {
            PixelFormat_PutPixel(P->Format, &Cursor, P->ColorKey);
        } else {
            uint32_t Value = PixelFormat_GetPixel(P->Format, &Cursor);
            if (Value == P->ColorKey) {
                Cursor = At;
                PixelFormat_PutPixel(P->Format, &Cursor, Value ^ 1u);
            }
        }
    }
}

// Any edits made while locked are settled here: the key entry is rewritten before a driver buffer
// is unlocked, because the rewrite still needs the mapped memory.
int Palette_Unlock(Palette *P)
{
    int Result = 1;

    if (!P || !P->LockCount)
        return 0;
    if (P->HasColorKey && P->ColorKeyIndex >= 0 && P->ColorKeyIndex < P->Size)
        RewriteColorKey(P);
    if (P->THandle) {
        Result = P->Driver->THandleUnlock(P->THandle, 0) != 0;
        P->DriverEntries = NULL;
    }
    P->LockCount = 0;
    return Result;
}

PixelFormat Palette_GetFormat(const Palette *P)   { return P ? P->Format : PIXFMT_INVALID; }
int32_t     Palette_GetSize(const Palette *P)     { return P ? P->Size : 0; }
DriverTable *Palette_GetDriver(const Palette *P)  { return P ? P->Driver : NULL; }
THandle      Palette_GetTHandle(const Palette *P) { return P ? P->THandle : NULL; }

// Only changes the stored key fields; entries are not touched until the next lock and unlock pair
// runs RewriteColorKey, and the index is not checked against Size.
int Palette_SetColorKey(Palette *P, int32_t HasColorKey, uint32_t ColorKey, int32_t ColorKeyIndex)
{
    if (!P || P->LockCount)
        return 0;
    P->HasColorKey   = HasColorKey != 0;
    P->ColorKey      = ColorKey;
    P->ColorKeyIndex = ColorKeyIndex;
    return 1;
}

int Palette_GetColorKey(const Palette *P, uint32_t *ColorKey, int32_t *ColorKeyIndex)
{
    if (!P)
        return 0;
    if (ColorKey)      *ColorKey = P->ColorKey;
    if (ColorKeyIndex) *ColorKeyIndex = P->ColorKeyIndex;
    // The return value says whether keying is on, while the key and index are filled in either
    // way.
    return P->HasColorKey;
}

// Describes the palette as a one-row bitmap of Size pixels in the palette's format.
int Palette_GetInfo(const Palette *P, BitmapInfo *Info)
{
    if (!P || !Info)
        return 0;
    memset(Info, 0, sizeof(*Info));
    Info->Width       = P->Size;
    Info->Height      = 1;
    Info->Stride      = P->Size;
    Info->Format      = P->Format;
    Info->HasColorKey = P->HasColorKey;
    Info->ColorKey    = P->ColorKey;
    return 1;
}

/* Plain conversion of Count entries between two formats. */
static void ConvertEntries(const uint8_t *Src, PixelFormat SrcFormat, uint8_t *Dst, PixelFormat DstFormat,
                           int32_t Count)
{
    uint8_t *In  = (uint8_t *)Src;
    uint8_t *Out = Dst;
    int32_t  I;

    if (SrcFormat == DstFormat) {
        memmove(Dst, Src, (size_t)Count * PixelFormat_BytesPerPixel(SrcFormat));
        return;
    }
    for (I = 0; I < Count; I++) {
        int R, G, B, A;
        PixelFormat_GetColor(SrcFormat, &In, &R, &G, &B, &A);
        PixelFormat_PutColor(DstFormat, &Out, R, G, B, A);
    }
}

// Reads at most the locked size of entries into Dest converted to Format, so a Count of 300 on a
// 256-entry palette copies 256; the result is the unlock result.
int Palette_GetData(Palette *P, void *Dest, PixelFormat Format, int32_t Count)
{
    void       *Entries;
    PixelFormat EntryFormat;
    int32_t     Size;

    if (!Dest || !IsColorFormat(Format) || Count < 0 || !Palette_Lock(P, &Entries, &EntryFormat, &Size))
        return 0;
    ConvertEntries((const uint8_t *)Entries, EntryFormat, (uint8_t *)Dest, Format, Count < Size ? Count : Size);
    return Palette_Unlock(P);
}

// Writes at most the locked size of entries from Src, then the unlock moves any entry that now
// equals the key off it.
int Palette_SetData(Palette *P, const void *Src, PixelFormat Format, int32_t Count)
{
    void       *Entries;
    PixelFormat EntryFormat;
    int32_t     Size;

    if (!Src || !IsColorFormat(Format) || Count < 0 || !Palette_Lock(P, &Entries, &EntryFormat, &Size))
        return 0;
    ConvertEntries((const uint8_t *)Src, Format, (uint8_t *)Entries, EntryFormat, Count < Size ? Count : Size);
    return Palette_Unlock(P);
}

// Converts a memory palette in place to a new entry format; driver palettes and locked ones are
// refused, and asking for the current format succeeds without work.
int Palette_SetFormat(Palette *P, PixelFormat Format)
{
    uint8_t *Converted;
    uint32_t NewKey;

    if (!P || P->THandle || P->LockCount || !IsColorFormat(Format))
        return 0;
    if (Format == P->Format)
        return 1;
    Converted = (uint8_t *)Ram_AllocateClear((size_t)P->Size * PixelFormat_BytesPerPixel(Format));
    if (!Converted) {
        ERRORLOG_ADD(-1, "palette allocation");
        return 0;
    }
    // The key is converted even when keying is off, so a later Palette_SetColorKey with
    // HasColorKey set finds it already in the new format.
    NewKey = PixelFormat_ConvertPixel(P->Format, P->ColorKey, Format);
    if (P->HasColorKey) {
        /* Key entries stay keys; a colour that lands on the new key is moved off it. */
        uint8_t *In = P->Entries, *Out = Converted;
        for (int32_t I = 0; I < P->Size; I++) {
            uint32_t Value = PixelFormat_GetPixel(P->Format, &In);
            uint32_t Result = Value == P->ColorKey ? NewKey
                                                   : PixelFormat_ConvertPixel(P->Format, Value, Format);
            // Two colours that differ in the old format can meet after conversion; one that lands
            // on the new key gets its low bit flipped so only key entries match it.
            if (Value != P->ColorKey && Result == NewKey)
                Result ^= 1u;
            PixelFormat_PutPixel(Format, &Out, Result);
        }
    } else {
        ConvertEntries(P->Entries, P->Format, Converted, Format, P->Size);
    }
    Ram_Free(P->Entries);
    P->Entries  = Converted;
    P->Format   = Format;
    P->ColorKey = NewKey;
    return 1;
}

// Builds a new palette of the same kind and size and copies the entries; a driver copy takes its
// key from what the new handle reports, while a memory copy takes the source's key.
Palette *Palette_Copy(Palette *P)
{
    Palette    *Copy;
    void       *Src, *Dst;
    PixelFormat Format;
    int32_t     Size;

    if (!P)
        return NULL;
    Copy = P->THandle ? Palette_CreateOnDriver(P->Driver, P->Format, P->Size)
                      : Palette_Create(P->Format, P->Size);
    if (!Copy)
        return NULL;
    if (!P->THandle) {
        Copy->HasColorKey = P->HasColorKey;
        Copy->ColorKey    = P->ColorKey;
    }
    Copy->ColorKeyIndex = P->ColorKeyIndex;
    // The source stays locked while the copy is locked, and the entries are converted to
    // Copy->Format, which for a driver copy is whatever the driver reported.
    if (!Palette_Lock(P, &Src, &Format, &Size)) {
        Palette_Destroy(&Copy);
        return NULL;
    }
    if (Palette_Lock(Copy, &Dst, NULL, NULL)) {
        ConvertEntries((const uint8_t *)Src, Format, (uint8_t *)Dst, Copy->Format,
                       Size < Copy->Size ? Size : Copy->Size);
        Palette_Unlock(Copy);
    }
    Palette_Unlock(P);
    return Copy;
}

/*
 * Entries of Src into Dst: a source entry equal to the source key becomes
 * the destination key (or transparent black), and a converted entry that
 * happens to equal the destination key has its lowest bit flipped.
 */
int Palette_CopyEntries(Palette *Dst, Palette *Src)
{
    void       *SrcEntries, *DstEntries;
    PixelFormat SrcFormat, DstFormat;
    int32_t     SrcSize, DstSize, I;
    uint8_t    *In, *Out;
    int         Result;

    if (!Dst || !Src)
        return 0;
    // Locking a palette twice fails, so copying a palette onto itself is handled here as a
    // success.
    if (Dst == Src)
        return 1;
    if (!Palette_Lock(Src, &SrcEntries, &SrcFormat, &SrcSize))
        return 0;
    if (!Palette_Lock(Dst, &DstEntries, &DstFormat, &DstSize)) {
        Palette_Unlock(Src);
        return 0;
    }
    In  = (uint8_t *)SrcEntries;
    Out = (uint8_t *)DstEntries;
    // Copies only as many entries as both locked sizes allow; with 256 source entries and 16
    // destination entries, 16 are written.
    for (I = 0; I < SrcSize && I < DstSize; I++) {
        uint32_t Value = PixelFormat_GetPixel(SrcFormat, &In);
        uint32_t Result;

        if (Src->HasColorKey && Value == Src->ColorKey) {
            // With no destination key, source-keyed entries become the all-zero colour composed in
            // the destination format.
            Result = Dst->HasColorKey ? Dst->ColorKey : PixelFormat_ComposePixel(DstFormat, 0, 0, 0, 0);
        } else {
            Result = SrcFormat == DstFormat ? Value : PixelFormat_ConvertPixel(SrcFormat, Value, DstFormat);
            if (Dst->HasColorKey && Result == Dst->ColorKey)
                Result ^= 1u;
        }
        PixelFormat_PutPixel(DstFormat, &Out, Result);
    }
    Result = Palette_Unlock(Dst);
    Palette_Unlock(Src);
    return Result;
}

// Index must name one of the palette's Size entries.
static int CheckIndex(const Palette *P, int32_t Index)
{
    return P && Index >= 0 && Index < P->Size;
}

int Palette_SetEntry(Palette *P, int32_t Index, uint32_t Value)
{
    void       *Entries;
    PixelFormat Format;
    int32_t     Size;
    uint8_t    *Cursor;

    if (!CheckIndex(P, Index) || !Palette_Lock(P, &Entries, &Format, &Size))
        return 0;
    if (Index < Size) {
        Cursor = (uint8_t *)Entries + (size_t)Index * PixelFormat_BytesPerPixel(Format);
        PixelFormat_PutPixel(Format, &Cursor, Value);
    }
    // A driver palette can lock fewer entries than Size; an index past that returns 0 even though
    // the unlock went through.
    return Palette_Unlock(P) && Index < Size;
}

int Palette_GetEntry(Palette *P, int32_t Index, uint32_t *Value)
{
    void       *Entries;
    PixelFormat Format;
    int32_t     Size;
    uint8_t    *Cursor;

    if (!Value || !CheckIndex(P, Index) || !Palette_Lock(P, &Entries, &Format, &Size))
        return 0;
    if (Index < Size) {
        Cursor = (uint8_t *)Entries + (size_t)Index * PixelFormat_BytesPerPixel(Format);
        *Value = PixelFormat_GetPixel(Format, &Cursor);
    }
    return Palette_Unlock(P) && Index < Size;
}

// Opaque colours, or any colour in a format with alpha, are composed and kept off the key; the
// reserved key entry itself cannot be set this way.
int Palette_SetEntryColor(Palette *P, int32_t Index, int R, int G, int B, int A)
{
    uint32_t Value;

    if (!CheckIndex(P, Index))
        return 0;
    if (A >= PALETTE_ALPHA_OPAQUE || PixelFormat_HasAlpha(P->Format)) {
        if (P->HasColorKey && Index == P->ColorKeyIndex)
            return 0;
        Value = PixelFormat_ComposePixel(P->Format, R, G, B, A);
        if (P->HasColorKey && Value == P->ColorKey)
            Value ^= 1u;
    } else if (P->HasColorKey) {
        Value = P->ColorKey;
    } else {
        Value = PixelFormat_ComposePixel(P->Format, R, G, B, A);
    }
    return Palette_SetEntry(P, Index, Value);
}

int Palette_GetEntryColor(Palette *P, int32_t Index, int *R, int *G, int *B, int *A)
{
    uint32_t Value;

    if (!R || !G || !B || !A || !Palette_GetEntry(P, Index, &Value))
        return 0;
    // Keyed entries, by index or by value, read back as all-zero R, G, B and A.
    if (P->HasColorKey && (Index == P->ColorKeyIndex || Value == P->ColorKey)) {
        *R = *G = *B = *A = 0;
        return 1;
    }
    PixelFormat_DecomposePixel(P->Format, Value, R, G, B, A);
    return 1;
}

// Returns the builder that was installed so a caller can restore it later.
PaletteBuilder Palette_SetBuilder(PaletteBuilder Builder)
{
    PaletteBuilder Old = InstalledBuilder;
    InstalledBuilder = Builder ? Builder : createPalGood;
    return Old;
}

// Colors receives up to 256 entries as 24-bit RGB triples; rows past the palette's size stay zero
// and Count reports how many were filled.
int Palette_GetRgbColors(Palette *P, uint8_t Colors[256][3], int32_t *Count)
{
    memset(Colors, 0, 256 * 3);
    *Count = Palette_GetSize(P) < 256 ? Palette_GetSize(P) : 256;
    return Palette_GetData(P, Colors, PIXFMT_24BIT_RGB, *Count);
}

Palette *Palette_CreateGrayRamp(void)
{
    Palette *P = Palette_Create(PIXFMT_8BIT_GRAY, 256);
    if (P)
        for (int32_t I = 0; I < 256; I++)
            P->Entries[I] = (uint8_t)I;
    return P;
}

// Returns a palette for a bitmap: a palettised bitmap shares its own palette by adding a
// reference, gray gets a fresh ramp, and any other format is read as 24-bit RGB and passed to the
// installed builder.
Palette *Palette_FromBitmap(Bitmap *B, int Optimize)
{
    Bitmap  *View = NULL;
    Palette *P;

    if (!B) {
        ERRORLOG_ADD(-1, NULL);
        return NULL;
    }
    if (PixelFormat_HasPalette(B->Info.Format)) {
        P = B->Info.Palette;
        if (!P || !Palette_CreateRef(P)) {
            ERRORLOG_ADD(-1, "palettised bitmap without palette");
            return NULL;
        }
        return P;
    }
    if (B->Info.Format == PIXFMT_8BIT_GRAY)
        return Palette_CreateGrayRamp();
    if (!Bitmap_ReadLockFormat(B, &View, 0, 0, PIXFMT_24BIT_RGB, 0, 0)) {
        ERRORLOG_ADD(-1, NULL);
        return NULL;
    }
    P = Palette_BuildForPixels((const uint8_t *)Bitmap_GetBits(View), View->Info.Width, View->Info.Height,
                               View->Info.Stride, Optimize);
    Bitmap_Unlock(View, 0);
    return P;
}

// Runs the installed builder over 24-bit RGB rows Stride bytes apart, then optionally refines all
// of the palette's entries against the same pixels.
Palette *Palette_BuildForPixels(const uint8_t *Rgb, int32_t Width, int32_t Height, int32_t Stride, int Optimize)
{
    Palette *P = Rgb ? InstalledBuilder(Rgb, Width, Height, Stride) : NULL;

    if (!P) {
        ERRORLOG_ADD(-1, "palette builder");
        return NULL;
    }
    if (Optimize)
        palOptimize(P, P->Size, Rgb, Width, Height, Stride, 0);
    return P;
}
