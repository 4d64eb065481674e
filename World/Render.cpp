/*
 * Render.cpp - the world renderer: visibility, sky, the front-to-back tree
 * walk, faces, mirrors, see-through faces and the deferred list.
 *
 * Everything drawn in one mirror level is kept in that level's record:
 * the sky faces that survived clipping, the see-through faces stored for
 * later and the deferred list.  The walk appends to the deferred list
 * front to back, so drawing it backwards puts see-through faces and user
 * polygons back to front over the opaque world.
 */
#include "World/Render.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "Actor/Actor.h"
#include "Bitmap/Bitmap.h"
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Plane.h"
#include "Support/Quat.h"
#include "World/CameraRecord.h"
#include "World/Fog.h"
#include "World/Light.h"
#include "World/NodeStack.h"
#include "World/PolyClip.h"
#include "World/Sprite.h"
#include "World/Surface.h"
#include "World/UserPoly.h"
#include "World/WBitmap.h"
#include "World/World.h"

// The renderer's errors are logged under the world's source name.
#define ERRORLOG_SOURCE "World/World"

#define RENDER_PI               3.14159f
#define RENDER_SKY_AXIS_TINY    0.05f
// Water wobble takes a wave-table entry, subtracts 75 and divides as integers: 25 for X and 20 for
// Z. For example, an entry of 125 gives 50, which moves the vertex by 2 in X and 2 in Z.
#define RENDER_WOBBLE_CENTRE    75
#define RENDER_WOBBLE_X         25
#define RENDER_WOBBLE_Z         20
#define RENDER_WOBBLE_PERIOD    16
#define RENDER_FLAGS_TRANSLUCENT (RF_ALPHA | RF_HINT_2)
/* Deferred see-through faces are drawn far to near and must not hide one
   another or the user polygons drawn among them: no depth writes. */
#define RENDER_FLAGS_DEFERRED    (RENDER_FLAGS_TRANSLUCENT | RF_HINT_8)
#define RENDER_SKY_FLAGS_SCALED  0x22u
#define RENDER_SKY_FLAGS         0x32u
/* A world face of more corners than the clipping buffers take is drawn in
   fan pieces of this many, small enough to grow by a corner on each of
   the six frustum planes and still be stored as a see-through face. */
#define RENDER_MAX_FACE_VERTS    256
// Fan pieces hold corner 0 plus up to 9 more, so each piece advances 8 corners along the face.
#define RENDER_PIECE_VERTS       10

typedef struct DeferredEntry {
    // Kind is RENDER_DEFERRED_FACE or RENDER_DEFERRED_POLYS, and it decides how DrawDeferred reads
    // Item.
    int32_t Kind;
    void   *Item;           /* a StoredFace or the head of a leaf's polygons */
} DeferredEntry;

// A see-through piece kept for later. Its vertices are already projected to the screen, and
// Distance decides its drawing order.
typedef struct StoredFace {
    int32_t  Face;
    int32_t  Count;
    float    Distance;      /* of the piece's centre from the eye */
    TLVertex Verts[RENDER_MAX_TRANSLUCENT_VERTS];
} StoredFace;

typedef struct SkyFace {
    int32_t  Face;          /* 0..5: top, bottom, -X, +X, -Z, +Z */
    int32_t  Count;
    TLVertex Verts[RENDER_SKY_MAX_VERTS];   /* camera space, turned with the sky */
} SkyFace;

// Everything one mirror level collects during its walk. Levels is indexed by mirror level and
// reused every frame.
typedef struct LevelState {
    DeferredEntry Deferred[RENDER_MAX_DEFERRED];
    int32_t       NumDeferred;
    StoredFace    Store[RENDER_MAX_TRANSLUCENT];
    int32_t       NumStore;
    StoredFace   *Sorted[RENDER_MAX_TRANSLUCENT];   /* the store, far to near */
    SkyFace       Sky[BSP_SKY_FACES];
    int32_t       NumSky;
} LevelState;

static LevelState   Levels[RENDER_MIRROR_LEVELS];
// DrawDeferred fills this for each level and Render_GetCounts copies it out.
static RenderCounts LastCounts;

/* One level's drawing: the camera-space frustum, the frustum in the space
   of the model being walked, and whether visibility marks count. */
typedef struct RenderJob {
    Engine        *E;
    World         *W;
    Camera        *C;
    DriverTable   *T;
    int32_t        Level;
    const Frustum *F;
    // This frustum is rebuilt in each model's space by WalkModel, then reset to world space by
    // DrawLevel before actors and sprites.
    Frustum        WF;
    int32_t        FarPlane;    /* index of F's far plane, or -1 */
    // When set, the walk skips nodes, faces and leaves without this update's vis stamp. Only the
    // world model's walk sets it; DrawModels clears it.
    int32_t        Vis;
    int32_t        MirrorsOk;
    // Points at DrawLevel's local flag, so a failed nested mirror level marks the outer level as
    // failed too.
    int32_t       *Failed;
    LevelState    *L;
} RenderJob;

// DrawLevel is declared ahead because DrawMirror calls it for the next level.
static int DrawLevel(Engine *E, World *W, Camera *C, const Frustum *F, int32_t Level);

static uint32_t AllPlanes(const Frustum *F)
{
    // The mask has one bit per plane: 6 planes give 0x3F. At 32 or more every bit is set, since a
    // shift by 32 is undefined.
    return F->Count >= 32 ? 0xFFFFFFFFu : (1u << F->Count) - 1u;
}

/* ---------------------------------------------------------------- leaves */

int32_t World_FindLeaf(const World *W, int32_t Node, const Vec3 *Pos)
{
    // A point exactly on a plane goes to the front child, Children[0].
    while (Node >= 0) {
        const BspNode *N = &W->Bsp.Nodes[Node];
        Node = N->Children[Plane_Distance(&W->Bsp.Planes[N->PlaneNum], Pos) >= 0 ? 0 : 1];
    }
    return -(Node + 1);
}

