/*
 * Frustum.cpp - building frusta, moving them into world space and testing
 * spheres and boxes against them.
 */
#include "World/Frustum.h"
#include "World/CameraRecord.h"

// This is the per-axis tolerance EdgeIsLong hands to Vec3_Compare.
#define FRUSTUM_MIN_EDGE        0.1f
// The slack is subtracted from each plane's Dist in world space, which moves the plane outwards.
#define FRUSTUM_WORLD_SLACK     0.001f

/* Index of a bound in a box's six: MinX, MinY, MinZ, MaxX, MaxY, MaxZ. */
#define BOUND_MIN(Axis)     (Axis)
#define BOUND_MAX(Axis)     (3 + (Axis))

// For an axis whose normal component is negative, the far corner takes MinX (index 0) and the near
// corner takes MaxX (3). A zero component counts as positive; the choice there does not change the
// dot product.
static void SetCorners(Frustum *F, int Index)
{
    const Vec3 *N = &F->Planes[Index].Normal;
    const float Component[3] = { N->X, N->Y, N->Z };
    for (int Axis = 0; Axis < 3; Axis++) {
        int Positive = Component[Axis] >= 0.0f;
        F->FarCorner[Index][Axis] = Positive ? BOUND_MAX(Axis) : BOUND_MIN(Axis);
        F->NearCorner[Index][Axis] = Positive ? BOUND_MIN(Axis) : BOUND_MAX(Axis);
    }
}

static void SetPlane(Frustum *F, int Index, const Vec3 *Normal, float Dist)
{
    F->Planes[Index].Normal = *Normal;
    F->Planes[Index].Dist = Dist;
    F->Planes[Index].Type = PLANE_TYPE_GENERAL;
    // Every plane is written through SetPlane, so the corner indices always match the current
    // normal.
    SetCorners(F, Index);
}

static void AddThroughEye(Frustum *F, float X, float Y, float Z)
{
    Vec3 Normal = { X, Y, Z };
    Vec3_Normalize(&Normal);
    // Dist is 0, so the plane passes through the camera-space origin, the eye.
    SetPlane(F, F->Count++, &Normal, 0.0f);
}

void Frustum_FromCamera(const Camera *C, Frustum *Out)
{
    // Count is reset so that a used frustum can be rebuilt in place.
    Out->Count = 0;
    AddThroughEye(Out, C->SinH, 0.0f, -C->CosH);
    AddThroughEye(Out, -C->SinH, 0.0f, -C->CosH);
    AddThroughEye(Out, 0.0f, C->SinV, -C->CosV);
    AddThroughEye(Out, 0.0f, -C->SinV, -C->CosV);
    if (C->FarClipEnabled) {
        Vec3 Back = { 0.0f, 0.0f, 1.0f };
        // The far plane keeps points with z >= -FarClipZ/ZScale. For example, FarClipZ 1000 and
        // ZScale 2 give z >= -500.
        SetPlane(Out, Out->Count++, &Back, -C->FarClipZ / C->ZScale);
    }
}

/* A very short edge gives its plane no reliable direction. */
static int EdgeIsLong(const Vec3 *Edge)
{
    Vec3 Zero = { 0.0f, 0.0f, 0.0f };
    return !Vec3_Compare(Edge, &Zero, FRUSTUM_MIN_EDGE);
}

int Frustum_FromPolygon(const Vec3 *Verts, int Count, int Flip, Frustum *Out)
{
    // Each edge adds at most one plane, so fewer than 32 vertices keeps Planes in range. A Count
    // of 0 gives an empty frustum and success.
    if (Count < 0 || Count >= FRUSTUM_MAX_PLANES)
        return 0;
    Out->Count = 0;
    for (int Index = 0; Index < Count; Index++) {
        // The modulo wraps the last vertex back to the first, which closes the polygon.
        const Vec3 *A = &Verts[Index], *B = &Verts[(Index + 1) % Count];
        Vec3 Edge, Normal;
        Vec3_Subtract(A, B, &Edge);
        // A skipped edge adds no plane, so plane indices can fall out of step with edge indices.
        if (!EdgeIsLong(&Edge))
            continue;
        // The normal is perpendicular to both vertices, so the plane holds the eye and the edge.
        // Swapping the cross-product operands negates it.
        if (Flip)
            Vec3_Cross(B, &Edge, &Normal);
        else
            Vec3_Cross(&Edge, B, &Normal);
        Vec3_Normalize(&Normal);
        SetPlane(Out, Out->Count++, &Normal, 0.0f);
    }
    return 1;
}

int Frustum_AddPlane(Frustum *F, const Plane *Pl)
{
    // Count is checked before it is incremented.
    if (F->Count < 0 || F->Count >= FRUSTUM_MAX_PLANES)
        return 0;
    SetPlane(F, F->Count++, &Pl->Normal, Pl->Dist);
    return 1;
}

