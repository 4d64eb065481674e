/*
 * Light.cpp - light styles, dynamic lights and lightmap set-up.
 *
 * Lightmaps are combined in 8.8 fixed-point accumulators, one per channel
 * and luxel; point lights walk the luxels in 22.10 fixed point with an
 * octagonal distance estimate, so a lit face costs no square root.
 */
#include "World/Light.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Plane.h"
#include "Support/Ram.h"
#include "Support/Transform.h"
#include "World/Fog.h"
#include "World/NodeStack.h"
#include "World/World.h"

#define ERRORLOG_SOURCE "World/Light"

// A colour component equal to this divisor becomes 256 in SetCommon, which is 1.0 in 8.8 fixed
// point; a component of 97.5 becomes 128.
#define LIGHT_FIXED_DIVISOR     195.0f      /* colour component giving 256 a unit */
// WaveStyle picks wave entry 0 for luxel 0 and (I - 1) % 7 + 1 after that, so luxel 7 takes entry
// 7 and luxel 8 takes entry 1 again.
#define LIGHT_WAVE_STEPS        8           /* luxels 0..7, then 1..7 again */
// The highest scale level the wave style may pick, so a wave entry above 123 still gives no more
// than 30/62 of a stored byte.
#define LIGHT_SCALE_MAX         30
// SpotLight lights a luxel only when the unit vector from it to the light has at least this dot
// product with the face normal, so faces seen edge-on or from behind stay unlit.
#define LIGHT_SPOT_FACING       0.001f

/* What the lighting works with this frame. */
static Engine *CurrentEngine;
// Light_SetCurrent sets these. Lightmap_Setup and Lightmap_Sample read the world, and AddFog
// measures sight lines from the camera.
static World  *CurrentWorld;
static Vec3    CurrentCamera;

/* Square roots: indexed by the lowest exponent bit and the top 13 mantissa
   bits, holding the mantissa of the root. */
static uint32_t SqrtTable[LIGHT_SQRT_ENTRIES];
// The square-root table is built once, by whichever of Light_StartEngine or Light_FastSqrt runs
// first.
static int      SqrtReady;

/* The engine's style scales and wave, for a world lit with no engine bound
   (the engine's wave table as created). */
static uint8_t  SpareScale[LIGHT_SCALE_LEVELS][256];
// Filled the first time WaveStyle runs for a job with no engine, and never rebuilt after that.
static int      SpareScaleReady;

/* The working buffers. */
static int32_t  Accum[SURFACE_MAX_LIGHTMAP][3];
// Lightmap_SetupFor hands this buffer out through RGBLight[0]. The next call overwrites it, so a
// caller must use the image before setting up another face.
static uint8_t  LightImage[SURFACE_MAX_LIGHTMAP * 3];
// Fog is summed apart from the light so the fog image goes to RGBLight[1], separate from the
// lighting.
static int32_t  FogAccum[SURFACE_MAX_LIGHTMAP][3];
static uint8_t  FogImage[SURFACE_MAX_LIGHTMAP * 3];
// Faces with no stored lightmap read from here, so their image is black and sized for the largest
// lightmap.
static const uint8_t ZeroImage[SURFACE_MAX_LIGHTMAP * 3] = { 0 };

/* ---- numbers ---- */

/* Games may hand in any colour, radius or position: conversions to
   integers saturate, and so do the accumulators. */
#define LIGHT_FIXED_LIMIT       ((float)(1 << 30))
/* Saturated sums stay within 2^30, so that the unchecked adds of 64 small
   lights (each below 2^23 a luxel) on top of them still fit. */
#define LIGHT_SUM_LIMIT         ((int64_t)1 << 30)
// PointLight takes the unchecked path only when R times its largest fixed colour stays below this.
// Since 2^30 + 64 * 2^23 = 1.5 * 2^30, such sums stay within int32_t.
#define LIGHT_SMALL_SUM         ((int64_t)1 << 23)

static int64_t Saturate(float X)
{
    if (!(X == X))
        return 0;
    if (X > LIGHT_FIXED_LIMIT)
        return (int64_t)LIGHT_FIXED_LIMIT;
    if (X < -LIGHT_FIXED_LIMIT)
        return -(int64_t)LIGHT_FIXED_LIMIT;
    return (int64_t)X;
}

// The add is done in 64 bits and clamped to ±2^30, so the stored int32_t keeps the headroom that
// the Small path of PointLight relies on.
static void Accumulate(int32_t *Acc, int64_t V)
{
    int64_t Sum = (int64_t)*Acc + V;
    *Acc = (int32_t)std::clamp(Sum, -LIGHT_SUM_LIMIT, LIGHT_SUM_LIMIT);
}

/* ---- engine-wide tables ---- */

static void BuildSqrtTable(void)
{
    for (uint32_t I = 0; I < LIGHT_SQRT_ENTRIES; I++) {
        /* a representative of the index: exponent 126 or 127, the middle
           of the mantissa range the index stands for */
        uint32_t Bits = ((126u + (I >> 13)) << 23) | ((I & 0x1FFFu) << 10) | 0x200u;
        float    X;
        memcpy(&X, &Bits, sizeof(X));
        float Root = sqrtf(X);
        memcpy(&Bits, &Root, sizeof(Bits));
        SqrtTable[I] = Bits & 0x7FFFFFu;
    }
    SqrtReady = 1;
}

