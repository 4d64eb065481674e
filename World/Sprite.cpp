/*
 * Sprite.cpp - sprites: their record, placement, texture coordinates,
 * lighting and drawing.
 *
 * The record keeps what drawing needs ready: the unit corners scaled by
 * the size, the texture coordinates of both sides, the corners in the
 * world and the light of each side.  The last two are rebuilt only when a
 * change marked them (CornersDirty, RelightNeeded), except that billboards
 * turn with the camera every draw and dynamic lights move every frame.
 */
#include "World/Sprite.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Bitmap/Bitmap.h"
#include "DriverInterface/DriverInterface.h"
#include "Engine/Frame.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "World/Light.h"
#include "World/PolyClip.h"
#include "World/Surface.h"
#include "World/World.h"

#define ERRORLOG_SOURCE "sprite"

#define SPRITE_CORNERS  4
// Each channel of a new sprite's ambient light starts at this value, on the 0 to 255 scale that
// Clamp later holds the side colors to.
#define SPRITE_AMBIENT  0.1f

typedef struct SpriteUV {
    float U, V;
} SpriteUV;

typedef struct SpriteRGB {
    float R, G, B;
} SpriteRGB;

struct Sprite {
    // References taken by Sprite_CreateRef beyond the creator's. It starts at 0 from the cleared
    // allocation, and Sprite_Destroy frees the sprite only once it is back at 0.
    int32_t    RefCount;
    Bitmap    *FrontBitmap;
    Bitmap    *BackBitmap;
    int32_t    ShowBack;
    int32_t    SameOrientation;
    int32_t    FaceCamera;
    // XForm.T is the sprite's position. Panels also use XForm's rotation, while billboards use
    // only its translation.
    Transform  XForm;
    // Set by Sprite_SetOffsetTransform only when the offset is not the identity, so an identity
    // offset costs no extra transform in BuildWorldPos, BuildNormal or BuildPanelCorners.
    int32_t    HasOffset;
    Transform  Offset;
    Vec3       WorldPos;
    float      Width, Height;
    // Local corners: the unit corners scaled by Width and Height. WorldCorners are derived from
    // them by PrepareCorners at draw time.
    float      Corners[SPRITE_CORNERS][2];
    Vec3       WorldCorners[SPRITE_CORNERS];
    float      TexRect[4];              /* Left, Bottom, Width, Height */
    SpriteUV   FrontUV[SPRITE_CORNERS];
    SpriteUV   BackUV[SPRITE_CORNERS];
    SpriteRGB  Ambient;
    int32_t    UseFillLight;
    SpriteRGB  FillColor;
    Vec3       FillDir;
    int32_t    UseFloorLight;
    int32_t    MaxDynamicLights;
    // Side colors on the 0 to 255 scale, written by Light. BackColor is only refreshed while the
    // back can be seen.
    SpriteRGB  FrontColor, BackColor;
    float      FrontAlpha, BackAlpha;
    // Points to the side from which the front is seen. For a panel it comes from BuildNormal; for
    // a billboard it is the camera's back direction, refreshed only while LightingActive.
    Vec3       Normal;
    // True while the fill light is on or MaxDynamicLights is above 0, that is, while lighting
    // depends on Normal.
    int32_t    LightingActive;
    // A box relative to WorldPos. Sprite_GetWorldBox adds WorldPos to both of its corners.
    Box3       Extents;
    int32_t    UserData;
    int32_t    CornersDirty;
    int32_t    RelightNeeded;
};

/* The unit corners, bottom-left, bottom-right, top-right, top-left as the
   front is seen. */
static const float UnitCorners[SPRITE_CORNERS][2] = { { 0.5f, -0.5f }, { -0.5f, -0.5f }, { -0.5f, 0.5f },
                                                      { 0.5f, 0.5f } };

/* ---------------------------------------------------------------- geometry */

static void BuildCorners(Sprite *S)
{
    // For example, with Width 2 and Height 3, unit corner 2 (-0.5, 0.5) becomes (-1, 1.5).
    for (int I = 0; I < SPRITE_CORNERS; I++) {
        S->Corners[I][0] = UnitCorners[I][0] * S->Width;
        S->Corners[I][1] = UnitCorners[I][1] * S->Height;
    }
}

/* The back side shows the same coordinates, or the front's mirrored left
   to right (corners 1, 0, 3, 2). */
