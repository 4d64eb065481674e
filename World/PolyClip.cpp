/*
 * PolyClip.cpp - Sutherland-Hodgman clipping against one plane at a time.
 *
 * One routine serves every attribute variant: a vertex is a position plus
 * an attribute record, and the new vertex on a crossing edge blends both
 * by the same fraction.
 */
#include "World/PolyClip.h"

#include <string.h>

namespace {

/* The attributes of the position-only variant: nothing to carry. */
struct NoAttr {};

void Blend(const NoAttr &, const NoAttr &, float, NoAttr &) {}

void Blend(const PolyUV &A, const PolyUV &B, float T, PolyUV &Out)
{
    Out.U = A.U + T * (B.U - A.U);
    Out.V = A.V + T * (B.V - A.V);
}

void Blend(const PolyRGB &A, const PolyRGB &B, float T, PolyRGB &Out)
{
    Out.R = A.R + T * (B.R - A.R);
    Out.G = A.G + T * (B.G - A.G);
    Out.B = A.B + T * (B.B - A.B);
}

void Blend(const PolyUVRGB &A, const PolyUVRGB &B, float T, PolyUVRGB &Out)
{
    Out.U = A.U + T * (B.U - A.U);
    Out.V = A.V + T * (B.V - A.V);
    Out.R = A.R + T * (B.R - A.R);
    Out.G = A.G + T * (B.G - A.G);
    Out.B = A.B + T * (B.B - A.B);
}

/* Reads and writes the vertices of one variant. */
template <typename Attr> struct SplitVertices {
    const Vec3 *InPos;
    Vec3       *OutPos;
    const Attr *InAttr;
    Attr       *OutAttr;

    Vec3 Position(int Index) const { return InPos[Index]; }
    void Emit(int Out, int Index)
    {
        OutPos[Out] = InPos[Index];
        if (InAttr)
            OutAttr[Out] = InAttr[Index];
    }
    void EmitBetween(int Out, int A, int B, float T)
    {
        Vec3 Edge;
        Vec3_Subtract(&InPos[B], &InPos[A], &Edge);
        Vec3_MultiplyAdd(&InPos[A], T, &Edge, &OutPos[Out]);
        if (InAttr)
            Blend(InAttr[A], InAttr[B], T, OutAttr[Out]);
    }
};

struct DriverVertices {
    const TLVertex *In;
    TLVertex       *Out;

    Vec3 Position(int Index) const { return Vec3{ In[Index].X, In[Index].Y, In[Index].Z }; }
    void Emit(int Index, int From) { Out[Index] = In[From]; }
    void EmitBetween(int Index, int A, int B, float T)
    {
        const TLVertex &P = In[A], &Q = In[B];
        TLVertex &R = Out[Index];
        R.X = P.X + T * (Q.X - P.X);
        R.Y = P.Y + T * (Q.Y - P.Y);
        R.Z = P.Z + T * (Q.Z - P.Z);
        R.U = P.U + T * (Q.U - P.U);
        R.V = P.V + T * (Q.V - P.V);
        R.R = P.R + T * (Q.R - P.R);
        R.G = P.G + T * (Q.G - P.G);
        R.B = P.B + T * (Q.B - P.B);
        R.A = P.A + T * (Q.A - P.A);
    }
};

template <typename Vertices>
int ClipToPlane(const Plane *Pl, Vertices &V, int Count, int *OutCount)
{
    int Emitted = 0;
    *OutCount = 0;
    if (Count <= 0)
        return 0;
    float Dist = Pl->Dist;
    Vec3 First = V.Position(0);
    float DStart = Vec3_Dot(&Pl->Normal, &First);
    for (int Index = 0; Index < Count; Index++) {
        int Next = Index + 1 < Count ? Index + 1 : 0;
        Vec3 End = V.Position(Next);
        float DEnd = Vec3_Dot(&Pl->Normal, &End);
        if (DStart >= Dist) {
            if (Emitted >= POLY_MAX_VERTS)
                return 0;
            V.Emit(Emitted++, Index);
        }
        /*
         * A new vertex only where the edge passes through the plane.  An end
         * lying on the plane is that point already; cutting there again
         * would repeat it, and a polygon merely touching the plane would
         * come out as a run of copies of one point.
         */
        if ((DStart > Dist && DEnd < Dist) || (DStart < Dist && DEnd > Dist)) {
            if (Emitted >= POLY_MAX_VERTS)
                return 0;
            V.EmitBetween(Emitted++, Index, Next, (Dist - DStart) / (DEnd - DStart));
        }
        DStart = DEnd;
    }
    *OutCount = Emitted;
    return Emitted > 2;
}

template <typename Attr>
int ClipSplit(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos, const Attr *InAttr, Attr *OutAttr,
              int Count, int *OutCount)
{
    SplitVertices<Attr> V = { InPos, OutPos, InAttr, OutAttr };
    return ClipToPlane(Pl, V, Count, OutCount);
}

} // namespace

int Poly_ClipToPlane(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos, int Count, int *OutCount)
{
    return ClipSplit<NoAttr>(Pl, InPos, OutPos, nullptr, nullptr, Count, OutCount);
}

int Poly_ClipToPlaneUV(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos, const PolyUV *InAttr,
                       PolyUV *OutAttr, int Count, int *OutCount)
{
    return ClipSplit(Pl, InPos, OutPos, InAttr, OutAttr, Count, OutCount);
}

int Poly_ClipToPlaneUVRGB(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos,
                          const PolyUVRGB *InAttr, PolyUVRGB *OutAttr, int Count, int *OutCount)
{
    return ClipSplit(Pl, InPos, OutPos, InAttr, OutAttr, Count, OutCount);
}

int Poly_ClipToPlaneRGB(const Plane *Pl, const Vec3 *InPos, Vec3 *OutPos, const PolyRGB *InAttr,
                        PolyRGB *OutAttr, int Count, int *OutCount)
{
    return ClipSplit(Pl, InPos, OutPos, InAttr, OutAttr, Count, OutCount);
}

int Poly_ClipToPlaneVertices(const Plane *Pl, const TLVertex *In, TLVertex *Out, int Count,
                             int *OutCount)
{
    DriverVertices V = { In, Out };
    return ClipToPlane(Pl, V, Count, OutCount);
}

/* The first plane reads the caller's vertices, the others the buffer the
   one before wrote; the result is copied back only if a plane was used. */
int Poly_ClipToFrustum(const Frustum *F, uint32_t Mask, TLVertex *Verts, int *Count)
{
    TLVertex Buffers[2][POLY_MAX_VERTS];
    const TLVertex *From = Verts;
    int N = *Count, Next = 0;
    if (N < 0 || N > POLY_MAX_VERTS) {
        *Count = 0;
        return 0;
    }
    for (int Index = 0; Index < F->Count; Index++) {
        if (!(Mask & (1u << Index)))
            continue;
        int Clipped;
        Poly_ClipToPlaneVertices(&F->Planes[Index], From, Buffers[Next], N, &Clipped);
        if (Clipped < 3 || Clipped > POLY_MAX_FRUSTUM_VERTS) {
            *Count = 0;
            return 0;
        }
        From = Buffers[Next];
        Next = 1 - Next;
        N = Clipped;
    }
    if (From != Verts)
        memcpy(Verts, From, sizeof(TLVertex) * N);
    *Count = N;
    return 1;
}
