/*
 * Lbspfile.h - BSP world files ("LBSP", version 15): the chunked binary
 * form of a level, read into one BspData record.
 *
 * A file is a sequence of chunks, each a 12-byte header (Type, element
 * Size, Count) and Size*Count bytes of packed elements, ended by the chunk
 * of type BSP_CHUNK_END.  Every element record below has the exact layout
 * of the file (little-endian), so arrays are read straight into memory.
 *
 * After the chunks are read, Bsp_Load checks every cross-reference once
 * (Bsp_Check): a loaded BspData can be walked by index without further
 * range tests, and its node trees cannot loop.
 */
#ifndef LANTERN_WORLD_LBSPFILE_H
#define LANTERN_WORLD_LBSPFILE_H

#include <stdint.h>

#include "Support/Plane.h"
#include "Support/Vec3.h"

struct VFSFile;
typedef struct Motion Motion;

#define BSP_VERSION             15
#define BSP_TAG                 "LBSP"

/* Chunk kinds. */
#define BSP_CHUNK_HEADER        0
#define BSP_CHUNK_MODELS        1
#define BSP_CHUNK_NODES         2
#define BSP_CHUNK_CLIPNODES     3
#define BSP_CHUNK_LEAVES        4
#define BSP_CHUNK_CLUSTERS      5
#define BSP_CHUNK_AREAS         6
#define BSP_CHUNK_AREAPORTALS   7
#define BSP_CHUNK_LEAFSIDES     8
#define BSP_CHUNK_PORTALS       9
#define BSP_CHUNK_PLANES        10
#define BSP_CHUNK_FACES         11
#define BSP_CHUNK_LEAFFACES     12
#define BSP_CHUNK_VERTINDICES   13
#define BSP_CHUNK_VERTICES      14
#define BSP_CHUNK_VERTCOLORS    15
#define BSP_CHUNK_ENTITYDATA    16
#define BSP_CHUNK_TEXINFOS      17
#define BSP_CHUNK_TEXTURES      18
#define BSP_CHUNK_TEXDATA       19
#define BSP_CHUNK_LIGHTDATA     20
#define BSP_CHUNK_VISDATA       21
#define BSP_CHUNK_SKY           22
#define BSP_CHUNK_PALETTES      23
#define BSP_CHUNK_MOTIONS       24
#define BSP_CHUNK_KINDS         25
#define BSP_CHUNK_END           0xFFFF

/* Error codes (source "World/Lbspfile"). */
#define BSP_ERROR_TAG           53
#define BSP_ERROR_VERSION       54
#define BSP_ERROR_LOAD          55
#define BSP_ERROR_MOTIONS       117
#define BSP_ERROR_SIZE          118

/* Leaf contents the engine gives a meaning. */
#define BSP_CONTENTS_WOBBLE     0x10
#define BSP_CONTENTS_SHADOW     0x43    /* what light and shadow rays treat as solid */
#define BSP_CONTENTS_CLIP       0x20000 /* player clip: stops the player's box, nothing else */

/* Texture-info flags. */
#define BSP_TEX_MIRROR          0x1
#define BSP_TEX_NO_DYNAMIC      0x2
#define BSP_TEX_SKY             0x4
#define BSP_TEX_SEE_THROUGH     0x10
#define BSP_TEX_VERTEX_COLORS   0x20
#define BSP_TEX_FILE_COLORS     0x40
#define BSP_TEX_NO_LIGHTMAP     0x8000

#define BSP_MAX_STYLES          4       /* light styles of one face */
#define BSP_STYLE_END           255
#define BSP_STYLE_COUNT         24      /* styles 0..23 */
#define BSP_TEXTURE_NAME_MAX    32      /* bytes, terminator included */
#define BSP_SKY_FACES           6
#define BSP_PALETTE_BYTES       768
#define BSP_TEXDATA_32BIT       17      /* texture-data format byte: 32 bits a pixel; else 24 */
#define BSP_MOTION_LINE_MAX     200     /* a motions text line, terminator included */

