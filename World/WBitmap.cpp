/*
 * WBitmap.cpp - building the world's bitmaps from the level's textures.
 *
 * Texture data is a format byte (17: 32 bits a pixel, else 24) and the
 * pixels row by row; the reader's check has made sure every texture's
 * pixels and palette lie inside the data.
 */
#include "World/WBitmap.h"

#include "Bitmap/Bitmap.h"
#include "Bitmap/Palette.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "Support/Text.h"

#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "World/WBitmap"

// Locks the bitmap for writing and copies Height rows of Width * PixelBytes bytes from the tightly
// packed source into rows spaced Info.Stride * PixelBytes bytes apart. If the lock gives no pixel
// pointer, no rows are copied, the view is still unlocked, and the result is 0.
static int CopyPixels(Bitmap *B, const uint8_t *Src, int32_t Width, int32_t Height, int32_t PixelBytes)
{
    Bitmap *View = nullptr;
    if (!Bitmap_WriteLock(B, &View, 0, 0))
        return 0;
    BitmapInfo Info;
    Bitmap_GetInfo(View, &Info, nullptr);
    uint8_t *Dst = (uint8_t *)Bitmap_GetBits(View);
    for (int32_t Y = 0; Dst && Y < Height; Y++)
        memcpy(Dst + (size_t)Y * Info.Stride * PixelBytes, Src + (size_t)Y * Width * PixelBytes,
               (size_t)Width * PixelBytes);
    return Bitmap_Unlock(View, 1) && Dst;
}

// Builds a 256-entry XRGB palette from 256 packed RGB triples with the top byte forced to 0xFF;
// for example, the triple 0x10, 0x20, 0x30 becomes 0xFF102030. A failed create or lock destroys
// the palette and returns 0.
static int GivePalette(Bitmap *B, const uint8_t *Rgb)
{
    Palette *P = Palette_Create(PIXFMT_32BIT_XRGB, 256);
    void    *Entries = nullptr;
    PixelFormat Format;
    int32_t  Size;
    if (!P || !Palette_Lock(P, &Entries, &Format, &Size)) {
        Palette_Destroy(&P);
        return 0;
    }
    uint32_t *E = (uint32_t *)Entries;
    for (int i = 0; i < 256; i++)
        E[i] = 0xFF000000u | (uint32_t)Rgb[3 * i] << 16 | (uint32_t)Rgb[3 * i + 1] << 8 | Rgb[3 * i + 2];
    Palette_Unlock(P);
    int Ok = Bitmap_SetPalette(B, P);
    Palette_Destroy(&P);                /* the bitmap holds its own reference */
    return Ok;
}

// Texture data starts with the format byte and the pixels follow at byte 1. Texture flag bit 1
// selects one mip level and WBITMAP_NOMIP_FLAGS; otherwise the bitmap gets four levels and
// WBITMAP_DRIVER_FLAGS. The colour key is set only on 24-bit textures that a see-through face
// uses. Any failed step destroys the bitmap.
static Bitmap *MakeBitmap(const BspData *Bsp, const BspTexture *T, int SeeThrough)
{
    const uint8_t *Data = Bsp->TexData + T->Offset;
    int            Wide = Data[0] == BSP_TEXDATA_32BIT;
    Bitmap *B = Bitmap_Create(T->Width, T->Height, (T->Flags & 1) ? 1 : 4,
                              Wide ? PIXFMT_32BIT_ARGB : PIXFMT_24BIT_RGB);
    if (!B)
        return nullptr;
    int Ok = Bitmap_SetDriverFlags(B, (T->Flags & 1) ? WBITMAP_NOMIP_FLAGS : WBITMAP_DRIVER_FLAGS) &&
             CopyPixels(B, Data + 1, T->Width, T->Height, Wide ? 4 : 3);
    if (Ok && T->PaletteIndex >= 0)
        Ok = GivePalette(B, Bsp->Palettes + (size_t)T->PaletteIndex * BSP_PALETTE_BYTES);
    if (Ok && !Wide && SeeThrough)
        Ok = Bitmap_SetColorKey(B, 1, WBITMAP_KEY_COLOR, 0);
    if (!Ok)
        Bitmap_Destroy(&B);
    return B;
}

