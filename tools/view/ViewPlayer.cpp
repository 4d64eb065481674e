/*
 * ViewPlayer.cpp - the player: a box around the eye that flies through the
 * level, sliding along whatever it meets, opens and closes doors and may
 * carry a light.
 *
 * Movement is a box sweep through the world's collision queries: where
 * the sweep stops, the part of the move that goes into the surface met is
 * taken away and the rest is tried again, so a move along a wall or over
 * a floor glides along it.
 */
#include "View.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <vector>

/* The player's box about the eye: shoulders, feet below, a little above. */
static const Vec3 PlayerMins = { -12, -36, -12 };
static const Vec3 PlayerMaxs = { 12, 8, 12 };
#define PLAYER_EYE_ABOVE_START  18.0f   /* the start entity stands at the body's middle */
#define PLAYER_SLIDES           4       /* surfaces met in one move */
#define PLAYER_USER_FLAGS       1u      /* actors the player bumps into */
#define PLAYER_CONTENTS         WORLD_CONTENTS_PLAYER   /* solid and player clip */
#define PLAYER_UNSTICK_STEP     8.0f    /* longest move out of solid */
#define PLAYER_PITCH_MAX        1.5f    /* radians up or down */
#define DOOR_REACH              96.0f
#define DOOR_NEAR               160.0f
#define DOOR_SPEED              120.0f  /* units a second */
#define DOOR_LIP                8.0f    /* what stays below the lintel of an open door */
#define LIGHT_RADIUS            480.0f

static float Dot(Vec3 A, Vec3 B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }

/* Entities of a class without a type definition have no class set of
   their own: the whole set is searched by "classname". */
Entity *ViewPlayer_NextOfClass(World *W, Entity *Previous, const char *Class)
{
    EntitySet *All = World_GetEntitySet(W, NULL);
    Entity    *E = Previous;
    while (All && (E = EntitySet_GetNextEntity(All, E)) != NULL) {
        const char *Name = Entity_GetStringValue(E, "classname");
        if (Name && strncasecmp(Name, Class, strlen(Class)) == 0)
            return E;
    }
    return NULL;
}

void ViewPlayer_Forward(float Yaw, Vec3 *Out)
{
    *Out = { -sinf(Yaw), 0, -cosf(Yaw) };
}

/* The start entity's origin (engine axes) and facing: "angle" in degrees
   about the up axis, 0 looking along +X as in the map. */
static int FindStart(World *W, Vec3 *Origin, float *Yaw)
{
    Entity *E = ViewPlayer_NextOfClass(W, NULL, "info_player_start");
    const char *Text = E ? Entity_GetStringValue(E, "origin") : NULL;
    if (!Text || sscanf(Text, "%f %f %f", &Origin->X, &Origin->Y, &Origin->Z) != 3)
        return 0;
    float Degrees = 0;
    const char *Angle = Entity_GetStringValue(E, "angle");
    if (Angle)
        sscanf(Angle, "%f", &Degrees);
    *Yaw = Degrees * (float)M_PI / 180.0f - (float)M_PI / 2;
    return 1;
}

static WorldModel *ModelNumber(World *W, int32_t Number)
{
    WorldModel *M = NULL;
    for (int32_t I = 0; I <= Number; I++)
        if ((M = World_GetNextModel(W, M)) == NULL)
            return NULL;
    return M;
}

/* The box of what is drawn of a model below Root (its file box may be
   padded): the corners of its faces, as built.  Trees may be deeper than
   recursion allows: the nodes still to visit wait on a list. */
static void GrowByFaces(const World *W, int32_t Root, Vec3 *Mins, Vec3 *Maxs)
{
    std::vector<int32_t> Pending(1, Root);
    while (!Pending.empty()) {
        int32_t Node = Pending.back();
        Pending.pop_back();
        if (Node < 0)
            continue;
        const BspNode *N = &W->Bsp.Nodes[Node];
        for (int32_t F = N->FirstFace; F < N->FirstFace + N->NumFaces; F++)
            for (int32_t V = 0; V < W->Bsp.Faces[F].NumVerts; V++) {
                const Vec3 *C = &W->Bsp.Vertices[W->Bsp.VertIndices[W->Bsp.Faces[F].FirstVert + V]];
                *Mins = { fminf(Mins->X, C->X), fminf(Mins->Y, C->Y), fminf(Mins->Z, C->Z) };
                *Maxs = { fmaxf(Maxs->X, C->X), fmaxf(Maxs->Y, C->Y), fmaxf(Maxs->Z, C->Z) };
            }
        Pending.push_back(N->Children[0]);
        Pending.push_back(N->Children[1]);
    }
}

static void DoorBox(const World *W, const WorldModel *M, Vec3 *Mins, Vec3 *Maxs)
{
    *Mins = { 1e30f, 1e30f, 1e30f };
    *Maxs = { -1e30f, -1e30f, -1e30f };
    GrowByFaces(W, M->FileModel->RootNode, Mins, Maxs);
    if (Mins->X > Maxs->X) {
        *Mins = M->Mins;
        *Maxs = M->Maxs;
    }
}

