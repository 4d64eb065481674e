/*
 * puppet.cpp - drawing and lighting one actor instance.
 */
#include "Actor/Puppet.h"

#include "Engine/BitmapList.h"
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Entities/Entities.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "World/Light.h"
#include "World/PolyClip.h"
#include "World/World.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "Actor/puppet"

// Only materials whose body name starts with this prefix get their UVs shifted by MapEnvironment
// while Supercede is set.
#define PUPPET_ENV_PREFIX   "env_"
/* How far down the floor is looked for. */
#define PUPPET_FLOOR_RAY    30000.0f
/* Floor light is a hint of the surroundings, never a floodlight. */
#define PUPPET_FLOOR_MAX    0.3f
/* A face's box is widened by this when the hit point is matched to it. */
#define PUPPET_FACE_SLACK   0.5f
// The alpha given to all four shadow corners; DrawShadow submits them with RF_ALPHA.
#define PUPPET_SHADOW_ALPHA 160.0f
/* The shadow floats this far above the floor so the floor cannot hide it. */
#define PUPPET_SHADOW_LIFT  1.0f
/* The world's "light" entities: at most this many are looked at, and a
   light without a "light" value reaches as far as the level builder lit. */
#define PUPPET_STATIC_MAX   64
#define PUPPET_STATIC_RADIUS 300.0f

// A puppet's own copy of one body material. LightVertex multiplies the lighting fractions by R, G
// and B, so a 0-255 colour comes out as a 0-255 vertex colour. Bmp holds a reference taken by
// TakeBitmap, and Registered records whether World_AddBitmap succeeded, so that ReleaseMaterial
// removes from the world only what was added to it.
typedef struct PuppetMaterial {
    float       R, G, B;        /* 0-255 */
    Bitmap     *Bmp;
    int32_t     Registered;
    const char *Name;           /* the body's */
} PuppetMaterial;

/* A light gathered at a lighting point. */
typedef struct PuppetLight {
    // Zero when AtPoint is set; LightVertex then uses a dot of 1 instead of this.
    Vec3  Dir;                  /* unit, from the point to the light */
    Vec3  Color;                /* attenuated, fractions */
    // The sort key for Insert, so that the nearest lights are kept when the list is full.
    float DistSquared;
    float Radius;
    int32_t AtPoint;            /* no direction: lights every side */
} PuppetLight;

struct Puppet {
    BodyInst       *Inst;
    World          *Home;
    PuppetMaterial *Materials;
    int32_t         MaterialCount;
    // Lights kept per lighting point. The options setter caps this at PUPPET_LIGHTS_PER_BONE, and
    // zero turns off both dynamic gathering and per-bone lighting.
    int32_t         MaxDynamicLights;
    // The bone whose joint position is the lighting point; SetupLighting treats any value outside
    // -1 to bone count minus one as -1.
    int32_t         LightingBone;
    int32_t         UseFill;
    Vec3            FillNormal;
    // FillColor and Ambient are stored as fractions; the setter divides 0-255 input by 255 and the
    // getter multiplies back.
    Vec3            FillColor;
    Vec3            Ambient;
    int32_t         AmbientFromFloor;
    int32_t         PerBoneLighting;
    // StaticReserved is only stored and returned by the static lighting options.
    int32_t         UseStatic, TraceStatic, StaticReserved;
    int32_t         UseEnv, Supercede;
    // MaterialFactor scales the body's own UVs; EnvMaterialFactor is the normal's weight for
    // "env_" materials when Supercede is set, EnvFactor its weight for every material when it is
    // not.
    float           EnvFactor, EnvMaterialFactor, MaterialFactor;
    int32_t         Shadow;
    float           ShadowSize;
    PuppetMaterial  ShadowMat;      /* its bitmap, registered like a material's */
    int32_t         ShadowBone;
    // The alpha of every body triangle vertex; SetDefaults sets it to PUPPET_VERTEX_ALPHA.
    float           VertexAlpha;
};

/* The bone lighting cache, shared by every puppet. */
typedef struct BoneLights {
    // The number of valid entries in Lights, at most the puppet's MaxDynamicLights.
    int32_t     Count;
    PuppetLight Lights[PUPPET_LIGHTS_PER_BONE];
} BoneLights;

// Indexed by bone. FillCache grows it and never shrinks it; FreeCacheIfLast frees it once no
// puppet is alive.
static BoneLights *Cache;
// The number of bones Cache has room for, not the number filled by the last draw; LightVertex
// bounds-checks against it.
static int32_t     CacheBones;
// Raised in Puppet_Create right after allocation and lowered in Puppet_Destroy, so a puppet that
// fails midway still balances it.
static int32_t     LivePuppets;

/* ---------------------------------------------------------------- materials */

static void ReleaseMaterial(Puppet *P, PuppetMaterial *M)
{
    // A zeroed material, as ShadowMat is until a shadow is set, passes through with nothing done,
    // which lets Puppet_Destroy release it unconditionally.
    if (M->Bmp && M->Registered && P->Home)
        World_RemoveBitmap(P->Home, M->Bmp);
    if (M->Bmp)
        Bitmap_Destroy(&M->Bmp);
    M->Registered = 0;
}

// Stores B and adds a reference before registering, so on failure the material still owns B with
// Registered 0 and a later ReleaseMaterial drops only the reference. A null bitmap counts as
// success; without a world the bitmap is referenced but never registered.
static int TakeBitmap(Puppet *P, PuppetMaterial *M, Bitmap *B)
{
    M->Bmp = B;
    if (!B)
        return 1;
    Bitmap_CreateRef(B);
    if (P->Home) {
        if (!World_AddBitmap(P->Home, B)) {
            ERRORLOG_ADD(-1, "bitmap not registered");
            return 0;
        }
        M->Registered = 1;
    }
    return 1;
}

