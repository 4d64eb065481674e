/*
 * body.cpp - bodies: building face by face, accessors, and the file form
 * (a packed system with the "BOD^" geometry and a "Bitmaps" directory).
 *
 * Building keeps vertices ordered by bone and faces ordered by material.
 * Doing that face by face would move and renumber the whole mesh for every
 * face, so new vertices and faces are appended and both orders are
 * restored by one stable sort before anyone reads the arrays; a stable
 * sort gives exactly the order that sorting after every face would give.
 * Corners find their vertex and normal through hashed grids of cells ten
 * times the match tolerance, so a match lies in the corner's own cell or
 * the neighbour it is nearer to on each axis.
 */
#include "Actor/Body.h"

#include "Actor/StrBlock.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "Actor/body"

// Codes passed to ERRORLOG_ADD; bad arguments are reported as -1 instead.
#define BODY_ERR_MEMORY     96
#define BODY_ERR_TAG        97
#define BODY_ERR_READ       98
#define BODY_ERR_WRITE      99

/* Grid cells per unit: cells of 0.01 are ten times the match tolerance. */
#define BODY_GRID_SCALE     100.0
// Scaled coordinates at or beyond this magnitude all land in cell 0, which also keeps the
// conversion to int64_t in range.
#define BODY_GRID_LIMIT     1.0e12

// One material's colour and bitmap; a stored Bmp holds a reference that Body_Destroy and
// Body_SetMaterial release.
typedef struct BodyMaterial {
    Bitmap *Bmp;
    int32_t Pending;        /* read: a bitmap file is still to be loaded */
    float   Red, Green, Blue;
} BodyMaterial;

// The faces of one level, with Capacity records allocated; Body_AddFace builds only level 0, and
// other levels come from a file.
typedef struct BodyLevel {
    int32_t   Count;
    int32_t   Capacity;
    BodyFace *Faces;
} BodyLevel;

/* Open addressing over array indices plus one (0 = empty slot). */
typedef struct BodyGrid {
    // Each slot holds an index into Vertices or Normals plus one. GridReserve keeps the table at
    // most half full after an insertion, so every probe reaches an empty slot.
    int32_t *Slots;
    int32_t  Capacity;      /* a power of two, or 0 */
    int32_t  Used;
} BodyGrid;

// A grid cell: the bone plus the integer cell on each axis, so entries of different bones never
// share a key.
typedef struct GridKey {
    int32_t Bone;
    int64_t Cell[3];
} GridKey;

// Vertices, normals, bones and level-0 faces grow through Reserve. Bone and material names sit in
// StrBlocks at the same indices as their records.
struct Body {
    Box3          Box;
    int32_t       VertexCount, VertexCapacity;
    BodyVertex   *Vertices;
    int32_t       NormalCount, NormalCapacity;
    BodyNormal   *Normals;
    int32_t       BoneCount, BoneCapacity;
    BodyBone     *Bones;
    StrBlock     *BoneNames;
    int32_t       MaterialCount;
    BodyMaterial *Materials;
    StrBlock     *MaterialNames;
    int32_t       LevelCount;
    BodyLevel     Levels[BODY_LEVEL_MAX];
    int32_t       Unsettled;    /* faces were added since the orders were restored */
    // These hash the current positions in Vertices and Normals, so they must be rebuilt whenever
    // those arrays are renumbered.
    BodyGrid      VertexGrid, NormalGrid;
    // Points to the body itself while it lives; Body_IsValid checks it, and Body_Destroy clears it
    // before freeing.
    const Body   *Self;
};

/* ---------------------------------------------------------------- life */

Body *Body_Create(void)
{
    // The cleared allocation leaves every count, capacity, array pointer, grid and the Unsettled
    // flag at zero.
    Body *B = (Body *)Ram_AllocateClear(sizeof(Body));

    if (!B) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return nullptr;
    }
    B->BoneNames     = StrBlock_Create();
    B->MaterialNames = StrBlock_Create();
    if (!B->BoneNames || !B->MaterialNames) {
        StrBlock_Destroy(&B->BoneNames);
        StrBlock_Destroy(&B->MaterialNames);
        Ram_Free(B);
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return nullptr;
    }
    // Level 0 always exists, so faces can be added to a new body.
    B->LevelCount = 1;
    B->Self       = B;
    return B;
}

// Accepts a null Place or *Place. Releases each material's bitmap reference, every array and both
// name blocks, then clears Self before freeing and nulls *Place.
void Body_Destroy(Body **Place)
{
    Body *B = Place ? *Place : nullptr;

    if (!B)
        return;
    for (int32_t I = 0; I < B->MaterialCount; I++)
        if (B->Materials[I].Bmp)
            Bitmap_Destroy(&B->Materials[I].Bmp);
    for (int32_t L = 0; L < BODY_LEVEL_MAX; L++)
        Ram_Free(B->Levels[L].Faces);
    Ram_Free(B->Vertices);
    Ram_Free(B->Normals);
    Ram_Free(B->Bones);
    Ram_Free(B->Materials);
    Ram_Free(B->VertexGrid.Slots);
    Ram_Free(B->NormalGrid.Slots);
    StrBlock_Destroy(&B->BoneNames);
    StrBlock_Destroy(&B->MaterialNames);
    B->Self = nullptr;
    Ram_Free(B);
    *Place = nullptr;
}

int Body_IsValid(const Body *B)
{
    return B && B->Self == B;
}

/* Grows an array to hold Needed records; doubling keeps building linear. */
static int Reserve(void **Array, int32_t *Capacity, int32_t Needed, size_t RecordSize)
{
    int32_t NewCapacity;
    void   *Grown;

    if (Needed <= *Capacity)
        return 1;
    // Starts at 16, then doubles until Needed fits: capacity 16 with Needed 17 becomes 32. On
    // failure the array and capacity are left unchanged.
    NewCapacity = *Capacity < 16 ? 16 : *Capacity * 2;
    while (NewCapacity < Needed)
        NewCapacity *= 2;
    Grown = Ram_Reallocate(*Array, (size_t)NewCapacity * RecordSize);
    if (!Grown)
        return 0;
    *Array    = Grown;
    *Capacity = NewCapacity;
    return 1;
}

/* ---------------------------------------------------------------- bones */