static void Rotated(const Frustum *F, const Camera *C, int Translated, Frustum *Out)
{
    // Each plane is read before its slot in Out is written, so Out may be the same frustum as F.
    int Count = F->Count;
    for (int Index = 0; Index < Count; Index++) {
        Vec3 Normal;
        float Dist = F->Planes[Index].Dist;
        Transform_Rotate(&C->XForm, &F->Planes[Index].Normal, &Normal);
        if (Translated)
            Dist = Vec3_Dot(&Normal, &C->Pos) - FRUSTUM_WORLD_SLACK + Dist;
        SetPlane(Out, Index, &Normal, Dist);
    }
    Out->Count = Count;
}

void Frustum_ToWorld(const Frustum *F, const Camera *C, Frustum *Out)
{
    Rotated(F, C, 1, Out);
}

void Frustum_RotateToWorld(const Frustum *F, const Camera *C, Frustum *Out)
{
    Rotated(F, C, 0, Out);
}

int Frustum_SphereVisible(const Frustum *F, const Vec3 *Center, float Radius)
{
    for (int Index = 0; Index < F->Count; Index++) {
        const Plane *Pl = &F->Planes[Index];
        // The signed distance plus the radius must stay non-negative. A distance of -3 culls a
        // sphere of radius 2 but keeps one of radius 4.
        if (Vec3_Dot(&Pl->Normal, Center) - Pl->Dist + Radius < 0.0f)
            return 0;
    }
    return 1;
}

static void Corner(const float Bounds[6], const int32_t Index[3], Vec3 *Out)
{
    Vec3_Set(Out, Bounds[Index[0]], Bounds[Index[1]], Bounds[Index[2]]);
}

int Frustum_TestBox(const Frustum *F, int PlaneIndex, const Box3 *Box)
{
    const float Bounds[6] = { Box->Min.X, Box->Min.Y, Box->Min.Z,
                              Box->Max.X, Box->Max.Y, Box->Max.Z };
    const Plane *Pl = &F->Planes[PlaneIndex];
    Vec3 Far, Near;
    Corner(Bounds, F->FarCorner[PlaneIndex], &Far);
    // The far corner is the box's highest point along the normal. If even it lies on or behind the
    // plane, so does the whole box.
    if (Vec3_Dot(&Pl->Normal, &Far) - Pl->Dist <= 0.0f)
        return FRUSTUM_BOX_BEHIND;
    Corner(Bounds, F->NearCorner[PlaneIndex], &Near);
    // The near corner is the lowest point along the normal. If it lies on or in front of the
    // plane, the whole box is inside.
    if (Vec3_Dot(&Pl->Normal, &Near) - Pl->Dist >= 0.0f)
        return FRUSTUM_BOX_FRONT;
    return FRUSTUM_BOX_SPANS;
}

int Frustum_TestBoxPlane(const Plane *Pl, const Box3 *Box)
{
    /* the far corner is the one the normal points to, the near one opposite */
    Vec3 Far = { Pl->Normal.X >= 0 ? Box->Max.X : Box->Min.X, Pl->Normal.Y >= 0 ? Box->Max.Y : Box->Min.Y,
                 Pl->Normal.Z >= 0 ? Box->Max.Z : Box->Min.Z };
    Vec3 Near = { Pl->Normal.X >= 0 ? Box->Min.X : Box->Max.X, Pl->Normal.Y >= 0 ? Box->Min.Y : Box->Max.Y,
                  Pl->Normal.Z >= 0 ? Box->Min.Z : Box->Max.Z };
    if (Vec3_Dot(&Pl->Normal, &Far) - Pl->Dist <= 0.0f)
        return FRUSTUM_BOX_BEHIND;
    if (Vec3_Dot(&Pl->Normal, &Near) - Pl->Dist >= 0.0f)
        return FRUSTUM_BOX_FRONT;
    return FRUSTUM_BOX_SPANS;
}

int Frustum_BoxVisible(const Frustum *F, const Box3 *Box, uint32_t *Mask)
{
    for (int Index = 0; Index < F->Count; Index++) {
        // There are at most 32 planes, so 1u << 31 is the highest bit used.
        uint32_t Bit = 1u << Index;
        if (!(*Mask & Bit))
            continue;
        int Side = Frustum_TestBox(F, Index, Box);
        if (Side == FRUSTUM_BOX_BEHIND)
            return 0;
        // Bits cleared before a later plane rejects the box stay cleared, even when 0 is returned.
        if (Side == FRUSTUM_BOX_FRONT)
            *Mask &= ~Bit;
    }
    return 1;
}

int Frustum_CountInFront(const Vec3 *Points, int Count, const Plane *Pl, int *Total)
{
    int InFront = 0;
    for (int Index = 0; Index < Count; Index++)
        if (Vec3_Dot(&Pl->Normal, &Points[Index]) >= Pl->Dist)
            InFront++;
    // Total is optional and only accumulates; it is never reset here.
    if (Total)
        *Total += InFront;
    return InFront;
}
