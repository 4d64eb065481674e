/*
 * Light.h - light styles, dynamic lights and the lightmaps handed to the
 * driver.
 *
 * Every world has 24 animated light styles and 64 dynamic-light slots.
 * Faces carry up to four precomputed lightmaps, each scaled by its style;
 * dynamic point and spot lights are added on top in 22.10 fixed point, in
 * frames in which Light_MarkDynamic found them touching the face.
 *
 * The driver asks for a face's light through Lightmap_Setup, which has no
 * world argument: it lights surfaces of the world bound with
 * Light_SetCurrent (the world renderer binds every frame; the engine binds
 * before it creates a world's lightmap handles).
 */
#ifndef LANTERN_WORLD_LIGHT_H
#define LANTERN_WORLD_LIGHT_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Engine/System.h"
#include "Support/Vec3.h"
#include "World/Surface.h"
#include "World/WorldRecord.h"

/* Error codes (source "World/Light"). */
#define LIGHT_ERROR_NO_SLOT     42
#define LIGHT_ERROR_STYLE       43
#define LIGHT_ERROR_MEMORY      52

#define LIGHT_STYLE_COUNT       24
#define LIGHT_PATTERN_MAX       69      /* characters of a style pattern */
#define LIGHT_MAX_DYNAMIC       64
#define LIGHT_STYLE_WAVE        11      /* scaled by the engine's wave table */
#define LIGHT_SQRT_ENTRIES      16384
#define LIGHT_SCALE_LEVELS      64

/* Spot falloff. */
#define LIGHT_FALLOFF_LINEAR    0
#define LIGHT_FALLOFF_SQUARED   1
#define LIGHT_FALLOFF_SQRT      2

typedef struct LightStyle {
    char    Pattern[LIGHT_PATTERN_MAX + 1];
    int32_t Pos;
    int32_t Previous;
    int32_t Changed;
    int32_t Intensity;              /* 0..256 for the letters a..z */
} LightStyle;

typedef struct LightColor {
    float R, G, B;
    float A;                        /* stored, never read by the world */
} LightColor;

typedef struct DynamicLight {
    int32_t    Active;
    LightColor Color;
    Vec3       Pos;
    float      Radius;
    int32_t    FixedColor[3];       /* component / 195 * 256 */
    int32_t    CastShadows;
    int32_t    Spot;
    float      CosCone;
    Vec3       Dir;
    int32_t    Falloff;
} DynamicLight;

typedef struct LightState {
    LightStyle   Styles[LIGHT_STYLE_COUNT];
    DynamicLight Lights[LIGHT_MAX_DYNAMIC];
    int32_t      NumActive;
    int32_t     *FaceModels;        /* per face, the model whose tree holds it; made on first use */
    int32_t      FaceModelsFailed;  /* no memory for FaceModels: not tried again */
} LightState;

/* Engine start-up and shutdown: the style scale table in the engine record
   and the square-root table; shutdown unbinds the engine if it is current. */
int  Light_StartEngine(Engine *E);
void Light_StopEngine(Engine *E);

/* The engine, world and camera position Lightmap_Setup works with. */
void Light_SetCurrent(Engine *E, World *W, const Vec3 *CameraPos);

int  Light_Create(World *W);
void Light_Destroy(World *W);

/* A pattern of more than 69 characters is refused (error -1) and leaves the
   style as it was. */
int  Light_SetStyle(World *W, int32_t Style, const char *Pattern);
void Light_AnimateStyles(World *W);

DynamicLight *Light_AddDynamic(World *W);
int  Light_RemoveDynamic(World *W, DynamicLight *Light);
void Light_SetPoint(DynamicLight *Light, const Vec3 *Pos, const LightColor *Color, float Radius,
                    int32_t CastShadows);
void Light_SetSpot(DynamicLight *Light, const Vec3 *Pos, const LightColor *Color, float Radius,
                   float ArcDegrees, const Vec3 *AnglesDegrees, int32_t Falloff, int32_t CastShadows);

/* Animates the styles and marks, for every active light, the surfaces of
   the models visible this frame that the light may reach. */
void Light_MarkDynamic(World *W);

/* The driver's lightmap callback: the current light of a surface of the
   current world in RGBLight[0] (and fog in RGBLight[1]); Changed (may be
   null) says whether it differs from the file's. */
void Lightmap_Setup(LightmapInfo *Info, int32_t *Changed);
/* The same for a surface of W; 0 when Info is not one of W's surfaces. */
int  Lightmap_SetupFor(Engine *E, World *W, LightmapInfo *Info, int32_t *Changed);

/* The light (0..255 a channel) of the luxel under Pos on a surface of the
   current world; 0 when it has no lightmap or Pos lies outside it. */
int  Lightmap_Sample(Surface *S, const Vec3 *Pos, Vec3 *Color);

/* Square root through the table: about 13 bits; 0 for 0 and below. */
float Light_FastSqrt(float X);

#endif