typedef struct BspHeader {
    char    Tag[5];                     /* "LBSP" and its terminator */
    uint8_t Pad[3];
    int32_t Version;
    uint8_t Unused[16];
} BspHeader;

typedef struct BspModel {
    int32_t RootNode;                   /* node index, or -(L+1) for the single leaf L */
    int32_t Unused0;
    Vec3    Mins, Maxs;
    Vec3    Origin;
    int32_t Unused1[2];
    int32_t FirstLeaf, NumLeaves;
    int32_t Unused2;
    int32_t NumClusters;
    int32_t Areas[2];
    uint32_t MotionSlot;                /* ignored in the file; see BspData.Motions */
} BspModel;

typedef struct BspNode {
    int32_t Children[2];                /* >= 0 node, -(L+1) leaf L; 0 front, 1 back */
    int32_t NumFaces, FirstFace;
    int32_t PlaneNum;
    Vec3    Mins, Maxs;
} BspNode;

typedef struct BspClipNode {
    int32_t Children[2];
    int32_t PlaneNum;
} BspClipNode;

typedef struct BspLeaf {
    int32_t Contents;
    Vec3    Mins, Maxs;
    int32_t FirstLeafFace, NumLeafFaces;
    int32_t Unused[2];
    int32_t Cluster;                    /* -1 none */
    int32_t Area;                       /* 0 none */
    int32_t FirstSide, NumSides;
} BspLeaf;

typedef struct BspArea {
    int32_t NumAreaPortals, FirstAreaPortal;
} BspArea;

typedef struct BspAreaPortal {
    int32_t ModelNum;
    int32_t Area;
} BspAreaPortal;

typedef struct BspLeafSide {
    int32_t PlaneNum;
    int32_t PlaneSide;
} BspLeafSide;

typedef struct BspPortal {
    uint8_t Bytes[16];
} BspPortal;

typedef struct BspFace {
    int32_t FirstVert, NumVerts;
    int32_t PlaneNum, PlaneSide;
    int32_t TexInfo;
    int32_t LightOfs;                   /* negative: no lightmap */
    int32_t LightWidth, LightHeight;
    uint8_t LightStyles[BSP_MAX_STYLES];
} BspFace;

typedef struct BspVertexColor {
    float R, G, B;
} BspVertexColor;

typedef struct BspTexInfo {
    Vec3    UVec, VVec;
    float   ShiftU, ShiftV;
    float   DrawScaleU, DrawScaleV;
    int32_t Flags;
    int32_t Unused0[2];                 /* offsets 44, 48 */
    float   Alpha;                      /* offset 52, 0..255 */
    int32_t Unused1;                    /* offset 56 */
    int32_t Texture;                    /* offset 60 */
} BspTexInfo;

typedef struct BspTexture {
    char    Name[BSP_TEXTURE_NAME_MAX];
    int32_t Flags;                      /* bit 0: no mip levels */
    int32_t Width, Height;
    int32_t Offset;                     /* into the texture data */
    int32_t PaletteIndex;
} BspTexture;

typedef struct BspSky {
    Vec3    Axis;
    float   Speed;
    int32_t Textures[BSP_SKY_FACES];    /* top, bottom, -X, +X, -Z, +Z; -1 none */
    float   Scale;
} BspSky;

