/*
 * BitmapList.h - bitmap registries: sets of bitmaps with use counts that
 * are attached to the bound driver, detached from it and gamma-corrected
 * together.
 *
 * The engine keeps one for its own screen bitmaps (the debug font and
 * whatever the application adds); every world keeps another for its
 * textures.  A registry holds one bitmap reference per use, so a
 * registered bitmap lives at least as long as its entry.  Entries are
 * visited in the order of the underlying HashTable.
 */
#ifndef LANTERN_ENGINE_BITMAPLIST_H
#define LANTERN_ENGINE_BITMAPLIST_H

#include <stdint.h>

#include "Bitmap/Bitmap.h"
#include "DriverInterface/DriverInterface.h"
#include "Engine/System.h"

typedef struct BitmapRegistry BitmapRegistry;

BitmapRegistry *BitmapRegistry_Create(void);
int             BitmapRegistry_Destroy(BitmapRegistry *Registry);     /* null gives 1 */

/* 1 when the bitmap is new, 0 when only its count grew, -1 when it could
   not be registered (no bitmap, no memory). */
int     BitmapRegistry_Add(BitmapRegistry *Registry, Bitmap *B);
/* 1 when the entry disappeared (the bitmap is then detached), 0 otherwise. */
int     BitmapRegistry_Remove(BitmapRegistry *Registry, Bitmap *B);
int     BitmapRegistry_Has(BitmapRegistry *Registry, const Bitmap *B);
int32_t BitmapRegistry_Count(const BitmapRegistry *Registry);
int32_t BitmapRegistry_CountAttached(BitmapRegistry *Registry);
int32_t BitmapRegistry_GetUses(BitmapRegistry *Registry, const Bitmap *B);    /* 0 when absent */
int32_t BitmapRegistry_GetRefTotal(const BitmapRegistry *Registry);
/* Every registered bitmap in visiting order; null: the first. */
Bitmap *BitmapRegistry_Next(BitmapRegistry *Registry, const Bitmap *Previous);

int BitmapRegistry_AttachAll(BitmapRegistry *Registry, DriverTable *Driver, float Gamma);
int BitmapRegistry_DetachAll(BitmapRegistry *Registry);
int BitmapRegistry_SetGamma(BitmapRegistry *Registry, float Gamma);

/* The engine's screen bitmaps: registered with the 2D driver flag and
   attached at the next frame start. */
int Engine_AddBitmap(Engine *E, Bitmap *B);
int Engine_RemoveBitmap(Engine *E, Bitmap *B);

#endif
