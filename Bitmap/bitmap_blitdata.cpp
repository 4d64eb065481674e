/*
 * bitmap_blitdata.cpp - the one conversion routine behind every movement
 * of pixels between layouts: format, colour key, palette and alpha map.
 *
 * A colour that lands on a destination key is moved off it by flipping
 * its lowest bit, so only pixels meant to be transparent ever equal the
 * key.  Keyed destinations treat alpha below 80 as transparent,
 * palettised ones alpha below 128.
 *
 * Conversions between colour formats and palette lookups first try the
 * fast loops of bitmap_blitfast.cpp, which write the same bytes as the
 * pixel-by-pixel loops here (the tests hold the two against each other).
 */
#include "Bitmap/BitmapRecord.h"
#include "Bitmap/BlitFast.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <string.h>

#define ERRORLOG_SOURCE "Bitmap/bitmap_blitdata"

// Besides keyed true-colour destinations, this threshold also applies to index-to-index blits
// driven by a source alpha map, even though those destinations are palettised: an alpha byte of 79
// yields the key index, and 80 keeps the source index.
#define KEYED_ALPHA_THRESHOLD       80
#define PALETTE_ALPHA_THRESHOLD     128
// Used only in BlitWithSourceAlpha, where a destination without an alpha channel takes its key for
// map values below this.
#define ALPHA_MAP_THRESHOLD         128

