/*
 * ViewActor.cpp - an actor from a file, standing on the floor a little in
 * front of the player start and facing it, lit by the level (its light
 * entities, the floor's light below it, the player's carried light) and
 * playing its motions one after the other, each blended in over the last.
 */
#include "View.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#define ACTOR_HEIGHT        64.0f   /* units, whatever size the file's figure has */
#define ACTOR_AHEAD         110.0f  /* from the player start */
#define ACTOR_CUE_EVERY     3.0f    /* seconds between motions */
#define ACTOR_BLEND         0.5f    /* seconds a new motion takes to take over */
#define ACTOR_MAX_CUES      8
#define ACTOR_USER_FLAGS    1u
#define ACTOR_SHADOW_SIZE   22.0f

static ActorDef *ReadDefinition(const char *Path)
{
    VFSFile  *Directory = NULL;
    VFSFile  *File = View_OpenFile(Path, &Directory);
    ActorDef *Def = File ? ActorDef_Read(File) : NULL;
    View_CloseFile(File, Directory);
    if (!File)
        fprintf(stderr, "lantern-view: cannot open the actor file %s\n", Path);
    else if (!Def)
        fprintf(stderr, "lantern-view: %s is not an actor file this program can read\n", Path);
    return Def;
}

/* Where it stands: ahead of the start, short of any wall, on the floor. */
static Vec3 FindSpot(World *W, const ViewPlayer *P)
{
    Vec3 Ahead;
    ViewPlayer_Forward(P->StartYaw, &Ahead);
    Vec3            Spot = Add(P->Start, Scale(Ahead, ACTOR_AHEAD));
    CollisionResult R;
    if (World_Collision(W, NULL, NULL, &P->Start, &Spot, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, NULL, NULL,
                        &R))
        Spot = Add(P->Start, Scale(Sub(R.Impact, P->Start), 0.6f));
    Vec3 Below = { Spot.X, Spot.Y - 1000.0f, Spot.Z };
    if (World_Collision(W, NULL, NULL, &Spot, &Below, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, NULL, NULL, &R))
        Spot.Y = R.Impact.Y;
    return Spot;
}

/* Scaled to a person's height in level units; the box of its rest pose
   puts its feet on the spot. */
static int Stand(ViewActor *VA, World *W, const ViewPlayer *P)
{
    Box3 Box;
    Actor_ClearPose(VA->A, NULL);
    if (Actor_GetDynamicExtBox(VA->A, &Box) && Box.Max.Y > Box.Min.Y) {
        float S = ACTOR_HEIGHT / (Box.Max.Y - Box.Min.Y);
        if (!Actor_SetScale(VA->A, S, S, S))
            return 0;
        Actor_ClearPose(VA->A, NULL);
        Actor_GetDynamicExtBox(VA->A, &Box);
    } else {
        Box.Min.Y = 0;
    }
    Vec3 Spot = FindSpot(W, P);
    /* its front (+Z) turned towards the start */
    Transform_SetYRotation(&VA->Place, P->StartYaw);
    VA->Place.T = { Spot.X, Spot.Y - Box.Min.Y, Spot.Z };
    return Actor_ClearPose(VA->A, &VA->Place);
}

/* A soft grey square for the shadow under its feet. */
static Bitmap *MakeShadowBitmap(void)
{
    const int32_t Size = 16;
    Bitmap       *B = Bitmap_Create(Size, Size, 1, PIXFMT_24BIT_RGB);
    Bitmap       *View = NULL;
    if (!B || !Bitmap_WriteLock(B, &View, 0, 0)) {
        Bitmap_Destroy(&B);
        return NULL;
    }
    BitmapInfo Info;
    Bitmap_GetInfo(View, &Info, NULL);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    for (int32_t Y = 0; Y < Info.Height; Y++) {
        uint8_t *Row = Bits + (size_t)Y * Info.Stride * PixelFormat_BytesPerPixel(Info.Format);
        for (int32_t X = 0; X < Info.Width; X++)
            PixelFormat_PutPixel(Info.Format, &Row, PixelFormat_ComposePixel(Info.Format, 110, 110, 110, 255));
    }
    Bitmap_Unlock(View, 1);
    return B;
}

static void Light(ViewActor *VA)
{
    const Vec3 Up = { 0, 1, 0 };
    /* a faint fill from above and the floor's light below it; the light
       entities traced for shadows, and up to four dynamic lights */
    Actor_SetLightingOptions(VA->A, 1, &Up, 30, 30, 30, 40, 40, 40, 1, 4, NULL, 0);
    Actor_SetStaticLightingOptions(VA->A, 1, 1, 0);
    Bitmap *Shadow = MakeShadowBitmap();
    if (Shadow)
        Actor_SetShadow(VA->A, 1, ACTOR_SHADOW_SIZE, Shadow, NULL);
    Bitmap_Destroy(&Shadow);
}

/* The next motion of the definition, blended in over what plays now (the
   first one at once). */
static void CueNext(ViewActor *VA)
{
    int32_t Count = ActorDef_GetMotionCount(VA->Def);
    VA->Clock = 0;
    if (Count <= 0 || Actor_GetCueCount(VA->A) >= ACTOR_MAX_CUES)
        return;
    Motion *M = ActorDef_GetMotionByIndex(VA->Def, VA->NextMotion % Count);
    float   Blend = VA->NextMotion == 0 ? 0.0f : ACTOR_BLEND;
    if (Actor_CueMotion(VA->A, M, 1.0f, 0.0f, Blend, 0.0f, 1.0f, &VA->Place) >= 0) {
        printf("Actor: motion \"%s\"\n", ActorDef_GetMotionName(VA->Def, VA->NextMotion % Count));
        VA->NextMotion++;
    }
}

int ViewActor_Place(ViewActor *VA, World *W, const ViewPlayer *P, const char *Path)
{
    memset(VA, 0, sizeof(*VA));
    VA->Def = ReadDefinition(Path);
    if (!VA->Def)
        return 0;
    VA->A = Actor_Create(VA->Def);
    if (!VA->A || !Stand(VA, W, P) ||
        !World_AddActor(W, VA->A, WORLD_OBJ_NORMAL | WORLD_OBJ_MIRROR | WORLD_OBJ_COLLIDE, ACTOR_USER_FLAGS)) {
        fprintf(stderr, "lantern-view: the actor of %s cannot be placed in the level\n", Path);
        ViewActor_Free(VA, NULL);
        return 0;
    }
    Light(VA);
    CueNext(VA);
    ViewActor_Step(VA, 0);
    return 1;
}

void ViewActor_Step(ViewActor *VA, float Seconds)
{
    if (!VA->A)
        return;
    VA->Clock += Seconds;
    if (VA->Clock >= ACTOR_CUE_EVERY)
        CueNext(VA);
    if (Actor_GetCueCount(VA->A) > 0)
        Actor_StepCues(VA->A, Seconds);
    float       Time;
    const char *Event;
    while (Actor_GetNextCueEvent(VA->A, &Time, &Event))
        ;   /* the events of the motions (steps, waves) have no sound here */
}

/* W: the world it was placed in, or null when it never was. */
void ViewActor_Free(ViewActor *VA, World *W)
{
    if (VA->A && W)
        World_RemoveActor(W, VA->A);
    if (VA->A)
        Actor_Destroy(&VA->A);
    if (VA->Def)
        ActorDef_Destroy(&VA->Def);
}
