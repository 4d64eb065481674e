/*
 * LightPending.cpp - placeholders for the lighting calls until the
 * lighting modules arrive: a world has no light state and no surfaces.
 */
#include "World/LightPending.h"

int Light_Create(World *)
{
    return 1;
}

void Light_Destroy(World *)
{
}

void Lightmap_Setup(LightmapInfo *, int32_t *Changed)
{
    if (Changed)
        *Changed = 0;
}

int Surface_CreateAll(World *)
{
    return 1;
}

void Surface_DestroyAll(World *)
{
}

LightmapInfo *Surface_GetLightmap(World *, int32_t)
{
    return nullptr;
}

int Lightmap_SetupFor(Engine *, World *, LightmapInfo *, int32_t *Changed)
{
    if (Changed)
        *Changed = 0;
    return 1;
}
