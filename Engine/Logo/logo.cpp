/*
 * logo.cpp - the start-up logo scene: set up from the program's data,
 * played frame by frame until the motion's end, torn down again.
 */
#include "Engine/Logo/logo.h"
#include "Engine/Logo/LogoData.h"

#include "Actor/Actor.h"
#include "Bitmap/Bitmap.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/Worlds.h"
#include "Platform/Timer.h"
#include "Platform/WindowSize.h"
#include "Support/ErrorLog.h"
#include "VFile/VFile.h"
#include "World/Camera.h"
#include "World/Light.h"
#include "World/UserPoly.h"
#include "World/World.h"

#include <string.h>

// Tag under which this file's errors are logged.
#define ERRORLOG_SOURCE "Engine/Logo/logo"

#define LOGO_FOV            2.0f
#define LOGO_CAMERA_Y       40.0f
#define LOGO_CAMERA_Z       800.0f
#define LOGO_MODEL_TILT     (-1.5707963f)   /* the actor is modelled Z up */
// Every bone light is moved 50 units along +Z, toward the camera, which sits at Z 800.
#define LOGO_LIGHT_IN_FRONT 50.0f
#define LOGO_MAX_LIGHTS     20
// Must be a power of two, or ElectricBolt_Create refuses it. 32 points means five levels of
// halving and 33 stored points.
#define LOGO_BOLT_POINTS    32
#define LOGO_BOLT_WIDTH     4
#define LOGO_BOLT_WILDNESS  0.5f
#define LOGO_CORONA_RADIUS  1600.0f
// Each frame adds the seconds elapsed since the loop began divided by 75. After 1.5 s of running,
// a frame adds 0.02.
#define LOGO_TIME_DIVISOR   75.0f
#define LOGO_FINAL_WAIT_MS  500

// Indexes Pictures and PictureAdded in LogoScene.
enum { PICTURE_FLARE_A, PICTURE_FLARE_B, PICTURE_CAPTION, PICTURE_COUNT };

/* The light at each named bone, in this order; the last is the corona,
   whose colour the scene animates. */
static const struct {
    const char *Bone;
    float       R, G, B;
    float       Radius;
} BoneLights[] = {
    { "GEAR01B", 255, 255, 187, 200 },  { "GEAR02B", 255, 255, 187, 200 }, { "GEAR03B", 255, 255, 187, 200 },
    { "GEAR04B", 255, 255, 187, 200 },  { "GEAR05B", 255, 255, 187, 200 }, { "GEAR06B", 255, 255, 187, 200 },
    { "GEAR07B", 255, 255, 187, 200 },  { "GEAR08B", 255, 255, 187, 200 }, { "LANTERNB", 255, 255, 255, 200 },
    { "BONE01", 75, 56, 2, 60 },        { "LINKTO", 75, 40, 2, 200 },      { "R_CYL01", 255, 136, 6.8f, 150 },
    { "R_CYL02", 255, 136, 6.8f, 150 }, { "L_CYL01", 255, 136, 6.8f, 150 }, { "L_CYL02", 255, 136, 6.8f, 150 },
    { "CORONA", 0, 0, 0, LOGO_CORONA_RADIUS },
};
#define LOGO_LIGHT_COUNT ((int)(sizeof(BoneLights) / sizeof(BoneLights[0])))

// Set at the start of Logo_Play, so a scene that fails is not played again unless Logo_SetPlayed
// clears it.
static int   Played  = 0;
// Seed of the map x -> 1 - x*x in LightCorona. That map keeps any value in 0..1 inside 0..1.
static float Flicker = 0.76324f;

int Logo_HasPlayed(void)
{
    return Played;
}

void Logo_SetPlayed(int32_t Value)
{
    Played = Value != 0;
}

/* ---------------------------------------------------------------- pictures */

static Bitmap *ReadBitmap(const void *Bytes, int32_t Size)
{
    // Wraps the bytes as a read-only in-memory file. The file is closed as soon as the bitmap has
    // been read.
    VFSMemoryContext Block = { (void *)Bytes, Size };
    VFSFile         *File  = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Block, VFS_MODE_READ);
    Bitmap          *B;

    if (!File) {
        ERRORLOG_ADD(-1, "picture not opened");
        return NULL;
    }
    B = Bitmap_CreateFromFile(File);
    VFS_Close(File);
    return B;
}