float Light_FastSqrt(float X)
{
    uint32_t Bits;
    // Zero, negatives and NaN all fail X > 0 and return 0.
    if (!(X > 0.0f))
        return 0.0f;
    if (!SqrtReady)
        BuildSqrtTable();
    memcpy(&Bits, &X, sizeof(Bits));
    uint32_t Exponent = Bits >> 23;
    if (Exponent == 0 || Exponent == 255)   /* denormals and infinities: exactly */
        return sqrtf(X);
    // Bits 10 to 23 hold the 13 top mantissa bits together with the lowest exponent bit, matching
    // how the table was indexed.
    uint32_t Index = (Bits >> 10) & 0x3FFFu;
    uint32_t Base = 126u + (Index >> 13);
    // Base has the same parity as the exponent, so the sum is even and the halving is exact. For
    // 4.0 the exponent is 129 and Base 127, giving 128, and the mantissa is about 1.0, so the
    // result is about 2.0. For 2.0 the result is 127 with the mantissa of sqrt(0.5), about 1.414.
    Bits = (((Exponent + Base) >> 1) << 23) | SqrtTable[Index];
    float Root;
    memcpy(&Root, &Bits, sizeof(Root));
    return Root;
}

static void BuildScaleTable(uint8_t Table[LIGHT_SCALE_LEVELS][256])
{
    for (int L = 0; L < LIGHT_SCALE_LEVELS; L++)
        for (int X = 0; X < 256; X++) {
            // Level L scales a byte by L/62, truncated and capped at 255. Level 62 leaves bytes as
            // they are, and level 31 turns 200 into 100.
            int V = (int)((float)L / 62.0f * (float)X);
            Table[L][X] = (uint8_t)(V > 255 ? 255 : V);
        }
}

// Rebuilds this engine's scale table on every call, but the shared square-root table only once.
// Always returns 1.
int Light_StartEngine(Engine *E)
{
    BuildScaleTable(E->LightScaleTable);
    if (!SqrtReady)
        BuildSqrtTable();
    return 1;
}

void Light_StopEngine(Engine *E)
{
    // Clears the current pointers only when this engine is the current one. Lightmap_Setup then
    // finds no world and returns at once.
    if (CurrentEngine == E) {
        CurrentEngine = NULL;
        CurrentWorld = NULL;
    }
}

void Light_SetCurrent(Engine *E, World *W, const Vec3 *CameraPos)
{
    CurrentEngine = E;
    CurrentWorld = W;
    // A null camera leaves the fog sight lines starting at the origin.
    if (CameraPos)
        CurrentCamera = *CameraPos;
    else
        Vec3_Clear(&CurrentCamera);
}

/* ---- styles ---- */

int Light_Create(World *W)
{
    // The state is cleared, so every style starts with an empty pattern and every dynamic slot is
    // inactive. On failure W->Lights stays null and 0 is returned.
    W->Lights = (LightState *)Ram_AllocateClear(sizeof(LightState));
    if (!W->Lights) {
        ERRORLOG_ADD(LIGHT_ERROR_MEMORY, NULL);
        return 0;
    }
    // One step fills each style's Intensity and Changed before the first frame reads them.
    Light_AnimateStyles(W);
    return 1;
}

void Light_Destroy(World *W)
{
    // Forgetting the world here makes a later Lightmap_Setup or Lightmap_Sample for it return 0
    // instead of reading freed state.
    if (CurrentWorld == W)
        CurrentWorld = NULL;
    // The face-to-model table belongs to the light state, so it is freed first, while the pointer
    // to it can still be reached.
    if (W->Lights)
        Ram_Free(W->Lights->FaceModels);
    Ram_Free(W->Lights);
    W->Lights = NULL;
}

int Light_SetStyle(World *W, int32_t Style, const char *Pattern)
{
    if (Style < 0 || Style >= LIGHT_STYLE_COUNT) {
        ERRORLOG_ADD(LIGHT_ERROR_STYLE, NULL);
        return 0;
    }
    if (!Pattern)
        Pattern = "";
    size_t Length = strlen(Pattern);
    if (Length > LIGHT_PATTERN_MAX) {
        ERRORLOG_ADD(-1, "style pattern longer than 69 characters");
        return 0;
    }
    // The terminator is copied as well, so the pattern ends where the caller's string ends.
    memcpy(W->Lights->Styles[Style].Pattern, Pattern, Length + 1);
    /* the next step starts the new pattern from its first character */
    W->Lights->Styles[Style].Pos = -1;
    return 1;
}

// Called once per frame by Light_MarkDynamic, and moves every style on by one character. A
// position that is out of range or on the terminator wraps to 0.
void Light_AnimateStyles(World *W)
{
    for (int I = 0; I < LIGHT_STYLE_COUNT; I++) {
        LightStyle *S = &W->Lights->Styles[I];
        S->Pos++;
        if (S->Pos < 0 || S->Pos > LIGHT_PATTERN_MAX || S->Pattern[S->Pos] == '\0')
            S->Pos = 0;
        int C = (unsigned char)S->Pattern[S->Pos];
        // Intensity is (letter - 96)/27 in 8.8. 'm' (109) gives 13/27 * 256, truncated to 123, and
        // 'z' gives 246.
        S->Intensity = (int32_t)((float)(C - 96) / 27.0f * 256.0f);
        // Previous holds the last letter minus 96, so Changed is set whenever this step's letter
        // differs from the last step's.
        S->Changed = C != S->Previous + 96;
        S->Previous = C - 96;
    }
}

