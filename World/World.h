/*
 * World.h - the live level: a BSP world file turned into a world that games
 * fill with actors, sprites, lights and fog, move brush models in, and hand
 * to the engine every frame.  Reference counted: World_Create returns it
 * with one reference, World_Free releases one.
 */
#ifndef LANTERN_WORLD_WORLD_H
#define LANTERN_WORLD_WORLD_H

#include <stdint.h>

#include "Support/Plane.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"
#include "World/WorldRecord.h"

struct VFSFile;
struct Bitmap;
struct Motion;
struct Entity;
struct EntitySet;
struct Fog;
struct DriverTable;

/* Error codes (source "World/World"). */
#define WORLD_ERROR_BSP         18
#define WORLD_ERROR_MEMORY      52

/* The empty world's model 0 is bounded by this on every axis. */
#define WORLD_EMPTY_EXTENT      1000.0f

/* Null File: an empty world (one leaf, nothing drawn). */
World *World_Create(struct VFSFile *File);
void   World_AddRef(World *W);
void   World_Free(World *W);

/* Models; model 0 is the static world. */
WorldModel *World_GetNextModel(World *W, WorldModel *Model);
void  Model_SetXForm(World *W, WorldModel *M, const Transform *XForm);
void  Model_GetXForm(const World *W, const WorldModel *M, Transform *XForm);
void  Model_GetOrigin(const World *W, const WorldModel *M, Vec3 *Origin);
void  Model_GetCenter(const World *W, const WorldModel *M, Vec3 *Center);
void  Model_GetBox(const World *W, const WorldModel *M, Vec3 *Mins, Vec3 *Maxs);
/* A point between the world and a model's own space, where its planes and
   luxels are: the model turns by its XForm about its Origin. */
void  Model_PointToWorld(const WorldModel *M, const Vec3 *P, Vec3 *Out);
void  Model_PointToModel(const WorldModel *M, const Vec3 *P, Vec3 *Out);
void  Model_SetFlags(WorldModel *M, int32_t Flags);
int32_t Model_GetFlags(const WorldModel *M);
void  Model_SetUserData(WorldModel *M, void *UserData);
void *Model_GetUserData(const WorldModel *M);
struct Motion *Model_GetMotion(World *W, const WorldModel *M);
void  Model_SetOpen(World *W, WorldModel *M, int32_t Open);

/* Leaves. */
int World_GetLeaf(const World *W, const Vec3 *Pos, int32_t *Leaf);
int World_IsLeafVisible(const World *W, int32_t Leaf);
int World_LeafToLeafVisible(const World *W, int32_t LeafA, int32_t LeafB);

/* Entities and fog. */
struct EntitySet *World_GetEntitySet(World *W, const char *ClassName);
struct Fog *World_AddFog(World *W);
int         World_RemoveFog(World *W, struct Fog *F);

/* Bitmaps. */
int World_AddBitmap(World *W, struct Bitmap *B);
int World_RemoveBitmap(World *W, struct Bitmap *B);
struct Bitmap *World_GetBitmapByName(World *W, const char *Name);
/* Attaches the whole registry to a bound driver's table with the engine's gamma. */
int World_AttachBitmaps(World *W, struct DriverTable *Driver, float Gamma);
int World_DetachBitmaps(World *W);
/* The world's bitmap registry (the engine attaches it with its gamma). */
struct BitmapRegistry *World_GetBitmapRegistry(World *W);
int  World_GetChanged(const World *W);
void World_SetChanged(World *W, int32_t Value);

/* Actors and sprites. */
int World_GetActorCount(const World *W);
/* Places the actor (Actor_AttachToWorld) and holds a reference on it; an
   actor is listed once.  Flags are WORLD_OBJ_*; UserFlags are matched by
   collision queries. */
int World_AddActor(World *W, struct Actor *A, uint32_t Flags, uint32_t UserFlags);
int World_RemoveActor(World *W, struct Actor *A);
int World_SetActorFlags(World *W, struct Actor *A, uint32_t Flags);
/* Lets every actor go; World_Free does this first. */
void World_ReleaseActors(World *W);
int World_GetSpriteCount(const World *W);
/* Adds the sprite's bitmaps to the registry (Sprite_BindToWorld) and holds
   a reference on it; a sprite is listed once.  Flags are WORLD_OBJ_*. */
int World_AddSprite(World *W, struct Sprite *S, uint32_t Flags, uint32_t UserFlags);
/* Gives the reference and the bitmap uses back. */
int World_RemoveSprite(World *W, struct Sprite *S);
int World_SetSpriteFlags(World *W, struct Sprite *S, uint32_t Flags);
/* Lets every sprite go; World_Free does this. */
void World_ReleaseSprites(World *W);

/* Collision queries. */
#define WORLD_COLLIDE_MODELS    0x2
#define WORLD_COLLIDE_ACTORS    0x4
#define WORLD_COLLIDE_FIRST     0x8
#define WORLD_CONTENTS_SOLID    BSP_CONTENTS_SHADOW
/* What a walking player's box collides with: walls and player clip. */
#define WORLD_CONTENTS_PLAYER   (BSP_CONTENTS_SHADOW | BSP_CONTENTS_CLIP)

typedef int (*WorldCollisionFilter)(WorldModel *Model, struct Actor *Actor, void *Context);

typedef struct CollisionResult {
    WorldModel   *Model;
    void         *Unused;
    struct Actor *Actor;
    Vec3          Impact;
    float         Ratio;
    struct Plane  Plane;
    int32_t       StartSolid;   /* a box sweep began overlapping solid: Ratio 0, no move */
} CollisionResult;

typedef struct ContentsResult {
    int32_t       Contents;
    WorldModel   *Model;
    struct Actor *Actor;
} ContentsResult;

int World_Collision(World *W, const Vec3 *Mins, const Vec3 *Maxs, const Vec3 *Start,
                    const Vec3 *End, uint32_t ContentsMask, uint32_t Flags, uint32_t UserFlags,
                    WorldCollisionFilter Filter, void *Context, CollisionResult *Result);
int World_GetContents(World *W, const Vec3 *Pos, const Vec3 *Mins, const Vec3 *Maxs,
                      uint32_t Flags, uint32_t UserFlags, WorldCollisionFilter Filter,
                      void *Context, ContentsResult *Result);
int World_RayBlocked(World *W, const Vec3 *From, const Vec3 *To);
int World_RayHitWorld(World *W, const Vec3 *From, const Vec3 *To, Vec3 *Impact,
                      int32_t *Node, int32_t *PlaneNum, int32_t *Side);
void World_DebugLeaves(World *W, const Vec3 *Pos, const Vec3 *Mins, const Vec3 *Maxs);

#endif
