/*
 * Surface.cpp - surfaces and vertex texture coordinates of a world.
 *
 * Everything here is worked out once, when the world is made: the lighting
 * and the renderer read the results every frame.
 */
#include "World/Surface.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#define ERRORLOG_SOURCE "World/Surface"

/* Extents start at the float limits: a face may lie anywhere. */
#define SURFACE_EXTENT_START    FLT_MAX

static float TexCoord(const Vec3 *P, const Vec3 *Axis)
{
    return P->X * Axis->X + P->Y * Axis->Y + P->Z * Axis->Z;
}

static void FillVertices(World *W)
{
    const BspData *D = &W->Bsp;
    for (int32_t F = 0; F < D->NumFaces; F++) {
        const BspFace    *Face = &D->Faces[F];
        const BspTexInfo *T = &D->TexInfos[Face->TexInfo];
        int Colored = (T->Flags & (BSP_TEX_VERTEX_COLORS | BSP_TEX_FILE_COLORS)) && D->VertColors;
        for (int32_t I = Face->FirstVert; I < Face->FirstVert + Face->NumVerts; I++) {
            SurfaceVertex *V = &W->SurfVerts[I];
            const Vec3    *P = &D->Vertices[D->VertIndices[I]];
            V->U = TexCoord(P, &T->UVec);
            V->V = TexCoord(P, &T->VVec);
            V->R = Colored ? D->VertColors[I].R : 255.0f;
            V->G = Colored ? D->VertColors[I].G : 255.0f;
            V->B = Colored ? D->VertColors[I].B : 255.0f;
        }
    }
}

/* 22.10 fixed point, held to the integer range: the file check lets
   through texture axes short enough for a luxel to span more. */
static int32_t Fixed10(float X)
{
    float F = X * 1024.0f;
    if (!(F < 2147483520.0f))
        return F > 0 ? INT32_MAX : 0;
    if (!(F > -2147483520.0f))
        return INT32_MIN;
    return (int32_t)F;
}

/* Texture shift less the whole texture sizes before the face's first texel,
   so that the driver's coordinates stay small. */
static float ReducedShift(float Shift, float Min, float DrawScale, int32_t Size)
{
    if (Size <= 0 || DrawScale == 0.0f)
        return Shift;
    return Shift - (float)Size * truncf((Min / DrawScale + Shift) / (float)Size);
}

typedef struct Extents {
    float MinU, MaxU, MinV, MaxV;
} Extents;

static Extents FaceExtents(const World *W, const BspFace *Face, Surface *S)
{
    Extents E = { SURFACE_EXTENT_START, -SURFACE_EXTENT_START, SURFACE_EXTENT_START,
                  -SURFACE_EXTENT_START };
    for (int32_t I = Face->FirstVert; I < Face->FirstVert + Face->NumVerts; I++) {
        const SurfaceVertex *V = &W->SurfVerts[I];
        const Vec3          *P = &W->Bsp.Vertices[W->Bsp.VertIndices[I]];
        E.MinU = fminf(E.MinU, V->U);
        E.MaxU = fmaxf(E.MaxU, V->U);
        E.MinV = fminf(E.MinV, V->V);
        E.MaxV = fmaxf(E.MaxV, V->V);
        if (I == Face->FirstVert) {
            S->Mins = *P;
            S->Maxs = *P;
        }
        S->Mins.X = fminf(S->Mins.X, P->X);
        S->Mins.Y = fminf(S->Mins.Y, P->Y);
        S->Mins.Z = fminf(S->Mins.Z, P->Z);
        S->Maxs.X = fmaxf(S->Maxs.X, P->X);
        S->Maxs.Y = fmaxf(S->Maxs.Y, P->Y);
        S->Maxs.Z = fmaxf(S->Maxs.Z, P->Z);
    }
    return E;
}