static void BuildBackUV(Sprite *S)
{
    // This swaps corners 0 with 1 and 2 with 3, so each back corner takes the coordinates of the
    // front corner across the vertical edge.
    static const int Mirror[SPRITE_CORNERS] = { 1, 0, 3, 2 };
    for (int I = 0; I < SPRITE_CORNERS; I++)
        S->BackUV[I] = S->FrontUV[S->SameOrientation ? I : Mirror[I]];
}

static void BuildUV(Sprite *S)
{
    // V is 1 minus the rect's bottom, so the rect is measured from the texture's bottom. The
    // default rect (0, 0, 1, 1) gives the bottom corners V 1 and the top corners V 0; a rect
    // (0.25, 0.5, 0.5, 0.25) gives corner 0 (0.25, 0.5) and corner 2 (0.75, 0.25).
    float L = S->TexRect[0], B = S->TexRect[1], W = S->TexRect[2], H = S->TexRect[3];
    S->FrontUV[0] = { L, 1 - B };
    S->FrontUV[1] = { L + W, 1 - B };
    S->FrontUV[2] = { L + W, 1 - B - H };
    S->FrontUV[3] = { L, 1 - B - H };
    BuildBackUV(S);
}

/* A billboard sits at its position; a panel's rectangle is carried there
   by its offset as well. */
static void BuildWorldPos(Sprite *S)
{
    // A billboard ignores the offset entirely. A panel's offset translation is carried through
    // XForm, the same order BuildPanelCorners applies to the corners.
    if (S->FaceCamera || !S->HasOffset)
        S->WorldPos = S->XForm.T;
    else
        Transform_Point(&S->XForm, &S->Offset.T, &S->WorldPos);
}

// Copies column C of X's matrix. BuildNormal reads column 2 and BuildBillboardCorners reads
// columns 1 and 2.
static void Column(const Transform *X, int C, Vec3 *Out)
{
    Vec3_Set(Out, X->M[0][C], X->M[1][C], X->M[2][C]);
}

// Panel corners lie in the local Z = 0 plane, so the normal is the local Z column carried into the
// world by rotation only, then negated. Translations never affect it.
static void BuildNormal(Sprite *S)
{
    Vec3 Back;
    if (S->HasOffset) {
        Column(&S->Offset, 2, &Back);
        Transform_Rotate(&S->XForm, &Back, &Back);
    } else {
        Column(&S->XForm, 2, &Back);
    }
    Vec3_Scale(&Back, -1.0f, &S->Normal);
}

// Applies the offset first and XForm second, matching BuildWorldPos. It refreshes Normal at the
// same time, so SeenSide and the lighting see the same orientation as the corners.
static void BuildPanelCorners(Sprite *S)
{
    Vec3 Local[SPRITE_CORNERS];
    for (int I = 0; I < SPRITE_CORNERS; I++)
        Vec3_Set(&Local[I], S->Corners[I][0], S->Corners[I][1], 0.0f);
    if (S->HasOffset)
        Transform_Points(&S->Offset, Local, Local, SPRITE_CORNERS);
    Transform_Points(&S->XForm, Local, S->WorldCorners, SPRITE_CORNERS);
    BuildNormal(S);
}

/* The camera's back direction B (towards the viewer) and up U, upright
   against B; the corners span the camera's left B x U and U. */
static void BuildBillboardCorners(Sprite *S, const Camera *C, Vec3 *Back)
{
    Transform X;
    Vec3      Up, Left;
    Camera_GetWorldSpaceXForm(C, &X);
    Column(&X, 2, Back);
    Column(&X, 1, &Up);
    Vec3_MultiplyAdd(&Up, -Vec3_Dot(&Up, Back), Back, &Up);
    Vec3_Normalize(&Up);
    Vec3_Cross(Back, &Up, &Left);
    for (int I = 0; I < SPRITE_CORNERS; I++) {
        Vec3 P;
        Vec3_MultiplyAdd(&S->XForm.T, S->Corners[I][0], &Left, &P);
        Vec3_MultiplyAdd(&P, S->Corners[I][1], &Up, &S->WorldCorners[I]);
    }
}

