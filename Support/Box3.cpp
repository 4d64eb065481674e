/*
 * Box3.cpp - axis-aligned boxes.
 */
#include "Support/Box3.h"

#include <math.h>

// Ties and equal values return B; both helpers pick per axis, which is how Set, Enclose, Union and
// Intersect sort or merge corners.
static float MinF(float A, float B) { return A < B ? A : B; }
static float MaxF(float A, float B) { return A > B ? A : B; }

// Copies a vector into an array so Box3_RayHit can loop over the three axes by index.
static void ToArray(const Vec3 *V, float Out[3])
{
    Out[0] = V->X;
    Out[1] = V->Y;
    Out[2] = V->Z;
}

// A flat box with Min equal to Max on an axis still counts as valid; a null box or a corner that
// fails Vec3_IsValid does not.
int Box3_IsValid(const Box3 *B)
{
    if (!B || !Vec3_IsValid(&B->Min) || !Vec3_IsValid(&B->Max))
        return 0;
    return B->Min.X <= B->Max.X && B->Min.Y <= B->Max.Y && B->Min.Z <= B->Max.Z;
}

// Each axis is sorted on its own, so corners (3,0,0) and (1,2,0) give Min (1,0,0) and Max (3,2,0).
void Box3_Set(Box3 *B, float X1, float Y1, float Z1, float X2, float Y2, float Z2)
{
    Vec3_Set(&B->Min, MinF(X1, X2), MinF(Y1, Y2), MinF(Z1, Z2));
    Vec3_Set(&B->Max, MaxF(X1, X2), MaxF(Y1, Y2), MaxF(Z1, Z2));
}

void Box3_SetToPoint(Box3 *B, const Vec3 *P)
{
    Vec3 Point = *P;
    B->Min = Point;
    B->Max = Point;
}

// Grows the box only on the axes where P lies outside; a point already inside leaves it unchanged.
void Box3_Enclose(Box3 *B, const Vec3 *P)
{
    Vec3 Point = *P;
    Vec3_Set(&B->Min, MinF(B->Min.X, Point.X), MinF(B->Min.Y, Point.Y), MinF(B->Min.Z, Point.Z));
    Vec3_Set(&B->Max, MaxF(B->Max.X, Point.X), MaxF(B->Max.Y, Point.Y), MaxF(B->Max.Z, Point.Z));
}

// The boxes are apart only if they are separated on some axis; touching faces pass and give an
// overlap of zero thickness.
int Box3_Intersect(const Box3 *A, const Box3 *B, Box3 *Out)
{
    if (A->Min.X > B->Max.X || A->Max.X < B->Min.X || A->Min.Y > B->Max.Y ||
        A->Max.Y < B->Min.Y || A->Min.Z > B->Max.Z || A->Max.Z < B->Min.Z)
        return 0;
    if (Out) {
        // Built in a local before the copy, so Out may be A or B.
        Box3 Overlap;
        Vec3_Set(&Overlap.Min, MaxF(A->Min.X, B->Min.X), MaxF(A->Min.Y, B->Min.Y),
                 MaxF(A->Min.Z, B->Min.Z));
        Vec3_Set(&Overlap.Max, MinF(A->Max.X, B->Max.X), MinF(A->Max.Y, B->Max.Y),
                 MinF(A->Max.Z, B->Max.Z));
        *Out = Overlap;
    }
    return 1;
}

// Also covers any gap between disjoint boxes; the local result lets Out alias A or B.
void Box3_Union(const Box3 *A, const Box3 *B, Box3 *Out)
{
    Box3 Result;
    Vec3_Set(&Result.Min, MinF(A->Min.X, B->Min.X), MinF(A->Min.Y, B->Min.Y),
             MinF(A->Min.Z, B->Min.Z));
    Vec3_Set(&Result.Max, MaxF(A->Max.X, B->Max.X), MaxF(A->Max.Y, B->Max.Y),
             MaxF(A->Max.Z, B->Max.Z));
    *Out = Result;
}

int Box3_ContainsPoint(const Box3 *B, const Vec3 *P)
{
    return B->Min.X <= P->X && P->X <= B->Max.X && B->Min.Y <= P->Y && P->Y <= B->Max.Y &&
           B->Min.Z <= P->Z && P->Z <= B->Max.Z;
}

void Box3_GetCenter(const Box3 *B, Vec3 *Out)
{
    Vec3_Set(Out, (B->Min.X + B->Max.X) * 0.5f, (B->Min.Y + B->Max.Y) * 0.5f,
             (B->Min.Z + B->Max.Z) * 0.5f);
}