static void BasicFields(const World *W, int32_t F, Surface *S, const Extents *E)
{
    const BspFace    *Face = &W->Bsp.Faces[F];
    const BspTexInfo *T = &W->Bsp.TexInfos[Face->TexInfo];
    const BspTexture *Tex = &W->Bsp.Textures[T->Texture];
    float LenU = Vec3_Length(&T->UVec), LenV = Vec3_Length(&T->VVec);

    S->TexInfo = Face->TexInfo;
    if (T->Flags & BSP_TEX_SEE_THROUGH)
        S->Flags |= SURFACE_SEE_THROUGH;
    while (S->NumStyles < BSP_MAX_STYLES && Face->LightStyles[S->NumStyles] != BSP_STYLE_END) {
        if (Face->LightStyles[S->NumStyles] != 0)
            S->Flags |= SURFACE_STYLED;
        S->NumStyles++;
    }
    /* The file check refuses axes too short to place a texture. */
    S->LuxelStepU = Fixed10((float)SURFACE_LUXEL / LenU);
    S->LuxelStepV = Fixed10((float)SURFACE_LUXEL / LenV);
    S->InvLenU = Fixed10(1.0f / LenU);
    S->InvLenV = Fixed10(1.0f / LenV);
    S->ShiftU = ReducedShift(T->ShiftU, E->MinU, T->DrawScaleU, Tex->Width);
    S->ShiftV = ReducedShift(T->ShiftV, E->MinV, T->DrawScaleV, Tex->Height);
}

/* Lightmap size and position.  The stored size is what the light data
   holds and what the lighting's buffers must take, so it is held to the
   same limit as the size the extents call for.  A face stored with no
   luxels gets no lightmap: there is nothing to give a driver handle. */
static int LightmapFields(const World *W, int32_t F, Surface *S, const Extents *E)
{
    const BspFace *Face = &W->Bsp.Faces[F];
    if (W->Bsp.TexInfos[Face->TexInfo].Flags & BSP_TEX_NO_LIGHTMAP)
        return 1;
    float LoU = floorf(E->MinU / SURFACE_LUXEL), HiU = ceilf(E->MaxU / SURFACE_LUXEL);
    float LoV = floorf(E->MinV / SURFACE_LUXEL), HiV = ceilf(E->MaxV / SURFACE_LUXEL);
    /* luxel (0, 0) must have an integer texture position */
    const float Reach = (float)(INT32_MAX / SURFACE_LUXEL) - 1.0f;
    if (!(fabsf(LoU) < Reach && fabsf(LoV) < Reach) || HiU - LoU + 1 > SURFACE_MAX_LUXELS ||
        HiV - LoV + 1 > SURFACE_MAX_LUXELS ||
        Face->LightWidth > SURFACE_MAX_LUXELS || Face->LightHeight > SURFACE_MAX_LUXELS) {
        char Context[64];
        snprintf(Context, sizeof(Context), "face %d", (int)F);
        ERRORLOG_ADD(SURFACE_ERROR_TOO_LARGE, Context);
        return 0;
    }
    if (Face->LightWidth < 1 || Face->LightHeight < 1)
        return 1;
    S->Info.Width = (int16_t)Face->LightWidth;
    S->Info.Height = (int16_t)Face->LightHeight;
    S->Info.MinU = (int32_t)LoU * SURFACE_LUXEL;
    S->Info.MinV = (int32_t)LoV * SURFACE_LUXEL;
    S->Info.Face = F;
    S->Flags |= SURFACE_LIGHTMAP;
    return 1;
}

static void MarkWobbling(World *W)
{
    const BspData *D = &W->Bsp;
    if (D->NumModels < 1)
        return;
    const BspModel *M = &D->Models[0];
    for (int32_t L = M->FirstLeaf; L < M->FirstLeaf + M->NumLeaves; L++) {
        const BspLeaf *Leaf = &D->Leaves[L];
        if (!(Leaf->Contents & BSP_CONTENTS_WOBBLE))
            continue;
        for (int32_t I = Leaf->FirstLeafFace; I < Leaf->FirstLeafFace + Leaf->NumLeafFaces; I++)
            W->Surfaces[D->LeafFaces[I]].Flags |= SURFACE_WOBBLE;
    }
}

/* Scaled so that its dot product with its own axis is one. */
static Vec3 InPlaneAxis(const Vec3 *A, const Vec3 *N, const Vec3 *n, float K)
{
    Vec3  Out;
    float Along = Vec3_Dot(A, N) * K;
    Vec3_MultiplyAdd(A, -Along, n, &Out);
    Vec3_Scale(&Out, 1.0f / Vec3_LengthSquared(A), &Out);
    return Out;
}