namespace {

/* One side of a blit: its rectangle, format operations and key. */
struct Side {
    // Kept so later steps can compare formats and read the width, height and palette of this side.
    const BitmapInfo     *Info;
    // MakeSide sets this to the rectangle's top-left pixel, so every X and Y below is relative to
    // the rectangle, not the bitmap.
    uint8_t              *Bits;        /* the first pixel of the rectangle */
    const PixelFormatOps *Ops;
    size_t                RowBytes;    /* Stride in bytes */
    // Keyed and Key are copied from the info's colour key fields and drive every key rule in the
    // loops.
    int                   Keyed;
    uint32_t              Key;
};

// RowBytes is the stride counted in pixels times BytesPerPixel; with a stride of 100 and 4 bytes
// per pixel, X=3 and Y=2 land 2*400+3*4 = 812 bytes past Bits.
uint8_t *PixelAt(const Side &S, int32_t X, int32_t Y)
{
    return S.Bits + (size_t)Y * S.RowBytes + (size_t)X * S.Ops->BytesPerPixel;
}

// Only a keyed destination is touched: with key 0x00FF00FF a computed 0x00FF00FF becomes
// 0x00FF00FE, and every other value passes unchanged.
uint32_t MoveOffKey(const Side &Dst, uint32_t Value)
{
    return Dst.Keyed && Value == Dst.Key ? Value ^ 1u : Value;
}

/* A locked level of an alpha map and whether we locked it ourselves. */
struct AlphaLevel {
    // The locked 8-bit grey level that Bits points into, or the map itself when that map is
    // already a view.
    Bitmap  *View;
    // Nonzero only when LockAlpha took the lock, so UnlockAlpha releases only locks this code
    // made.
    int      Ours;
    // After LockAlpha this points at the alpha byte for the rectangle's top-left pixel, one byte
    // per pixel.
    uint8_t *Bits;
    int32_t  Stride;
};

/* Locks the alpha map of B at B's level; a view's alpha view is used as it is. */
int LockAlpha(Bitmap *B, int Write, int32_t X, int32_t Y, int32_t Width, int32_t Height, AlphaLevel *Out)
{
    // The alpha map is locked at the same view level as B, so the two share pixel geometry at that
    // level.
    Bitmap *Map = Bitmap_GetAlpha(B);
    int32_t Level = Bitmap_ViewLevel(B);

    memset(Out, 0, sizeof(*Out));
    // A map that already has a lock owner is a view and is used without a new lock; Ours stays 0,
    // so it is never unlocked here.
    if (Map->LockOwner) {
        Out->View = Map;
    } else if (Write) {
        /* Alpha written into a map must stay in its own pixels: only 8-bit grey maps take it. */
        if (Map->Info.Format != PIXFMT_8BIT_GRAY) {
            ERRORLOG_ADD(-1, "alpha map is not 8bit gray");
            return 0;
        }
        if (!Bitmap_WriteLock(Map, &Out->View, Level, Level))
            return 0;
        Out->Ours = 1;
    } else {
        /* Any map that converts to 8-bit grey gives alpha (a palettised picture, say). */
        int Gray = Map->Info.Format == PIXFMT_8BIT_GRAY;
        // The source key is passed only when the map is already grey, because a key of another
        // format would not match converted grey values.
        if (!Bitmap_ReadLockFormat(Map, &Out->View, Level, Level, PIXFMT_8BIT_GRAY, Gray && Map->Info.HasColorKey,
                                   Map->Info.ColorKey)) {
            ERRORLOG_ADD(-1, "alpha map does not convert to 8bit gray");
            return 0;
        }
        Out->Ours = 1;
    }
    Out->Bits   = (uint8_t *)Bitmap_GetBits(Out->View);
    Out->Stride = Out->View->Info.Stride;
    // The width and height tests widen to 64 bits so X + Width cannot overflow before the
    // comparison; a failure releases any lock taken above.
    if (Out->View->Info.Format != PIXFMT_8BIT_GRAY || !Out->Bits ||
        (int64_t)X + Width > Out->View->Info.Width || (int64_t)Y + Height > Out->View->Info.Height) {
        ERRORLOG_ADD(-1, "alpha map does not cover the rectangle");
        if (Out->Ours)
            Bitmap_Unlock(Out->View, 0);
        return 0;
    }
    // Grey pixels are one byte each, so the stride in pixels is also the row length in bytes.
    Out->Bits += (size_t)Y * (size_t)Out->Stride + (size_t)X;
    return 1;
}

// Commit is 1 only for maps that were written to; read locks are released with 0.
void UnlockAlpha(AlphaLevel *A, int Commit)
{
    if (A->Ours)
        Bitmap_Unlock(A->View, Commit);
}

/* Both sides have alpha maps: the maps are blitted like the colours. */
int BlitAlphaMaps(Bitmap *SrcBitmap, int32_t SX, int32_t SY, Bitmap *DstBitmap, int32_t DX, int32_t DY,
                  int32_t Width, int32_t Height)
{
    AlphaLevel Src, Dst;

    // With one shared map there is nothing to copy, and returning early also avoids locking the
    // same map for reading and writing at once.
    if (Bitmap_GetAlpha(SrcBitmap) == Bitmap_GetAlpha(DstBitmap))
        return 1;
    if (!LockAlpha(SrcBitmap, 0, SX, SY, Width, Height, &Src))
        return 0;
    // If the destination lock fails, the source lock is released before returning so no lock
    // leaks.
    if (!LockAlpha(DstBitmap, 1, DX, DY, Width, Height, &Dst)) {
        UnlockAlpha(&Src, 0);
        return 0;
    }
    for (int32_t Y = 0; Y < Height; Y++)
        memcpy(Dst.Bits + (size_t)Y * (size_t)Dst.Stride, Src.Bits + (size_t)Y * (size_t)Src.Stride, (size_t)Width);
    // The written destination map is committed first; the source map is released without
    // committing.
    UnlockAlpha(&Dst, 1);
    UnlockAlpha(&Src, 0);
    return 1;
}

/* Indexes into indexes: the alpha map decides which become the key index. */
int IndexesWithSourceAlpha(const Side &Src, const Side &Dst, const AlphaLevel &Alpha, int32_t Width,
                           int32_t Height)
{
    // Indexes are copied unchanged, so both sides must read them through the same format.
    if (Src.Info->Format != Dst.Info->Format) {
        ERRORLOG_ADD(-1, "palettised formats differ");
        return 0;
    }
    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t       *In = PixelAt(Src, 0, Y), *Out = PixelAt(Dst, 0, Y);
        const uint8_t *A  = Alpha.Bits + (size_t)Y * (size_t)Alpha.Stride;
        for (int32_t X = 0; X < Width; X++) {
            // GetPixel and PutPixel take the cursors' addresses and move them on; the loops never
            // advance In or Out in any other way.
            uint32_t Index = Src.Ops->GetPixel(&In);
            Dst.Ops->PutPixel(&Out, A[X] >= KEYED_ALPHA_THRESHOLD ? Index : Dst.Key);
        }
    }
    return 1;
}

