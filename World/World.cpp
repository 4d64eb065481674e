/*
 * World.cpp - creating and destroying worlds, their brush models, leaves,
 * entity classes, fog spheres and bitmaps.
 */
#include "World/World.h"

#include "Bitmap/Bitmap.h"
#include "Engine/BitmapList.h"
#include "Entities/Entities.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Ram.h"
#include "Support/Text.h"
#include "World/Fog.h"
#include "World/Light.h"
#include "World/NodeStack.h"
#include "World/Surface.h"
#include "World/UserPoly.h"
#include "World/WBitmap.h"

#include <float.h>
#include <math.h>
#include <string.h>

#define ERRORLOG_SOURCE "World/World"

/* ---- the empty level ---- */

static void *AllocateArray(int32_t Count, size_t Size)
{
    return Ram_AllocateClear((size_t)Count * Size);
}

// Builds a one-leaf level used when no file is given: model 0 has RootNode -1, which the -(Node +
// 1) leaf encoding maps to leaf 0. One node, one plane and one cluster are allocated so that
// arrays sized from these counts are never empty. Returns 0 if any allocation fails, and the
// partial arrays are left for Bsp_Free to release.
static int MakeEmptyLevel(BspData *D)
{
    D->Models = (BspModel *)AllocateArray(1, sizeof(BspModel));
    D->Nodes = (BspNode *)AllocateArray(1, sizeof(BspNode));
    D->Leaves = (BspLeaf *)AllocateArray(1, sizeof(BspLeaf));
    D->Clusters = (int32_t *)AllocateArray(1, sizeof(int32_t));
    D->Planes = (Plane *)AllocateArray(1, sizeof(Plane));
    if (!D->Models || !D->Nodes || !D->Leaves || !D->Clusters || !D->Planes)
        return 0;
    D->NumModels = D->NumNodes = D->NumLeaves = D->NumClusters = D->NumPlanes = 1;
    const float E = WORLD_EMPTY_EXTENT;
    BspModel *M = &D->Models[0];
    M->RootNode = -1;                   /* the single leaf 0 */
    M->Mins = { -E, -E, -E };
    M->Maxs = { E, E, E };
    M->NumLeaves = 1;
    M->NumClusters = 1;
    D->Nodes[0].Children[0] = D->Nodes[0].Children[1] = -1;
    D->Nodes[0].Mins = M->Mins;
    D->Nodes[0].Maxs = M->Maxs;
    D->Planes[0].Normal = { 1, 0, 0 };     /* type 0: the +X axis */
    D->Leaves[0].Mins = M->Mins;
    D->Leaves[0].Maxs = M->Maxs;
    D->Clusters[0] = -1;                /* no visibility row: everything is drawn */
    D->HasSky = 1;
    for (int I = 0; I < BSP_SKY_FACES; I++)
        D->Sky.Textures[I] = -1;
    return 1;
}

/* Areas index the 256 x 256 connectivity table; a world needs model 0 and
   has room for 256 models. */
static int LevelFits(const BspData *D)
{
    // WORLD_MAX_MODELS bounds the fixed World::Models array, and areas must lie in
    // 0..WORLD_MAX_AREAS-1 because they index AreaConnect rows and columns.
    if (D->NumModels < 1 || D->NumModels > WORLD_MAX_MODELS)
        return 0;
    for (int32_t I = 0; I < D->NumLeaves; I++)
        if (D->Leaves[I].Area < 0 || D->Leaves[I].Area >= WORLD_MAX_AREAS)
            return 0;
    for (int32_t I = 0; I < D->NumModels; I++)
        for (int A = 0; A < 2; A++)
            if (D->Models[I].Areas[A] < 0 || D->Models[I].Areas[A] >= WORLD_MAX_AREAS)
                return 0;
    return 1;
}

/* ---- creation steps ---- */

