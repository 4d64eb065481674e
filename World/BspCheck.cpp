/*
 * BspCheck.cpp - the one check of a world file's cross-references.
 *
 * The readers of the world (models, rendering, lighting, visibility,
 * entities, collision) walk the data by index and trust it.  This pass
 * runs once after loading and refuses anything those walks could trip
 * over: every index and range inside its array, every offset with its
 * size inside its byte chunk, every node tree a tree.  One pass over each
 * array; the first bad reference is named in the error's context.
 */
#include "World/Lbspfile.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "World/Lbspfile"

#define CONTEXT_MAX 96
/* Texture and lightmap sides beyond this are damage, whatever the data
   size; it also keeps the byte counts below far from overflow. */
#define BSP_SIZE_LIMIT  65536
/* Nodes whose tree check needs no allocation. */
#define BSP_LOCAL_NODES 4096
/* Texture axes shorter than this cannot place a texture. */
#define BSP_AXIS_MIN    1e-6f

static int Fail(const char *What, int32_t Index)
{
    char Context[CONTEXT_MAX];
    snprintf(Context, sizeof(Context), "%s %d", What, Index);
    ErrorLog_Add(BSP_ERROR_LOAD, "", ERRORLOG_SOURCE, __LINE__, "", Context);
    return 0;
}

static int InRange(int32_t Index, int32_t Count)
{
    return Index >= 0 && Index < Count;
}

/* The first of Count indices outside 0..Limit-1, or -1.  The common case,
   all good, runs as one branch-free pass the compiler can vectorise. */
static int32_t FirstOutside(const int32_t *Indices, int32_t Count, int32_t Limit)
{
    uint32_t Bad = 0;
    for (int32_t I = 0; I < Count; I++)
        Bad |= (uint32_t)((uint32_t)Indices[I] >= (uint32_t)Limit);
    if (!Bad)
        return -1;
    for (int32_t I = 0; I < Count; I++)
        if (!InRange(Indices[I], Limit))
            return I;
    return -1;
}

/* First .. First+Number-1 inside an array of Count (an empty range anywhere
   from 0 to Count). */
static int RangeFits(int32_t First, int32_t Number, int32_t Count)
{
    return First >= 0 && Number >= 0 && (int64_t)First + Number <= Count;
}

static int ChildValid(int32_t Child, int32_t NumNodes, int32_t NumLeaves)
{
    return Child >= 0 ? Child < NumNodes : InRange(-(Child + 1), NumLeaves);
}

/* The visibility row of every cluster covers all clusters. */
static int32_t RowBytes(const BspData *D)
{
    int32_t Bits = D->NumClusters;
    if (D->NumModels > 0 && D->Models[0].NumClusters > Bits)
        Bits = D->Models[0].NumClusters;
    return (int32_t)(((int64_t)Bits + 7) / 8);
}

static int AreaValid(const BspData *D, int32_t Area)
{
    return Area == 0 || InRange(Area, D->NumAreas);
}

static int CheckModels(const BspData *D)
{
    for (int32_t I = 0; I < D->NumModels; I++) {
        const BspModel *M = &D->Models[I];
        if (!ChildValid(M->RootNode, D->NumNodes, D->NumLeaves))
            return Fail("model root", I);
        if (!RangeFits(M->FirstLeaf, M->NumLeaves, D->NumLeaves))
            return Fail("model leaves", I);
        if (M->NumClusters < 0)
            return Fail("model clusters", I);
        if (!AreaValid(D, M->Areas[0]) || !AreaValid(D, M->Areas[1]))
            return Fail("model areas", I);
    }
    return 1;
}

/* Marks a node as reached and stacks it; a node reached a second time
   (shared between parents or models, or looping) is refused. */
static int Reach(uint8_t *Seen, int32_t *Stack, int32_t *Top, int32_t Node)
{
    if (Node < 0)
        return 1;
    if (Seen[Node])
        return Fail("node reached twice", Node);
    Seen[Node] = 1;
    Stack[(*Top)++] = Node;
    return 1;
}

/* Walks every model's tree from its root; since each node is stacked at
   most once the stack never holds more than all nodes, and no later walk
   can run forever or meet a node twice. */
