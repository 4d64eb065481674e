/*
 * Transform.h - affine transforms: a 3x3 matrix stored row by row and a
 * translation.  A point p maps to M.p + T.
 *
 * Geometry is right-handed with Y up.  Seen as an orientation, a transform
 * looks down the negative of its third column: left = -column 0,
 * up = column 1, forward = -column 2.  Angles are radians; a positive
 * angle turns counter-clockwise seen from the positive end of the axis.
 *
 * "Pre-multiply" means the new operation happens after the existing
 * transform.  Outputs may alias inputs unless a comment says otherwise.
 */
#ifndef LANTERN_SUPPORT_TRANSFORM_H
#define LANTERN_SUPPORT_TRANSFORM_H

#include "Support/Vec3.h"

typedef struct Transform {
    float M[3][3];
    Vec3  T;
} Transform;

static_assert(sizeof(Transform) == 12 * sizeof(float), "a Transform is twelve floats");

void Transform_SetIdentity(Transform *X);
int  Transform_IsIdentity(const Transform *X);      /* exact comparison */
int  Transform_IsValid(const Transform *X);         /* null or any NaN fails */
void Transform_Copy(const Transform *Src, Transform *Dst);

/* The whole transform becomes the rotation, scaling or translation. */
void Transform_SetXRotation(Transform *X, float Angle);
void Transform_SetYRotation(Transform *X, float Angle);
void Transform_SetZRotation(Transform *X, float Angle);
void Transform_SetTranslation(Transform *X, float TX, float TY, float TZ);
void Transform_SetScaling(Transform *X, float SX, float SY, float SZ);

/* Pre-multiplied: the translation turns and scales with the matrix. */
void Transform_RotateX(Transform *X, float Angle);
void Transform_RotateY(Transform *X, float Angle);
void Transform_RotateZ(Transform *X, float Angle);
void Transform_Scale(Transform *X, float SX, float SY, float SZ);
/* Moves the translation only. */
void Transform_Translate(Transform *X, float TX, float TY, float TZ);

/* Out = A.B: B is applied first. */
void Transform_Multiply(const Transform *A, const Transform *B, Transform *Out);

void Transform_Point(const Transform *X, const Vec3 *P, Vec3 *Out);
void Transform_Points(const Transform *X, const Vec3 *In, Vec3 *Out, int Count);
void Transform_Rotate(const Transform *X, const Vec3 *V, Vec3 *Out);   /* M.V */
/* Mt.(P - T): the inverse of a rigid transform. */
void Transform_InversePoint(const Transform *X, const Vec3 *P, Vec3 *Out);
void Transform_RigidInverse(const Transform *X, Transform *Out);

void Transform_GetLeft(const Transform *X, Vec3 *Out);
void Transform_GetUp(const Transform *X, Vec3 *Out);
void Transform_GetForward(const Transform *X, Vec3 *Out);
void Transform_SetFromLeftUpForward(Transform *X, const Vec3 *Left, const Vec3 *Up,
                                    const Vec3 *Forward);

/* X = RotX(ax).RotY(ay).RotZ(az): a vector turns about Z, then Y, then X. */
void Transform_SetEulerAngles(Transform *X, const Vec3 *Angles);
void Transform_GetEulerAngles(const Transform *X, Vec3 *Angles);

/* Column 0 x column 1 must match +-column 2 within 0.001, and T be valid. */
int  Transform_IsOrthonormal(const Transform *X);
/* As above with column 2 and the cross product normalised first. */
int  Transform_IsOrthogonal(const Transform *X);
/* Normalises columns 0 and 1 and rebuilds column 2 as their cross product. */
void Transform_Orthonormalize(Transform *X);

/* Reflects the transform's position and basis in the plane N.p = D. */
void Transform_Mirror(const Transform *X, const Vec3 *PlaneNormal, float PlaneDist,
                      Transform *Out);

#endif