static int LoadLevel(World *W, struct VFSFile *File)
{
    // A null file means the empty level; otherwise the file is read, then checked against the
    // fixed-size tables.
    if (!File) {
        if (MakeEmptyLevel(&W->Bsp))
            return 1;
        ERRORLOG_ADD(WORLD_ERROR_MEMORY, "empty level");
        return 0;
    }
    if (!Bsp_Load(File, &W->Bsp)) {
        ERRORLOG_ADD(WORLD_ERROR_BSP, "level");
        return 0;
    }
    if (!LevelFits(&W->Bsp)) {
        ERRORLOG_ADD(WORLD_ERROR_BSP, "no world model, more than 256 models or an area number beyond 255");
        return 0;
    }
    return 1;
}

/* Every node and leaf of one model's tree learns its parent.  The reader's
   check guarantees the trees are finite and acyclic; the walk keeps the
   front children still to visit on an explicit stack, since a tree may be
   far deeper than the program's stack allows recursion. */
typedef struct ParentVisit {
    int32_t Node, Parent;
} ParentVisit;

// Iterative walk: each step records the node's parent, pushes the front child and continues down
// the back child. When a negative child is reached, it is a leaf, which gets its parent through
// -(Node + 1); for example, -3 is leaf 2. Pending.Failed reports a push that ran out of memory.
static int SetParents(World *W, int32_t Root)
{
    NodeStack   Pending;
    ParentVisit V = { Root, -1 };
    NodeStack_Init(&Pending, sizeof(ParentVisit));
    NodeStack_Push(&Pending, &V);
    while (NodeStack_Pop(&Pending, &V)) {
        while (V.Node >= 0) {
            const BspNode *N = &W->Bsp.Nodes[V.Node];
            W->NodeParents[V.Node] = V.Parent;
            ParentVisit Front = { N->Children[0], V.Node };
            if (!NodeStack_Push(&Pending, &Front))
                break;
            V = { N->Children[1], V.Node };
        }
        // A root of -1, as in the empty level, enters this branch at once and gives leaf 0 the
        // parent -1.
        if (V.Node < 0)
            W->LeafData[-(V.Node + 1)].Parent = V.Parent;
    }
    int Good = !Pending.Failed;
    NodeStack_Free(&Pending);
    return Good;
}

static int CreateLeafAndVisArrays(World *W)
{
    const BspData *D = &W->Bsp;
    W->LeafData = (WorldLeafData *)AllocateArray(D->NumLeaves, sizeof(WorldLeafData));
    // NodeVisFrames, NodeParents and ClusterVisFrames get one spare slot, so a level with zero
    // nodes or clusters still allocates.
    W->NodeVisFrames = (int32_t *)AllocateArray(D->NumNodes + 1, sizeof(int32_t));
    W->NodeParents = (int32_t *)AllocateArray(D->NumNodes + 1, sizeof(int32_t));
    W->AreaConnect = (uint8_t *)AllocateArray(WORLD_MAX_AREAS * WORLD_MAX_AREAS, 1);
    W->ClusterVisFrames = (int32_t *)AllocateArray(D->NumClusters + 1, sizeof(int32_t));
    W->AreaVisFrames = (int32_t *)AllocateArray(WORLD_MAX_AREAS, sizeof(int32_t));
    if (!W->LeafData || !W->NodeVisFrames || !W->NodeParents || !W->AreaConnect || !W->ClusterVisFrames ||
        !W->AreaVisFrames) {
        ERRORLOG_ADD(WORLD_ERROR_MEMORY, "leaf and visibility arrays");
        return 0;
    }
    // Leaves not reached by any model's tree keep the parent -1.
    for (int32_t I = 0; I < D->NumLeaves; I++)
        W->LeafData[I].Parent = -1;
    // Each area starts connected only to itself; Model_SetOpen later links pairs of areas.
    for (int32_t I = 0; I < WORLD_MAX_AREAS; I++)
        W->AreaConnect[I * WORLD_MAX_AREAS + I] = 1;
    for (int32_t M = 0; M < D->NumModels; M++)
        if (!SetParents(W, D->Models[M].RootNode)) {
            ERRORLOG_ADD(WORLD_ERROR_MEMORY, "node parents");
            return 0;
        }
    W->VisEnabled = 1;
    return 1;
}