static int WalkTrees(const BspData *D)
{
    uint8_t *Seen;
    int32_t *Stack;
    int      Good = 1;

    if (D->NumNodes == 0)
        return 1;
    /* The stack, then a byte per node, in one allocation. */
    Stack = (int32_t *)Ram_Allocate((sizeof(int32_t) + 1) * (size_t)D->NumNodes);
    if (!Stack)
        return Fail("check memory", D->NumNodes);
    Seen = (uint8_t *)(Stack + D->NumNodes);
    memset(Seen, 0, (size_t)D->NumNodes);
    for (int32_t M = 0; M < D->NumModels && Good; M++) {
        int32_t Top = 0;
        Good = Reach(Seen, Stack, &Top, D->Models[M].RootNode);
        while (Top > 0 && Good) {
            const BspNode *N = &D->Nodes[Stack[--Top]];
            Good = Reach(Seen, Stack, &Top, N->Children[0]) &&
                   Reach(Seen, Stack, &Top, N->Children[1]);
        }
    }
    Ram_Free(Stack);
    return Good;
}

/* Named marks a node once it is named as a root or a child; its last
   byte stands for every leaf and is cleared after each use, since leaves
   may be named any number of times. */
static int NamedAtMostOnce(const BspData *D, uint8_t *Named)
{
    int32_t Leaf = D->NumNodes;
    uint8_t Twice = 0;
    for (int32_t M = 0; M < D->NumModels; M++) {
        int32_t Root = D->Models[M].RootNode, At = Root >= 0 ? Root : Leaf;
        Twice |= Named[At];
        Named[At] = 1;
        Named[Leaf] = 0;
    }
    for (int32_t I = 0; I < D->NumNodes; I++)
        for (int C = 0; C < 2; C++) {
            int32_t Child = D->Nodes[I].Children[C], At = Child >= 0 ? Child : Leaf;
            Twice |= Named[At];
            Named[At] = 1;
            Named[Leaf] = 0;
        }
    return !Twice;
}

/* A node named only once, as a root or as one child, cannot be reached
   twice by the walks: when that holds (a well-made file), one flat pass
   settles it.  Otherwise the walk decides, since a node named twice only
   matters when both names are reached, and names the node. */
static int CheckTrees(const BspData *D)
{
    uint8_t  Local[BSP_LOCAL_NODES + 1];
    uint8_t *Named = Local;
    int      Once;

    if (D->NumNodes == 0)
        return 1;
    if (D->NumNodes > BSP_LOCAL_NODES) {
        Named = (uint8_t *)Ram_Allocate((size_t)D->NumNodes + 1);
        if (!Named)
            return Fail("check memory", D->NumNodes);
    }
    memset(Named, 0, (size_t)D->NumNodes + 1);
    Once = NamedAtMostOnce(D, Named);
    if (Named != Local)
        Ram_Free(Named);
    return Once || WalkTrees(D);
}

static int CheckNodes(const BspData *D)
{
    for (int32_t I = 0; I < D->NumNodes; I++) {
        const BspNode *N = &D->Nodes[I];
        if (!ChildValid(N->Children[0], D->NumNodes, D->NumLeaves) ||
            !ChildValid(N->Children[1], D->NumNodes, D->NumLeaves))
            return Fail("node child", I);
        if (!InRange(N->PlaneNum, D->NumPlanes))
            return Fail("node plane", I);
        if (!RangeFits(N->FirstFace, N->NumFaces, D->NumFaces))
            return Fail("node faces", I);
    }
    return CheckTrees(D);
}

/* Clip nodes carry no roots of their own: a child must come after its
   parent, which keeps every walk finite whatever root it starts from. */
static int CheckClipNodes(const BspData *D)
{
    for (int32_t I = 0; I < D->NumClipNodes; I++) {
        const BspClipNode *N = &D->ClipNodes[I];
        for (int C = 0; C < 2; C++) {
            int32_t Child = N->Children[C];
            if (!ChildValid(Child, D->NumClipNodes, D->NumLeaves) || (Child >= 0 && Child <= I))
                return Fail("clip node child", I);
        }
        if (!InRange(N->PlaneNum, D->NumPlanes))
            return Fail("clip node plane", I);
    }
    return 1;
}

static int CheckLeaves(const BspData *D)
{
    for (int32_t I = 0; I < D->NumLeaves; I++) {
        const BspLeaf *L = &D->Leaves[I];
        if (!RangeFits(L->FirstLeafFace, L->NumLeafFaces, D->NumLeafFaces))
            return Fail("leaf faces", I);
        if (L->Cluster != -1 && !InRange(L->Cluster, D->NumClusters))
            return Fail("leaf cluster", I);
        if (!AreaValid(D, L->Area))
            return Fail("leaf area", I);
        if (!RangeFits(L->FirstSide, L->NumSides, D->NumLeafSides))
            return Fail("leaf sides", I);
    }
    int32_t Bad = FirstOutside(D->LeafFaces, D->NumLeafFaces, D->NumFaces);
    if (Bad >= 0)
        return Fail("leaf face", Bad);
    uint32_t Sides = 0;
    for (int32_t I = 0; I < D->NumLeafSides; I++)
        Sides |= (uint32_t)((uint32_t)D->LeafSides[I].PlaneNum >= (uint32_t)D->NumPlanes) |
                 (uint32_t)D->LeafSides[I].PlaneSide >> 1;
    for (int32_t I = 0; Sides && I < D->NumLeafSides; I++)
        if (!InRange(D->LeafSides[I].PlaneNum, D->NumPlanes) ||
            (D->LeafSides[I].PlaneSide != 0 && D->LeafSides[I].PlaneSide != 1))
            return Fail("leaf side", I);
    return 1;
}

