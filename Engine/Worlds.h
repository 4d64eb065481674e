/*
 * Worlds.h - the engine's registry of worlds: up to 8 worlds, each with a
 * count of registrations, whose bitmaps and lightmaps the engine keeps
 * attached to the bound driver.
 */
#ifndef LANTERN_ENGINE_WORLDS_H
#define LANTERN_ENGINE_WORLDS_H

#include <stdint.h>

#include "Engine/System.h"

struct World;

int  Engine_AddWorld(Engine *E, struct World *W);
int  Engine_RemoveWorld(Engine *E, struct World *W);
int  Engine_RemoveAllWorlds(Engine *E);
int  Engine_HasWorld(const Engine *E, const struct World *W);
void Engine_SetWorldsChanged(Engine *E, int32_t Value);
/* 1 when any registered world asks for a texture refresh. */
int  Engine_AnyWorldChanged(const Engine *E);

/* The world halves of the texture refresh and of gamma (engine-internal):
   each returns 1, or 0 after reporting the failures. */
int Engine_DetachWorlds(Engine *E);
int Engine_AttachWorlds(Engine *E);
int Engine_SetWorldsGamma(Engine *E, float Gamma);

/* A world's lightmap texture handles on the bound driver. */
int Engine_CreateLightmapHandles(Engine *E, struct World *W);
int Engine_DestroyLightmapHandles(Engine *E, struct World *W);

#endif