// Visits every leaf the box reaches and stops at the first one stamped this vis update. Where a
// plane splits the box, the back child waits and the front child is walked first. VisEnabled is
// not consulted here.
static int BoxInVisible(const World *W, int32_t Root, const Box3 *Box)
{
    NodeStack Pending;
    int32_t   Node;
    int       Visible = 0;
    NodeStack_Init(&Pending, sizeof(int32_t));
    NodeStack_Push(&Pending, &Root);
    while (!Visible && NodeStack_Pop(&Pending, &Node)) {
        while (Node >= 0) {
            const BspNode *N = &W->Bsp.Nodes[Node];
            int Side = Frustum_TestBoxPlane(&W->Bsp.Planes[N->PlaneNum], Box);
            if (Side == FRUSTUM_BOX_SPANS) {
                NodeStack_Push(&Pending, &N->Children[1]);
                Node = N->Children[0];
            } else {
                Node = N->Children[Side == FRUSTUM_BOX_FRONT ? 0 : 1];
            }
        }
        // As soon as one visible leaf is found, the outer loop ends without popping what is left.
        Visible = W->LeafData[-(Node + 1)].VisFrame == W->VisFrame;
    }
    NodeStack_Free(&Pending);
    return Visible;
}

int World_BoxInVisibleLeaf(const World *W, const Vec3 *Mins, const Vec3 *Maxs)
{
    if (!W || !Mins || !Maxs)
        return 0;
    Box3 Box = { *Mins, *Maxs };
    return BoxInVisible(W, W->Bsp.Models[0].RootNode, &Box);
}

/* With visibility off (a camera outside every cluster) everything counts
   as visible. */
static int LeafVisible(const World *W, int32_t Leaf)
{
    return !W->VisEnabled || W->LeafData[Leaf].VisFrame == W->VisFrame;
}

/* ---------------------------------------------------------------- visibility */

static void FloodAreas(World *W, int32_t Area)
{
    // Area 0 and out-of-range areas are ignored. Each area is stamped before its portals are
    // followed, so cycles of portals end and each area is entered once per update.
    if (Area <= 0 || Area >= WORLD_MAX_AREAS || W->AreaVisFrames[Area] == W->VisFrame)
        return;
    W->AreaVisFrames[Area] = W->VisFrame;
    // Areas beyond the file's count are still stamped, but they have no portals to follow.
    if (Area >= W->Bsp.NumAreas)
        return;
    const BspArea *A = &W->Bsp.Areas[Area];
    for (int32_t I = 0; I < A->NumAreaPortals; I++) {
        const BspAreaPortal *P = &W->Bsp.AreaPortals[A->FirstAreaPortal + I];
        // The flood passes only portals whose model index is valid and whose model is open.
        if (P->ModelNum >= 0 && P->ModelNum < W->NumModels && W->Models[P->ModelNum].Open)
            FloodAreas(W, P->Area);
    }
}

static void MarkLeaf(World *W, int32_t Leaf)
{
    const BspLeaf *L = &W->Bsp.Leaves[Leaf];
    W->LeafData[Leaf].VisFrame = W->VisFrame;
    // The climb stops at the first ancestor already stamped this update, so each node is stamped
    // once however many leaves lie below it. Walk prunes on these stamps.
    for (int32_t Node = W->LeafData[Leaf].Parent; Node >= 0 && W->NodeVisFrames[Node] != W->VisFrame;
         Node = W->NodeParents[Node])
        W->NodeVisFrames[Node] = W->VisFrame;
    for (int32_t I = 0; I < L->NumLeafFaces; I++) {
        // Surface_Get may return null, and such faces get no stamp. Stamped faces are the ones
        // DrawNodeFaces draws while visibility is on.
        Surface *S = Surface_Get(W, W->Bsp.LeafFaces[L->FirstLeafFace + I]);
        if (S)
            S->VisFrame = W->VisFrame;
    }
}

static void MarkVisibleLeaves(World *W, int32_t Leaf)
{
    const BspLeaf  *L = &W->Bsp.Leaves[Leaf];
    const BspModel *M = &W->Bsp.Models[0];
    // Bit C of the row marks cluster C as potentially visible. For example, cluster 10 is bit 2 of
    // byte 1.
    const uint8_t  *Row = Bsp_ClusterRow(&W->Bsp, L->Cluster);
    /* a camera outside every area has no doors to respect */
    int UseAreas = L->Area != 0;
    if (UseAreas)
        FloodAreas(W, L->Area);
    W->VisEnabled = 1;
    // Only clusters counted by both the world model and the file are read.
    int32_t Clusters = M->NumClusters < W->Bsp.NumClusters ? M->NumClusters : W->Bsp.NumClusters;
    for (int32_t C = 0; C < Clusters; C++)
        if (Row[C >> 3] & (1u << (C & 7)))
            W->ClusterVisFrames[C] = W->VisFrame;
    for (int32_t I = M->FirstLeaf; I < M->FirstLeaf + M->NumLeaves && I < W->Bsp.NumLeaves; I++) {
        const BspLeaf *Other = &W->Bsp.Leaves[I];
        if (Other->Cluster < 0 || W->ClusterVisFrames[Other->Cluster] != W->VisFrame)
            continue;
        // When the camera is in an area, leaves are also kept to areas the flood reached through
        // open portals.
        if (UseAreas && (Other->Area < 0 || Other->Area >= WORLD_MAX_AREAS ||
                         W->AreaVisFrames[Other->Area] != W->VisFrame))
            continue;
        MarkLeaf(W, I);
    }
}

