/*
 * Vec3.cpp - vector arithmetic.
 *
 * All arithmetic is single precision, and the tolerances are single
 * precision constants, because records written by one build must compare
 * the same way when read by another.
 */
#include "Support/Vec3.h"

#include <math.h>

void Vec3_Set(Vec3 *V, float X, float Y, float Z)
{
    V->X = X;
    V->Y = Y;
    V->Z = Z;
}

void Vec3_Get(const Vec3 *V, float *X, float *Y, float *Z)
{
    *X = V->X;
    *Y = V->Y;
    *Z = V->Z;
}

void Vec3_Copy(const Vec3 *Src, Vec3 *Dst)
{
    *Dst = *Src;
}

void Vec3_Clear(Vec3 *V)
{
    V->X = V->Y = V->Z = 0.0f;
}

void Vec3_Add(const Vec3 *A, const Vec3 *B, Vec3 *Out)
{
    Vec3_Set(Out, A->X + B->X, A->Y + B->Y, A->Z + B->Z);
}

void Vec3_Subtract(const Vec3 *A, const Vec3 *B, Vec3 *Out)
{
    Vec3_Set(Out, A->X - B->X, A->Y - B->Y, A->Z - B->Z);
}

void Vec3_Scale(const Vec3 *V, float S, Vec3 *Out)
{
    Vec3_Set(Out, V->X * S, V->Y * S, V->Z * S);
}

// Out = A + S x B, as Reflect uses with S = -2 x its side distance.
void Vec3_MultiplyAdd(const Vec3 *A, float S, const Vec3 *B, Vec3 *Out)
{
    Vec3_Set(Out, A->X + S * B->X, A->Y + S * B->Y, A->Z + S * B->Z);
}

void Vec3_Negate(Vec3 *V)
{
    Vec3_Set(V, -V->X, -V->Y, -V->Z);
}

float Vec3_Dot(const Vec3 *A, const Vec3 *B)
{
    return A->X * B->X + A->Y * B->Y + A->Z * B->Z;
}

void Vec3_Cross(const Vec3 *A, const Vec3 *B, Vec3 *Out)
{
    // The arguments are computed before Vec3_Set writes, so Out may be A or B.
    Vec3_Set(Out, A->Y * B->Z - A->Z * B->Y,
                  A->Z * B->X - A->X * B->Z,
                  A->X * B->Y - A->Y * B->X);
}

float Vec3_LengthSquared(const Vec3 *V)
{
    return Vec3_Dot(V, V);
}

float Vec3_Length(const Vec3 *V)
{
    return sqrtf(Vec3_Dot(V, V));
}

float Vec3_Distance(const Vec3 *A, const Vec3 *B)
{
    Vec3 D;
    Vec3_Subtract(A, B, &D);
    return Vec3_Length(&D);
}

float Vec3_Normalize(Vec3 *V)
{
    float Length = Vec3_Length(V);
    // Only an exact zero length is refused; a tiny nonzero vector is still divided. (3, 4, 0) has
    // length 5 and becomes (0.6, 0.8, 0).
    if (Length == 0.0f)
        return 0.0f;
    Vec3_Scale(V, 1.0f / Length, V);
    return Length;
}

int Vec3_IsNormalized(const Vec3 *V)
{
    float Length = Vec3_Length(V);
    // Bounds the length itself, 1 plus or minus 0.0005, not its square.
    return Length >= 0.9995f && Length <= 1.0005f;
}

int Vec3_IsValid(const Vec3 *V)
{
    return V && !isnan(V->X) && !isnan(V->Y) && !isnan(V->Z);
}

int Vec3_Compare(const Vec3 *A, const Vec3 *B, float Tolerance)
{
    // Each component within Tolerance, inclusive; vectors apart by (T, T, T) still match, though
    // their distance is T times sqrt 3.
    return fabsf(B->X - A->X) <= Tolerance && fabsf(B->Y - A->Y) <= Tolerance &&
           fabsf(B->Z - A->Z) <= Tolerance;
}