// Returns null when the image fails to load, and the alpha picture is read only if the image
// loaded. The caption passes the same bytes as image and alpha.
Bitmap *Logo_LoadPicture(const void *Image, int32_t ImageSize, const void *AlphaImage, int32_t AlphaSize)
{
    Bitmap *Picture = ReadBitmap(Image, ImageSize);
    Bitmap *Alpha   = Picture ? ReadBitmap(AlphaImage, AlphaSize) : NULL;
    int     Ok      = Alpha && Bitmap_SetAlpha(Picture, Alpha);

    /* the picture holds its own reference to the alpha map */
    Bitmap_Destroy(&Alpha);
    if (Ok)
        Ok = Bitmap_SetPreferredFormat(Picture, PIXFMT_4444_ARGB);
    if (!Ok) {
        ERRORLOG_ADD(-1, "picture not made");
        Bitmap_Destroy(&Picture);
    }
    return Picture;
}

/* ---------------------------------------------------------------- the scene */

typedef struct LogoScene {
    Engine        *E;
    World         *W;
    // Registered, ActorPlaced and PictureAdded record which set-up steps finished, so TearDown
    // undoes only those.
    int            Registered;
    Actor         *A;
    int            ActorPlaced;
    Motion        *M;
    // The motion's time range; the scene time T runs from Start to End.
    float          Start, End;
    Transform      Model;
    Camera        *C;
    // Kept so ElectricBolt_Render can face the bolt toward this camera.
    Transform      CameraXForm;
    // The light of the last BoneLights entry, or null when the world refused that light.
    DynamicLight  *Corona;
    Vec3           CoronaPos;
    ElectricBolt  *Bolt;
    Bitmap        *Pictures[PICTURE_COUNT];
    int            PictureAdded[PICTURE_COUNT];
    // Two sprite vertices at the same point, one for each flare picture.
    UserPolyVertex Flare[2];
    UserPolyVertex Caption;
} LogoScene;

/* The camera's rectangle: the window's drawing area in window mode, else
   the whole screen of the mode. */
static int CameraRect(const Engine *E, const ModeRecord *Mode, EngineRect *Rect)
{
    int32_t Width = Mode->Width, Height = Mode->Height;

    // Window mode is marked by a width of -1, and the window's client area is then used instead. A
    // 640 x 480 area gives Right 639 and Bottom 479.
    if (Mode->Width == -1 && !Platform_GetClientSize(E->Window, &Width, &Height)) {
        ERRORLOG_ADD(-1, "the window's size is unknown");
        return 0;
    }
    Rect->Left   = 0;
    Rect->Right  = Width - 1;
    Rect->Top    = 0;
    Rect->Bottom = Height - 1;
    return 1;
}

/* The logo actor from the packed system in the program's data. */
static int MakeActor(LogoScene *S)
{
    VFSMemoryContext Block = { (void *)LogoActorData, LogoActorSize };
    VFSFile         *File  = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Block, VFS_MODE_READ);
    ActorDef        *Def;

    if (!File) {
        ERRORLOG_ADD(-1, "the logo actor's data not opened");
        return 0;
    }
    Def = ActorDef_Read(File);
    VFS_Close(File);
    if (!Def)
        return 0;
    S->A = Actor_Create(Def);
    /* the actor keeps the definition alive; without one it goes */
    ActorDef_Destroy(&Def);
    if (!S->A)
        return 0;
    if (!World_AddActor(S->W, S->A, WORLD_OBJ_ALWAYS, 0xFFFFFFFFu))
        return 0;
    // Set only once the world holds the actor, so TearDown removes only an actor that was placed.
    S->ActorPlaced = 1;
    // The first motion of the actor's definition drives the whole scene.
    S->M = ActorDef_GetMotionByIndex(Actor_GetDefinition(S->A), 0);
    if (!S->M || !Motion_GetTimeExtents(S->M, &S->Start, &S->End)) {
        ERRORLOG_ADD(-1, "the logo actor has no motion");
        return 0;
    }
    return 1;
}

