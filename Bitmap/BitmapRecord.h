/*
 * BitmapRecord.h - the bitmap and palette records, shared by the modules
 * of Bitmap/ (and by white-box tests); everything else uses Bitmap.h.
 */
#ifndef LANTERN_BITMAP_BITMAPRECORD_H
#define LANTERN_BITMAP_BITMAPRECORD_H

#include "Bitmap/Bitmap.h"
#include "Bitmap/Palette.h"

/* What a lock view's pixels are. */
enum {
    BITMAP_VIEW_NONE      = 0,      /* an ordinary bitmap */
    BITMAP_VIEW_SYSTEM    = 1,      /* the owner's system buffer of the level */
    BITMAP_VIEW_DRIVER    = 2,      /* the owner's handle at the level */
    BITMAP_VIEW_CONVERTED = 3       /* a buffer of its own */
};

struct Bitmap {
    int32_t      RefCount;
    BitmapInfo   Info;
    uint8_t     *Bits[BITMAP_MAX_MIPS];
    int32_t      Modified[BITMAP_MAX_MIPS];
    int32_t      LockCount;         /* > 0 read views, < 0 minus the write views */
    Bitmap      *LockOwner;
    Bitmap      *DataOwner;
    Bitmap      *AlphaMap;
    PixelFormat  PreferredFormat;
    int32_t      MipCount;
    BitmapInfo   DriverInfo;        /* its Palette is the driver palette */
    uint32_t     DriverFlags;
    uint32_t     HandleFlags;       /* the flags of the driver format the handle was made in */
    DriverTable *Driver;
    struct THandleData *THandle;
    int32_t      DriverLockMip;
    int32_t      DriverLocked;
    int32_t      DriverNewer;
    float        Gamma;
    float        DriverGamma;
    int32_t      GammaSet;

    /* Lock views only. */
    int32_t      ViewKind;
    int32_t      ViewWrite;
    Bitmap      *AlphaView;         /* an alpha-map view unlocked with this one */
};

struct Palette {
    int32_t      LockCount;
    int32_t      RefCount;
    PixelFormat  Format;
    int32_t      Size;
    int32_t      HasColorKey;
    uint32_t     ColorKey;
    int32_t      ColorKeyIndex;     /* -1 = none reserved */
    uint8_t     *Entries;           /* null for a driver palette */
    DriverTable *Driver;
    struct THandleData *THandle;
    uint8_t     *DriverEntries;     /* the handle's buffer while locked */
};

/* A width, height or stride at level Level: ceil(Size / 2^Level). */
int32_t Bitmap_LevelSize(int32_t Size, int32_t Level);

/* The palette a bitmap's pixels use: the driver palette when attached. */
Palette *Bitmap_CurrentPalette(const Bitmap *B);

/* Makes P the driver palette of an attached bitmap and hands its handle to the driver. */
void Bitmap_GiveDriverPalette(Bitmap *B, Palette *P);

/* The first (up to) 256 entries of P as R, G, B bytes, the rest zero; *Count says how many. */
int Palette_GetRgbColors(Palette *P, uint8_t Colors[256][3], int32_t *Count);

/* The identity palette of 8-bit grey pixels. */
Palette *Palette_CreateGrayRamp(void);

/* A palette for 24-bit RGB pixels from the installed builder, refined when asked. */
Palette *Palette_BuildForPixels(const uint8_t *Rgb, int32_t Width, int32_t Height, int32_t Stride, int Optimize);

/* The level a view shows, 0 for an ordinary bitmap. */
int32_t Bitmap_ViewLevel(const Bitmap *B);

/* Start-up and shut-down of the palette and gamma tables (first and last bitmap). */
int  Gamma_Startup(void);
void Gamma_Shutdown(void);

/* Blits with positions inside the two rectangles (for alpha maps of sub-rectangles). */
int Bitmap_BlitDataAt(const BitmapInfo *SrcInfo, const void *SrcBits, Bitmap *SrcBitmap,
                      int32_t SrcX, int32_t SrcY,
                      const BitmapInfo *DstInfo, void *DstBits, Bitmap *DstBitmap,
                      int32_t DstX, int32_t DstY, int32_t Width, int32_t Height);

#endif