// Lengths are checked first so the case-insensitive compare over the terminator cannot read past
// the shorter name.
static int IsClass(const WorldEntityClass *C, const char *Name)
{
    return strlen(C->Name) == strlen(Name) && Text_EqualNoCase(C->Name, Name, strlen(Name) + 1);
}

/* Entities of one class tend to come together: the class of the entity
   before (*Last) is tried first. */
static int AddClassEntity(World *W, Entity *E, int32_t *Last)
{
    // Class 0 holds every entity, so searches start at 1. When the loop ends with I ==
    // NumEntityClasses, no class matched and a new one is appended. *Last keeps the index for the
    // next entity even when that entity started a new class.
    const char *Name = Entity_GetType(E)->Name;
    int32_t     I = *Last;
    if (I < 1 || I >= W->NumEntityClasses || !IsClass(&W->EntityClasses[I], Name))
        for (I = 1; I < W->NumEntityClasses; I++)
            if (IsClass(&W->EntityClasses[I], Name))
                break;
    *Last = I;
    if (I == W->NumEntityClasses) {
        if (I >= WORLD_MAX_ENTITY_CLASSES) {
            ERRORLOG_ADD(-1, "more than 255 entity classes");
            return 0;
        }
        WorldEntityClass *C = &W->EntityClasses[I];
        // The name is copied into owned memory so the class does not depend on the entity type's
        // string.
        C->Name = (char *)Ram_Allocate(strlen(Name) + 1);
        C->Set = EntitySet_CreateView();
        if (!C->Name || !C->Set) {
            Ram_Free(C->Name);
            EntitySet_Destroy(C->Set);
            C->Name = nullptr;
            C->Set = nullptr;
            ERRORLOG_ADD(WORLD_ERROR_MEMORY, "entity class");
            return 0;
        }
        memcpy(C->Name, Name, strlen(Name) + 1);
        W->NumEntityClasses++;
    }
    if (!EntitySet_AddEntity(W->EntityClasses[I].Set, E)) {
        ERRORLOG_ADD(WORLD_ERROR_MEMORY, "entity class");
        return 0;
    }
    return 1;
}

static int LoadEntities(World *W)
{
    // Entities are created against the model records, which is why World_Create runs InitModels
    // first. Entities with no type stay only in class 0.
    EntitySet *All = EntitySet_CreateForModels(W->Bsp.EntityData, W->Bsp.EntityDataSize, W->Models,
                                               W->Bsp.NumModels);
    if (!All) {
        ERRORLOG_ADD(-1, "entities");
        return 0;
    }
    W->EntityClasses[0].Set = All;
    W->NumEntityClasses = 1;
    int32_t Last = 0;
    for (Entity *E = EntitySet_GetNextEntity(All, nullptr); E; E = EntitySet_GetNextEntity(All, E))
        if (Entity_GetType(E) && !AddClassEntity(W, E, &Last))
            return 0;
    return 1;
}

static int CreateBitmaps(World *W)
{
    W->WBitmaps = WBitmap_CreateList(&W->Bsp);
    if (!W->WBitmaps)
        return 0;
    // Once WBitmap_CreateList has succeeded, the raw texture data is released and its size zeroed.
    Ram_Free(W->Bsp.TexData);           /* the bitmaps hold the pixels now */
    W->Bsp.TexData = nullptr;
    W->Bsp.TexDataSize = 0;
    W->Bitmaps = BitmapRegistry_Create();
    if (!W->Bitmaps) {
        ERRORLOG_ADD(-1, "bitmap registry");
        return 0;
    }
    for (int32_t I = 0; I < WBitmap_Count(W->WBitmaps); I++) {
        Bitmap *B = WBitmap_GetBitmap(W->WBitmaps, I);
        Bitmap_GetPreferredFormat(B);
        // Every world bitmap is reset to WBITMAP_DRIVER_FLAGS before it is registered; a failure
        // part-way leaves the bitmaps added so far in the registry, and World_Free destroys it.
        if (!Bitmap_SetDriverFlags(B, WBITMAP_DRIVER_FLAGS) || !BitmapRegistry_Add(W->Bitmaps, B)) {
            ERRORLOG_ADD(-1, "bitmap registry");
            return 0;
        }
    }
    return 1;
}