// Returns 1 on success, including a body with no materials; 0 when allocation fails; and -1 when a
// bitmap could not be registered, which TakeBitmap has already logged. Puppet_Create uses the -1
// to avoid logging twice. On -1 the array keeps its count, so Puppet_Destroy releases the bitmaps
// already taken.
static int CopyMaterials(Puppet *P, Body *B)
{
    P->MaterialCount = Body_GetMaterialCount(B);
    if (!P->MaterialCount)
        return 1;
    P->Materials = (PuppetMaterial *)Ram_AllocateClear((size_t)P->MaterialCount * sizeof(PuppetMaterial));
    if (!P->Materials) {
        P->MaterialCount = 0;
        return 0;
    }
    for (int32_t I = 0; I < P->MaterialCount; I++) {
        PuppetMaterial *M = &P->Materials[I];
        Bitmap         *Bmp;
        Body_GetMaterial(B, I, &M->Name, &Bmp, &M->R, &M->G, &M->B);
        if (!TakeBitmap(P, M, Bmp))
            return -1;
    }
    return 1;
}

// Fields not set here stay zero from Ram_AllocateClear, so environment mapping, static lights,
// per-bone lighting and the shadow start off.
static void SetDefaults(Puppet *P)
{
    P->MaxDynamicLights = 3;
    P->LightingBone     = -1;
    P->UseFill          = 1;
    Vec3_Set(&P->FillNormal, -0.2f, 1.0f, 0.4f);
    // The length of (-0.2, 1, 0.4) is about 1.095, so the unit normal is about (-0.18, 0.91,
    // 0.37): mostly up, slightly forward.
    Vec3_Normalize(&P->FillNormal);
    Vec3_Set(&P->FillColor, 0.25f, 0.25f, 0.25f);
    Vec3_Set(&P->Ambient, 0.1f, 0.1f, 0.1f);
    P->AmbientFromFloor  = 1;
    P->Supercede         = 1;
    P->EnvMaterialFactor = 1.0f;
    P->MaterialFactor    = 1.0f;
    P->ShadowBone        = -1;
    P->VertexAlpha       = PUPPET_VERTEX_ALPHA;
}

static void FreeCacheIfLast(void)
{
    if (LivePuppets > 0)
        return;
    // The per-bone light cache is freed only here, after the last puppet is gone.
    Ram_Free(Cache);
    Cache      = nullptr;
    CacheBones = 0;
}

Puppet *Puppet_Create(Body *B, World *W)
{
    Puppet *P;
    int     Copied;

    if (!Body_IsValid(B)) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    P = (Puppet *)Ram_AllocateClear(sizeof(Puppet));
    if (!P) {
        ERRORLOG_ADD(PUPPET_ERR_CREATE, nullptr);
        return nullptr;
    }
    // Counted before anything can fail, because every failure path below goes through
    // Puppet_Destroy, which lowers the count.
    LivePuppets++;
    P->Home = W;
    SetDefaults(P);
    Copied  = CopyMaterials(P, B);
    // The instance is made only when every material was copied, so a null Inst marks any earlier
    // failure.
    P->Inst = Copied == 1 ? BodyInst_Create(B) : nullptr;
    if (!P->Inst) {
        // A -1 from CopyMaterials was already logged by TakeBitmap.
        if (Copied != -1)
            ERRORLOG_ADD(PUPPET_ERR_CREATE, nullptr);
        Puppet_Destroy(&P);
        return nullptr;
    }
    return P;
}

void Puppet_Destroy(Puppet **PP)
{
    Puppet *P;

    if (!PP || !*PP)
        return;
    P = *PP;
    // Materials are released before the puppet memory is freed, because ReleaseMaterial reads
    // P->Home.
    BodyInst_Destroy(&P->Inst);
    for (int32_t I = 0; I < P->MaterialCount; I++)
        ReleaseMaterial(P, &P->Materials[I]);
    Ram_Free(P->Materials);
    ReleaseMaterial(P, &P->ShadowMat);
    Ram_Free(P);
    *PP = nullptr;
    // The count drops before the cache check, so destroying the last puppet frees the shared
    // cache.
    LivePuppets--;
    FreeCacheIfLast();
}

BodyInst *Puppet_GetBodyInst(const Puppet *P)
{
    return P ? P->Inst : nullptr;
}

int32_t Puppet_GetMaterialCount(const Puppet *P)
{
    return P ? P->MaterialCount : 0;
}

int Puppet_SetMaterial(Puppet *P, int32_t Index, Bitmap *Bmp, float Red, float Green, float Blue)
{
    PuppetMaterial *M;

    // An index outside 0 to MaterialCount minus one is logged and rejected.
    if (!P || Index < 0 || Index >= P->MaterialCount) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    M = &P->Materials[Index];
    if (Bmp)
        Bitmap_CreateRef(Bmp);      /* kept alive should it be the one released */
    // Without the extra reference taken above, setting a material to the bitmap it already holds
    // would drop that bitmap's last reference here, before TakeBitmap could take it again.
    ReleaseMaterial(P, M);
    M->R = Red, M->G = Green, M->B = Blue;
    // On failure the material still holds Bmp with its own reference from TakeBitmap; only the
    // temporary reference is dropped.
    if (!TakeBitmap(P, M, Bmp)) {
        Bitmap_Destroy(&Bmp);
        return 0;
    }
    if (Bmp)
        Bitmap_Destroy(&Bmp);
    return 1;
}

int Puppet_GetMaterial(const Puppet *P, int32_t Index, const char **Name, Bitmap **Bmp, float *Red,
                       float *Green, float *Blue)
{
    const PuppetMaterial *M;

    if (!P || Index < 0 || Index >= P->MaterialCount) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // Any null out-pointer is skipped. The bitmap is returned as it is stored, with no reference
    // added.
    M = &P->Materials[Index];
    if (Name) *Name = M->Name;
    if (Bmp) *Bmp = M->Bmp;
    if (Red) *Red = M->R;
    if (Green) *Green = M->G;
    if (Blue) *Blue = M->B;
    return 1;
}

/* ---------------------------------------------------------------- options */

