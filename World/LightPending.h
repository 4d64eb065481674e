/*
 * LightPending.h - the lighting calls the world and the engine make, until
 * the lighting modules (World/Light, World/Surface) join this branch.
 * Placeholders: no light state, no surfaces, no lightmaps.  Remove this
 * file and LightPending.cpp when World/Light.h and World/Surface.h exist.
 */
#ifndef LANTERN_WORLD_LIGHTPENDING_H
#define LANTERN_WORLD_LIGHTPENDING_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Engine/System.h"
#include "World/WorldRecord.h"

int  Light_Create(World *W);
void Light_Destroy(World *W);
void Lightmap_Setup(LightmapInfo *Info, int32_t *Changed);
/* The same for a surface of a given world (the engine's handle creation). */
int  Lightmap_SetupFor(Engine *E, World *W, LightmapInfo *Info, int32_t *Changed);
int  Surface_CreateAll(World *W);
void Surface_DestroyAll(World *W);
LightmapInfo *Surface_GetLightmap(World *W, int32_t Face);

#endif