static int MakeCamera(LogoScene *S, const EngineRect *Rect)
{
    S->C = Camera_Create(LOGO_FOV, Rect);
    if (!S->C)
        return 0;
    // The camera has a translation only, so its transform keeps the default orientation.
    Transform_SetTranslation(&S->CameraXForm, 0.0f, LOGO_CAMERA_Y, LOGO_CAMERA_Z);
    Camera_SetWorldSpaceXForm(S->C, &S->CameraXForm);
    return 1;
}

// Returns the translation part of the named bone's transform, and 0 when the actor yields no
// transform for that bone.
static int BonePosition(LogoScene *S, const char *Bone, Vec3 *Pos)
{
    Transform X;

    if (!Actor_GetBoneTransform(S->A, Bone, &X))
        return 0;
    *Pos = X.T;
    return 1;
}

/* The pose at the start, the actor's lighting and a light at every named
   bone; a light the world cannot grant is left out. */
static int LightActor(LogoScene *S)
{
    Vec3 Fill;

    // The model is tilted first, so the pose at time 0 places the bones where the lights are set.
    Transform_SetXRotation(&S->Model, LOGO_MODEL_TILT);
    if (!Actor_SetPose(S->A, S->M, 0.0f, &S->Model))
        return 0;
    Vec3_Set(&Fill, -0.3f, 0.5f, 0.4f);
    Vec3_Normalize(&Fill);
    if (!Actor_SetLightingOptions(S->A, 1, &Fill, 30, 30, 30, 5, 5, 5, 0, LOGO_MAX_LIGHTS, NULL, 1))
        return 0;
    // A missing bone aborts the set-up, but a light the world refuses is only skipped. The corona
    // is recognised by being the table's last entry.
    for (int I = 0; I < LOGO_LIGHT_COUNT; I++) {
        Vec3          Pos;
        LightColor    Color = { BoneLights[I].R, BoneLights[I].G, BoneLights[I].B, 255 };
        DynamicLight *L;
        if (!BonePosition(S, BoneLights[I].Bone, &Pos))
            return 0;
        L = Light_AddDynamic(S->W);
        if (!L)
            continue;
        Pos.Z += LOGO_LIGHT_IN_FRONT;
        Light_SetPoint(L, &Pos, &Color, BoneLights[I].Radius, 0);
        if (I == LOGO_LIGHT_COUNT - 1)
            S->Corona = L;
    }
    return 1;
}

static void Vertex(UserPolyVertex *V, float X, float Y, float Z)
{
    // Zeroing leaves U and V at 0, and the vertex is then set to opaque white.
    memset(V, 0, sizeof(*V));
    V->X = X;
    V->Y = Y;
    V->Z = Z;
    V->R = V->G = V->B = V->A = 255.0f;
}

static int MakePictures(LogoScene *S)
{
    Vec3 Corona;

    S->Pictures[PICTURE_FLARE_A] =
        Logo_LoadPicture(LogoFlareAImage, LogoFlareAImageSize, LogoFlareAAlpha, LogoFlareAAlphaSize);
    S->Pictures[PICTURE_FLARE_B] =
        Logo_LoadPicture(LogoFlareBImage, LogoFlareBImageSize, LogoFlareBAlpha, LogoFlareBAlphaSize);
    S->Pictures[PICTURE_CAPTION] =
        Logo_LoadPicture(LogoCaptionImage, LogoCaptionImageSize, LogoCaptionImage, LogoCaptionImageSize);
    // Stops at the first picture that is missing or refused by the world. Pictures already added
    // stay marked for TearDown.
    for (int I = 0; I < PICTURE_COUNT; I++) {
        if (!S->Pictures[I] || !World_AddBitmap(S->W, S->Pictures[I]))
            return 0;
        S->PictureAdded[I] = 1;
    }
    // The flare sprites sit 30 units right of the CORONA bone, and the corona light sits a further
    // 100 units along +Z.
    if (!BonePosition(S, "CORONA", &Corona))
        return 0;
    Vertex(&S->Flare[0], Corona.X + 30.0f, Corona.Y, Corona.Z);
    S->Flare[1] = S->Flare[0];
    Vec3_Set(&S->CoronaPos, Corona.X + 30.0f, Corona.Y, Corona.Z + 100.0f);
    Vertex(&S->Caption, 0.0f, 0.0f, 350.0f);
    return 1;
}