WBitmapList *WBitmap_CreateList(const BspData *Bsp)
{
    WBitmapList *List = (WBitmapList *)Ram_AllocateClear(sizeof(WBitmapList));
    // One byte per texture, plus one so the allocation is never zero bytes; it marks textures
    // drawn by a see-through face.
    uint8_t     *SeeThrough = (uint8_t *)Ram_AllocateClear((size_t)Bsp->NumTextures + 1);
    if (List && Bsp->NumTextures > 0)
        List->Entries = (WBitmap *)Ram_AllocateClear((size_t)Bsp->NumTextures * sizeof(WBitmap));
    if (!List || !SeeThrough || (Bsp->NumTextures > 0 && !List->Entries)) {
        ERRORLOG_ADD(-1, "texture list");
        Ram_Free(SeeThrough);
        WBitmap_FreeList(List);
        return nullptr;
    }
    // A texture is marked if any face whose texinfo has BSP_TEX_SEE_THROUGH uses it, even when
    // other faces use it opaquely.
    for (int32_t F = 0; F < Bsp->NumFaces; F++) {
        const BspTexInfo *TI = &Bsp->TexInfos[Bsp->Faces[F].TexInfo];
        if (TI->Flags & BSP_TEX_SEE_THROUGH)
            SeeThrough[TI->Texture] = 1;
    }
    for (int32_t I = 0; I < Bsp->NumTextures; I++) {
        WBitmap *E = &List->Entries[I];
        snprintf(E->Name, sizeof(E->Name), "%s", Bsp->Textures[I].Name);
        E->Bitmap = MakeBitmap(Bsp, &Bsp->Textures[I], SeeThrough[I]);
        if (!E->Bitmap) {
            ERRORLOG_ADD(-1, E->Name);
            Ram_Free(SeeThrough);
            WBitmap_FreeList(List);
            return nullptr;
        }
        // Count grows only after a bitmap is built, so WBitmap_FreeList on failure destroys
        // exactly the bitmaps made so far.
        List->Count++;
    }
    Ram_Free(SeeThrough);
    return List;
}

void WBitmap_FreeList(WBitmapList *List)
{
    if (!List)
        return;
    for (int32_t I = 0; I < List->Count; I++)
        Bitmap_Destroy(&List->Entries[I].Bitmap);
    Ram_Free(List->Entries);
    Ram_Free(List);
}

int32_t WBitmap_Count(const WBitmapList *List)
{
    return List ? List->Count : 0;
}

WBitmap *WBitmap_Get(WBitmapList *List, int32_t Index)
{
    return List && Index >= 0 && Index < List->Count ? &List->Entries[Index] : nullptr;
}

Bitmap *WBitmap_GetBitmap(WBitmapList *List, int32_t Index)
{
    WBitmap *E = WBitmap_Get(List, Index);
    return E ? E->Bitmap : nullptr;
}

int32_t WBitmap_FindByBitmap(WBitmapList *List, const Bitmap *B)
{
    for (int32_t I = 0; List && I < List->Count; I++)
        if (List->Entries[I].Bitmap == B)
            return I;
    return -1;
}

/* The same search, tracing each entry on standard error (our debugger
   output). */
int32_t WBitmap_FindByBitmapTraced(WBitmapList *List, const Bitmap *B)
{
    // Prints each entry's bitmap pointer up to and including the match, or every entry if there is
    // none.
    for (int32_t I = 0; List && I < List->Count; I++) {
        fprintf(stderr, "WBitmap : %lx\n", (unsigned long)(uintptr_t)List->Entries[I].Bitmap);
        if (List->Entries[I].Bitmap == B)
            return I;
    }
    return -1;
}

int32_t WBitmap_FindByName(WBitmapList *List, const char *Name)
{
    if (!List || !Name)
        return -1;
    // Lengths are compared first, so the case-insensitive compare over Length + 1 bytes,
    // terminator included, never runs past the shorter name.
    size_t Length = strlen(Name);
    for (int32_t I = 0; I < List->Count; I++)
        if (strlen(List->Entries[I].Name) == Length && Text_EqualNoCase(List->Entries[I].Name, Name, Length + 1))
            return I;
    return -1;
}

// Stores a frame number on an entry; an index outside 0..Count-1 returns 0, and
// WBitmap_GetVisFrame returns -1 for it.
int WBitmap_SetVisFrame(WBitmapList *List, int32_t Index, int32_t Frame)
{
    WBitmap *E = WBitmap_Get(List, Index);
    if (!E)
        return 0;
    E->VisFrame = Frame;
    return 1;
}

int32_t WBitmap_GetVisFrame(WBitmapList *List, int32_t Index)
{
    WBitmap *E = WBitmap_Get(List, Index);
    return E ? E->VisFrame : -1;
}