static void InitModels(World *W)
{
    // All WORLD_MAX_MODELS records get an identity transform and VisFrame -1, including those
    // beyond the level's count.
    for (int32_t I = 0; I < WORLD_MAX_MODELS; I++) {
        Transform_SetIdentity(&W->Models[I].XForm);
        W->Models[I].VisFrame = -1;
    }
    W->NumModels = W->Bsp.NumModels;
    for (int32_t I = 0; I < W->Bsp.NumModels; I++) {
        const BspModel *F = &W->Bsp.Models[I];
        WorldModel     *M = &W->Models[I];
        /* a model that is a single leaf (the empty level) keeps the file's box */
        const Vec3 *Mins = F->RootNode >= 0 ? &W->Bsp.Nodes[F->RootNode].Mins : &F->Mins;
        const Vec3 *Maxs = F->RootNode >= 0 ? &W->Bsp.Nodes[F->RootNode].Maxs : &F->Maxs;
        M->Mins = *Mins;
        M->Maxs = *Maxs;
        M->Index = I;
        M->FileModel = F;
        M->Origin = F->Origin;
        // Center is the middle of the box; for example, Mins.X -10 and Maxs.X 30 give a Center.X
        // of 10. Origin, which comes from the file, is the pivot Model_SetXForm uses instead.
        M->Center = { (M->Mins.X + M->Maxs.X) / 2, (M->Mins.Y + M->Maxs.Y) / 2, (M->Mins.Z + M->Maxs.Z) / 2 };
        M->WorldMins = M->Mins;
        M->WorldMaxs = M->Maxs;
        M->Flags = MODEL_FLAG_NORMAL | MODEL_FLAG_MIRROR;
        // Moved starts set, so each model counts as moved at the start.
        M->Moved = 1;
    }
}

static void SetUpSky(World *W)
{
    WorldSky *S = &W->Sky;
    S->Present = W->Bsp.HasSky;
    S->Axis = W->Bsp.Sky.Axis;
    S->Speed = W->Bsp.Sky.Speed;
    S->Scale = W->Bsp.Sky.Scale;
    for (int I = 0; I < BSP_SKY_FACES; I++)
        S->Faces[I] = W->Bsp.HasSky ? WBitmap_GetBitmap(W->WBitmaps, W->Bsp.Sky.Textures[I]) : nullptr;
    W->LastLeaf = -1;
}

static int CreateFogs(World *W)
{
    EntitySet *Set = World_GetEntitySet(W, "FogLight");
    for (Entity *E = EntitySet_GetNextEntity(Set, nullptr); E; E = EntitySet_GetNextEntity(Set, E)) {
        const uint8_t *Data = (const uint8_t *)Entity_GetData(E);
        EntityType    *T = Entity_GetType(E);
        // FogLight instance data is read as a point at byte 0, four colour floats at 12, Volume at
        // 28 and Radius at 32, so at least 36 bytes are needed. memcpy reads the fields without
        // assuming alignment.
        if (!Data || T->InstanceSize < 36) {
            ERRORLOG_ADD(-1, "FogLight entity without point, colour and two floats");
            return 0;
        }
        Vec3  Pos;
        float Color[4], Volume, Radius;
        memcpy(&Pos, Data, 12);
        memcpy(Color, Data + 12, 16);
        memcpy(&Volume, Data + 28, 4);
        memcpy(&Radius, Data + 32, 4);
        Fog *F = World_AddFog(W);
        if (!F || !Fog_SetAttributes(F, &Pos, Color, 1.0f, Volume, Radius)) {
            ERRORLOG_ADD(-1, "FogLight");
            return 0;
        }
    }
    return 1;
}

