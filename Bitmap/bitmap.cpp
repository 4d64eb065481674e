/*
 * bitmap.cpp - the bitmap object: creation and references, lock views,
 * mip levels, the driver copy and its format, colour keys, alpha maps
 * and blits between bitmaps.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Ram.h"

#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "Bitmap/bitmap"

#define BITMAP_POOL_FIRST       64
#define BITMAP_POOL_GROW        64
// Caps width, height and stride alike in SizeAllowed.
#define BITMAP_MAX_SIDE         32768               /* pixels */
// 4096 * 4096 * 4 = 2^26 bytes, so a picture of that size is the largest accepted. Only level 0 is
// checked, since every higher level is smaller.
#define BITMAP_MAX_BYTES        (1 << 26)           /* of level 0: a 4096 x 4096 32-bit picture */
// Capacity of a FormatList. CollectFormat refuses further formats once this many are held.
#define MAX_DRIVER_FORMATS      64
// ScoreFormat compares only these bits of a driver format's flags with the wished flags. Bits
// above them play no part in that comparison.
#define LOW_FLAGS               0xFFFFu             /* the flags that take part in comparisons */

// Bitmaps and lock views both come from this pool through NewRecord.
static Pool   *BitmapPool;
// Counts the records taken from the pool, views included. FreeRecord tears down the pool and the
// gamma tables when the count falls to zero.
static int32_t LiveBitmaps;

/* ---- records ---- */

/* The first bitmap brings up the record pool and the gamma tables. */
static Bitmap *NewRecord(void)
{
    Bitmap *B;

    // The pool and the gamma tables exist only while records are live, so the first allocation
    // after a teardown brings both up again.
    if (!BitmapPool) {
        BitmapPool = Pool_Create(sizeof(Bitmap), BITMAP_POOL_FIRST, BITMAP_POOL_GROW);
        if (!BitmapPool)
            return NULL;
        // If the gamma tables cannot start, the pool goes too. The next call then finds the state
        // it would find before any bitmap existed.
        if (!Gamma_Startup()) {
            Pool_Destroy(&BitmapPool);
            return NULL;
        }
    }
    B = (Bitmap *)Pool_Alloc(BitmapPool);
    if (!B) {
        // A failed allocation while nothing is live undoes the set-up just done, so the pool and
        // tables stay tied to live records.
        if (LiveBitmaps == 0) {
            Pool_Destroy(&BitmapPool);
            Gamma_Shutdown();
        }
        return NULL;
    }
    // Every field starts at zero: no handle, no owner, no levels, no palette. Only the non-zero
    // defaults follow.
    memset(B, 0, sizeof(*B));
    LiveBitmaps++;
    // One reference for the caller. MipCount 1 means level 0 alone.
    B->RefCount    = 1;
    B->MipCount    = 1;
    B->Gamma       = 1.0f;
    B->DriverGamma = 1.0f;
    return B;
}

/* The last bitmap takes the pool and the tables with it. */
static void FreeRecord(Bitmap *B)
{
    Pool_FreeItem(BitmapPool, B);
    // Views count here as well, so a live view keeps the pool and the tables up even after its
    // owner's record is gone.
    if (--LiveBitmaps == 0) {
        Pool_Destroy(&BitmapPool);
        Gamma_Shutdown();
    }
}

// Rounds up. Size 5 gives (5 + 1) >> 1 = 3 at level 1 and (5 + 3) >> 2 = 2 at level 2. The 64-bit
// sum keeps sizes near INT32_MAX from overflowing.
int32_t Bitmap_LevelSize(int32_t Size, int32_t Level)
{
    return (int32_t)(((int64_t)Size + ((int64_t)1 << Level) - 1) >> Level);
}

static size_t LevelBytes(const BitmapInfo *Info, int32_t Level)
{
    // Measured by the halved stride rather than the width, so the byte count matches the row pitch
    // that LevelInfo gives the level.
    return (size_t)PixelFormat_BytesPerPixel(Info->Format) * (size_t)Bitmap_LevelSize(Info->Stride, Level) *
           (size_t)Bitmap_LevelSize(Info->Height, Level);
}

/* Info of one level: sizes divided by 2^Level, rounded up. */
static BitmapInfo LevelInfo(const BitmapInfo *Info, int32_t Level)
{
    BitmapInfo Result = *Info;
    Result.Width      = Bitmap_LevelSize(Info->Width, Level);
    Result.Height     = Bitmap_LevelSize(Info->Height, Level);
    Result.Stride     = Bitmap_LevelSize(Info->Stride, Level);
    // A level's info names only itself. A view built from it therefore reports Level as both its
    // lowest and its highest mip, and code reading a view's level uses MinimumMip.
    Result.MinimumMip = Level;
    Result.MaximumMip = Level;
    return Result;
}

static int32_t Smaller(int32_t A, int32_t B)
{
    return A < B ? A : B;
}

static int IsPixelFormat(PixelFormat Format)
{
    // Accepts values 1 to 19. The invalid value and PIXFMT_WAVELET are refused; the wavelet layout
    // has no GetPixel operation.
    return Format > PIXFMT_INVALID && Format < PIXFMT_WAVELET;
}

static int SizeAllowed(int32_t Width, int32_t Height, int32_t Stride, PixelFormat Format)
{
    // Width, height and stride must each lie in 1..32768, with the stride at least the width. The
    // 64-bit product keeps 32768 * 32768 * 4 from overflowing before it is compared with the byte
    // cap.
    return Width > 0 && Height > 0 && Width <= BITMAP_MAX_SIDE && Height <= BITMAP_MAX_SIDE &&
           Stride >= Width && Stride <= BITMAP_MAX_SIDE &&
           (int64_t)Stride * Height * PixelFormat_BytesPerPixel(Format) <= BITMAP_MAX_BYTES;
}

static int32_t ClampMipCount(int32_t Count)
{
    // A count of 0 or below asks for level 0 alone. Larger counts stop at BITMAP_MAX_MIPS.
    return Count <= 0 ? 1 : Count > BITMAP_MAX_MIPS ? BITMAP_MAX_MIPS : Count;
}

Bitmap *Bitmap_Create(int32_t Width, int32_t Height, int32_t MipCount, PixelFormat Format)
{
    BitmapInfo Info;

    memset(&Info, 0, sizeof(Info));
    Info.Width  = Width;
    Info.Height = Height;
    // Rows are packed: the stride equals the width.
    Info.Stride = Width;
    Info.Format = Format;
    Bitmap *B = Bitmap_CreateFromInfo(&Info);
    // Set after creation because BitmapInfo carries a level range but no mip count.
    if (B)
        B->MipCount = ClampMipCount(MipCount);
    return B;
}

Bitmap *Bitmap_CreateFromInfo(const BitmapInfo *Info)
{
    Bitmap    *B;
    BitmapInfo Checked;

    if (!Info || !IsPixelFormat(Info->Format)) {
        ERRORLOG_ADD(-1, "bitmap format");
        return NULL;
    }
    Checked = *Info;
    // A stride narrower than a row is raised to the width rather than refused.
    if (Checked.Stride < Checked.Width)
        Checked.Stride = Checked.Width;
    // The level range must be ordered and lie inside 0..BITMAP_MAX_MIPS-1. No pixel memory is
    // allocated here; levels are made on the first lock that needs them.
    if (!SizeAllowed(Checked.Width, Checked.Height, Checked.Stride, Checked.Format) ||
        Checked.MinimumMip < 0 || Checked.MaximumMip >= BITMAP_MAX_MIPS ||
        Checked.MinimumMip > Checked.MaximumMip) {
        ERRORLOG_ADD(-1, "bitmap size or levels");
        return NULL;
    }
    B = NewRecord();
    if (!B) {
        ERRORLOG_ADD(-1, "bitmap allocation");
        return NULL;
    }
    B->Info             = Checked;
    // Stored as 0 or 1, whatever non-zero value the caller gave.
    B->Info.HasColorKey = Checked.HasColorKey != 0;
    // The bitmap takes a reference of its own, so the caller still holds, and must release, the
    // one it passed in.
    if (B->Info.Palette)
        Palette_CreateRef(B->Info.Palette);
    return B;
}

int Bitmap_CreateRef(Bitmap *B)
{
    if (!B)
        return 0;
    // Each reference needs a matching Bitmap_Destroy. Every lock view also holds one on its owner
    // until it is freed.
    B->RefCount++;
    return 1;
}

static void FreeLevels(Bitmap *B)
{
    // Clears every slot after freeing it, so no level pointer outlives its memory.
    for (int L = 0; L < BITMAP_MAX_MIPS; L++) {
        Ram_Free(B->Bits[L]);
        B->Bits[L] = NULL;
    }
}

int Bitmap_Destroy(Bitmap **BP)
{
    Bitmap *B;

    if (!BP || !*BP)
        return 0;
    // The caller's pointer is cleared at once, on every path below.
    B   = *BP;
    *BP = NULL;
    // Destroying a view unlocks it with commit, so its writes reach the owner.
    if (B->LockOwner)
        return Bitmap_Unlock(B, 1);
    // With the last reference, the driver copy is dropped without pulling its changes back, and
    // the levels are freed while the record is still whole.
    if (B->RefCount == 1) {
        if (B->THandle)
            Bitmap_DetachDriver(B, 0);
        FreeLevels(B);
    }
    if (--B->RefCount > 0)
        return 1;
    // The alpha map, both palettes and the record go only with the last reference; earlier calls
    // just lower the count.
    Bitmap_Destroy(&B->AlphaMap);
    Palette_Destroy(&B->Info.Palette);
    Palette_Destroy(&B->DriverInfo.Palette);
    FreeRecord(B);
    return 1;
}

int Bitmap_GetInfo(const Bitmap *B, BitmapInfo *Primary, BitmapInfo *Secondary)
{
    if (!B)
        return 0;
    if (Primary)
        *Primary = B->THandle && !B->LockOwner ? B->DriverInfo : B->Info;
    if (Secondary)
        *Secondary = B->Info;
    return 1;
}

int32_t Bitmap_Width(const Bitmap *B)      { return B ? B->Info.Width : 0; }
int32_t Bitmap_Height(const Bitmap *B)     { return B ? B->Info.Height : 0; }
THandle Bitmap_GetTHandle(const Bitmap *B) { return B ? B->THandle : NULL; }
int     Bitmap_IsView(const Bitmap *B)     { return B && B->LockOwner; }

