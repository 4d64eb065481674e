/*
 * WorldRecord.h - the layout of the World record and its brush-model
 * records, shared by the world's own modules (World, WBitmap, Light,
 * Surface, Fog, visibility, collision).  Games treat World as opaque and
 * reach it through World.h.
 *
 * Lighting keeps its state behind two pointers whose layouts it owns
 * (World/Light.h, World/Surface.h); the world only creates and destroys
 * them through those modules.
 */
#ifndef LANTERN_WORLD_WORLDRECORD_H
#define LANTERN_WORLD_WORLDRECORD_H

#include <stdint.h>

#include "Support/Transform.h"
#include "Support/Vec3.h"
#include "World/Lbspfile.h"

struct Bitmap;
struct BitmapRegistry;
struct EntitySet;
struct LightState;      /* World/Light.h */
struct Surface;         /* World/Surface.h */
struct SurfaceVertex;   /* World/Surface.h */
struct WBitmapList;     /* World/WBitmap.h */
struct Fog;
struct Actor;
struct Sprite;

#define WORLD_MAX_MODELS        256
#define WORLD_MAX_AREAS         256     /* areas index the connectivity table */
#define WORLD_MAX_ENTITY_CLASSES 256
#define WORLD_MAX_VISIBLE_FOGS  12

/* Model flags. */
#define MODEL_FLAG_NORMAL       0x1
#define MODEL_FLAG_MIRROR       0x2
#define MODEL_FLAG_BOTH         0x4

/* Actor and sprite entry flags. */
#define WORLD_OBJ_NORMAL        0x1
#define WORLD_OBJ_MIRROR        0x2
#define WORLD_OBJ_ALWAYS        0x4
#define WORLD_OBJ_COLLIDE       0x8

typedef struct WorldModel {
    int32_t          Index;
    Transform        XForm;
    Vec3             Mins, Maxs;            /* root node's box, as in the file */
    Vec3             WorldMins, WorldMaxs;
    Vec3             Origin;
    Vec3             Center;
    int32_t          VisFrame;
    void            *UserData;
    const BspModel  *FileModel;
    int32_t          Open;
    int32_t          Flags;
    int32_t          Moved;
} WorldModel;

typedef struct WorldLeafData {
    int32_t  VisFrame;
    int32_t  Parent;            /* node index, -1 for a root leaf */
    void    *Polys;             /* head of the leaf's user polygons */
} WorldLeafData;

typedef struct WorldActor {
    struct Actor *Actor;
    uint32_t      Flags;
    uint32_t      UserFlags;
} WorldActor;

typedef struct WorldSprite {
    struct Sprite *Sprite;
    uint32_t       Flags;
    uint32_t       UserFlags;
} WorldSprite;

/* What a world keeps with each of its fog spheres (the fog's UserData). */
typedef struct WorldFogData {
    int32_t       Leaf;
    Vec3          Mins, Maxs;       /* relative to the centre */
    int32_t       VisFrame;
    struct World *World;
} WorldFogData;

typedef struct WorldEntityClass {
    char             *Name;     /* null for entry 0, the whole set */
    struct EntitySet *Set;
} WorldEntityClass;

typedef struct WorldSky {
    int32_t        Present;
    struct Bitmap *Faces[BSP_SKY_FACES];    /* null when absent */
    Vec3           Axis;
    float          Speed;
    float          Scale;
    float          Angle;                   /* radians */
} WorldSky;

typedef struct World {
    int32_t              RefCount;
    BspData              Bsp;

    /* Runtime arrays kept with the BSP data. */
    WorldLeafData       *LeafData;          /* one per leaf */
    struct Surface      *Surfaces;          /* one per face; lighting owns the layout */
    int32_t              NumSurfaces;
    struct SurfaceVertex *SurfVerts;        /* one per vertex index */
    int32_t              NumSurfVerts;
    uint8_t             *AreaConnect;       /* WORLD_MAX_AREAS x WORLD_MAX_AREAS */
    WorldModel           Models[WORLD_MAX_MODELS];
    int32_t              NumModels;         /* = Bsp.NumModels */
    int32_t             *NodeVisFrames;     /* one per node, visibility */
    int32_t             *NodeParents;       /* one per node, -1 for roots */
    int32_t             *ClusterVisFrames;  /* one per cluster, visibility */
    int32_t             *AreaVisFrames;     /* WORLD_MAX_AREAS, visibility */

    WorldSky             Sky;
    struct LightState   *Lights;            /* lighting owns the layout */

    WorldActor          *Actors;    int32_t NumActors;
    WorldSprite         *Sprites;   int32_t NumSprites;

    WorldEntityClass     EntityClasses[WORLD_MAX_ENTITY_CLASSES];
    int32_t              NumEntityClasses;

    struct Fog          *Fogs;              /* doubly linked, head */
    struct Fog          *VisibleFogs[WORLD_MAX_VISIBLE_FOGS];
    int32_t              NumVisibleFogs;

    void                *UserPolys;         /* the one-frame list (World/UserPoly.h) */
    int32_t              NumUserPolys;

    struct WBitmapList  *WBitmaps;
    struct BitmapRegistry *Bitmaps;
    int32_t              BitmapsChanged;

    int32_t              VisFrame;
    int32_t              LastLeaf;
    int32_t              ForceVis;
    int32_t              VisEnabled;
    int32_t              Frame;
    Transform            LastCameraXForm;
    int32_t              MirrorLevel;       /* 0 outside mirror views */
} World;

#endif
