/*
 * bodyinst.cpp - skinning a body by the bone transforms of a pose.
 */
#include "Actor/BodyInst.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <float.h>
#include <string.h>

// Skins one Body into per-instance arrays from a pose's bone transforms, optionally projecting
// each vertex through a camera. BodyInst_Update drives the work: Fit sizes the vertex, position
// and normal arrays to the body's counts, PlaceVertices fills them and tracks a bounding box and
// nearest depth, TurnNormals rotates normals, and BuildTriangles copies the chosen level's faces
// only when the level changes. Level holds -1 whenever the triangle list is not known to match a
// level, which forces the next update to rebuild it. The getters expose the arrays and box from
// the last update.
#define ERRORLOG_SOURCE "Actor/bodyinst"

struct BodyInst {
    Body             *Mesh;
    BodyInstVertex   *Vertices;
    Vec3             *Positions;
    int32_t           VertexCount;
    Vec3             *Normals;
    int32_t           NormalCount;
    BodyInstTriangle *Triangles;
    int32_t           TriangleCount;
    int32_t           Level;
    Vec3              BoxMin, BoxMax;
    float             NearestDepth;
};

BodyInst *BodyInst_Create(Body *B)
{
    BodyInst *BI;

    if (!B) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    BI = (BodyInst *)Ram_AllocateClear(sizeof(BodyInst));
    if (!BI) {
        ERRORLOG_ADD(BODYINST_ERR_MEMORY, nullptr);
        return nullptr;
    }
    BI->Mesh  = B;
    // -1 matches no valid level, so the first BodyInst_Update always builds triangles.
    BI->Level = -1;
    return BI;
}

// Takes the handle by address so the caller's pointer is cleared, making a second call a no-op.
void BodyInst_Destroy(BodyInst **BI)
{
    if (!BI || !*BI)
        return;
    Ram_Free((*BI)->Vertices);
    Ram_Free((*BI)->Positions);
    Ram_Free((*BI)->Normals);
    Ram_Free((*BI)->Triangles);
    Ram_Free(*BI);
    *BI = nullptr;
}

Body *BodyInst_GetBody(const BodyInst *BI)
{
    return BI ? BI->Mesh : nullptr;
}

/* Grows the arrays to the body's counts; old contents need not survive. */
static int Fit(BodyInst *BI, int32_t Vertices, int32_t Normals)
{
    // Equal counts keep the existing buffers, so repeated updates of the same body allocate
    // nothing.
    if (Vertices != BI->VertexCount) {
        Ram_Free(BI->Vertices);
        Ram_Free(BI->Positions);
        BI->Vertices    = nullptr;
        BI->Positions   = nullptr;
        BI->VertexCount = 0;
        if (Vertices) {
            BI->Vertices  = (BodyInstVertex *)Ram_AllocateClear((size_t)Vertices * sizeof(BodyInstVertex));
            BI->Positions = (Vec3 *)Ram_AllocateClear((size_t)Vertices * sizeof(Vec3));
            // On failure VertexCount stays 0, so later passes over the arrays run no iterations.
            if (!BI->Vertices || !BI->Positions)
                return 0;
        }
        BI->VertexCount = Vertices;
    }
    if (Normals != BI->NormalCount) {
        Ram_Free(BI->Normals);
        BI->Normals     = nullptr;
        BI->NormalCount = 0;
        if (Normals) {
            BI->Normals = (Vec3 *)Ram_AllocateClear((size_t)Normals * sizeof(Vec3));
            if (!BI->Normals)
                return 0;
        }
        BI->NormalCount = Normals;
    }
    return 1;
}

/* The bone's world transform with its matrix columns scaled. */
static void ScaledBone(const Transform *Bone, const Vec3 *S, Transform *Out)
{
    *Out = *Bone;
    // Scaling column j by the matching scale component applies the scale in bone-local space
    // before the bone's rotation and translation, e.g. S=(2,1,1) turns local point (1,0,0) into
    // the bone's image of (2,0,0).
    for (int Row = 0; Row < 3; Row++) {
        Out->M[Row][0] *= S->X;
        Out->M[Row][1] *= S->Y;
        Out->M[Row][2] *= S->Z;
    }
}

