/*
 * PixelFormat.h - the 21 pixel layouts of the engine.
 *
 * Every bitmap, palette, driver texture format and file names its layout by
 * one PixelFormat value.  A fixed table describes each value: channel masks,
 * shifts and fills, size, name and six operations that pack, unpack, read
 * and write single pixels.
 *
 * Storage order: 1-byte pixels as is, 2- and 4-byte pixel values
 * little-endian, 3-byte pixel values most significant byte first (so
 * PIXFMT_24BIT_RGB is the byte sequence R, G, B and PIXFMT_32BIT_ABGR the
 * sequence R, G, B, A).  Colour components are ints 0-255.
 */
#ifndef LANTERN_BITMAP_PIXELFORMAT_H
#define LANTERN_BITMAP_PIXELFORMAT_H

#include <stdint.h>

typedef int32_t PixelFormat;

enum {
    PIXFMT_INVALID     = 0,
    PIXFMT_8BIT_PAL    = 1,
    PIXFMT_8BIT_GRAY   = 2,
    PIXFMT_555_RGB     = 3,
    PIXFMT_555_BGR     = 4,
    PIXFMT_565_RGB     = 5,
    PIXFMT_565_BGR     = 6,
    PIXFMT_4444_ARGB   = 7,
    PIXFMT_1555_ARGB   = 8,
    PIXFMT_24BIT_RGB   = 9,
    PIXFMT_24BIT_BGR   = 10,
    PIXFMT_24BIT_YUV   = 11,
    PIXFMT_32BIT_RGBX  = 12,
    PIXFMT_32BIT_XRGB  = 13,
    PIXFMT_32BIT_BGRX  = 14,
    PIXFMT_32BIT_XBGR  = 15,
    PIXFMT_32BIT_RGBA  = 16,
    PIXFMT_32BIT_ARGB  = 17,
    PIXFMT_32BIT_BGRA  = 18,
    PIXFMT_32BIT_ABGR  = 19,
    PIXFMT_WAVELET     = 20
};
#define PIXFMT_COUNT    21

/* A cursor is the address of a byte pointer; the operations advance it. */
typedef uint32_t (*PixelComposeOp)(int R, int G, int B, int A);
typedef void     (*PixelDecomposeOp)(uint32_t Pixel, int *R, int *G, int *B, int *A);
typedef void     (*PixelGetColorOp)(uint8_t **Cursor, int *R, int *G, int *B, int *A);
typedef void     (*PixelPutColorOp)(uint8_t **Cursor, int R, int G, int B, int A);
typedef uint32_t (*PixelGetPixelOp)(uint8_t **Cursor);
typedef void     (*PixelPutPixelOp)(uint8_t **Cursor, uint32_t Pixel);

typedef struct PixelFormatOps {
    uint32_t RMask, GMask, BMask, AMask;        /* 0 = channel absent */
    int32_t  RShift, GShift, BShift, AShift;    /* right shift putting the top bit at bit 7 */
    uint32_t RFill, GFill, BFill, AFill;        /* half a quantisation step; AFill 255 without alpha */
    uint32_t BytesPerPixel;
    uint32_t HasPalette;
    const char *Name;
    PixelComposeOp   ComposePixel;              /* null for invalid, 8bit pal, wavelet */
    PixelDecomposeOp DecomposePixel;
    PixelGetColorOp  GetColor;
    PixelPutColorOp  PutColor;
    PixelGetPixelOp  GetPixel;                  /* null for invalid and wavelet */
    PixelPutPixelOp  PutPixel;
} PixelFormatOps;

const PixelFormatOps *PixelFormat_GetOps(PixelFormat Format);

/* Queries; Format must be valid. */
uint32_t    PixelFormat_BytesPerPixel(PixelFormat Format);
int         PixelFormat_HasPalette(PixelFormat Format);
const char *PixelFormat_GetName(PixelFormat Format);
int         PixelFormat_HasAlpha(PixelFormat Format);
int         PixelFormat_HasMultiBitAlpha(PixelFormat Format);
int         PixelFormat_HasComponentOps(PixelFormat Format);

/* Dispatchers: they call the descriptor's operation without checking it. */
uint32_t PixelFormat_ComposePixel(PixelFormat Format, int R, int G, int B, int A);
void     PixelFormat_DecomposePixel(PixelFormat Format, uint32_t Pixel, int *R, int *G, int *B, int *A);
void     PixelFormat_GetColor(PixelFormat Format, uint8_t **Cursor, int *R, int *G, int *B, int *A);
void     PixelFormat_PutColor(PixelFormat Format, uint8_t **Cursor, int R, int G, int B, int A);
uint32_t PixelFormat_GetPixel(PixelFormat Format, uint8_t **Cursor);
void     PixelFormat_PutPixel(PixelFormat Format, uint8_t **Cursor, uint32_t Pixel);

uint32_t PixelFormat_ConvertPixel(PixelFormat SrcFormat, uint32_t Pixel, PixelFormat DstFormat);

#endif
