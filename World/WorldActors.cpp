/*
 * WorldActors.cpp - the actors a world holds: each entry keeps the actor,
 * where it is drawn and whether it collides (Flags), and the bits
 * collision queries match (UserFlags).
 *
 * The world holds one reference on every actor it lists.  Letting an actor
 * go also drops the puppet made for this world, whose bitmaps are
 * registered here: an actor the game still holds must not reach back into
 * a world that has gone.
 */
#include "World/World.h"

#include "Actor/Actor.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#define ERRORLOG_SOURCE "World/World"

static int32_t FindActor(const World *W, const Actor *A)
{
    for (int32_t I = 0; I < W->NumActors; I++)
        if (W->Actors[I].Actor == A)
            return I;
    return -1;
}

int World_AddActor(World *W, Actor *A, uint32_t Flags, uint32_t UserFlags)
{
    if (!W || !A || FindActor(W, A) >= 0) {
        ERRORLOG_ADD(-1, "actor missing or already in the world");
        return 0;
    }
    WorldActor *Grown = (WorldActor *)Ram_Reallocate(W->Actors, (size_t)(W->NumActors + 1) * sizeof(WorldActor));
    if (!Grown) {
        ERRORLOG_ADD(-1, "actor list");
        return 0;
    }
    W->Actors = Grown;
    if (!Actor_AttachToWorld(A, W)) {
        Actor_LeaveWorld(A, W);
        ERRORLOG_ADD(-1, "actor not placed");
        return 0;
    }
    Actor_AddRef(A);
    W->Actors[W->NumActors].Actor = A;
    W->Actors[W->NumActors].Flags = Flags;
    W->Actors[W->NumActors].UserFlags = UserFlags;
    W->NumActors++;
    return 1;
}

/* Entry I leaves the list (the last entry fills its place) and its
   reference is released. */
static void ReleaseEntry(World *W, int32_t I)
{
    Actor *A = W->Actors[I].Actor;
    W->Actors[I] = W->Actors[W->NumActors - 1];
    W->NumActors--;
    Actor_LeaveWorld(A, W);
    Actor_Destroy(&A);
}

int World_RemoveActor(World *W, Actor *A)
{
    int32_t I = W && A ? FindActor(W, A) : -1;
    if (I < 0) {
        ERRORLOG_ADD(-1, "actor not in the world");
        return 0;
    }
    ReleaseEntry(W, I);
    return 1;
}

int World_SetActorFlags(World *W, Actor *A, uint32_t Flags)
{
    int32_t I = W && A ? FindActor(W, A) : -1;
    if (I < 0) {
        ERRORLOG_ADD(-1, "actor not in the world");
        return 0;
    }
    W->Actors[I].Flags = Flags;
    return 1;
}

void World_ReleaseActors(World *W)
{
    if (!W)
        return;
    while (W->NumActors > 0)
        ReleaseEntry(W, W->NumActors - 1);
    Ram_Free(W->Actors);
    W->Actors = nullptr;
}
