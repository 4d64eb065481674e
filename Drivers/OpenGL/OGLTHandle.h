/*
 * OGLTHandle.h - the OpenGL driver's texture handles.
 *
 * A handle is a record of a fixed table of 20000; it owns one OpenGL
 * texture object and one system-memory buffer per mip level the engine has
 * locked.  Pixels reach OpenGL lazily: unlocking level 0 marks the handle
 * dirty, and the next drawing operation that binds it uploads them.
 */
#ifndef LANTERN_DRIVERS_OPENGL_OGLTHANDLE_H
#define LANTERN_DRIVERS_OPENGL_OGLTHANDLE_H

#include <GL/gl.h>

#include "DriverInterface/DriverInterface.h"

#define THANDLE_MAX             20000
#define THANDLE_MIP_LEVELS      16

#define THSTATE_DIRTY           0x1u    /* upload before the next use */
#define THSTATE_LOCKED(Level)   (0x8u << (Level))
#define THSTATE_REFRESH_LIGHT   0x10u   /* refresh the lightmap from its light data */

struct THandleData {
    uint8_t           InUse;
    int32_t           Width, Height;
    int32_t           NumMipLevels;
    int32_t           PaddedWidth, PaddedHeight;    /* 2D handles: next powers of two */
    DriverPixelFormat PixelFormat;
    uint32_t          State;
    GLuint            TextureName;
    void             *Buffers[THANDLE_MIP_LEVELS];
    void             *Copy;                         /* 2D too large for a texture: its RGBA copy */
    float             InvScaleU, InvScaleV;         /* texel space to texture coordinates, per side */
    uint8_t           HasAlpha;                     /* some texel is not opaque (known after upload) */
    int32_t           Page;                         /* lightmaps: 1 + the page holding it, 0 for none */
    int32_t           PageX, PageY;                 /* its first texel there */
};

int32_t NextPow2(int32_t N);

/* The handle H names, or null when H is not a handle in use. */
THandleData *THandle_Get(THandle H);

int32_t THandle_Startup(void);
THandle OGL_THandleCreate(int32_t Width, int32_t Height, int32_t NumMipLevels, const DriverPixelFormat *Format);
int32_t OGL_THandleDestroy(THandle H);
int32_t OGL_THandleLock(THandle H, int32_t MipLevel, void **Buffer);
int32_t OGL_THandleUnlock(THandle H, int32_t MipLevel);
int32_t OGL_THandleGetInfo(THandle H, int32_t MipLevel, THandleInfo *Info);
int32_t OGL_DrvReset(void);

/* Loads H's pixels into its texture, bound on the active unit. */
void THandle_Upload(THandleData *H);
/* Screen bitmaps are drawn pixel for pixel: the bound texture samples the
   nearest texel and never wraps round to the opposite edge. */
void THandle_SetScreenSampling(void);
/* Every handle forgets its place in a lightmap page (the pages are gone). */
void THandle_ForgetPages(void);
/* Copies the face's current light into its lightmap handle and marks it dirty. */
void THandle_RefreshLightmap(LightmapInfo *Lightmap);

#endif