int Puppet_SetLightingOptions(Puppet *P, int UseFill, const Vec3 *FillNormal, float FillRed,
                              float FillGreen, float FillBlue, float AmbientRed, float AmbientGreen,
                              float AmbientBlue, int AmbientFromFloor, int32_t MaxDynamicLights,
                              int32_t LightingBone, int PerBoneLighting)
{
    // Colours arrive as 0-255 and are stored as fractions; for example a fill red of 64 is stored
    // as 0.251. The fill normal is not normalized here, because SetupLighting normalizes it after
    // rotating it.
    const float Fraction = 1.0f / 255.0f;

    // A negative light count is rejected. LightingBone is not checked here; SetupLighting
    // validates it at draw time.
    if (!P || !FillNormal || MaxDynamicLights < 0) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    P->UseFill    = UseFill;
    P->FillNormal = *FillNormal;
    Vec3_Set(&P->FillColor, FillRed * Fraction, FillGreen * Fraction, FillBlue * Fraction);
    Vec3_Set(&P->Ambient, AmbientRed * Fraction, AmbientGreen * Fraction, AmbientBlue * Fraction);
    P->AmbientFromFloor = AmbientFromFloor;
    /* Never more than a bone's cache can hold. */
    P->MaxDynamicLights = MaxDynamicLights > PUPPET_LIGHTS_PER_BONE ? PUPPET_LIGHTS_PER_BONE : MaxDynamicLights;
    P->LightingBone     = LightingBone;
    P->PerBoneLighting  = PerBoneLighting;
    return 1;
}

int Puppet_GetLightingOptions(const Puppet *P, int *UseFill, Vec3 *FillNormal, float *FillRed,
                              float *FillGreen, float *FillBlue, float *AmbientRed, float *AmbientGreen,
                              float *AmbientBlue, int *AmbientFromFloor, int32_t *MaxDynamicLights,
                              int32_t *LightingBone, int *PerBoneLighting)
{
    if (!P) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    if (UseFill) *UseFill = P->UseFill;
    if (FillNormal) *FillNormal = P->FillNormal;
    // Stored fractions are turned back into 0-255, so a value set with SetLightingOptions reads
    // back unchanged apart from float rounding.
    if (FillRed) *FillRed = P->FillColor.X * 255.0f;
    if (FillGreen) *FillGreen = P->FillColor.Y * 255.0f;
    if (FillBlue) *FillBlue = P->FillColor.Z * 255.0f;
    if (AmbientRed) *AmbientRed = P->Ambient.X * 255.0f;
    if (AmbientGreen) *AmbientGreen = P->Ambient.Y * 255.0f;
    if (AmbientBlue) *AmbientBlue = P->Ambient.Z * 255.0f;
    if (AmbientFromFloor) *AmbientFromFloor = P->AmbientFromFloor;
    if (MaxDynamicLights) *MaxDynamicLights = P->MaxDynamicLights;
    if (LightingBone) *LightingBone = P->LightingBone;
    if (PerBoneLighting) *PerBoneLighting = P->PerBoneLighting;
    return 1;
}

int Puppet_SetStaticLightingOptions(Puppet *P, int UseStatic, int Trace, int32_t Reserved)
{
    if (!P) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    P->UseStatic = UseStatic, P->TraceStatic = Trace, P->StaticReserved = Reserved;
    return 1;
}

int Puppet_GetStaticLightingOptions(const Puppet *P, int *UseStatic, int *Trace, int32_t *Reserved)
{
    if (!P) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    if (UseStatic) *UseStatic = P->UseStatic;
    if (Trace) *Trace = P->TraceStatic;
    if (Reserved) *Reserved = P->StaticReserved;
    return 1;
}

int Puppet_SetEnvironmentOptions(Puppet *P, int Use, int Supercede, float Factor, float EnvFactor,
                                 float MaterialFactor)
{
    if (!P) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    P->UseEnv = Use, P->Supercede = Supercede;
    P->EnvFactor = Factor, P->EnvMaterialFactor = EnvFactor, P->MaterialFactor = MaterialFactor;
    return 1;
}

int Puppet_GetEnvironmentOptions(const Puppet *P, int *Use, int *Supercede, float *Factor, float *EnvFactor,
                                 float *MaterialFactor)
{
    if (!P) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    if (Use) *Use = P->UseEnv;
    if (Supercede) *Supercede = P->Supercede;
    if (Factor) *Factor = P->EnvFactor;
    if (EnvFactor) *EnvFactor = P->EnvMaterialFactor;
    if (MaterialFactor) *MaterialFactor = P->MaterialFactor;
    return 1;
}

int Puppet_SetShadow(Puppet *P, int Enabled, float Size, Bitmap *Bmp, int32_t Bone)
{
    if (!P) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    /* The bitmap is registered with the world like the materials' so
       that it has a driver copy to be drawn with. */
    if (Bmp)
        Bitmap_CreateRef(Bmp);      /* kept alive should it be the one released */
    // The same extra reference as in Puppet_SetMaterial protects a bitmap that is both the old
    // shadow and the new one.
    ReleaseMaterial(P, &P->ShadowMat);
    P->Shadow = Enabled, P->ShadowSize = Size, P->ShadowBone = Bone;
    // The options are applied even when registration fails; only the return value reports the
    // failure.
    int Taken = TakeBitmap(P, &P->ShadowMat, Bmp);
    if (Bmp)
        Bitmap_Destroy(&Bmp);
    return Taken;
}

/* ---------------------------------------------------------------- lighting */

/* The nearest lights first; insertion keeps the short list ordered. */
static void Insert(PuppetLight *List, int32_t *Count, int32_t Max, const PuppetLight *L)
{
    // Walks back from the end past every entry strictly farther than L, so a light at an equal
    // distance goes after those already listed. For example, with distances [4, 9, 25] and Max 3,
    // a new 16 lands at index 2 and overwrites 25. A light farther than everything in a full list
    // lands at Max and is dropped. With Count 2 and a new 1, Count grows to 3 and both entries
    // shift up.
    int32_t At = *Count;

    while (At > 0 && List[At - 1].DistSquared > L->DistSquared)
        At--;
    if (At >= Max)
        return;
    if (*Count < Max)
        (*Count)++;
    memmove(&List[At + 1], &List[At], (size_t)(*Count - 1 - At) * sizeof(PuppetLight));
    List[At] = *L;
}

