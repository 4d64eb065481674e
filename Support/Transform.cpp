/*
 * Transform.cpp - affine transforms (M.p + T, M stored row by row).
 *
 * Operations whose output may alias an input build the result in a local
 * record and copy it out at the end.
 */
#include "Support/Transform.h"

#include <math.h>

#define TRANSFORM_BASIS_TOLERANCE 0.001f

// Basis directions are columns, so GetColumn and SetColumn stride across the rows.
static void GetColumn(const Transform *X, int Column, Vec3 *Out)
{
    Vec3_Set(Out, X->M[0][Column], X->M[1][Column], X->M[2][Column]);
}

static void SetColumn(Transform *X, int Column, const Vec3 *V)
{
    X->M[0][Column] = V->X;
    X->M[1][Column] = V->Y;
    X->M[2][Column] = V->Z;
}

// Arguments run row by row so the rotation builders read like the printed matrix; the translation
// is zeroed.
static void SetRows(Transform *X, float A, float B, float C, float D, float E, float F,
                    float G, float H, float I)
{
    X->M[0][0] = A; X->M[0][1] = B; X->M[0][2] = C;
    X->M[1][0] = D; X->M[1][1] = E; X->M[1][2] = F;
    X->M[2][0] = G; X->M[2][1] = H; X->M[2][2] = I;
    Vec3_Clear(&X->T);
}

void Transform_SetIdentity(Transform *X)
{
    SetRows(X, 1, 0, 0, 0, 1, 0, 0, 0, 1);
}

int Transform_IsIdentity(const Transform *X)
{
    // Exact comparison: a matrix off by rounding, such as a rotation by 2 pi, is not the identity.
    for (int Row = 0; Row < 3; Row++)
        for (int Column = 0; Column < 3; Column++)
            if (X->M[Row][Column] != (Row == Column ? 1.0f : 0.0f))
                return 0;
    return X->T.X == 0.0f && X->T.Y == 0.0f && X->T.Z == 0.0f;
}

int Transform_IsValid(const Transform *X)
{
    if (!X)
        return 0;
    for (int Row = 0; Row < 3; Row++)
        for (int Column = 0; Column < 3; Column++)
            if (isnan(X->M[Row][Column]))
                return 0;
    return Vec3_IsValid(&X->T);
}

void Transform_Copy(const Transform *Src, Transform *Dst)
{
    *Dst = *Src;
}

void Transform_SetXRotation(Transform *X, float Angle)
{
    float C = cosf(Angle), S = sinf(Angle);
    // (0, 1, 0) maps to (0, C, S): Angle = pi/2 sends +Y to +Z, counter-clockwise seen from +X.
    SetRows(X, 1, 0, 0, 0, C, -S, 0, S, C);
}

void Transform_SetYRotation(Transform *X, float Angle)
{
    float C = cosf(Angle), S = sinf(Angle);
    SetRows(X, C, 0, S, 0, 1, 0, -S, 0, C);
}

void Transform_SetZRotation(Transform *X, float Angle)
{
    float C = cosf(Angle), S = sinf(Angle);
    SetRows(X, C, -S, 0, S, C, 0, 0, 0, 1);
}

void Transform_SetTranslation(Transform *X, float TX, float TY, float TZ)
{
    // The identity reset discards any earlier rotation or scaling.
    Transform_SetIdentity(X);
    Vec3_Set(&X->T, TX, TY, TZ);
}

void Transform_SetScaling(Transform *X, float SX, float SY, float SZ)
{
    SetRows(X, SX, 0, 0, 0, SY, 0, 0, 0, SZ);
}

void Transform_RotateX(Transform *X, float Angle)
{
    Transform R;
    Transform_SetXRotation(&R, Angle);
    // R as the left factor applies the turn after X, translation included; Multiply builds into a
    // local, so X may be both input and output.
    Transform_Multiply(&R, X, X);
}

