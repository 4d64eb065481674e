/*
 * BlitFast.h - Bitmap_BlitData's fast loops, for the modules of Bitmap/,
 * and the switch that turns them off for tests that hold them against the
 * pixel-by-pixel conversion through the format operations.
 */
#ifndef LANTERN_BITMAP_BLITFAST_H
#define LANTERN_BITMAP_BLITFAST_H

#include <stddef.h>

#include "Bitmap/PixelFormat.h"

/* 1 (the default) takes the fast loops where a pair of formats has them, 0 never; returns the previous setting. */
int Bitmap_SetBlitFastPaths(int On);

/*
 * Width x Height pixels between two different colour formats, rows
 * RowBytes apart, with the general conversion's key and alpha rules.
 * 0 when the pair has no fast loop (or they are off): nothing was written.
 */
int Bitmap_BlitFastConvert(const uint8_t *Src, size_t SrcRowBytes, PixelFormat SrcFormat, int SrcKeyed,
                           uint32_t SrcKey, uint8_t *Dst, size_t DstRowBytes, PixelFormat DstFormat, int DstKeyed,
                           uint32_t DstKey, int32_t Width, int32_t Height);

/* Palette indexes replaced by Table's pixel values of DstBytes bytes each; 0 when not handled. */
int Bitmap_BlitFastLookUp(const uint8_t *Src, size_t SrcRowBytes, const uint32_t Table[256], uint8_t *Dst,
                          size_t DstRowBytes, uint32_t DstBytes, int32_t Width, int32_t Height);

#endif
