/*
 * Render.h - drawing a world: what the camera may see (leaf, clusters,
 * areas behind open doors, brush models, fog spheres), then the sky seen
 * through sky portals, the static world and its brush models walked front
 * to back with frustum culling, actors, and last the see-through faces and
 * user polygons back to front.  A mirror draws the whole world once more
 * with a mirrored camera; mirrors seen in a mirror are plain faces.
 */
#ifndef LANTERN_WORLD_RENDER_H
#define LANTERN_WORLD_RENDER_H

#include <stdint.h>

#include "Engine/System.h"
#include "Support/Vec3.h"
#include "World/Camera.h"
#include "World/Frustum.h"
#include "World/WorldRecord.h"

/* Driver bracket failures (source "World/World"). */
#define RENDER_ERROR_WORLD_BEGIN    22
#define RENDER_ERROR_WORLD_END      23
#define RENDER_ERROR_MODELS_BEGIN   24
#define RENDER_ERROR_MODELS_END     25
#define RENDER_ERROR_MESHES_BEGIN   26
#define RENDER_ERROR_MESHES_END     27

#define RENDER_MAX_DEFERRED         1024    /* deferred entries of one mirror level */
#define RENDER_MAX_TRANSLUCENT      255     /* see-through faces of one mirror level */
#define RENDER_MAX_TRANSLUCENT_VERTS 16
#define RENDER_MIRROR_LEVELS        2
#define RENDER_SKY_EXTENT           5000.0f
#define RENDER_SKY_MAX_VERTS        10

/* Deferred entry kinds. */
#define RENDER_DEFERRED_FACE        0
#define RENDER_DEFERRED_POLYS       1

/* The frame's whole world draw, between the engine's frame start and end. */
int World_Render(Engine *E, World *W, Camera *C);

/* The leaf below Node that contains Pos; points on a plane go to the front. */
int32_t World_FindLeaf(const World *W, int32_t Node, const Vec3 *Pos);
/*
 * The visibility pass, with the level's camera-space frustum F: marks the
 * visible leaves, nodes and faces (only when the camera changed leaf or a
 * door moved), the visible brush models and the visible fog spheres.
 */
void World_UpdateVis(Engine *E, World *W, Camera *C, const Frustum *F);
/* True when a leaf of the static world touched by the box is visible. */
int World_BoxInVisibleLeaf(const World *W, const Vec3 *Mins, const Vec3 *Maxs);

/* What the last World_Render left in its deferred list and translucent
   store at the end of each level (for the tests and benchmarks). */
typedef struct RenderCounts {
    int32_t Deferred[RENDER_MIRROR_LEVELS];
    int32_t Translucent[RENDER_MIRROR_LEVELS];
    int32_t SkyFaces[RENDER_MIRROR_LEVELS];
} RenderCounts;
void Render_GetCounts(RenderCounts *Counts);

#endif