int32_t Bitmap_ViewLevel(const Bitmap *B)
{
    // A view stands for one level and reports it; a whole bitmap reports 0.
    return B->LockOwner ? B->Info.MinimumMip : 0;
}

Palette *Bitmap_CurrentPalette(const Bitmap *B)
{
    if (!B)
        return NULL;
    // Follows the same rule as Primary in Bitmap_GetInfo, but falls back to the system palette
    // when the driver copy has none.
    if (B->THandle && !B->LockOwner && B->DriverInfo.Palette)
        return B->DriverInfo.Palette;
    return B->Info.Palette;
}

/* ---- making mip levels ---- */

/* What reducing one level needs to know besides the pixels. */
typedef struct Reduction {
    // Operations of the source format, used to read, decompose, compose and write pixels.
    const PixelFormatOps *Ops;
    uint32_t              Bpp;
    // Taken from the source level. A pixel equal to ColorKey counts as transparent in BoxAverage.
    int32_t               HasColorKey;
    uint32_t              ColorKey;
    NearestColorTable    *Nearest;          /* palettised pixels: averaged as colours, mapped back */
    // Number of filled entries in Colors. Palette indices at or above it read entry 0.
    int32_t               ColorCount;
    // RGB bytes of each palette entry, filled by Palette_GetRgbColors.
    uint8_t               Colors[256][3];
} Reduction;

static uint32_t ReadPixel(const Reduction *R, const uint8_t *At)
{
    // GetPixel advances the cursor it is given, so a throwaway copy leaves At untouched.
    uint8_t *Cursor = (uint8_t *)At;
    return R->Ops->GetPixel(&Cursor);
}

/* Point sampling: target (x, y) is source (StepX x, StepY y), clamped to the last column and row. */
static void SampleLevel(const Reduction *R, const BitmapInfo *Src, const uint8_t *SrcBits, const BitmapInfo *Dst,
                        uint8_t *DstBits, int32_t StepX, int32_t StepY)
{
    for (int32_t Y = 0; Y < Dst->Height; Y++) {
        int64_t        SY  = (int64_t)Y * StepY < Src->Height ? (int64_t)Y * StepY : Src->Height - 1;
        const uint8_t *Row = SrcBits + (size_t)SY * (size_t)Src->Stride * R->Bpp;
        uint8_t       *Out = DstBits + (size_t)Y * (size_t)Dst->Stride * R->Bpp;
        for (int32_t X = 0; X < Dst->Width; X++) {
            // With a source 100 wide, a target 13 wide and a step of 8, X = 12 reads column 96.
            // Any product past the last column is clamped to column 99.
            int64_t SX = (int64_t)X * StepX < Src->Width ? (int64_t)X * StepX : Src->Width - 1;
            R->Ops->PutPixel(&Out, ReadPixel(R, Row + (size_t)SX * R->Bpp));
        }
    }
}

/*
 * The 2x2 box of A, B (upper row) and C, D (lower row).  A key on the
 * diagonal keeps the block transparent; a key off it borrows its
 * neighbour so transparency does not bleed into the average.
 */
static uint32_t BoxAverage(const Reduction *R, uint32_t A, uint32_t B, uint32_t C, uint32_t D)
{
    uint32_t Box[4];
    // The sums start at 2, half the divisor, so the divisions by 4 round to nearest. For example,
    // 10, 11, 11, 11 gives (2 + 43) / 4 = 11 rather than 10.
    int      Sum[4] = { 2, 2, 2, 2 };

    if (R->HasColorKey) {
        // If A or D is keyed, the whole block comes out as the key.
        if (A == R->ColorKey || D == R->ColorKey)
            return R->ColorKey;
        // When B is keyed, it takes A's value, so the average counts A twice. When C is keyed, it
        // takes D's value in the same way.
        if (B == R->ColorKey) B = A;
        if (C == R->ColorKey) C = D;
    }
    Box[0] = A; Box[1] = B; Box[2] = C; Box[3] = D;
    if (R->Nearest) {
        for (int I = 0; I < 4; I++) {
            // An index past the filled entries reads entry 0 rather than running past Colors.
            uint32_t Index = Box[I] < (uint32_t)R->ColorCount ? Box[I] : 0;
            Sum[0] += R->Colors[Index][0]; Sum[1] += R->Colors[Index][1]; Sum[2] += R->Colors[Index][2];
        }
        // The averaged colour is mapped back to the index of the nearest entry, so the level stays
        // palettised.
        return (uint32_t)NearestColor_Lookup(R->Nearest, Sum[0] / 4, Sum[1] / 4, Sum[2] / 4);
    }
    // Direct formats average all four channels alike, alpha included.
    for (int I = 0; I < 4; I++) {
        int Red, Green, Blue, Alpha;
        R->Ops->DecomposePixel(Box[I], &Red, &Green, &Blue, &Alpha);
        Sum[0] += Red; Sum[1] += Green; Sum[2] += Blue; Sum[3] += Alpha;
    }
    return R->Ops->ComposePixel(Sum[0] / 4, Sum[1] / 4, Sum[2] / 4, Sum[3] / 4);
}

/* Halving by the box filter; an odd last row or column pairs with itself. */
static void BoxFilterLevel(const Reduction *R, const BitmapInfo *Src, const uint8_t *SrcBits,
                           const BitmapInfo *Dst, uint8_t *DstBits)
{
    size_t RowBytes = (size_t)Src->Stride * R->Bpp;

    for (int32_t Y = 0; Y < Dst->Height; Y++) {
        const uint8_t *Upper = SrcBits + (size_t)(2 * Y) * RowBytes;
        // Target row Y reads source rows 2Y and 2Y + 1. With a 5-row source, target row 2 pairs
        // row 4 with itself.
        const uint8_t *Lower = 2 * Y + 1 < Src->Height ? Upper + RowBytes : Upper;
        uint8_t       *Out   = DstBits + (size_t)Y * (size_t)Dst->Stride * R->Bpp;
        for (int32_t X = 0; X < Dst->Width; X++) {
            size_t   Left  = (size_t)(2 * X) * R->Bpp;
            // Columns pair the same way: an odd last column is averaged with itself.
            size_t   Right = 2 * X + 1 < Src->Width ? Left + R->Bpp : Left;
            uint32_t Value = BoxAverage(R, ReadPixel(R, Upper + Left), ReadPixel(R, Upper + Right),
                                        ReadPixel(R, Lower + Left), ReadPixel(R, Lower + Right));
            R->Ops->PutPixel(&Out, Value);
        }
    }
}

/* Looks palettised pixels up as colours and maps averages back to the nearest entry. */
static int PreparePaletteColors(Reduction *R, Palette *P)
{
    // The nearest-colour table is made only when the palette's colours come out. If either step
    // fails, Nearest stays null and the level is refused.
    if (Palette_GetRgbColors(P, R->Colors, &R->ColorCount))
        R->Nearest = NearestColor_Create(&R->Colors[0][0], R->ColorCount);
    if (!R->Nearest) {
        ERRORLOG_ADD(-1, "palette of the mip level");
        return 0;
    }
    return 1;
}

/*
 * One side of a level made by halving: our own levels round the half up,
 * a driver's (as OpenGL's) round it down, and a side of 1 stays 1.
 */
static int IsHalf(int32_t Source, int32_t Target)
{
    // A source of 5 accepts 3 (our rounding) or 2 (the driver's). A source of 4 accepts only 2,
    // and a source of 1 only 1.
    return Target == Source / 2 + Source % 2 || Target == (Source > 1 ? Source / 2 : 1);
}

/* The smallest power of two that takes Source down to Target or below, rounding down. */
static int32_t SampleStep(int32_t Source, int32_t Target)
{
    int32_t Step = 1;

    // From 100 to 20: 100, 50 and 25 all exceed 20, so the step is 8, giving 12 columns rather
    // than 25. Stopping at 2^30 keeps the doubling from overflowing.
    while (Step < (1 << 30) && Source / Step > Target)
        Step *= 2;
    return Step;
}

/*
 * Reduces one level into a smaller one: a 2x2 box filter for halving
 * (the average of the four palette colours, mapped back to the nearest
 * entry, for palettised pixels), point sampling otherwise.  Each side is
 * taken on its own, so a level whose sides were halved with either
 * rounding, or one side already 1, is still box filtered.
 */
static int ReduceLevel(const BitmapInfo *Src, const uint8_t *SrcBits, const BitmapInfo *Dst, uint8_t *DstBits)
{
    Reduction R;
    int       Halving;

    // A target wider or taller than its source, or an empty one, is refused before any pixel is
    // touched.
    if (Dst->Width > Src->Width || Dst->Height > Src->Height || Dst->Width <= 0 || Dst->Height <= 0) {
        ERRORLOG_ADD(-1, "mip level too large for its source");
        return 0;
    }
    // Box filtering needs both sides halved. A level two or more steps above its source is point
    // sampled.
    Halving = IsHalf(Src->Width, Dst->Width) && IsHalf(Src->Height, Dst->Height);
    R.Ops         = PixelFormat_GetOps(Src->Format);
    R.Bpp         = R.Ops->BytesPerPixel;
    R.HasColorKey = Src->HasColorKey;
    R.ColorKey    = Src->ColorKey;
    R.Nearest     = NULL;
    R.ColorCount  = 0;
    // Palettised pixels are box filtered only when a palette is present to read colours from.
    // Without one they fall through to point sampling, since Bpp is 1.
    if (Halving && R.Ops->HasPalette && Src->Palette) {
        if (!PreparePaletteColors(&R, Src->Palette))
            return 0;
        BoxFilterLevel(&R, Src, SrcBits, Dst, DstBits);
    } else if (Halving && R.Bpp > 1) {
        BoxFilterLevel(&R, Src, SrcBits, Dst, DstBits);
    } else {
        // Each side gets its own power-of-two step, so a level that narrows faster on one side
        // still samples in range.
        SampleLevel(&R, Src, SrcBits, Dst, DstBits, SampleStep(Src->Width, Dst->Width),
                    SampleStep(Src->Height, Dst->Height));
    }
    // The nearest-colour table lives only for this one reduction.
    NearestColor_Destroy(&R.Nearest);
    return 1;
}