void Transform_RotateY(Transform *X, float Angle)
{
    Transform R;
    Transform_SetYRotation(&R, Angle);
    Transform_Multiply(&R, X, X);
}

void Transform_RotateZ(Transform *X, float Angle)
{
    Transform R;
    Transform_SetZRotation(&R, Angle);
    Transform_Multiply(&R, X, X);
}

void Transform_Scale(Transform *X, float SX, float SY, float SZ)
{
    // Scaling row Row by Factor[Row] equals multiplying by diag(SX, SY, SZ) from the left, hence T
    // scales too: SX = 2 doubles row 0 and T.X.
    const float Factor[3] = { SX, SY, SZ };
    for (int Row = 0; Row < 3; Row++)
        for (int Column = 0; Column < 3; Column++)
            X->M[Row][Column] *= Factor[Row];
    X->T.X *= SX;
    X->T.Y *= SY;
    X->T.Z *= SZ;
}

void Transform_Translate(Transform *X, float TX, float TY, float TZ)
{
    X->T.X += TX;
    X->T.Y += TY;
    X->T.Z += TZ;
}

void Transform_Multiply(const Transform *A, const Transform *B, Transform *Out)
{
    Transform Result;
    // Row of A times column of B, into the local Result, so Out may be A or B.
    for (int Row = 0; Row < 3; Row++)
        for (int Column = 0; Column < 3; Column++)
            Result.M[Row][Column] = A->M[Row][0] * B->M[0][Column] +
                                    A->M[Row][1] * B->M[1][Column] +
                                    A->M[Row][2] * B->M[2][Column];
    // The combined translation is A.M.B.T + A.T: B's translation mapped as a point by A.
    Transform_Point(A, &B->T, &Result.T);
    *Out = Result;
}

/* The loop of Transform_Points calls this file-local form: the library is
   built position-independent, and a call to the exported one could not be
   inlined. */
static void MapPoint(const Transform *X, const Vec3 *P, Vec3 *Out)
{
    float PX = P->X, PY = P->Y, PZ = P->Z;
    // P is copied to locals first, so Out may be P.
    Out->X = X->M[0][0] * PX + X->M[0][1] * PY + X->M[0][2] * PZ + X->T.X;
    Out->Y = X->M[1][0] * PX + X->M[1][1] * PY + X->M[1][2] * PZ + X->T.Y;
    Out->Z = X->M[2][0] * PX + X->M[2][1] * PY + X->M[2][2] * PZ + X->T.Z;
}

void Transform_Point(const Transform *X, const Vec3 *P, Vec3 *Out)
{
    MapPoint(X, P, Out);
}

void Transform_Points(const Transform *X, const Vec3 *In, Vec3 *Out, int Count)
{
    // A Count of zero or less does nothing; In and Out may be one array.
    for (int Index = 0; Index < Count; Index++)
        MapPoint(X, &In[Index], &Out[Index]);
}

void Transform_Rotate(const Transform *X, const Vec3 *V, Vec3 *Out)
{
    // MapPoint without T: directions are turned and scaled, not moved.
    float VX = V->X, VY = V->Y, VZ = V->Z;
    Out->X = X->M[0][0] * VX + X->M[0][1] * VY + X->M[0][2] * VZ;
    Out->Y = X->M[1][0] * VX + X->M[1][1] * VY + X->M[1][2] * VZ;
    Out->Z = X->M[2][0] * VX + X->M[2][1] * VY + X->M[2][2] * VZ;
}

void Transform_InversePoint(const Transform *X, const Vec3 *P, Vec3 *Out)
{
    // The transpose stands in for the inverse, exact only for a rotation; T = (0, 0, 5) with
    // identity M maps P = (0, 0, 5) to the origin.
    float DX = P->X - X->T.X, DY = P->Y - X->T.Y, DZ = P->Z - X->T.Z;
    Out->X = X->M[0][0] * DX + X->M[1][0] * DY + X->M[2][0] * DZ;
    Out->Y = X->M[0][1] * DX + X->M[1][1] * DY + X->M[2][1] * DZ;
    Out->Z = X->M[0][2] * DX + X->M[1][2] * DY + X->M[2][2] * DZ;
}

