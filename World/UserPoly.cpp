/*
 * UserPoly.cpp - the game's own polygons in a world: kept in the leaf
 * lists of the static world, drawn by the renderer when it reaches a leaf.
 */
#include "World/UserPoly.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "Bitmap/Bitmap.h"
#include "DriverInterface/DriverInterface.h"
#include "Engine/EngineRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "World/CameraRecord.h"
#include "World/PolyClip.h"
#include "World/World.h"

#define ERRORLOG_SOURCE "World/UserPoly"

/* ---- leaf lists ---- */

static void LinkToLeaf(World *W, UserPoly *P)
{
    // Leaf starts at 0, so leaf 0 is used if World_GetLeaf leaves it unset; the leaf is chosen by
    // vertex 0 alone, whatever the other vertices span.
    int32_t Leaf = 0;
    Vec3    Pos = { P->Verts[0].X, P->Verts[0].Y, P->Verts[0].Z };
    World_GetLeaf(W, &Pos, &Leaf);
    WorldLeafData *L = &W->LeafData[Leaf];
    // The leaf is stored so that UnlinkFromLeaf can find the list head later without looking the
    // position up again, even after the vertices have moved.
    P->Leaf = Leaf;
    // Pushes the polygon onto the front of the leaf's doubly linked list, so the newest polygon is
    // drawn first among a leaf's unsorted ones.
    P->Prev = nullptr;
    P->Next = (UserPoly *)L->Polys;
    if (P->Next)
        P->Next->Prev = P;
    L->Polys = P;
}

static void UnlinkFromLeaf(World *W, UserPoly *P)
{
    // A polygon with no Prev is the head, so the leaf's head pointer itself must move on to Next.
    if (P->Prev)
        P->Prev->Next = P->Next;
    else
        W->LeafData[P->Leaf].Polys = P->Next;
    if (P->Next)
        P->Next->Prev = P->Prev;
    P->Prev = P->Next = nullptr;
}

static void UnlinkOnce(World *W, UserPoly *P)
{
    // At points at the link that holds P, so the head and a middle entry are cut out the same way;
    // if P is not on the list, nothing changes.
    UserPoly **At = (UserPoly **)&W->UserPolys;
    while (*At && *At != P)
        At = &(*At)->OnceNext;
    if (*At)
        *At = P->OnceNext;
    P->OnceNext = nullptr;
    P->Once = 0;
}

static int VertexValid(const UserPolyVertex *V)
{
    return isfinite(V->X) && isfinite(V->Y) && isfinite(V->Z);
}

static UserPoly *Create(World *W, const UserPolyVertex *Verts, int32_t NumVerts, Bitmap *B, int32_t Type,
                        int32_t Flags, float Scale)
{
    // These checks run before anything is allocated, so a refused call leaves the world untouched
    // and returns null.
    if (!W || !Verts || NumVerts < 1 || NumVerts > USERPOLY_MAX_VERTS) {
        ERRORLOG_ADD(-1, "a user polygon has 1 to 4 vertices");
        return nullptr;
    }
    // Only a gouraud polygon may come without a bitmap; every other type reads its bitmap's
    // texture handle or size when drawn.
    if (Type < USERPOLY_TEXTURED || Type > USERPOLY_SPRITE || (Type != USERPOLY_GOURAUD && !B)) {
        ERRORLOG_ADD(-1, "user polygon type or bitmap");
        return nullptr;
    }
    // Vertices are checked before linking because vertex 0 chooses the leaf and every vertex is
    // later transformed and clipped.
    for (int32_t I = 0; I < NumVerts; I++)
        if (!VertexValid(&Verts[I])) {
            ERRORLOG_ADD(-1, "user polygon vertex not a number");
            return nullptr;
        }
    // The cleared allocation leaves Prev, Next, Once, OnceNext and any vertices past NumVerts at
    // zero.
    UserPoly *P = (UserPoly *)Ram_AllocateClear(sizeof(UserPoly));
    if (!P) {
        ERRORLOG_ADD(USERPOLY_ERROR_MEMORY, "user polygon");
        return nullptr;
    }
    P->World = W;
    memcpy(P->Verts, Verts, sizeof(UserPolyVertex) * (size_t)NumVerts);
    P->NumVerts = NumVerts;
    P->Bitmap = B;
    P->Type = Type;
    P->Flags = Flags;
    P->Scale = Scale;
    LinkToLeaf(W, P);
    W->NumUserPolys++;
    return P;
}