static void Extend(BodyInst *BI, const BodyInstVertex *V)
{
    if (V->X < BI->BoxMin.X) BI->BoxMin.X = V->X;
    if (V->Y < BI->BoxMin.Y) BI->BoxMin.Y = V->Y;
    if (V->Z < BI->BoxMin.Z) BI->BoxMin.Z = V->Z;
    if (V->X > BI->BoxMax.X) BI->BoxMax.X = V->X;
    if (V->Y > BI->BoxMax.Y) BI->BoxMax.Y = V->Y;
    if (V->Z > BI->BoxMax.Z) BI->BoxMax.Z = V->Z;
}

static void PlaceVertices(BodyInst *BI, const BodyVertex *Src, const Transform *Bones, const Vec3 *S,
                          const Camera *C)
{
    Transform ToCamera, Placed, ToView;
    // -2 differs from every bone index read from Src, so the first in-use vertex always builds its
    // transform.
    int32_t   RunBone = -2;

    if (C)
        Camera_GetCameraSpaceXForm(C, &ToCamera);
    // The box starts inverted; if no vertex is in use it stays that way and BodyInst_GetBox
    // reports failure.
    Vec3_Set(&BI->BoxMin, FLT_MAX, FLT_MAX, FLT_MAX);
    Vec3_Set(&BI->BoxMax, -FLT_MAX, -FLT_MAX, -FLT_MAX);
    // Stays FLT_MAX when there is no camera, since only the camera branch lowers it.
    BI->NearestDepth = FLT_MAX;
    for (int32_t I = 0; I < BI->VertexCount; I++) {
        BodyInstVertex *V = &BI->Vertices[I];
        // Skipped slots keep whatever the arrays held before and do not widen the box.
        if (!Src[I].InUse)
            continue;
        /* Vertices come ordered by bone: one combined transform per run. */
        if (Src[I].Bone != RunBone) {
            RunBone = Src[I].Bone;
            ScaledBone(&Bones[RunBone], S, &Placed);
            if (C)
                Transform_Multiply(&ToCamera, &Placed, &ToView);
        }
        Transform_Point(&Placed, &Src[I].Position, &BI->Positions[I]);
        if (C) {
            Vec3 View, Screen;
            Transform_Point(&ToView, &Src[I].Position, &View);
            Camera_Project(C, &View, &Screen);
            // Depth is the negated view-space Z, e.g. a vertex at View.Z = -5 gives depth 5; the
            // smallest over all vertices is kept.
            if (-View.Z < BI->NearestDepth)
                BI->NearestDepth = -View.Z;
            // With a camera the instance vertex holds projected screen coordinates, so the box is
            // in screen space; without one it holds world positions.
            V->X = Screen.X, V->Y = Screen.Y, V->Z = Screen.Z;
        } else {
            V->X = BI->Positions[I].X, V->Y = BI->Positions[I].Y, V->Z = BI->Positions[I].Z;
        }
        V->U    = Src[I].U;
        V->V    = Src[I].V;
        V->Bone = RunBone;
        Extend(BI, V);
    }
}

static void TurnNormals(BodyInst *BI, const BodyNormal *Src, const Transform *Bones)
{
    // Normals use the unscaled bone transform and only its rotation, so the pose's Scale never
    // reaches them.
    for (int32_t I = 0; I < BI->NormalCount; I++)
        if (Src[I].InUse)
            Transform_Rotate(&Bones[Src[I].Bone], &Src[I].Normal, &BI->Normals[I]);
}