World *World_Create(struct VFSFile *File)
{
    World *W = (World *)Ram_AllocateClear(sizeof(World));
    if (!W) {
        ERRORLOG_ADD(WORLD_ERROR_MEMORY, "world");
        return nullptr;
    }
    W->RefCount = 1;
    // Each world takes a reference on the node pools, which World_Free gives back with
    // NodePools_Shutdown.
    if (!NodePools_Startup()) {
        Ram_Free(W);
        ERRORLOG_ADD(WORLD_ERROR_MEMORY, "node pools");
        return nullptr;
    }
    W->LastLeaf = -1;
    // Order matters: the leaf and parent arrays need the loaded level; the models must exist
    // before entities; CreateBitmaps frees TexData after Surface_CreateAll; the sky and fogs need
    // the bitmaps and entity classes.
    int Ok = LoadLevel(W, File) && CreateLeafAndVisArrays(W);
    if (Ok) {
        InitModels(W);                  /* entities refer to the model records */
        Ok = Light_Create(W) && LoadEntities(W) && Surface_CreateAll(W) && CreateBitmaps(W);
    }
    if (Ok) {
        SetUpSky(W);
        Ok = CreateFogs(W);
    }
    if (!Ok) {
        // RefCount is forced to 1 so that World_Free's decrement reaches zero and releases
        // whatever was built before the failing step.
        W->RefCount = 1;
        World_Free(W);
        return nullptr;
    }
    return W;
}

void World_AddRef(World *W)
{
    if (W)
        W->RefCount++;
}

static void FreeFogs(World *W)
{
    while (W->Fogs)
        World_RemoveFog(W, W->Fogs);
}

static void FreeEntityClasses(World *W)
{
    // Destroyed in reverse, so class 0, whose set owns the entities the other class views hold,
    // goes last.
    for (int32_t I = W->NumEntityClasses - 1; I >= 0; I--) {
        EntitySet_Destroy(W->EntityClasses[I].Set);
        Ram_Free(W->EntityClasses[I].Name);
    }
    W->NumEntityClasses = 0;
}

void World_Free(World *W)
{
    // Each call drops one reference, and only the last one frees. World_RemoveFog still needs
    // VisibleFogs, and the polygons sit in per-leaf lists, so both are freed while LeafData and
    // the level remain.
    if (!W || --W->RefCount > 0)
        return;
    World_ReleaseActors(W);
    World_ReleaseSprites(W);
    Light_Destroy(W);
    FreeEntityClasses(W);
    Ram_Free(W->NodeVisFrames);
    Ram_Free(W->NodeParents);
    Ram_Free(W->AreaConnect);
    Ram_Free(W->ClusterVisFrames);
    Ram_Free(W->AreaVisFrames);
    Surface_DestroyAll(W);
    WBitmap_FreeList(W->WBitmaps);
    FreeFogs(W);
    UserPoly_FreeAll(W);
    Ram_Free(W->LeafData);
    Bsp_Free(&W->Bsp);
    BitmapRegistry_Destroy(W->Bitmaps);
    Ram_Free(W);
    NodePools_Shutdown();
}

/* ---- models ---- */

WorldModel *World_GetNextModel(World *W, WorldModel *Model)
{
    if (!W)
        return nullptr;
    // A null Model starts at the first record; after that, the index comes from the pointer's
    // offset in W->Models. The last model or a foreign pointer gives null.
    int32_t Next = Model ? (int32_t)(Model - W->Models) + 1 : 0;
    return Next >= 0 && Next < W->NumModels ? &W->Models[Next] : nullptr;
}