UserPoly *UserPoly_Add(World *W, const UserPolyVertex *Verts, int32_t NumVerts, Bitmap *B, int32_t Type,
                       int32_t Flags, float Scale)
{
    return Create(W, Verts, NumVerts, B, Type, Flags, Scale);
}

UserPoly *UserPoly_AddOnce(World *W, const UserPolyVertex *Verts, int32_t NumVerts, Bitmap *B, int32_t Type,
                           int32_t Flags, float Scale)
{
    UserPoly *P = Create(W, Verts, NumVerts, B, Type, Flags, Scale);
    if (P) {
        P->Once = 1;
        // A once polygon sits on two lists: its leaf list, for drawing, and the world's once list
        // through OnceNext, which UserPoly_RemoveOnce empties.
        P->OnceNext = (UserPoly *)W->UserPolys;
        W->UserPolys = P;
    }
    return P;
}

int UserPoly_Remove(World *W, UserPoly *P)
{
    // The owner check keeps a polygon of another world from being unlinked from this world's
    // lists; after a successful call P is freed and must not be used.
    if (!W || !P || P->World != W) {
        ERRORLOG_ADD(-1, "user polygon not in this world");
        return 0;
    }
    UnlinkFromLeaf(W, P);
    if (P->Once)
        UnlinkOnce(W, P);
    W->NumUserPolys--;
    Ram_Free(P);
    return 1;
}

int UserPoly_GetVertex(const UserPoly *P, int32_t Index, UserPolyVertex *Vertex)
{
    if (!P || !Vertex || Index < 0 || Index >= P->NumVerts) {
        ERRORLOG_ADD(-1, "user polygon vertex");
        return 0;
    }
    *Vertex = P->Verts[Index];
    return 1;
}

int UserPoly_SetVertex(UserPoly *P, int32_t Index, const UserPolyVertex *Vertex)
{
    if (!P || !Vertex || Index < 0 || Index >= P->NumVerts || !VertexValid(Vertex)) {
        ERRORLOG_ADD(-1, "user polygon vertex");
        return 0;
    }
    // The new vertex is written before unlinking; that is fine because unlinking uses the stored
    // leaf. Any index relinks, though only vertex 0 can change the leaf.
    P->Verts[Index] = *Vertex;
    UnlinkFromLeaf(P->World, P);
    LinkToLeaf(P->World, P);
    return 1;
}

void UserPoly_RemoveOnce(World *W)
{
    // Each removal unlinks the head of the once list, so the loop moves forward and ends once the
    // list is empty.
    while (W->UserPolys)
        UserPoly_Remove(W, (UserPoly *)W->UserPolys);
}

void UserPoly_FreeAll(World *W)
{
    // Without leaf data there are no leaf lists, so no polygon can be linked anywhere.
    if (!W->LeafData)
        return;
    // Removing always takes a leaf's head, which has no Prev; once polygons are also cut from the
    // once list as they go.
    for (int32_t L = 0; L < W->Bsp.NumLeaves; L++)
        while (W->LeafData[L].Polys)
            UserPoly_Remove(W, (UserPoly *)W->LeafData[L].Polys);
    W->UserPolys = nullptr;
}

