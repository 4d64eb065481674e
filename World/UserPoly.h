/*
 * UserPoly.h - small polygons the game adds to a world: textured,
 * gouraud-shaded or sprite-like.  A polygon lives in the leaf of the
 * static world that contains its first vertex and is drawn when the
 * renderer reaches that leaf, after the world; polygons flagged
 * USERPOLY_FLAG_SORTED are drawn back to front with the other flagged
 * polygons of their leaf.  Polygons added with UserPoly_AddOnce are
 * removed again at the end of the next World_Render.
 *
 * A polygon has 1 to 4 vertices; anything else is refused (null, and the
 * error is logged) rather than cut down to four.
 */
#ifndef LANTERN_WORLD_USERPOLY_H
#define LANTERN_WORLD_USERPOLY_H

#include <stdint.h>

#include "World/Frustum.h"
#include "World/WorldRecord.h"

struct Bitmap;
struct Engine;

/* Error code (source "World/UserPoly"). */
#define USERPOLY_ERROR_MEMORY   52

#define USERPOLY_MAX_VERTS      4
#define USERPOLY_MAX_SORTED     1024    /* sortable polygons of one leaf list */

/* Types. */
#define USERPOLY_TEXTURED       0
#define USERPOLY_GOURAUD        1
#define USERPOLY_SPRITE         2

/* Flags. */
#define USERPOLY_FLAG_NO_HIDE   0x1     /* driver render flag 0x8 */
#define USERPOLY_FLAG_NO_DEPTH  0x2     /* driver render flag 0x4 */
#define USERPOLY_FLAG_SORTED    0x8     /* translucent, depth sorted; driver flag 0x2 */
#define USERPOLY_FLAG_HINT_16   0x10
#define USERPOLY_FLAG_HINT_32   0x20
#define USERPOLY_FLAG_NO_FAR    0x40    /* type 0: not clipped by the far plane */

typedef struct UserPolyVertex {
    float X, Y, Z;
    float U, V;
    float R, G, B, A;
} UserPolyVertex;

typedef struct UserPoly UserPoly;

struct UserPoly {
    struct World   *World;
    UserPolyVertex  Verts[USERPOLY_MAX_VERTS];
    int32_t         NumVerts;
    struct Bitmap  *Bitmap;
    int32_t         Type;
    int32_t         Flags;
    float           Scale;
    int32_t         Leaf;           /* index of the leaf whose list holds it */
    float           SortZ;
    int32_t         Once;           /* in the world's one-frame list */
    UserPoly       *Prev, *Next;    /* the leaf's list */
    UserPoly       *OnceNext;       /* the world's one-frame list */
};

UserPoly *UserPoly_Add(World *W, const UserPolyVertex *Verts, int32_t NumVerts, struct Bitmap *B, int32_t Type,
                       int32_t Flags, float Scale);
UserPoly *UserPoly_AddOnce(World *W, const UserPolyVertex *Verts, int32_t NumVerts, struct Bitmap *B,
                           int32_t Type, int32_t Flags, float Scale);
int UserPoly_Remove(World *W, UserPoly *P);
int UserPoly_GetVertex(const UserPoly *P, int32_t Index, UserPolyVertex *Vertex);
/* Stores the vertex; the polygon moves to the leaf of its (new) vertex 0. */
int UserPoly_SetVertex(UserPoly *P, int32_t Index, const UserPolyVertex *Vertex);

/* ---- for the world and its renderer ---- */

/* Removes the one-frame polygons (end of World_Render). */
void UserPoly_RemoveOnce(World *W);
/* Frees every polygon of the world (World_Free). */
void UserPoly_FreeAll(World *W);
/* The driver render flags of a polygon. */
uint32_t UserPoly_RenderFlags(const UserPoly *P);
/*
 * Draws a leaf's list with the camera in world space and the level's
 * world-space frustum; MirrorLevel 1 draws sprites as world quads.
 * FarPlane is the index of the frustum's far plane, or -1.
 */
void UserPoly_DrawList(struct Engine *E, World *W, Camera *C, const Frustum *F, int32_t FarPlane,
                       int32_t MirrorLevel, UserPoly *List);

#endif