int Body_AddBone(Body *B, int32_t Parent, const char *Name, const Transform *Attachment, int32_t *Index)
{
    BodyBone *Bone;

    // A parent must be -1 or an earlier bone, so parents always come before children, the rule
    // Consistent checks when reading.
    if (!Body_IsValid(B) || Parent < -1 || Parent >= B->BoneCount || B->BoneCount >= BODY_COUNT_MAX) {
        ERRORLOG_ADD(-1, Name);
        return 0;
    }
    if (!Reserve((void **)&B->Bones, &B->BoneCapacity, B->BoneCount + 1, sizeof(BodyBone))) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    // The name is appended after the array has room; if the append fails, BoneCount is unchanged
    // and the spare room goes unused. A null name is stored as an empty one so names stay aligned
    // with bones.
    if (!StrBlock_Append(&B->BoneNames, Name ? Name : "")) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    Bone = &B->Bones[B->BoneCount];
    memset(Bone, 0, sizeof(*Bone));
    // The box starts at the empty markers and is passed to Box3_Enclose by GrowBoneBox as vertices
    // of this bone are created.
    Vec3_Set(&Bone->BoxMin, BODY_BOX_EMPTY_MIN, BODY_BOX_EMPTY_MIN, BODY_BOX_EMPTY_MIN);
    Vec3_Set(&Bone->BoxMax, BODY_BOX_EMPTY_MAX, BODY_BOX_EMPTY_MAX, BODY_BOX_EMPTY_MAX);
    if (Attachment)
        Bone->Attachment = *Attachment;
    else
        Transform_SetIdentity(&Bone->Attachment);
    Bone->Parent = (int16_t)Parent;
    // The new bone's index is the count before the increment.
    if (Index)
        *Index = B->BoneCount;
    B->BoneCount++;
    return 1;
}

int32_t Body_GetBoneCount(const Body *B)
{
    return Body_IsValid(B) ? B->BoneCount : 0;
}

int Body_GetBone(const Body *B, int32_t Index, const char **Name, Transform *Attachment, int32_t *Parent)
{
    if (!Body_IsValid(B) || Index < 0 || Index >= B->BoneCount)
        return 0;
    if (Name)
        *Name = StrBlock_Get(B->BoneNames, Index);
    if (Attachment)
        *Attachment = B->Bones[Index].Attachment;
    if (Parent)
        *Parent = B->Bones[Index].Parent;
    return 1;
}

int Body_GetBoneByName(const Body *B, const char *Name, int32_t *Index, Transform *Attachment,
                       int32_t *Parent)
{
    if (!Body_IsValid(B) || !Name)
        return 0;
    // Linear search with an exact, case-sensitive comparison; the first bone with the name wins.
    for (int32_t I = 0; I < B->BoneCount; I++)
        if (strcmp(StrBlock_Get(B->BoneNames, I), Name) == 0) {
            if (Index)
                *Index = I;
            return Body_GetBone(B, I, nullptr, Attachment, Parent);
        }
    return 0;
}

uint32_t Body_GetBoneNameChecksum(const Body *B)
{
    return Body_IsValid(B) && B->BoneNames ? StrBlock_Checksum(B->BoneNames) : 0;
}

int Body_GetBoneBoundingBox(const Body *B, int32_t Index, Vec3 *Min, Vec3 *Max)
{
    Vec3 Low, High;

    // Index -1 selects the whole-body box, which only Body_SetBoneBoundingBox and reading set;
    // adding faces grows bone boxes only.
    if (!Body_IsValid(B) || Index < -1 || Index >= B->BoneCount)
        return 0;
    Low  = Index < 0 ? B->Box.Min : B->Bones[Index].BoxMin;
    High = Index < 0 ? B->Box.Max : B->Bones[Index].BoxMax;
    if (Min)
        *Min = Low;
    if (Max)
        *Max = High;
    // Both outputs are written even when the result is 0, which happens when Min.X exceeds Max.X.
    return !(Low.X > High.X);
}

int Body_SetBoneBoundingBox(Body *B, int32_t Index, const Vec3 *Min, const Vec3 *Max)
{
    if (!Body_IsValid(B) || Index < -1 || Index >= B->BoneCount || !Min || !Max)
        return 0;
    // Index -1 sets the whole-body box.
    if (Index < 0) {
        B->Box.Min = *Min;
        B->Box.Max = *Max;
    } else {
        B->Bones[Index].BoxMin = *Min;
        B->Bones[Index].BoxMax = *Max;
    }
    return 1;
}

/* ---------------------------------------------------------------- grids */

static int64_t CellOf(float Value)
{
    // A cell is floor(Value * 100): 0.234 falls in cell 23 and -0.001 in cell -1, so cells stay a
    // hundredth wide across zero. NaN fails both comparisons below and goes to cell 0.
    double Scaled = floor((double)Value * BODY_GRID_SCALE);

    /* Values that are not finite never match anything; any cell will do. */
    if (!(Scaled > -BODY_GRID_LIMIT && Scaled < BODY_GRID_LIMIT))
        return 0;
    return (int64_t)Scaled;
}

static void MakeKey(GridKey *K, int32_t Bone, const Vec3 *P)
{
    K->Bone    = Bone;
    K->Cell[0] = CellOf(P->X);
    K->Cell[1] = CellOf(P->Y);
    K->Cell[2] = CellOf(P->Z);
}

/* The final mix of MurmurHash3, its products taken in 64 bits and cut to
   32 explicitly, so that nothing wraps. */
static uint32_t Mix(uint32_t H)
{
    H ^= H >> 16;
    H = (uint32_t)(((uint64_t)H * 0x85EBCA6Bu) & 0xFFFFFFFFu);
    H ^= H >> 13;
    H = (uint32_t)(((uint64_t)H * 0xC2B2AE35u) & 0xFFFFFFFFu);
    return H ^ (H >> 16);
}

// Mixes the bone, then the low 32 bits of each cell in turn. Distant cells can share a hash, which
// SameKey sorts out.
static uint32_t HashKey(const GridKey *K)
{
    uint32_t H = Mix((uint32_t)K->Bone);

    for (int A = 0; A < 3; A++)
        H = Mix(H ^ (uint32_t)(uint64_t)K->Cell[A]);
    return H;
}

