/*
 * engine.cpp - engine settings that reach a bound driver.
 */
#include "Engine/engine.h"
#include "Engine/EngineRecord.h"

int Engine_SetFog(Engine *E, int32_t Enable, float R, float G, float B, float Start, float End)
{
    E->Fog.Enable = Enable;
    E->Fog.R      = R;
    E->Fog.G      = G;
    E->Fog.B      = B;
    E->Fog.Start  = Start;
    E->Fog.End    = End;
    if (E->DriverTable)
        return E->DriverTable->SetFog(Enable, R, G, B, Start, End);
    return 1;
}
