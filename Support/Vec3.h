/*
 * Vec3.h - the three-component vector every piece of geometry is made of.
 *
 * Vectors are plain values passed by pointer.  An output may be the same
 * record as an input: every operation reads all of its inputs first.
 * Nothing here allocates, keeps state or reports to the error log.
 */
#ifndef LANTERN_SUPPORT_VEC3_H
#define LANTERN_SUPPORT_VEC3_H

typedef struct Vec3 {
    float X, Y, Z;
} Vec3;

/* Embedded in world files and other records: the layout never changes. */
static_assert(sizeof(Vec3) == 3 * sizeof(float), "a Vec3 is three floats");

void  Vec3_Set(Vec3 *V, float X, float Y, float Z);
void  Vec3_Get(const Vec3 *V, float *X, float *Y, float *Z);
void  Vec3_Copy(const Vec3 *Src, Vec3 *Dst);
void  Vec3_Clear(Vec3 *V);

void  Vec3_Add(const Vec3 *A, const Vec3 *B, Vec3 *Out);
void  Vec3_Subtract(const Vec3 *A, const Vec3 *B, Vec3 *Out);      /* A - B */
void  Vec3_Scale(const Vec3 *V, float S, Vec3 *Out);
void  Vec3_MultiplyAdd(const Vec3 *A, float S, const Vec3 *B, Vec3 *Out);  /* A + S*B */
void  Vec3_Negate(Vec3 *V);

float Vec3_Dot(const Vec3 *A, const Vec3 *B);
void  Vec3_Cross(const Vec3 *A, const Vec3 *B, Vec3 *Out);
float Vec3_LengthSquared(const Vec3 *V);
float Vec3_Length(const Vec3 *V);
float Vec3_Distance(const Vec3 *A, const Vec3 *B);

/* Returns the length; a zero vector is left as it is and 0 returned. */
float Vec3_Normalize(Vec3 *V);
int   Vec3_IsNormalized(const Vec3 *V);     /* length within 0.9995 .. 1.0005 */

/* Null and NaN fail; infinities pass. */
int   Vec3_IsValid(const Vec3 *V);
int   Vec3_Compare(const Vec3 *A, const Vec3 *B, float Tolerance);

#endif