static int SameKey(const GridKey *A, const GridKey *B)
{
    return A->Bone == B->Bone && A->Cell[0] == B->Cell[0] && A->Cell[1] == B->Cell[1] &&
           A->Cell[2] == B->Cell[2];
}

/* The key of entry Index of the vertex grid (Normals null) or normal grid. */
static void EntryKey(const Body *B, const BodyGrid *G, int32_t Index, GridKey *K)
{
    // Picks the array by comparing G's address with the vertex grid's, so G must be one of B's two
    // grids.
    if (G == &B->VertexGrid)
        MakeKey(K, B->Vertices[Index].Bone, &B->Vertices[Index].Position);
    else
        MakeKey(K, B->Normals[Index].Bone, &B->Normals[Index].Normal);
}

// Linear probing from the hashed slot to the first empty one; Mask works because Capacity is a
// power of two. Nothing checks whether the index is already present, so each index must be put
// once per table.
static void GridPut(const Body *B, BodyGrid *G, int32_t Index)
{
    GridKey  K;
    uint32_t Mask = (uint32_t)G->Capacity - 1;
    uint32_t Slot;

    EntryKey(B, G, Index, &K);
    for (Slot = HashKey(&K) & Mask; G->Slots[Slot]; Slot = (Slot + 1) & Mask)
        ;
    G->Slots[Slot] = Index + 1;
    G->Used++;
}

/* Makes room for one more entry over Count existing ones (re-hashing them). */
static int GridReserve(const Body *B, BodyGrid *G, int32_t Count, int Rebuild)
{
    // Starts from 64 or the current size and doubles until Count + 1 entries fill at most half:
    // Count 31 keeps 64, while Count 32 needs 66 and gets 128.
    int32_t Capacity = G->Capacity ? G->Capacity : 64;

    while ((Count + 1) * 2 > Capacity)
        Capacity *= 2;
    // Rebuild forces a fresh table even without growth, for when indices or positions changed;
    // otherwise an unchanged size keeps the current table.
    if (Capacity == G->Capacity && !Rebuild)
        return 1;
    // On allocation failure the old table stays in place.
    int32_t *Slots = (int32_t *)Ram_AllocateClear((size_t)Capacity * sizeof(int32_t));
    if (!Slots)
        return 0;
    Ram_Free(G->Slots);
    G->Slots    = Slots;
    G->Capacity = Capacity;
    G->Used     = 0;
    // Re-puts entries 0 to Count - 1 from the current arrays; the caller puts the new entry
    // afterwards.
    for (int32_t I = 0; I < Count; I++)
        GridPut(B, G, I);
    return 1;
}

static int Near(float A, float B)
{
    return fabsf(A - B) <= BODY_MATCH_TOLERANCE;
}

// A vertex reuses an earlier one only when the bone matches and the position and texture
// coordinates all lie within tolerance; normals are matched separately.
static int VertexMatches(const BodyVertex *V, const BodyCorner *C)
{
    return V->Bone == C->Bone && Near(V->Position.X, C->Position.X) && Near(V->Position.Y, C->Position.Y) &&
           Near(V->Position.Z, C->Position.Z) && Near(V->U, C->U) && Near(V->V, C->V);
}

static int NormalMatches(const BodyNormal *N, const Vec3 *Normal, int32_t Bone)
{
    return N->Bone == Bone && Near(N->Normal.X, Normal->X) && Near(N->Normal.Y, Normal->Y) &&
           Near(N->Normal.Z, Normal->Z);
}

/* The cell beside Value's own that a match may lie in: cells are ten
   times the tolerance wide, so only the nearer neighbour can hold one. */
static int64_t NearCell(float Value, int64_t Cell)
{
    // The fraction of the scaled value inside its cell decides the side. 0.2301 scales to 23.01 in
    // cell 23 with fraction 0.01, so cell 22 is searched too.
    double Scaled = (double)Value * BODY_GRID_SCALE;
    return Scaled - (double)Cell < 0.5 ? Cell - 1 : Cell + 1;
}

/* The lowest index that matches, searching the eight cells around P; -1 if none. */
static int32_t GridFind(const Body *B, const BodyGrid *G, int32_t Bone, const Vec3 *P, const BodyCorner *C,
                        const Vec3 *Normal)
{
    GridKey  Centre, K, EK;
    int64_t  Cells[3][2];
    uint32_t Mask;
    int32_t  Best = -1;

    // An empty table means nothing has been put yet.
    if (!G->Capacity)
        return -1;
    Mask = (uint32_t)G->Capacity - 1;
    MakeKey(&Centre, Bone, P);
    // Column 0 of Cells holds the own cell and column 1 the nearer neighbour on that axis.
    for (int A = 0; A < 3; A++) {
        Cells[A][0] = Centre.Cell[A];
        Cells[A][1] = NearCell((&P->X)[A], Centre.Cell[A]);
    }
    K.Bone = Bone;
    // Bit A of Corner picks own cell or neighbour on axis A, covering the 2 by 2 by 2 block.
    for (int Corner = 0; Corner < 8; Corner++) {
        for (int A = 0; A < 3; A++)
            K.Cell[A] = Cells[A][(Corner >> A) & 1];
        for (uint32_t Slot = HashKey(&K) & Mask; G->Slots[Slot]; Slot = (Slot + 1) & Mask) {
            int32_t I = G->Slots[Slot] - 1;
            // Entries above the best found so far are skipped, so the lowest matching index wins
            // whatever order the probes visit.
            if (Best >= 0 && I > Best)
                continue;
            // Probe chains mix keys, so the full key is compared before the tolerance test.
            EntryKey(B, G, I, &EK);
            if (!SameKey(&EK, &K))
                continue;
            // A non-null C selects vertex matching; otherwise Normal is matched together with
            // Bone.
            if (C ? VertexMatches(&B->Vertices[I], C) : NormalMatches(&B->Normals[I], Normal, Bone))
                Best = I;
        }
    }
    return Best;
}

/* ---------------------------------------------------------------- faces */