static void PrepareCorners(Sprite *S, const Camera *C)
{
    // Billboards are rebuilt on every draw because the camera may have turned. Their lit sides
    // depend on Normal, and hence on the camera, only while LightingActive. Otherwise only a move,
    // which changes the floor sample, calls for a relight.
    if (S->FaceCamera) {
        Vec3 Back;
        BuildBillboardCorners(S, C, &Back);
        if (S->LightingActive) {
            S->Normal = Back;
            S->RelightNeeded = 1;
        } else if (S->CornersDirty && S->UseFloorLight) {
            S->RelightNeeded = 1;
        }
        S->CornersDirty = 0;
        return;
    }
    // Panels are rebuilt only after a change. A rebuild relights only when lighting or the floor
    // light can be affected by the new normal or position.
    if (!S->CornersDirty)
        return;
    BuildPanelCorners(S);
    if (S->LightingActive || S->UseFloorLight)
        S->RelightNeeded = 1;
    S->CornersDirty = 0;
}

// WorldPos is updated at once, because Sprite_GetWorldPosition, Sprite_GetWorldBox and the light
// gathering read it. The corners wait for the next draw.
static void Moved(Sprite *S)
{
    BuildWorldPos(S);
    S->CornersDirty = 1;
}

/* ---------------------------------------------------------------- creation */

/* A bitmap a sprite can hold: a whole picture, not a lock view of one. */
static int BitmapUsable(const Bitmap *B)
{
    // A null bitmap passes, so a side may be left without a picture.
    return !B || (!Bitmap_IsView(B) && Bitmap_Width(B) > 0 && Bitmap_Height(B) > 0);
}

// Both bitmaps are checked before anything is allocated, so a failure leaves no references taken.
Sprite *Sprite_Create(Bitmap *Front, Bitmap *Back)
{
    if (!BitmapUsable(Front) || !BitmapUsable(Back)) {
        ERRORLOG_ADD(SPRITE_ERROR_BITMAP, "sprite bitmap");
        return nullptr;
    }
    Sprite *S = (Sprite *)Ram_AllocateClear(sizeof(Sprite));
    if (!S) {
        ERRORLOG_ADD(SPRITE_ERROR_MEMORY, "sprite");
        return nullptr;
    }
    S->FrontBitmap = Front;
    S->BackBitmap = Back;
    // A bitmap shared by both sides gets one reference, matching Sprite_Destroy, which destroys a
    // shared bitmap once.
    if (Front)
        Bitmap_CreateRef(Front);
    if (Back && Back != Front)
        Bitmap_CreateRef(Back);
    S->ShowBack = 1;
    S->SameOrientation = 1;
    Transform_SetIdentity(&S->XForm);
    Transform_SetIdentity(&S->Offset);
    // WorldPos stays zero from the cleared allocation, matching the identity transform's
    // translation. Both dirty flags are set below, so the first draw builds the corners and lights
    // the sprite.
    S->Width = S->Height = 1.0f;
    BuildCorners(S);
    S->TexRect[2] = S->TexRect[3] = 1.0f;
    BuildUV(S);
    S->Ambient = { SPRITE_AMBIENT, SPRITE_AMBIENT, SPRITE_AMBIENT };
    S->FrontAlpha = S->BackAlpha = 255.0f;
    S->CornersDirty = 1;
    S->RelightNeeded = 1;
    return S;
}

// Each successful call must be matched by one Sprite_Destroy before the sprite is really freed.
int Sprite_CreateRef(Sprite *S)
{
    if (!S) {
        ERRORLOG_ADD(-1, "no sprite");
        return 0;
    }
    S->RefCount++;
    return 1;
}

// While references remain, only one is dropped and *SP keeps its value. The last call releases the
// bitmaps, frees the record and clears the caller's pointer. Only null input returns 0.
int Sprite_Destroy(Sprite **SP)
{
    if (!SP || !*SP)
        return 0;
    Sprite *S = *SP;
    if (S->RefCount > 0) {
        S->RefCount--;
        return 1;
    }
    if (S->BackBitmap && S->BackBitmap != S->FrontBitmap)
        Bitmap_Destroy(&S->BackBitmap);
    if (S->FrontBitmap)
        Bitmap_Destroy(&S->FrontBitmap);
    Ram_Free(S);
    *SP = nullptr;
    return 1;
}

// Checks only that the pointer is non-null.
int Sprite_IsValid(const Sprite *S)
{
    return S != nullptr;
}

// Returns the stored pointer without taking a reference on it.
Bitmap *Sprite_GetFrontBitmap(const Sprite *S)
{
    return S ? S->FrontBitmap : nullptr;
}

