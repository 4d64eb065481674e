/*
 * Bitmap.h - the engine's pictures.
 *
 * A Bitmap is a rectangle of pixels in one PixelFormat with up to eight mip
 * levels in system memory, an optional colour key, palette and alpha map,
 * and, while attached to a driver, a driver texture handle holding a copy
 * of up to four levels in a format the driver offers.  Pixels are reached
 * only through lock views: lock a range of levels, read or write each
 * view's pixels (Bitmap_GetBits), unlock.  Bitmaps are reference-counted.
 */
#ifndef LANTERN_BITMAP_BITMAP_H
#define LANTERN_BITMAP_BITMAP_H

#include <stdint.h>

#include "Bitmap/PixelFormat.h"
#include "DriverInterface/DriverInterface.h"

#define BITMAP_MAX_MIPS         8       /* levels 0-7 in system memory */
#define BITMAP_MAX_DRIVER_MIPS  4       /* levels of a driver copy */

typedef struct Palette Palette;
typedef struct Bitmap  Bitmap;
struct VFSFile;

/* The description of any pixel rectangle. */
typedef struct BitmapInfo {
    int32_t     Width;
    int32_t     Height;
    int32_t     Stride;         /* pixels from one row to the next, at least Width */
    PixelFormat Format;
    int32_t     MinimumMip;
    int32_t     MaximumMip;
    int32_t     HasColorKey;
    uint32_t    ColorKey;       /* a pixel value in Format */
    struct Palette *Palette;
} BitmapInfo;

/* Creation and references. */
Bitmap  *Bitmap_Create(int32_t Width, int32_t Height, int32_t MipCount, PixelFormat Format);
Bitmap  *Bitmap_CreateFromInfo(const BitmapInfo *Info);
int      Bitmap_CreateRef(Bitmap *B);
int      Bitmap_Destroy(Bitmap **B);
int      Bitmap_GetInfo(const Bitmap *B, BitmapInfo *Primary, BitmapInfo *Secondary);
int32_t  Bitmap_Width(const Bitmap *B);
int32_t  Bitmap_Height(const Bitmap *B);
THandle  Bitmap_GetTHandle(const Bitmap *B);
int      Bitmap_IsView(const Bitmap *B);

/* Lock views: one per level of Low..High, written into Views. */
int   Bitmap_WriteLock(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High);
int   Bitmap_WriteLockFormat(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High, PixelFormat Format);
int   Bitmap_ReadLock(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High);
int   Bitmap_ReadLockFormat(Bitmap *B, Bitmap **Views, int32_t Low, int32_t High,
                            PixelFormat Format, int32_t HasColorKey, uint32_t ColorKey);
void *Bitmap_GetBits(Bitmap *View);
int   Bitmap_Unlock(Bitmap *View, int Commit);
int   Bitmap_UnlockArray(Bitmap **Views, int32_t Count, int Commit);

/* The driver copy. */
int     Bitmap_AttachToDriver(Bitmap *B, DriverTable *Driver, uint32_t Flags);
int     Bitmap_DetachDriver(Bitmap *B, int KeepChanges);
int     Bitmap_UpdateDriver(Bitmap *B);
int     Bitmap_UpdateSystem(Bitmap *B);
int     Bitmap_SetDriverFlags(Bitmap *B, uint32_t Flags);
uint32_t Bitmap_GetDriverFlags(const Bitmap *B);
int     Bitmap_SetPreferredFormat(Bitmap *B, PixelFormat Format);
PixelFormat Bitmap_GetPreferredFormat(const Bitmap *B);
int     Bitmap_SetMipCount(Bitmap *B, int32_t Count);
int32_t Bitmap_GetMipCount(const Bitmap *B);
int     Bitmap_ClearMips(Bitmap *B);
int     Bitmap_RefreshMips(Bitmap *B);
THandle Bitmap_CreateDriverHandle(DriverTable *Driver, int32_t Width, int32_t Height, int32_t Levels,
                                  PixelFormat Sought, PixelFormat Second, int SeekColorKey,
                                  int SeekAlpha, int SeekSeparateAlpha, uint32_t Flags);
int     Bitmap_ChooseDriverFormat(const DriverPixelFormat *Formats, int32_t Count,
                                  PixelFormat Sought, PixelFormat Second, int SeekColorKey,
                                  int SeekAlpha, int SeekSeparateAlpha, uint32_t Flags,
                                  DriverPixelFormat *Chosen);

/* Colour key, palette, alpha map. */
int      Bitmap_SetColorKey(Bitmap *B, int32_t HasColorKey, uint32_t ColorKey, int OnlyIfUsed);
int      Bitmap_GetColorKey(const Bitmap *B, uint32_t *ColorKey);   /* 1 when keyed */
int      Bitmap_SetPalette(Bitmap *B, Palette *P);
Palette *Bitmap_GetPalette(const Bitmap *B);
int      Bitmap_SetAlpha(Bitmap *B, Bitmap *AlphaMap);
Bitmap  *Bitmap_GetAlpha(const Bitmap *B);

/* Blits between bitmaps; a Width or Height of -1 takes the smaller size. */
int Bitmap_Blit(Bitmap *Src, int32_t SrcMip, int32_t SrcX, int32_t SrcY,
                Bitmap *Dst, int32_t DstMip, int32_t DstX, int32_t DstY,
                int32_t Width, int32_t Height);
int Bitmap_BlitBitmap(Bitmap *Src, Bitmap *Dst);
int Bitmap_BlitMip(Bitmap *Src, int32_t SrcMip, Bitmap *Dst, int32_t DstMip);
int Bitmap_BlitBestMip(Bitmap *Src, Bitmap *Dst);

/* The one conversion routine behind every movement of pixels. */
int Bitmap_BlitData(const BitmapInfo *SrcInfo, const void *SrcBits, Bitmap *SrcBitmap,
                    const BitmapInfo *DstInfo, void *DstBits, Bitmap *DstBitmap,
                    int32_t Width, int32_t Height);

/* Gamma of the driver copy. */
int   Bitmap_ApplyGamma(Bitmap *B, int Remove);
int   Bitmap_SetGamma(Bitmap *B, int Apply, float Gamma);
int   Bitmap_SetDefaultGamma(Bitmap *B, float Gamma);      /* leaves an explicit gamma alone */
float Bitmap_GetGamma(const Bitmap *B);

/* Files: the engine's own "LnBm" format (read and written), BMP and TGA (read). */
Bitmap *Bitmap_CreateFromFile(struct VFSFile *File);
Bitmap *Bitmap_CreateFromFileName(struct VFSFile *FileSystem, const char *Name);
int     Bitmap_WriteToFile(Bitmap *B, struct VFSFile *File);
int     Bitmap_WriteToFileName(Bitmap *B, struct VFSFile *FileSystem, const char *Name);

#endif
