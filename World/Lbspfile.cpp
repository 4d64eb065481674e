/*
 * Lbspfile.cpp - reading and freeing BSP world files.
 *
 * Array chunks are read straight into arrays of the element records: the
 * records have the file's layout.  A chunk kind may appear once (a second
 * one would overwrite or leak the first); a header or sky chunk must hold
 * exactly one element, since the data has room for one; a file without a
 * header chunk is refused.  Reading stops at the end chunk: bytes after it
 * are not read, so a file may carry trailing data of its own.
 *
 * Bsp_Load first walks the chunk headers (seeking over the payloads) to
 * size one allocation for all the arrays, then reads each payload straight
 * into its place: a level loads with two allocations instead of one per
 * chunk kind.
 */
#include "World/Lbspfile.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "VFile/VFile.h"

#include <stdio.h>
#include <string.h>

#include "Actor/Motion.h"

#define ERRORLOG_SOURCE "World/Lbspfile"

typedef struct ChunkHeader {
    int32_t Type;
    int32_t Size;
    int32_t Count;
} ChunkHeader;

/* Where an array kind lands in the BspData. */
typedef struct ArraySlot {
    void   **Array;
    int32_t *Count;
} ArraySlot;

static const int32_t ElementSizes[BSP_CHUNK_KINDS] = {
    sizeof(BspHeader), sizeof(BspModel), sizeof(BspNode), sizeof(BspClipNode),
    sizeof(BspLeaf), 4, sizeof(BspArea), sizeof(BspAreaPortal), sizeof(BspLeafSide),
    sizeof(BspPortal), sizeof(Plane), sizeof(BspFace), 4, 4, sizeof(Vec3),
    sizeof(BspVertexColor), 1, sizeof(BspTexInfo), sizeof(BspTexture), 1, 1, 1,
    sizeof(BspSky), BSP_PALETTE_BYTES, 0,
};

static ArraySlot Slot(BspData *D, int32_t Type)
{
    switch (Type) {
    case BSP_CHUNK_MODELS:      return { (void **)&D->Models, &D->NumModels };
    case BSP_CHUNK_NODES:       return { (void **)&D->Nodes, &D->NumNodes };
    case BSP_CHUNK_CLIPNODES:   return { (void **)&D->ClipNodes, &D->NumClipNodes };
    case BSP_CHUNK_LEAVES:      return { (void **)&D->Leaves, &D->NumLeaves };
    case BSP_CHUNK_CLUSTERS:    return { (void **)&D->Clusters, &D->NumClusters };
    case BSP_CHUNK_AREAS:       return { (void **)&D->Areas, &D->NumAreas };
    case BSP_CHUNK_AREAPORTALS: return { (void **)&D->AreaPortals, &D->NumAreaPortals };
    case BSP_CHUNK_LEAFSIDES:   return { (void **)&D->LeafSides, &D->NumLeafSides };
    case BSP_CHUNK_PORTALS:     return { (void **)&D->Portals, &D->NumPortals };
    case BSP_CHUNK_PLANES:      return { (void **)&D->Planes, &D->NumPlanes };
    case BSP_CHUNK_FACES:       return { (void **)&D->Faces, &D->NumFaces };
    case BSP_CHUNK_LEAFFACES:   return { (void **)&D->LeafFaces, &D->NumLeafFaces };
    case BSP_CHUNK_VERTINDICES: return { (void **)&D->VertIndices, &D->NumVertIndices };
    case BSP_CHUNK_VERTICES:    return { (void **)&D->Vertices, &D->NumVertices };
    case BSP_CHUNK_VERTCOLORS:  return { (void **)&D->VertColors, &D->NumVertColors };
    case BSP_CHUNK_ENTITYDATA:  return { (void **)&D->EntityData, &D->EntityDataSize };
    case BSP_CHUNK_TEXINFOS:    return { (void **)&D->TexInfos, &D->NumTexInfos };
    case BSP_CHUNK_TEXTURES:    return { (void **)&D->Textures, &D->NumTextures };
    case BSP_CHUNK_TEXDATA:     return { (void **)&D->TexData, &D->TexDataSize };
    case BSP_CHUNK_LIGHTDATA:   return { (void **)&D->LightData, &D->LightDataSize };
    case BSP_CHUNK_VISDATA:     return { (void **)&D->VisData, &D->VisDataSize };
    case BSP_CHUNK_PALETTES:    return { (void **)&D->Palettes, &D->NumPalettes };
    default:                    return { NULL, NULL };
    }
}