Bitmap *Sprite_GetBackBitmap(const Sprite *S)
{
    return S ? S->BackBitmap : nullptr;
}

/* ---------------------------------------------------------------- settings */

/* Every getter and setter starts here: a missing sprite or argument is an
   error of the caller's. */
static int Have(const void *S, const void *Argument)
{
    if (S && Argument)
        return 1;
    ERRORLOG_ADD(-1, "no sprite or no argument");
    return 0;
}

static int Have(const Sprite *S)
{
    return Have(S, S);
}

int Sprite_GetSides(const Sprite *S, int32_t *ShowBack, int32_t *SameOrientation)
{
    // Nothing is written unless the sprite and both outputs are present.
    if (!Have(S, ShowBack) || !Have(S, SameOrientation))
        return 0;
    *ShowBack = S->ShowBack;
    *SameOrientation = S->SameOrientation;
    return 1;
}

int Sprite_SetSides(Sprite *S, int32_t ShowBack, int32_t SameOrientation)
{
    if (!Have(S))
        return 0;
    // The back is turned on only after the flag is stored. The relight is needed because Light
    // leaves BackColor untouched while the back is hidden.
    if (ShowBack && !S->ShowBack)
        S->RelightNeeded = 1;
    // Flags are compared as booleans, so 2 and 1 count as equal and the back coordinates are not
    // rebuilt for them.
    if ((SameOrientation != 0) != (S->SameOrientation != 0)) {
        S->SameOrientation = SameOrientation != 0;
        BuildBackUV(S);
    }
    S->ShowBack = ShowBack != 0;
    return 1;
}

int32_t Sprite_GetFaceCamera(const Sprite *S)
{
    return S ? S->FaceCamera : 0;
}

int Sprite_SetFaceCamera(Sprite *S, int32_t On)
{
    if (!Have(S))
        return 0;
    // WorldCorners still hold billboard corners, so turning a billboard into a panel forces a
    // panel rebuild. Turning the billboard on needs none, because billboards rebuild on every
    // draw.
    if (!On)
        S->CornersDirty = 1;
    S->FaceCamera = On != 0;
    // Billboards ignore the offset, so WorldPos has to change with the mode.
    BuildWorldPos(S);
    return 1;
}

int Sprite_GetPosition(const Sprite *S, Vec3 *Pos)
{
    if (!Have(S, Pos))
        return 0;
    *Pos = S->XForm.T;
    return 1;
}

int Sprite_SetPosition(Sprite *S, const Vec3 *Pos)
{
    if (!Have(S, Pos))
        return 0;
    S->XForm.T = *Pos;
    Moved(S);
    return 1;
}

int Sprite_GetTransform(const Sprite *S, Transform *X)
{
    if (!Have(S, X))
        return 0;
    *X = S->XForm;
    return 1;
}

int Sprite_SetTransform(Sprite *S, const Transform *X)
{
    if (!Have(S, X))
        return 0;
    S->XForm = *X;
    Moved(S);
    return 1;
}

int Sprite_GetOffsetTransform(const Sprite *S, Transform *Offset)
{
    if (!Have(S, Offset))
        return 0;
    *Offset = S->Offset;
    return 1;
}

int Sprite_SetOffsetTransform(Sprite *S, const Transform *Offset)
{
    if (!Have(S, Offset))
        return 0;
    S->Offset = *Offset;
    // Stores the offset and moves the sprite even when the offset is the identity; only the
    // HasOffset flag differs.
    S->HasOffset = !Transform_IsIdentity(Offset);
    Moved(S);
    return 1;
}

int Sprite_GetWorldPosition(const Sprite *S, Vec3 *Pos)
{
    if (!Have(S, Pos))
        return 0;
    *Pos = S->WorldPos;
    return 1;
}

int Sprite_GetSize(const Sprite *S, float *Width, float *Height)
{
    if (!Have(S, Width) || !Have(S, Height))
        return 0;
    *Width = S->Width;
    *Height = S->Height;
    return 1;
}

int Sprite_SetSize(Sprite *S, float Width, float Height)
{
    if (!Have(S))
        return 0;
    // An unchanged size leaves the corners clean and so avoids a rebuild.
    if (Width != S->Width || Height != S->Height) {
        S->Width = Width;
        S->Height = Height;
        BuildCorners(S);
        S->CornersDirty = 1;
    }
    return 1;
}