uint32_t UserPoly_RenderFlags(const UserPoly *P)
{
    uint32_t Flags = 0;
    if (P->Flags & USERPOLY_FLAG_NO_HIDE)
        Flags |= RF_HINT_8;
    if (P->Flags & USERPOLY_FLAG_NO_DEPTH)
        Flags |= RF_NO_DEPTH_TEST;
    if (P->Flags & USERPOLY_FLAG_SORTED)
        Flags |= RF_HINT_2;
    if (P->Flags & USERPOLY_FLAG_HINT_16)
        Flags |= RF_HINT_16;
    if (P->Flags & USERPOLY_FLAG_HINT_32)
        Flags |= RF_HINT_32;
    // Alpha is judged from vertex 0 alone: any value other than exactly 255, such as 254.9, turns
    // on RF_ALPHA.
    if (P->Verts[0].A != 255.0f)
        Flags |= RF_ALPHA;
    return Flags;
}

/* ---- drawing ---- */

typedef struct DrawJob {
    Engine        *E;
    Camera        *C;
    const Frustum *F;
    // Index of the frustum's far plane, or a negative value when there is none to drop.
    int32_t        FarPlane;
    int32_t        MirrorLevel;
} DrawJob;

static void ToDriver(const UserPolyVertex *In, TLVertex *Out)
{
    Out->X = In->X;
    Out->Y = In->Y;
    Out->Z = In->Z;
    Out->U = In->U;
    Out->V = In->V;
    Out->R = In->R;
    Out->G = In->G;
    Out->B = In->B;
    Out->A = In->A;
}

static uint32_t AllPlanes(const Frustum *F)
{
    // One bit per frustum plane, for example 5 planes give 0x1F; 32 or more give all bits, because
    // shifting 1u by 32 is undefined.
    return F->Count >= 32 ? 0xFFFFFFFFu : (1u << F->Count) - 1u;
}

/* World-space vertices clipped, projected and sent as one textured or
   gouraud polygon. */
static void DrawClipped(const DrawJob *J, TLVertex *V, int Count, uint32_t Mask, THandle Handle, uint32_t Flags,
                        int Textured)
{
    // Polygons of one or two vertices are never drawn. Clipping can cut a polygon down or reject
    // it, so the count is checked again before V is projected in place.
    if (Count < 3 || !Poly_ClipToFrustum(J->F, Mask, V, &Count) || Count < 3)
        return;
    Camera_TransformAndProjectVertices(J->C, V, V, Count);
    if (Textured)
        J->E->DriverTable->DrawTexturedPoly(V, Count, Handle, Flags);
    else
        J->E->DriverTable->DrawGouraudPoly(V, Count, Flags);
}

static void DrawTextured(const DrawJob *J, const UserPoly *P, const UserPolyVertex *Verts, int32_t Count)
{
    TLVertex V[POLY_MAX_VERTS];
    THandle  Handle = Bitmap_GetTHandle(P->Bitmap);
    // Without a texture handle for the bitmap, nothing is drawn.
    if (!Handle)
        return;
    for (int32_t I = 0; I < Count; I++)
        ToDriver(&Verts[I], &V[I]);
    uint32_t Mask = AllPlanes(J->F);
    // With the no-far flag, the far plane's bit is cleared; for example FarPlane 4 turns mask 0x1F
    // into 0x0F, so the polygon is not cut off by distance.
    if ((P->Flags & USERPOLY_FLAG_NO_FAR) && J->FarPlane >= 0)
        Mask &= ~(1u << J->FarPlane);
    DrawClipped(J, V, Count, Mask, Handle, UserPoly_RenderFlags(P), 1);
}

static void DrawGouraud(const DrawJob *J, const UserPoly *P)
{
    TLVertex V[POLY_MAX_VERTS];
    for (int32_t I = 0; I < P->NumVerts; I++)
        ToDriver(&P->Verts[I], &V[I]);
    // A gouraud polygon is clipped against the first four frustum planes at most, and only the
    // alpha flag from vertex 0 reaches the driver.
    DrawClipped(J, V, P->NumVerts, AllPlanes(J->F) & 0xFu, nullptr, P->Verts[0].A != 255.0f ? RF_ALPHA : 0, 0);
}

/* Cuts the screen rectangle's left and right edges (Axis 0) or top and
   bottom (Axis 1) to [Lo, Hi], moving the texture coordinates in
   proportion.  0 when nothing is left. */