/* Colours from the source, alpha from the source's alpha map. */
int BlitWithSourceAlpha(const Side &Src, const Side &Dst, Palette *SrcPalette, const AlphaLevel &Alpha,
                        int32_t Width, int32_t Height)
{
    // This decides between writing the map byte as alpha and turning it into a key decision.
    int     DstHasAlpha = PixelFormat_HasAlpha(Dst.Info->Format);
    uint8_t Colors[256][3];
    int32_t ColorCount = 0;

    // Two palettised sides skip colour decoding entirely and only choose between the source index
    // and the key.
    if (Src.Ops->HasPalette && Dst.Ops->HasPalette)
        return IndexesWithSourceAlpha(Src, Dst, Alpha, Width, Height);
    if (Dst.Ops->HasPalette) {
        ERRORLOG_ADD(-1, "true colour with alpha map into a palette");
        return 0;
    }
    // Palette colours are read once into Colors, so the inner loop looks them up by index.
    if (Src.Ops->HasPalette && !Palette_GetRgbColors(SrcPalette, Colors, &ColorCount)) {
        ERRORLOG_ADD(-1, "source palette");
        return 0;
    }
    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t       *In = PixelAt(Src, 0, Y), *Out = PixelAt(Dst, 0, Y);
        const uint8_t *A  = Alpha.Bits + (size_t)Y * (size_t)Alpha.Stride;
        for (int32_t X = 0; X < Width; X++) {
            uint32_t Raw = Src.Ops->GetPixel(&In);
            uint32_t Value;
            int      R, G, B, Unused;

            if (Src.Ops->HasPalette) {
                // An index past the palette's colour count falls back to entry 0; with 16 colours,
                // a raw value of 20 reads entry 0.
                uint32_t Index = Raw < (uint32_t)ColorCount ? Raw : 0;
                R = Colors[Index][0]; G = Colors[Index][1]; B = Colors[Index][2];
            } else {
                // A keyed source pixel is forced transparent only when the destination has an
                // alpha channel; otherwise it is decoded like any colour and the map alone
                // decides.
                if (DstHasAlpha && Src.Keyed && Raw == Src.Key) {
                    Dst.Ops->PutPixel(&Out, Dst.Keyed ? Dst.Key : Dst.Ops->ComposePixel(0, 0, 0, 0));
                    // PutPixel has already moved Out, so skipping the rest of the loop keeps both
                    // cursors in step.
                    continue;
                }
                Src.Ops->DecomposePixel(Raw, &R, &G, &B, &Unused);
            }
            // The destination alpha comes from the map byte, not from the source pixel's own
            // alpha.
            if (DstHasAlpha)
                Value = MoveOffKey(Dst, Dst.Ops->ComposePixel(R, G, B, A[X]));
            else if (A[X] < ALPHA_MAP_THRESHOLD)
                Value = Dst.Key;
            else
                Value = MoveOffKey(Dst, Dst.Ops->ComposePixel(R, G, B, 255));
            Dst.Ops->PutPixel(&Out, Value);
        }
    }
    return 1;
}

/* Opaque colours into the destination, the source's alpha into the destination's alpha map. */
int BlitIntoAlphaMap(const Side &Src, const Side &Dst, const AlphaLevel &Alpha, int32_t Width, int32_t Height)
{
    // Every destination pixel gets its colour at full opacity, and the source alpha moves into the
    // map byte for that pixel.
    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t *In = PixelAt(Src, 0, Y), *Out = PixelAt(Dst, 0, Y);
        uint8_t *A  = Alpha.Bits + (size_t)Y * (size_t)Alpha.Stride;
        for (int32_t X = 0; X < Width; X++) {
            uint32_t Raw = Src.Ops->GetPixel(&In);
            int      R, G, B, Al;

            // A keyed source pixel becomes a map byte of 0 and a key or fully transparent black
            // pixel in the colours.
            if (Src.Keyed && Raw == Src.Key) {
                A[X] = 0;
                Dst.Ops->PutPixel(&Out, Dst.Keyed ? Dst.Key : Dst.Ops->ComposePixel(0, 0, 0, 0));
                continue;
            }
            Src.Ops->DecomposePixel(Raw, &R, &G, &B, &Al);
            A[X] = (uint8_t)Al;
            Dst.Ops->PutPixel(&Out, MoveOffKey(Dst, Dst.Ops->ComposePixel(R, G, B, 255)));
        }
    }
    return 1;
}