// The order matters: LightActor needs the actor and motion from MakeActor, and MakePictures needs
// the actor's CORONA bone. Each finished step sets the flag or pointer that TearDown checks.
static int SetUp(LogoScene *S, ModeRecord *Mode)
{
    EngineRect Rect;

    if (!CameraRect(S->E, Mode, &Rect))
        return 0;
    S->W = World_Create(NULL);
    if (!S->W)
        return 0;
    if (!Engine_AddWorld(S->E, S->W)) {
        ERRORLOG_ADD(-1, "the logo world not registered");
        return 0;
    }
    S->Registered = 1;
    if (!MakeActor(S) || !MakeCamera(S, &Rect) || !LightActor(S))
        return 0;
    S->Bolt = ElectricBolt_Create(LOGO_BOLT_POINTS, LOGO_BOLT_WIDTH, LOGO_BOLT_WILDNESS);
    return S->Bolt && MakePictures(S);
}

/* Releases everything SetUp made, in the reverse order; 0 when the world
   could not leave the engine. */
static int TearDown(LogoScene *S)
{
    int Ok = 1;

    // ElectricBolt_Destroy returns at once for a null bolt, so a set-up that failed before the
    // bolt is handled.
    ElectricBolt_Destroy(S->Bolt);
    for (int I = 0; I < PICTURE_COUNT; I++) {
        // Each bitmap leaves the world before it is destroyed.
        if (S->PictureAdded[I])
            World_RemoveBitmap(S->W, S->Pictures[I]);
        Bitmap_Destroy(&S->Pictures[I]);
    }
    if (S->ActorPlaced)
        World_RemoveActor(S->W, S->A);
    if (S->A)
        Actor_DestroyWithDefinition(&S->A);
    // The world is freed even when the engine will not release it, but that failure makes the
    // result 0.
    if (S->Registered && !Engine_RemoveWorld(S->E, S->W)) {
        ERRORLOG_ADD(-1, "the logo world not removed");
        Ok = 0;
    }
    if (S->W)
        World_Free(S->W);
    Camera_Destroy(&S->C);
    return Ok;
}

/* ---------------------------------------------------------------- frames */

static float Minimum(float A, float B)
{
    return A < B ? A : B;
}

/* The flame's light swells with the time and, in the first second,
   flickers with a value that wanders chaotically between 0 and 1. */
static void LightCorona(LogoScene *S, float T)
{
    // For example, at T 0.5 with Flicker 0.5, K is 0.485 + 0.0375 = 0.5225, giving red and green
    // 52.25 and blue about 133. Blue is capped once K reaches 1, and red and green once K reaches
    // 2.
    float      Fade = T <= 1.0f ? 1.0f - T : 0.0f;
    float      K    = 0.97f * T + 0.15f * Flicker * Fade;
    LightColor Color;

    // The flicker advances even without a corona light, so its sequence does not depend on whether
    // the light exists.
    Flicker = 1.0f - Flicker * Flicker;
    if (!S->Corona)
        return;
    Color.R = Color.G = Minimum(100.0f * K, 200.0f);
    Color.B = Minimum(255.0f * K, 255.0f);
    Color.A = 255.0f;
    Light_SetPoint(S->Corona, &S->CoronaPos, &Color, LOGO_CORONA_RADIUS, 0);
}