/* ---- dynamic lights ---- */

DynamicLight *Light_AddDynamic(World *W)
{
    // Takes the lowest free slot and zeroes it. The slot index is also the light's bit in each
    // surface's DLightMask. When every slot is in use it logs an error and returns null.
    LightState *L = W->Lights;
    for (int I = 0; I < LIGHT_MAX_DYNAMIC; I++) {
        if (L->Lights[I].Active)
            continue;
        memset(&L->Lights[I], 0, sizeof(DynamicLight));
        L->Lights[I].Active = 1;
        L->NumActive++;
        return &L->Lights[I];
    }
    ERRORLOG_ADD(LIGHT_ERROR_NO_SLOT, NULL);
    return NULL;
}

int Light_RemoveDynamic(World *W, DynamicLight *Light)
{
    LightState *L = W->Lights;
    // Only a pointer inside the slot array and still active is accepted, so removing a light twice
    // cannot decrement NumActive twice.
    if (Light < L->Lights || Light >= L->Lights + LIGHT_MAX_DYNAMIC || !Light->Active)
        return 0;
    Light->Active = 0;
    L->NumActive--;
    return 1;
}

static void SetCommon(DynamicLight *Light, const Vec3 *Pos, const LightColor *Color, float Radius,
                      int32_t CastShadows)
{
    Light->Pos = *Pos;
    Light->Color = *Color;
    Light->Radius = Radius;
    // Keeps the float colour for the caller and an 8.8 copy for the luxel loops. Saturate keeps
    // huge or NaN components within ±2^30 or at 0.
    Light->FixedColor[0] = (int32_t)Saturate(Color->R / LIGHT_FIXED_DIVISOR * 256.0f);
    Light->FixedColor[1] = (int32_t)Saturate(Color->G / LIGHT_FIXED_DIVISOR * 256.0f);
    Light->FixedColor[2] = (int32_t)Saturate(Color->B / LIGHT_FIXED_DIVISOR * 256.0f);
    Light->CastShadows = CastShadows;
}

void Light_SetPoint(DynamicLight *Light, const Vec3 *Pos, const LightColor *Color, float Radius,
                    int32_t CastShadows)
{
    SetCommon(Light, Pos, Color, Radius, CastShadows);
    Light->Spot = 0;
}

void Light_SetSpot(DynamicLight *Light, const Vec3 *Pos, const LightColor *Color, float Radius,
                   float ArcDegrees, const Vec3 *AnglesDegrees, int32_t Falloff, int32_t CastShadows)
{
    const float ToRadians = (float)M_PI / 180.0f;
    Transform   X;
    Vec3        Angles;

    SetCommon(Light, Pos, Color, Radius, CastShadows);
    Light->Spot = 1;
    // CosCone holds the cosine of half the arc, so a 90 degree arc gives cos 45°, about 0.707.
    // SpotLight lights only luxels whose angle from Dir has a cosine at least this large.
    Light->CosCone = cosf(ArcDegrees * 0.5f * ToRadians);
    Vec3_Scale(AnglesDegrees, ToRadians, &Angles);
    Transform_SetEulerAngles(&X, &Angles);
    // The spot points along the first column of the rotation made from the Euler angles, converted
    // from degrees.
    Vec3_Set(&Light->Dir, X.M[0][0], X.M[1][0], X.M[2][0]);
    Light->Falloff = Falloff;
}

/* ---- marking ---- */

static int InGrownBox(const Surface *S, const Vec3 *P, float R)
{
    // The test is inclusive on the face's bounds grown by R on each side, a cheap way to reject
    // faces the sphere cannot touch.
    return P->X >= S->Mins.X - R && P->X <= S->Maxs.X + R && P->Y >= S->Mins.Y - R &&
           P->Y <= S->Maxs.Y + R && P->Z >= S->Mins.Z - R && P->Z <= S->Maxs.Z + R;
}

typedef struct MarkWalk {
    World              *W;
    const DynamicLight *Light;
    const Vec3         *P;
    int                 I;
} MarkWalk;

/* A node the light's sphere reaches on both sides gives its faces near the
   light the light's bit. */
static int MarkSides(const BspNode *N, void *Context)
{
    const MarkWalk *M = (const MarkWalk *)Context;
    World          *W = M->W;
    // When the light is more than its radius in front of the plane, only the front side is walked,
    // and when it is that far behind, only the back. A node the sphere straddles has its faces
    // marked and both sides walked.
    float Dist = Plane_Distance(&W->Bsp.Planes[N->PlaneNum], M->P);
    if (Dist > M->Light->Radius)
        return NODESTACK_FRONT;
    if (Dist < -M->Light->Radius)
        return NODESTACK_BACK;
    for (int32_t F = N->FirstFace; F < N->FirstFace + N->NumFaces; F++) {
        Surface *S = &W->Surfaces[F];
        if (!InGrownBox(S, M->P, M->Light->Radius))
            continue;
        // The first light to reach a face in a frame clears the face's mask, so bits left from
        // earlier frames drop out with no pass over all surfaces.
        if (S->DLightFrame != W->Frame) {
            S->DLightFrame = W->Frame;
            S->DLightMask = 0;
        }
        S->DLightMask |= (uint64_t)1 << M->I;
    }
    return NODESTACK_FRONT | NODESTACK_BACK;
}