static void GatherDynamic(const World *W, int32_t Max, const Vec3 *Point, PuppetLight *List, int32_t *Count)
{
    *Count = 0;
    // With no world, no light table or Max of zero, the list is left empty; SetupLighting relies
    // on this for a null world.
    if (!W || !W->Lights || Max <= 0)
        return;
    for (int32_t I = 0; I < LIGHT_MAX_DYNAMIC; I++) {
        const DynamicLight *D = &W->Lights->Lights[I];
        Vec3                ToLight;
        PuppetLight         L;
        float               Dist, D1, Fade;

        if (!D->Active)
            continue;
        Vec3_Subtract(&D->Pos, Point, &ToLight);
        Dist = Vec3_Length(&ToLight);
        // The strict test drops a light whose reach ends exactly at the point; the negated form
        // also drops a NaN distance.
        if (!(D->Radius > Dist))
            continue;
        // D1 clamps the distance used for fading to at least 1, so all points within one unit of a
        // light get the same fade.
        D1 = Dist < 1.0f ? 1.0f : Dist;
        /* Closer than 1 the direction is still a unit one; at the point
           itself there is none, and the light reaches every side. */
        L.AtPoint = Dist <= 0.0f;
        Vec3_Scale(&ToLight, L.AtPoint ? 0.0f : 1.0f / Dist, &L.Dir);
        /* A spot reaches points within its cone, measured from the light. */
        if (D->Spot && -Vec3_Dot(&L.Dir, &D->Dir) < D->CosCone)
            continue;
        // The division by 255 turns the light's 0-255 colour into fractions. For example, with
        // radius 200 and distance 50, Fade is 0.75/255, so a channel of 255 gives 0.75. The clamp
        // matters only when the radius is under 1: radius 0.5 at distance 0.2 gives D1 = 1 and a
        // negative fade, which becomes 0.
        Fade = (1.0f - D1 / D->Radius) / 255.0f;
        if (Fade < 0.0f)
            Fade = 0.0f;
        Vec3_Set(&L.Color, D->Color.R * Fade, D->Color.G * Fade, D->Color.B * Fade);
        L.DistSquared = Dist * Dist;
        L.Radius      = D->Radius;
        Insert(List, Count, Max, &L);
    }
}

/* Position, reach and colour (0-255) of a "light" entity; colours given as
   fractions (every channel at most 1) are scaled up. */
static int StaticLight(Entity *E, Vec3 *Pos, float *Radius, Vec3 *Color)
{
    // Returns 0, and the entity is skipped, when there is no origin made of three numbers or when
    // "light" is present but does not parse. For example, "light" "200" gives a reach of 200.
    const char *Origin = Entity_GetStringValue(E, "origin");
    const char *Light  = Entity_GetStringValue(E, "light");
    const char *Tint   = Entity_GetStringValue(E, "_color");
    float       R, G, B;

    if (!Origin || sscanf(Origin, "%f %f %f", &Pos->X, &Pos->Y, &Pos->Z) != 3)
        return 0;
    *Radius = PUPPET_STATIC_RADIUS;
    if (Light && sscanf(Light, "%f", Radius) != 1)
        return 0;
    Vec3_Set(Color, 255.0f, 255.0f, 255.0f);
    // "1 0.5 0" has every channel at most 1 and becomes (255, 127.5, 0); "255 128 0" is kept as it
    // is. A missing or malformed "_color" leaves the light white.
    if (Tint && sscanf(Tint, "%f %f %f", &R, &G, &B) == 3) {
        float Scale = (R <= 1.0f && G <= 1.0f && B <= 1.0f) ? 255.0f : 1.0f;
        Vec3_Set(Color, R * Scale, G * Scale, B * Scale);
    }
    return 1;
}

static void GatherStatic(const Puppet *P, World *W, const Vec3 *Point, PuppetLight *List, int32_t *Count)
{
    /* Lights without a type definition of their class are found among
       all entities by their class name. */
    EntitySet *Class = World_GetEntitySet(W, "light");
    // With a "light" entity set, every entity in it is taken; otherwise all entities are walked
    // and filtered by classname below.
    EntitySet *Set   = Class ? Class : World_GetEntitySet(W, nullptr);
    int32_t    Seen  = 0;

    *Count = 0;
    for (Entity *E = EntitySet_GetNextEntity(Set, nullptr); E && Seen < PUPPET_STATIC_MAX;
         E = EntitySet_GetNextEntity(Set, E)) {
        Vec3        Pos, Color, ToLight;
        float       Radius, Dist, D1, Fade;
        PuppetLight L;
        const char *Name = Entity_GetStringValue(E, "classname");
        if (!Class && (!Name || strcmp(Name, "light") != 0))
            continue;
        // Seen counts light entities examined, not lights accepted, so the loop stops after 64
        // lights whether or not they reach the point.
        Seen++;
        if (!StaticLight(E, &Pos, &Radius, &Color))
            continue;
        Vec3_Subtract(&Pos, Point, &ToLight);
        Dist = Vec3_Length(&ToLight);
        // With TraceStatic set, a light whose ray to the point is blocked by world geometry is
        // dropped.
        if (!(Radius > Dist) || (P->TraceStatic && World_RayBlocked(W, Point, &Pos)))
            continue;
        D1        = Dist < 1.0f ? 1.0f : Dist;
        L.AtPoint = Dist <= 0.0f;
        Vec3_Scale(&ToLight, L.AtPoint ? 0.0f : 1.0f / Dist, &L.Dir);
        Fade = (1.0f - D1 / Radius) / 255.0f;
        Vec3_Scale(&Color, Fade, &L.Color);
        L.DistSquared = Dist * Dist;
        L.Radius      = Radius;
        // The cap matches LightSetup.Static, and since at most 64 entities are seen, the list
        // never overflows.
        Insert(List, Count, PUPPET_STATIC_MAX, &L);
    }
}