/* Every brush entity of a "func_door" class is a door.  One with a motion
   in the level follows it; the others slide up into the lintel. */
static void FindDoors(ViewPlayer *P)
{
    Entity *E = NULL;
    while ((E = ViewPlayer_NextOfClass(P->W, E, "func_door")) != NULL && P->DoorCount < VIEW_MAX_DOORS) {
        int32_t Number;
        if (!Entity_GetIntValue(E, "Model", &Number) || Number <= 0)
            continue;
        WorldModel *M = ModelNumber(P->W, Number);
        if (!M)
            continue;
        ViewDoor *D = &P->Doors[P->DoorCount++];
        memset(D, 0, sizeof(*D));
        Vec3 Mins, Maxs;
        DoorBox(P->W, M, &Mins, &Maxs);
        D->Model    = M;
        D->Moves    = Model_GetMotion(P->W, M);
        D->Middle   = Scale(Add(Mins, Maxs), 0.5f);
        D->Travel   = fmaxf(Maxs.Y - Mins.Y - DOOR_LIP, 0.0f);
        D->Duration = fmaxf(D->Travel / DOOR_SPEED, 0.25f);
        float Start, End;
        if (D->Moves && Motion_GetTimeExtents(D->Moves, &Start, &End) && End > Start)
            D->Duration = End - Start;
    }
}

void ViewPlayer_Init(ViewPlayer *P, World *W)
{
    memset(P, 0, sizeof(*P));
    P->W = W;
    Vec3  Origin;
    float Yaw = 0;
    if (!FindStart(W, &Origin, &Yaw)) {
        const WorldModel *Level = World_GetNextModel(W, NULL);
        Origin = Scale(Add(Level->Mins, Level->Maxs), 0.5f);
        fprintf(stderr, "lantern-view: the level has no player start: starting in its middle\n");
    }
    P->Eye      = { Origin.X, Origin.Y + PLAYER_EYE_ABOVE_START, Origin.Z };
    P->Yaw      = Yaw;
    P->Start    = P->Eye;
    P->StartYaw = Yaw;
    FindDoors(P);
}

/* Inside something solid: a start placed in a wall, a door shut on the
   player.  A box merely resting against a surface is not inside it. */
static int Stuck(World *W, const Vec3 *Pos)
{
    ContentsResult R;
    World_GetContents(W, Pos, &PlayerMins, &PlayerMaxs, WORLD_COLLIDE_MODELS, 0, NULL, NULL, &R);
    return (R.Contents & PLAYER_CONTENTS) != 0;
}

/* Every sweep from inside solid reports its start there and goes nowhere:
   a stuck player steps out by short moves that end in the clear, never
   into solid and never across more than a step of it. */
static void StepOut(ViewPlayer *P, const Vec3 *Delta)
{
    float Length = sqrtf(Dot(*Delta, *Delta));
    Vec3  Step = Length > PLAYER_UNSTICK_STEP ? Scale(*Delta, PLAYER_UNSTICK_STEP / Length) : *Delta;
    Vec3  End = Add(P->Eye, Step);
    if (!Stuck(P->W, &End))
        P->Eye = End;
}

void ViewPlayer_Move(ViewPlayer *P, const Vec3 *Delta)
{
    if (Stuck(P->W, &P->Eye)) {
        StepOut(P, Delta);
        return;
    }
    Vec3 Pos = P->Eye, Left = *Delta;
    for (int Slide = 0; Slide < PLAYER_SLIDES && Dot(Left, Left) > 1e-4f; Slide++) {
        Vec3            End = Add(Pos, Left);
        CollisionResult R;
        if (!World_Collision(P->W, &PlayerMins, &PlayerMaxs, &Pos, &End, PLAYER_CONTENTS,
                             WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, PLAYER_USER_FLAGS, NULL, NULL, &R)) {
            Pos = End;
            break;
        }
        /* an actor's box is met exactly: step back off it */
        Pos  = R.Actor ? Add(R.Impact, Scale(R.Plane.Normal, 0.1f)) : R.Impact;
        Left = Sub(End, Pos);
        float Length = sqrtf(Dot(Left, Left));
        float Into = Dot(Left, R.Plane.Normal);
        if (Into < 0)
            Left = Sub(Left, Scale(R.Plane.Normal, Into));
        /* walking straight into someone: round them, to the left */
        if (R.Actor && Dot(Left, Left) < 0.25f * Length * Length)
            Left = Scale(Vec3{ R.Plane.Normal.Z, 0, -R.Plane.Normal.X }, Length);
    }
    P->Eye = Pos;
}