/* Built in a local record, so Out may be X itself. */
void Transform_RigidInverse(const Transform *X, Transform *Out)
{
    Transform Result;
    for (int Row = 0; Row < 3; Row++)
        for (int Column = 0; Column < 3; Column++)
            Result.M[Row][Column] = X->M[Column][Row];
    Vec3_Clear(&Result.T);
    Vec3 Moved;
    // The inverse translation is -Mt.T, so the inverse maps X's position to the origin.
    Transform_Rotate(&Result, &X->T, &Moved);
    Vec3_Scale(&Moved, -1.0f, &Result.T);
    *Out = Result;
}

void Transform_GetLeft(const Transform *X, Vec3 *Out)
{
    // Negated column 0; Transform_GetForward negates column 2 the same way.
    Vec3_Set(Out, -X->M[0][0], -X->M[1][0], -X->M[2][0]);
}

void Transform_GetUp(const Transform *X, Vec3 *Out)
{
    GetColumn(X, 1, Out);
}

void Transform_GetForward(const Transform *X, Vec3 *Out)
{
    Vec3_Set(Out, -X->M[0][2], -X->M[1][2], -X->M[2][2]);
}

void Transform_SetFromLeftUpForward(Transform *X, const Vec3 *Left, const Vec3 *Up,
                                    const Vec3 *Forward)
{
    // Left and Forward are negated back into columns 0 and 2; T is zeroed, and Transform_Mirror
    // sets it afterwards.
    Vec3 Column0, Column1 = *Up, Column2;
    Vec3_Scale(Left, -1.0f, &Column0);
    Vec3_Scale(Forward, -1.0f, &Column2);
    SetColumn(X, 0, &Column0);
    SetColumn(X, 1, &Column1);
    SetColumn(X, 2, &Column2);
    Vec3_Clear(&X->T);
}

void Transform_SetEulerAngles(Transform *X, const Vec3 *Angles)
{
    Transform RY, RZ;
    float AX = Angles->X;
    Transform_SetYRotation(&RY, Angles->Y);
    Transform_SetZRotation(&RZ, Angles->Z);
    // X becomes RotX, then X.RotY, then X.RotY.RotZ; Multiply accepts X as both an input and Out.
    Transform_SetXRotation(X, AX);
    Transform_Multiply(X, &RY, X);
    Transform_Multiply(X, &RZ, X);
}

void Transform_GetEulerAngles(const Transform *X, Vec3 *Angles)
{
    /* Rounding can push the sine a hair past 1; asin would return NaN. */
    float S = X->M[0][2];
    if (S > 1.0f)
        S = 1.0f;
    else if (S < -1.0f)
        S = -1.0f;
    // In RotX.RotY.RotZ, entry [0][2] is sin(ay), so AY lies in -pi/2 to pi/2 with cos(AY) >= 0,
    // and the atan2 pairs on row 0 and on [1][2], [2][2] recover az and ax.
    float AY = -asinf(-S), AX, AZ;
    if (cosf(AY) != 0.0f) {
        AX = -atan2f(X->M[1][2], X->M[2][2]);
        AZ = -atan2f(X->M[0][1], X->M[0][0]);
    } else {
        // When cos(AY) is exactly zero, the X and Z turns act about one axis, so AZ is fixed at 0
        // and AX is read from row 1.
        AX = -atan2f(X->M[1][0], X->M[1][1]);
        AZ = 0.0f;
    }
    Vec3_Set(Angles, AX, AY, AZ);
}

/*
 * Whether column 0 x column 1 matches column 2 or its opposite (a mirrored
 * basis passes too), with both normalised first when only the directions
 * count.
 */
