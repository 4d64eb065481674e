/*
 * Frustum.h - the volume a view can see, as a set of planes whose normals
 * point inwards: a point p is inside when Normal.p >= Dist for every plane.
 *
 * For each plane the frustum also keeps, as indices into a box's six
 * bounds in the order MinX, MinY, MinZ, MaxX, MaxY, MaxZ, the box corner
 * farthest along the normal and the corner farthest against it, so that
 * a whole box is tested against a plane with two dot products.
 */
#ifndef LANTERN_WORLD_FRUSTUM_H
#define LANTERN_WORLD_FRUSTUM_H

#include <stdint.h>

#include "Support/Box3.h"
#include "Support/Plane.h"
#include "Support/Vec3.h"
#include "World/Camera.h"

#define FRUSTUM_MAX_PLANES  32

typedef struct Frustum {
    int32_t Count;
    Plane   Planes[FRUSTUM_MAX_PLANES];
    int32_t FarCorner[FRUSTUM_MAX_PLANES][3];
    int32_t NearCorner[FRUSTUM_MAX_PLANES][3];
} Frustum;

/*
 * The camera-space frustum: four planes through the eye along the edges of
 * the camera's rectangle, plus a far plane when the camera has one.
 */
void Frustum_FromCamera(const Camera *C, Frustum *Out);
/*
 * The camera-space frustum through the edges of a camera-space polygon
 * (a mirror or a portal).  A polygon wound clockwise as seen from the eye
 * gives planes facing inwards; Flip turns them for a mirrored view.
 * Edges shorter than 0.1 on every axis add no plane.  Fails for 32 or more
 * vertices.
 */
int  Frustum_FromPolygon(const Vec3 *Verts, int Count, int Flip, Frustum *Out);
/* Appends a plane; fails when the frustum is full. */
int  Frustum_AddPlane(Frustum *F, const Plane *Pl);

/*
 * Into world space with the camera's world transform.  The planes are
 * pushed 0.001 outwards so geometry lying on them is not lost.
 */
void Frustum_ToWorld(const Frustum *F, const Camera *C, Frustum *Out);
/* The rotation only, for things infinitely far away such as the sky. */
void Frustum_RotateToWorld(const Frustum *F, const Camera *C, Frustum *Out);

int  Frustum_SphereVisible(const Frustum *F, const Vec3 *Center, float Radius);

#define FRUSTUM_BOX_BEHIND  (-1)    /* entirely outside the plane */
#define FRUSTUM_BOX_SPANS   0
#define FRUSTUM_BOX_FRONT   1       /* entirely inside the plane */

int  Frustum_TestBox(const Frustum *F, int PlaneIndex, const Box3 *Box);
/* The same test against one plane (tree walks by a box). */
int  Frustum_TestBoxPlane(const Plane *Pl, const Box3 *Box);
/*
 * Tests the box against the planes whose bits are set in *Mask: 0 when it
 * is entirely outside one of them.  Otherwise the bits of planes it is
 * entirely inside are cleared: nothing within the box needs those planes.
 */
int  Frustum_BoxVisible(const Frustum *F, const Box3 *Box, uint32_t *Mask);

/* How many of the points satisfy Normal.p >= Dist; also added to *Total. */
int  Frustum_CountInFront(const Vec3 *Points, int Count, const Plane *Pl, int *Total);

#endif