static void SelectFogs(Engine *E, World *W, const Frustum *WorldF, int32_t CameraLeaf)
{
    W->NumVisibleFogs = 0;
    // At most WORLD_MAX_VISIBLE_FOGS fogs are kept, in list order. A fog counts only if it has
    // user data, a visible leaf, the camera's area, and a sphere one unit smaller than its radius
    // that reaches the frustum.
    for (Fog *F = W->Fogs; F && W->NumVisibleFogs < WORLD_MAX_VISIBLE_FOGS; F = F->Next) {
        WorldFogData *D = (WorldFogData *)Fog_GetUserData(F);
        if (!D || !LeafVisible(W, D->Leaf) ||
            W->Bsp.Leaves[D->Leaf].Area != W->Bsp.Leaves[CameraLeaf].Area ||
            !Frustum_SphereVisible(WorldF, &F->Pos, F->Radius - 1.0f))
            continue;
        W->VisibleFogs[W->NumVisibleFogs++] = F;
        // The fog is stamped with the render frame, not the vis update.
        D->VisFrame = W->Frame;
        if (E)
            E->FrameStats[ENGINE_STAT_FOG]++;
    }
}

void World_UpdateVis(Engine *E, World *W, Camera *C, const Frustum *F)
{
    Vec3 Pos;
    Camera_GetVisPos(C, &Pos);
    int32_t Leaf = World_FindLeaf(W, W->Bsp.Models[0].RootNode, &Pos);
    // Visibility is recomputed only when the camera enters another leaf or a recompute is forced.
    // Incrementing VisFrame makes every older stamp stale without clearing any arrays.
    if (Leaf != W->LastLeaf || W->ForceVis) {
        W->ForceVis = 0;
        W->LastLeaf = Leaf;
        W->VisFrame++;
        const BspLeaf *L = &W->Bsp.Leaves[Leaf];
        // A camera in no cluster, or in a cluster without a row, turns visibility off, and
        // LeafVisible then passes every leaf.
        if (L->Cluster < 0 || !Bsp_ClusterRow(&W->Bsp, L->Cluster))
            W->VisEnabled = 0;
        else
            MarkVisibleLeaves(W, Leaf);
    }
    // The world model is always drawn. Other models are drawn when visibility is off or their
    // world box reaches a visible leaf, and bit 0 of Moved is cleared on every update.
    W->Models[0].VisFrame = W->Frame;
    for (int32_t M = 1; M < W->NumModels; M++) {
        WorldModel *Model = &W->Models[M];
        if (!W->VisEnabled || World_BoxInVisibleLeaf(W, &Model->WorldMins, &Model->WorldMaxs))
            Model->VisFrame = W->Frame;
        Model->Moved &= ~1;
    }
    Frustum WorldF;
    // Fogs are tested against the frustum in world space.
    Frustum_ToWorld(F, C, &WorldF);
    SelectFogs(E, W, &WorldF, Leaf);
}

/* ---------------------------------------------------------------- camera */

/* The camera seen from a model's own space: O + X^-1 (C - O). */
static void EnterModel(Camera *C, const WorldModel *M, const Transform *Saved)
{
    // The camera is moved by -Origin, turned by the inverse of the model's rigid transform, then
    // moved back by +Origin. The model's tree can then be walked untransformed.
    Transform Cam = *Saved, Inverse, Out;
    Vec3_Subtract(&Cam.T, &M->Origin, &Cam.T);
    Transform_RigidInverse(&M->XForm, &Inverse);
    Transform_Multiply(&Inverse, &Cam, &Out);
    Vec3_Add(&Out.T, &M->Origin, &Out.T);
    Camera_SetWorldSpaceXForm(C, &Out);
}

/* ---------------------------------------------------------------- sky */

static const float SkyCorners[BSP_SKY_FACES][4][3] = {
    { { -1, 1, 1 }, { 1, 1, 1 }, { 1, 1, -1 }, { -1, 1, -1 } },
    { { -1, -1, -1 }, { 1, -1, -1 }, { 1, -1, 1 }, { -1, -1, 1 } },
    { { -1, 1, 1 }, { -1, 1, -1 }, { -1, -1, -1 }, { -1, -1, 1 } },
    { { 1, 1, -1 }, { 1, 1, 1 }, { 1, -1, 1 }, { 1, -1, -1 } },
    { { -1, 1, -1 }, { 1, 1, -1 }, { 1, -1, -1 }, { -1, -1, -1 } },
    { { 1, 1, 1 }, { -1, 1, 1 }, { -1, -1, 1 }, { 1, -1, 1 } },
};

static void SkyRotation(const World *W, Transform *R)
{
    Vec3 Axis = W->Sky.Axis;
    // An axis with every component under 0.05 is replaced by +X, so the normalise never sees a
    // near-zero vector.
    if (fabsf(Axis.X) < RENDER_SKY_AXIS_TINY && fabsf(Axis.Y) < RENDER_SKY_AXIS_TINY &&
        fabsf(Axis.Z) < RENDER_SKY_AXIS_TINY)
        Axis = { 1, 0, 0 };
    Vec3_Normalize(&Axis);
    Quat Q;
    // The sky turns by the negative of its angle and has no translation, so only orientation
    // changes it.
    Quat_SetFromAxisAngle(&Q, &Axis, -W->Sky.Angle);
    Quat_ToMatrix(&Q, R);
    R->T = { 0, 0, 0 };
}