/* The faces near the light below Root get its bit (trees may be deep:
   the walk keeps its pending sides off the call stack). */
static void Mark(World *W, const DynamicLight *Light, const Vec3 *P, int I, int32_t Root)
{
    MarkWalk Walk = { W, Light, P, I };
    // The walk's result is ignored, so a walk that stops early simply leaves some faces unmarked.
    NodeStack_WalkTree(W->Bsp.Nodes, Root, MarkSides, nullptr, &Walk);
}

void Light_MarkDynamic(World *W)
{
    // Styles advance here even when no dynamic light is active. This step must run each frame
    // before any Lightmap_Setup, which looks for marks stamped with the current frame.
    Light_AnimateStyles(W);
    if (!W->Lights->NumActive || !W->Surfaces)
        return;
    for (int I = 0; I < LIGHT_MAX_DYNAMIC; I++) {
        const DynamicLight *Light = &W->Lights->Lights[I];
        if (!Light->Active)
            continue;
        for (int32_t M = 0; M < W->NumModels; M++) {
            const WorldModel *Model = &W->Models[M];
            // Only models drawn this frame are walked. The light is moved into each model's space,
            // where that model's planes and bounds lie.
            if (!Model->FileModel || Model->VisFrame != W->Frame)
                continue;
            Vec3 P;
            Model_PointToModel(Model, &Light->Pos, &P);
            Mark(W, Light, &P, I, Model->FileModel->RootNode);
        }
    }
}

/* ---- building a lightmap ---- */

typedef struct LightJob {
    // Everything one Lightmap_SetupFor call needs. E may be null, in which case the spare scale
    // table and the created wave are used and no stats are counted.
    Engine             *E;
    World              *W;
    Surface            *S;
    const BspFace      *Face;
    const BspTexInfo   *Tex;
    int32_t             Count;          /* luxels */
    const WorldModel   *Model;          /* a brush model the face belongs to, or null for the world */
    const DynamicLight *WorldLight;     /* the light being added, in world space */
} LightJob;

// Context for OwnNodeFaces: the table to fill and the model number written into it.
typedef struct FaceOwner {
    int32_t *FaceModels;
    int32_t  Model;
} FaceOwner;

/* Every face of the node belongs to the model whose tree is walked (the
   file check keeps face ranges inside the level). */
static int OwnNodeFaces(const BspNode *N, void *Context)
{
    // Both sides are walked, so every face below the model's root is claimed.
    const FaceOwner *Owner = (const FaceOwner *)Context;
    for (int32_t F = N->FirstFace; F < N->FirstFace + N->NumFaces; F++)
        Owner->FaceModels[F] = Owner->Model;
    return NODESTACK_FRONT | NODESTACK_BACK;
}

/* The brush model (not the world) whose faces include Face, or null.  The
   table is made once; without memory for it every face counts as the
   world's, and it is not tried again frame after frame. */
static const WorldModel *ModelOfFace(World *W, int32_t Face)
{
    // The table is filled by walking models 1 and up, and a face claimed by more than one keeps
    // the last model's number. Entries left at 0, like every face when there are fewer than two
    // models, mean the world and give null.
    LightState *L = W->Lights;
    if (W->NumModels < 2 || Face < 0 || Face >= W->Bsp.NumFaces)
        return NULL;
    if (!L->FaceModels) {
        if (L->FaceModelsFailed)
            return NULL;
        int32_t *Table = (int32_t *)Ram_AllocateClear(sizeof(int32_t) * (size_t)W->Bsp.NumFaces);
        int      Complete = Table != NULL;
        for (int32_t M = 1; M < W->NumModels && Complete; M++) {
            const BspModel *File = W->Models[M].FileModel;
            FaceOwner       Owner = { Table, M };
            if (File && File->RootNode >= 0)
                Complete = NodeStack_WalkTree(W->Bsp.Nodes, File->RootNode, OwnNodeFaces, nullptr, &Owner);
        }
        if (!Complete) {
            Ram_Free(Table);
            L->FaceModelsFailed = 1;
            return NULL;
        }
        L->FaceModels = Table;
    }
    // Each entry is checked against NumModels before it is used as an index.
    int32_t M = L->FaceModels[Face];
    return M > 0 && M < W->NumModels ? &W->Models[M] : NULL;
}

/* A point of a model's space in the world (the world's own are as they are). */
static Vec3 ModelToWorld(const WorldModel *M, const Vec3 *P)
{
    // A null model stands for the world, whose points are already in world space.
    Vec3 Out = *P;
    if (M)
        Model_PointToWorld(M, P, &Out);
    return Out;
}

/* The light as the model's faces see it: its position (and a spot's
   direction) in the model's own space, where their planes and luxels are. */
static DynamicLight LightInModel(const WorldModel *M, const DynamicLight *Light)
{
    // Only the position and direction change. The inverse is rigid, so the radius and distances
    // keep their meaning in the model's space.
    DynamicLight Local = *Light;
    if (!M)
        return Local;
    Model_PointToModel(M, &Light->Pos, &Local.Pos);
    Transform Inverse;
    Transform_RigidInverse(&M->XForm, &Inverse);
    // A direction takes only the rotation, never the model's translation.
    Transform_Rotate(&Inverse, &Light->Dir, &Local.Dir);
    return Local;
}