static int BuildTriangles(BodyInst *BI, int32_t Level)
{
    int32_t         Count = 0;
    const BodyFace *Faces = Body_GetFaces(BI->Mesh, Level, &Count);

    Ram_Free(BI->Triangles);
    BI->Triangles     = nullptr;
    BI->TriangleCount = 0;
    // Cleared first so a failed allocation leaves Level at -1 and the next update retries the
    // build.
    BI->Level         = -1;
    if (Count) {
        BI->Triangles = (BodyInstTriangle *)Ram_Allocate((size_t)Count * sizeof(BodyInstTriangle));
        if (!BI->Triangles)
            return 0;
    }
    for (int32_t I = 0; I < Count; I++) {
        BI->Triangles[I].Material = Faces[I].Material;
        for (int K = 0; K < 3; K++) {
            BI->Triangles[I].Vertex[K] = Faces[I].Vertex[K];
            BI->Triangles[I].Normal[K] = Faces[I].Normal[K];
        }
    }
    BI->TriangleCount = Count;
    BI->Level         = Level;
    return 1;
}

int BodyInst_Update(BodyInst *BI, const XFArray *Bones, const Vec3 *Scale, const Camera *C, int32_t Level)
{
    int32_t           VertexCount = 0, NormalCount = 0, BoneCount = 0;
    const BodyVertex *Vertices;
    const BodyNormal *Normals;
    Vec3              One = { 1.0f, 1.0f, 1.0f };

    // Level must lie in [0, BODY_LEVEL_MAX); a null Scale is allowed and means unit scale.
    if (!BI || !Bones || Level < 0 || Level >= BODY_LEVEL_MAX) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    Body_GetBones(BI->Mesh, &BoneCount);
    // The pose must supply exactly one transform per body bone, since PlaceVertices and
    // TurnNormals index Bones by each vertex's and normal's bone number.
    if (XFArray_GetCount(Bones) != BoneCount) {
        ERRORLOG_ADD(BODYINST_ERR_BONES, nullptr);
        return 0;
    }
    Vertices = Body_GetVertices(BI->Mesh, &VertexCount);
    Normals  = Body_GetNormals(BI->Mesh, &NormalCount);
    if (!Fit(BI, VertexCount, NormalCount)) {
        BI->Level = -1;
        ERRORLOG_ADD(BODYINST_ERR_MEMORY, nullptr);
        return 0;
    }
    PlaceVertices(BI, Vertices, XFArray_GetConstElements(Bones), Scale ? Scale : &One, C);
    TurnNormals(BI, Normals, XFArray_GetConstElements(Bones));
    // Triangles depend only on the level, not the pose, so they are rebuilt only on a level change
    // or after an earlier failure reset Level to -1.
    if (Level != BI->Level && !BuildTriangles(BI, Level)) {
        ERRORLOG_ADD(BODYINST_ERR_MEMORY, nullptr);
        return 0;
    }
    return 1;
}

// Count must point to writable storage even when BI is null; it then receives 0.
const BodyInstVertex *BodyInst_GetVertices(const BodyInst *BI, int32_t *Count)
{
    *Count = BI ? BI->VertexCount : 0;
    return BI ? BI->Vertices : nullptr;
}

const Vec3 *BodyInst_GetWorldPositions(const BodyInst *BI, int32_t *Count)
{
    *Count = BI ? BI->VertexCount : 0;
    return BI ? BI->Positions : nullptr;
}

const Vec3 *BodyInst_GetNormals(const BodyInst *BI, int32_t *Count)
{
    *Count = BI ? BI->NormalCount : 0;
    return BI ? BI->Normals : nullptr;
}

const BodyInstTriangle *BodyInst_GetTriangles(const BodyInst *BI, int32_t *Count)
{
    *Count = BI ? BI->TriangleCount : 0;
    return BI ? BI->Triangles : nullptr;
}

int32_t BodyInst_GetLevel(const BodyInst *BI)
{
    return BI ? BI->Level : -1;
}

int BodyInst_GetBox(const BodyInst *BI, Vec3 *Min, Vec3 *Max, float *NearestDepth)
{
    // An inverted box means no vertex was placed in the last update.
    if (!BI || BI->BoxMin.X > BI->BoxMax.X)
        return 0;
    *Min = BI->BoxMin;
    *Max = BI->BoxMax;
    if (NearestDepth)
        *NearestDepth = BI->NearestDepth;
    return 1;
}