static int AllocateLevel(Bitmap *B, int32_t Level)
{
    // Zero-filled. A level with no lower level to reduce from therefore holds zero pixels.
    B->Bits[Level] = (uint8_t *)Ram_AllocateClear(LevelBytes(&B->Info, Level));
    if (!B->Bits[Level]) {
        ERRORLOG_ADD(-1, "mip level allocation");
        return 0;
    }
    return 1;
}

/* Remakes Level from the nearest lower level that has pixels; with none it stays as it is. */
static int ReduceFromBelow(Bitmap *B, int32_t Level)
{
    // Uses the closest level below that exists. With levels 0 and 2 made, level 3 is reduced from
    // 2. With only level 0, level 3 comes from 0 by point sampling, because 0 to 3 is not a
    // halving.
    for (int32_t S = Level - 1; S >= 0; S--) {
        if (!B->Bits[S])
            continue;
        // Both infos come from level 0 by the same rounding-up, so adjacent levels always pass
        // IsHalf.
        BitmapInfo Src = LevelInfo(&B->Info, S), Dst = LevelInfo(&B->Info, Level);
        return ReduceLevel(&Src, B->Bits[S], &Dst, B->Bits[Level]);
    }
    return 1;
}

/* Allocates the missing levels of Low..High, each made from the nearest lower level. */
static int BuildLevels(Bitmap *B, int32_t Low, int32_t High)
{
    for (int32_t L = Low; L <= High; L++) {
        // Levels already present are left alone; their pixels may be the caller's.
        if (B->Bits[L])
            continue;
        if (!AllocateLevel(B, L))
            return 0;
        if (!ReduceFromBelow(B, L)) {
            /* An unmade level must not look made to the next lock. */
            Ram_Free(B->Bits[L]);
            B->Bits[L] = NULL;
            return 0;
        }
    }
    // The held range widens to take in the new levels; it never shrinks here.
    if (Low < B->Info.MinimumMip)
        B->Info.MinimumMip = Low;
    if (High > B->Info.MaximumMip)
        B->Info.MaximumMip = High;
    return 1;
}

/* Builds every missing level from the lowest one up to Level, so each is reduced from the one below. */
static int BuildUpTo(Bitmap *B, int32_t Level)
{
    // Starting at the lowest held level fills any gap below Level first, so Level reduces from its
    // neighbour. With only level 0 held and Level 3, level 1 is made from 0, 2 from 1, and 3 from
    // 2.
    return BuildLevels(B, Level < B->Info.MinimumMip ? Level : B->Info.MinimumMip, Level);
}

int Bitmap_RefreshMips(Bitmap *B)
{
    // Refused on views and on bitmaps with any lock, since their levels may be in use.
    if (!B || B->LockOwner || B->LockCount) {
        ERRORLOG_ADD(-1, "bitmap is locked or a view");
        return 0;
    }
    // Works upward, so each remade level reduces from one already refreshed. Levels marked
    // Modified by a committed write keep their pixels, and levels never made stay unmade.
    for (int32_t L = B->Info.MinimumMip + 1; L <= B->Info.MaximumMip; L++) {
        if (B->Bits[L] && !B->Modified[L] && !ReduceFromBelow(B, L))
            return 0;
    }
    return 1;
}

/* ---- lock views ---- */

static Bitmap *NewView(Bitmap *Owner, int32_t Level, int Kind, int Write)
{
    // A view is an ordinary record, so it counts in LiveBitmaps like any bitmap.
    Bitmap *V = NewRecord();

    if (!V)
        return NULL;
    V->LockOwner       = Owner;
    // The view keeps its owner alive until FreeView releases this reference.
    Owner->RefCount++;
    V->Info            = LevelInfo(&Owner->Info, Level);
    // Cleared because LevelInfo copied the owner's palette pointer without a reference. Each view
    // kind sets its own palette and adds a reference below.
    V->Info.Palette    = NULL;
    V->Driver          = Owner->Driver;
    V->PreferredFormat = Owner->PreferredFormat;
    V->MipCount        = Owner->MipCount;
    V->DriverFlags     = Owner->DriverFlags;
    V->Gamma           = Owner->Gamma;
    V->DriverGamma     = Owner->DriverGamma;
    V->GammaSet        = Owner->GammaSet;
    V->ViewKind        = Kind;
    V->ViewWrite       = Write;
    // Converted views leave the owner's alpha map out. ConvertedView gives them a grey alpha view
    // instead when the target format lacks multi-bit alpha.
    if (Kind != BITMAP_VIEW_CONVERTED && Owner->AlphaMap) {
        V->AlphaMap = Owner->AlphaMap;
        Bitmap_CreateRef(V->AlphaMap);
    }
    return V;
}

static void FreeView(Bitmap *V)
{
    Bitmap *Owner = V->LockOwner;

    // Only a converted view owns its pixel buffer. The other kinds point into the owner's level or
    // into the handle.
    if (V->ViewKind == BITMAP_VIEW_CONVERTED)
        Ram_Free(V->Bits[V->Info.MinimumMip]);
    // The alpha view is a read lock on the alpha map. Unlocking it releases that lock count and
    // its reference on the map.
    if (V->AlphaView) {
        Bitmap *AlphaView = V->AlphaView;
        V->AlphaView = NULL;
        Bitmap_Unlock(AlphaView, 0);
    }
    Bitmap_Destroy(&V->AlphaMap);
    Palette_Destroy(&V->Info.Palette);
    FreeRecord(V);
    // The owner reference goes last, after the view's record is freed, because it may be the
    // owner's final reference.
    Bitmap_Destroy(&Owner);
}

static Bitmap *SystemView(Bitmap *Owner, int32_t Level, int Write)
{
    Bitmap *V = NewView(Owner, Level, BITMAP_VIEW_SYSTEM, Write);

    if (!V)
        return NULL;
    // DataOwner marks a view whose pixels live in the owner. Bitmap_UpdateDriver and
    // Bitmap_UpdateSystem refuse to run on such a view.
    V->DataOwner     = Owner;
    // Points into the owner's level, so writes land in place and unlock needs no copy back.
    V->Bits[Level]   = Owner->Bits[Level];
    V->Info.Palette  = Owner->Info.Palette;
    if (V->Info.Palette)
        Palette_CreateRef(V->Info.Palette);
    return V;
}

static int DriverLevelInfo(const Bitmap *Owner, int32_t Level, BitmapInfo *Info)
{
    THandleInfo Handle;

    memset(&Handle, 0, sizeof(Handle));
    // A handle level's size and format may differ from the system level's; a level rounded down is
    // one example. A zero size, a stride below the width or an unknown format is refused.
    if (!Owner->Driver->THandleGetInfo(Owner->THandle, Level, &Handle) || Handle.Width <= 0 ||
        Handle.Height <= 0 || Handle.Stride < Handle.Width ||
        !PixelFormat_GetOps(Handle.PixelFormat.Format)) {
        ERRORLOG_ADD(-1, "driver level info");
        return 0;
    }
    memset(Info, 0, sizeof(*Info));
    Info->Width       = Handle.Width;
    Info->Height      = Handle.Height;
    Info->Stride      = Handle.Stride;
    Info->Format      = Handle.PixelFormat.Format;
    Info->MinimumMip  = Level;
    Info->MaximumMip  = Level;
    // The key state comes from the handle, which may hold a different key from the system copy.
    Info->HasColorKey = (Handle.Flags & THINFO_HAS_COLORKEY) != 0;
    Info->ColorKey    = Handle.ColorKey;
    // Pointer only. Callers that keep the info add a reference themselves.
    Info->Palette     = Owner->DriverInfo.Palette;
    return 1;
}

/* The usage flags of the format the owner's handle was made in. */
static uint32_t HandleFormatFlags(const Bitmap *Owner)
{
    THandleInfo Handle;

    memset(&Handle, 0, sizeof(Handle));
    // Returns 0 when the driver cannot describe level 0, so no format flag is assumed.
    if (!Owner->Driver->THandleGetInfo(Owner->THandle, 0, &Handle))
        return 0;
    return Handle.PixelFormat.Flags;
}

static Bitmap *DriverView(Bitmap *Owner, int32_t Level, int Write)
{
    BitmapInfo Info;
    Bitmap    *V;

    // The handle is asked first, so a driver that fails costs no view record.
    if (!DriverLevelInfo(Owner, Level, &Info))
        return NULL;
    V = NewView(Owner, Level, BITMAP_VIEW_DRIVER, Write);
    if (!V)
        return NULL;
    // Replaces the system-level info NewView set. The view then reports the handle's sizes,
    // format, key and driver palette.
    V->Info          = Info;
    // Bits stays null until Bitmap_GetBits locks this handle level.
    V->THandle       = Owner->THandle;
    V->DriverLockMip = Level;
    V->DataOwner     = Owner;
    if (V->Info.Palette)
        Palette_CreateRef(V->Info.Palette);
    return V;
}

static Bitmap *ConvertedView(Bitmap *Owner, int32_t Level, PixelFormat Format, int32_t HasColorKey,
                             uint32_t ColorKey)
{
    // Converted views are always read-only; nothing in them is written back to the owner.
    Bitmap *V = NewView(Owner, Level, BITMAP_VIEW_CONVERTED, 0);
    Bitmap *Source;
    int     Converted;

    if (!V)
        return NULL;
    V->Info.Format      = Format;
    V->Info.HasColorKey = HasColorKey != 0;
    V->Info.ColorKey    = ColorKey;
    // The owner's palette is shared only when the target format is palettised.
    if (PixelFormat_HasPalette(Format) && Owner->Info.Palette) {
        V->Info.Palette = Owner->Info.Palette;
        Palette_CreateRef(V->Info.Palette);
    }
    // The size comes from the view's own level info, whose level 0 is the level itself. A zero
    // size still allocates 1 byte, so a null result always means the allocation failed.
    V->Bits[Level] = (uint8_t *)Ram_AllocateClear(LevelBytes(&V->Info, 0) ? LevelBytes(&V->Info, 0) : 1);
    // A temporary read view of the system level feeds Bitmap_BlitData, which writes the pixels
    // into the target format and key.
    Source = SystemView(Owner, Level, 0);
    Converted = V->Bits[Level] && Source &&
                Bitmap_BlitData(&Source->Info, Source->Bits[Level], Source, &V->Info, V->Bits[Level], V,
                                V->Info.Width, V->Info.Height);
    if (Source)
        FreeView(Source);
    // Converting to a format without multi-bit alpha would lose the alpha map. A grey read view of
    // the same alpha-map level is therefore kept as AlphaView, which Bitmap_GetAlpha returns.
    if (Converted && Owner->AlphaMap && !PixelFormat_HasMultiBitAlpha(Format)) {
        Bitmap *AlphaView = NULL;
        Converted = Bitmap_ReadLockFormat(Owner->AlphaMap, &AlphaView, Level, Level, PIXFMT_8BIT_GRAY, 0, 0);
        V->AlphaView = AlphaView;
    }
    if (!Converted) {
        ERRORLOG_ADD(-1, "converted view");
        // FreeView releases the partial buffer, any alpha view and the owner reference together.
        FreeView(V);
        return NULL;
    }
    return V;
}