static int CheckVisibility(const BspData *D)
{
    int32_t Row = RowBytes(D);
    for (int32_t I = 0; I < D->NumClusters; I++) {
        int32_t Offset = D->Clusters[I];
        if (Offset != -1 && !RangeFits(Offset, Row, D->VisDataSize))
            return Fail("cluster visibility row", I);
    }
    return 1;
}

static int CheckAreas(const BspData *D)
{
    for (int32_t I = 0; I < D->NumAreas; I++)
        if (!RangeFits(D->Areas[I].FirstAreaPortal, D->Areas[I].NumAreaPortals, D->NumAreaPortals))
            return Fail("area portals", I);
    for (int32_t I = 0; I < D->NumAreaPortals; I++)
        if (!InRange(D->AreaPortals[I].ModelNum, D->NumModels) ||
            !InRange(D->AreaPortals[I].Area, D->NumAreas))
            return Fail("area portal", I);
    return 1;
}

static int StylesValid(const uint8_t *Styles, int32_t *Count)
{
    *Count = 0;
    while (*Count < BSP_MAX_STYLES && Styles[*Count] != BSP_STYLE_END) {
        if (Styles[*Count] >= BSP_STYLE_COUNT)
            return 0;
        (*Count)++;
    }
    return 1;
}

static int LightFits(const BspData *D, const BspFace *F)
{
    int32_t Styles;
    if (!StylesValid(F->LightStyles, &Styles))
        return 0;
    if (F->LightOfs < 0)
        return 1;
    if (F->LightWidth < 0 || F->LightHeight < 0 || F->LightWidth > BSP_SIZE_LIMIT ||
        F->LightHeight > BSP_SIZE_LIMIT)
        return 0;
    int64_t Bytes = 1 + (int64_t)Styles * F->LightWidth * F->LightHeight * 3;
    return (int64_t)F->LightOfs + Bytes <= D->LightDataSize;
}

static int CheckFaces(const BspData *D)
{
    for (int32_t I = 0; I < D->NumFaces; I++) {
        const BspFace *F = &D->Faces[I];
        if (F->NumVerts < 3 || !RangeFits(F->FirstVert, F->NumVerts, D->NumVertIndices))
            return Fail("face vertices", I);
        if (!InRange(F->PlaneNum, D->NumPlanes))
            return Fail("face plane", I);
        if (!InRange(F->TexInfo, D->NumTexInfos))
            return Fail("face texture info", I);
        if (!LightFits(D, F))
            return Fail("face light data", I);
    }
    int32_t Bad = FirstOutside(D->VertIndices, D->NumVertIndices, D->NumVertices);
    if (Bad >= 0)
        return Fail("vertex index", Bad);
    if (D->NumVertColors != 0 && D->NumVertColors != D->NumVertIndices)
        return Fail("vertex colours for indices", D->NumVertColors);
    return 1;
}

static int TextureFits(const BspData *D, const BspTexture *T)
{
    if (memchr(T->Name, 0, sizeof(T->Name)) == NULL || T->Width <= 0 || T->Height <= 0 ||
        T->Width > BSP_SIZE_LIMIT || T->Height > BSP_SIZE_LIMIT)
        return 0;
    if (!InRange(T->Offset, D->TexDataSize))
        return 0;
    int64_t Pixel = D->TexData[T->Offset] == BSP_TEXDATA_32BIT ? 4 : 3;
    int64_t Bytes = 1 + Pixel * T->Width * T->Height;
    if ((int64_t)T->Offset + Bytes > D->TexDataSize)
        return 0;
    return T->PaletteIndex < 0 || T->PaletteIndex < D->NumPalettes;
}

/* Lightmap sizes and luxel steps divide by the axes' lengths and the
   scales, and turn the results into integers: a zero or non-finite value
   there would make them undefined. */