/* A payload longer than what is left of the file cannot be read: refuse it
   before allocating, so a damaged count never asks for gigabytes. */
static int PayloadFits(VFSFile *File, int64_t Bytes)
{
    int32_t Position, Size;
    if (!VFS_Tell(File, &Position) || !VFS_Size(File, &Size))
        return 0;
    return Bytes <= (int64_t)Size - Position;
}

/* Where Bsp_Load's one allocation has room for each array kind, or null
   for a kind that must be allocated on its own. */
typedef struct BlockPlan {
    uint8_t *At[BSP_CHUNK_KINDS];
} BlockPlan;

static int ReadArray(VFSFile *File, BspData *D, const ChunkHeader *H, const BlockPlan *Plan)
{
    ArraySlot S = Slot(D, H->Type);
    int64_t   Bytes = (int64_t)H->Size * H->Count;

    if (H->Count > 0 && Plan && Plan->At[H->Type]) {
        /* The plan has already seen the payload fit in the file. */
        *S.Array = Plan->At[H->Type];
        *S.Count = H->Count;
        D->BlockChunks |= 1u << H->Type;
        return VFS_Read(File, *S.Array, (int32_t)Bytes);
    }
    if (H->Count < 0 || Bytes > INT32_MAX || !PayloadFits(File, Bytes))
        return 0;
    if (H->Count == 0)
        return 1;
    *S.Array = Ram_Allocate((size_t)Bytes);
    if (!*S.Array)
        return 0;
    *S.Count = H->Count;
    return VFS_Read(File, *S.Array, (int32_t)Bytes);
}

static int ReadHeader(VFSFile *File, BspData *D, const ChunkHeader *H)
{
    if (H->Count != 1) {
        ERRORLOG_ADD(BSP_ERROR_LOAD, "header chunk count is not 1");
        return 0;
    }
    if (!VFS_Read(File, &D->Header, sizeof(D->Header)))
        return 0;
    if (memcmp(D->Header.Tag, BSP_TAG, sizeof(D->Header.Tag)) != 0) {
        ERRORLOG_ADD(BSP_ERROR_TAG, NULL);
        return 0;
    }
    if (D->Header.Version != BSP_VERSION) {
        ERRORLOG_ADD(BSP_ERROR_VERSION, NULL);
        return 0;
    }
    D->HasHeader = 1;
    return 1;
}

static int ReadSky(VFSFile *File, BspData *D, const ChunkHeader *H)
{
    if (H->Count != 1) {
        ERRORLOG_ADD(BSP_ERROR_LOAD, "sky chunk count is not 1");
        return 0;
    }
    if (!VFS_Read(File, &D->Sky, sizeof(D->Sky)))
        return 0;
    D->HasSky = 1;
    return 1;
}

/* One line of the motions chunk as two words; the second as text. */
static int ReadWords(VFSFile *File, char *First, char *Second)
{
    char Line[BSP_MOTION_LINE_MAX];
    if (!VFS_ReadLine(File, Line, sizeof(Line)))
        return 0;
    return sscanf(Line, "%199s %199s", First, Second) == 2;
}

static int ReadKeyNumber(VFSFile *File, const char *Key, int32_t *Value)
{
    char Word[BSP_MOTION_LINE_MAX], Number[BSP_MOTION_LINE_MAX], Extra;
    if (!ReadWords(File, Word, Number) || strcmp(Word, Key) != 0)
        return 0;
    return sscanf(Number, "%i%c", Value, &Extra) == 1;
}


static int ReadMotions(VFSFile *File, BspData *D)
{
    char    Word[BSP_MOTION_LINE_MAX], Version[BSP_MOTION_LINE_MAX];
    int32_t Count, ModelNum;

    if (!ReadWords(File, Word, Version) || strcmp(Word, "Lantern_Motion_File") != 0 ||
        !ReadKeyNumber(File, "NumMotions", &Count)) {
        ERRORLOG_ADD(BSP_ERROR_MOTIONS, "motions header");
        return 0;
    }
    if (Count > 0 && !D->Motions) {
        D->Motions = (Motion **)Ram_AllocateClear(sizeof(Motion *) * (size_t)(D->NumModels + 1));
        if (!D->Motions)
            return 0;
    }
    for (int32_t I = 0; I < Count; I++) {
        if (!ReadKeyNumber(File, "ModelNum", &ModelNum) || ModelNum < 0 ||
            ModelNum >= D->NumModels || D->Motions[ModelNum]) {
            ERRORLOG_ADD(BSP_ERROR_MOTIONS, "ModelNum line");
            return 0;
        }
        D->Motions[ModelNum] = Motion_Read(File);
        if (!D->Motions[ModelNum]) {
            ERRORLOG_ADD(BSP_ERROR_MOTIONS, "motion");
            return 0;
        }
    }
    return 1;
}

