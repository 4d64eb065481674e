/*
 * Worlds.cpp - registering worlds with the engine and keeping their
 * bitmaps and lightmaps on the bound driver.
 */
#include "Engine/Worlds.h"

#include "Engine/BitmapList.h"
#include "Engine/EngineRecord.h"
#include "Engine/engine.h"
#include "Support/ErrorLog.h"
#include "World/Light.h"
#include "World/Surface.h"
#include "World/World.h"

#define ERRORLOG_SOURCE "Engine/engine"

// Compacts the live slots into ActiveWorlds in slot order, nulling every entry first so none past
// the count is stale; with slots 0 and 3 in use, ActiveWorlds holds slot 0's world then slot 3's
// and the count is 2. Any change of a slot to or from RefCount 0 must be followed by this call,
// because the changed-flag, attach, detach and gamma loops walk only ActiveWorlds.
static void RebuildActive(Engine *E)
{
    E->ActiveWorldCount = 0;
    for (int32_t I = 0; I < ENGINE_MAX_WORLDS; I++) {
        E->ActiveWorlds[I] = nullptr;
        if (E->WorldSlots[I].RefCount > 0)
            E->ActiveWorlds[E->ActiveWorldCount++] = E->WorldSlots[I].World;
    }
}

// Only slots with a positive count match, so a cleared slot is never returned.
static EngineWorldSlot *FindSlot(Engine *E, const World *W)
{
    for (int32_t I = 0; I < ENGINE_MAX_WORLDS; I++)
        if (E->WorldSlots[I].RefCount > 0 && E->WorldSlots[I].World == W)
            return &E->WorldSlots[I];
    return nullptr;
}

// A world already registered only gains a count; a new one takes the lowest free slot, marks the
// engine and the world changed and takes a reference on the world. Nothing is put on the driver
// here.
int Engine_AddWorld(Engine *E, World *W)
{
    if (!E || !W) {
        ERRORLOG_ADD(-1, "no world");
        return 0;
    }
    EngineWorldSlot *S = FindSlot(E, W);
    if (S) {
        S->RefCount++;
        return 1;
    }
    for (int32_t I = 0; I < ENGINE_MAX_WORLDS && !S; I++)
        if (E->WorldSlots[I].RefCount == 0)
            S = &E->WorldSlots[I];
    if (!S) {
        ERRORLOG_ADD(-1, "world table full");
        return 0;
    }
    S->World = W;
    S->RefCount = 1;
    RebuildActive(E);
    E->Changed = 1;
    World_SetChanged(W, 1);
    World_AddRef(W);
    return 1;
}

/* Takes a world off the driver before the engine lets go of it. */
static int DetachWorld(Engine *E, World *W)
{
    // Without a bound driver the world holds nothing on it to release.
    if (!E->DriverActive)
        return 1;
    // Lightmaps go before bitmaps, and the bitmaps are still tried when the lightmaps fail.
    int Ok = Engine_DestroyLightmapHandles(E, W);
    if (World_DetachBitmaps(W) != 1)
        Ok = 0;
    if (!Ok)
        ERRORLOG_ADD(-1, "detaching a world");
    return Ok;
}

int Engine_RemoveWorld(Engine *E, World *W)
{
    EngineWorldSlot *S = E && W ? FindSlot(E, W) : nullptr;
    if (!S) {
        ERRORLOG_ADD(-1, "world not registered");
        return 0;
    }
    // Registered twice, the first removal only drops the count from 2 to 1; the second detaches
    // and frees the world.
    if (S->RefCount > 1) {
        S->RefCount--;
        return 1;
    }
    // On a failed detach the world stays registered with its count of 1.
    if (!DetachWorld(E, W))
        return 0;
    S->RefCount = 0;
    S->World = nullptr;
    RebuildActive(E);
    E->Changed = 1;
    World_Free(W);
    return 1;
}