static int CheckLockRange(int32_t Low, int32_t High)
{
    return Low >= 0 && Low <= High && High < BITMAP_MAX_MIPS;
}

static void DiscardViews(Bitmap **Views, int32_t Count)
{
    // Drops the views made so far when a later level fails. The lock count has not been changed
    // yet, so only the views themselves go.
    for (int32_t I = 0; I < Count; I++) {
        FreeView(Views[I]);
        Views[I] = NULL;
    }
}

/* One write view per level of Low..High, on the handle or on the system levels. */
static int MakeWriteViews(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High, int OnDriver)
{
    for (int32_t L = Low; L <= High; L++) {
        // Views[0] is always level Low.
        Views[L - Low] = OnDriver ? DriverView(B, L, 1) : SystemView(B, L, 1);
        if (!Views[L - Low]) {
            DiscardViews(Views, L - Low);
            return 0;
        }
    }
    // Write locks count downward: locking levels 0..2 leaves LockCount at -3, and each write
    // unlock adds one back. Read locks count upward, so the sign tells the two apart.
    B->LockCount -= High - Low + 1;
    return 1;
}

static int LockDriverViews(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High)
{
    // Only levels the handle holds can be written through it.
    if (Low < B->DriverInfo.MinimumMip || High > B->DriverInfo.MaximumMip) {
        ERRORLOG_ADD(-1, "outside the driver levels");
        return 0;
    }
    return MakeWriteViews(B, Views, Low, High, 1);
}

static int LockSystemViews(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High)
{
    // Levels below the lowest held one cannot be built, since reduction only goes upward. Missing
    // levels up to High are made before the views.
    if (Low < B->Info.MinimumMip) {
        ERRORLOG_ADD(-1, "below the lowest level");
        return 0;
    }
    return BuildUpTo(B, High) && MakeWriteViews(B, Views, Low, High, 0);
}

static int WriteLockAllowed(const Bitmap *B, Bitmap **Views, int32_t Low, int32_t High)
{
    // One write lock at a time, and none beside read locks: LockCount must be exactly 0.
    if (!B || !Views || B->LockOwner || B->LockCount != 0 || !CheckLockRange(Low, High)) {
        ERRORLOG_ADD(-1, "write lock refused");
        return 0;
    }
    return 1;
}

int Bitmap_WriteLock(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High)
{
    if (!WriteLockAllowed(B, Views, Low, High))
        return 0;
    // Attached bitmaps are written through the handle in its format. Committed writes there set
    // DriverNewer, leaving the system copy behind until it is updated.
    if (B->THandle)
        return LockDriverViews(B, Views, Low, High);
    return LockSystemViews(B, Views, Low, High);
}

int Bitmap_WriteLockFormat(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High, PixelFormat Format)
{
    if (!WriteLockAllowed(B, Views, Low, High))
        return 0;
    // Asking for the driver's format writes the handle. Any other format must be the system one,
    // since write views are never converted.
    if (B->THandle && Format == B->DriverInfo.Format)
        return LockDriverViews(B, Views, Low, High);
    if (Format != B->Info.Format) {
        ERRORLOG_ADD(-1, "write lock format");
        return 0;
    }
    // The handle's newer pixels are pulled back first, so writes to the system levels start from
    // the latest contents.
    if (B->THandle && !Bitmap_UpdateSystem(B))
        return 0;
    return LockSystemViews(B, Views, Low, High);
}

int Bitmap_ReadLock(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High)
{
    int32_t Made = 0;

    // Read locks may stack, but a write lock (negative count) blocks them. A level below the
    // system range is allowed only when the handle holds it.
    if (!B || !Views || B->LockOwner || B->LockCount < 0 || !CheckLockRange(Low, High) ||
        (Low < B->Info.MinimumMip && (!B->THandle || Low < B->DriverInfo.MinimumMip))) {
        ERRORLOG_ADD(-1, "read lock refused");
        return 0;
    }
    for (int32_t L = Low; L <= High; L++, Made++) {
        // The handle serves a level only while it holds newer pixels than the system copy;
        // otherwise the system level is built if needed and shared.
        if (B->THandle && B->DriverNewer && L >= B->DriverInfo.MinimumMip && L <= B->DriverInfo.MaximumMip)
            Views[Made] = DriverView(B, L, 0);
        else
            Views[Made] = BuildUpTo(B, L) ? SystemView(B, L, 0) : NULL;
        if (!Views[Made]) {
            DiscardViews(Views, Made);
            ERRORLOG_ADD(-1, "read lock");
            return 0;
        }
    }
    // Counted only once every view exists, so a failure leaves the count unchanged.
    B->LockCount += Made;
    return 1;
}

static int KeyMatches(const BitmapInfo *Info, int32_t HasColorKey, uint32_t ColorKey)
{
    // Two keyless infos match whatever ColorKey is. Two keyed ones need equal keys, and keyed
    // against keyless never matches.
    if ((Info->HasColorKey != 0) != (HasColorKey != 0))
        return 0;
    return !HasColorKey || Info->ColorKey == ColorKey;
}

int Bitmap_ReadLockFormat(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High, PixelFormat Format,
                          int32_t HasColorKey, uint32_t ColorKey)
{
    int32_t Made = 0;
    int     FromDriver;

    // Unlike Bitmap_ReadLock, Low must lie in the system range, because converted levels are made
    // from system levels.
    if (!B || !Views || B->LockOwner || B->LockCount < 0 || !CheckLockRange(Low, High) ||
        Low < B->Info.MinimumMip || !IsPixelFormat(Format)) {
        ERRORLOG_ADD(-1, "read lock refused");
        return 0;
    }
    // The handle can serve only a request in its exact format with the same key state.
    FromDriver = B->THandle && Format == B->DriverInfo.Format && KeyMatches(&B->DriverInfo, HasColorKey, ColorKey);
    /* Levels the driver copy cannot give come from an up-to-date system copy. */
    if (B->THandle && B->DriverNewer &&
        (!FromDriver || Low < B->DriverInfo.MinimumMip || High > B->DriverInfo.MaximumMip) &&
        !Bitmap_UpdateSystem(B))
        return 0;
    // Per level, the first that fits wins: the handle, then the system level as it is, then a
    // converted copy made from the system level.
    for (int32_t L = Low; L <= High; L++, Made++) {
        if (FromDriver && L >= B->DriverInfo.MinimumMip && L <= B->DriverInfo.MaximumMip)
            Views[Made] = DriverView(B, L, 0);
        else if (!BuildUpTo(B, L))
            Views[Made] = NULL;
        else if (Format == B->Info.Format && KeyMatches(&B->Info, HasColorKey, ColorKey))
            Views[Made] = SystemView(B, L, 0);
        else
            Views[Made] = ConvertedView(B, L, Format, HasColorKey, ColorKey);
        if (!Views[Made]) {
            DiscardViews(Views, Made);
            ERRORLOG_ADD(-1, "read lock");
            return 0;
        }
    }
    B->LockCount += Made;
    return 1;
}

void *Bitmap_GetBits(Bitmap *V)
{
    int32_t Level;

    if (!V || !V->LockOwner) {
        ERRORLOG_ADD(-1, "not a lock view");
        return NULL;
    }
    Level = V->Info.MinimumMip;
    // Driver views lock the handle level on the first call and keep it locked until Bitmap_Unlock.
    // Later calls return the same buffer.
    if (V->ViewKind == BITMAP_VIEW_DRIVER && !V->DriverLocked) {
        void *Buffer = NULL;
        if (!V->Driver->THandleLock(V->THandle, V->DriverLockMip, &Buffer) || !Buffer) {
            ERRORLOG_ADD(-1, "driver level lock");
            return NULL;
        }
        V->Bits[Level]  = (uint8_t *)Buffer;
        V->DriverLocked = 1;
    }
    return V->Bits[Level];
}

int Bitmap_Unlock(Bitmap *V, int Commit)
{
    Bitmap *Owner;
    int     Result = 1;
    int     Committed;

    if (!V || !V->LockOwner) {
        ERRORLOG_ADD(-1, "not a lock view");
        return 0;
    }
    Owner     = V->LockOwner;
    // Commit matters only for write views; a read view never commits.
    Committed = V->ViewWrite && Commit;
    // Undoes the count its lock made: write views were counted down, read views up.
    if (V->ViewWrite)
        Owner->LockCount++;
    else
        Owner->LockCount--;

    if (Committed) {
        // Marks the level as written. Bitmap_RefreshMips then keeps it, and Bitmap_UpdateDriver
        // copies every level rather than reducing on the driver.
        Owner->Modified[V->Info.MinimumMip] = 1;
        // A palette set on a view reaches the owner only on commit: the driver palette for driver
        // views, the system palette for the rest.
        if (V->ViewKind == BITMAP_VIEW_DRIVER) {
            if (V->Info.Palette && V->Info.Palette != Owner->DriverInfo.Palette)
                Bitmap_GiveDriverPalette(Owner, V->Info.Palette);
        } else if (V->Info.Palette != Owner->Info.Palette && V->Info.Palette) {
            // The owner takes its own reference; the view's reference is dropped in FreeView.
            Palette_CreateRef(V->Info.Palette);
            Palette_Destroy(&Owner->Info.Palette);
            Owner->Info.Palette = V->Info.Palette;
        }
    }
    if (V->DriverLocked) {
        if (!Owner->Driver->THandleUnlock(V->THandle, V->DriverLockMip)) {
            ERRORLOG_ADD(-1, "driver level unlock");
            Result = 0;
        }
        /* Writes that went straight into the handle leave the system copy behind. */
        if (Committed)
            Owner->DriverNewer = 1;
    }
    // When the last committed write view on system levels is released, an attached owner's handle
    // is refreshed. Driver views already wrote the handle.
    if (Committed && Owner->LockCount == 0 && V->ViewKind != BITMAP_VIEW_DRIVER && Owner->THandle &&
        !Bitmap_UpdateDriver(Owner))
        Result = 0;
    // The view is freed whatever the result.
    FreeView(V);
    return Result;
}