static int CutSpan(TLVertex *V, int Axis, float Lo, float Hi)
{
    /* corners 0 and 3 on the low side in X, 0 and 1 in Y */
    const int LowA = 0, LowB = Axis == 0 ? 3 : 1, HighA = 2, HighB = Axis == 0 ? 1 : 3;
    float    *L = Axis == 0 ? &V[LowA].X : &V[LowA].Y;
    float    *H = Axis == 0 ? &V[HighA].X : &V[HighA].Y;
    float     Span = *H - *L;
    // A span that is zero, negative or not a number, or that lies wholly outside [Lo, Hi], leaves
    // nothing to draw.
    if (!(Span > 0.0f) || *H <= Lo || *L >= Hi)
        return 0;
    // T0 and T1 are the cut points as fractions of the span. Example: X from 90 to 110 with Lo 100
    // gives T0 0.5, so X becomes 100 and U moves halfway from Tex0 to Tex1.
    float T0 = std::max(0.0f, (Lo - *L) / Span), T1 = std::min(1.0f, (Hi - *L) / Span);
    float Tex0 = Axis == 0 ? V[LowA].U : V[LowA].V, Tex1 = Axis == 0 ? V[HighA].U : V[HighA].V;
    float NewLo = *L + T0 * Span, NewHi = *L + T1 * Span;
    float NewTex0 = Tex0 + T0 * (Tex1 - Tex0), NewTex1 = Tex0 + T1 * (Tex1 - Tex0);
    for (int I : { LowA, LowB }) {
        (Axis == 0 ? V[I].X : V[I].Y) = NewLo;
        (Axis == 0 ? V[I].U : V[I].V) = NewTex0;
    }
    for (int I : { HighA, HighB }) {
        (Axis == 0 ? V[I].X : V[I].Y) = NewHi;
        (Axis == 0 ? V[I].U : V[I].V) = NewTex1;
    }
    return 1;
}

/* A sprite in the normal view: a screen rectangle of the bitmap's size,
   scaled with distance, centred on vertex 0. */
static void DrawScreenSprite(const DrawJob *J, const UserPoly *P)
{
    const Camera *C = J->C;
    Vec3 World = { P->Verts[0].X, P->Verts[0].Y, P->Verts[0].Z }, Local, Screen;
    THandle Handle = Bitmap_GetTHandle(P->Bitmap);
    Camera_TransformPoint(C, &World, &Local);
    // D is the distance in front of the camera; anything nearer than one unit, or not a number, is
    // skipped before it can divide.
    float D = -Local.Z;
    if (!(D >= 1.0f) || !Handle)
        return;
    Camera_Project(C, &Local, &Screen);
    // Example: camera scale 200, D 100 and polygon scale 1 give K 2, so a 64-texel-wide bitmap
    // spans 128 pixels (HalfW 64).
    float K = C->Scale / D * P->Scale;
    float HalfW = (float)Bitmap_Width(P->Bitmap) * K / 2, HalfH = (float)Bitmap_Height(P->Bitmap) * K / 2;
    const UserPolyVertex *V0 = &P->Verts[0];
    TLVertex V[4];
    const float X[4] = { Screen.X - HalfW, Screen.X + HalfW, Screen.X + HalfW, Screen.X - HalfW };
    const float Y[4] = { Screen.Y - HalfH, Screen.Y - HalfH, Screen.Y + HalfH, Screen.Y + HalfH };
    const float U[4] = { 0, 1, 1, 0 }, Vv[4] = { 0, 0, 1, 1 };
    for (int I = 0; I < 4; I++) {
        ToDriver(V0, &V[I]);
        V[I].X = X[I];
        V[I].Y = Y[I];
        V[I].Z = Screen.Z;
        // Vertex 0's U and V shift the whole bitmap, which spans one texture unit on each axis
        // from there.
        V[I].U = V0->U + U[I];
        V[I].V = V0->V + Vv[I];
    }
    // This sprite is cut only to the camera's screen rectangle, not to the frustum planes.
    if (!CutSpan(V, 0, C->Left, C->Right + 1) || !CutSpan(V, 1, C->Top, C->Bottom + 1))
        return;
    J->E->DriverTable->DrawTexturedPoly(V, 4, Handle, UserPoly_RenderFlags(P));
}