void Model_SetXForm(World *, WorldModel *M, const Transform *X)
{
    M->XForm = *X;
    /* The model turns about its Origin, not about its box's middle: the
       world box holds the turned box's eight corners. */
    Vec3 Lo = { 0, 0, 0 }, Hi = { 0, 0, 0 };
    // Bits 0, 1 and 2 of Corner choose Maxs or Mins on X, Y and Z, which covers all eight corners.
    // Corner 0 seeds Lo and Hi, and the later corners widen them.
    for (int Corner = 0; Corner < 8; Corner++) {
        Vec3 P = { Corner & 1 ? M->Maxs.X : M->Mins.X, Corner & 2 ? M->Maxs.Y : M->Mins.Y,
                   Corner & 4 ? M->Maxs.Z : M->Mins.Z };
        Vec3 Q;
        Model_PointToWorld(M, &P, &Q);
        Lo = Corner ? Vec3{ fminf(Lo.X, Q.X), fminf(Lo.Y, Q.Y), fminf(Lo.Z, Q.Z) } : Q;
        Hi = Corner ? Vec3{ fmaxf(Hi.X, Q.X), fmaxf(Hi.Y, Q.Y), fmaxf(Hi.Z, Q.Z) } : Q;
    }
    // The world box is padded by one unit on every side.
    M->WorldMins = { Lo.X - 1, Lo.Y - 1, Lo.Z - 1 };
    M->WorldMaxs = { Hi.X + 1, Hi.Y + 1, Hi.Z + 1 };
    M->Moved |= 1;
}

// The transform is applied about Origin: the point is moved relative to Origin, transformed, then
// moved back. Model_PointToModel undoes this with the inverse transform.
void Model_PointToWorld(const WorldModel *M, const Vec3 *P, Vec3 *Out)
{
    Vec3 Rel;
    Vec3_Subtract(P, &M->Origin, &Rel);
    Transform_Point(&M->XForm, &Rel, Out);
    Vec3_Add(Out, &M->Origin, Out);
}

void Model_PointToModel(const WorldModel *M, const Vec3 *P, Vec3 *Out)
{
    Vec3 Rel;
    Vec3_Subtract(P, &M->Origin, &Rel);
    Transform_InversePoint(&M->XForm, &Rel, Out);
    Vec3_Add(Out, &M->Origin, Out);
}

void Model_GetXForm(const World *, const WorldModel *M, Transform *X)
{
    *X = M->XForm;
}

void Model_GetOrigin(const World *, const WorldModel *M, Vec3 *Origin)
{
    *Origin = M->Origin;
}

void Model_GetCenter(const World *, const WorldModel *M, Vec3 *Center)
{
    *Center = M->Center;
}

// The returned box is relative to Origin rather than in world coordinates.
void Model_GetBox(const World *, const WorldModel *M, Vec3 *Mins, Vec3 *Maxs)
{
    *Mins = { M->Mins.X - M->Origin.X, M->Mins.Y - M->Origin.Y, M->Mins.Z - M->Origin.Z };
    *Maxs = { M->Maxs.X - M->Origin.X, M->Maxs.Y - M->Origin.Y, M->Maxs.Z - M->Origin.Z };
}

void Model_SetFlags(WorldModel *M, int32_t Flags)
{
    M->Flags = Flags;
}

int32_t Model_GetFlags(const WorldModel *M)
{
    return M->Flags;
}

void Model_SetUserData(WorldModel *M, void *UserData)
{
    M->UserData = UserData;
}

void *Model_GetUserData(const WorldModel *M)
{
    return M->UserData;
}

struct Motion *Model_GetMotion(World *W, const WorldModel *M)
{
    // A model index outside the file's models, or a level without motions, gives null.
    if (!W->Bsp.Motions || M->Index < 0 || M->Index >= W->Bsp.NumModels)
        return nullptr;
    return W->Bsp.Motions[M->Index];
}

void Model_SetOpen(World *W, WorldModel *M, int32_t Open)
{
    // Setting the same value again does nothing; a change sets ForceVis and writes both
    // AreaConnect[A][B] and [B][A], so the table stays symmetric. A model without a file record
    // uses area 0.
    if (M->Open == Open)
        return;
    M->Open = Open;
    W->ForceVis = 1;
    int32_t A = M->FileModel ? M->FileModel->Areas[0] : 0;
    int32_t B = M->FileModel ? M->FileModel->Areas[1] : 0;
    W->AreaConnect[A * WORLD_MAX_AREAS + B] = (uint8_t)Open;
    W->AreaConnect[B * WORLD_MAX_AREAS + A] = (uint8_t)Open;
}

/* ---- leaves ---- */