static const uint8_t *FileImage(const LightJob *J)
{
    if (J->Face->LightOfs < 0 || J->S->NumStyles == 0)
        return ZeroImage;
    // The stored images begin one byte past the face's light offset and follow each other, Count *
    // 3 bytes per style slot.
    return J->W->Bsp.LightData + J->Face->LightOfs + 1;
}

static void WaveStyle(const LightJob *J, const uint8_t *Image, int First)
{
    static const int16_t CreatedWave[LIGHT_WAVE_STEPS] = { 50, 115, 180, 245, 110, 175, 240, 105 };
    // With no engine bound, the fixed wave and the spare scale table stand in for the engine's.
    const int16_t *Wave = J->E ? J->E->WaveTable : CreatedWave;
    if (!J->E && !SpareScaleReady) {
        BuildScaleTable(SpareScale);
        SpareScaleReady = 1;
    }
    uint8_t (*Scale)[256] = J->E ? J->E->LightScaleTable : SpareScale;
    for (int32_t I = 0; I < J->Count; I++) {
        int K = I == 0 ? 0 : (I - 1) % (LIGHT_WAVE_STEPS - 1) + 1;
        // Level is the wave value divided by 4 and clamped to 0..30. With the created wave, luxel
        // 1 takes 115 and level 28, so a byte of 200 becomes 90, stored as 23040.
        int L = Wave[K] / 4;
        if (L > LIGHT_SCALE_MAX)
            L = LIGHT_SCALE_MAX;
        if (L < 0)
            L = 0;
        for (int C = 0; C < 3; C++) {
            int32_t V = Scale[L][Image[I * 3 + C]] * 256;
            // The first slot overwrites the accumulator and later slots add to it, so no separate
            // clearing pass is needed.
            Accum[I][C] = First ? V : Accum[I][C] + V;
        }
    }
}

static void ScaledStyle(const LightJob *J, const uint8_t *Image, int32_t Factor, int First)
{
    for (int32_t I = 0; I < J->Count; I++)
        for (int C = 0; C < 3; C++) {
            // A Factor of 256 means 1.0 in 8.8, so a byte of 200 at 'm' intensity 123 gives 24600,
            // which is 96 once stored.
            int32_t V = Image[I * 3 + C] * Factor;
            Accum[I][C] = First ? V : Accum[I][C] + V;
        }
}

static int AddStyles(const LightJob *J)
{
    int Changed = 0;
    // A face with no stored light gets zeroed accumulators and reports no change.
    if (J->Face->LightOfs < 0 || J->S->NumStyles == 0) {
        memset(Accum, 0, sizeof(Accum[0]) * (size_t)J->Count);
        return 0;
    }
    const uint8_t *Image = FileImage(J);
    for (int Slot = 0; Slot < J->S->NumStyles; Slot++, Image += J->Count * 3) {
        int Style = J->Face->LightStyles[Slot];
        const LightStyle *St = &J->W->Lights->Styles[Style];
        if (St->Changed)
            Changed = 1;
        // Style 0 always adds at full strength whatever its pattern. The wave style counts as
        // changed on every call, since its output depends on the wave table and not on a style
        // step.
        if (Style == 0) {
            ScaledStyle(J, Image, 256, Slot == 0);
        } else if (Style == LIGHT_STYLE_WAVE) {
            WaveStyle(J, Image, Slot == 0);
            Changed = 1;
        } else {
            ScaledStyle(J, Image, St->Intensity, Slot == 0);
        }
    }
    return Changed;
}

static Vec3 LuxelPos(const Surface *S, int32_t Col, int32_t Row)
{
    Vec3 P;
    // Origin plus Col steps along S and Row steps along T, all in the face's model space.
    Vec3_MultiplyAdd(&S->Origin, (float)Col, &S->StepS, &P);
    Vec3_MultiplyAdd(&P, (float)Row, &S->StepT, &P);
    return P;
}

static int Shadowed(const LightJob *J, const DynamicLight *Light, int32_t Col, int32_t Row)
{
    if (!Light->CastShadows)
        return 0;
    /* the ray runs through the world, between world positions */
    Vec3 Luxel = LuxelPos(J->S, Col, Row), P = ModelToWorld(J->Model, &Luxel);
    return World_RayBlocked(J->W, J->WorldLight ? &J->WorldLight->Pos : &Light->Pos, &P);
}

static int64_t Magnitude10(int64_t V)
{
    // Drops the 10 fraction bits of a 22.10 magnitude, so -3072 gives 3.
    return (V < 0 ? -V : V) >> 10;
}

/* One light's largest contribution per unit of reach. */
static int64_t MaxColor(const DynamicLight *Light)
{
    int64_t M = 0;
    for (int C = 0; C < 3; C++)
        M = std::max<int64_t>(M, std::llabs(Light->FixedColor[C]));
    return M;
}