static void BuildSky(RenderJob *J)
{
    World *W = J->W;
    J->L->NumSky = 0;
    if (!W->Sky.Present)
        return;
    Transform Saved, R, Turned;
    Camera_GetWorldSpaceXForm(J->C, &Saved);
    SkyRotation(W, &R);
    Transform_Multiply(&R, &Saved, &Turned);
    Camera_SetWorldSpaceXForm(J->C, &Turned);
    Frustum SF;
    Frustum_RotateToWorld(J->F, J->C, &SF);
    uint32_t Mask = AllPlanes(&SF);
    // The far plane is left out, so the sky box, which lies at RENDER_SKY_EXTENT, is not cut away
    // by far clipping.
    if (J->FarPlane >= 0)
        Mask &= ~(1u << J->FarPlane);
    // The corner texture coordinates span 0..Scale, so a scale of 2 repeats the sky texture twice
    // across each face.
    const float S = W->Sky.Scale, UV[4][2] = { { 0, 0 }, { S, 0 }, { S, S }, { 0, S } };
    for (int Face = 0; Face < BSP_SKY_FACES; Face++) {
        if (!W->Sky.Faces[Face])
            continue;
        TLVertex V[POLY_MAX_VERTS];
        int      Count = 4;
        for (int I = 0; I < 4; I++) {
            V[I] = {};
            V[I].X = SkyCorners[Face][I][0] * RENDER_SKY_EXTENT;
            V[I].Y = SkyCorners[Face][I][1] * RENDER_SKY_EXTENT;
            V[I].Z = SkyCorners[Face][I][2] * RENDER_SKY_EXTENT;
            V[I].U = UV[I][0];
            V[I].V = UV[I][1];
        }
        // A face clipped away, or left with more corners than a SkyFace holds, is skipped. NumSky
        // then counts only survivors, so the array never overflows.
        if (!Poly_ClipToFrustum(&SF, Mask, V, &Count) || Count < 3 || Count > RENDER_SKY_MAX_VERTS)
            continue;
        SkyFace *Out = &J->L->Sky[J->L->NumSky++];
        Out->Face = Face;
        Out->Count = Count;
        for (int I = 0; I < Count; I++) {
            Vec3 P = { V[I].X, V[I].Y, V[I].Z };
            // The corners go into camera space by rotation alone, so the sky box stays centred on
            // the eye however far the camera moves.
            Transform_Rotate(&J->C->WorldToCamera, &P, &P);
            Out->Verts[I] = V[I];
            Out->Verts[I].X = P.X;
            Out->Verts[I].Y = P.Y;
            Out->Verts[I].Z = P.Z;
        }
    }
    Camera_SetWorldSpaceXForm(J->C, &Saved);
}

/* The sky box seen through a sky portal face (camera-space corners). */
static void DrawSkyPortal(RenderJob *J, const Vec3 *Cs, int Count)
{
    Frustum PF;
    // Nothing is drawn when no sky face survived BuildSky, or when no frustum can be built through
    // the portal's corners.
    if (J->L->NumSky == 0 || !Frustum_FromPolygon(Cs, Count, J->Level & 1, &PF))
        return;
    uint32_t Flags = J->W->Sky.Scale > 1.0f ? RENDER_SKY_FLAGS_SCALED : RENDER_SKY_FLAGS;
    for (int32_t I = 0; I < J->L->NumSky; I++) {
        const SkyFace *S = &J->L->Sky[I];
        THandle        Handle = Bitmap_GetTHandle(J->W->Sky.Faces[S->Face]);
        TLVertex       V[POLY_MAX_VERTS];
        int            N = S->Count;
        // The stored face is copied because clipping works in place and the same sky faces serve
        // every portal face of the level.
        memcpy(V, S->Verts, sizeof(TLVertex) * (size_t)N);
        if (!Handle || !Poly_ClipToFrustum(&PF, AllPlanes(&PF), V, &N) || N < 3)
            continue;
        for (int K = 0; K < N; K++) {
            Vec3 P = { V[K].X, V[K].Y, V[K].Z }, Out;
            Camera_ProjectClamped(J->C, &P, &Out);
            V[K].X = Out.X;
            V[K].Y = Out.Y;
            V[K].Z = Out.Z;
            // Sky polygons are drawn white and opaque, so only the texture colours them.
            V[K].R = V[K].G = V[K].B = 255.0f;
            V[K].A = 255.0f;
        }
        J->T->DrawTexturedPoly(V, N, Handle, Flags);
    }
}

/* The sky box lies far beyond the portal face: the face itself, drawn
   fully transparent, puts its own depth in front of the sky so that faces
   behind it and nearer than the sky box stay hidden. */
static void HideBehindSky(RenderJob *J, TLVertex *V, int Count)
{
    // As in the other drawing paths here, the polygon's alpha is carried by its first vertex.
    V[0].A = 0.0f;
    J->T->DrawGouraudPoly(V, Count, RF_ALPHA);
}

/* ---------------------------------------------------------------- faces */

static void FillFaceTexInfo(RenderJob *J, int32_t Face, const BspTexInfo *Tex, const Surface *S)
{
    // The engine record's single FaceTexInfo is overwritten for every face just before
    // DrawWorldPoly reads it.
    FaceTexInfo *Out = &J->E->FaceTex;
    Out->AxisU[0] = Tex->UVec.X;
    Out->AxisU[1] = Tex->UVec.Y;
    Out->AxisU[2] = Tex->UVec.Z;
    Out->AxisV[0] = Tex->VVec.X;
    Out->AxisV[1] = Tex->VVec.Y;
    Out->AxisV[2] = Tex->VVec.Z;
    // The lightmap fields are filled only for faces that have a lightmap. For other faces they
    // keep the previous face's values.
    if (Surface_GetLightmap(J->W, Face)) {
        Out->LightMinU = S->Info.MinU;
        Out->LightMinV = S->Info.MinV;
        Out->LightWidth16 = S->Info.Width * SURFACE_LUXEL;
        Out->LightHeight16 = S->Info.Height * SURFACE_LUXEL;
    }
    Out->ShiftU = S->ShiftU;
    Out->ShiftV = S->ShiftV;
}

static void SendFace(RenderJob *J, int32_t Face, TLVertex *V, int Count, uint32_t Flags)
{
    World            *W = J->W;
    const BspTexInfo *Tex = &W->Bsp.TexInfos[W->Bsp.Faces[Face].TexInfo];
    Surface          *S = &W->Surfaces[Face];
    PolyTexInfo       TexRecord = { S->ShiftU, S->ShiftV, Tex->DrawScaleU, Tex->DrawScaleV };
    // Textures flagged BSP_TEX_NO_LIGHTMAP pass a null lightmap to the driver.
    LightmapInfo     *Light = (Tex->Flags & BSP_TEX_NO_LIGHTMAP) ? nullptr : Surface_GetLightmap(W, Face);
    FillFaceTexInfo(J, Face, Tex, S);
    J->T->DrawWorldPoly(V, Count, Bitmap_GetTHandle(WBitmap_GetBitmap(W->WBitmaps, Tex->Texture)), &TexRecord,
                        Light, Flags);
}