static void GrowBoneBox(Body *B, int32_t Bone, const Vec3 *P)
{
    // Copies the bone's box into a Box3 so Box3_Enclose can take P, then stores it back.
    BodyBone *Bn = &B->Bones[Bone];
    Box3      Box;

    Box.Min = Bn->BoxMin;
    Box.Max = Bn->BoxMax;
    Box3_Enclose(&Box, P);
    Bn->BoxMin = Box.Min;
    Bn->BoxMax = Box.Max;
}

static int AddVertex(Body *B, const BodyCorner *C, int16_t *Index)
{
    // An existing vertex within tolerance is reused, so corners that coincide share one index.
    int32_t     Found = GridFind(B, &B->VertexGrid, C->Bone, &C->Position, C, nullptr);
    BodyVertex *V;

    if (Found >= 0) {
        *Index = (int16_t)Found;
        return 1;
    }
    if (B->VertexCount >= BODY_COUNT_MAX) {
        ERRORLOG_ADD(-1, "too many vertices");
        return 0;
    }
    // Both the array and the table get room before anything is written, so a failure leaves no
    // partial vertex.
    if (!Reserve((void **)&B->Vertices, &B->VertexCapacity, B->VertexCount + 1, sizeof(BodyVertex)) ||
        !GridReserve(B, &B->VertexGrid, B->VertexCount, 0)) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    V = &B->Vertices[B->VertexCount];
    memset(V, 0, sizeof(*V));
    V->Position = C->Position;
    V->U        = C->U;
    V->V        = C->V;
    V->InUse    = 1;
    V->Bone     = (int16_t)C->Bone;
    // Put after the record is filled, because EntryKey reads the key from Vertices[VertexCount].
    GridPut(B, &B->VertexGrid, B->VertexCount);
    // The bone box grows only when a vertex is created.
    GrowBoneBox(B, C->Bone, &C->Position);
    *Index = (int16_t)B->VertexCount++;
    return 1;
}

static int AddNormal(Body *B, const BodyCorner *C, int16_t *Index)
{
    Vec3        Normal = C->Normal;
    int32_t     Found;
    BodyNormal *N;

    // Normalised before matching, so stored normals are the Vec3_Normalize result and differently
    // scaled copies of one direction merge.
    Vec3_Normalize(&Normal);
    // The normalised vector serves both as the grid position and as the value to compare.
    Found = GridFind(B, &B->NormalGrid, C->Bone, &Normal, nullptr, &Normal);
    if (Found >= 0) {
        *Index = (int16_t)Found;
        return 1;
    }
    if (B->NormalCount >= BODY_COUNT_MAX) {
        ERRORLOG_ADD(-1, "too many normals");
        return 0;
    }
    if (!Reserve((void **)&B->Normals, &B->NormalCapacity, B->NormalCount + 1, sizeof(BodyNormal)) ||
        !GridReserve(B, &B->NormalGrid, B->NormalCount, 0)) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    N = &B->Normals[B->NormalCount];
    memset(N, 0, sizeof(*N));
    N->Normal = Normal;
    N->InUse  = 1;
    N->Bone   = (int16_t)C->Bone;
    GridPut(B, &B->NormalGrid, B->NormalCount);
    *Index = (int16_t)B->NormalCount++;
    return 1;
}

// Vertices and normals created for earlier corners are kept if a later corner fails, though the
// face is not added.
int Body_AddFace(Body *B, const BodyCorner *C0, const BodyCorner *C1, const BodyCorner *C2, int32_t Material)
{
    const BodyCorner *Corners[3] = { C0, C1, C2 };
    BodyLevel        *Level;
    BodyFace          Face;

    // The material must already exist, and so must each corner's bone below.
    if (!Body_IsValid(B) || !C0 || !C1 || !C2 || Material < 0 || Material >= B->MaterialCount) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    for (int K = 0; K < 3; K++)
        if (Corners[K]->Bone < 0 || Corners[K]->Bone >= B->BoneCount) {
            ERRORLOG_ADD(-1, "no such bone");
            return 0;
        }
    Level = &B->Levels[0];
    if (Level->Count >= BODY_COUNT_MAX) {
        ERRORLOG_ADD(-1, "too many faces");
        return 0;
    }
    /* The face array grows first, so a face whose corners were added always fits. */
    if (!Reserve((void **)&Level->Faces, &Level->Capacity, Level->Count + 1, sizeof(BodyFace))) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    for (int K = 0; K < 3; K++)
        if (!AddVertex(B, Corners[K], &Face.Vertex[K]))
            return 0;
    for (int K = 0; K < 3; K++)
        if (!AddNormal(B, Corners[K], &Face.Normal[K]))
            return 0;
    Face.Material               = (int16_t)Material;
    // Appended at the end of level 0; Unsettled makes the next getter or write restore the
    // material order.
    Level->Faces[Level->Count++] = Face;
    B->Unsettled                = 1;
    return 1;
}

/* ---------------------------------------------------------------- orders */

/* Stable merge sort of Order[0..Count) by Keys[Order[i]]. */
static void SortByKey(int32_t *Order, int32_t *Scratch, const int32_t *Keys, int32_t Count)
{
    // Bottom-up passes merge runs of Width and copy back after each pass. The right element is
    // taken only when strictly smaller, so equal keys keep input order: keys 2,1,2,1 give the
    // order 1,3,0,2. A Count of 0 or 1 runs no pass.
    for (int32_t Width = 1; Width < Count; Width *= 2) {
        for (int32_t Low = 0; Low < Count; Low += 2 * Width) {
            int32_t Mid  = Low + Width < Count ? Low + Width : Count;
            int32_t High = Low + 2 * Width < Count ? Low + 2 * Width : Count;
            int32_t A = Low, Bi = Mid, Out = Low;
            while (A < Mid && Bi < High)
                Scratch[Out++] = Keys[Order[Bi]] < Keys[Order[A]] ? Order[Bi++] : Order[A++];
            while (A < Mid)
                Scratch[Out++] = Order[A++];
            while (Bi < High)
                Scratch[Out++] = Order[Bi++];
        }
        memcpy(Order, Scratch, (size_t)Count * sizeof(int32_t));
    }
}

// Lets Settle skip the sort when bones already never decrease.
static int VerticesSorted(const Body *B)
{
    for (int32_t I = 1; I < B->VertexCount; I++)
        if (B->Vertices[I].Bone < B->Vertices[I - 1].Bone)
            return 0;
    return 1;
}