/* Same format: whole rows, or pixel by pixel when keys differ. */
void BlitSameFormat(const Side &Src, const Side &Dst, int32_t Width, int32_t Height)
{
    // Same format means the same BytesPerPixel, so a row's byte length is the same on both sides.
    size_t RowBytes = (size_t)Width * Src.Ops->BytesPerPixel;

    // Whole rows may be moved when the destination has no key, or when both keys are equal and
    // keyed pixels already carry the right value; memmove handles overlapping rectangles.
    if (!Dst.Keyed || (Src.Keyed && Src.Key == Dst.Key)) {
        for (int32_t Y = 0; Y < Height; Y++)
            memmove(PixelAt(Dst, 0, Y), PixelAt(Src, 0, Y), RowBytes);
        return;
    }
    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t *In = PixelAt(Src, 0, Y), *Out = PixelAt(Dst, 0, Y);
        for (int32_t X = 0; X < Width; X++) {
            // From here on the keys differ: source-key pixels take the destination key, and a
            // colour equal to the destination key takes the source key when there is one,
            // otherwise its lowest bit flipped.
            uint32_t Value = Src.Ops->GetPixel(&In);
            if (Src.Keyed && Value == Src.Key)
                Value = Dst.Key;
            else if (Value == Dst.Key)
                Value = Src.Keyed ? Src.Key : Value ^ 1u;
            Dst.Ops->PutPixel(&Out, Value);
        }
    }
}

/* Both true colour: the table of key and alpha rules. */
void BlitGeneral(const Side &Src, const Side &Dst, int32_t Width, int32_t Height)
{
    // An alpha channel is read from the format's alpha mask being nonzero.
    int SrcAlpha = Src.Ops->AMask != 0, DstAlpha = Dst.Ops->AMask != 0;

    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t *In = PixelAt(Src, 0, Y), *Out = PixelAt(Dst, 0, Y);
        int      R, G, B, A;

        // Only this case applies a threshold: source alpha that the destination cannot hold
        // becomes either the colour or the key.
        if (SrcAlpha && !DstAlpha && Dst.Keyed) {
            for (int32_t X = 0; X < Width; X++) {
                Src.Ops->GetColor(&In, &R, &G, &B, &A);
                Dst.Ops->PutPixel(&Out, A >= KEYED_ALPHA_THRESHOLD
                                            ? MoveOffKey(Dst, Dst.Ops->ComposePixel(R, G, B, A)) : Dst.Key);
            }
        } else if (Src.Keyed) {
            for (int32_t X = 0; X < Width; X++) {
                uint32_t Raw = Src.Ops->GetPixel(&In);
                // Keyed source pixels become the destination key, or fully transparent black when
                // the destination has no key.
                if (Raw == Src.Key) {
                    if (Dst.Keyed)
                        Dst.Ops->PutPixel(&Out, Dst.Key);
                    else
                        Dst.Ops->PutColor(&Out, 0, 0, 0, 0);
                    continue;
                }
                // DecomposePixel works on the raw value already read, so the pixel is not fetched
                // a second time.
                Src.Ops->DecomposePixel(Raw, &R, &G, &B, &A);
                if (Dst.Keyed)
                    Dst.Ops->PutPixel(&Out, MoveOffKey(Dst, Dst.Ops->ComposePixel(R, G, B, A)));
                else
                    Dst.Ops->PutColor(&Out, R, G, B, A);
            }
        } else if (Dst.Keyed) {
            for (int32_t X = 0; X < Width; X++) {
                Src.Ops->GetColor(&In, &R, &G, &B, &A);
                Dst.Ops->PutPixel(&Out, MoveOffKey(Dst, Dst.Ops->ComposePixel(R, G, B, A)));
            }
        } else {
            // With no key on either side, colours go straight through GetColor and PutColor.
            for (int32_t X = 0; X < Width; X++) {
                Src.Ops->GetColor(&In, &R, &G, &B, &A);
                Dst.Ops->PutColor(&Out, R, G, B, A);
            }
        }
    }
}

