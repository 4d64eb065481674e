/*
 * ViewFlight.cpp - the path a run without a person flies: the same for
 * every run of a level and a frame count, so that its pictures can be
 * compared.  The player looks once around at the start, then flies from
 * point to point through the player's own movement, so walls and doors
 * are met and slid along as a person would meet them.
 */
#include "View.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#define FLIGHT_APPROACH     96.0f   /* before a door */
#define FLIGHT_BEYOND       144.0f  /* past it */
#define FLIGHT_WALL_GAP     48.0f   /* kept from the far wall */

static void AddPoint(ViewFlight *F, Vec3 P)
{
    if (F->Count >= VIEW_MAX_FLIGHT_POINTS)
        return;
    if (F->Count > 0)
        F->Length += Length(Sub(P, F->Points[F->Count - 1]));
    F->Points[F->Count++] = P;
}

static float DistanceFrom(const ViewDoor &D, Vec3 From)
{
    return Length(Sub(D.Middle, From));
}

/* Before and beyond the door's middle, on the line from the last point,
   at the height of the eye at the start. */
static void ThroughDoor(ViewFlight *F, const ViewDoor *D)
{
    Vec3 Middle = D->Middle;
    Middle.Y    = F->Points[0].Y;
    Vec3 From   = F->Points[F->Count - 1];
    Vec3 Way    = { Middle.X - From.X, 0, Middle.Z - From.Z };
    float Far   = Length(Way);
    if (Far < 1.0f)
        return;
    Way = Scale(Way, 1.0f / Far);
    AddPoint(F, Sub(Middle, Scale(Way, FLIGHT_APPROACH)));
    AddPoint(F, Add(Middle, Scale(Way, FLIGHT_BEYOND)));
}

/* From the last point along Yaw, to short of the wall met. */
static void ToWall(ViewFlight *F, ViewPlayer *P, float Yaw)
{
    Vec3 Way, From = F->Points[F->Count - 1];
    ViewPlayer_Forward(Yaw, &Way);
    Vec3            Far = Add(From, Scale(Way, 4096.0f));
    CollisionResult R;
    if (World_Collision(P->W, NULL, NULL, &From, &Far, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, NULL, NULL,
                        &R))
        Far = R.Impact;
    float Reach = Length(Sub(Far, From)) - FLIGHT_WALL_GAP;
    if (Reach > 0)
        AddPoint(F, Add(From, Scale(Way, Reach)));
}

void ViewFlight_Plan(ViewFlight *F, ViewPlayer *P, int32_t Frames)
{
    memset(F, 0, sizeof(*F));
    F->Frames     = Frames;
    F->TurnFrames = Frames / 4;
    AddPoint(F, P->Start);
    /* the nearest door first */
    ViewDoor Doors[VIEW_MAX_DOORS];
    memcpy(Doors, P->Doors, sizeof(ViewDoor) * (size_t)P->DoorCount);
    std::sort(Doors, Doors + P->DoorCount, [P](const ViewDoor &A, const ViewDoor &B) {
        return DistanceFrom(A, P->Start) < DistanceFrom(B, P->Start);
    });
    for (int32_t I = 0; I < P->DoorCount; I++)
        ThroughDoor(F, &Doors[I]);
    /* no door: across the room, to the front left, then to the right,
       passing beside whatever stands straight ahead */
    if (F->Count == 1) {
        ToWall(F, P, P->StartYaw + (float)M_PI / 4);
        ToWall(F, P, P->StartYaw - (float)M_PI / 2);
    }
    for (int32_t I = 0; I < P->DoorCount; I++)
        ViewPlayer_SetDoor(P, &P->Doors[I], 1);
}

/* The point at Distance along the flight, and the way it goes there. */
static void Along(const ViewFlight *F, float Distance, Vec3 *At, Vec3 *Way)
{
    *At  = F->Points[F->Count - 1];
    *Way = { 0, 0, 0 };
    for (int32_t I = 1; I < F->Count; I++) {
        Vec3  Leg = Sub(F->Points[I], F->Points[I - 1]);
        float L = Length(Leg);
        if (L <= 0)
            continue;
        *Way = Scale(Leg, 1.0f / L);
        if (Distance <= L) {
            *At = Add(F->Points[I - 1], Scale(*Way, Distance));
            return;
        }
        Distance -= L;
    }
}

void ViewFlight_Fly(const ViewFlight *F, ViewPlayer *P, int32_t Frame)
{
    if (Frame < F->TurnFrames) {
        P->Yaw = P->StartYaw + 2 * (float)M_PI * (float)Frame / (float)F->TurnFrames;
        return;
    }
    int32_t Moving = F->Frames - F->TurnFrames - 1;
    float   Part = Moving > 0 ? (float)(Frame - F->TurnFrames) / (float)Moving : 1.0f;
    Vec3    At, Way;
    Along(F, Part * F->Length, &At, &Way);
    if (Way.X != 0 || Way.Z != 0)
        P->Yaw = atan2f(-Way.X, -Way.Z);
    P->Pitch = 0;
    Vec3 Delta = Sub(At, P->Eye);
    ViewPlayer_Move(P, &Delta);
}