/* The face's vertices in the model's space, with texture coordinates and
   colours; water faces wobble with the engine's wave table. */
static int GatherFace(RenderJob *J, int32_t Face, TLVertex *V)
{
    const World      *W = J->W;
    const BspFace    *F = &W->Bsp.Faces[Face];
    const BspTexInfo *Tex = &W->Bsp.TexInfos[F->TexInfo];
    const Surface    *S = &W->Surfaces[Face];
    int               Coloured = (Tex->Flags & BSP_TEX_VERTEX_COLORS) != 0;
    // Faces of fewer than 3 or more than 256 corners return 0 and are not drawn.
    if (F->NumVerts < 3 || F->NumVerts > RENDER_MAX_FACE_VERTS)
        return 0;
    for (int32_t I = 0; I < F->NumVerts; I++) {
        int32_t              Index = W->Bsp.VertIndices[F->FirstVert + I];
        // Surface vertices are indexed by the face's corner slot, while positions come through the
        // shared vertex index.
        const SurfaceVertex *SV = &W->SurfVerts[F->FirstVert + I];
        Vec3                 P = W->Bsp.Vertices[Index];
        if (S->Flags & SURFACE_WOBBLE) {
            // The wave is chosen by the shared vertex index, so every face using a vertex moves it
            // by the same amount and neighbouring water faces stay joined.
            int Wave = J->E->WaveTable[Index % RENDER_WOBBLE_PERIOD] - RENDER_WOBBLE_CENTRE;
            P.X += (float)(Wave / RENDER_WOBBLE_X);
            P.Z += (float)(Wave / RENDER_WOBBLE_Z);
        }
        V[I].X = P.X;
        V[I].Y = P.Y;
        V[I].Z = P.Z;
        V[I].U = SV->U;
        V[I].V = SV->V;
        V[I].R = Coloured ? SV->R : 255.0f;
        V[I].G = Coloured ? SV->G : 255.0f;
        V[I].B = Coloured ? SV->B : 255.0f;
        V[I].A = 255.0f;
    }
    return F->NumVerts;
}

/* Level 1 through a mirror face; 0 when the face cannot be a mirror (too
   many edges) and is not drawn at all. */
static int DrawMirror(RenderJob *J, int32_t Face, const Vec3 *Cs, int Count)
{
    Frustum MF;
    // A mirror whose frustum would have more than 30 planes returns 0, so the face is not drawn at
    // all.
    if (!Frustum_FromPolygon(Cs, Count, 0, &MF) || MF.Count > POLY_MAX_FRUSTUM_VERTS)
        return 0;
    Plane Through;
    // The plane through the mirror's own corners, taken in reversed order, is added to the edge
    // planes.
    Plane_FromPoints(&Through, &Cs[2], &Cs[1], &Cs[0]);
    if (!Frustum_AddPlane(&MF, &Through))
        return 0;
    const BspFace *F = &J->W->Bsp.Faces[Face];
    Plane          Pl = J->W->Bsp.Planes[F->PlaneNum];
    // When PlaneSide is set the face lies on the back of its plane, so the normal and distance are
    // negated before reflecting.
    if (F->PlaneSide) {
        Vec3_Negate(&Pl.Normal);
        Pl.Dist = -Pl.Dist;
    }
    Transform Saved, Mirrored;
    Camera_GetWorldSpaceXForm(J->C, &Saved);
    // The camera is reflected in the face's plane, and level 1 is drawn from that reflected
    // camera.
    Transform_Mirror(&Saved, &Pl.Normal, Pl.Dist, &Mirrored);
    Camera_SetWorldSpaceXForm(J->C, &Mirrored);
    J->E->FrameStats[ENGINE_STAT_MIRRORS]++;
    if (!DrawLevel(J->E, J->W, J->C, &MF, J->Level + 1))
        *J->Failed = 1;
    // DrawLevel set MirrorLevel to the inner level, so it is put back before the mirror face
    // itself is drawn.
    J->W->MirrorLevel = J->Level;
    Camera_SetWorldSpaceXForm(J->C, &Saved);
    return 1;
}

static void StoreTranslucent(RenderJob *J, int32_t Face, const TLVertex *V, const Vec3 *Cs, int Count)
{
    LevelState *L = J->L;
    // Pieces that would overflow the store or the deferred list, or that have too many corners,
    // are silently dropped.
    if (L->NumStore >= RENDER_MAX_TRANSLUCENT || Count > RENDER_MAX_TRANSLUCENT_VERTS ||
        L->NumDeferred >= RENDER_MAX_DEFERRED)
        return;
    StoredFace *S = &L->Store[L->NumStore++];
    Vec3        Centre = { 0, 0, 0 };
    for (int I = 0; I < Count; I++)
        Vec3_Add(&Centre, &Cs[I], &Centre);
    Vec3_Scale(&Centre, 1.0f / (float)Count, &Centre);
    S->Face = Face;
    S->Count = Count;
    // The sort key is the distance of the corners' average in camera space. For example, corners
    // at depth 10 and 30 on the view axis give about 20.
    S->Distance = Vec3_Length(&Centre);
    memcpy(S->Verts, V, sizeof(TLVertex) * (size_t)Count);
    // This entry marks a place in walk order. DrawDeferred fills it with whichever stored face is
    // next far to near, not necessarily this one.
    L->Deferred[L->NumDeferred++] = { RENDER_DEFERRED_FACE, S };
}