/* The element sizes are the file's. */
static_assert(sizeof(BspHeader) == 28, "BspHeader is 28 bytes");
static_assert(sizeof(BspModel) == 80, "BspModel is 80 bytes");
static_assert(sizeof(BspNode) == 44, "BspNode is 44 bytes");
static_assert(sizeof(BspClipNode) == 12, "BspClipNode is 12 bytes");
static_assert(sizeof(BspLeaf) == 60, "BspLeaf is 60 bytes");
static_assert(sizeof(BspArea) == 8, "BspArea is 8 bytes");
static_assert(sizeof(BspAreaPortal) == 8, "BspAreaPortal is 8 bytes");
static_assert(sizeof(BspLeafSide) == 8, "BspLeafSide is 8 bytes");
static_assert(sizeof(BspPortal) == 16, "BspPortal is 16 bytes");
static_assert(sizeof(BspFace) == 36, "BspFace is 36 bytes");
static_assert(sizeof(BspVertexColor) == 12, "BspVertexColor is 12 bytes");
static_assert(sizeof(BspTexInfo) == 64, "BspTexInfo is 64 bytes");
static_assert(sizeof(BspTexture) == 52, "BspTexture is 52 bytes");
static_assert(sizeof(BspSky) == 44, "BspSky is 44 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "world files are read in place");

typedef struct BspData {
    int32_t        HasHeader;
    BspHeader      Header;
    BspModel      *Models;          int32_t NumModels;
    BspNode       *Nodes;           int32_t NumNodes;
    BspClipNode   *ClipNodes;       int32_t NumClipNodes;
    BspLeaf       *Leaves;          int32_t NumLeaves;
    int32_t       *Clusters;        int32_t NumClusters;      /* VisOffset of each cluster */
    BspArea       *Areas;           int32_t NumAreas;
    BspAreaPortal *AreaPortals;     int32_t NumAreaPortals;
    BspLeafSide   *LeafSides;       int32_t NumLeafSides;
    BspPortal     *Portals;         int32_t NumPortals;
    Plane         *Planes;          int32_t NumPlanes;
    BspFace       *Faces;           int32_t NumFaces;
    int32_t       *LeafFaces;       int32_t NumLeafFaces;
    int32_t       *VertIndices;     int32_t NumVertIndices;
    Vec3          *Vertices;        int32_t NumVertices;
    BspVertexColor *VertColors;     int32_t NumVertColors;
    uint8_t       *EntityData;      int32_t EntityDataSize;
    BspTexInfo    *TexInfos;        int32_t NumTexInfos;
    BspTexture    *Textures;        int32_t NumTextures;
    uint8_t       *TexData;         int32_t TexDataSize;
    uint8_t       *LightData;       int32_t LightDataSize;
    uint8_t       *VisData;         int32_t VisDataSize;
    int32_t        HasSky;
    BspSky         Sky;
    uint8_t       *Palettes;        int32_t NumPalettes;      /* 768 bytes each */
    /* One entry per model once the motions chunk is read: a model's motion
       or null.  Kept beside the models because a pointer does not fit the
       file's four-byte Motion field. */
    Motion       **Motions;
    uint32_t       ChunksSeen;      /* bit per chunk kind read */
    /* Writing only: the payload of the motions chunk (its text lines and
       embedded motions), written after the models when not empty. */
    const uint8_t *MotionChunk;     int32_t MotionChunkSize;
    /* Bsp_Load reads the arrays into one allocation, Block, planned from
       the chunk headers before reading; BlockChunks has a bit per kind
       that lives there (a chunk after the motions chunk gets its own).
       Only Bsp_Free releases them.  The texture data always has its own
       allocation, so the world may Ram_Free it (and clear TexData and
       TexDataSize) once its bitmaps are made. */
    void          *Block;
    uint32_t       BlockChunks;
} BspData;

/* Reads chunks into the zeroed Data until the end chunk, then checks the
   cross-references.  On failure the caller frees what was read. */
int  Bsp_Load(struct VFSFile *File, BspData *Data);
/* One chunk header and its payload; Type reports the kind read. */
int  Bsp_ReadChunk(struct VFSFile *File, BspData *Data, int32_t *Type);
/* Every array and motion freed, every pointer and count cleared. */
void Bsp_Free(BspData *Data);

/* The cross-reference check Bsp_Load runs after the last chunk: 1 when
   every index, range and offset holds (and every texture info has usable
   axes and scales); else error 55 naming the first bad reference.  Linear
   in the size of the data. */
int  Bsp_Check(const BspData *Data);

/* Writes Data as a version-15 file: the header (made here), every array
   chunk that has elements (clip nodes also when empty), the sky when HasSky,
   the motions chunk when MotionChunkSize > 0, and the end chunk.  Used by
   the level builder and the tests. */
int  Bsp_Write(struct VFSFile *File, const BspData *Data);

/* Visibility row of a cluster (null when it has none); valid after a load. */
const uint8_t *Bsp_ClusterRow(const BspData *Data, int32_t Cluster);

#endif
