/*
 * OGLTHandle.cpp - texture handles: the fixed handle table, lock and
 * unlock of mip-level buffers, lazy upload and the lightmap refresh.
 */
#include "Drivers/OpenGL/OGLTHandle.h"
#include "Drivers/OpenGL/OGLBatch.h"
#include "Drivers/OpenGL/OGLDriver.h"
#include "Drivers/OpenGL/OGLRender.h"

#include <GL/glu.h>

#include <algorithm>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PIXFMT_24BIT_RGB    9
#define PIXFMT_32BIT_ABGR   19

/* Creation never allocates a record: a free slot is found by a linear
   search from the start. */
static THandleData THandles[THANDLE_MAX];

int32_t NextPow2(int32_t N)
{
    if (N < 2 || N > 16384)
        return N;
    int32_t P = 1;
    while (P < N)
        P <<= 1;
    return P;
}

THandleData *THandle_Get(THandle H)
{
    uintptr_t Address = reinterpret_cast<uintptr_t>(H);
    uintptr_t First   = reinterpret_cast<uintptr_t>(&THandles[0]);
    if (Address < First || Address >= reinterpret_cast<uintptr_t>(&THandles[THANDLE_MAX]) ||
        (Address - First) % sizeof(THandleData) != 0)
        return nullptr;
    return H->InUse ? H : nullptr;
}

int32_t THandle_Startup(void)
{
    return 1;
}

static void ClearRecord(THandleData *H)
{
    memset(H, 0, sizeof(*H));
}

static THandleData *FreeSlot(void)
{
    for (THandleData &H : THandles)
        if (!H.InUse)
            return &H;
    return nullptr;
}

/* 3D textures go to OpenGL whole; a 2D bitmap too large for a texture is
   drawn from a copy instead. */
static int FitsTexture(int32_t Size, const char *Side)
{
    if (Size <= OGL.MaxTextureSize)
        return 1;
    char Text[OGL_ERROR_TEXT_MAX];
    snprintf(Text, sizeof(Text), "OGL_THandleCreate: %s > GL_MAX_TEXTURE_SIZE (%d)", Side, OGL.MaxTextureSize);
    OGL_SetError(Text);
    return 0;
}

/* A texture coordinate of 1 spans the texture on each side.  A 3D texture
   is stretched over it by gluBuild2DMipmaps, whatever power of two that
   rounds each side to: 1 is the picture's own width across and its own
   height down.  A lightmap lies unscaled in the corner of a texture of
   power-of-two sides (see the upload), and each of its texels covers 16
   texture-space units. */
static void SetScale(THandleData *H)
{
    uint32_t Flags = H->PixelFormat.Flags;
    if (Flags & DPF_2D) {
        H->PaddedWidth  = NextPow2(H->Width);
        H->PaddedHeight = NextPow2(H->Height);
    } else if (!(Flags & DPF_3D)) {
        H->State     |= THSTATE_REFRESH_LIGHT;      /* a new lightmap is refreshed at first use */
        H->InvScaleU  = 1.0f / (16.0f * static_cast<float>(NextPow2(H->Width)));
        H->InvScaleV  = 1.0f / (16.0f * static_cast<float>(NextPow2(H->Height)));
    } else {
        H->InvScaleU = 1.0f / static_cast<float>(H->Width);
        H->InvScaleV = 1.0f / static_cast<float>(H->Height);
    }
}

THandle OGL_THandleCreate(int32_t Width, int32_t Height, int32_t NumMipLevels, const DriverPixelFormat *Format)
{
    THandleData *H = FreeSlot();
    if (!H) {
        OGL_SetError("OGL_THandleCreate: No more handles left.");
        return nullptr;
    }
    if (!Format || Width < 1 || Height < 1) {
        OGL_SetError("OGL_THandleCreate: Bad size or format.");
        return nullptr;
    }
    if ((Format->Flags & DPF_3D) && (!FitsTexture(Width, "Width") || !FitsTexture(Height, "Height")))
        return nullptr;

    ClearRecord(H);
    H->InUse        = 1;
    H->Width        = Width;
    H->Height       = Height;
    H->NumMipLevels = NumMipLevels;
    H->PixelFormat  = *Format;
    SetScale(H);
    glGenTextures(1, &H->TextureName);
    return H;
}

static void DestroyRecord(THandleData *H)
{
    if (H->Page)
        OGL_PageRelease(H);
    glDeleteTextures(1, &H->TextureName);
    OGL_ForgetTexture(H->TextureName);
    for (void *&Buffer : H->Buffers) {
        free(Buffer);
        Buffer = nullptr;
    }
    free(H->Copy);
    ClearRecord(H);
}

int32_t OGL_THandleDestroy(THandle Handle)
{
    THandleData *H = THandle_Get(Handle);
    if (!H)
        return 0;
    OGL_Flush();        /* what was gathered may use it */
    DestroyRecord(H);
    return 1;
}