static int AxisUsable(const Vec3 *Axis)
{
    float Length = Vec3_Length(Axis);
    return isfinite(Length) && Length > BSP_AXIS_MIN;
}

static int TexInfoUsable(const BspTexInfo *T)
{
    return AxisUsable(&T->UVec) && AxisUsable(&T->VVec) && isfinite(T->DrawScaleU) &&
           isfinite(T->DrawScaleV) && T->DrawScaleU != 0.0f && T->DrawScaleV != 0.0f &&
           isfinite(T->ShiftU) && isfinite(T->ShiftV);
}

/* A quick sweep first: squared axis lengths well clear of the shortest
   usable one need no root, and only when something looks doubtful does
   the exact test run on each texture info to name the first bad one. */
static int TexInfosDoubtful(const BspData *D)
{
    const float Least = 4.0f * BSP_AXIS_MIN * BSP_AXIS_MIN, Most = 3.0e38f;
    uint32_t    Doubt = 0;
    for (int32_t I = 0; I < D->NumTexInfos; I++) {
        const BspTexInfo *T = &D->TexInfos[I];
        float U = T->UVec.X * T->UVec.X + T->UVec.Y * T->UVec.Y + T->UVec.Z * T->UVec.Z;
        float V = T->VVec.X * T->VVec.X + T->VVec.Y * T->VVec.Y + T->VVec.Z * T->VVec.Z;
        Doubt |= (uint32_t)((uint32_t)T->Texture >= (uint32_t)D->NumTextures) |
                 (uint32_t)!(U > Least && U <= Most && V > Least && V <= Most) |
                 (uint32_t)!(isfinite(T->DrawScaleU) && isfinite(T->DrawScaleV) && isfinite(T->ShiftU) &&
                             isfinite(T->ShiftV) && T->DrawScaleU != 0.0f && T->DrawScaleV != 0.0f);
    }
    return Doubt != 0;
}

static int CheckTextures(const BspData *D)
{
    int Exact = TexInfosDoubtful(D);
    for (int32_t I = 0; Exact && I < D->NumTexInfos; I++) {
        if (!InRange(D->TexInfos[I].Texture, D->NumTextures))
            return Fail("texture info texture", I);
        if (!TexInfoUsable(&D->TexInfos[I]))
            return Fail("texture info axes", I);
    }
    for (int32_t I = 0; I < D->NumTextures; I++)
        if (!TextureFits(D, &D->Textures[I]))
            return Fail("texture", I);
    if (D->HasSky)
        for (int32_t I = 0; I < BSP_SKY_FACES; I++)
            if (D->Sky.Textures[I] != -1 && !InRange(D->Sky.Textures[I], D->NumTextures))
                return Fail("sky texture", I);
    return 1;
}

/* A length-prefixed string that ends in its own terminator. */
static int StringFits(const uint8_t *Bytes, int32_t Size, int32_t *At)
{
    int32_t Length;
    if ((int64_t)*At + 4 > Size)
        return 0;
    memcpy(&Length, Bytes + *At, 4);
    *At += 4;
    if (Length < 1 || (int64_t)*At + Length > Size || Bytes[*At + Length - 1] != 0)
        return 0;
    *At += Length;
    return 1;
}

static int Int32Fits(const uint8_t *Bytes, int32_t Size, int32_t *At, int32_t *Value)
{
    if ((int64_t)*At + 4 > Size)
        return 0;
    memcpy(Value, Bytes + *At, 4);
    *At += 4;
    return *Value >= 0;
}

static int CheckEntities(const BspData *D)
{
    int32_t At = 0, Entities, Pairs;
    if (D->EntityDataSize == 0)
        return 1;
    if (!Int32Fits(D->EntityData, D->EntityDataSize, &At, &Entities))
        return Fail("entity count at byte", 0);
    for (int32_t E = 0; E < Entities; E++) {
        if (!Int32Fits(D->EntityData, D->EntityDataSize, &At, &Pairs))
            return Fail("entity", E);
        for (int32_t P = 0; P < Pairs; P++)
            if (!StringFits(D->EntityData, D->EntityDataSize, &At) ||
                !StringFits(D->EntityData, D->EntityDataSize, &At))
                return Fail("entity", E);
    }
    return 1;
}

int Bsp_Check(const BspData *Data)
{
    if (!Data)
        return 0;
    return CheckModels(Data) && CheckNodes(Data) && CheckClipNodes(Data) &&
           CheckLeaves(Data) && CheckVisibility(Data) && CheckAreas(Data) &&
           CheckFaces(Data) && CheckTextures(Data) && CheckEntities(Data);
}
