/*
 * WBitmap.h - the world's texture list: one bitmap per texture of the
 * level, in file order, found by name or by bitmap.
 */
#ifndef LANTERN_WORLD_WBITMAP_H
#define LANTERN_WORLD_WBITMAP_H

#include <stdint.h>

#include "World/Lbspfile.h"

struct Bitmap;

#define WBITMAP_NAME_MAX        64      /* bytes, terminator included */
#define WBITMAP_DRIVER_FLAGS    0x40002u
#define WBITMAP_NOMIP_FLAGS     0x2u
#define WBITMAP_KEY_COLOR       0xFF00FEu

typedef struct WBitmap {
    char           Name[WBITMAP_NAME_MAX];
    struct Bitmap *Bitmap;
    int32_t        VisFrame;
    int32_t        Unused;
} WBitmap;

typedef struct WBitmapList {
    int32_t  Count;
    WBitmap *Entries;
} WBitmapList;

WBitmapList   *WBitmap_CreateList(const BspData *Bsp);
void           WBitmap_FreeList(WBitmapList *List);
int32_t        WBitmap_Count(const WBitmapList *List);
WBitmap       *WBitmap_Get(WBitmapList *List, int32_t Index);
struct Bitmap *WBitmap_GetBitmap(WBitmapList *List, int32_t Index);
int32_t        WBitmap_FindByBitmap(WBitmapList *List, const struct Bitmap *B);   /* -1 none */
int32_t        WBitmap_FindByBitmapTraced(WBitmapList *List, const struct Bitmap *B);
int32_t        WBitmap_FindByName(WBitmapList *List, const char *Name);          /* -1 none */
int            WBitmap_SetVisFrame(WBitmapList *List, int32_t Index, int32_t Frame);
int32_t        WBitmap_GetVisFrame(WBitmapList *List, int32_t Index);

#endif