static int Frame(LogoScene *S, float T)
{
    Vec3 BoltStart, BoltEnd;

    // The pose is set first, so the bone positions read below belong to time T.
    if (!Actor_SetPose(S->A, S->M, T, &S->Model))
        return 0;
    if (!Engine_BeginFrame(S->E, S->C, 1))
        return 0;
    if (!BonePosition(S, "BONE22", &BoltStart) || !BonePosition(S, "BONE28", &BoltEnd))
        return 0;
    LightCorona(S, T);
    // The bolt is drawn only while T is below 1 and the flares only above 1, so exactly at 1
    // neither is drawn.
    if (T < 1.0f) {
        ElectricBolt_Animate(S->Bolt, &BoltStart, &BoltEnd);
        ElectricBolt_Render(S->W, S->Bolt, &S->CameraXForm);
    }
    if (T > 1.0f) {
        // Flare A fades in: at T 1.2 its alpha is 255 x 0.35 = 89.25, and it reaches full alpha at
        // about T 1.571. Flare B's last argument grows as 5T up to 10, which it reaches from T 2.
        S->Flare[0].A = 255.0f * Minimum(1.0f, 1.75f * (T - 1.0f));
        UserPoly_AddOnce(S->W, &S->Flare[0], 1, S->Pictures[PICTURE_FLARE_A], USERPOLY_SPRITE,
                         USERPOLY_FLAG_NO_HIDE | USERPOLY_FLAG_NO_DEPTH, 3.0f);
        UserPoly_AddOnce(S->W, &S->Flare[1], 1, S->Pictures[PICTURE_FLARE_B], USERPOLY_SPRITE,
                         USERPOLY_FLAG_NO_HIDE | USERPOLY_FLAG_NO_DEPTH, Minimum(5.0f * T, 10.0f));
    }
    UserPoly_AddOnce(S->W, &S->Caption, 1, S->Pictures[PICTURE_CAPTION], USERPOLY_SPRITE,
                     USERPOLY_FLAG_NO_HIDE | USERPOLY_FLAG_NO_DEPTH, 1.0f);
    // When the world fails to render, the && skips Engine_EndFrame and the frame returns 0.
    return Engine_RenderWorld(S->E, S->W, S->C) && Engine_EndFrame(S->E);
}

/* Seconds since the loop began, from the whole tick count: a nanosecond
   counter cut to 32 bits would wrap every 4.29 s.  The time counts from
   the start rather than from the last frame, so the motion runs faster
   and faster. */
static float SecondsSince(const Engine *E, int64_t Begin)
{
    // Now starts at Begin, so a counter that writes nothing counts as 0 s elapsed.
    int64_t Now = Begin;

    Platform_QueryPerformanceCounter(&Now);
    return (float)((double)(Now - Begin) / (double)(uint32_t)E->TimerFrequency);
}

// T grows by the total elapsed time, not the frame time, so the steps lengthen. With frames 1, 2
// and 3 s into the loop, T grows by 1/75, 2/75 and 3/75. The last frame is drawn exactly at End.
static int Run(LogoScene *S)
{
    int64_t Begin = 0;
    float   T     = S->Start;
    int     Last  = 0;

    Platform_QueryPerformanceCounter(&Begin);
    while (!Last) {
        // Clamping to End guarantees that the final pose is drawn once before the loop stops.
        if (T >= S->End) {
            T    = S->End;
            Last = 1;
        }
        if (!Frame(S, T))
            return 0;
        /* without a counter frequency no time passes: end the scene */
        if (S->E->TimerFrequency == 0)
            T = S->End;
        else
            T += SecondsSince(S->E, Begin) / LOGO_TIME_DIVISOR;
    }
    // Holds the final frame on screen before tearing down.
    Platform_Sleep(LOGO_FINAL_WAIT_MS);
    return 1;
}

int Logo_Play(Engine *E, ModeRecord *Mode)
{
    LogoScene S;
    int       Ok;

    if (Played)
        return 1;
    Played = 1;
    if (!E || !Mode) {
        ERRORLOG_ADD(-1, "no engine or mode");
        return 0;
    }
    // Zeroing makes every pointer null and every flag 0, so TearDown can follow a set-up that
    // stopped at any step.
    memset(&S, 0, sizeof(S));
    S.E = E;
    // TearDown runs whether or not SetUp and Run succeeded.
    Ok  = SetUp(&S, Mode) && Run(&S);
    if (!TearDown(&S))
        Ok = 0;
    if (!Ok) {
        ERRORLOG_ADD(-1, "the start-up logo failed");
        // A failed scene sets the changed flag, so the next Engine_BeginFrame refreshes the
        // driver's textures.
        E->Changed = 1;
    }
    return Ok;
}