int Engine_RemoveAllWorlds(Engine *E)
{
    if (!E)
        return 0;
    // Counts are ignored: each registered world is detached and freed once. A failing detach stops
    // the walk, so that slot and all later ones stay registered while earlier ones are already
    // cleared.
    for (int32_t I = 0; I < ENGINE_MAX_WORLDS; I++) {
        EngineWorldSlot *S = &E->WorldSlots[I];
        if (S->RefCount > 0 && S->World) {
            if (!DetachWorld(E, S->World)) {
                RebuildActive(E);
                return 0;
            }
            World_Free(S->World);
        }
        S->World = nullptr;
        S->RefCount = 0;
    }
    RebuildActive(E);
    E->Changed = 1;
    return 1;
}

int Engine_HasWorld(const Engine *E, const World *W)
{
    if (!E || !W)
        return 0;
    for (int32_t I = 0; I < ENGINE_MAX_WORLDS; I++)
        if (E->WorldSlots[I].RefCount > 0 && E->WorldSlots[I].World == W)
            return 1;
    return 0;
}

void Engine_SetWorldsChanged(Engine *E, int32_t Value)
{
    for (int32_t I = 0; E && I < E->ActiveWorldCount; I++)
        World_SetChanged(E->ActiveWorlds[I], Value);
}

int Engine_AnyWorldChanged(const Engine *E)
{
    for (int32_t I = 0; E && I < E->ActiveWorldCount; I++)
        if (World_GetChanged(E->ActiveWorlds[I]))
            return 1;
    return 0;
}

// Goes on past a failing world so that every world is tried.
int Engine_DetachWorlds(Engine *E)
{
    int Ok = 1;
    for (int32_t I = 0; I < E->ActiveWorldCount; I++) {
        World *W = E->ActiveWorlds[I];
        if (World_DetachBitmaps(W) != 1) {
            ERRORLOG_ADD(-1, "world bitmaps");
            Ok = 0;
        }
        if (!Engine_DestroyLightmapHandles(E, W)) {
            ERRORLOG_ADD(-1, "world lightmaps");
            Ok = 0;
        }
    }
    return Ok;
}

// Stops at the first failing world; worlds before it stay attached.
int Engine_AttachWorlds(Engine *E)
{
    for (int32_t I = 0; I < E->ActiveWorldCount; I++) {
        World *W = E->ActiveWorlds[I];
        if (World_AttachBitmaps(W, E->DriverTable, E->AppliedGamma) != 1 ||
            !Engine_CreateLightmapHandles(E, W)) {
            ERRORLOG_ADD(-1, "attaching a world");
            return 0;
        }
    }
    return 1;
}

int Engine_SetWorldsGamma(Engine *E, float Gamma)
{
    int Ok = 1;
    for (int32_t I = 0; I < E->ActiveWorldCount; I++)
        if (!BitmapRegistry_SetGamma(World_GetBitmapRegistry(E->ActiveWorlds[I]), Gamma)) {
            ERRORLOG_ADD(-1, "world gamma");
            Ok = 0;
        }
    return Ok;
}

// Faces without a lightmap or with a handle already are skipped, so a repeated call only fills
// gaps; a failure leaves the handles made so far in place.
int Engine_CreateLightmapHandles(Engine *E, World *W)
{
    for (int32_t F = 0; F < W->Bsp.NumFaces; F++) {
        LightmapInfo *L = Surface_GetLightmap(W, F);
        if (!L || L->THandle)
            continue;
        int32_t Changed = 0;
        // The lightmap is set up for the engine before its handle is sized from its Width and
        // Height.
        Lightmap_SetupFor(E, W, L, &Changed);
        L->THandle = Engine_CreateTextureHandle(E, L->Width, L->Height, 1, ENGINE_PURPOSE_LIGHTMAP);
        if (!L->THandle) {
            ERRORLOG_ADD(-1, "lightmap handle");
            ERRORLOG_ADD(-1, "lightmap handles");
            return 0;
        }
    }
    return 1;
}

int Engine_DestroyLightmapHandles(Engine *E, World *W)
{
    int Ok = 1;
    for (int32_t F = 0; F < W->Bsp.NumFaces; F++) {
        LightmapInfo *L = Surface_GetLightmap(W, F);
        if (!L || !L->THandle)
            continue;
        if (!E->DriverTable || !E->DriverTable->THandleDestroy(L->THandle))
            Ok = 0;
        // The handle is forgotten even when the driver did not destroy it, so the next attach
        // makes a fresh one.
        L->THandle = nullptr;
    }
    return Ok;
}