/* Bytes of the buffer of one mip level; 0 for a format without a layout. */
static size_t BufferSize(const THandleData *H, int32_t Level)
{
    size_t W = static_cast<size_t>(H->Width), Hgt = static_cast<size_t>(H->Height);
    switch (H->PixelFormat.Format) {
    case PIXFMT_32BIT_ABGR:
        return (W >> Level) * (Hgt >> Level) * 4;
    case PIXFMT_24BIT_RGB:
        return W * Hgt * 3;
    default:
        return 0;
    }
}

int32_t OGL_THandleLock(THandle Handle, int32_t MipLevel, void **Buffer)
{
    THandleData *H = THandle_Get(Handle);
    if (Buffer)
        *Buffer = nullptr;
    if (!H || !Buffer || MipLevel < 0 || MipLevel >= THANDLE_MIP_LEVELS)
        return 0;
    if (!H->Buffers[MipLevel]) {
        size_t Size = BufferSize(H, MipLevel);
        if (!Size && H->PixelFormat.Format != PIXFMT_32BIT_ABGR)
            return 0;
        H->Buffers[MipLevel] = calloc(Size ? Size : 1, 1);
        if (!H->Buffers[MipLevel])
            return 0;
    }
    H->State |= THSTATE_LOCKED(MipLevel);
    *Buffer = H->Buffers[MipLevel];
    return 1;
}

int32_t OGL_THandleUnlock(THandle Handle, int32_t MipLevel)
{
    THandleData *H = THandle_Get(Handle);
    if (!H || MipLevel < 0 || MipLevel >= THANDLE_MIP_LEVELS || !(H->State & THSTATE_LOCKED(MipLevel)))
        return 0;
    H->State &= ~THSTATE_LOCKED(MipLevel);
    if (MipLevel == 0) {
        OGL_Flush();    /* faces gathered before keep the pixels they were given */
        H->State |= THSTATE_DIRTY;
    }
    return 1;
}

int32_t OGL_THandleGetInfo(THandle Handle, int32_t MipLevel, THandleInfo *Info)
{
    THandleData *H = THandle_Get(Handle);
    if (!H || !Info || MipLevel < 0 || MipLevel >= THANDLE_MIP_LEVELS)
        return 0;
    Info->Width       = H->Width >> MipLevel;
    Info->Height      = H->Height >> MipLevel;
    Info->Stride      = H->Width >> MipLevel;
    Info->PixelFormat = H->PixelFormat;
    if (H->PixelFormat.Flags & DPF_CAN_COLORKEY) {
        Info->ColorKey = 1;                 /* R 0, G 0, B 1 */
        Info->Flags    = THINFO_HAS_COLORKEY;
    } else {
        Info->ColorKey = 0;
        Info->Flags    = 0;
    }
    return 1;
}

int32_t OGL_DrvReset(void)
{
    OGL_Flush();
    for (THandleData &H : THandles)
        if (H.InUse)
            DestroyRecord(&H);
    if (OGL.StagingTexture != OGL_NO_TEXTURE) {
        glDeleteTextures(1, &OGL.StagingTexture);
        OGL_ForgetTexture(OGL.StagingTexture);
    }
    OGL.StagingTexture = OGL_NO_TEXTURE;
    OGL_BatchDrop();
    OGL_PagesReset(OGL.Context != nullptr);
    return 1;
}

/* RGB rows of Width pixels into a zeroed RGBA image TargetWidth pixels
   wide; the colour key R 0, G 0, B 1 stays transparent black. */
static void ColorKeyConvert(const uint8_t *Source, int32_t Width, int32_t Height, uint8_t *Target,
                            int32_t TargetWidth, int32_t TargetHeight)
{
    memset(Target, 0, static_cast<size_t>(TargetWidth) * TargetHeight * 4);
    for (int32_t Y = 0; Y < Height; Y++) {
        const uint8_t *From = Source + static_cast<size_t>(Y) * Width * 3;
        uint8_t       *To   = Target + static_cast<size_t>(Y) * TargetWidth * 4;
        for (int32_t X = 0; X < Width; X++, From += 3, To += 4) {
            if (From[0] == 0 && From[1] == 0 && From[2] == 1)
                continue;
            To[0] = From[0];
            To[1] = From[1];
            To[2] = From[2];
            To[3] = 255;
        }
    }
}

void THandle_SetScreenSampling(void)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}

static void Upload2D(THandleData *H)
{
    static const uint8_t Empty[3] = { 0, 0, 1 };
    const uint8_t *Pixels = static_cast<const uint8_t *>(H->Buffers[0]);
    int32_t W = H->Width, Hgt = H->Height;

    if (W <= OGL.MaxTextureSize && Hgt <= OGL.MaxTextureSize) {
        THandle_SetScreenSampling();
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.5f);
        size_t Size = static_cast<size_t>(H->PaddedWidth) * H->PaddedHeight * 4;
        uint8_t *Image = static_cast<uint8_t *>(malloc(Size));
        if (!Image)
            return;
        if (Pixels)
            ColorKeyConvert(Pixels, W, Hgt, Image, H->PaddedWidth, H->PaddedHeight);
        else
            ColorKeyConvert(Empty, 1, 1, Image, H->PaddedWidth, H->PaddedHeight);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, H->PaddedWidth, H->PaddedHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, Image);
        free(Image);
        return;
    }
    /* Kept apart from the mip-level buffers: the engine may lock level 1 too. */
    free(H->Copy);
    H->Copy = malloc(static_cast<size_t>(W) * Hgt * 4);
    if (!H->Copy)
        return;
    if (Pixels)
        ColorKeyConvert(Pixels, W, Hgt, static_cast<uint8_t *>(H->Copy), W, Hgt);
    else
        memset(H->Copy, 0, static_cast<size_t>(W) * Hgt * 4);
}

