/*
 * Plane.h - planes: every point p with Normal.p = Dist.
 *
 * Types 0, 1 and 2 promise that the normal is exactly the +X, +Y or +Z
 * axis, and distance tests then read that one coordinate; any other type
 * is a general plane.
 */
#ifndef LANTERN_SUPPORT_PLANE_H
#define LANTERN_SUPPORT_PLANE_H

#include <stdint.h>

#include "Support/Vec3.h"

#define PLANE_TYPE_X        0
#define PLANE_TYPE_Y        1
#define PLANE_TYPE_Z        2
#define PLANE_TYPE_GENERAL  6

typedef struct Plane {
    Vec3    Normal;
    float   Dist;
    int32_t Type;
} Plane;

static_assert(sizeof(Plane) == 5 * 4, "a Plane is five 32-bit words");

/* Signed: positive on the side the normal points to. */
float Plane_Distance(const Plane *Pl, const Vec3 *P);
/* Through three points; the normal follows (P1 - P2) x (P3 - P2). */
void  Plane_FromPoints(Plane *Pl, const Vec3 *P1, const Vec3 *P2, const Vec3 *P3);

#endif