/* Palette indexes into true colour through a table of the 256 results. */
int BlitFromPalette(const Side &Src, const Side &Dst, Palette *SrcPalette, int32_t Width, int32_t Height)
{
    // Each index is converted once into this table; the rows then only need one table read per
    // pixel.
    uint32_t    Table[256];
    void       *Entries;
    PixelFormat EntryFormat;
    int32_t     Size;
    // Transparent indexes become the destination key, or a zero pixel when the destination is not
    // keyed.
    uint32_t    Transparent = Dst.Keyed ? Dst.Key : Dst.Ops->ComposePixel(0, 0, 0, 0);

    if (!Palette_Lock(SrcPalette, &Entries, &EntryFormat, &Size)) {
        ERRORLOG_ADD(-1, "source palette");
        return 0;
    }
    for (int32_t I = 0; I < 256; I++) {
        // Indexes beyond the palette's Size reuse entry 0, so all 256 table slots hold a valid
        // pixel.
        uint8_t *Cursor = (uint8_t *)Entries + (size_t)(I < Size ? I : 0) * PixelFormat_BytesPerPixel(EntryFormat);
        uint32_t Value  = PixelFormat_GetPixel(EntryFormat, &Cursor);
        int      R, G, B, A;

        // An index is transparent either because it equals the source key or because its palette
        // entry equals the palette's own colour key.
        if ((Src.Keyed && (uint32_t)I == Src.Key) || (SrcPalette->HasColorKey && Value == SrcPalette->ColorKey)) {
            Table[I] = Transparent;
            continue;
        }
        PixelFormat_DecomposePixel(EntryFormat, Value, &R, &G, &B, &A);
        Table[I] = MoveOffKey(Dst, Dst.Ops->ComposePixel(R, G, B, A));
    }
    // The palette is locked only while the table is filled; the pixel loops read only Table.
    Palette_Unlock(SrcPalette);

    // The fast lookup writes the same bytes as the loop below; when it returns 0 the plain loop
    // does the work.
    if (Bitmap_BlitFastLookUp(Src.Bits, Src.RowBytes, Table, Dst.Bits, Dst.RowBytes, Dst.Ops->BytesPerPixel,
                              Width, Height))
        return 1;
    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t *In = PixelAt(Src, 0, Y), *Out = PixelAt(Dst, 0, Y);
        for (int32_t X = 0; X < Width; X++)
            Dst.Ops->PutPixel(&Out, Table[*In++]);
    }
    return 1;
}

/* True colour into palette indexes: the nearest entry. */
int BlitToPalette(const Side &Src, const Side &Dst, Palette *DstPalette, int32_t Width, int32_t Height)
{
    uint8_t            Colors[256][3];
    int32_t            Count;
    NearestColorTable *Nearest;
    int                SrcAlpha = Src.Ops->AMask != 0;

    // The nearest-colour table is built for each call from the destination palette's RGB entries
    // and destroyed after the loops.
    if (!Palette_GetRgbColors(DstPalette, Colors, &Count) || !(Nearest = NearestColor_Create(&Colors[0][0], Count))) {
        ERRORLOG_ADD(-1, "destination palette");
        return 0;
    }
    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t *In = PixelAt(Src, 0, Y), *Out = PixelAt(Dst, 0, Y);
        for (int32_t X = 0; X < Width; X++) {
            uint32_t Raw = Src.Ops->GetPixel(&In);
            uint32_t Index;
            int      R, G, B, A;

            Src.Ops->DecomposePixel(Raw, &R, &G, &B, &A);
            // Pixels turn into the key only when the destination is keyed; otherwise transparent
            // pixels are matched by colour like any other.
            if (Dst.Keyed && ((SrcAlpha && A < PALETTE_ALPHA_THRESHOLD) || (Src.Keyed && Raw == Src.Key))) {
                Dst.Ops->PutPixel(&Out, Dst.Key);
                continue;
            }
            Index = (uint32_t)NearestColor_Lookup(Nearest, R, G, B);
            // An index that lands on the key index has its lowest bit flipped: a key of 5 and a
            // nearest index of 5 give index 4.
            Dst.Ops->PutPixel(&Out, MoveOffKey(Dst, Index));
        }
    }
    NearestColor_Destroy(&Nearest);
    return 1;
}

/* A palette for true-colour source pixels: the source bitmap's own rules, or built from the rectangle. */
Palette *BuildSourcePalette(const Side &Src, Bitmap *SrcBitmap, int32_t Width, int32_t Height)
{
    // A view resolves to its lock owner, so the palette describes the whole bitmap rather than the
    // locked view.
    Bitmap  *Owner = SrcBitmap ? (SrcBitmap->LockOwner ? SrcBitmap->LockOwner : SrcBitmap) : NULL;
    Palette *P;
    uint8_t *Rgb;

    // The owner's own palette is derived when its LockCount is not negative and it does not have
    // both THandle and DriverNewer set.
    if (Owner && Owner->LockCount >= 0 && !(Owner->THandle && Owner->DriverNewer))
        return Palette_FromBitmap(Owner, 1);
    if (Src.Info->Format == PIXFMT_8BIT_GRAY)
        return Palette_CreateGrayRamp();
    // The rectangle's colours are packed as RGB triplets with a row length of Width, and alpha is
    // dropped.
    Rgb = (uint8_t *)Ram_Allocate((size_t)Width * (size_t)Height * 3);
    if (!Rgb)
        return NULL;
    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t *In = PixelAt(Src, 0, Y), *Out = Rgb + (size_t)Y * (size_t)Width * 3;
        for (int32_t X = 0; X < Width; X++) {
            int R, G, B, A;
            Src.Ops->GetColor(&In, &R, &G, &B, &A);
            *Out++ = (uint8_t)R;
            *Out++ = (uint8_t)G;
            *Out++ = (uint8_t)B;
        }
    }
    // The RGB buffer is only needed while the palette is built and is freed at once.
    P = Palette_BuildForPixels(Rgb, Width, Height, Width, 1);
    Ram_Free(Rgb);
    return P;
}