static int FillCache(Puppet *P, const World *W, const XFArray *Bones)
{
    int32_t          Count = XFArray_GetCount(Bones);
    const Transform *X     = XFArray_GetConstElements(Bones);

    // The cache only grows, to the largest bone count drawn so far; a fresh block has no valid
    // counts until the loop below fills it.
    if (Count > CacheBones) {
        BoneLights *Grown = (BoneLights *)Ram_Reallocate(Cache, (size_t)Count * sizeof(BoneLights));
        if (!Grown) {
            ERRORLOG_ADD(PUPPET_ERR_RENDER, "Failed to allocate space for bone lighting info cache");
            return 0;
        }
        Cache      = Grown;
        CacheBones = Count;
    }
    for (int32_t I = 0; I < Count; I++)
        GatherDynamic(W, P->MaxDynamicLights, &X[I].T, Cache[I].Lights, &Cache[I].Count);
    return 1;
}

/* ---------------------------------------------------------------- the floor */

typedef struct FloorHit {
    Vec3    Impact;
    Vec3    Normal;         /* facing the point the ray came from */
    // The node that was hit; FloorLight searches its faces.
    int32_t Node;
} FloorHit;

static int PointInSolid(World *W, const Vec3 *Point)
{
    int32_t Leaf;

    // A failed leaf lookup or an out-of-range leaf index counts as not solid.
    if (!World_GetLeaf(W, Point, &Leaf) || Leaf < 0 || Leaf >= W->Bsp.NumLeaves)
        return 0;
    return (W->Bsp.Leaves[Leaf].Contents & WORLD_CONTENTS_SOLID) != 0;
}

static int FindFloor(World *W, const Vec3 *Point, FloorHit *Hit)
{
    Vec3    Down = *Point;
    int32_t PlaneNum, Side;

    // The ray runs straight down along -Y; a floor more than PUPPET_FLOOR_RAY below the point is
    // not found.
    Down.Y -= PUPPET_FLOOR_RAY;
    // A point inside solid geometry has no floor, so that a ray starting inside a wall does not
    // sample that wall.
    if (!W || PointInSolid(W, Point) || !World_RayHitWorld(W, Point, &Down, &Hit->Impact, &Hit->Node, &PlaneNum, &Side))
        return 0;
    Hit->Normal = W->Bsp.Planes[PlaneNum].Normal;
    // Side selects the plane's back face, so the normal is flipped to face the point the ray came
    // from.
    if (Side)
        Vec3_Negate(&Hit->Normal);
    return 1;
}

/* The light of the lightmapped face of the hit node under the impact. */
static int FloorLight(World *W, const FloorHit *Hit, Vec3 *Color)
{
    // Takes the first lightmapped face of the node whose box, widened by PUPPET_FACE_SLACK,
    // contains the impact and whose lightmap sample succeeds. It returns 0 when none does.
    const BspNode *N = &W->Bsp.Nodes[Hit->Node];

    for (int32_t F = N->FirstFace; F < N->FirstFace + N->NumFaces; F++) {
        Surface *S = Surface_Get(W, F);
        if (!S || !(S->Flags & SURFACE_LIGHTMAP))
            continue;
        if (Hit->Impact.X < S->Mins.X - PUPPET_FACE_SLACK || Hit->Impact.X > S->Maxs.X + PUPPET_FACE_SLACK ||
            Hit->Impact.Y < S->Mins.Y - PUPPET_FACE_SLACK || Hit->Impact.Y > S->Maxs.Y + PUPPET_FACE_SLACK ||
            Hit->Impact.Z < S->Mins.Z - PUPPET_FACE_SLACK || Hit->Impact.Z > S->Maxs.Z + PUPPET_FACE_SLACK)
            continue;
        if (Lightmap_Sample(S, &Hit->Impact, Color))
            return 1;
    }
    return 0;
}

/* The ambient from the floor below Point, or the option's when there is none. */
static void FloorAmbient(const Puppet *P, Engine *E, World *W, const Camera *C, const Vec3 *Point, Vec3 *Out)
{
    FloorHit Hit;
    Vec3     Light, Eye;

    *Out = P->Ambient;
    // Out already holds the option's ambient, so any failure below keeps that value.
    if (!FindFloor(W, Point, &Hit))
        return;
    /* Sampling reads the lighting's current world: this one, seen from here. */
    Camera_GetPos(C, &Eye);
    Light_SetCurrent(E, W, &Eye);
    if (!FloorLight(W, &Hit, &Light))
        return;
    // The floor light replaces the option's ambient rather than adding to it, and each channel is
    // capped separately. For example, a floor colour of (200, 40, 0) gives (0.3, 0.157, 0).
    Vec3_Set(Out, fminf(Light.X / 255.0f, PUPPET_FLOOR_MAX), fminf(Light.Y / 255.0f, PUPPET_FLOOR_MAX),
             fminf(Light.Z / 255.0f, PUPPET_FLOOR_MAX));
}

typedef struct LightSetup {
    // Ambient holds fractions: the option's ambient, or the capped floor light.
    Vec3              Ambient;
    Vec3              FillNormal;       /* in world space */
    // Lights is used only when PerBone is off; Static is used for every vertex either way.
    PuppetLight       Lights[PUPPET_LIGHTS_PER_BONE];
    int32_t           Count;
    PuppetLight       Static[PUPPET_STATIC_MAX];
    int32_t           StaticCount;
    int32_t           PerBone;
} LightSetup;

/* Here rather than Vec3_Dot: an exported call cannot be inlined in the
   per-corner loop. */
static inline float Dot3(const Vec3 *A, const Vec3 *B)
{
    return A->X * B->X + A->Y * B->Y + A->Z * B->Z;
}

static inline void AddScaled(Vec3 *C, float S, const Vec3 *V)
{
    // Adds S times V to C, channel by channel.
    C->X += S * V->X, C->Y += S * V->Y, C->Z += S * V->Z;
}

static inline float Clamp255(float X)
{
    // Keeps a lit channel within 0-255 after the material colour has been applied.
    return X < 0.0f ? 0.0f : (X > 255.0f ? 255.0f : X);
}

