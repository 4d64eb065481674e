/*
 * Palette.h - palettes, palette builders, nearest-colour lookup and the
 * gamma tables.
 *
 * A Palette holds up to 256 entries in any colour PixelFormat, with an
 * optional colour key, either in system memory or in a 256 x 1 driver
 * texture handle.  Palettes are reference-counted and shared between a
 * bitmap, its lock views and its driver copy.
 */
#ifndef LANTERN_BITMAP_PALETTE_H
#define LANTERN_BITMAP_PALETTE_H

#include <stdint.h>

#include "Bitmap/Bitmap.h"

#define PALETTE_MAX_ENTRIES     256
#define PALETTE_ALPHA_OPAQUE    80      /* below this an entry of a keyed palette is transparent */

Palette *Palette_Create(PixelFormat Format, int32_t Size);
Palette *Palette_CreateOnDriver(DriverTable *Driver, PixelFormat Format, int32_t Size);
int      Palette_CreateRef(Palette *P);
Palette *Palette_Copy(Palette *P);
int      Palette_Destroy(Palette **P);

int Palette_Lock(Palette *P, void **Entries, PixelFormat *Format, int32_t *Size);
int Palette_Unlock(Palette *P);

int         Palette_SetFormat(Palette *P, PixelFormat Format);
PixelFormat Palette_GetFormat(const Palette *P);
int32_t     Palette_GetSize(const Palette *P);
int         Palette_GetData(Palette *P, void *Dest, PixelFormat Format, int32_t Count);
int         Palette_SetData(Palette *P, const void *Src, PixelFormat Format, int32_t Count);
int         Palette_CopyEntries(Palette *Dst, Palette *Src);
int         Palette_GetInfo(const Palette *P, BitmapInfo *Info);
int         Palette_SetColorKey(Palette *P, int32_t HasColorKey, uint32_t ColorKey, int32_t ColorKeyIndex);
int         Palette_GetColorKey(const Palette *P, uint32_t *ColorKey, int32_t *ColorKeyIndex);
DriverTable *Palette_GetDriver(const Palette *P);
THandle      Palette_GetTHandle(const Palette *P);

int Palette_SetEntryColor(Palette *P, int32_t Index, int R, int G, int B, int A);
int Palette_GetEntryColor(Palette *P, int32_t Index, int *R, int *G, int *B, int *A);
int Palette_SetEntry(Palette *P, int32_t Index, uint32_t Value);
int Palette_GetEntry(Palette *P, int32_t Index, uint32_t *Value);

/* A palette for level 0 of B: its own, a grey ramp, or the installed builder's. */
Palette *Palette_FromBitmap(Bitmap *B, int Optimize);

/* The palette file block of the "LnBm" format. */
Palette *Palette_ReadFromFile(struct VFSFile *File);
int      Palette_WriteToFile(Palette *P, struct VFSFile *File);

/*
 * Builders: 256 PIXFMT_24BIT_RGB entries for Width x Height pixels of
 * 24-bit RGB (R, G, B bytes), rows Stride pixels apart.
 */
typedef Palette *(*PaletteBuilder)(const uint8_t *Pixels, int32_t Width, int32_t Height, int32_t Stride);
Palette       *createPalFast(const uint8_t *Pixels, int32_t Width, int32_t Height, int32_t Stride);
Palette       *createPalGood(const uint8_t *Pixels, int32_t Width, int32_t Height, int32_t Stride);
PaletteBuilder Palette_SetBuilder(PaletteBuilder Builder);     /* null restores createPalGood */

/* Refines a 256-entry PIXFMT_24BIT_RGB palette against the pixels; Limit 0 = no limit. */
int palOptimize(Palette *P, int32_t UsedEntries, const uint8_t *Pixels, int32_t Width, int32_t Height,
                int32_t Stride, int32_t SampleLimit);

/* Nearest colour among up to 256 RGB entries, cached per exact colour. */
typedef struct NearestColorTable NearestColorTable;
NearestColorTable *NearestColor_Create(const uint8_t *RGBEntries, int32_t Count);
int                NearestColor_Lookup(NearestColorTable *T, int R, int G, int B);
void               NearestColor_Destroy(NearestColorTable **T);

/* The gamma tables: one set for the whole program. */
int            Gamma_BuildTables(float Gamma);
const uint8_t *Gamma_GetForwardTable(void);
const uint8_t *Gamma_GetInverseTable(void);

#endif