/* A lightmap goes up unscaled in the top-left corner of a texture whose
   sides are the next powers of two of its own, so that every luxel keeps
   its place on the face: rescaling a lightmap of 5 or 36 luxels to 4 or 32
   would move them.  Its last column and row fill the rest, which keeps the
   smaller mip levels from darkening its edges. */
static void UploadLightmap(THandleData *H)
{
    int32_t W = H->Width, Hgt = H->Height;
    int32_t PW = NextPow2(W), PH = NextPow2(Hgt);
    if (PW == W && PH == Hgt) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, W, Hgt, GL_RGB, GL_UNSIGNED_BYTE, H->Buffers[0]);
        return;
    }
    uint8_t *Image = static_cast<uint8_t *>(malloc(static_cast<size_t>(PW) * PH * 3));
    if (!Image)
        return;
    const uint8_t *Light = static_cast<const uint8_t *>(H->Buffers[0]);
    uint8_t       *To    = Image;
    for (int32_t Y = 0; Y < PH; Y++) {
        const uint8_t *Row = Light + static_cast<size_t>(Y < Hgt ? Y : Hgt - 1) * W * 3;
        for (int32_t X = 0; X < PW; X++, To += 3)
            memcpy(To, Row + static_cast<size_t>(X < W ? X : W - 1) * 3, 3);
    }
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, PW, PH, GL_RGB, GL_UNSIGNED_BYTE, Image);
    free(Image);
}

/* Textures with alpha repeat across their faces; RGB textures and
   lightmaps are clamped at their edges. */
static void UploadMipmapped(THandleData *H)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (H->PixelFormat.Format == PIXFMT_32BIT_ABGR) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 1.0f);
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, H->Width, H->Height, GL_RGBA, GL_UNSIGNED_BYTE, H->Buffers[0]);
        return;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.0f);
    if (H->PixelFormat.Flags & DPF_3D)
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, H->Width, H->Height, GL_RGB, GL_UNSIGNED_BYTE, H->Buffers[0]);
    else
        UploadLightmap(H);
}

/* Whether blending can change how the texture looks on an opaque face. */
static uint8_t AnyTranslucent(const THandleData *H)
{
    if (H->PixelFormat.Format != PIXFMT_32BIT_ABGR || !H->Buffers[0])
        return 0;
    const uint8_t *Texel = static_cast<const uint8_t *>(H->Buffers[0]);
    size_t         Count = static_cast<size_t>(H->Width) * H->Height;
    for (size_t I = 0; I < Count; I++)
        if (Texel[I * 4 + 3] != 255)
            return 1;
    return 0;
}

void THandle_ForgetPages(void)
{
    for (THandleData &H : THandles)
        H.Page = 0;
}

void THandle_Upload(THandleData *H)
{
    H->HasAlpha = (H->PixelFormat.Flags & DPF_2D) ? 1 : AnyTranslucent(H);
    if (H->PixelFormat.Flags & DPF_2D) {
        if (H->PixelFormat.Format == PIXFMT_24BIT_RGB)
            Upload2D(H);
    } else if (H->Buffers[0]) {
        UploadMipmapped(H);
    }
    H->State &= ~THSTATE_DIRTY;
}

void THandle_RefreshLightmap(LightmapInfo *Lightmap)
{
    THandleData *H = THandle_Get(Lightmap->THandle);
    void *Buffer;
    if (!H || !OGL_THandleLock(H, 0, &Buffer))
        return;
    size_t Bytes = static_cast<size_t>(H->Width) * H->Height * 3;
    if (Lightmap->RGBLight[0])
        memcpy(Buffer, Lightmap->RGBLight[0], Bytes);
    /* The fog light of the spheres the face is seen through adds to the
       light, so the face turns towards the fog's colour. */
    if (Lightmap->RGBLight[1]) {
        uint8_t       *To = static_cast<uint8_t *>(Buffer);
        const uint8_t *Fog = Lightmap->RGBLight[1];
        for (size_t I = 0; I < Bytes; I++)
            To[I] = static_cast<uint8_t>(std::min(255, To[I] + Fog[I]));
    }
    if (H->State & THSTATE_LOCKED(0)) {
        H->State &= ~THSTATE_LOCKED(0);
        H->State |= THSTATE_DIRTY;
    }
}