/*
 * The destination palette: the info's, the bitmap's, or a new one (on the
 * bitmap's driver when it is attached), filled from the source palette or
 * from a palette built for the source pixels.  Returns a reference.
 */
Palette *PrepareDestinationPalette(const Side &Src, Bitmap *SrcBitmap, Palette *SrcPalette,
                                   const BitmapInfo *DstInfo, Bitmap *DstBitmap, int32_t Width, int32_t Height)
{
    // The info's palette takes priority over the bitmap's current one, and in both cases the
    // caller gets a new reference.
    Palette *P = DstInfo->Palette ? DstInfo->Palette : Bitmap_CurrentPalette(DstBitmap);

    if (P) {
        Palette_CreateRef(P);
    } else if (DstBitmap && DstBitmap->THandle && DstBitmap->Driver) {
        P = Palette_CreateOnDriver(DstBitmap->Driver, SrcPalette ? SrcPalette->Format : PIXFMT_32BIT_XRGB,
                                   PALETTE_MAX_ENTRIES);
        if (P && !DstBitmap->LockOwner)
            Bitmap_GiveDriverPalette(DstBitmap, P);
        else if (P) {
            Palette_CreateRef(P);
            // The palette is parked on the view's info, with its own reference, and given to the
            // owner on commit.
            DstBitmap->Info.Palette = P;    /* handed to the owner when the view is committed */
        }
    } else {
        // The new palette's first reference goes to the caller, and the extra reference taken
        // below belongs to the destination bitmap's info.
        P = Palette_Create(PIXFMT_24BIT_RGB, PALETTE_MAX_ENTRIES);
        if (P && DstBitmap) {
            Palette_CreateRef(P);
            Palette_Destroy(&DstBitmap->Info.Palette);
            DstBitmap->Info.Palette = P;
        }
    }
    if (!P) {
        ERRORLOG_ADD(-1, "destination palette");
        return NULL;
    }

    if (SrcPalette) {
        // The colour key is copied only when the palette has no THandle; the key index is copied
        // in either case.
        if (SrcPalette->HasColorKey && P != SrcPalette) {
            if (!P->THandle) {
                P->HasColorKey = 1;
                // A key stored in another entry format is converted so that it keeps meaning the
                // same colour in P's format.
                P->ColorKey    = SrcPalette->Format == P->Format
                                     ? SrcPalette->ColorKey
                                     : PixelFormat_ConvertPixel(SrcPalette->Format, SrcPalette->ColorKey, P->Format);
            }
            P->ColorKeyIndex = SrcPalette->ColorKeyIndex;
        }
        // When P is the source palette itself, its entries are already in place and nothing is
        // copied.
        if (P != SrcPalette && !Palette_CopyEntries(P, SrcPalette)) {
            ERRORLOG_ADD(-1, "palette entries");
            Palette_Destroy(&P);
        }
        return P;
    }

    // Without a source palette, the entries come from the source bitmap's rules or from the
    // rectangle's colours.
    Palette *Built = BuildSourcePalette(Src, SrcBitmap, Width, Height);
    if (!Built || !Palette_CopyEntries(P, Built)) {
        ERRORLOG_ADD(-1, "palette for the source pixels");
        Palette_Destroy(&Built);
        Palette_Destroy(&P);
        return NULL;
    }
    // A built palette is kept on the source owner when the bitmap is more than four times the
    // rectangle: 100x100 with a 40x40 rectangle gives 10000 > 6400 and is kept, while a 50x50
    // rectangle gives 10000 > 10000, which is false.
    if (SrcBitmap && (int64_t)SrcBitmap->Info.Width * SrcBitmap->Info.Height > 4 * (int64_t)Width * Height) {
        Bitmap *Owner = SrcBitmap->LockOwner ? SrcBitmap->LockOwner : SrcBitmap;
        // This test stops the owner's palette from being destroyed when Built is that same
        // palette.
        if (Owner->Info.Palette != Built) {
            Palette_Destroy(&Owner->Info.Palette);
            Owner->Info.Palette = Built;
            Built = NULL;
        }
    }
    Palette_Destroy(&Built);
    return P;
}