int World_GetLeaf(const World *W, const Vec3 *Pos, int32_t *Leaf)
{
    if (!W || !Pos || !Leaf)
        return 0;
    int32_t Node = W->Bsp.Models[0].RootNode;
    while (Node >= 0) {
        const BspNode *N = &W->Bsp.Nodes[Node];
        // A point on the plane, at distance 0, goes to the front child 0. The loop ends on a
        // negative child, which is a leaf through -(Node + 1); for example, -5 is leaf 4.
        Node = N->Children[Plane_Distance(&W->Bsp.Planes[N->PlaneNum], Pos) >= 0 ? 0 : 1];
    }
    *Leaf = -(Node + 1);
    return 1;
}

int World_IsLeafVisible(const World *W, int32_t Leaf)
{
    // A leaf counts as visible only if its VisFrame equals the world's current VisFrame, so an old
    // frame number reads as hidden.
    return W && Leaf >= 0 && Leaf < W->Bsp.NumLeaves && W->LeafData[Leaf].VisFrame == W->VisFrame;
}

int World_LeafToLeafVisible(const World *W, int32_t LeafA, int32_t LeafB)
{
    if (!W || LeafA < 0 || LeafB < 0 || LeafA >= W->Bsp.NumLeaves || LeafB >= W->Bsp.NumLeaves)
        return 0;
    const BspLeaf *A = &W->Bsp.Leaves[LeafA], *B = &W->Bsp.Leaves[LeafB];
    // A leaf with no cluster sees nothing. A cluster without a visibility row sees everything.
    if (A->Cluster < 0 || B->Cluster < 0)
        return 0;
    const uint8_t *Row = Bsp_ClusterRow(&W->Bsp, A->Cluster);
    if (!Row)
        return 1;
    // Bit Cluster & 7 of byte Cluster >> 3; for example, cluster 10 is bit 2 of byte 1. The two
    // areas must also be connected.
    return (Row[B->Cluster >> 3] & (1u << (B->Cluster & 7))) != 0 &&
           W->AreaConnect[A->Area * WORLD_MAX_AREAS + B->Area] != 0;
}

/* ---- entities and fog ---- */

EntitySet *World_GetEntitySet(World *W, const char *ClassName)
{
    if (!W)
        return nullptr;
    // A null name gives class 0, the set of every entity; an unknown name gives null.
    if (!ClassName)
        return W->EntityClasses[0].Set;
    size_t Length = strlen(ClassName);
    for (int32_t I = 1; I < W->NumEntityClasses; I++)
        if (strlen(W->EntityClasses[I].Name) == Length &&
            Text_EqualNoCase(W->EntityClasses[I].Name, ClassName, Length + 1))
            return W->EntityClasses[I].Set;
    return nullptr;
}

// Fog_Create's callback, which keeps the world data in step with the fog: it finds the leaf
// holding Pos and sets a box of half-size Radius, so a radius of 5 gives -5..5 on each axis.
static int UpdateFogData(Fog *F)
{
    WorldFogData *D = (WorldFogData *)Fog_GetUserData(F);
    if (!D)
        return 0;
    World_GetLeaf(D->World, &F->Pos, &D->Leaf);
    D->Mins = { -F->Radius, -F->Radius, -F->Radius };
    D->Maxs = { F->Radius, F->Radius, F->Radius };
    return 1;
}

Fog *World_AddFog(World *W)
{
    if (!W)
        return nullptr;
    Fog          *F = Fog_Create(UpdateFogData);
    WorldFogData *D = F ? (WorldFogData *)Ram_AllocateClear(sizeof(WorldFogData)) : nullptr;
    if (!D) {
        Fog_Destroy(F);
        ERRORLOG_ADD(WORLD_ERROR_MEMORY, "fog");
        return nullptr;
    }
    D->World = W;
    D->VisFrame = -1;
    Fog_SetUserData(F, D);
    // New fogs go to the head of the world's doubly linked list.
    F->Next = W->Fogs;
    if (W->Fogs)
        W->Fogs->Prev = F;
    W->Fogs = F;
    return F;
}