static int ReadPayload(VFSFile *File, BspData *D, const ChunkHeader *H, const BlockPlan *Plan)
{
    switch (H->Type) {
    case BSP_CHUNK_HEADER:  return ReadHeader(File, D, H);
    case BSP_CHUNK_SKY:     return ReadSky(File, D, H);
    case BSP_CHUNK_MOTIONS: return ReadMotions(File, D);
    default:                return ReadArray(File, D, H, Plan);
    }
}

static int ReadChunk(VFSFile *File, BspData *Data, int32_t *Type, const BlockPlan *Plan)
{
    ChunkHeader H;

    if (!File || !Data || !Type || !VFS_Read(File, &H, sizeof(H)))
        return 0;
    *Type = H.Type;
    if (H.Type == BSP_CHUNK_END)
        return 1;
    if (H.Type < 0 || H.Type >= BSP_CHUNK_KINDS)
        return 0;
    if (H.Type != BSP_CHUNK_MOTIONS && H.Size != ElementSizes[H.Type]) {
        ERRORLOG_ADD(BSP_ERROR_SIZE, NULL);
        return 0;
    }
    /* Each kind has one place in the data: a repeated chunk would leak or
       overwrite the first. */
    if (Data->ChunksSeen & (1u << H.Type)) {
        ERRORLOG_ADD(BSP_ERROR_LOAD, "chunk kind repeated");
        return 0;
    }
    Data->ChunksSeen |= 1u << H.Type;
    return ReadPayload(File, Data, &H, Plan);
}

int Bsp_ReadChunk(VFSFile *File, BspData *Data, int32_t *Type)
{
    return ReadChunk(File, Data, Type, NULL);
}

/* Kinds read into the shared block: every array but the texture data,
   which the world releases early. */
static int InBlock(int32_t Type)
{
    return Type != BSP_CHUNK_TEXDATA && Type != BSP_CHUNK_HEADER && Type != BSP_CHUNK_SKY &&
           Type != BSP_CHUNK_MOTIONS;
}

/* Walks the chunk headers from the current position, skipping payloads,
   and sums the arrays' sizes (each rounded up to 8 bytes).  It stops
   quietly at the end chunk, the motions chunk (whose size only its reader
   knows) or anything the reader would refuse: the reading pass reports
   those, and chunks the plan did not reach are allocated on their own.
   Leaves the file where it started; 0 if it cannot. */
static int PlanBlock(VFSFile *File, int64_t Offsets[BSP_CHUNK_KINDS], int64_t *Total)
{
    int32_t  Start, Size, At;
    uint32_t Seen = 0;
    ChunkHeader H;

    *Total = 0;
    if (!VFS_Tell(File, &Start) || !VFS_Size(File, &Size))
        return 0;
    At = Start;
    while ((int64_t)At + (int64_t)sizeof(H) <= Size && VFS_Read(File, &H, sizeof(H))) {
        At += (int32_t)sizeof(H);
        if (H.Type < 0 || H.Type >= BSP_CHUNK_KINDS || H.Type == BSP_CHUNK_MOTIONS ||
            H.Size != ElementSizes[H.Type] || H.Count < 0 || (Seen & (1u << H.Type)))
            break;
        Seen |= 1u << H.Type;
        int64_t Bytes = (int64_t)H.Size * H.Count;
        if (Bytes > (int64_t)Size - At)
            break;
        if (Bytes > 0 && InBlock(H.Type)) {
            Offsets[H.Type] = *Total;
            *Total += (Bytes + 7) & ~(int64_t)7;
        }
        At += (int32_t)Bytes;
        if (Bytes > 0 && !VFS_Seek(File, (int32_t)Bytes, VFS_SEEK_CURRENT))
            break;
    }
    return VFS_Seek(File, Start, VFS_SEEK_SET);
}