int FromSourceAlphaMap(const Side &Src, Bitmap *SrcBitmap, int32_t SrcX, int32_t SrcY, Palette *SrcPalette,
                       const Side &Dst, int32_t Width, int32_t Height)
{
    AlphaLevel Alpha;
    int        Result;

    // Among palettised formats, only 8-bit indexes are accepted on this path.
    if (Src.Ops->HasPalette && Src.Info->Format != PIXFMT_8BIT_PAL) {
        ERRORLOG_ADD(-1, "palettised source");
        return 0;
    }
    if (!LockAlpha(SrcBitmap, 0, SrcX, SrcY, Width, Height, &Alpha))
        return 0;
    Result = BlitWithSourceAlpha(Src, Dst, SrcPalette, Alpha, Width, Height);
    // The source map was only read, so it is released without committing.
    UnlockAlpha(&Alpha, 0);
    return Result;
}

int IntoDestinationAlphaMap(const Side &Src, const Side &Dst, Bitmap *DstBitmap, int32_t DstX, int32_t DstY,
                            int32_t Width, int32_t Height)
{
    AlphaLevel Alpha;
    int        Result;

    // The destination map receives per-pixel alpha that a palettised destination could not pair
    // with opaque colours.
    if (Dst.Ops->HasPalette) {
        ERRORLOG_ADD(-1, "palettised destination with alpha map");
        return 0;
    }
    if (!LockAlpha(DstBitmap, 1, DstX, DstY, Width, Height, &Alpha))
        return 0;
    Result = BlitIntoAlphaMap(Src, Dst, Alpha, Width, Height);
    // The map is committed because BlitIntoAlphaMap wrote alpha into it.
    UnlockAlpha(&Alpha, 1);
    return Result;
}

/* The pixels alone: same format, both true colour, or through a palette. */
int BlitPixels(const Side &Src, const Side &Dst, Palette *SrcPalette, Palette *DstPalette, int32_t Width,
               int32_t Height)
{
    // Checked first, so a palettised pair in one format is also copied directly, without a
    // palette.
    if (Src.Info->Format == Dst.Info->Format) {
        BlitSameFormat(Src, Dst, Width, Height);
        return 1;
    }
    if (!Src.Ops->HasPalette && !Dst.Ops->HasPalette) {
        // The fast conversion writes the same bytes as BlitGeneral; when it returns 0 the general
        // loops run instead.
        if (!Bitmap_BlitFastConvert(Src.Bits, Src.RowBytes, Src.Info->Format, Src.Keyed, Src.Key, Dst.Bits,
                                    Dst.RowBytes, Dst.Info->Format, Dst.Keyed, Dst.Key, Width, Height))
            BlitGeneral(Src, Dst, Width, Height);
        return 1;
    }
    // Index-to-index copies between different palettised formats are not supported here.
    if (Src.Ops->HasPalette && Dst.Ops->HasPalette) {
        ERRORLOG_ADD(-1, "palettised formats differ");
        return 0;
    }
    if (Src.Ops->HasPalette)
        return BlitFromPalette(Src, Dst, SrcPalette, Width, Height);
    return BlitToPalette(Src, Dst, DstPalette, Width, Height);
}

int MakeSide(const BitmapInfo *Info, const void *Bits, int32_t X, int32_t Y, int32_t Width, int32_t Height,
             Side *S)
{
    S->Info = Info;
    S->Ops  = PixelFormat_GetOps(Info->Format);
    // The format is checked before the rectangle because the rectangle check needs nothing from
    // Ops but an offset needs BytesPerPixel.
    if (!S->Ops || Info->Format == PIXFMT_INVALID) {
        ERRORLOG_ADD(-1, "pixel format");
        return 0;
    }
    // The sums widen to 64 bits so a large X plus Width cannot wrap and pass the test; a stride
    // narrower than the width is rejected too.
    if (X < 0 || Y < 0 || (int64_t)X + Width > Info->Width || (int64_t)Y + Height > Info->Height ||
        Info->Stride < Info->Width) {
        ERRORLOG_ADD(-1, "rectangle larger than the bitmap");
        return 0;
    }
    // Wavelet sides may have no bits here; Bitmap_BlitDataAt rejects them after both sides are
    // checked.
    if (!Bits && Info->Format != PIXFMT_WAVELET) {
        ERRORLOG_ADD(-1, "no pixels");
        return 0;
    }
    // Info->Stride counts pixels, so it is scaled here into bytes per row.
    S->RowBytes = (size_t)Info->Stride * S->Ops->BytesPerPixel;
    S->Bits     = (uint8_t *)Bits;
    if (S->Bits)
        S->Bits += (size_t)Y * S->RowBytes + (size_t)X * S->Ops->BytesPerPixel;
    S->Keyed = Info->HasColorKey != 0;
    S->Key   = Info->ColorKey;
    return 1;
}

} // namespace