int Bitmap_UnlockArray(Bitmap **Views, int32_t Count, int Commit)
{
    int Result = 1;

    if (!Views || Count < 0)
        return 0;
    // Keeps going after a failure so every view is released and every slot cleared. The result is
    // 0 if any unlock failed.
    for (int32_t I = 0; I < Count; I++) {
        if (!Bitmap_Unlock(Views[I], Commit))
            Result = 0;
        Views[I] = NULL;
    }
    return Result;
}

/* ---- driver format choice ---- */

static int BitCount(uint32_t Value)
{
    // GCC and Clang builtin counting the set bits.
    return __builtin_popcount(Value);
}

static uint32_t AlignMask(uint32_t Mask, int32_t Shift)
{
    // Shifting a 32-bit value by 32 or more is undefined in C, so such shifts give 0.
    if (Shift >= 32 || Shift <= -32)
        return 0;
    // Brings each mask to the position its shift defines, so masks of different formats compare
    // bit for bit.
    return Shift >= 0 ? Mask >> Shift : Mask << -Shift;
}

/* How closely the entry's channel layout follows the sought one. */
static int64_t LayoutScore(PixelFormat Sought, PixelFormat Entry)
{
    const PixelFormatOps *S = PixelFormat_GetOps(Sought);
    const PixelFormatOps *E = PixelFormat_GetOps(Entry);

    // A neutral middle score when either format has no per-channel layout to compare.
    if (!S || !E || !S->ComposePixel || !E->ComposePixel)
        return 16;
    // Each channel scores 8 minus the bits that differ, and alpha weighs four times. 565 against
    // 555 RGB: red and blue match (8 each), green 0xFC against 0xF8 differs by one bit (7), and
    // both lack alpha (32), giving 55.
    return (8 - BitCount(AlignMask(S->RMask, S->RShift) ^ AlignMask(E->RMask, E->RShift))) +
           (8 - BitCount(AlignMask(S->GMask, S->GShift) ^ AlignMask(E->GMask, E->GShift))) +
           (8 - BitCount(AlignMask(S->BMask, S->BShift) ^ AlignMask(E->BMask, E->BShift))) +
           4 * (8 - BitCount(AlignMask(S->AMask, S->AShift) ^ AlignMask(E->AMask, E->AShift)));
}

/* What the format choice looks for. */
typedef struct FormatWish {
    // Sought is the preferred format and Second the system format. Each exact match earns a bonus
    // in ScoreFormat.
    PixelFormat              Sought, Second;
    int                      SeekColorKey, SeekAlpha, SeekSeparateAlpha;
    uint32_t                 Flags;             /* the low flags only */
    // Lets palettised entries count as alpha-capable when the driver's palettes carry multi-bit
    // alpha.
    const DriverPixelFormat *PaletteEntry;      /* the format the driver's palettes would have */
} FormatWish;

/* The first palette format offered, or a later one with multi-bit alpha. */
static const DriverPixelFormat *PaletteFormat(const DriverPixelFormat *Formats, int32_t Count)
{
    const DriverPixelFormat *Entry = NULL;

    for (int32_t I = 0; I < Count; I++) {
        if (!(Formats[I].Flags & DPF_PALETTE) || !PixelFormat_GetOps(Formats[I].Format))
            continue;
        // The first palette format offered is kept unless a later one has multi-bit alpha. The
        // first such later one replaces it and ends the search.
        if (!Entry || PixelFormat_HasMultiBitAlpha(Formats[I].Format))
            Entry = &Formats[I];
        if (PixelFormat_HasMultiBitAlpha(Entry->Format))
            break;
    }
    return Entry;
}

/* The score of one offered format; 0 when it lacks a wanted flag. */
static int64_t ScoreFormat(const FormatWish *W, const DriverPixelFormat *Entry)
{
    const PixelFormatOps *Ops = PixelFormat_GetOps(Entry->Format);
    uint32_t              EntryFlags = Entry->Flags & LOW_FLAGS;
    int64_t               Score;
    int                   CanAlpha;

    if (!Ops)
        return 0;
    // Tiers, from highest: separate alpha map 0x2000000, alpha 0x1000000, exact flags or 1555 for
    // a key 0x800000, partial alpha 0x80000, key through alpha 0x40000, colour-key agreement
    // 0x20000, exact format 0x10000, second format 0x8000. A flag superset earns 64 per agreeing
    // bit, at most 2048. An entry lacking a wished flag scores 0 and can never be chosen.
    if (EntryFlags == W->Flags)
        Score = 0x800000;
    else if ((EntryFlags & W->Flags) != W->Flags)
        return 0;
    else
        Score = (int64_t)(32 - BitCount(EntryFlags ^ W->Flags)) * 64;

    if (Entry->Format == W->Sought)
        Score += 0x10000;
    else if (Entry->Format == W->Second)
        Score += 0x8000;
    else
        Score += LayoutScore(W->Sought, Entry->Format);

    // More than two alpha bits counts as real alpha, so 1555's single bit does not. A palette
    // format counts too when the driver's palettes have multi-bit alpha.
    CanAlpha = BitCount(Ops->AMask) > 2 ||
               (Ops->HasPalette && W->PaletteEntry && PixelFormat_HasMultiBitAlpha(W->PaletteEntry->Format));
    if (W->SeekAlpha) {
        if (CanAlpha)
            Score += 0x1000000;
        else if (Ops->AMask != 0 || (Entry->Flags & DPF_CAN_COLORKEY))
            Score += 0x80000;
    } else if (!CanAlpha) {
        // A bitmap that needs no alpha slightly prefers formats that spend no bits on it.
        Score += 1024;
    }
    // The largest bonus: a format that takes alpha from a separate handle wins whenever the bitmap
    // has an alpha map.
    if ((Entry->Flags & DPF_NEEDS_ALPHA_MAP) && W->SeekSeparateAlpha)
        Score += 0x2000000;
    if (W->SeekColorKey) {
        if (Entry->Format == PIXFMT_1555_ARGB)
            Score += 0x800000;
        else if (CanAlpha)
            Score += 0x40000;
    }
    // Colour-key ability that matches the wish, present or absent, earns a bonus either way.
    if (((Entry->Flags & DPF_CAN_COLORKEY) != 0) == (W->SeekColorKey != 0))
        Score += 0x20000;
    return Score;
}

int Bitmap_ChooseDriverFormat(const DriverPixelFormat *Formats, int32_t Count, PixelFormat Sought,
                              PixelFormat Second, int SeekColorKey, int SeekAlpha, int SeekSeparateAlpha,
                              uint32_t Flags, DriverPixelFormat *Chosen)
{
    FormatWish Wish;
    int64_t    BestScore = 0;
    int32_t    Best = -1;

    if (!Formats || Count <= 0 || !Chosen) {
        ERRORLOG_ADD(-1, "no driver formats");
        return 0;
    }
    // DPF_ALPHA, or else DPF_PALETTE, replaces every other wished flag, so only formats carrying
    // that one flag qualify.
    if (Flags & DPF_ALPHA)
        Flags = DPF_ALPHA;
    else if (Flags & DPF_PALETTE)
        Flags = DPF_PALETTE;
    Wish.Sought            = Sought;
    Wish.Second            = Second;
    // Seeking alpha cancels the colour-key wish.
    Wish.SeekColorKey      = SeekAlpha ? 0 : SeekColorKey;
    Wish.SeekAlpha         = SeekAlpha;
    Wish.SeekSeparateAlpha = SeekSeparateAlpha;
    Wish.Flags             = Flags & LOW_FLAGS;
    Wish.PaletteEntry      = PaletteFormat(Formats, Count);

    for (int32_t I = 0; I < Count; I++) {
        int64_t Score = ScoreFormat(&Wish, &Formats[I]);
        // Strictly greater: ties keep the earlier entry, and a best score of 0 means nothing fits.
        if (Score > BestScore) {
            BestScore = Score;
            Best      = I;
        }
    }
    if (Best < 0) {
        ERRORLOG_ADD(-1, "no driver format fits");
        return 0;
    }
    *Chosen = Formats[Best];
    return 1;
}

typedef struct FormatList {
    DriverPixelFormat Formats[MAX_DRIVER_FORMATS];
    int32_t           Count;
} FormatList;

static int32_t CollectFormat(DriverPixelFormat *Format, void *Context)
{
    FormatList *List = (FormatList *)Context;

    // Returns 0 for a null format or once the list is full, nonzero while room remains.
    if (!Format || List->Count >= MAX_DRIVER_FORMATS)
        return 0;
    List->Formats[List->Count++] = *Format;
    return List->Count < MAX_DRIVER_FORMATS;
}

/* The debug channel of the format choice; it is switched off. */
static void DebugLine(const char *)
{
}

static void AppendText(char *Line, size_t Size, const char *Format, const char *Text)
{
    size_t Used = strlen(Line);
    // Appends nothing once Line is full; snprintf cuts the text to fit.
    if (Used < Size)
        snprintf(Line + Used, Size - Used, Format, Text);
}

/* "Bitmap : Chose <chosen> for <sought>" with the sought properties and the chosen flags. */
static void DebugChoice(const DriverPixelFormat *Chosen, PixelFormat Sought, PixelFormat Second,
                        int SeekColorKey, int SeekAlpha, uint32_t Flags)
{
    char Line[256];

    snprintf(Line, sizeof(Line), "Bitmap : Chose %s for %s", PixelFormat_GetName(Chosen->Format),
             PixelFormat_GetName(Sought));
    if (Second != Sought)
        AppendText(Line, sizeof(Line), " (%s)", PixelFormat_GetName(Second));
    if (SeekColorKey)                        AppendText(Line, sizeof(Line), "%s", " (sought CK)");
    if (SeekAlpha)                           AppendText(Line, sizeof(Line), "%s", " (sought Alpha)");
    if (Flags & DPF_2D)                      AppendText(Line, sizeof(Line), "%s", " (2D)");
    if (Flags & DPF_3D)                      AppendText(Line, sizeof(Line), "%s", " (3D)");
    if (Chosen->Flags & DPF_CAN_COLORKEY)    AppendText(Line, sizeof(Line), "%s", " (can CK)");
    if (Chosen->Flags & DPF_PALETTE)         AppendText(Line, sizeof(Line), "%s", " (Palette)");
    if (Chosen->Flags & DPF_ALPHA)           AppendText(Line, sizeof(Line), "%s", " (Alpha)");
    if (Chosen->Flags & DPF_LIGHTMAP)        AppendText(Line, sizeof(Line), "%s", " (Lightmap)");
    // Formatted on every choice even though DebugLine discards it.
    DebugLine(Line);
}

