/*
 * Box3.h - axis-aligned boxes.  A box is valid when Min <= Max on every
 * axis; boxes are inclusive, so a point on a face is inside and boxes that
 * touch intersect.  Outputs may alias inputs.
 */
#ifndef LANTERN_SUPPORT_BOX3_H
#define LANTERN_SUPPORT_BOX3_H

#include "Support/Vec3.h"

typedef struct Box3 {
    Vec3 Min;
    Vec3 Max;
} Box3;

static_assert(sizeof(Box3) == 6 * sizeof(float), "a Box3 is six floats");

int  Box3_IsValid(const Box3 *B);
/* Any two opposite corners, in either order. */
void Box3_Set(Box3 *B, float X1, float Y1, float Z1, float X2, float Y2, float Z2);
void Box3_SetToPoint(Box3 *B, const Vec3 *P);
void Box3_Enclose(Box3 *B, const Vec3 *P);

/* False when the boxes are apart; otherwise the overlap goes to Out (may be null). */
int  Box3_Intersect(const Box3 *A, const Box3 *B, Box3 *Out);
void Box3_Union(const Box3 *A, const Box3 *B, Box3 *Out);
int  Box3_ContainsPoint(const Box3 *B, const Vec3 *P);

void Box3_GetCenter(const Box3 *B, Vec3 *Out);
void Box3_SetCenter(Box3 *B, const Vec3 *P);
void Box3_Translate(Box3 *B, float DX, float DY, float DZ);
void Box3_GetSize(const Box3 *B, Vec3 *Out);
void Box3_SetSize(Box3 *B, const Vec3 *Size);               /* about the centre */
void Box3_Scale(Box3 *B, float SX, float SY, float SZ);     /* about the centre */

/* The volume B covers while its origin moves from Start to End. */
void Box3_Sweep(const Box3 *B, const Vec3 *Start, const Vec3 *End, Box3 *Out);

/*
 * Where the segment Start-End enters the box: the fraction T along it and
 * the face normal (both optional).  Only faces facing the segment count,
 * so a segment starting inside misses.  Outputs untouched on a miss.
 */
int  Box3_RayHit(const Box3 *B, const Vec3 *Start, const Vec3 *End, float *T, Vec3 *Normal);

#endif