int Sprite_GetTextureRect(const Sprite *S, float *Left, float *Bottom, float *Width, float *Height)
{
    if (!Have(S, Left) || !Have(S, Bottom) || !Have(S, Width) || !Have(S, Height))
        return 0;
    *Left = S->TexRect[0];
    *Bottom = S->TexRect[1];
    *Width = S->TexRect[2];
    *Height = S->TexRect[3];
    return 1;
}

int Sprite_SetTextureRect(Sprite *S, float Left, float Bottom, float Width, float Height)
{
    if (!Have(S))
        return 0;
    // No range check is made. Only the texture coordinates change, and the lighting and corners
    // stay as they are.
    S->TexRect[0] = Left;
    S->TexRect[1] = Bottom;
    S->TexRect[2] = Width;
    S->TexRect[3] = Height;
    BuildUV(S);
    return 1;
}

int Sprite_GetLighting(const Sprite *S, int32_t *UseFillLight, float *AmbientR, float *AmbientG, float *AmbientB,
                       Vec3 *FillDir, float *FillR, float *FillG, float *FillB, int32_t *UseFloorLight,
                       int32_t *MaxDynamicLights)
{
    // All eleven outputs are checked before any is written.
    if (!S || !UseFillLight || !AmbientR || !AmbientG || !AmbientB || !FillDir || !FillR || !FillG || !FillB ||
        !UseFloorLight || !MaxDynamicLights) {
        ERRORLOG_ADD(-1, "no sprite or no argument");
        return 0;
    }
    *UseFillLight = S->UseFillLight;
    *AmbientR = S->Ambient.R;
    *AmbientG = S->Ambient.G;
    *AmbientB = S->Ambient.B;
    *FillDir = S->FillDir;
    *FillR = S->FillColor.R;
    *FillG = S->FillColor.G;
    *FillB = S->FillColor.B;
    *UseFloorLight = S->UseFloorLight;
    *MaxDynamicLights = S->MaxDynamicLights;
    return 1;
}

int Sprite_SetLighting(Sprite *S, int32_t UseFillLight, float AmbientR, float AmbientG, float AmbientB,
                       const Vec3 *FillDir, float FillR, float FillG, float FillB, int32_t UseFloorLight,
                       int32_t MaxDynamicLights)
{
    if (!Have(S, FillDir))
        return 0;
    S->UseFillLight = UseFillLight != 0;
    S->Ambient = { AmbientR, AmbientG, AmbientB };
    S->FillDir = *FillDir;
    S->FillColor = { FillR, FillG, FillB };
    S->UseFloorLight = UseFloorLight != 0;
    S->MaxDynamicLights = MaxDynamicLights;
    // For example, with the fill light off and MaxDynamicLights 0, the sprite counts as unlit, and
    // a billboard then stops refreshing Normal.
    int Active = S->UseFillLight || MaxDynamicLights > 0;
    /* corners built while nothing needed the normal may have left it stale */
    if (!S->CornersDirty && !S->FaceCamera && !S->LightingActive && Active)
        BuildNormal(S);
    S->LightingActive = Active;
    // Any change of settings relights the sprite at its next draw.
    S->RelightNeeded = 1;
    return 1;
}

static float ClampAlpha(float A)
{
    // The negated test also sends NaN to 0. For example, -5 gives 0, 300 gives 255 and NaN gives
    // 0.
    if (!(A >= 0.0f))
        return 0.0f;
    return A > 255.0f ? 255.0f : A;
}

int Sprite_GetAlpha(const Sprite *S, float *Front, float *Back)
{
    if (!Have(S, Front) || !Have(S, Back))
        return 0;
    *Front = S->FrontAlpha;
    *Back = S->BackAlpha;
    return 1;
}

int Sprite_SetAlpha(Sprite *S, float Front, float Back)
{
    if (!Have(S))
        return 0;
    // An alpha of 0 hides that side in SeenSide. Any other value below 255 makes Sprite_Render ask
    // for blending.
    S->FrontAlpha = ClampAlpha(Front);
    S->BackAlpha = ClampAlpha(Back);
    return 1;
}

int Sprite_GetExtents(const Sprite *S, Box3 *Box)
{
    if (!Have(S, Box))
        return 0;
    *Box = S->Extents;
    return 1;
}

int Sprite_SetExtents(Sprite *S, const Box3 *Box)
{
    if (!Have(S, Box))
        return 0;
    S->Extents = *Box;
    return 1;
}