static void LightVertex(const Puppet *P, const LightSetup *S, const Vec3 *N, int32_t Bone,
                        const PuppetMaterial *M, TLVertex *V)
{
    // Sums the ambient, the fill light and every gathered light, weighting the fill and each light
    // by the cosine of the normal against its direction and skipping any that face away. The sum
    // is then multiplied by the material colour. For example, an ambient of 0.1, a fill of 0.25 at
    // dot 0.5 (0.125) and a light of 0.75 at dot 0.8 (0.6) give 0.825; with a material red of 200
    // the vertex red is 165.
    Vec3               C = S->Ambient;
    const PuppetLight *List  = S->Lights;
    int32_t            Count = S->Count;
    float              Dot;

    if (P->UseFill && (Dot = Dot3(N, &S->FillNormal)) > 0.0f)
        AddScaled(&C, Dot, &P->FillColor);
    // A vertex whose bone is outside the cache falls back to S->Lights, which holds no lights when
    // PerBone is set because SetupLighting skips gathering.
    if (S->PerBone && Bone >= 0 && Bone < CacheBones) {
        List  = Cache[Bone].Lights;
        Count = Cache[Bone].Count;
    }
    for (int32_t I = 0; I < Count; I++)
        if ((Dot = List[I].AtPoint ? 1.0f : Dot3(N, &List[I].Dir)) > 0.0f)
            AddScaled(&C, Dot, &List[I].Color);
    for (int32_t I = 0; I < S->StaticCount; I++)
        if ((Dot = S->Static[I].AtPoint ? 1.0f : Dot3(N, &S->Static[I].Dir)) > 0.0f)
            AddScaled(&C, Dot, &S->Static[I].Color);
    V->R = Clamp255(C.X * M->R);
    V->G = Clamp255(C.Y * M->G);
    V->B = Clamp255(C.Z * M->B);
}

static int SetupLighting(Puppet *P, Pose *Ps, Engine *E, World *W, const Camera *C, const XFArray *Bones,
                         LightSetup *S)
{
    Transform Point, Root;
    // The lighting bone's joint position is the single point from which the floor, the static
    // lights and, unless PerBone is set, the dynamic lights are measured.
    int32_t   Bone = P->LightingBone;

    if (Bone < -1 || Bone >= XFArray_GetCount(Bones))
        Bone = -1;
    Pose_GetJointTransform(Ps, Bone, &Point);
    Pose_GetJointTransform(Ps, POSE_ROOT, &Root);
    /* The fill light turns with the actor. */
    Transform_Rotate(&Root, &P->FillNormal, &S->FillNormal);
    Vec3_Normalize(&S->FillNormal);
    S->Ambient = P->Ambient;
    if (P->AmbientFromFloor && W)
        FloorAmbient(P, E, W, C, &Point.T, &S->Ambient);
    S->PerBone = P->PerBoneLighting && P->MaxDynamicLights > 0;
    // Both counts are zeroed first, so they are valid whichever gathering steps are skipped below.
    S->Count   = 0;
    S->StaticCount = 0;
    if (P->UseStatic && W)
        GatherStatic(P, W, &Point.T, S->Static, &S->StaticCount);
    // The per-bone path fills the shared cache instead of S->Lights, and its allocation failure
    // fails the whole draw.
    if (S->PerBone)
        return FillCache(P, W, Bones);
    GatherDynamic(W, P->MaxDynamicLights, &Point.T, S->Lights, &S->Count);
    return 1;
}

/* ---------------------------------------------------------------- drawing */

static void MapEnvironment(const Puppet *P, const PuppetMaterial *M, const Vec3 *N, TLVertex *V)
{
    // Scales the body's UVs by MaterialFactor, then shifts them by the normal's X and Y. For
    // example, with MaterialFactor 1, a factor of 0.5, N = (0.6, 0.8, 0) and UV (0.2, 0.3), the
    // result is (0.5, 0.7).
    float U = P->MaterialFactor * V->U, W = P->MaterialFactor * V->V;

    if (P->Supercede) {
        // With Supercede set, a material without the "env_" prefix returns here with its UVs
        // untouched, so MaterialFactor is not applied to it either.
        if (!M->Name || strncmp(M->Name, PUPPET_ENV_PREFIX, strlen(PUPPET_ENV_PREFIX)) != 0)
            return;
        V->U = U + N->X * P->EnvMaterialFactor;
        V->V = W + N->Y * P->EnvMaterialFactor;
        return;
    }
    V->U = U + N->X * P->EnvFactor;
    V->V = W + N->Y * P->EnvFactor;
}

/* Whether the screen rectangle misses the camera's rectangle. */
static int OffRect(const EngineRect *R, const Vec3 *Min, const Vec3 *Max)
{
    // Edges are inclusive: a rectangle that only touches the clipping rectangle still counts as on
    // it.
    return Max->X < (float)R->Left || Min->X > (float)R->Right || Max->Y < (float)R->Top ||
           Min->Y > (float)R->Bottom;
}

/* A visibility box that cannot be seen: behind the eye or off the rectangle. */
static int BoxHidden(const Camera *C, const Box3 *B)
{
    Vec3       Min = { FLT_MAX, FLT_MAX, FLT_MAX }, Max = { -FLT_MAX, -FLT_MAX, -FLT_MAX };
    EngineRect R;
    int        Near = 0;

    for (int I = 0; I < 8; I++) {
        Vec3 Corner = { (I & 1) ? B->Max.X : B->Min.X, (I & 2) ? B->Max.Y : B->Min.Y,
                        (I & 4) ? B->Max.Z : B->Min.Z };
        Vec3 View, Screen;
        Camera_TransformPoint(C, &Corner, &View);
        // The camera looks down -Z, so -View.Z is depth; a corner nearer than the near limit
        // counts as near.
        if (-View.Z < PUPPET_NEAR_DEPTH)
            Near++;
        Camera_Project(C, &View, &Screen);
        Min.X = fminf(Min.X, Screen.X), Min.Y = fminf(Min.Y, Screen.Y);
        Max.X = fmaxf(Max.X, Screen.X), Max.Y = fmaxf(Max.Y, Screen.Y);
    }
    if (Near == 8)
        return 1;
    /* Corners behind the eye project anywhere: only a box wholly in front
       can be judged by its rectangle. */
    Camera_GetClippingRect(C, &R);
    return Near == 0 && OffRect(&R, &Min, &Max);
}