/* A sprite seen in a mirror: a world-space quad facing the camera. */
static void DrawWorldSprite(const DrawJob *J, const UserPoly *P)
{
    Vec3 Left, Up, Centre = { P->Verts[0].X, P->Verts[0].Y, P->Verts[0].Z };
    Transform_GetLeft(&J->C->XForm, &Left);
    Transform_GetUp(&J->C->XForm, &Up);
    // Half the bitmap's size times the polygon's scale, in world units along the camera's left and
    // up axes.
    Vec3_Scale(&Left, (float)Bitmap_Width(P->Bitmap) * P->Scale / 2, &Left);
    Vec3_Scale(&Up, (float)Bitmap_Height(P->Bitmap) * P->Scale / 2, &Up);
    const float     SL[4] = { -1, 1, 1, -1 }, SU[4] = { 1, 1, -1, -1 };
    const float     U[4] = { 0, 1, 1, 0 }, V[4] = { 0, 0, 1, 1 };
    UserPolyVertex  Quad[4];
    for (int I = 0; I < 4; I++) {
        Vec3 At;
        Vec3_MultiplyAdd(&Centre, SL[I], &Left, &At);
        Vec3_MultiplyAdd(&At, SU[I], &Up, &At);
        Quad[I] = P->Verts[0];
        Quad[I].X = At.X;
        Quad[I].Y = At.Y;
        Quad[I].Z = At.Z;
        // Here the texture coordinates run from 0 to 1 directly, not offset by vertex 0's U and V.
        Quad[I].U = U[I];
        Quad[I].V = V[I];
    }
    // Going through DrawTextured means the quad is clipped against the frustum and honours the
    // no-far flag.
    DrawTextured(J, P, Quad, 4);
}

static void DrawOne(const DrawJob *J, const UserPoly *P)
{
    switch (P->Type) {
    case USERPOLY_TEXTURED:
        DrawTextured(J, P, P->Verts, P->NumVerts);
        break;
    case USERPOLY_GOURAUD:
        DrawGouraud(J, P);
        break;
    // Every type other than textured and gouraud is drawn as a sprite: a screen rectangle in the
    // normal view, a world-space quad once inside a mirror.
    default:
        if (J->MirrorLevel == 0)
            DrawScreenSprite(J, P);
        else
            DrawWorldSprite(J, P);
        break;
    }
}

void UserPoly_DrawList(Engine *E, World *, Camera *C, const Frustum *F, int32_t FarPlane, int32_t MirrorLevel,
                       UserPoly *List)
{
    DrawJob   J = { E, C, F, FarPlane, MirrorLevel };
    UserPoly *Sorted[USERPOLY_MAX_SORTED];
    int32_t   Count = 0;
    for (UserPoly *P = List; P; P = P->Next) {
        // Only USERPOLY_MAX_SORTED polygons can wait to be sorted; further sorted ones are drawn
        // at once, in list order.
        if ((P->Flags & USERPOLY_FLAG_SORTED) && Count < USERPOLY_MAX_SORTED) {
            Vec3 World = { P->Verts[0].X, P->Verts[0].Y, P->Verts[0].Z }, Local;
            Camera_TransformPoint(C, &World, &Local);
            P->SortZ = Local.Z;
            Sorted[Count++] = P;
        } else {
            // Unsorted polygons are drawn as they are met, so they always go out before every
            // polygon that waits for sorting.
            DrawOne(&J, P);
        }
    }
    /* farthest first: camera-space Z grows towards the eye */
    std::stable_sort(Sorted, Sorted + Count, [](const UserPoly *A, const UserPoly *B) { return A->SortZ < B->SortZ; });
    // stable_sort keeps list order between equal depths. Example: a Z of -300 is drawn before -50.
    for (int32_t I = 0; I < Count; I++)
        DrawOne(&J, Sorted[I]);
}