static int PointLight(const LightJob *J, const DynamicLight *Light)
{
    const Plane *Pl = &J->W->Bsp.Planes[J->Face->PlaneNum];
    // P is the light's distance from the face plane. Reach is what remains of the radius at the
    // plane; none left means nothing to add.
    float        P = fabsf(Vec3_Dot(&Pl->Normal, &Light->Pos) - Pl->Dist);
    float        Reach = Light->Radius - P;
    const Surface *S = J->S;
    int          Added = 0;

    if (!(Reach > 0.0f))
        return 0;
    int64_t R = Saturate(Reach);
    // S0 and T are the light's texture position relative to the face minimum, in 22.10. Each
    // column subtracts LuxelStepU and each row LuxelStepV, so Sx and T track the offset from the
    // luxel to the light.
    int64_t S0 = (Saturate(Vec3_Dot(&Light->Pos, &J->Tex->UVec)) - S->Info.MinU) * S->InvLenU;
    int64_t T = (Saturate(Vec3_Dot(&Light->Pos, &J->Tex->VVec)) - S->Info.MinV) * S->InvLenV;
    /* 64 lights of this size and four styles cannot overflow a sum */
    int Small = R * MaxColor(Light) < LIGHT_SMALL_SUM;
    for (int32_t Row = 0; Row < S->Info.Height; Row++, T -= S->LuxelStepV) {
        int64_t B = Magnitude10(T), Sx = S0;
        for (int32_t Col = 0; Col < S->Info.Width; Col++, Sx -= S->LuxelStepU) {
            int64_t A = Magnitude10(Sx);
            // Octagonal estimate: larger plus half the smaller. A=3 and B=4 give 5, matching the
            // true length, while A=B=4 gives 6 against about 5.66.
            int64_t Dist = A > B ? A + B / 2 : B + A / 2;
            // The distance test comes first, so the shadow ray is cast only for luxels the light
            // can reach.
            if (Dist >= R || Shadowed(J, Light, Col, Row))
                continue;
            int32_t *Acc = Accum[Row * S->Info.Width + Col];
            if (Small) {
                for (int C = 0; C < 3; C++)
                    Acc[C] += (int32_t)(R - Dist) * Light->FixedColor[C];
            } else {
                for (int C = 0; C < 3; C++)
                    Accumulate(&Acc[C], (R - Dist) * Light->FixedColor[C]);
            }
            Added = 1;
        }
    }
    return Added;
}

static float SpotFactor(const DynamicLight *Light, float C)
{
    // Maps the cosine from CosCone to 1.001 onto 0 to about 1. The 1.001 keeps the divisor nonzero
    // for a zero arc. With CosCone 0.707, C = 0.854 gives 0.5, squared 0.25 and square root about
    // 0.707. Any other Falloff value is linear.
    float F = (C - Light->CosCone) / (1.001f - Light->CosCone);
    if (Light->Falloff == LIGHT_FALLOFF_SQUARED)
        return F * F;
    if (Light->Falloff == LIGHT_FALLOFF_SQRT)
        return Light_FastSqrt(F);
    return F;
}

static int SpotLight(const LightJob *J, const DynamicLight *Light)
{
    Vec3 Normal = J->W->Bsp.Planes[J->Face->PlaneNum].Normal;
    int  Added = 0;
    // The face's normal is flipped for faces on the back of their plane, so the facing test looks
    // from the side the face shows.
    if (J->Face->PlaneSide)
        Vec3_Negate(&Normal);
    for (int32_t Row = 0; Row < J->S->Info.Height; Row++)
        for (int32_t Col = 0; Col < J->S->Info.Width; Col++) {
            Vec3 L = LuxelPos(J->S, Col, Row), V;
            Vec3_Subtract(&Light->Pos, &L, &V);
            // V becomes the unit vector from the luxel to the light, and M its length. The spot
            // uses the exact distance, not the octagonal estimate.
            float M = Vec3_Normalize(&V);
            if (Vec3_Dot(&V, &Normal) < LIGHT_SPOT_FACING || M > Light->Radius)
                continue;
            // Negating the dot gives the cosine between Dir and the direction from the light to
            // the luxel, so luxels straight ahead give 1.
            float C = -Vec3_Dot(&V, &Light->Dir);
            if (C < Light->CosCone || Shadowed(J, Light, Col, Row))
                continue;
            // The cone factor times the linear distance falloff, in float, then saturated per
            // channel, since F has no bound that would allow unchecked adds.
            float    F = SpotFactor(Light, C) * (Light->Radius - M);
            int32_t *Acc = Accum[Row * J->S->Info.Width + Col];
            for (int Ch = 0; Ch < 3; Ch++)
                Accumulate(&Acc[Ch], Saturate((float)Light->FixedColor[Ch] * F));
            Added = 1;
        }
    return Added;
}

static int AddDynamic(const LightJob *J)
{
    int Changed = 0;
    for (int I = 0; I < LIGHT_MAX_DYNAMIC; I++) {
        const DynamicLight *Light = &J->W->Lights->Lights[I];
        // Only lights that set this face's bit while marking are applied. Lightmap_SetupFor calls
        // this only when the mask was stamped this frame.
        if (!Light->Active || !(J->S->DLightMask & ((uint64_t)1 << I)))
            continue;
        if (J->E)
            J->E->FrameStats[ENGINE_STAT_DLIGHTS]++;
        LightJob     K = *J;
        DynamicLight Local = LightInModel(J->Model, Light);
        // The job copy carries the world-space light for shadow rays, while the light math uses
        // the model-space copy.
        K.WorldLight = Light;
        if (Local.Spot ? SpotLight(&K, &Local) : PointLight(&K, &Local))
            Changed = 1;
    }
    return Changed;
}