static int FacesSorted(const BodyLevel *L)
{
    for (int32_t I = 1; I < L->Count; I++)
        if (L->Faces[I].Material < L->Faces[I - 1].Material)
            return 0;
    return 1;
}

/* Work arrays for sorting Count records: order, scratch and keys. */
static int32_t *SortArrays(int32_t Count)
{
    // One block holds order, scratch and keys, three ints per record, with room for one record
    // when Count is 0.
    return (int32_t *)Ram_Allocate((size_t)(Count > 0 ? Count : 1) * 3 * sizeof(int32_t));
}

static int SortVertices(Body *B)
{
    int32_t    *Work = SortArrays(B->VertexCount);
    int32_t     N    = B->VertexCount;
    BodyVertex *Sorted;

    if (!Work)
        return 0;
    // Allocated at the old capacity, not the count, so VertexCapacity still holds for later
    // Reserve calls.
    Sorted = (BodyVertex *)Ram_Allocate((size_t)(B->VertexCapacity ? B->VertexCapacity : 1) * sizeof(BodyVertex));
    if (!Sorted) {
        Ram_Free(Work);
        return 0;
    }
    for (int32_t I = 0; I < N; I++) {
        Work[I]         = I;
        Work[2 * N + I] = B->Vertices[I].Bone;
    }
    // Work is laid out as the order in [0,N), scratch in [N,2N) and keys in [2N,3N).
    SortByKey(Work, Work + N, Work + 2 * N, N);
    /* Work[N + old] = new position of old vertex. */
    for (int32_t I = 0; I < N; I++) {
        // After the sort the scratch part is reused as the old-to-new map: bones 1,0,1 give the
        // order 1,0,2, so old vertex 0 moves to 1 and old vertex 1 to 0.
        Sorted[I]            = B->Vertices[Work[I]];
        Work[N + Work[I]] = I;
    }
    // Faces of every level are remapped, not only level 0; indices out of range are left alone.
    for (int32_t L = 0; L < BODY_LEVEL_MAX; L++)
        for (int32_t F = 0; F < B->Levels[L].Count; F++)
            for (int K = 0; K < 3; K++) {
                int16_t *V = &B->Levels[L].Faces[F].Vertex[K];
                if (*V >= 0 && *V < N)
                    *V = (int16_t)Work[N + *V];
            }
    // The vertex grid is now out of date; Settle rebuilds it.
    Ram_Free(B->Vertices);
    B->Vertices = Sorted;
    Ram_Free(Work);
    return 1;
}

static int SortFaces(BodyLevel *L)
{
    int32_t  *Work = SortArrays(L->Count);
    int32_t   N    = L->Count;
    BodyFace *Sorted;

    if (!Work)
        return 0;
    Sorted = (BodyFace *)Ram_Allocate((size_t)(L->Capacity ? L->Capacity : 1) * sizeof(BodyFace));
    if (!Sorted) {
        Ram_Free(Work);
        return 0;
    }
    for (int32_t I = 0; I < N; I++) {
        Work[I]         = I;
        Work[2 * N + I] = L->Faces[I].Material;
    }
    SortByKey(Work, Work + N, Work + 2 * N, N);
    // Nothing refers to face positions, so unlike vertices, faces need no remapping.
    for (int32_t I = 0; I < N; I++)
        Sorted[I] = L->Faces[Work[I]];
    Ram_Free(L->Faces);
    L->Faces = Sorted;
    Ram_Free(Work);
    return 1;
}

/* Restores both orders after faces were added; 0 (and 96) when the sort
   could not get its memory, leaving the body as it was. */
static int Settle(Body *B)
{
    // Nothing to do unless a face was added since the last restore.
    if (!B->Unsettled)
        return 1;
    // Faces go first, then vertices with a forced grid rebuild for their new indices; each sort
    // runs only when its order is broken. On failure Unsettled stays 1, so the next getter tries
    // again.
    if ((!FacesSorted(&B->Levels[0]) && !SortFaces(&B->Levels[0])) ||
        (!VerticesSorted(B) && (!SortVertices(B) || !GridReserve(B, &B->VertexGrid, B->VertexCount, 1)))) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    B->Unsettled = 0;
    return 1;
}

/* ---------------------------------------------------------------- materials */

int Body_AddMaterial(Body *B, const char *Name, Bitmap *Bmp, float Red, float Green, float Blue, int32_t *Index)
{
    BodyMaterial *Grown;
    int32_t       Existing;

    // The name must be non-empty and not yet used; StrBlock_Find reports an existing one.
    if (!Body_IsValid(B) || !Name || !*Name || StrBlock_Find(B->MaterialNames, Name, &Existing) ||
        B->MaterialCount >= BODY_COUNT_MAX) {
        ERRORLOG_ADD(-1, Name);
        return 0;
    }
    // Grows by exactly one record. If the name append then fails, MaterialCount is unchanged and
    // the extra record goes unused.
    Grown = (BodyMaterial *)Ram_Reallocate(B->Materials, (size_t)(B->MaterialCount + 1) * sizeof(BodyMaterial));
    if (!Grown) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    B->Materials = Grown;
    if (!StrBlock_Append(&B->MaterialNames, Name)) {
        ERRORLOG_ADD(BODY_ERR_MEMORY, nullptr);
        return 0;
    }
    BodyMaterial *M = &B->Materials[B->MaterialCount];
    memset(M, 0, sizeof(*M));
    // A bitmap whose reference cannot be taken is left out, but the material is still added.
    if (Bmp && Bitmap_CreateRef(Bmp))
        M->Bmp = Bmp;
    M->Red   = Red;
    M->Green = Green;
    M->Blue  = Blue;
    if (Index)
        *Index = B->MaterialCount;
    B->MaterialCount++;
    return 1;
}

int32_t Body_GetMaterialCount(const Body *B)
{
    return Body_IsValid(B) ? B->MaterialCount : 0;
}