/* World positions of the luxels: the point where the texture coordinates
   are (U, V) lies at U*U' + V*V' + O, with U' and V' the texture axes
   carried into the face's plane along the texture normal and O the point
   one unit in front of the face where both coordinates are zero. */
static void LuxelGeometry(const World *W, int32_t F, Surface *S)
{
    const BspFace    *Face = &W->Bsp.Faces[F];
    const BspTexInfo *T = &W->Bsp.TexInfos[Face->TexInfo];
    Vec3  N = W->Bsp.Planes[Face->PlaneNum].Normal;
    float D = W->Bsp.Planes[Face->PlaneNum].Dist;
    Vec3  n;

    if (Face->PlaneSide) {
        Vec3_Negate(&N);
        D = -D;
    }
    Vec3_Cross(&T->UVec, &T->VVec, &n);
    Vec3_Normalize(&n);
    float Facing = Vec3_Dot(&n, &N);
    if (Facing < 0) {
        Vec3_Negate(&n);
        Facing = -Facing;
    }
    /* Axes in the face's own plane cannot be carried onto it; step along
       the face normal instead. */
    if (Facing < 1e-4f) {
        n = N;
        Facing = 1.0f;
    }
    float K = 1.0f / Facing;
    Vec3  UP = InPlaneAxis(&T->UVec, &N, &n, K);
    Vec3  VP = InPlaneAxis(&T->VVec, &N, &n, K);
    Vec3  O;
    Vec3_Scale(&n, (D + 1.0f) * K, &O);

    Vec3_Scale(&UP, (float)SURFACE_LUXEL, &S->StepS);
    Vec3_Scale(&VP, (float)SURFACE_LUXEL, &S->StepT);
    Vec3_MultiplyAdd(&O, (float)S->Info.MinU, &UP, &S->Origin);
    Vec3_MultiplyAdd(&S->Origin, (float)S->Info.MinV, &VP, &S->Origin);
}

int Surface_CreateAll(World *W)
{
    const BspData *D = &W->Bsp;
    if (D->NumVertIndices > 0) {
        W->SurfVerts = (SurfaceVertex *)Ram_AllocateClear(sizeof(SurfaceVertex) * (size_t)D->NumVertIndices);
        if (!W->SurfVerts) {
            ERRORLOG_ADD(SURFACE_ERROR_MEMORY, NULL);
            return 0;
        }
        W->NumSurfVerts = D->NumVertIndices;
    }
    if (D->NumFaces > 0) {
        W->Surfaces = (Surface *)Ram_AllocateClear(sizeof(Surface) * (size_t)D->NumFaces);
        if (!W->Surfaces) {
            ERRORLOG_ADD(SURFACE_ERROR_MEMORY, NULL);
            Surface_DestroyAll(W);
            return 0;
        }
        W->NumSurfaces = D->NumFaces;
    }
    FillVertices(W);
    for (int32_t F = 0; F < D->NumFaces; F++) {
        Surface *S = &W->Surfaces[F];
        S->DLightFrame = -1;        /* never marked */
        Extents  E = FaceExtents(W, &D->Faces[F], S);
        BasicFields(W, F, S, &E);
        if (!LightmapFields(W, F, S, &E)) {
            Surface_DestroyAll(W);
            return 0;
        }
        LuxelGeometry(W, F, S);
    }
    MarkWobbling(W);
    return 1;
}

void Surface_DestroyAll(World *W)
{
    Ram_Free(W->Surfaces);
    Ram_Free(W->SurfVerts);
    W->Surfaces = NULL;
    W->NumSurfaces = 0;
    W->SurfVerts = NULL;
    W->NumSurfVerts = 0;
}

Surface *Surface_Get(World *W, int32_t Face)
{
    if (!W || Face < 0 || Face >= W->NumSurfaces)
        return NULL;
    return &W->Surfaces[Face];
}

LightmapInfo *Surface_GetLightmap(World *W, int32_t Face)
{
    Surface *S = Surface_Get(W, Face);
    return S && (S->Flags & SURFACE_LIGHTMAP) ? &S->Info : NULL;
}