static void StoreImage(const LightJob *J)
{
    for (int32_t I = 0; I < J->Count; I++)
        for (int C = 0; C < 3; C++) {
            // The shift turns 8.8 into a byte, so 15360 becomes 60. Negative sums clamp to 0 and
            // sums of 65536 or more clamp to 255.
            int32_t V = Accum[I][C] >> 8;
            LightImage[I * 3 + C] = (uint8_t)(V < 0 ? 0 : V > 255 ? 255 : V);
        }
    J->S->Info.RGBLight[0] = LightImage;
}

/* ---- fog maps ---- */

/* The fogged stretch of the sight line from the camera C to the luxel L
   through the sphere: its squared length, or 0 when the line misses the
   sphere or the sphere lies beyond the luxel. */
static float FoggedLengthSquared(const Fog *F, const Vec3 *C, const Vec3 *L)
{
    Vec3 D, ToFog, A, B, Seg;
    // D runs from the camera toward the luxel, and Tm is where the fog centre projects onto it. Q
    // is the radius squared minus the centre's squared distance from the line, so Q <= 0 means the
    // line misses.
    Vec3_Subtract(L, C, &D);
    Vec3_Normalize(&D);
    Vec3_Subtract(&F->Pos, C, &ToFog);
    float CamFog2 = Vec3_LengthSquared(&ToFog);
    float Tm = Vec3_Dot(&D, &ToFog);
    float Q = F->RadiusSquared - (CamFog2 - Tm * Tm);
    if (Q <= 0.0f)
        return 0.0f;
    float H = Light_FastSqrt(Q), T0 = Tm - H, T1 = Tm + H;
    // When the entry point lies behind the camera the exit point is used. If that is behind too,
    // the sphere is wholly behind the camera.
    if (T0 <= 0.0f)
        T0 = T1;
    if (T0 <= 0.0f)
        return 0.0f;
    int CamInside = CamFog2 < F->RadiusSquared;
    int LuxelInside = Vec3_Distance(L, &F->Pos) < F->Radius;
    if (!CamInside) {
        Vec3_MultiplyAdd(C, T0, &D, &A);
        if (LuxelInside) {
            B = *L;
        } else {
            Vec3_MultiplyAdd(C, T1, &D, &B);
            Vec3 CA, CL;
            Vec3_Subtract(&A, C, &CA);
            Vec3_Subtract(L, C, &CL);
            // With both ends outside, the fog counts only if the entry point is nearer than the
            // luxel. A sphere of radius 10 at the origin, with the camera at x=-20 and the luxel
            // at x=20, gives the chord from -10 to 10 and returns 400.
            if (Vec3_LengthSquared(&CA) > Vec3_LengthSquared(&CL))
                return 0.0f;
        }
    } else if (!LuxelInside) {
        // A camera inside the sphere makes T0 negative, so T0 already holds the exit point here.
        A = *C;
        Vec3_MultiplyAdd(C, T0, &D, &B);
    } else {
        A = *L;
        B = *C;
    }
    Vec3_Subtract(&B, &A, &Seg);
    return Vec3_LengthSquared(&Seg);
}

static int AddFog(const LightJob *J, const Fog *F, int First)
{
    int Added = 0;
    for (int32_t Row = 0; Row < J->S->Info.Height; Row++)
        for (int32_t Col = 0; Col < J->S->Info.Width; Col++) {
            int32_t *Acc = FogAccum[Row * J->S->Info.Width + Col];
            Vec3     Luxel = LuxelPos(J->S, Col, Row), L = ModelToWorld(J->Model, &Luxel);
            float    Len2 = FoggedLengthSquared(F, &CurrentCamera, &L);
            // Equals VolumeBrightness * Len2 / (18 r²). A full diameter gives 4/18 of
            // VolumeBrightness, and the example chord with r = 10 gives 400/1800.
            float    Amount = Len2 > 0.0f ? F->VolumeBrightness / (18.0f * F->RadiusSquared / Len2) : 0.0f;
            for (int C = 0; C < 3; C++) {
                int64_t V = Saturate(Amount * F->Color[C]);
                // Only the call for the first listed fog clears the accumulators; the later ones
                // add to them.
                if (First)
                    Acc[C] = 0;
                Accumulate(&Acc[C], V);
                Added |= V != 0;
            }
        }
    return Added;
}

/* The fog of the fog spheres visible this frame (normal view only). */
static int FogMap(const LightJob *J)
{
    const World *W = J->W;
    int          Added = 0;
    // Fog maps are made only for the normal view, never for a mirror level. At most
    // WORLD_MAX_VISIBLE_FOGS entries are read.
    if (W->MirrorLevel != 0 || W->NumVisibleFogs <= 0)
        return 0;
    for (int32_t I = 0; I < W->NumVisibleFogs && I < WORLD_MAX_VISIBLE_FOGS; I++)
        if (W->VisibleFogs[I] && AddFog(J, W->VisibleFogs[I], I == 0))
            Added = 1;
    // When no fog touched a luxel, FogImage keeps its old contents and the caller leaves
    // RGBLight[1] null.
    if (!Added)
        return 0;
    for (int32_t I = 0; I < J->Count; I++)
        for (int C = 0; C < 3; C++) {
            int32_t V = FogAccum[I][C] >> 8;
            FogImage[I * 3 + C] = (uint8_t)(V < 0 ? 0 : V > 255 ? 255 : V);
        }
    if (J->E)
        J->E->FrameStats[ENGINE_STAT_FOGMAPS]++;
    return 1;
}

