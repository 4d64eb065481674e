/*
 * Surface.h - per-face surfaces of a world: the texture coordinates of
 * every face vertex and, for every face, the lightmap geometry the renderer
 * and the lighting need.
 *
 * A surface starts with the LightmapInfo record the driver sees, so the
 * record the driver hands back to the lightmap callback is the surface.
 * Luxel (s, t) of a lightmap lies at texture position
 * (MinU16 + 16s, MinV16 + 16t), where the driver maps it and where the
 * level builder lit it, one unit in front of the face.
 */
#ifndef LANTERN_WORLD_SURFACE_H
#define LANTERN_WORLD_SURFACE_H

#include <stddef.h>
#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Support/Vec3.h"
#include "World/WorldRecord.h"

/* Error codes (source "World/Surface"). */
#define SURFACE_ERROR_TOO_LARGE 29
#define SURFACE_ERROR_MEMORY    52

#define SURFACE_LUXEL           16      /* texture units a luxel */
#define SURFACE_MAX_LUXELS      36      /* a lightmap's width and height at most */
#define SURFACE_MAX_LIGHTMAP    (SURFACE_MAX_LUXELS * SURFACE_MAX_LUXELS)

/* Surface flags. */
#define SURFACE_SEE_THROUGH     0x1
#define SURFACE_STYLED          0x2     /* some light style other than 0 */
#define SURFACE_LIGHTMAP        0x4
#define SURFACE_WOBBLE          0x8     /* in a leaf with contents 0x10 */

/* One per vertex-index entry: texture coordinates (no shift, no scale) and
   the colour it is drawn with. */
typedef struct SurfaceVertex {
    float U, V;
    float R, G, B;
    float Unused;
} SurfaceVertex;

typedef struct Surface {
    /* Width = LightWidth, Height = LightHeight, MinU = MinU16,
       MinV = MinV16, RGBLight[0] = RGBData, RGBLight[1] = FogData,
       Face = FaceIndex, THandle (made by the engine while a driver is bound). */
    LightmapInfo Info;
    Vec3     StepS, StepT;          /* world offset of one luxel along s and t */
    Vec3     Origin;                /* luxel (0, 0), one unit in front of the face */
    Vec3     Mins, Maxs;            /* box of the face's vertices */
    int32_t  VisFrame;
    int32_t  TexInfo;
    int32_t  LuxelStepU, LuxelStepV;    /* world length of a luxel, 22.10 */
    int32_t  InvLenU, InvLenV;          /* 1/|axis|, 22.10 */
    float    ShiftU, ShiftV;            /* texture shift less whole texture sizes */
    int32_t  NumStyles;
    int32_t  DLightFrame;
    uint64_t DLightMask;            /* one bit per dynamic light */
    int32_t  Flags;
} Surface;

static_assert(offsetof(Surface, Info) == 0, "a surface is its driver lightmap record");

/* Builds the vertex records and one surface per face.  Fails with error 29
   when a lightmapped face spans more than 36 luxels either way (or its
   stored lightmap is larger than that); everything built is freed again. */
int  Surface_CreateAll(World *W);
/* Safe on a world whose surfaces were never made. */
void Surface_DestroyAll(World *W);

/* The face's lightmap record when it has a lightmap, else null. */
LightmapInfo *Surface_GetLightmap(World *W, int32_t Face);
/* The surface of a face, or null for a face outside the world. */
Surface *Surface_Get(World *W, int32_t Face);

#endif