typedef struct DrawState {
    Puppet        *P;
    Engine        *E;
    Camera        *C;
    // The clip frustum is null when the whole box lies on screen and beyond the near limit.
    const Frustum *Clip;        /* world space; null when nothing needs clipping */
    int32_t        ViewOnly;    /* Clip is the camera's own view and near limit */
    EngineRect     Rect;
    // NearZ is compared with the projected Z of body vertices in NeedsClip.
    float          NearZ;       /* the near limit as a projected depth */
    LightSetup     Light;
} DrawState;

/* With only the view to clip against, a triangle wholly inside needs none. */
static int NeedsClip(const DrawState *D, const BodyInstVertex *A, const BodyInstVertex *B,
                     const BodyInstVertex *C)
{
    // Body vertices are in screen space here. A triangle is clipped when any corner lies on or
    // beyond an edge of the rectangle or is nearer than NearZ. Through a portal frustum (ViewOnly
    // 0), every triangle is clipped.
    const BodyInstVertex *V[3] = { A, B, C };

    if (!D->Clip)
        return 0;
    if (!D->ViewOnly)
        return 1;
    for (int K = 0; K < 3; K++)
        if (V[K]->X <= (float)D->Rect.Left || V[K]->X >= (float)D->Rect.Right || V[K]->Y <= (float)D->Rect.Top ||
            V[K]->Y >= (float)D->Rect.Bottom || V[K]->Z < D->NearZ)
            return 1;
    return 0;
}

/* Clips in world space and projects what is left. */
static int SubmitClipped(DrawState *D, const TLVertex *World3, Bitmap *B, uint32_t Flags)
{
    // Clipping can add corners, so the triangle is copied into a buffer that holds POLY_MAX_VERTS.
    TLVertex Poly[POLY_MAX_VERTS];
    int      Count = 3;

    memcpy(Poly, World3, 3 * sizeof(TLVertex));
    // The all-ones mask tests every plane. A triangle clipped away entirely is not a failure and
    // returns 1.
    if (!Poly_ClipToFrustum(D->Clip, 0xFFFFFFFFu, Poly, &Count))
        return 1;
    // Clipping happens in world space, so the remaining corners are projected only afterwards, in
    // place.
    Camera_TransformAndProjectVertices(D->C, Poly, Poly, Count);
    return Engine_RenderPoly(D->E, Poly, Count, B, Flags);
}

static int DrawTriangles(DrawState *D)
{
    Puppet                 *P = D->P;
    int32_t                 Count, VCount, NCount;
    const BodyInstTriangle *T   = BodyInst_GetTriangles(P->Inst, &Count);
    const BodyInstVertex   *Vx  = BodyInst_GetVertices(P->Inst, &VCount);
    const Vec3             *Pos = BodyInst_GetWorldPositions(P->Inst, &VCount);
    const Vec3             *Nm  = BodyInst_GetNormals(P->Inst, &NCount);
    const PuppetMaterial   *M   = nullptr;
    int32_t                 Current = -1;
    int                     Result  = 1;

    for (int32_t I = 0; I < Count; I++) {
        // Vx holds screen-space corners; Pos holds the same vertices in world space, used only for
        // triangles that need clipping.
        const BodyInstVertex *A = &Vx[T[I].Vertex[0]], *B = &Vx[T[I].Vertex[1]], *C = &Vx[T[I].Vertex[2]];
        TLVertex              Tri[3];
        int                   Clip;

        // The Z of the screen-space cross product decides the winding. A triangle with a positive
        // value faces away and is skipped; one with zero area is still drawn.
        if ((C->Y - A->Y) * (B->X - A->X) - (C->X - A->X) * (B->Y - A->Y) > 0.0f)
            continue;
        /* Materials added to the body after the puppet was made have no copy here. */
        if (T[I].Material < 0 || T[I].Material >= P->MaterialCount)
            continue;
        // The material pointer is looked up again only when the index changes between triangles.
        if (T[I].Material != Current) {
            Current = T[I].Material;
            M       = &P->Materials[Current];
        }
        Clip = NeedsClip(D, A, B, C);
        for (int K = 0; K < 3; K++) {
            const BodyInstVertex *V = &Vx[T[I].Vertex[K]];
            const Vec3           *N = &Nm[T[I].Normal[K]];
            // The colour starts at zero and is set by LightVertex below, after any UV shift, from
            // each corner's own normal and bone.
            Tri[K] = { V->X, V->Y, V->Z, V->U, V->V, 0.0f, 0.0f, 0.0f, P->VertexAlpha };
            if (Clip)
                Tri[K].X = Pos[T[I].Vertex[K]].X, Tri[K].Y = Pos[T[I].Vertex[K]].Y,
                Tri[K].Z = Pos[T[I].Vertex[K]].Z;
            if (P->UseEnv)
                MapEnvironment(P, M, N, &Tri[K]);
            LightVertex(P, &D->Light, N, V->Bone, M, &Tri[K]);
        }
        // A failed submit marks the result but does not stop the loop, so the remaining triangles
        // are still drawn.
        if (!(Clip ? SubmitClipped(D, Tri, M->Bmp, 0) : Engine_RenderPoly(D->E, Tri, 3, M->Bmp, 0)))
            Result = 0;
    }
    return Result;
}

/* Two axes across the floor plane, each at right angles to the normal. */
static void FloorAxes(const Vec3 *Normal, Vec3 *A, Vec3 *B)
{
    // Crosses with X unless the normal is nearly along X, in which case it uses Z; this keeps the
    // cross product away from zero length. B is not normalized again and is a unit vector only
    // when Normal is.
    Vec3 Other = { 1.0f, 0.0f, 0.0f };

    if (fabsf(Normal->X) > 0.9f)
        Vec3_Set(&Other, 0.0f, 0.0f, 1.0f);
    Vec3_Cross(Normal, &Other, A);
    Vec3_Normalize(A);
    Vec3_Cross(A, Normal, B);
}