/* One convex piece of a face (the whole face when it fits the buffers). */
static void DrawPiece(RenderJob *J, int32_t Face, TLVertex *V, int Count, uint32_t Mask)
{
    World            *W = J->W;
    const BspTexInfo *Tex = &W->Bsp.TexInfos[W->Bsp.Faces[Face].TexInfo];
    Vec3              Cs[POLY_MAX_VERTS];
    // A zero mask means an enclosing node lies fully inside the frustum, so no clipping is done.
    // Otherwise the piece is clipped in the model's space with WF.
    if (Count < 3 || (Mask && (!Poly_ClipToFrustum(&J->WF, Mask, V, &Count) || Count < 3)))
        return;
    WBitmap_SetVisFrame(W->WBitmaps, Tex->Texture, W->Frame);
    for (int I = 0; I < Count; I++) {
        Vec3 P = { V[I].X, V[I].Y, V[I].Z };
        // Camera-space corners are kept in Cs for the mirror frustum, the sky portal and the sort
        // distance, while V is overwritten with projected positions.
        Camera_TransformPoint(J->C, &P, &Cs[I]);
    }
    for (int I = 0; I < Count; I++) {
        Vec3 Out;
        Camera_ProjectClamped(J->C, &Cs[I], &Out);
        V[I].X = Out.X;
        V[I].Y = Out.Y;
        V[I].Z = Out.Z;
    }
    if (Tex->Flags & BSP_TEX_SKY) {
        DrawSkyPortal(J, Cs, Count);
        HideBehindSky(J, V, Count);
        return;
    }
    int Mirror = (Tex->Flags & BSP_TEX_MIRROR) != 0;
    // Mirrors are reflected only at level 0 and only when the driver has not opted out. Otherwise
    // a mirror face is drawn as an ordinary opaque face, since the see-through test excludes
    // mirrors.
    if (Mirror && J->MirrorsOk && J->Level == 0) {
        if (!DrawMirror(J, Face, Cs, Count))
            return;
        // After the reflection is drawn, the mirror face goes over it with the texture's alpha.
        V[0].A = Tex->Alpha;
        SendFace(J, Face, V, Count, RENDER_FLAGS_TRANSLUCENT);
        return;
    }
    J->E->FrameStats[ENGINE_STAT_POLYS_B]++;
    if (!Mirror && (W->Surfaces[Face].Flags & SURFACE_SEE_THROUGH)) {
        StoreTranslucent(J, Face, V, Cs, Count);
        return;
    }
    V[0].A = 255.0f;
    SendFace(J, Face, V, Count, 0);
}

static void DrawFace(RenderJob *J, int32_t Face, uint32_t Mask)
{
    TLVertex All[RENDER_MAX_FACE_VERTS];
    int      Total = GatherFace(J, Face, All);
    if (Total < 3)
        return;
    // Faces of up to 30 corners are drawn whole. Larger ones are split into fan pieces.
    if (Total <= POLY_MAX_FRUSTUM_VERTS) {
        DrawPiece(J, Face, All, Total, Mask);
        return;
    }
    /* a fan from corner 0; each piece starts at the last corner of the one before */
    for (int First = 1; First + 1 < Total; First += RENDER_PIECE_VERTS - 2) {
        TLVertex Piece[POLY_MAX_VERTS];
        int      Count = 0;
        Piece[Count++] = All[0];
        for (int I = First; I < Total && Count < RENDER_PIECE_VERTS; I++)
            Piece[Count++] = All[I];
        DrawPiece(J, Face, Piece, Count, Mask);
    }
}

static void DrawStored(RenderJob *J, StoredFace *S)
{
    const BspTexInfo *Tex = &J->W->Bsp.TexInfos[J->W->Bsp.Faces[S->Face].TexInfo];
    S->Verts[0].A = Tex->Alpha;
    SendFace(J, S->Face, S->Verts, S->Count, RENDER_FLAGS_DEFERRED);
}

/* Far first; equal distances keep the order they were stored in. */
static int FartherFirst(const void *A, const void *B)
{
    // Pointers are compared as a tie-break, because qsort is not stable. Store is filled in order,
    // so lower addresses were stored first.
    const StoredFace *P = *(const StoredFace *const *)A, *Q = *(const StoredFace *const *)B;
    if (P->Distance != Q->Distance)
        return P->Distance > Q->Distance ? -1 : 1;
    return P < Q ? -1 : P > Q ? 1 : 0;
}

/* ---------------------------------------------------------------- tree walk */

static Vec3 CameraPos(const RenderJob *J)
{
    Vec3 Pos;
    Camera_GetPos(J->C, &Pos);
    return Pos;
}

static void ReachLeaf(RenderJob *J, int32_t Leaf)
{
    void *Polys = J->W->LeafData[Leaf].Polys;
    // Leaves without user polygons, or not stamped while visibility counts, add nothing. Leaves
    // beyond a full deferred list are dropped.
    if (!Polys || (J->Vis && J->W->LeafData[Leaf].VisFrame != J->W->VisFrame))
        return;
    if (J->L->NumDeferred < RENDER_MAX_DEFERRED)
        J->L->Deferred[J->L->NumDeferred++] = { RENDER_DEFERRED_POLYS, Polys };
}

static int Side(const World *W, const BspNode *N, const Vec3 *Pos)
{
    // Returns 1 when the eye is behind the plane. That child index is the near side; an eye on the
    // plane counts as in front.
    return Plane_Distance(&W->Bsp.Planes[N->PlaneNum], Pos) < 0 ? 1 : 0;
}

/* The steps of the walk wait on an explicit stack, since a tree may be
   far deeper than recursion allows.  A node is entered; its near side is
   walked, then its faces drawn, then its far side walked.  Below a node
   outside the frustum only the user polygons are collected: they are
   clipped when drawn. */
#define WALK_ENTER  0
#define WALK_FACES  1       /* near side done: the node's faces, then the far side */
#define WALK_POLYS  2       /* outside the frustum: polygons of the leaves only */

typedef struct WalkStep {
    int32_t  Node;
    uint32_t Mask;
    int32_t  Stage;
} WalkStep;

static void DrawNodeFaces(RenderJob *J, const BspNode *N, int S, uint32_t Mask)
{
    World *W = J->W;
    for (int32_t I = 0; I < N->NumFaces; I++) {
        int32_t Face = N->FirstFace + I;
        // Only faces on the same side of their node's plane as the eye are drawn: PlaneSide 0 when
        // the eye is in front, nonzero when it is behind.
        if ((J->Vis && W->Surfaces[Face].VisFrame != W->VisFrame) || (W->Bsp.Faces[Face].PlaneSide != 0) != S)
            continue;
        J->E->FrameStats[ENGINE_STAT_POLYS_A]++;
        DrawFace(J, Face, Mask);
    }
}