int World_RemoveFog(World *W, Fog *F)
{
    if (!W || !F)
        return 0;
    Fog *At = W->Fogs;
    // The fog must be in this world's list before it is unlinked.
    while (At && At != F)
        At = At->Next;
    if (!At) {
        ERRORLOG_ADD(-1, "fog not in this world");
        return 0;
    }
    if (F->Prev)
        F->Prev->Next = F->Next;
    else
        W->Fogs = F->Next;
    if (F->Next)
        F->Next->Prev = F->Prev;
    /* the frame's visible fogs are read again by every lightmap rebuild
       until the next visibility pass: the removed fog must not stay there */
    int32_t Kept = 0;
    // Keeps the other visible fogs in their order and clears the slots after them.
    for (int32_t I = 0; I < W->NumVisibleFogs && I < WORLD_MAX_VISIBLE_FOGS; I++)
        if (W->VisibleFogs[I] != F)
            W->VisibleFogs[Kept++] = W->VisibleFogs[I];
    for (int32_t I = Kept; I < WORLD_MAX_VISIBLE_FOGS; I++)
        W->VisibleFogs[I] = nullptr;
    W->NumVisibleFogs = Kept;
    Ram_Free(Fog_GetUserData(F));
    Fog_Destroy(F);
    return 1;
}

/* ---- bitmaps ---- */

int World_AddBitmap(World *W, Bitmap *B)
{
    if (!W || !W->Bitmaps || !B) {
        ERRORLOG_ADD(-1, "no registry or bitmap");
        return 0;
    }
    // The driver flags are set on every call, even when the bitmap is already registered.
    Bitmap_SetDriverFlags(B, WBITMAP_DRIVER_FLAGS);
    /* 1: a new entry, 0: one more use of a bitmap already there. */
    int Added = BitmapRegistry_Add(W->Bitmaps, B);
    // BitmapRegistry_Add returns a negative value on failure, and only a new entry sets
    // BitmapsChanged.
    if (Added < 0) {
        ERRORLOG_ADD(-1, "bitmap not added");
        return 0;
    }
    if (Added)
        W->BitmapsChanged = 1;
    return 1;
}

int World_RemoveBitmap(World *W, Bitmap *B)
{
    if (!W || !W->Bitmaps || !B || !BitmapRegistry_Has(W->Bitmaps, B)) {
        ERRORLOG_ADD(-1, "bitmap not in this world");
        return 0;
    }
    // BitmapsChanged is set only when BitmapRegistry_Remove returns nonzero.
    if (BitmapRegistry_Remove(W->Bitmaps, B))
        W->BitmapsChanged = 1;
    return 1;
}

Bitmap *World_GetBitmapByName(World *W, const char *Name)
{
    // An unknown name gives index -1, which WBitmap_GetBitmap turns into null.
    return W ? WBitmap_GetBitmap(W->WBitmaps, WBitmap_FindByName(W->WBitmaps, Name)) : nullptr;
}

int World_AttachBitmaps(World *W, struct DriverTable *Driver, float Gamma)
{
    // Returns 1 on success and -1 on failure, not 0; World_DetachBitmaps does the same.
    if (!W || !W->Bitmaps || !BitmapRegistry_AttachAll(W->Bitmaps, Driver, Gamma)) {
        ERRORLOG_ADD(-1, "attaching the world's bitmaps");
        return -1;
    }
    return 1;
}

int World_DetachBitmaps(World *W)
{
    if (!W || !W->Bitmaps || !BitmapRegistry_DetachAll(W->Bitmaps)) {
        ERRORLOG_ADD(-1, "detaching the world's bitmaps");
        return -1;
    }
    return 1;
}

BitmapRegistry *World_GetBitmapRegistry(World *W)
{
    return W ? W->Bitmaps : nullptr;
}

int World_GetChanged(const World *W)
{
    return W ? W->BitmapsChanged : 0;
}

void World_SetChanged(World *W, int32_t Value)
{
    if (W)
        W->BitmapsChanged = Value;
}

int World_GetActorCount(const World *W)
{
    return W ? W->NumActors : 0;
}

int World_GetSpriteCount(const World *W)
{
    return W ? W->NumSprites : 0;
}