static int IsSurfaceOf(const World *W, const LightmapInfo *Info)
{
    // The record must sit exactly at the start of a Surface in this world's array. That is what
    // lets Lightmap_SetupFor treat the LightmapInfo pointer as the Surface itself.
    if (!W || !W->Surfaces || !W->Lights || !Info)
        return 0;
    /* by address: the driver may hand back any record */
    uintptr_t First = (uintptr_t)W->Surfaces, At = (uintptr_t)Info;
    if (At < First || At >= First + sizeof(Surface) * (size_t)W->NumSurfaces)
        return 0;
    return (At - First) % sizeof(Surface) == 0;
}

// Returns 1 when the record is a lightmapped surface of W and 0 otherwise. Changed reports whether
// the images may differ from before, because of a style step, a dynamic light reaching a luxel, or
// fog.
int Lightmap_SetupFor(Engine *E, World *W, LightmapInfo *Info, int32_t *Changed)
{
    int Result = 0;
    if (Changed)
        *Changed = 0;
    if (!IsSurfaceOf(W, Info) || !(((Surface *)Info)->Flags & SURFACE_LIGHTMAP))
        return 0;

    LightJob J;
    J.E = E;
    J.W = W;
    J.S = (Surface *)Info;
    J.Face = &W->Bsp.Faces[J.S->Info.Face];
    J.Tex = &W->Bsp.TexInfos[J.Face->TexInfo];
    J.Count = J.S->Info.Width * J.S->Info.Height;
    J.Model = ModelOfFace(W, J.S->Info.Face);
    J.WorldLight = NULL;

    // Dynamic lighting applies only when this surface was marked this frame, some light is active,
    // and its texture allows it.
    int Dynamic = J.S->DLightFrame == W->Frame && W->Lights->NumActive > 0 &&
                  !(J.Tex->Flags & BSP_TEX_NO_DYNAMIC);
    if (!Dynamic && !(J.S->Flags & SURFACE_STYLED)) {
        // An unlit, unstyled face points straight into the file data or ZeroImage, with no copy
        // into the shared buffer.
        J.S->Info.RGBLight[0] = (uint8_t *)FileImage(&J);
    } else {
        if (E)
            E->FrameStats[ENGINE_STAT_LIGHTMAPS]++;
        // Styled or lit faces are rebuilt on every call. Result then tells whether the rebuilt
        // image could differ.
        Result = AddStyles(&J);
        if (Dynamic && AddDynamic(&J))
            Result = 1;
        StoreImage(&J);
    }
    // Cleared on every call, so a fog map from an earlier call never stays attached.
    J.S->Info.RGBLight[1] = NULL;
    if (FogMap(&J)) {
        J.S->Info.RGBLight[1] = FogImage;
        Result = 1;
    }
    if (Changed)
        *Changed = Result;
    return 1;
}

void Lightmap_Setup(LightmapInfo *Info, int32_t *Changed)
{
    // Does nothing until Light_SetCurrent has named a world.
    Lightmap_SetupFor(CurrentEngine, CurrentWorld, Info, Changed);
}

/* ---- sampling ---- */

int Lightmap_Sample(Surface *S, const Vec3 *Pos, Vec3 *Color)
{
    // Samples only the current world's surfaces, and gives the lightmap's bytes 0..255 in Color,
    // without fog.
    World *W = CurrentWorld;
    if (!S || !IsSurfaceOf(W, &S->Info) || !(S->Flags & SURFACE_LIGHTMAP))
        return 0;
    const BspTexInfo *T = &W->Bsp.TexInfos[S->TexInfo];
    /* luxel s covers texture positions MinU16 + 16s - 8 up to + 8 */
    float A = Vec3_Dot(Pos, &T->UVec) - (float)S->Info.MinU + SURFACE_LUXEL / 2;
    float B = Vec3_Dot(Pos, &T->VVec) - (float)S->Info.MinV + SURFACE_LUXEL / 2;
    if (!(A >= 0.0f && B >= 0.0f && A < (float)(SURFACE_LUXEL * S->Info.Width) &&
          B < (float)(SURFACE_LUXEL * S->Info.Height)))
        return 0;
    /* the light of this face now, not whatever the shared buffer last held */
    Lightmap_SetupFor(CurrentEngine, W, &S->Info, NULL);
    int32_t U = (int32_t)(A / SURFACE_LUXEL), V = (int32_t)(B / SURFACE_LUXEL);
    // A is already below Width luxels, so the clamp only catches float rounding at the far edge.
    if (U >= S->Info.Width)
        U = S->Info.Width - 1;
    if (V >= S->Info.Height)
        V = S->Info.Height - 1;
    const uint8_t *P = S->Info.RGBLight[0] + (V * S->Info.Width + U) * 3;
    Vec3_Set(Color, P[0], P[1], P[2]);
    return 1;
}