THandle Bitmap_CreateDriverHandle(DriverTable *Driver, int32_t Width, int32_t Height, int32_t Levels,
                                  PixelFormat Sought, PixelFormat Second, int SeekColorKey, int SeekAlpha,
                                  int SeekSeparateAlpha, uint32_t Flags)
{
    FormatList        List;
    DriverPixelFormat Chosen;
    THandle           Handle;

    if (!Driver || !Driver->ListPixelFormats || !Driver->THandleCreate) {
        ERRORLOG_ADD(-1, "driver");
        return NULL;
    }
    List.Count = 0;
    Driver->ListPixelFormats(CollectFormat, &List);
    if (List.Count == 0) {
        ERRORLOG_ADD(-1, "driver lists no formats");
        return NULL;
    }
    // When either format is 0, the other stands in for both, so the exact-format bonuses still
    // have a format to match.
    if (!Sought)
        Sought = Second;
    if (!Second)
        Second = Sought;
    if (!Bitmap_ChooseDriverFormat(List.Formats, List.Count, Sought, Second, SeekColorKey, SeekAlpha,
                                   SeekSeparateAlpha, Flags, &Chosen))
        return NULL;
    DebugChoice(&Chosen, Sought, Second, SeekColorKey, SeekAlpha, Flags);
    Handle = Driver->THandleCreate(Width, Height, Levels, &Chosen);
    if (!Handle)
        ERRORLOG_ADD(-1, "THandleCreate");
    return Handle;
}

/* ---- the driver copy ---- */

void Bitmap_GiveDriverPalette(Bitmap *B, Palette *P)
{
    // Giving the palette already held changes nothing, reference count included.
    if (P == B->DriverInfo.Palette)
        return;
    // The new reference comes before the old one is dropped. P may be null, which leaves the
    // driver copy without a palette.
    Palette_CreateRef(P);
    Palette_Destroy(&B->DriverInfo.Palette);
    B->DriverInfo.Palette = P;
    // Only a palette with a handle of its own is bound to the texture. A driver without
    // THandleSetPalette is skipped without an error.
    if (P && P->THandle && B->Driver->THandleSetPalette && !B->Driver->THandleSetPalette(B->THandle, P->THandle))
        ERRORLOG_ADD(-1, "THandleSetPalette");
}

/* A palettised driver copy gets a driver palette of its own. */
static int EnsureDriverPalette(Bitmap *B)
{
    Palette *P;

    if (!PixelFormat_HasPalette(B->DriverInfo.Format) || B->DriverInfo.Palette)
        return 1;
    // 256 entries in the system palette's format, or in 32-bit XRGB when there is no system
    // palette.
    P = Palette_CreateOnDriver(B->Driver, B->Info.Palette ? B->Info.Palette->Format : PIXFMT_32BIT_XRGB,
                               PALETTE_MAX_ENTRIES);
    if (!P) {
        ERRORLOG_ADD(-1, "driver palette");
        return 0;
    }
    Bitmap_GiveDriverPalette(B, P);
    // GiveDriverPalette took its own reference, so the creation reference is released here.
    Palette_Destroy(&P);
    return 1;
}

/* Copies system level Level into the handle's level. */
static int CopyLevelToDriver(Bitmap *B, int32_t Level, int SetAlphaAside)
{
    BitmapInfo DriverLevel;
    Bitmap    *Source;
    void      *Buffer = NULL;
    int        Result;

    // A missing system level is first built from below.
    if (!BuildUpTo(B, Level) || !DriverLevelInfo(B, Level, &DriverLevel))
        return 0;
    Source = SystemView(B, Level, 0);
    if (!Source)
        return 0;
    // With a separate alpha handle, the view's alpha map is dropped so the blit copies colour
    // only. The map reaches the driver through AttachAlphaMap.
    if (SetAlphaAside)
        Bitmap_Destroy(&Source->AlphaMap);
    if (!B->Driver->THandleLock(B->THandle, Level, &Buffer) || !Buffer) {
        FreeView(Source);
        ERRORLOG_ADD(-1, "driver level lock");
        return 0;
    }
    // Copies only the overlap, since handle levels may round down. A 5-pixel side is 3 at system
    // level 1 but 2 in such a handle, so 2 columns are copied.
    Result = Bitmap_BlitData(&Source->Info, Source->Bits[Level], Source, &DriverLevel, Buffer, NULL,
                             Smaller(Source->Info.Width, DriverLevel.Width),
                             Smaller(Source->Info.Height, DriverLevel.Height));
    if (!B->Driver->THandleUnlock(B->THandle, Level)) {
        ERRORLOG_ADD(-1, "driver level unlock");
        Result = 0;
    }
    FreeView(Source);
    return Result;
}

/* Makes driver level Level by reducing the level below it. */
static int ReduceDriverLevel(Bitmap *B, int32_t Level)
{
    BitmapInfo Src, Dst;
    void      *SrcBuffer = NULL, *DstBuffer = NULL;
    int        Result = 0;

    // The source is the handle level just below, so calling this in rising order feeds each
    // reduced level into the next.
    if (!DriverLevelInfo(B, Level - 1, &Src) || !DriverLevelInfo(B, Level, &Dst))
        return 0;
    if (!B->Driver->THandleLock(B->THandle, Level - 1, &SrcBuffer) || !SrcBuffer) {
        ERRORLOG_ADD(-1, "driver level lock");
        return 0;
    }
    if (B->Driver->THandleLock(B->THandle, Level, &DstBuffer) && DstBuffer) {
        Result = ReduceLevel(&Src, (const uint8_t *)SrcBuffer, &Dst, (uint8_t *)DstBuffer);
        B->Driver->THandleUnlock(B->THandle, Level);
    } else {
        ERRORLOG_ADD(-1, "driver level lock");
    }
    B->Driver->THandleUnlock(B->THandle, Level - 1);
    return Result;
}

/* Hands the alpha map to a driver format that takes alpha from a separate handle. */
static int AttachAlphaMap(Bitmap *B)
{
    Bitmap *A = B->AlphaMap;

    // Nothing to do when the driver already uses the alpha map's current handle.
    if (B->Driver->THandleGetAlpha && A->THandle && B->Driver->THandleGetAlpha(B->THandle) == A->THandle)
        return 1;
    // The alpha map gets a handle of its own with DPF_ALPHA added, which is then bound to this
    // handle.
    if (Bitmap_AttachToDriver(A, B->Driver, A->DriverFlags | DPF_ALPHA) && B->Driver->THandleSetAlpha &&
        B->Driver->THandleSetAlpha(B->THandle, A->THandle))
        return 1;
    ERRORLOG_ADD(-1, "alpha map handle");
    // On failure the alpha map's partial handle is dropped, keeping its changes.
    Bitmap_DetachDriver(A, 1);
    return 0;
}

int Bitmap_UpdateDriver(Bitmap *B)
{
    int32_t Low, High, CopyHigh, L;
    int     OnlyBase = 1, SeparateAlpha, Result = 1;

    // A view without DataOwner stands for its owner. Views that share the owner's pixels are
    // refused below.
    if (B && B->LockOwner && !B->DataOwner)
        B = B->LockOwner;
    // Refused while any lock is outstanding.
    if (!B || B->LockCount != 0 || B->DataOwner || !B->THandle) {
        ERRORLOG_ADD(-1, "driver copy update refused");
        return 0;
    }
    Low  = B->DriverInfo.MinimumMip;
    High = B->DriverInfo.MaximumMip;
    // Only levels above Low decide. If none was written, only Low is copied and the higher handle
    // levels are reduced on the driver.
    for (L = Low + 1; L <= High; L++)
        if (B->Modified[L])
            OnlyBase = 0;
    CopyHigh      = OnlyBase ? Low : High;
    /* The format was chosen for taking a separate alpha map: its own flags say so, not the caller's. */
    SeparateAlpha = B->AlphaMap && !PixelFormat_HasMultiBitAlpha(B->DriverInfo.Format) &&
                    (B->HandleFlags & DPF_NEEDS_ALPHA_MAP);
    // A palettised driver format needs its palette before the pixels are copied.
    if (!EnsureDriverPalette(B))
        return 0;

    // Counted as a read lock while copying, so write locks and Bitmap_UpdateSystem refuse in the
    // meantime.
    B->LockCount++;
    for (L = Low; L <= CopyHigh; L++)
        if (!CopyLevelToDriver(B, L, SeparateAlpha))
            Result = 0;
    B->LockCount--;
    // The handle now mirrors the system copy, so any handle lock state and DriverNewer are reset.
    B->DriverLocked  = 0;
    B->DriverLockMip = 0;
    B->DriverNewer   = 0;

    if (SeparateAlpha && !AttachAlphaMap(B)) {
        /* A copy whose alpha has no handle to go to would draw opaque: drop it. */
        Bitmap_DetachDriver(B, 0);
        ERRORLOG_ADD(-1, "driver copy update");
        return 0;
    }
    // Runs after the copy and before the driver-side reduction, so reduced levels are made from
    // what it leaves in the handle.
    if (!Bitmap_ApplyGamma(B, 0))
        Result = 0;
    if (OnlyBase)
        for (L = Low + 1; L <= High; L++)
            if (!ReduceDriverLevel(B, L))
                Result = 0;
    if (!Result)
        ERRORLOG_ADD(-1, "driver copy update");
    return Result;
}