int Sprite_GetWorldBox(const Sprite *S, Vec3 *Min, Vec3 *Max)
{
    if (!Have(S, Min) || !Have(S, Max))
        return 0;
    // For example, WorldPos (10, 0, 0) with an extents minimum of (-1, -1, -1) gives a world
    // minimum of (9, -1, -1).
    Vec3_Add(&S->WorldPos, &S->Extents.Min, Min);
    Vec3_Add(&S->WorldPos, &S->Extents.Max, Max);
    return 1;
}

int32_t Sprite_GetUserData(const Sprite *S)
{
    return S ? S->UserData : 0;
}

int Sprite_SetUserData(Sprite *S, int32_t UserData)
{
    if (!Have(S))
        return 0;
    S->UserData = UserData;
    return 1;
}

/* ---------------------------------------------------------------- worlds */

int Sprite_BindToWorld(Sprite *S, World *W)
{
    if (!Have(S, W))
        return 0;
    // A bitmap shared by both sides is added once. If the back fails, the front added just before
    // is removed again.
    if (S->FrontBitmap && !World_AddBitmap(W, S->FrontBitmap)) {
        ERRORLOG_ADD(-1, "front bitmap not added to the world");
        return 0;
    }
    if (S->BackBitmap && S->BackBitmap != S->FrontBitmap && !World_AddBitmap(W, S->BackBitmap)) {
        if (S->FrontBitmap)
            World_RemoveBitmap(W, S->FrontBitmap);
        ERRORLOG_ADD(-1, "back bitmap not added to the world");
        return 0;
    }
    return 1;
}

int Sprite_UnbindFromWorld(Sprite *S, World *W)
{
    if (!Have(S, W))
        return 0;
    // Both removals are attempted even after the first fails, and the result is 0 if either one
    // failed.
    int Ok = 1;
    if (S->FrontBitmap && !World_RemoveBitmap(W, S->FrontBitmap))
        Ok = 0;
    if (S->BackBitmap && S->BackBitmap != S->FrontBitmap && !World_RemoveBitmap(W, S->BackBitmap))
        Ok = 0;
    return Ok;
}

/* ---------------------------------------------------------------- lighting */

typedef struct LightCandidate {
    // Later scaled to unit length in AddDynamic when the light is more than one unit away.
    Vec3      D;            /* from the light to the sprite */
    SpriteRGB Color;
    // Squared distance, used both for the radius test and for the nearest-first sort.
    float     Q;            /* squared distance */
    float     Radius;
} LightCandidate;

/* Light travelling along Dir with strength Scale . Color: against the
   normal it falls on the front, along it on the back. */
static void AddDirectional(Sprite *S, int NeedBack, const Vec3 *Dir, float Scale, const SpriteRGB *Color)
{
    // Dir is not normalized here, so FillDir's length also scales the fill. Light going straight
    // against a unit normal with Scale 1 and color 100 adds 100 to the front; at 60 degrees it
    // adds 50.
    float D = Vec3_Dot(Dir, &S->Normal);
    // When the back is not needed, light arriving from behind is simply dropped.
    if (D >= 0.0f && !NeedBack)
        return;
    SpriteRGB *Side = D >= 0.0f ? &S->BackColor : &S->FrontColor;
    float      K = fabsf(D) * Scale;
    Side->R += K * Color->R;
    Side->G += K * Color->G;
    Side->B += K * Color->B;
}

static int32_t GatherLights(const Sprite *S, const World *W, LightCandidate *Out)
{
    // Out must hold LIGHT_MAX_DYNAMIC entries, since every slot may qualify.
    int32_t Count = 0;
    if (!W || !W->Lights)
        return 0;
    for (int32_t I = 0; I < LIGHT_MAX_DYNAMIC; I++) {
        const DynamicLight *L = &W->Lights->Lights[I];
        if (!L->Active)
            continue;
        Vec3 D;
        Vec3_Subtract(&S->WorldPos, &L->Pos, &D);
        float Q = Vec3_Dot(&D, &D);
        // The test is strict, so a light exactly at its radius is skipped; the negated form also
        // skips a NaN distance.
        if (!(L->Radius * L->Radius > Q))
            continue;
        /* a spot reaches what lies inside its cone, seen from the light */
        if (L->Spot && !(Q > 0.0f && Vec3_Dot(&D, &L->Dir) / sqrtf(Q) >= L->CosCone))
            continue;
        Out[Count++] = { D, { L->Color.R, L->Color.G, L->Color.B }, Q, L->Radius };
    }
    return Count;
}