// Near is pushed last, so it is popped first. Its whole subtree finishes before the node's
// WALK_FACES step is popped, which draws the faces and then pushes Far. The result is a
// front-to-back order.
static void Walk(RenderJob *J, int32_t Root, uint32_t Mask, const Vec3 *Pos)
{
    World    *W = J->W;
    NodeStack Pending;
    WalkStep  Step = { Root, Mask, WALK_ENTER };
    NodeStack_Init(&Pending, sizeof(WalkStep));
    NodeStack_Push(&Pending, &Step);
    while (NodeStack_Pop(&Pending, &Step)) {
        if (Step.Node < 0) {
            ReachLeaf(J, -(Step.Node + 1));
            continue;
        }
        // The vis check is made when a node is entered, or when only polygons are collected. The
        // faces step skips it because the node already passed on entry.
        if (Step.Stage != WALK_FACES && J->Vis && W->NodeVisFrames[Step.Node] != W->VisFrame)
            continue;
        const BspNode *N = &W->Bsp.Nodes[Step.Node];
        int            S = Side(W, N, Pos);
        Box3           Box = { N->Mins, N->Maxs };
        // The test receives the mask by address, and the children inherit it as the test leaves
        // it. A box outside the frustum switches the subtree to collecting polygons only.
        if (Step.Stage == WALK_ENTER && Step.Mask && !Frustum_BoxVisible(&J->WF, &Box, &Step.Mask))
            Step.Stage = WALK_POLYS;
        WalkStep Near = { N->Children[S], Step.Mask, Step.Stage == WALK_POLYS ? WALK_POLYS : WALK_ENTER };
        WalkStep Far = { N->Children[1 - S], Step.Mask, Near.Stage };
        if (Step.Stage == WALK_FACES) {
            DrawNodeFaces(J, N, S, Step.Mask);
            NodeStack_Push(&Pending, &Far);
            continue;
        }
        WalkStep Then = { Step.Node, Step.Mask, WALK_FACES };
        // In polygon-only mode no faces step is queued, so both children are simply pushed with
        // Near on top.
        NodeStack_Push(&Pending, Step.Stage == WALK_POLYS ? &Far : &Then);
        NodeStack_Push(&Pending, &Near);
    }
    NodeStack_Free(&Pending);
}

static void WalkModel(RenderJob *J, const WorldModel *M)
{
    Transform Saved;
    // The camera is put into the model's space, the frustum is rebuilt there, and the saved camera
    // is restored after the walk.
    Camera_GetWorldSpaceXForm(J->C, &Saved);
    EnterModel(J->C, M, &Saved);
    Frustum_ToWorld(J->F, J->C, &J->WF);
    Vec3 Pos = CameraPos(J);
    Walk(J, M->FileModel->RootNode, AllPlanes(&J->WF), &Pos);
    Camera_SetWorldSpaceXForm(J->C, &Saved);
}

/* ---------------------------------------------------------------- the level */

static int Bracket(int32_t (*Entry)(void), int Code)
{
    // A missing bracket entry, or one that returns 0, is logged. DrawLevel then abandons the
    // level.
    if (Entry && Entry())
        return 1;
    ERRORLOG_ADD(Code, "driver bracket");
    return 0;
}

static void DrawModels(RenderJob *J)
{
    World  *W = J->W;
    // Level 0 draws normal models and mirror levels draw mirror models; models flagged for both
    // appear in either.
    int32_t Wanted = J->Level == 0 ? (MODEL_FLAG_NORMAL | MODEL_FLAG_BOTH) : (MODEL_FLAG_MIRROR | MODEL_FLAG_BOTH);
    // Vis stamps belong to the world model's tree, so model walks ignore them.
    J->Vis = 0;
    for (int32_t I = 1; I < W->NumModels; I++) {
        WorldModel *M = &W->Models[I];
        if (M->VisFrame != W->Frame || !(M->Flags & Wanted) || !M->FileModel)
            continue;
        J->E->FrameStats[ENGINE_STAT_MODELS]++;
        WalkModel(J, M);
    }
}

static void DrawActors(RenderJob *J)
{
    World   *W = J->W;
    uint32_t Wanted = J->Level == 0 ? (WORLD_OBJ_NORMAL | WORLD_OBJ_ALWAYS) : (WORLD_OBJ_MIRROR | WORLD_OBJ_ALWAYS);
    for (int32_t I = 0; I < W->NumActors; I++) {
        WorldActor *A = &W->Actors[I];
        if (!A->Actor || !(A->Flags & Wanted))
            continue;
        Box3 Box;
        int  Enabled = 0;
        // An actor is drawn without a leaf test when it is flagged always, has no hint box, or has
        // its hint box disabled. Otherwise the leaf holding the box centre must be visible.
        int  Draw = (A->Flags & WORLD_OBJ_ALWAYS) || !Actor_GetRenderHintBox(A->Actor, &Box, &Enabled) || !Enabled;
        if (!Draw) {
            Vec3 Centre;
            Box3_GetCenter(&Box, &Centre);
            Draw = LeafVisible(W, World_FindLeaf(W, W->Bsp.Models[0].RootNode, &Centre));
        }
        if (!Draw)
            continue;
        // Mirror levels pass their world-space frustum, so actors are clipped to the mirror's
        // view.
        if (J->Level == 0)
            Actor_Render(A->Actor, J->E, W, J->C);
        else
            Actor_RenderThroughFrustum(A->Actor, J->E, W, J->C, &J->WF);
    }
}

/* Sprites drawn in every view, or whose leaf is visible, with the
   level's world-space frustum. */