int Bitmap_BlitDataAt(const BitmapInfo *SrcInfo, const void *SrcBits, Bitmap *SrcBitmap, int32_t SrcX,
                      int32_t SrcY, const BitmapInfo *DstInfo, void *DstBits, Bitmap *DstBitmap, int32_t DstX,
                      int32_t DstY, int32_t Width, int32_t Height)
{
    Side     Src, Dst;
    Palette *SrcPalette, *DstPalette = NULL;
    int      Result;

    // Negative sizes are rejected; zero sizes still go through the side checks below, so a bad
    // rectangle fails even when empty.
    if (!SrcInfo || !DstInfo || Width < 0 || Height < 0) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (!MakeSide(SrcInfo, SrcBits, SrcX, SrcY, Width, Height, &Src) ||
        !MakeSide(DstInfo, DstBits, DstX, DstY, Width, Height, &Dst))
        return 0;
    if (SrcInfo->Format == PIXFMT_WAVELET || DstInfo->Format == PIXFMT_WAVELET) {
        ERRORLOG_ADD(-1, "wavelet pixels");
        return 0;
    }
    // Nothing is copied for an empty rectangle, and the palettes are never touched.
    if (Width == 0 || Height == 0)
        return 1;

    // A source without a palette in its info falls back to the source bitmap's current palette.
    SrcPalette = SrcInfo->Palette ? SrcInfo->Palette : Bitmap_CurrentPalette(SrcBitmap);
    if (Src.Ops->HasPalette && !SrcPalette) {
        ERRORLOG_ADD(-1, "palettised source without palette");
        return 0;
    }
    // The destination palette is prepared before any pixels move, so BlitToPalette can match
    // colours against entries already filled from the source.
    if (Dst.Ops->HasPalette) {
        DstPalette = PrepareDestinationPalette(Src, SrcBitmap, SrcPalette, DstInfo, DstBitmap, Width, Height);
        if (!DstPalette)
            return 0;
    }

    // Both maps present: alpha is copied map to map, then the colours follow on their own.
    if (Bitmap_GetAlpha(SrcBitmap) && Bitmap_GetAlpha(DstBitmap))
        Result = BlitAlphaMaps(SrcBitmap, SrcX, SrcY, DstBitmap, DstX, DstY, Width, Height) &&
                 BlitPixels(Src, Dst, SrcPalette, DstPalette, Width, Height);
    else if (Bitmap_GetAlpha(SrcBitmap) && (PixelFormat_HasAlpha(DstInfo->Format) || Dst.Keyed))
        Result = FromSourceAlphaMap(Src, SrcBitmap, SrcX, SrcY, SrcPalette, Dst, Width, Height);
    else if (Bitmap_GetAlpha(DstBitmap) && PixelFormat_HasAlpha(SrcInfo->Format))
        Result = IntoDestinationAlphaMap(Src, Dst, DstBitmap, DstX, DstY, Width, Height);
    else
        Result = BlitPixels(Src, Dst, SrcPalette, DstPalette, Width, Height);
    // This releases the reference PrepareDestinationPalette returned; it is still NULL for a
    // destination without a palette.
    Palette_Destroy(&DstPalette);
    return Result;
}

int Bitmap_BlitData(const BitmapInfo *SrcInfo, const void *SrcBits, Bitmap *SrcBitmap, const BitmapInfo *DstInfo,
                    void *DstBits, Bitmap *DstBitmap, int32_t Width, int32_t Height)
{
    // Both rectangles start at the top-left corner of their bitmaps.
    return Bitmap_BlitDataAt(SrcInfo, SrcBits, SrcBitmap, 0, 0, DstInfo, DstBits, DstBitmap, 0, 0, Width, Height);
}