static void AddDynamic(Sprite *S, const World *W, int NeedBack)
{
    LightCandidate Lights[LIGHT_MAX_DYNAMIC];
    int32_t        Count = GatherLights(S, W, Lights);
    /* nearest first, the earlier slot first on ties */
    std::stable_sort(Lights, Lights + Count, [](const LightCandidate &A, const LightCandidate &B) { return A.Q < B.Q; });
    // After the sort, this keeps only the MaxDynamicLights nearest lights.
    Count = std::min(Count, S->MaxDynamicLights);
    for (int32_t I = 0; I < Count; I++) {
        LightCandidate *L = &Lights[I];
        // Within one unit, D keeps its short length and the falloff uses a distance of 1. For
        // example, a light 5 away with radius 10 adds at strength 0.5 times the cosine.
        float           M = sqrtf(L->Q);
        if (M > 1.0f)
            Vec3_Scale(&L->D, 1.0f / M, &L->D);
        else
            M = 1.0f;
        AddDirectional(S, NeedBack, &L->D, 1.0f - M / L->Radius, &L->Color);
    }
}

/* The lightmap of the face below the sprite at the point straight under
   it, when that face is lit by a lightmap. */
static int FloorLight(const Sprite *S, World *W, Vec3 *Color)
{
    Vec3    P = S->WorldPos, Down = P, Impact;
    int32_t Node;
    Down.Y -= SPRITE_FLOOR_DROP;
    // Gives up when the zero-length ray at the position reports a hit, or when nothing lies within
    // SPRITE_FLOOR_DROP below the sprite.
    if (World_RayHitWorld(W, &P, &P, nullptr, nullptr, nullptr, nullptr) ||
        !World_RayHitWorld(W, &P, &Down, &Impact, &Node, nullptr, nullptr))
        return 0;
    const BspNode *N = &W->Bsp.Nodes[Node];
    // Only the hit node's faces are searched, and only when its first face has a lightmap.
    if (N->NumFaces <= 0 || !Surface_GetLightmap(W, N->FirstFace))
        return 0;
    for (int32_t F = N->FirstFace; F < N->FirstFace + N->NumFaces; F++) {
        Surface *Face = Surface_Get(W, F);
        if (!Face)
            continue;
        Box3 Box = { Face->Mins, Face->Maxs };
        // Each face box is widened by SPRITE_FLOOR_SLACK on every axis, so an impact on a face's
        // edge still matches. The first face that contains the impact and samples successfully
        // wins.
        Box.Min.X -= SPRITE_FLOOR_SLACK, Box.Min.Y -= SPRITE_FLOOR_SLACK, Box.Min.Z -= SPRITE_FLOOR_SLACK;
        Box.Max.X += SPRITE_FLOOR_SLACK, Box.Max.Y += SPRITE_FLOOR_SLACK, Box.Max.Z += SPRITE_FLOOR_SLACK;
        if (Box3_ContainsPoint(&Box, &Impact) && Lightmap_Sample(Face, &Impact, Color))
            return 1;
    }
    return 0;
}

static void Clamp(SpriteRGB *C)
{
    C->R = std::clamp(C->R, 0.0f, 255.0f);
    C->G = std::clamp(C->G, 0.0f, 255.0f);
    C->B = std::clamp(C->B, 0.0f, 255.0f);
}

static void Light(Sprite *S, Engine *E, World *W, const Camera *C)
{
    // Billboards show only their front, and a hidden back is not lit, so BackColor is computed
    // only when it can be drawn.
    int NeedBack = S->ShowBack && !S->FaceCamera;
    S->FrontColor = S->Ambient;
    if (NeedBack)
        S->BackColor = S->Ambient;
    if (S->UseFillLight)
        AddDirectional(S, NeedBack, &S->FillDir, 1.0f, &S->FillColor);
    if (S->MaxDynamicLights > 0)
        AddDynamic(S, W, NeedBack);
    if (S->UseFloorLight && W) {
        /* Lightmap sampling reads the lighting's current world.  The world
           renderer binds it with the real eye; only outside a mirror view
           is this camera that eye. */
        if (W->MirrorLevel == 0) {
            Vec3 Eye;
            Camera_GetPos(C, &Eye);
            Light_SetCurrent(E, W, &Eye);
        }
        Vec3 Floor;
        if (FloorLight(S, W, &Floor)) {
            S->FrontColor.R += Floor.X, S->FrontColor.G += Floor.Y, S->FrontColor.B += Floor.Z;
            if (NeedBack)
                S->BackColor.R += Floor.X, S->BackColor.G += Floor.Y, S->BackColor.B += Floor.Z;
        }
    }
    // The sum is clamped once at the end, so ambient 0.1, fill 200 and floor 100 saturate at 255
    // rather than clamping each term.
    Clamp(&S->FrontColor);
    if (NeedBack)
        Clamp(&S->BackColor);
}

