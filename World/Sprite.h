/*
 * Sprite.h - flat textured rectangles placed in a world: billboards that
 * always turn to the camera, and fixed panels with a front and an optional
 * back side, each with its own bitmap, texture coordinates, light and
 * alpha.
 *
 * A sprite is lit as a whole, once per side: ambient light, one
 * directional fill light, the nearest dynamic lights of the world and,
 * when asked, the lightmap of the floor below it.  Colours are on the
 * 0-255 scale.  Placement, size and billboard changes are remembered
 * (the corners are rebuilt at the next draw); lighting changes make the
 * next draw relight, and dynamic lights relight on every draw.
 *
 * Seen from the front, corner 0 is bottom-left, 1 bottom-right, 2
 * top-right and 3 top-left, so that the bitmap shows upright and
 * unmirrored.  The front faces along Normal: minus the third column of
 * the placement (of the offset turned by the placement when there is one);
 * a billboard's front faces the viewer.
 *
 * Sprites are reference counted (a count of extra owners); a world holds
 * one reference on every sprite it lists (World_AddSprite).
 */
#ifndef LANTERN_WORLD_SPRITE_H
#define LANTERN_WORLD_SPRITE_H

#include <stdint.h>

#include "Support/Box3.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"
#include "World/Camera.h"
#include "World/Frustum.h"

struct Bitmap;
struct Engine;
struct World;

/* Error codes (source "sprite"). */
#define SPRITE_ERROR_MEMORY     119
#define SPRITE_ERROR_BITMAP     120

#define SPRITE_FLOOR_DROP       30000.0f    /* how far below a sprite its floor is sought */
#define SPRITE_FLOOR_SLACK      20.0f       /* a face's box is grown by this to take the impact */

typedef struct Sprite Sprite;

/* Either bitmap may be null (that side is drawn untextured); a lock view
   or an empty bitmap is refused (120). */
Sprite *Sprite_Create(struct Bitmap *Front, struct Bitmap *Back);
int     Sprite_CreateRef(Sprite *S);
/* Lowers a positive reference count; at 0 frees and nulls *S. */
int     Sprite_Destroy(Sprite **S);
int     Sprite_IsValid(const Sprite *S);

struct Bitmap *Sprite_GetFrontBitmap(const Sprite *S);
struct Bitmap *Sprite_GetBackBitmap(const Sprite *S);

int Sprite_GetSides(const Sprite *S, int32_t *ShowBack, int32_t *SameOrientation);
/* SameOrientation 0 mirrors the back side's texture left to right. */
int Sprite_SetSides(Sprite *S, int32_t ShowBack, int32_t SameOrientation);

int32_t Sprite_GetFaceCamera(const Sprite *S);
int     Sprite_SetFaceCamera(Sprite *S, int32_t On);

/* The position is the placement's translation. */
int Sprite_GetPosition(const Sprite *S, Vec3 *Pos);
int Sprite_SetPosition(Sprite *S, const Vec3 *Pos);
int Sprite_GetTransform(const Sprite *S, Transform *X);
int Sprite_SetTransform(Sprite *S, const Transform *X);
/* Where the rectangle lies relative to the placement. */
int Sprite_GetOffsetTransform(const Sprite *S, Transform *Offset);
int Sprite_SetOffsetTransform(Sprite *S, const Transform *Offset);
/* The rectangle's centre in the world: the placement applied to the
   offset's translation (just the position for a billboard). */
int Sprite_GetWorldPosition(const Sprite *S, Vec3 *Pos);

int Sprite_GetSize(const Sprite *S, float *Width, float *Height);
int Sprite_SetSize(Sprite *S, float Width, float Height);

/* The part of the bitmap shown, in texture units, V measured from the bottom. */
int Sprite_GetTextureRect(const Sprite *S, float *Left, float *Bottom, float *Width, float *Height);
int Sprite_SetTextureRect(Sprite *S, float Left, float Bottom, float Width, float Height);

/* FillDir is the direction in which the fill light travels. */
int Sprite_GetLighting(const Sprite *S, int32_t *UseFillLight, float *AmbientR, float *AmbientG, float *AmbientB,
                       Vec3 *FillDir, float *FillR, float *FillG, float *FillB, int32_t *UseFloorLight,
                       int32_t *MaxDynamicLights);
int Sprite_SetLighting(Sprite *S, int32_t UseFillLight, float AmbientR, float AmbientG, float AmbientB,
                       const Vec3 *FillDir, float FillR, float FillG, float FillB, int32_t UseFloorLight,
                       int32_t MaxDynamicLights);

/* Each alpha is kept within 0-255 (anything not a number of at least 0 is
   0); a side of alpha 0 is not drawn. */
int Sprite_GetAlpha(const Sprite *S, float *Front, float *Back);
int Sprite_SetAlpha(Sprite *S, float Front, float Back);

/* A box relative to the world position, for the world's box queries. */
int Sprite_GetExtents(const Sprite *S, Box3 *Box);
int Sprite_SetExtents(Sprite *S, const Box3 *Box);
int Sprite_GetWorldBox(const Sprite *S, Vec3 *Min, Vec3 *Max);

int32_t Sprite_GetUserData(const Sprite *S);
int     Sprite_SetUserData(Sprite *S, int32_t UserData);

/* Adds the sprite's bitmaps to the world's registry (World_AddSprite). */
int Sprite_BindToWorld(Sprite *S, struct World *W);
/* Takes the uses Sprite_BindToWorld added away again (World_RemoveSprite). */
int Sprite_UnbindFromWorld(Sprite *S, struct World *W);

/*
 * Draws the sprite through the engine: the side the camera sees, clipped
 * against F (a world-space frustum), lit and projected.  1 also when
 * nothing is seen; 0 only for missing arguments.
 */
int Sprite_Render(Sprite *S, struct Engine *E, struct World *W, Camera *C, const Frustum *F);

#endif
