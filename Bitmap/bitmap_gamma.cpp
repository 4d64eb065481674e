/*
 * bitmap_gamma.cpp - the gamma tables and the gamma of driver copies.
 *
 * Gamma is applied only to driver copies, so system copies keep their
 * pixels and a gamma change never loses precision in them.  One set of
 * tables serves the whole program and is rebuilt only when the gamma asked
 * for differs from the one it was built for.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <string.h>

#define ERRORLOG_SOURCE "Bitmap/bitmap_gamma"

#define GAMMA_MIN           0.1f    /* at or below: no correction */
#define GAMMA_TOLERANCE     0.1f    /* closer than this to 1.0 (or to the gamma applied): no change */
#define PIXEL_TABLE_SIZE    65536

static uint8_t   Forward[256];
static uint8_t   Inverse[256];
static float     TableGamma;
static int       TablesBuilt;
static uint16_t *Table565;          /* forward-corrected 565 RGB pixels, built lazily */
static uint16_t *Table4444;         /* forward-corrected 4444 ARGB pixels, built lazily */

/* The pixel tables follow the channel tables: dropped with them, rebuilt on demand. */
static void FreePixelTables(void)
{
    Ram_Free(Table565);
    Ram_Free(Table4444);
    Table565 = Table4444 = NULL;
}

int Gamma_BuildTables(float Gamma)
{
    int32_t Previous = 0;
    int32_t I, Slot;

    if (Gamma <= 0.0f)
        return 0;
    if (TablesBuilt && Gamma == TableGamma)
        return 1;
    for (I = 0; I < 256; I++) {
        double Value = 255.0 * pow(I / 255.0, 1.0 / Gamma) + 0.4;
        Forward[I] = (uint8_t)(Value > 255.0 ? 255 : (int)Value);
    }
    for (I = 0; I < 256; I++) {
        for (Slot = Previous; Slot <= Forward[I]; Slot++)
            Inverse[Slot] = (uint8_t)I;
        Previous = Forward[I];
    }
    for (Slot = Forward[255] + 1; Slot < 256; Slot++)
        Inverse[Slot] = 255;
    Forward[0] = Inverse[0] = 0;
    Forward[255] = Inverse[255] = 255;

    FreePixelTables();
    TableGamma  = Gamma;
    TablesBuilt = 1;
    return 1;
}

const uint8_t *Gamma_GetForwardTable(void) { return Forward; }
const uint8_t *Gamma_GetInverseTable(void) { return Inverse; }

int Gamma_Startup(void)
{
    return Gamma_BuildTables(1.0f);
}

void Gamma_Shutdown(void)
{
    FreePixelTables();
    TablesBuilt = 0;
}

static uint32_t CorrectPixel(PixelFormat Format, uint32_t Pixel, const uint8_t *Map)
{
    int R, G, B, A;
    PixelFormat_DecomposePixel(Format, Pixel, &R, &G, &B, &A);
    return PixelFormat_ComposePixel(Format, Map[R], Map[G], Map[B], A);
}

/* The full pixel table of a 16-bit format, or null when none applies. */
static const uint16_t *PixelTable(PixelFormat Format, int Remove)
{
    uint16_t **Table;

    if (Remove || (Format != PIXFMT_565_RGB && Format != PIXFMT_4444_ARGB))
        return NULL;
    Table = Format == PIXFMT_565_RGB ? &Table565 : &Table4444;
    if (!*Table) {
        uint16_t *Built = (uint16_t *)Ram_Allocate(sizeof(uint16_t) * PIXEL_TABLE_SIZE);
        if (!Built)
            return NULL;    /* decompose and compose instead */
        for (uint32_t Pixel = 0; Pixel < PIXEL_TABLE_SIZE; Pixel++)
            Built[Pixel] = (uint16_t)CorrectPixel(Format, Pixel, Forward);
        *Table = Built;
    }
    return *Table;
}

/* Corrects Width x Height pixels; key pixels stay, a result equal to the key moves off it. */
static void CorrectPixels(uint8_t *Bits, PixelFormat Format, int32_t Width, int32_t Height, int32_t Stride,
                          int HasColorKey, uint32_t ColorKey, int Remove)
{
    const uint8_t  *Map   = Remove ? Inverse : Forward;
    const uint16_t *Table = PixelTable(Format, Remove);
    uint32_t        Bpp   = PixelFormat_BytesPerPixel(Format);

    for (int32_t Y = 0; Y < Height; Y++) {
        uint8_t *Cursor = Bits + (size_t)Y * (size_t)Stride * Bpp;
        for (int32_t X = 0; X < Width; X++) {
            uint8_t *At    = Cursor;
            uint32_t Pixel = PixelFormat_GetPixel(Format, &Cursor);
            uint32_t Result;

            if (HasColorKey && Pixel == ColorKey)
                continue;
            Result = Table ? Table[Pixel & 0xFFFF] : CorrectPixel(Format, Pixel, Map);
            if (HasColorKey && Result == ColorKey)
                Result ^= 1u;
            PixelFormat_PutPixel(Format, &At, Result);
        }
    }
}