/* The driver palette's entries into the system palette (made when missing). */
static int ReconcilePalette(Bitmap *B)
{
    Palette *DriverPalette = B->DriverInfo.Palette;

    if (!DriverPalette)
        return 1;
    // A new system palette takes the driver palette's format, size and key. An existing one keeps
    // its own settings and takes the entries only.
    if (!B->Info.Palette) {
        B->Info.Palette = Palette_Create(DriverPalette->Format, DriverPalette->Size);
        if (!B->Info.Palette)
            return 0;
        B->Info.Palette->HasColorKey   = DriverPalette->HasColorKey;
        B->Info.Palette->ColorKey      = DriverPalette->ColorKey;
        B->Info.Palette->ColorKeyIndex = DriverPalette->ColorKeyIndex;
    }
    return Palette_CopyEntries(B->Info.Palette, DriverPalette);
}

/* Copies the handle's level Level back into system level Level (made when missing). */
static int CopyLevelToSystem(Bitmap *B, int32_t Level)
{
    BitmapInfo DriverLevel, SystemLevel;
    void      *Buffer = NULL;
    int        Result;

    // A level the system copy lacks is allocated, and the held range widened, so the handle's
    // level has somewhere to land.
    if (!B->Bits[Level]) {
        if (!AllocateLevel(B, Level))
            return 0;
        if (Level < B->Info.MinimumMip) B->Info.MinimumMip = Level;
        if (Level > B->Info.MaximumMip) B->Info.MaximumMip = Level;
    }
    if (!DriverLevelInfo(B, Level, &DriverLevel) || !B->Driver->THandleLock(B->THandle, Level, &Buffer) ||
        !Buffer) {
        ERRORLOG_ADD(-1, "driver level lock");
        return 0;
    }
    SystemLevel = LevelInfo(&B->Info, Level);
    // Copies only the overlap of the two sizes, as in CopyLevelToDriver.
    Result = Bitmap_BlitData(&DriverLevel, Buffer, NULL, &SystemLevel, B->Bits[Level], NULL,
                             Smaller(DriverLevel.Width, SystemLevel.Width),
                             Smaller(DriverLevel.Height, SystemLevel.Height));
    if (!B->Driver->THandleUnlock(B->THandle, Level)) {
        ERRORLOG_ADD(-1, "driver level unlock");
        Result = 0;
    }
    return Result;
}

int Bitmap_UpdateSystem(Bitmap *B)
{
    int Result = 1;

    if (B && B->LockOwner && !B->DataOwner)
        B = B->LockOwner;
    // Only read locks block the update; a lock view with DataOwner is refused.
    if (!B || B->LockCount > 0 || B->DataOwner || !B->THandle) {
        ERRORLOG_ADD(-1, "system copy update refused");
        return 0;
    }
    // Nothing to do unless the handle was written since the last copy.
    if (!B->DriverNewer)
        return 1;
    // Runs with 1 before the levels are read back and with 0 after, so the copy happens between
    // the two calls.
    if (!Bitmap_ApplyGamma(B, 1))
        Result = 0;
    if (!ReconcilePalette(B)) {
        ERRORLOG_ADD(-1, "palette");
        Result = 0;
    }
    // Every handle level is copied, not only the written ones.
    for (int32_t L = B->DriverInfo.MinimumMip; L <= B->DriverInfo.MaximumMip; L++)
        if (!CopyLevelToSystem(B, L))
            Result = 0;
    B->DriverNewer = 0;
    if (!Bitmap_ApplyGamma(B, 0))
        Result = 0;
    return Result;
}

int Bitmap_AttachToDriver(Bitmap *B, DriverTable *Driver, uint32_t Flags)
{
    int32_t Levels;
    int     SeekAlpha;
    THandle Handle;

    if (!B || B->LockOwner || B->LockCount != 0) {
        ERRORLOG_ADD(-1, "attach refused");
        return 0;
    }
    // Already attached to this driver: the handle is kept as it is.
    if (B->THandle && B->Driver == Driver)
        return 1;
    // Another driver's handle is dropped first, keeping its changes.
    if (B->THandle && !Bitmap_DetachDriver(B, 1))
        return 0;
    // Flags come from the argument, else the stored flags, else DPF_3D. A null Driver just
    // detaches.
    Flags = Flags ? Flags : B->DriverFlags ? B->DriverFlags : DPF_3D;
    if (!Driver)
        return 1;

    // Enough levels for the mip count or for every held level, whichever is more, up to the driver
    // cap. For 100 x 8 with 6 levels, 8 >> 5 and 8 >> 4 are 0, so 4 levels remain.
    Levels = B->MipCount > B->Info.MaximumMip + 1 ? B->MipCount : B->Info.MaximumMip + 1;
    if (Levels > BITMAP_MAX_DRIVER_MIPS)
        Levels = BITMAP_MAX_DRIVER_MIPS;
    /* A handle's level L is its size shifted right by L: none may be empty. */
    while (Levels > 1 && ((B->Info.Width >> (Levels - 1)) == 0 || (B->Info.Height >> (Levels - 1)) == 0))
        Levels--;
    // Alpha is sought when the preferred format, the alpha map, the system format or a palettised
    // bitmap's palette calls for multi-bit alpha.
    SeekAlpha = (B->PreferredFormat && PixelFormat_HasMultiBitAlpha(B->PreferredFormat)) || B->AlphaMap ||
                PixelFormat_HasMultiBitAlpha(B->Info.Format) ||
                (PixelFormat_HasPalette(B->Info.Format) && B->Info.Palette &&
                 PixelFormat_HasMultiBitAlpha(B->Info.Palette->Format));
    Handle = Bitmap_CreateDriverHandle(Driver, B->Info.Width, B->Info.Height, Levels, B->PreferredFormat,
                                       B->Info.Format, B->Info.HasColorKey, SeekAlpha, B->AlphaMap != NULL,
                                       Flags);
    if (!Handle) {
        ERRORLOG_ADD(-1, "driver handle");
        return 0;
    }
    B->THandle     = Handle;
    B->Driver      = Driver;
    B->DriverFlags = Flags;
    // If level 0 cannot be described, the new handle is destroyed and the bitmap is left detached.
    if (!DriverLevelInfo(B, 0, &B->DriverInfo)) {
        Driver->THandleDestroy(Handle);
        memset(&B->DriverInfo, 0, sizeof(B->DriverInfo));
        B->THandle = NULL;
        B->Driver  = NULL;
        return 0;
    }
    // The level range comes from Levels, since DriverLevelInfo described level 0 only.
    B->DriverInfo.MinimumMip = 0;
    B->DriverInfo.MaximumMip = Levels - 1;
    // Starts without a palette. EnsureDriverPalette creates one in the first update when the
    // format is palettised.
    B->DriverInfo.Palette    = NULL;
    // Kept so Bitmap_UpdateDriver can tell whether the chosen format takes a separate alpha map.
    B->HandleFlags           = HandleFormatFlags(B);
    if (!Bitmap_UpdateDriver(B)) {
        ERRORLOG_ADD(-1, "first driver copy");
        Bitmap_DetachDriver(B, 0);
        return 0;
    }
    return 1;
}

int Bitmap_DetachDriver(Bitmap *B, int KeepChanges)
{
    int Result = 1;

    if (!B || B->LockOwner || B->LockCount != 0) {
        ERRORLOG_ADD(-1, "detach refused");
        return 0;
    }
    // While others hold references, the handle's changes are always pulled back, whatever the
    // caller asked.
    if (B->RefCount > 1)
        KeepChanges = 1;
    if (B->THandle) {
        if (KeepChanges && !Bitmap_UpdateSystem(B)) {
            ERRORLOG_ADD(-1, "system copy");
            Result = 0;
        }
        B->Driver->THandleDestroy(B->THandle);
    }
    if (B->DriverInfo.Palette) {
        // With no system palette, the driver palette's entries are copied into a new one before
        // the driver palette is released.
        if (!B->Info.Palette && !ReconcilePalette(B))
            ERRORLOG_ADD(-1, "driver palette");
        Palette_Destroy(&B->DriverInfo.Palette);
    }
    // The alpha map's own handle goes with this one, under the same rule for changes.
    if (B->AlphaMap && B->AlphaMap->THandle && !Bitmap_DetachDriver(B->AlphaMap, KeepChanges))
        Result = 0;
    memset(&B->DriverInfo, 0, sizeof(B->DriverInfo));
    B->HandleFlags   = 0;
    B->Driver        = NULL;
    B->THandle       = NULL;
    B->DriverLockMip = 0;
    B->DriverLocked  = 0;
    B->DriverNewer   = 0;
    B->DriverGamma   = 1.0f;
    return Result;
}

int Bitmap_SetDriverFlags(Bitmap *B, uint32_t Flags)
{
    if (!B)
        return 0;
    // DPF_PREFERRED_3D implies DPF_3D.
    if (Flags & DPF_PREFERRED_3D)
        Flags |= DPF_3D;
    // Colour-key ability describes a driver format and is never kept among the wished flags.
    Flags &= ~DPF_CAN_COLORKEY;
    // Refused, with the stored flags zeroed, when preferred 3D comes with lightmap or palette, or
    // when no low flag is left.
    if (((Flags & DPF_PREFERRED_3D) && (Flags & (DPF_LIGHTMAP | DPF_PALETTE))) || !(Flags & LOW_FLAGS)) {
        B->DriverFlags = 0;
        ERRORLOG_ADD(-1, "driver flags");
        return 0;
    }
    B->DriverFlags = Flags;
    return 1;
}

uint32_t Bitmap_GetDriverFlags(const Bitmap *B)
{
    return B ? B->DriverFlags : 0;
}

/* Detaches, keeping changes, before a change the driver copy must follow; *Driver is the one to go back to. */
static int DetachForChange(Bitmap *B, DriverTable **Driver)
{
    *Driver = B->THandle ? B->Driver : NULL;
    // Pulls the handle's changes back before detaching, so the change applies to current pixels.
    return !*Driver || Bitmap_DetachDriver(B, 1);
}

/* Re-attaches with the stored flags after a change that affects the driver copy. */
static int Reattach(Bitmap *B, DriverTable *Driver)
{
    if (!Driver)
        return 1;
    // The handle is remade with the stored flags, so the format choice runs again under the new
    // settings.
    return Bitmap_AttachToDriver(B, Driver, B->DriverFlags);
}

static int Unlocked(const Bitmap *B)
{
    // Views and bitmaps with any lock are refused.
    if (!B || B->LockOwner || B->LockCount != 0) {
        ERRORLOG_ADD(-1, "bitmap is locked or a view");
        return 0;
    }
    return 1;
}