// Moves the box by the difference of centres and keeps its size, e.g. X range 0..2 moved to centre
// 5 shifts by 4 to 4..6.
void Box3_SetCenter(Box3 *B, const Vec3 *P)
{
    Vec3 Center;
    Box3_GetCenter(B, &Center);
    Box3_Translate(B, P->X - Center.X, P->Y - Center.Y, P->Z - Center.Z);
}

void Box3_Translate(Box3 *B, float DX, float DY, float DZ)
{
    Vec3_Set(&B->Min, B->Min.X + DX, B->Min.Y + DY, B->Min.Z + DZ);
    Vec3_Set(&B->Max, B->Max.X + DX, B->Max.Y + DY, B->Max.Z + DZ);
}

void Box3_GetSize(const Box3 *B, Vec3 *Out)
{
    Vec3_Subtract(&B->Max, &B->Min, Out);
}

// The centre is read before Min is overwritten, so the box grows or shrinks symmetrically about
// its old centre.
void Box3_SetSize(Box3 *B, const Vec3 *Size)
{
    Vec3 Center, Half;
    Box3_GetCenter(B, &Center);
    Vec3_Scale(Size, 0.5f, &Half);
    Vec3_Subtract(&Center, &Half, &B->Min);
    Vec3_Add(&Center, &Half, &B->Max);
}

// For example, an X range of 0..4 scaled by 0.5 becomes size 2 about centre 2, giving 1..3.
void Box3_Scale(Box3 *B, float SX, float SY, float SZ)
{
    Vec3 Size;
    Box3_GetSize(B, &Size);
    Vec3_Set(&Size, Size.X * SX, Size.Y * SY, Size.Z * SZ);
    Box3_SetSize(B, &Size);
}

// Start and End are offsets of the box's origin; X range -1..1 swept from x 0 to x 5 gives -1..6.
void Box3_Sweep(const Box3 *B, const Vec3 *Start, const Vec3 *End, Box3 *Out)
{
    Box3 Result;
    Vec3_Set(&Result.Min, B->Min.X + MinF(Start->X, End->X), B->Min.Y + MinF(Start->Y, End->Y),
             B->Min.Z + MinF(Start->Z, End->Z));
    Vec3_Set(&Result.Max, B->Max.X + MaxF(Start->X, End->X), B->Max.Y + MaxF(Start->Y, End->Y),
             B->Max.Z + MaxF(Start->Z, End->Z));
    *Out = Result;
}

int Box3_RayHit(const Box3 *B, const Vec3 *Start, const Vec3 *End, float *T, Vec3 *Normal)
{
    float Min[3], Max[3], S[3], E[3], D[3];
    ToArray(&B->Min, Min);
    ToArray(&B->Max, Max);
    ToArray(Start, S);
    ToArray(End, E);
    for (int Axis = 0; Axis < 3; Axis++)
        D[Axis] = E[Axis] - S[Axis];

    for (int Axis = 0; Axis < 3; Axis++) {
        // A segment parallel to this axis's faces cannot enter through them, and skipping it also
        // avoids dividing by zero.
        if (D[Axis] == 0.0f)
            continue;
        /* Only the face turned towards the segment can be its entry. */
        float Face = D[Axis] > 0.0f ? Min[Axis] : Max[Axis];
        // The face plane must lie between the segment's ends, which keeps Fraction within 0..1.
        if (Face < MinF(S[Axis], E[Axis]) || Face > MaxF(S[Axis], E[Axis]))
            continue;
        // For example, S.x = -2, E.x = 2 and Min.x = -1 give (-1 + 2) / 4 = 0.25.
        float Fraction = (Face - S[Axis]) / D[Axis];
        int Inside = 1;
        for (int Other = 0; Other < 3; Other++) {
            if (Other == Axis)
                continue;
            // The crossing point on the face plane counts only if its other two coordinates lie
            // within the box, faces included.
            float Coordinate = S[Other] + Fraction * D[Other];
            if (Coordinate < Min[Other] || Coordinate > Max[Other])
                Inside = 0;
        }
        if (!Inside)
            continue;
        // The first axis that qualifies, in X, Y, Z order, gives the result.
        if (T)
            *T = Fraction;
        if (Normal) {
            float N[3] = { 0.0f, 0.0f, 0.0f };
            // The normal points against the motion: moving in +X hits the Min face, whose normal
            // is -X.
            N[Axis] = D[Axis] > 0.0f ? -1.0f : 1.0f;
            Vec3_Set(Normal, N[0], N[1], N[2]);
        }
        return 1;
    }
    return 0;
}