int Body_GetMaterial(const Body *B, int32_t Index, const char **Name, Bitmap **Bmp, float *Red, float *Green,
                     float *Blue)
{
    if (!Body_IsValid(B) || Index < 0 || Index >= B->MaterialCount)
        return 0;
    const BodyMaterial *M = &B->Materials[Index];
    if (Name)
        *Name = StrBlock_Get(B->MaterialNames, Index);
    // The stored pointer is handed out as is; no reference is taken here.
    if (Bmp)
        *Bmp = M->Bmp;
    if (Red)
        *Red = M->Red;
    if (Green)
        *Green = M->Green;
    if (Blue)
        *Blue = M->Blue;
    return 1;
}

int Body_SetMaterial(Body *B, int32_t Index, Bitmap *Bmp, float Red, float Green, float Blue)
{
    if (!Body_IsValid(B) || Index < 0 || Index >= B->MaterialCount) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    BodyMaterial *M = &B->Materials[Index];
    /* Referenced before the old one goes, so setting the same bitmap keeps it. */
    if (Bmp && !Bitmap_CreateRef(Bmp)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    if (M->Bmp)
        Bitmap_Destroy(&M->Bmp);
    // A null Bmp clears the material's bitmap.
    M->Bmp   = Bmp;
    M->Red   = Red;
    M->Green = Green;
    M->Blue  = Blue;
    return 1;
}

/* ---------------------------------------------------------------- counts and arrays */

int32_t Body_GetLevelCount(const Body *B)
{
    return Body_IsValid(B) ? B->LevelCount : 0;
}

// Needs no Settle, because sorting changes no count. The vertex and normal counts are shared by
// all levels.
int Body_GetGeometryStats(Body *B, int32_t Level, int32_t *VertexCount, int32_t *FaceCount, int32_t *NormalCount)
{
    if (!Body_IsValid(B) || Level < 0 || Level >= B->LevelCount)
        return 0;
    if (VertexCount)
        *VertexCount = B->VertexCount;
    if (FaceCount)
        *FaceCount = B->Levels[Level].Count;
    if (NormalCount)
        *NormalCount = B->NormalCount;
    return 1;
}

// *Count is zeroed first so a failure reads as empty, and Count must not be null. The array is
// sorted by bone before it is returned.
const BodyVertex *Body_GetVertices(Body *B, int32_t *Count)
{
    *Count = 0;
    if (!Body_IsValid(B) || !Settle(B))
        return nullptr;
    *Count = B->VertexCount;
    return B->VertexCount ? B->Vertices : nullptr;
}

const BodyNormal *Body_GetNormals(Body *B, int32_t *Count)
{
    *Count = 0;
    // Settles as well so the whole body is ordered before any array is handed out; normals
    // themselves are never reordered.
    if (!Body_IsValid(B) || !Settle(B))
        return nullptr;
    *Count = B->NormalCount;
    return B->NormalCount ? B->Normals : nullptr;
}

const BodyFace *Body_GetFaces(Body *B, int32_t Level, int32_t *Count)
{
    *Count = 0;
    if (!Body_IsValid(B) || Level < 0 || Level >= B->LevelCount || !Settle(B))
        return nullptr;
    *Count = B->Levels[Level].Count;
    return *Count ? B->Levels[Level].Faces : nullptr;
}

// Bones are never reordered, so no Settle is needed and B can stay const.
const BodyBone *Body_GetBones(const Body *B, int32_t *Count)
{
    *Count = Body_IsValid(B) ? B->BoneCount : 0;
    return *Count ? B->Bones : nullptr;
}

/* ---------------------------------------------------------------- writing */

static int WriteShort(VFSFile *File, int32_t Value)
{
    // Keeps only the low 16 bits; ReadShort sign-extends them on the way back.
    int16_t Short = (int16_t)Value;
    return VFS_Write(File, &Short, 2);
}

static int WriteWord(VFSFile *File, int32_t Value)
{
    // Raw bytes in memory order, with no swapping.
    return VFS_Write(File, &Value, 4);
}

static int WriteArray(VFSFile *File, int32_t Count, const void *Records, size_t Size)
{
    // A short count followed by the records as raw bytes.
    return WriteShort(File, Count) && VFS_Write(File, Records, (int32_t)((size_t)Count * Size));
}

static int WriteMaterials(const Body *B, VFSFile *File)
{
    if (!WriteShort(File, B->MaterialCount))
        return 0;
    for (int32_t I = 0; I < B->MaterialCount; I++) {
        const BodyMaterial *M = &B->Materials[I];
        float Colour[3]       = { M->Red, M->Green, M->Blue };
        // Each material is a word marking whether its bitmap is stored in the Bitmaps directory,
        // then three floats; names go in their own block.
        if (!WriteWord(File, M->Bmp ? 1 : 0) || !VFS_Write(File, Colour, sizeof(Colour)))
            return 0;
    }
    return 1;
}

static int WriteGeometry(const Body *B, VFSFile *File)
{
    // The order must match ReadGeometry: tag, version, box, vertices, normals, bones, bone names,
    // materials, material names, level count.
    if (!VFS_Write(File, "BOD^", 4) || !WriteWord(File, BODY_VERSION) || !VFS_Write(File, &B->Box, sizeof(Box3)) ||
        !WriteArray(File, B->VertexCount, B->Vertices, sizeof(BodyVertex)) ||
        !WriteArray(File, B->NormalCount, B->Normals, sizeof(BodyNormal)) ||
        !WriteArray(File, B->BoneCount, B->Bones, sizeof(BodyBone)) || !StrBlock_WriteBinary(B->BoneNames, File) ||
        !WriteMaterials(B, File) || !StrBlock_WriteBinary(B->MaterialNames, File) ||
        !WriteWord(File, B->LevelCount))
        return 0;
    // Each level is a word count followed by its faces; unlike the other counts, these are 32-bit.
    for (int32_t L = 0; L < B->LevelCount; L++)
        if (!WriteWord(File, B->Levels[L].Count) ||
            !VFS_Write(File, B->Levels[L].Faces, (int32_t)((size_t)B->Levels[L].Count * sizeof(BodyFace))))
            return 0;
    return 1;
}

static int WriteBitmaps(const Body *B, VFSFile *System)
{
    // The directory is created even when no material has a bitmap, and ReadBitmaps requires it to
    // exist.
    VFSFile *Dir = VFS_Open(System, "Bitmaps", VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    int      Ok  = Dir != nullptr;

    // Stops at the first failure but still closes what it opened.
    for (int32_t I = 0; Ok && I < B->MaterialCount; I++) {
        char Name[16];
        if (!B->Materials[I].Bmp)
            continue;
        // Files are named by material index in decimal, so material 3 goes to "3", the name
        // ReadBitmaps opens when a marker is set.
        snprintf(Name, sizeof(Name), "%d", (int)I);
        VFSFile *File = VFS_Open(Dir, Name, VFS_MODE_CREATE);
        Ok            = File && Bitmap_WriteToFile(B->Materials[I].Bmp, File);
        if (File && !VFS_Close(File))
            Ok = 0;
    }
    if (Dir && !VFS_Close(Dir))
        Ok = 0;
    return Ok;
}

int Body_Write(Body *B, VFSFile *File)
{
    VFSFile *System, *Geometry;
    int      Ok;

    if (!Body_IsValid(B) || !File) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    // Settled first so the stored arrays are in bone and material order.
    if (!Settle(B))
        return 0;
    System = VFS_OpenSystem(File, VFS_TYPE_PACKED, nullptr, nullptr, VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    if (!System) {
        ERRORLOG_ADD(BODY_ERR_WRITE, nullptr);
        return 0;
    }
    // Geometry is closed before the bitmaps are written, and a failed close counts as a failed
    // write.
    Geometry = VFS_Open(System, "Geometry", VFS_MODE_CREATE);
    Ok       = Geometry && WriteGeometry(B, Geometry);
    if (Geometry && !VFS_Close(Geometry))
        Ok = 0;
    Ok = Ok && WriteBitmaps(B, System);
    // The system is closed even after a failure.
    if (!VFS_Close(System))
        Ok = 0;
    if (!Ok)
        ERRORLOG_ADD(BODY_ERR_WRITE, nullptr);
    return Ok;
}

/* ---------------------------------------------------------------- reading */

/* Why a read stopped: the code to report. */
typedef struct ReadState {
    VFSFile *File;
    // The first failure code; later failures keep it.
    int32_t  Code;
} ReadState;

// Returns 0 so callers can write return Fail(...).
static int Fail(ReadState *S, int32_t Code)
{
    if (!S->Code)
        S->Code = Code;
    return 0;
}

static int ReadShort(ReadState *S, int32_t *Value)
{
    int16_t Short;

    // Sign-extends, so a stored count above 32767 reads as negative and is rejected by the
    // callers' checks.
    if (!VFS_Read(S->File, &Short, 2))
        return Fail(S, BODY_ERR_READ);
    *Value = Short;
    return 1;
}

static int ReadWord(ReadState *S, int32_t *Value)
{
    return VFS_Read(S->File, Value, 4) ? 1 : Fail(S, BODY_ERR_READ);
}

/* A count of records that must also fit the bytes left in the file. */
static int ReadRecords(ReadState *S, int32_t Count, size_t Size, void **Array)
{
    int32_t Position, Length;

    if (Count < 0 || Count > BODY_COUNT_MAX)
        return Fail(S, BODY_ERR_READ);
    // A Count of 0 leaves *Array untouched, still null from the cleared body.
    if (Count == 0)
        return 1;
    // Checked against the bytes left, in 64 bits, before allocating, so a false count cannot
    // request more than the file holds; if size or position cannot be read, the check is skipped.
    if (VFS_Tell(S->File, &Position) && VFS_Size(S->File, &Length) &&
        (int64_t)Count * (int64_t)Size > (int64_t)Length - Position)
        return Fail(S, BODY_ERR_READ);
    *Array = Ram_Allocate((size_t)Count * Size);
    if (!*Array)
        return Fail(S, BODY_ERR_MEMORY);
    return VFS_Read(S->File, *Array, (int32_t)((size_t)Count * Size)) ? 1 : Fail(S, BODY_ERR_READ);
}

static int ReadBlock(ReadState *S, StrBlock **Block, int32_t Expected)
{
    char      Tag[4];
    StrBlock *Read;

    // Reads the four-byte tag, then seeks back so StrBlock_Read sees the whole block.
    if (!VFS_Read(S->File, Tag, 4) || memcmp(Tag, "SBKB", 4) != 0 || !VFS_Seek(S->File, -4, VFS_SEEK_CURRENT))
        return Fail(S, BODY_ERR_READ);
    Read = StrBlock_Read(S->File);
    if (!Read)
        return Fail(S, BODY_ERR_READ);
    // The block made by Body_Create is replaced before the count check, so Body_Destroy frees the
    // new one on failure.
    StrBlock_Destroy(Block);
    *Block = Read;
    return StrBlock_Count(Read) == Expected ? 1 : Fail(S, BODY_ERR_READ);
}

static int ReadMaterials(ReadState *S, Body *B)
{
    int32_t Count;

    if (!ReadShort(S, &Count))
        return 0;
    if (Count < 0)
        return Fail(S, BODY_ERR_READ);
    // Allocated cleared, so records past a failure stay empty.
    if (Count && !(B->Materials = (BodyMaterial *)Ram_AllocateClear((size_t)Count * sizeof(BodyMaterial))))
        return Fail(S, BODY_ERR_MEMORY);
    for (int32_t I = 0; I < Count; I++) {
        int32_t Marker;
        float   Colour[3];
        if (!ReadWord(S, &Marker) || !VFS_Read(S->File, Colour, sizeof(Colour)))
            return Fail(S, BODY_ERR_READ);
        // A nonzero marker means ReadBitmaps must load the bitmap for this index.
        B->Materials[I].Pending = Marker != 0;
        B->Materials[I].Red     = Colour[0];
        B->Materials[I].Green   = Colour[1];
        B->Materials[I].Blue    = Colour[2];
        // Counted one at a time, so MaterialCount covers only filled records when a read stops.
        B->MaterialCount++;
    }
    return 1;
}

/* Every index a drawer will follow must lead somewhere. */
static int Consistent(const Body *B)
{
    // Each parent must come before its bone, as Body_AddBone requires, and every vertex, normal
    // and face index and each face material must be in range.
    for (int32_t I = 0; I < B->BoneCount; I++)
        if (B->Bones[I].Parent < -1 || B->Bones[I].Parent >= I)
            return 0;
    for (int32_t I = 0; I < B->VertexCount; I++)
        if (B->Vertices[I].Bone < 0 || B->Vertices[I].Bone >= B->BoneCount)
            return 0;
    for (int32_t I = 0; I < B->NormalCount; I++)
        if (B->Normals[I].Bone < 0 || B->Normals[I].Bone >= B->BoneCount)
            return 0;
    for (int32_t L = 0; L < B->LevelCount; L++)
        for (int32_t F = 0; F < B->Levels[L].Count; F++) {
            const BodyFace *Face = &B->Levels[L].Faces[F];
            for (int K = 0; K < 3; K++)
                if (Face->Vertex[K] < 0 || Face->Vertex[K] >= B->VertexCount || Face->Normal[K] < 0 ||
                    Face->Normal[K] >= B->NormalCount)
                    return 0;
            if (Face->Material < 0 || Face->Material >= B->MaterialCount)
                return 0;
        }
    return 1;
}

static int ReadGeometry(ReadState *S, Body *B)
{
    char    Tag[4];
    int32_t Version;

    if (!VFS_Read(S->File, Tag, 4))
        return Fail(S, BODY_ERR_READ);
    // A wrong tag has its own code; other failures report a read error or the first code already
    // set.
    if (memcmp(Tag, "BOD^", 4) != 0)
        return Fail(S, BODY_ERR_TAG);
    // Reads fields in the order WriteGeometry writes them; a failing part that already set a code,
    // such as out of memory, keeps it.
    if (!ReadWord(S, &Version) || Version != BODY_VERSION || !VFS_Read(S->File, &B->Box, sizeof(Box3)) ||
        !ReadShort(S, &B->VertexCount) ||
        !ReadRecords(S, B->VertexCount, sizeof(BodyVertex), (void **)&B->Vertices) ||
        !ReadShort(S, &B->NormalCount) ||
        !ReadRecords(S, B->NormalCount, sizeof(BodyNormal), (void **)&B->Normals) ||
        !ReadShort(S, &B->BoneCount) || !ReadRecords(S, B->BoneCount, sizeof(BodyBone), (void **)&B->Bones) ||
        !ReadBlock(S, &B->BoneNames, B->BoneCount) || !ReadMaterials(S, B) ||
        !ReadBlock(S, &B->MaterialNames, B->MaterialCount) || !ReadWord(S, &B->LevelCount))
        return Fail(S, BODY_ERR_READ);
    // Between 1 and BODY_LEVEL_MAX levels, matching the single level of Body_Create as the
    // minimum.
    if (B->LevelCount < 1 || B->LevelCount > BODY_LEVEL_MAX)
        return Fail(S, BODY_ERR_READ);
    for (int32_t L = 0; L < B->LevelCount; L++) {
        BodyLevel *Level = &B->Levels[L];
        if (!ReadWord(S, &Level->Count) ||
            !ReadRecords(S, Level->Count, sizeof(BodyFace), (void **)&Level->Faces))
            return Fail(S, BODY_ERR_READ);
        Level->Capacity = Level->Count;
    }
    // Arrays from a file are exactly sized, so capacities equal counts and a later Reserve grows
    // from there.
    B->VertexCapacity = B->VertexCount;
    B->NormalCapacity = B->NormalCount;
    B->BoneCapacity   = B->BoneCount;
    // Rejected here, before any getter can hand out an index that leads nowhere.
    if (!Consistent(B))
        return Fail(S, BODY_ERR_READ);
    /* Faces added later find these vertices and normals. */
    if (!GridReserve(B, &B->VertexGrid, B->VertexCount, 1) || !GridReserve(B, &B->NormalGrid, B->NormalCount, 1))
        return Fail(S, BODY_ERR_MEMORY);
    return 1;
}

static int ReadBitmaps(ReadState *S, Body *B, VFSFile *System)
{
    // A missing Bitmaps directory fails the read even when no marker is set.
    VFSFile *Dir = VFS_Open(System, "Bitmaps", VFS_MODE_READ | VFS_MODE_DIRECTORY);
    int      Ok  = Dir != nullptr;

    for (int32_t I = 0; Ok && I < B->MaterialCount; I++) {
        char Name[16];
        if (!B->Materials[I].Pending)
            continue;
        snprintf(Name, sizeof(Name), "%d", (int)I);
        // The file is closed whatever the load gave; a set marker whose file is missing or
        // unreadable fails the read.
        VFSFile *File = VFS_Open(Dir, Name, VFS_MODE_READ);
        Bitmap  *Bmp  = File ? Bitmap_CreateFromFile(File) : nullptr;
        if (File)
            VFS_Close(File);
        Ok = Bmp != nullptr;
        if (Ok) {
            B->Materials[I].Bmp     = Bmp;
            B->Materials[I].Pending = 0;
            Bitmap_SetMipCount(Bmp, 4);
        }
    }
    if (Dir)
        VFS_Close(Dir);
    return Ok ? 1 : Fail(S, BODY_ERR_READ);
}

Body *Body_Read(VFSFile *File)
{
    ReadState S      = { nullptr, 0 };
    VFSFile  *System = nullptr;
    Body     *B      = nullptr;
    int       Ok     = 0;

    if (!File) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    // The packed system is opened, then its Geometry file; a failure at either records a read
    // error.
    System = VFS_OpenSystem(File, VFS_TYPE_PACKED, nullptr, nullptr, VFS_MODE_READ | VFS_MODE_DIRECTORY);
    S.File = System ? VFS_Open(System, "Geometry", VFS_MODE_READ) : nullptr;
    if (!S.File)
        Fail(&S, BODY_ERR_READ);
    else if (!(B = Body_Create()))
        Fail(&S, BODY_ERR_MEMORY);
    else
        Ok = ReadGeometry(&S, B);
    if (S.File)
        VFS_Close(S.File);
    // Bitmaps are loaded from the same system only after the geometry was read and its file
    // closed.
    Ok = Ok && ReadBitmaps(&S, B, System);
    if (System)
        VFS_Close(System);
    if (!Ok) {
        /* Markers of bitmaps never loaded hold nothing to release. */
        Body_Destroy(&B);
        // Reports the first recorded code, or a read error if none was set.
        ERRORLOG_ADD(S.Code ? S.Code : BODY_ERR_READ, nullptr);
        return nullptr;
    }
    return B;
}
