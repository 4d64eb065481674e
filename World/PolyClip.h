/*
 * PolyClip.h - cutting convex polygons by planes.
 *
 * A polygon is clipped to the side where Normal.p >= Dist; points on the
 * plane stay.  Every caller keeps polygons in buffers of POLY_MAX_VERTS
 * vertices, and a clip that would produce more than that fails instead of
 * writing past them.  The result is OutCount > 2: a polygon is left.
 *
 * The variants carry per-vertex attributes along, interpolated linearly
 * at the new vertices.  Input and output arrays must not overlap.
 */
#ifndef LANTERN_WORLD_POLYCLIP_H
#define LANTERN_WORLD_POLYCLIP_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Support/Plane.h"
#include "Support/Vec3.h"
#include "World/Frustum.h"

#define POLY_MAX_VERTS          32
#define POLY_MAX_FRUSTUM_VERTS  30

typedef struct PolyUV {
    float U, V;
} PolyUV;

typedef struct PolyUVRGB {
    float U, V;
    float R, G, B;
} PolyUVRGB;

typedef struct PolyRGB {
    float R, G, B;
} PolyRGB;

int Poly_ClipToPlane(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos, int Count, int *OutCount);
int Poly_ClipToPlaneUV(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos, const PolyUV *InAttr,
                       PolyUV *OutAttr, int Count, int *OutCount);
int Poly_ClipToPlaneUVRGB(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos,
                          const PolyUVRGB *InAttr, PolyUVRGB *OutAttr, int Count, int *OutCount);
int Poly_ClipToPlaneRGB(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos, const PolyRGB *InAttr,
                        PolyRGB *OutAttr, int Count, int *OutCount);
/* Driver vertices whose X, Y, Z are the position; every field is interpolated. */
int Poly_ClipToPlaneVertices(const Plane *Pl, const TLVertex *In, TLVertex *Out, int Count,
                             int *OutCount);

/*
 * Clips driver vertices in place against every plane of the frustum whose
 * bit is set in Mask.  Fails, with *Count 0, as soon as a plane leaves
 * fewer than 3 or more than POLY_MAX_FRUSTUM_VERTS vertices.
 */
int Poly_ClipToFrustum(const Frustum *F, uint32_t Mask, TLVertex *Verts, int *Count);

#endif