static void DrawSprites(RenderJob *J)
{
    World   *W = J->W;
    uint32_t Wanted = J->Level == 0 ? (WORLD_OBJ_NORMAL | WORLD_OBJ_ALWAYS) : (WORLD_OBJ_MIRROR | WORLD_OBJ_ALWAYS);
    for (int32_t I = 0; I < W->NumSprites; I++) {
        WorldSprite *S = &W->Sprites[I];
        Vec3         Pos;
        if (!S->Sprite || !(S->Flags & Wanted))
            continue;
        // A sprite whose position cannot be read is drawn without a leaf test.
        if (!(S->Flags & WORLD_OBJ_ALWAYS) && Sprite_GetWorldPosition(S->Sprite, &Pos) &&
            !LeafVisible(W, World_FindLeaf(W, W->Bsp.Models[0].RootNode, &Pos)))
            continue;
        Sprite_Render(S->Sprite, J->E, W, J->C, &J->WF);
    }
}

/* The deferred list backwards: the see-through faces of the world and of
   its models, stored in walk order (the world's, then each model's), take
   the list's face places far to near; the user polygons keep theirs. */
static void DrawDeferred(RenderJob *J)
{
    LevelState *L = J->L;
    int32_t     Next = 0;
    for (int32_t I = 0; I < L->NumStore; I++)
        L->Sorted[I] = &L->Store[I];
    qsort(L->Sorted, (size_t)L->NumStore, sizeof(L->Sorted[0]), FartherFirst);
    // The list is read backwards, so the entries stored last, nearest in walk order, are drawn
    // last. For example, with three face entries, the last one gets the farthest stored face and
    // the first one gets the nearest.
    for (int32_t I = L->NumDeferred - 1; I >= 0; I--) {
        if (L->Deferred[I].Kind == RENDER_DEFERRED_FACE) {
            if (Next < L->NumStore)
                DrawStored(J, L->Sorted[Next++]);
        }
        else
            UserPoly_DrawList(J->E, J->W, J->C, &J->WF, J->FarPlane, J->Level, (UserPoly *)L->Deferred[I].Item);
    }
    LastCounts.Deferred[J->Level] = L->NumDeferred;
    LastCounts.Translucent[J->Level] = L->NumStore;
    LastCounts.SkyFaces[J->Level] = L->NumSky;
    // Only the deferred list is cleared here; DrawLevel clears the store when the level is next
    // drawn.
    L->NumDeferred = 0;
}

static int DrawLevel(Engine *E, World *W, Camera *C, const Frustum *F, int32_t Level)
{
    int32_t   Failed = 0;
    RenderJob J = {};
    J.E = E;
    J.W = W;
    J.C = C;
    J.T = E->DriverTable;
    J.Level = Level;
    J.F = F;
    // The far plane is taken as index 4 only at level 0, with far clipping on and more than four
    // planes. Mirror frusta have no far plane.
    J.FarPlane = (Level == 0 && C->FarClipEnabled && F->Count > 4) ? 4 : -1;
    J.MirrorsOk = !(J.T->Capabilities && (J.T->Capabilities->PreferenceFlags & PREF_NO_MIRRORS));
    J.Failed = &Failed;
    J.L = &Levels[Level];
    // This level's lists start empty. The sky count is reset by BuildSky.
    J.L->NumDeferred = J.L->NumStore = 0;
    W->MirrorLevel = Level;

    // The sky is built before the world walk, so sky portal faces met during the walk can draw it.
    BuildSky(&J);
    if (!Bracket(J.T->WorldBegin, RENDER_ERROR_WORLD_BEGIN))
        return 0;
    J.Vis = W->VisEnabled;
    WalkModel(&J, &W->Models[0]);
    if (!Bracket(J.T->WorldEnd, RENDER_ERROR_WORLD_END) || !Bracket(J.T->ModelsBegin, RENDER_ERROR_MODELS_BEGIN))
        return 0;
    DrawModels(&J);
    if (!Bracket(J.T->ModelsEnd, RENDER_ERROR_MODELS_END))
        return 0;
    // DrawModels left WF in the last model's space, so it is rebuilt in world space for actors,
    // sprites and the deferred list.
    Frustum_ToWorld(F, C, &J.WF);
    if (!Bracket(J.T->MeshesBegin, RENDER_ERROR_MESHES_BEGIN))
        return 0;
    DrawActors(&J);
    DrawSprites(&J);
    if (!Bracket(J.T->MeshesEnd, RENDER_ERROR_MESHES_END))
        return 0;
    // Deferred drawing comes after meshes, so see-through faces and user polygons go over actors
    // and sprites.
    DrawDeferred(&J);
    return !Failed;
}

int World_Render(Engine *E, World *W, Camera *C)
{
    if (!E || !W || !C || !E->DriverActive || !E->DriverTable) {
        ERRORLOG_ADD(-1, "no world, camera or driver");
        return 0;
    }
    Levels[0].NumDeferred = 0;
    W->Frame++;
    Vec3 Pos;
    Camera_GetPos(C, &Pos);
    // The world is bound for the driver's lightmap callback before anything is drawn.
    Light_SetCurrent(E, W, &Pos);
    Frustum F;
    Frustum_FromCamera(C, &F);
    World_UpdateVis(E, W, C, &F);
    // Dynamic lights are marked after visibility, because they mark surfaces of the models visible
    // this frame.
    Light_MarkDynamic(W);
    int Ok = DrawLevel(E, W, C, &F, 0);
    W->MirrorLevel = 0;
    // Speed is taken as degrees and divided by 30 each frame, in radians: a speed of 90 adds about
    // 0.0524 per frame.
    W->Sky.Angle += (W->Sky.Speed / 180.0f * RENDER_PI) / 30.0f;
    E->DriverTable->ModelsBegin();
    E->DriverTable->ModelsEnd();
    // One-frame user polygons are removed only after every level has drawn them.
    UserPoly_RemoveOnce(W);
    Camera_GetCameraSpaceXForm(C, &W->LastCameraXForm);
    return Ok;
}

void Render_GetCounts(RenderCounts *Counts)
{
    // The counts come from the last DrawDeferred of each level and keep older values for levels
    // not drawn since.
    if (Counts)
        *Counts = LastCounts;
}