static int CorrectPalette(Palette *P, int Remove)
{
    void       *Entries;
    PixelFormat Format;
    int32_t     Size;

    if (!Palette_Lock(P, &Entries, &Format, &Size))
        return 0;
    CorrectPixels((uint8_t *)Entries, Format, Size, 1, Size, P->HasColorKey, P->ColorKey, Remove);
    return Palette_Unlock(P);
}

static int CorrectDriverLevel(Bitmap *B, int32_t Level, int Remove)
{
    THandleInfo Info;
    void       *Buffer = NULL;

    memset(&Info, 0, sizeof(Info));
    if (!B->Driver->THandleGetInfo(B->THandle, Level, &Info) || !B->Driver->THandleLock(B->THandle, Level, &Buffer) ||
        !Buffer) {
        ERRORLOG_ADD(-1, "driver level lock");
        return 0;
    }
    CorrectPixels((uint8_t *)Buffer, B->DriverInfo.Format, Info.Width, Info.Height, Info.Stride,
                  (Info.Flags & THINFO_HAS_COLORKEY) != 0, Info.ColorKey, Remove);
    if (!B->Driver->THandleUnlock(B->THandle, Level)) {
        ERRORLOG_ADD(-1, "driver level unlock");
        return 0;
    }
    return 1;
}

static int GammaIsIdentity(float Gamma)
{
    return Gamma <= GAMMA_MIN || fabsf(Gamma - 1.0f) < GAMMA_TOLERANCE;
}

int Bitmap_ApplyGamma(Bitmap *B, int Remove)
{
    float Gamma;
    int   Result = 1;

    if (!B) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (B->LockCount != 0 || B->DataOwner) {
        ERRORLOG_ADD(-1, "bitmap is locked or a view");
        return 0;
    }
    Gamma = Remove ? B->DriverGamma : B->Gamma;
    if (!B->THandle || GammaIsIdentity(Gamma)) {
        if (B->THandle)
            B->DriverGamma = Remove ? 1.0f : B->Gamma;
        return 1;
    }
    if (!Gamma_BuildTables(Gamma)) {
        ERRORLOG_ADD(-1, "gamma tables");
        return 0;
    }

    if (PixelFormat_HasPalette(B->DriverInfo.Format)) {
        /* The pixels are indexes: their palette is corrected instead. */
        if (B->DriverInfo.Palette && !CorrectPalette(B->DriverInfo.Palette, Remove)) {
            ERRORLOG_ADD(-1, "driver palette");
            Result = 0;
        }
    } else if (PixelFormat_HasComponentOps(B->DriverInfo.Format)) {
        for (int32_t Level = B->DriverInfo.MinimumMip; Level <= B->DriverInfo.MaximumMip; Level++)
            if (!CorrectDriverLevel(B, Level, Remove))
                Result = 0;
    }
    B->DriverGamma = Remove ? 1.0f : B->Gamma;
    return Result;
}

static int ChangeGamma(Bitmap *B, float Gamma)
{
    if (!B->THandle || fabsf(Gamma - B->DriverGamma) < GAMMA_TOLERANCE) {
        B->Gamma = Gamma;
        return 1;
    }
    if (!Bitmap_UpdateSystem(B)) {
        ERRORLOG_ADD(-1, "system copy");
        return 0;
    }
    B->Gamma       = Gamma;
    B->DriverGamma = Gamma;
    if (!Bitmap_UpdateDriver(B)) {
        ERRORLOG_ADD(-1, "driver copy");
        return 0;
    }
    return 1;
}

int Bitmap_SetGamma(Bitmap *B, int Apply, float Gamma)
{
    int Result = 1;

    if (!B || B->LockOwner) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (!Apply)
        B->Gamma = Gamma;
    else
        Result = ChangeGamma(B, Gamma);
    B->GammaSet = 1;
    return Result;
}

int Bitmap_SetDefaultGamma(Bitmap *B, float Gamma)
{
    if (!B || B->LockOwner) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (B->GammaSet)
        return 1;
    return ChangeGamma(B, Gamma);
}

float Bitmap_GetGamma(const Bitmap *B)
{
    return B ? B->Gamma : 0.0f;
}
