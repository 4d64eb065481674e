/*
 * Quat.h - quaternions, scalar part first.  A unit quaternion stands for a
 * rotation; (1, 0, 0, 0) is no rotation, and q and -q are the same one.
 * Outputs may alias inputs.
 */
#ifndef LANTERN_SUPPORT_QUAT_H
#define LANTERN_SUPPORT_QUAT_H

#include "Support/Transform.h"
#include "Support/Vec3.h"

typedef struct Quat {
    float W, X, Y, Z;
} Quat;

static_assert(sizeof(Quat) == 4 * sizeof(float), "a Quat is four floats");

void  Quat_Set(Quat *Q, float W, float X, float Y, float Z);
void  Quat_Get(const Quat *Q, float *W, float *X, float *Y, float *Z);
void  Quat_SetVec3(Quat *Q, const Vec3 *V, float W);
void  Quat_GetVec3(const Quat *Q, float *W, Vec3 *V);
void  Quat_SetIdentity(Quat *Q);
void  Quat_Copy(const Quat *Src, Quat *Dst);

/* The axis is taken as given, not normalised. */
void  Quat_SetFromAxisAngle(Quat *Q, const Vec3 *Axis, float Angle);
/* 0, with a zero axis and angle, when the rotation is too small to have an axis. */
int   Quat_GetAxisAngle(const Quat *Q, Vec3 *Axis, float *Angle);

void  Quat_ToMatrix(const Quat *Q, Transform *X);
/* Leaves Q unchanged when the matrix is too far from a rotation. */
void  Quat_FromMatrix(const Transform *X, Quat *Q);

void  Quat_Multiply(const Quat *A, const Quat *B, Quat *Out);     /* Hamilton product A.B */
void  Quat_Rotate(const Quat *Q, const Vec3 *V, Vec3 *Out);
void  Quat_Conjugate(const Quat *Src, Quat *Dst);
void  Quat_Add(const Quat *A, const Quat *B, Quat *Out);
void  Quat_Subtract(const Quat *A, const Quat *B, Quat *Out);
void  Quat_Scale(const Quat *Q, Quat *Out, float S);

float Quat_MagnitudeSquared(const Quat *Q);
/* Returns the magnitude; below 0.00001 returns 0 and leaves Q unchanged. */
float Quat_Normalize(Quat *Q);
int   Quat_IsUnit(const Quat *Q);
int   Quat_IsValid(const Quat *Q);          /* null or any NaN fails */
/* True when A matches B or -B (the same rotation) within Tolerance. */
int   Quat_Compare(const Quat *A, const Quat *B, float Tolerance);

void  Quat_Ln(const Quat *Q, Quat *Out);
void  Quat_Exp(const Quat *Q, Quat *Out);

/* Along the shorter arc. */
void  Quat_Slerp(const Quat *A, const Quat *B, float T, Quat *Out);
/* Along the arc from A to B as given, even when it is the longer one. */
void  Quat_SlerpDirect(const Quat *A, const Quat *B, float T, Quat *Out);

#endif