/* One allocation for the arrays the plan reached. */
static int AllocateBlock(VFSFile *File, BspData *Data, BlockPlan *Plan)
{
    int64_t Offsets[BSP_CHUNK_KINDS], Total;

    for (int32_t Type = 0; Type < BSP_CHUNK_KINDS; Type++)
        Offsets[Type] = -1;
    memset(Plan, 0, sizeof(*Plan));
    if (!PlanBlock(File, Offsets, &Total))
        return 0;
    if (Total == 0)
        return 1;
    Data->Block = Ram_Allocate((size_t)Total);
    if (!Data->Block)
        return 0;
    for (int32_t Type = 0; Type < BSP_CHUNK_KINDS; Type++)
        if (Offsets[Type] >= 0)
            Plan->At[Type] = (uint8_t *)Data->Block + Offsets[Type];
    return 1;
}

int Bsp_Load(VFSFile *File, BspData *Data)
{
    int32_t   Type = 0;
    BlockPlan Plan;

    if (!File || !Data || !AllocateBlock(File, Data, &Plan)) {
        ERRORLOG_ADD(BSP_ERROR_LOAD, NULL);
        return 0;
    }
    do {
        if (!ReadChunk(File, Data, &Type, &Plan)) {
            ERRORLOG_ADD(BSP_ERROR_LOAD, NULL);
            return 0;
        }
    } while (Type != BSP_CHUNK_END);
    if (!Data->HasHeader) {
        ERRORLOG_ADD(BSP_ERROR_LOAD, "no header chunk");
        return 0;
    }
    return Bsp_Check(Data);
}

static void FreeMotions(BspData *D)
{
    for (int32_t I = 0; D->Motions && I < D->NumModels; I++)
        if (D->Motions[I])
            Motion_Destroy(&D->Motions[I]);
    Ram_Free(D->Motions);
    D->Motions = NULL;
}

void Bsp_Free(BspData *Data)
{
    if (!Data)
        return;
    FreeMotions(Data);
    for (int32_t Type = 0; Type < BSP_CHUNK_KINDS; Type++) {
        ArraySlot S = Slot(Data, Type);
        if (S.Array && !(Data->BlockChunks & (1u << Type)))
            Ram_Free(*S.Array);
    }
    Ram_Free(Data->Block);
    memset(Data, 0, sizeof(*Data));
}

const uint8_t *Bsp_ClusterRow(const BspData *Data, int32_t Cluster)
{
    if (!Data || Cluster < 0 || Cluster >= Data->NumClusters || Data->Clusters[Cluster] < 0)
        return NULL;
    return Data->VisData + Data->Clusters[Cluster];
}

/* Writing. */

static int WriteChunk(VFSFile *File, int32_t Type, int32_t Size, int32_t Count, const void *Payload)
{
    ChunkHeader H = { Type, Size, Count };
    return VFS_Write(File, &H, sizeof(H)) && VFS_Write(File, Payload, Size * Count);
}

int Bsp_Write(VFSFile *File, const BspData *Data)
{
    BspHeader Header;

    if (!File || !Data)
        return 0;
    memset(&Header, 0, sizeof(Header));
    memcpy(Header.Tag, BSP_TAG, sizeof(Header.Tag));
    Header.Version = BSP_VERSION;
    if (!WriteChunk(File, BSP_CHUNK_HEADER, sizeof(Header), 1, &Header))
        return 0;
    for (int32_t Type = BSP_CHUNK_MODELS; Type < BSP_CHUNK_KINDS; Type++) {
        ArraySlot S = Slot((BspData *)Data, Type);
        if (!S.Array || (*S.Count == 0 && Type != BSP_CHUNK_CLIPNODES))
            continue;
        if (!WriteChunk(File, Type, ElementSizes[Type], *S.Count, *S.Array))
            return 0;
    }
    if (Data->HasSky && !WriteChunk(File, BSP_CHUNK_SKY, sizeof(BspSky), 1, &Data->Sky))
        return 0;
    /* After the models, which the motions refer to. */
    if (Data->MotionChunkSize > 0 &&
        !WriteChunk(File, BSP_CHUNK_MOTIONS, 1, Data->MotionChunkSize, Data->MotionChunk))
        return 0;
    return WriteChunk(File, BSP_CHUNK_END, 0, 0, NULL);
}
