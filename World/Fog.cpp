/*
 * Fog.cpp - the fog sphere record.
 */
#include "World/Fog.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#define ERRORLOG_SOURCE "World/Fog"

Fog *Fog_Create(FogAttributesCallback OnSetAttributes)
{
    // The allocation is zeroed, so the position, colour, radii, UserData, Next and Prev all read
    // as zero until Fog_SetAttributes runs.
    Fog *F = (Fog *)Ram_AllocateClear(sizeof(Fog));
    if (!F) {
        ERRORLOG_ADD(FOG_ERROR_MEMORY, "fog");
        return nullptr;
    }
    F->OnSetAttributes = OnSetAttributes;
    return F;
}

void Fog_Destroy(Fog *F)
{
    Ram_Free(F);
}

int Fog_SetAttributes(Fog *F, const Vec3 *Pos, const float Color[3], float LightBrightness,
                      float VolumeBrightness, float Radius)
{
    if (!F || !Pos || !Color)
        return 0;
    F->Pos = *Pos;
    for (int i = 0; i < 3; i++)
        F->Color[i] = Color[i] * FOG_COLOR_SCALE;
    F->LightBrightness = LightBrightness;
    F->VolumeBrightness = VolumeBrightness;
    F->Radius = Radius;
    // Diameter and RadiusSquared are derived here, so they match Radius only when the radius is
    // set through this function.
    F->Diameter = 2 * Radius;
    F->RadiusSquared = Radius * Radius;
    // The callback runs after every field is stored, so it sees the new values.
    return F->OnSetAttributes ? F->OnSetAttributes(F) : 1;
}

void Fog_SetUserData(Fog *F, void *UserData)
{
    if (F)
        F->UserData = UserData;
}

void *Fog_GetUserData(const Fog *F)
{
    return F ? F->UserData : nullptr;
}