static int BasisMatches(const Transform *X, int DirectionsOnly)
{
    Vec3 Column0, Column1, Column2, Cross, Opposite;
    GetColumn(X, 0, &Column0);
    GetColumn(X, 1, &Column1);
    GetColumn(X, 2, &Column2);
    Vec3_Cross(&Column0, &Column1, &Cross);
    if (DirectionsOnly) {
        // Only here are lengths ignored: with columns of length 2 the cross has length 4 against
        // column 2's 2, and the unnormalised test fails.
        Vec3_Normalize(&Column2);
        Vec3_Normalize(&Cross);
    }
    // The opposite lets a mirrored basis pass: (1, 0, 0), (0, 1, 0), (0, 0, -1) give the cross (0,
    // 0, 1).
    Vec3_Scale(&Column2, -1.0f, &Opposite);
    return Vec3_Compare(&Cross, &Column2, TRANSFORM_BASIS_TOLERANCE) ||
           Vec3_Compare(&Cross, &Opposite, TRANSFORM_BASIS_TOLERANCE);
}

int Transform_IsOrthonormal(const Transform *X)
{
    return BasisMatches(X, 0) && Vec3_IsValid(&X->T);
}

int Transform_IsOrthogonal(const Transform *X)
{
    return BasisMatches(X, 1) && Vec3_IsValid(&X->T);
}

void Transform_Orthonormalize(Transform *X)
{
    Vec3 Column0, Column1, Column2;
    GetColumn(X, 0, &Column0);
    GetColumn(X, 1, &Column1);
    Vec3_Normalize(&Column0);
    Vec3_Normalize(&Column1);
    // Column 2 is replaced by the cross of the normalised pair; T is left as it was.
    Vec3_Cross(&Column0, &Column1, &Column2);
    SetColumn(X, 0, &Column0);
    SetColumn(X, 1, &Column1);
    SetColumn(X, 2, &Column2);
}

static void Reflect(const Vec3 *P, const Vec3 *Normal, float Dist, Vec3 *Out)
{
    // For a unit Normal, Side is P's signed distance from the plane: Normal (0, 1, 0), Dist 2, P
    // (1, 5, 0) gives Side 3 and Out (1, -1, 0).
    float Side = Vec3_Dot(P, Normal) - Dist;
    Vec3_MultiplyAdd(P, -2.0f * Side, Normal, Out);
}

/* The reflected direction of E, for a basis placed at the old position. */
static void ReflectDirection(const Transform *X, const Vec3 *E, const Vec3 *Normal, float Dist,
                             const Vec3 *NewPos, Vec3 *Out)
{
    Vec3 Tip;
    // The tip, position plus E, is reflected as a point and measured from the reflected position;
    // normalising drops any scale of the axis.
    Vec3_Add(&X->T, E, &Tip);
    Reflect(&Tip, Normal, Dist, &Tip);
    Vec3_Subtract(&Tip, NewPos, Out);
    Vec3_Normalize(Out);
}

void Transform_Mirror(const Transform *X, const Vec3 *PlaneNormal, float PlaneDist,
                      Transform *Out)
{
    Vec3 Pos, Left, Up, Forward;
    // Every read of X happens before Out is written, so Out may be X.
    Reflect(&X->T, PlaneNormal, PlaneDist, &Pos);
    Transform_GetLeft(X, &Left);
    Transform_GetUp(X, &Up);
    Transform_GetForward(X, &Forward);
    ReflectDirection(X, &Left, PlaneNormal, PlaneDist, &Pos, &Left);
    ReflectDirection(X, &Up, PlaneNormal, PlaneDist, &Pos, &Up);
    ReflectDirection(X, &Forward, PlaneNormal, PlaneDist, &Pos, &Forward);
    Transform_SetFromLeftUpForward(Out, &Left, &Up, &Forward);
    // Set after the basis, because Transform_SetFromLeftUpForward zeroes T.
    Out->T = Pos;
}
