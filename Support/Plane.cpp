/*
 * Plane.cpp - plane distance and construction.
 */
#include "Support/Plane.h"

// The axis types read one coordinate, so they assume a unit +X, +Y or +Z normal; type Y with Dist
// 3 and a point at y 5 gives 2.
float Plane_Distance(const Plane *Pl, const Vec3 *P)
{
    switch (Pl->Type) {
    case PLANE_TYPE_X:
        return P->X - Pl->Dist;
    case PLANE_TYPE_Y:
        return P->Y - Pl->Dist;
    case PLANE_TYPE_Z:
        return P->Z - Pl->Dist;
    default:
        return Vec3_Dot(P, &Pl->Normal) - Pl->Dist;
    }
}

// P1 (1,0,0), P2 origin and P3 (0,1,0) give normal (0,0,1) and Dist 0; the result is always typed
// general, even when axis-aligned.
void Plane_FromPoints(Plane *Pl, const Vec3 *P1, const Vec3 *P2, const Vec3 *P3)
{
    Vec3 A, B, Normal;
    Vec3_Subtract(P1, P2, &A);
    Vec3_Subtract(P3, P2, &B);
    Vec3_Cross(&A, &B, &Normal);
    Vec3_Normalize(&Normal);
    float Dist = Vec3_Dot(P1, &Normal);
    Pl->Normal = Normal;
    Pl->Dist = Dist;
    Pl->Type = PLANE_TYPE_GENERAL;
}
