/*
 * Fog.h - fog spheres: a centre, a colour and a strength that tint the
 * world faces seen through them.  A world's fogs carry the world's own
 * record as UserData, kept up to date by their attribute callback.
 */
#ifndef LANTERN_WORLD_FOG_H
#define LANTERN_WORLD_FOG_H

#include <stdint.h>

#include "Support/Vec3.h"

#define FOG_ERROR_MEMORY    52
#define FOG_COLOR_SCALE     1.0039216f      /* 256/255: colours kept on the 0-256 scale */

typedef struct Fog Fog;
typedef int (*FogAttributesCallback)(Fog *F);

struct Fog {
    Vec3                  Pos;
    float                 Color[3];
    float                 LightBrightness;
    float                 VolumeBrightness;
    float                 Radius, Diameter, RadiusSquared;
    void                 *UserData;
    FogAttributesCallback OnSetAttributes;
    Fog                  *Next, *Prev;
};

Fog *Fog_Create(FogAttributesCallback OnSetAttributes);
void Fog_Destroy(Fog *F);
/* Stores the fields, then returns the callback's result (1 without one). */
int  Fog_SetAttributes(Fog *F, const Vec3 *Pos, const float Color[3], float LightBrightness,
                       float VolumeBrightness, float Radius);
void  Fog_SetUserData(Fog *F, void *UserData);
void *Fog_GetUserData(const Fog *F);

#endif