void ViewPlayer_Walk(ViewPlayer *P, float Forward, float Right, float Up)
{
    Vec3 Ahead, Side;
    ViewPlayer_Forward(P->Yaw, &Ahead);
    ViewPlayer_Forward(P->Yaw - (float)M_PI / 2, &Side);
    Vec3 Delta = Add(Add(Scale(Ahead, Forward), Scale(Side, Right)), { 0, Up, 0 });
    ViewPlayer_Move(P, &Delta);
}

void ViewPlayer_Turn(ViewPlayer *P, float Yaw, float Pitch)
{
    P->Yaw   = fmodf(P->Yaw + Yaw, 2 * (float)M_PI);
    P->Pitch = fminf(PLAYER_PITCH_MAX, fmaxf(-PLAYER_PITCH_MAX, P->Pitch + Pitch));
}

void ViewPlayer_GetCameraXForm(const ViewPlayer *P, Transform *X)
{
    Transform Turn, Look;
    Transform_SetYRotation(&Turn, P->Yaw);
    Transform_SetXRotation(&Look, P->Pitch);
    Transform_Multiply(&Turn, &Look, X);
    X->T = P->Eye;
}

void ViewPlayer_SetDoor(ViewPlayer *P, ViewDoor *D, int Open)
{
    D->Opening = Open;
    /* the area behind shows from the moment the door starts to move */
    if (Open)
        Model_SetOpen(P->W, D->Model, 1);
}

static ViewDoor *DoorOf(ViewPlayer *P, const WorldModel *M)
{
    for (int32_t I = 0; M && I < P->DoorCount; I++)
        if (P->Doors[I].Model == M)
            return &P->Doors[I];
    return NULL;
}

static ViewDoor *NearestDoor(ViewPlayer *P)
{
    ViewDoor *Best = NULL;
    float     BestDistance = DOOR_NEAR;
    for (int32_t I = 0; I < P->DoorCount; I++) {
        Vec3  Away = Sub(P->Doors[I].Middle, P->Eye);
        float Distance = sqrtf(Dot(Away, Away));
        if (Distance < BestDistance) {
            BestDistance = Distance;
            Best = &P->Doors[I];
        }
    }
    return Best;
}

int ViewPlayer_DoorOpening(const ViewPlayer *P)
{
    return P->LastDoor && P->LastDoor->Opening;
}

int ViewPlayer_UseDoor(ViewPlayer *P)
{
    Vec3 Ahead;
    ViewPlayer_Forward(P->Yaw, &Ahead);
    Vec3            End = Add(P->Eye, Scale(Ahead, DOOR_REACH));
    CollisionResult R;
    ViewDoor       *D = NULL;
    if (World_Collision(P->W, NULL, NULL, &P->Eye, &End, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, NULL,
                        NULL, &R))
        D = DoorOf(P, R.Model);
    if (!D)
        D = NearestDoor(P);
    if (!D)
        return 0;
    ViewPlayer_SetDoor(P, D, !D->Opening);
    P->LastDoor = D;
    return 1;
}

static void PlaceDoor(ViewPlayer *P, ViewDoor *D)
{
    Transform X;
    float     Start, End;
    if (D->Moves && Motion_GetTimeExtents(D->Moves, &Start, &End) &&
        Motion_SampleTransformByIndex(D->Moves, 0, Start + D->Position * (End - Start), &X)) {
        Model_SetXForm(P->W, D->Model, &X);
        return;
    }
    Transform_SetTranslation(&X, 0, D->Position * D->Travel, 0);
    Model_SetXForm(P->W, D->Model, &X);
}

static void StepDoor(ViewPlayer *P, ViewDoor *D, float Seconds)
{
    float Target = D->Opening ? 1.0f : 0.0f;
    if (D->Position == Target)
        return;
    float Step = Seconds / D->Duration;
    D->Position = D->Opening ? fminf(1.0f, D->Position + Step) : fmaxf(0.0f, D->Position - Step);
    PlaceDoor(P, D);
    /* shut again: the area behind is closed off */
    if (!D->Opening && D->Position == 0.0f)
        Model_SetOpen(P->W, D->Model, 0);
}

static void PlaceLight(ViewPlayer *P)
{
    const LightColor Warm = { 255, 230, 190, 0 };
    if (P->Light)
        Light_SetPoint(P->Light, &P->Eye, &Warm, LIGHT_RADIUS, 0);
}

void ViewPlayer_Step(ViewPlayer *P, float Seconds)
{
    for (int32_t I = 0; I < P->DoorCount; I++)
        StepDoor(P, &P->Doors[I], Seconds);
    PlaceLight(P);
}

void ViewPlayer_ToggleLight(ViewPlayer *P)
{
    if (P->Light) {
        Light_RemoveDynamic(P->W, P->Light);
        P->Light = NULL;
        return;
    }
    P->Light = Light_AddDynamic(P->W);
    PlaceLight(P);
}

void ViewPlayer_Free(ViewPlayer *P)
{
    if (P->Light)
        Light_RemoveDynamic(P->W, P->Light);
    P->Light = NULL;
}