/* A square of the shadow bitmap on the floor below the shadow bone. */
static int DrawShadow(DrawState *D, Pose *Ps, World *W)
{
    Puppet   *P = D->P;
    Transform Bone;
    FloorHit  Hit;
    Vec3      A, B, Centre;
    TLVertex  Corner[4];
    const float Signs[4][2] = { { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 } };

    // A missing world, bone transform or floor means no shadow, which is not an error, so 1 is
    // returned.
    if (!W || !Pose_GetJointTransform(Ps, P->ShadowBone, &Bone) || !FindFloor(W, &Bone.T, &Hit))
        return 1;
    FloorAxes(&Hit.Normal, &A, &B);
    Vec3_MultiplyAdd(&Hit.Impact, PUPPET_SHADOW_LIFT, &Hit.Normal, &Centre);
    for (int K = 0; K < 4; K++) {
        Vec3 At;
        // Each corner is the centre plus or minus ShadowSize along both axes, so the square's side
        // is twice ShadowSize. Its UVs run from (0,0) at corner 0 to (1,1) at corner 2.
        Vec3_MultiplyAdd(&Centre, Signs[K][0] * P->ShadowSize, &A, &At);
        Vec3_MultiplyAdd(&At, Signs[K][1] * P->ShadowSize, &B, &At);
        Corner[K] = { At.X, At.Y, At.Z, K == 1 || K == 2 ? 1.0f : 0.0f, K >= 2 ? 1.0f : 0.0f,
                      0.0f, 0.0f, 0.0f, PUPPET_SHADOW_ALPHA };
    }
    // The square is split along the 0-2 diagonal: the first three corners form one triangle, and
    // corners 0, 2 and 3 the other.
    TLVertex Second[3] = { Corner[0], Corner[2], Corner[3] };
    return SubmitClipped(D, Corner, P->ShadowMat.Bmp, RF_ALPHA) &&
           SubmitClipped(D, Second, P->ShadowMat.Bmp, RF_ALPHA);
}

/* The camera's frustum with the near limit, in world space. */
static void NearFrustum(const Camera *C, Frustum *Out)
{
    Frustum Local;
    Plane   Near;

    Frustum_FromCamera(C, &Local);
    // A camera-space plane facing down -Z at PUPPET_NEAR_DEPTH is added before the frustum is
    // moved to world space.
    Vec3_Set(&Near.Normal, 0.0f, 0.0f, -1.0f);
    Near.Dist = PUPPET_NEAR_DEPTH;
    Near.Type = 0;
    Frustum_AddPlane(&Local, &Near);
    Frustum_ToWorld(&Local, C, Out);
}

static int Draw(Puppet *P, Pose *Ps, Engine *E, World *W, Camera *C, const Frustum *Through)
{
    DrawState      D;
    const XFArray *Bones;
    Vec3           Scale, Min, Max;
    float          Nearest;
    EngineRect     R;
    Frustum        Clip;

    // Counted before any culling, so actors that are culled below are still counted.
    E->FrameStats[ENGINE_STAT_ACTORS]++;
    Bones = Pose_GetAllTransforms(Ps);
    Pose_GetScale(Ps, &Scale);
    if (!BodyInst_Update(P->Inst, Bones, &Scale, C, 0)) {
        ERRORLOG_ADD(PUPPET_ERR_RENDER, nullptr);
        return 0;
    }
    // A failed box query draws nothing and is not an error.
    if (!BodyInst_GetBox(P->Inst, &Min, &Max, &Nearest))
        return 1;
    Camera_GetClippingRect(C, &R);
    // Culled only when the box is off the rectangle and wholly beyond the near limit; a box that
    // crosses the near limit may project anywhere.
    if (OffRect(&R, &Min, &Max) && Nearest >= PUPPET_NEAR_DEPTH)
        return 1;
    D.P = P, D.E = E, D.C = C, D.Clip = nullptr, D.ViewOnly = 0;
    D.Rect  = R;
    D.NearZ = PUPPET_NEAR_DEPTH * Camera_GetZScale(C);
    if (Through) {
        /* A frustum through a mirror or portal already holds the view's edges. */
        Clip = *Through;
        D.Clip = &Clip;
    } else if (!(Min.X > (float)R.Left && Max.X < (float)R.Right && Min.Y > (float)R.Top &&
                 Max.Y < (float)R.Bottom && Nearest >= PUPPET_NEAR_DEPTH)) {
        NearFrustum(C, &Clip);
        D.Clip     = &Clip;
        D.ViewOnly = 1;
    }
    if (!SetupLighting(P, Ps, E, W, C, Bones, &D.Light))
        return 0;
    if (!DrawTriangles(&D))
        return 0;
    if (!P->Shadow)
        return 1;
    /* The shadow is clipped like any triangle needing it. */
    if (!D.Clip) {
        NearFrustum(C, &Clip);
        D.Clip = &Clip;
    }
    return DrawShadow(&D, Ps, W);
}

static int Usable(const Puppet *P, const Pose *Ps, const Engine *E, const Camera *C)
{
    // P, Ps, E and C are required; W may be null, in which case there is no floor, no static
    // lighting and no dynamic lighting.
    if (P && Ps && E && C)
        return 1;
    ERRORLOG_ADD(-1, nullptr);
    return 0;
}

int Puppet_Render(Puppet *P, Pose *Ps, Engine *E, World *W, Camera *C, const Box3 *Box)
{
    if (!Usable(P, Ps, E, C))
        return 0;
    // The visibility box is checked before the body is updated, which is the cheaper rejection.
    if (Box && BoxHidden(C, Box))
        return 1;
    return Draw(P, Ps, E, W, C, nullptr);
}

int Puppet_RenderThroughFrustum(Puppet *P, Pose *Ps, Engine *E, World *W, Camera *C, const Frustum *F,
                                const Box3 *Box)
{
    uint32_t Mask = 0xFFFFFFFFu;
    Frustum  Both;

    if (!Usable(P, Ps, E, C) || !F) {
        if (P && !F)
            ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // A box outside F is skipped before the body is updated.
    if (Box && !Frustum_BoxVisible(F, Box, &Mask))
        return 1;
    /* Nothing nearer than the near limit is drawn, whatever the frustum. */
    NearFrustum(C, &Both);
    // The near frustum comes first, and F's planes are appended until Frustum_AddPlane refuses
    // one; that plane and any after it are not used.
    for (int32_t I = 0; I < F->Count; I++)
        if (!Frustum_AddPlane(&Both, &F->Planes[I]))
            break;
    return Draw(P, Ps, E, W, C, &Both);
}