int Bitmap_SetPreferredFormat(Bitmap *B, PixelFormat Format)
{
    DriverTable *Driver;

    if (!Unlocked(B))
        return 0;
    // PIXFMT_INVALID clears the preference.
    if (Format != PIXFMT_INVALID && !IsPixelFormat(Format)) {
        ERRORLOG_ADD(-1, "preferred format");
        return 0;
    }
    if (Format == B->PreferredFormat)
        return 1;
    // The format is chosen only when attaching, so an attached bitmap is detached and re-attached.
    if (!DetachForChange(B, &Driver))
        return 0;
    B->PreferredFormat = Format;
    return Reattach(B, Driver);
}

PixelFormat Bitmap_GetPreferredFormat(const Bitmap *B)
{
    return B ? B->PreferredFormat : PIXFMT_INVALID;
}

int Bitmap_SetMipCount(Bitmap *B, int32_t Count)
{
    DriverTable *Driver;

    if (!Unlocked(B))
        return 0;
    Count = ClampMipCount(Count);
    if (Count == B->MipCount)
        return 1;
    if (!DetachForChange(B, &Driver))
        return 0;
    B->MipCount = Count;
    return Reattach(B, Driver);
}

int32_t Bitmap_GetMipCount(const Bitmap *B)
{
    return B ? B->MipCount : 0;
}

int Bitmap_ClearMips(Bitmap *B)
{
    DriverTable *Driver;

    if (!Unlocked(B))
        return 0;
    if (!DetachForChange(B, &Driver))
        return 0;
    // Everything above the lowest held level goes, and MipCount shrinks to match.
    B->MipCount = B->Info.MinimumMip > 1 ? B->Info.MinimumMip : 1;
    for (int32_t L = B->Info.MinimumMip + 1; L <= B->Info.MaximumMip; L++) {
        Ram_Free(B->Bits[L]);
        B->Bits[L]     = NULL;
        B->Modified[L] = 0;
    }
    B->Info.MaximumMip = B->Info.MinimumMip;
    return Reattach(B, Driver);
}

/* ---- colour key, palette, alpha map ---- */

static int LevelUsesValue(const Bitmap *B, int32_t Level, uint32_t Value)
{
    BitmapInfo Info = LevelInfo(&B->Info, Level);
    uint32_t   Bpp  = PixelFormat_BytesPerPixel(Info.Format);

    // Walks level 0 by stride, one row at a time, and stops at the first match.
    for (int32_t Y = 0; Y < Info.Height; Y++) {
        uint8_t *Cursor = B->Bits[Level] + (size_t)Y * (size_t)Info.Stride * Bpp;
        for (int32_t X = 0; X < Info.Width; X++)
            if (PixelFormat_GetPixel(Info.Format, &Cursor) == Value)
                return 1;
    }
    return 0;
}

int Bitmap_SetColorKey(Bitmap *B, int32_t HasColorKey, uint32_t ColorKey, int OnlyIfUsed)
{
    uint32_t Bpp;

    if (!Unlocked(B))
        return 0;
    // The handle's newer pixels are pulled back first, since OnlyIfUsed scans the system level.
    if (B->THandle && !Bitmap_UpdateSystem(B))
        return 0;
    Bpp = PixelFormat_BytesPerPixel(B->Info.Format);
    // Keys must fit the pixel size: a 2-byte format takes 0..65535, while 4-byte formats take any
    // value.
    if (Bpp < 4 && ColorKey >= (1u << (8 * Bpp))) {
        ERRORLOG_ADD(-1, "colour key too large for the format");
        return 0;
    }
    // Logged only; the key is still stored.
    if (HasColorKey && PixelFormat_HasAlpha(B->Info.Format))
        ERRORLOG_ADD(-1, "colour key on a format with alpha");
    B->Info.HasColorKey = HasColorKey != 0;
    B->Info.ColorKey    = ColorKey;
    // When the key value occurs nowhere in level 0, no key is kept and ColorKey becomes 1.
    if (HasColorKey && OnlyIfUsed && B->Bits[0] && !LevelUsesValue(B, 0, ColorKey)) {
        B->Info.HasColorKey = 0;
        B->Info.ColorKey    = 1;
    }
    if (B->THandle)
        return Bitmap_UpdateDriver(B);
    return 1;
}

int Bitmap_GetColorKey(const Bitmap *B, uint32_t *ColorKey)
{
    if (!B)
        return 0;
    if (ColorKey)
        *ColorKey = B->Info.ColorKey;
    // Returns the key state, and writes the stored ColorKey even when no key is set.
    return B->Info.HasColorKey;
}

int Bitmap_SetPalette(Bitmap *B, Palette *P)
{
    // A view may change its palette, which reaches the owner on a committed unlock. A whole bitmap
    // may not while it has locks.
    if (!B || (!B->LockOwner && B->LockCount != 0)) {
        ERRORLOG_ADD(-1, "bitmap is locked");
        return 0;
    }
    if (P == B->Info.Palette)
        return 1;
    if (P)
        Palette_CreateRef(P);
    Palette_Destroy(&B->Info.Palette);
    B->Info.Palette = P;
    // Only a whole attached bitmap refreshes its handle; a view's palette waits for its unlock.
    if (B->THandle && !B->LockOwner)
        return Bitmap_UpdateDriver(B);
    return 1;
}

Palette *Bitmap_GetPalette(const Bitmap *B)
{
    return B ? B->Info.Palette : NULL;
}

int Bitmap_SetAlpha(Bitmap *B, Bitmap *AlphaMap)
{
    Bitmap *Old;

    // Refused with read locks and on views that share the owner's pixels.
    if (!B || B->LockCount > 0 || B->DataOwner) {
        ERRORLOG_ADD(-1, "alpha map refused");
        return 0;
    }
    /* A bitmap may not end up in its own chain of alpha maps. */
    for (Bitmap *Link = AlphaMap; Link; Link = Link->AlphaMap) {
        if (Link == B) {
            ERRORLOG_ADD(-1, "alpha map of itself");
            return 0;
        }
    }
    if (B->THandle && !Bitmap_UpdateSystem(B))
        return 0;
    // The new reference comes before the old map is dropped, so passing the current map keeps it
    // alive.
    if (AlphaMap)
        Bitmap_CreateRef(AlphaMap);
    Old         = B->AlphaMap;
    B->AlphaMap = AlphaMap;
    Bitmap_Destroy(&Old);
    if (B->THandle)
        return Bitmap_UpdateDriver(B);
    return 1;
}

Bitmap *Bitmap_GetAlpha(const Bitmap *B)
{
    if (!B)
        return NULL;
    // A converted view's grey alpha view wins over a shared alpha map.
    return B->AlphaView ? B->AlphaView : B->AlphaMap;
}

/* ---- blits between bitmaps ---- */

int Bitmap_Blit(Bitmap *Src, int32_t SrcMip, int32_t SrcX, int32_t SrcY, Bitmap *Dst, int32_t DstMip,
                int32_t DstX, int32_t DstY, int32_t Width, int32_t Height)
{
    Bitmap *SrcView = NULL, *DstView = NULL;
    void   *SrcBits, *DstBits;
    int     Result = 0;

    // A view stands for its one level, so views are accepted only with mip 0, and a bitmap never
    // blits onto itself.
    if (!Src || !Dst || Src == Dst || (Src->LockOwner && SrcMip != 0) || (Dst->LockOwner && DstMip != 0) ||
        SrcX < 0 || SrcY < 0 || DstX < 0 || DstY < 0) {
        ERRORLOG_ADD(-1, "blit arguments");
        return 0;
    }
    // Views are used as given; whole bitmaps are locked here for this one level.
    if (Src->LockOwner)
        SrcView = Src;
    else if (!Bitmap_ReadLock(Src, &SrcView, SrcMip, SrcMip))
        return 0;
    if (Dst->LockOwner)
        DstView = Dst;
    else if (!Bitmap_WriteLock(Dst, &DstView, DstMip, DstMip))
        goto done;

    // -1 takes as much as fits from both origins. A 64-wide source at X 10 into a 32-wide
    // destination at X 0 gives min(54, 32) = 32.
    if (Width == -1)
        Width = Smaller(SrcView->Info.Width - SrcX, DstView->Info.Width - DstX);
    if (Height == -1)
        Height = Smaller(SrcView->Info.Height - SrcY, DstView->Info.Height - DstY);
    if (Width <= 0 || Height <= 0 || (int64_t)SrcX + Width > SrcView->Info.Width ||
        (int64_t)SrcY + Height > SrcView->Info.Height || (int64_t)DstX + Width > DstView->Info.Width ||
        (int64_t)DstY + Height > DstView->Info.Height) {
        ERRORLOG_ADD(-1, "blit rectangle");
        goto done;
    }
    SrcBits = Bitmap_GetBits(SrcView);
    DstBits = Bitmap_GetBits(DstView);
    if (SrcBits && DstBits)
        Result = Bitmap_BlitDataAt(&SrcView->Info, SrcBits, SrcView, SrcX, SrcY, &DstView->Info, DstBits,
                                   DstView, DstX, DstY, Width, Height);
done:
    // The destination commits and the source is released without commit. Views passed in stay
    // locked for their caller.
    if (DstView && DstView != Dst)
        Bitmap_Unlock(DstView, 1);
    if (SrcView != Src)
        Bitmap_Unlock(SrcView, 0);
    return Result;
}

int Bitmap_BlitBitmap(Bitmap *Src, Bitmap *Dst)
{
    return Bitmap_Blit(Src, 0, 0, 0, Dst, 0, 0, 0, -1, -1);
}

int Bitmap_BlitMip(Bitmap *Src, int32_t SrcMip, Bitmap *Dst, int32_t DstMip)
{
    return Bitmap_Blit(Src, SrcMip, 0, 0, Dst, DstMip, 0, 0, -1, -1);
}

int Bitmap_BlitBestMip(Bitmap *Src, Bitmap *Dst)
{
    int32_t Level = 0;

    if (!Src || !Dst) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    // Finds the first level no wider than the destination. For a 512-wide source into 100, levels
    // 0 to 2 are 512, 256 and 128, so level 3 (64) is used.
    while (Level < BITMAP_MAX_MIPS - 1 && Bitmap_LevelSize(Src->Info.Width, Level) > Dst->Info.Width)
        Level++;
    return Bitmap_Blit(Src, Level, 0, 0, Dst, 0, 0, 0, -1, -1);
}