/* ---------------------------------------------------------------- drawing */

/* The side the camera sees: 0 front, 1 back, -1 none. */
static int SeenSide(const Sprite *S, const Camera *C)
{
    // A billboard always shows its front, unless the front's alpha hides it.
    if (S->FaceCamera)
        return S->FrontAlpha > 0.0f ? 0 : -1;
    Vec3 Eye, ToSprite;
    Camera_GetPos(C, &Eye);
    Vec3_Subtract(&S->WorldPos, &Eye, &ToSprite);
    // An eye exactly in the panel's plane sees the front.
    int Back = Vec3_Dot(&ToSprite, &S->Normal) > 0.0f;
    if (Back && !S->ShowBack)
        return -1;
    return (Back ? S->BackAlpha : S->FrontAlpha) > 0.0f ? Back : -1;
}

/* The side's rectangle clipped by the frustum; the vertex count left, or 0. */
static int Clip(const Sprite *S, int Side, const Frustum *F, TLVertex *V)
{
    const SpriteUV *UV = Side ? S->BackUV : S->FrontUV;
    int             Count = SPRITE_CORNERS;
    for (int I = 0; I < SPRITE_CORNERS; I++) {
        // Clearing each vertex leaves only position and texture coordinates set; Sprite_Render
        // fills in the color and alpha afterwards.
        V[I] = {};
        V[I].X = S->WorldCorners[I].X;
        V[I].Y = S->WorldCorners[I].Y;
        V[I].Z = S->WorldCorners[I].Z;
        V[I].U = UV[I].U;
        V[I].V = UV[I].V;
    }
    // One bit per frustum plane, so every plane is tested; 6 planes give 0x3F. Counts of 32 or
    // more take all bits, since shifting by 32 would be undefined.
    uint32_t Mask = F->Count >= 32 ? 0xFFFFFFFFu : (1u << F->Count) - 1u;
    if (!Poly_ClipToFrustum(F, Mask, V, &Count) || Count < 3)
        return 0;
    return Count;
}

int Sprite_Render(Sprite *S, Engine *E, World *W, Camera *C, const Frustum *F)
{
    if (!S || !E || !C || !F) {
        ERRORLOG_ADD(-1, "no sprite, engine, camera or frustum");
        return 0;
    }
    // The corners come first because a panel's Normal, which SeenSide reads, is rebuilt with them.
    PrepareCorners(S, C);
    int Side = SeenSide(S, C);
    // A hidden or culled sprite still returns 1, and it keeps RelightNeeded for a later draw.
    if (Side < 0)
        return 1;
    // Sized for the clipper, which can add vertices beyond the four corners.
    TLVertex V[POLY_MAX_VERTS];
    int      Count = Clip(S, Side, F, V);
    if (Count < 3)
        return 1;
    Camera_TransformAndProjectVertices(C, V, V, Count);
    // Dynamic lights are re-gathered on every draw because they may have moved since the last
    // frame.
    if (S->RelightNeeded || S->MaxDynamicLights > 0)
        Light(S, E, W, C);
    S->RelightNeeded = 0;
    const SpriteRGB *Color = Side ? &S->BackColor : &S->FrontColor;
    float            Alpha = Side ? S->BackAlpha : S->FrontAlpha;
    // Every vertex gets the same side color and alpha, so the side is shaded flat.
    for (int I = 0; I < Count; I++) {
        V[I].R = Color->R;
        V[I].G = Color->G;
        V[I].B = Color->B;
        V[I].A = Alpha;
    }
    /* a translucent side needs the driver to blend with vertex 0's alpha */
    Engine_RenderPoly(E, V, Count, Side ? S->BackBitmap : S->FrontBitmap, Alpha != 255.0f ? RF_ALPHA : 0);
    return 1;
}
