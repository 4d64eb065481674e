/*
 * Collision.cpp - rays and moving boxes against the brush trees of a
 * world's models, contents under a box, and the shadow test lighting uses.
 *
 * Every model is traced in its own space (a moved door collides where it
 * is drawn); impacts and planes are turned back into world space.  A ray
 * splits at each node plane it crosses and searches its near half first,
 * so the first impact recorded is the nearest; a stretch lying exactly in
 * a plane is followed down both sides and is solid only where both are.
 * A box is traced against the convex volumes of the solid leaves it can
 * reach, each bounded by the leaf's side planes pushed out by the box, and
 * enters a volume at its deepest side crossing.  The tree walks keep their
 * pending work on explicit stacks: a file may hold very deep trees.
 *
 * Actors are boxes: their extent box, grown by the query's box, against
 * the segment.  An actor takes part when its world entry collides and
 * shares a user-flag bit with the query.
 */
#include "World/World.h"

#include "Actor/Actor.h"
#include "Support/Box3.h"
#include "World/Frustum.h"
#include "World/NodeStack.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "World/World"

#define COLLIDE_BOX_MARGIN  0.1f    /* a box stops this far before a side */

/* ---- small vector helpers ---- */

static Vec3 Add(Vec3 A, Vec3 B) { return { A.X + B.X, A.Y + B.Y, A.Z + B.Z }; }
static Vec3 Sub(Vec3 A, Vec3 B) { return { A.X - B.X, A.Y - B.Y, A.Z - B.Z }; }
static Vec3 Scale(Vec3 A, float S) { return { A.X * S, A.Y * S, A.Z * S }; }
static Vec3 Lerp(Vec3 A, Vec3 B, float T) { return Add(A, Scale(Sub(B, A), T)); }
static float Dot(Vec3 A, Vec3 B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
static float Length(Vec3 A) { return sqrtf(Dot(A, A)); }

/* Into a model's space: Origin + M^t (P - Origin - T). */
static Vec3 ToModel(const WorldModel *M, Vec3 P)
{
    Vec3 Out;
    Model_PointToModel(M, &P, &Out);
    return Out;
}

static Vec3 ToWorld(const WorldModel *M, Vec3 P)
{
    Vec3 Out;
    Model_PointToWorld(M, &P, &Out);
    return Out;
}

/* A model-space plane in world space. */
static Plane PlaneToWorld(const WorldModel *M, Vec3 Normal, float Dist)
{
    Plane Out;
    memset(&Out, 0, sizeof(Out));
    Vec3 OnPlane = ToWorld(M, Scale(Normal, Dist));
    Transform_Rotate(&M->XForm, &Normal, &Out.Normal);
    Out.Dist = Dot(Out.Normal, OnPlane);
    Out.Type = 3;                       /* general: a turned axis is no longer one */
    return Out;
}

static void BoundsOf(Vec3 A, Vec3 B, Vec3 Mins, Vec3 Maxs, float Grow, Box3 *Out)
{
    Out->Min = { fminf(A.X, B.X) + Mins.X - Grow, fminf(A.Y, B.Y) + Mins.Y - Grow, fminf(A.Z, B.Z) + Mins.Z - Grow };
    Out->Max = { fmaxf(A.X, B.X) + Maxs.X + Grow, fmaxf(A.Y, B.Y) + Maxs.Y + Grow, fmaxf(A.Z, B.Z) + Maxs.Z + Grow };
}

static int ModelBoxMeets(const WorldModel *M, const Box3 *B)
{
    return !(B->Max.X < M->WorldMins.X || B->Min.X > M->WorldMaxs.X || B->Max.Y < M->WorldMins.Y ||
             B->Min.Y > M->WorldMaxs.Y || B->Max.Z < M->WorldMins.Z || B->Min.Z > M->WorldMaxs.Z);
}

/* ---- rays ---- */

/* A ray's pending stretch: the part [F0, F1] of the whole ray, from A to B,
   still to be traced below Node; EntryNode and EntrySide name the plane
   crossed at F0 (-1: F0 is where this trace began, nothing was crossed). */
typedef struct RaySpan {
    int32_t Node;
    float   F0, F1;
    Vec3    A, B;
    int32_t EntryNode, EntrySide;
} RaySpan;

typedef struct RayHit {
    float   F;                  /* of the whole ray */
    Vec3    At;
    int32_t Node, Side;         /* Node -1: solid where the trace began */
} RayHit;

typedef struct RayTrace {
    const BspData *Bsp;
    uint32_t       Mask;
    int            HasImpact;
    Vec3           Impact;
    int32_t        Node, Side;
    float          Ratio;
} RayTrace;

/* Stretches lying in a plane inside stretches lying in a plane: a ray
   along a line where several planes meet.  Deeper than this the stretch
   goes to the front side alone. */
#define RAY_PLANE_NESTING   3
#define RAY_PLANE_ROUNDS    16
#define RAY_SAME_POINT      1e-6f

static int RayFirstSolid(const RayTrace *R, const RaySpan *From, int Nesting, RayHit *Hit);

static RaySpan SpanFrom(const RaySpan *S, int32_t Node, float F, const RayHit *Entry)
{
    float   Part = S->F1 > S->F0 ? (F - S->F0) / (S->F1 - S->F0) : 0.0f;
    RaySpan Out = { Node, F, S->F1, Lerp(S->A, S->B, Part), S->B, S->EntryNode, S->EntrySide };
    if (Entry) {
        Out.A = Entry->At;
        Out.EntryNode = Entry->Node;
        Out.EntrySide = Entry->Side;
    }
    return Out;
}

/* A stretch lying exactly in a node's plane is on neither side: a point of
   it is solid only where both sides are.  Each round finds the first solid
   point of each side from Cursor on; where they agree the stretch is
   blocked, otherwise the cursor moves on to the later of the two. */
static int RayInPlane(const RayTrace *R, const RaySpan *S, const BspNode *N, int Nesting, RayHit *Hit)
{
    RaySpan Cursor = *S;
    for (int Round = 0; Round < RAY_PLANE_ROUNDS; Round++) {
        RaySpan Front = Cursor, Back = Cursor;
        RayHit  HF, HB;
        Front.Node = N->Children[0];
        Back.Node = N->Children[1];
        if (!RayFirstSolid(R, &Front, Nesting, &HF) || !RayFirstSolid(R, &Back, Nesting, &HB))
            return 0;
        const RayHit *Later = HF.F >= HB.F ? &HF : &HB;
        if (fabsf(HF.F - HB.F) <= RAY_SAME_POINT) {
            *Hit = *Later;
            if (Hit->Node < 0 && (HF.Node >= 0 || HB.Node >= 0))
                *Hit = HF.Node >= 0 ? HF : HB;
            return 1;
        }
        Cursor = SpanFrom(S, -1, Later->F, Later);
    }
    return 0;
}

/* The first point of the stretch that lies in a leaf whose contents meet
   the mask.  The tree is walked near side first with the far parts kept
   on an explicit stack, so leaves are met in order along the ray however
   deep the tree. */
static int RayFirstSolid(const RayTrace *R, const RaySpan *From, int Nesting, RayHit *Hit)
{
    NodeStack Pending;
    RaySpan   S;
    int       Found = 0;
    NodeStack_Init(&Pending, sizeof(RaySpan));
    NodeStack_Push(&Pending, From);
    while (!Found && NodeStack_Pop(&Pending, &S)) {
        while (S.Node >= 0) {
            const BspNode *N = &R->Bsp->Nodes[S.Node];
            const Plane   *P = &R->Bsp->Planes[N->PlaneNum];
            float DA = Plane_Distance(P, &S.A), DB = Plane_Distance(P, &S.B);
            if (DA == 0 && DB == 0 && Nesting < RAY_PLANE_NESTING) {
                Found = RayInPlane(R, &S, N, Nesting + 1, Hit);
                break;
            }
            if (DA >= 0 && DB >= 0) {
                S.Node = N->Children[0];
                continue;
            }
            /* a stretch that starts on the plane and goes behind it crosses
               it where it starts: a ray from a floor's surface downward
               hits that floor */
            if (DA < 0 && DB <= 0) {
                S.Node = N->Children[1];
                continue;
            }
            int     Side = DA < 0;
            float   T = DA / (DA - DB);
            Vec3    M = Lerp(S.A, S.B, T);
            float   F = S.F0 + (S.F1 - S.F0) * T;
            RaySpan Far = { N->Children[1 - Side], F, S.F1, M, S.B, S.Node, Side };
            if (!NodeStack_Push(&Pending, &Far))
                break;
            S.Node = N->Children[Side];
            S.F1 = F;
            S.B = M;
        }
        if (Found || S.Node >= 0)
            continue;
        if ((uint32_t)R->Bsp->Leaves[-(S.Node + 1)].Contents & R->Mask) {
            Hit->F = S.F0;
            Hit->At = S.A;
            Hit->Node = S.EntryNode;
            Hit->Side = S.EntrySide;
            Found = 1;
        }
    }
    NodeStack_Free(&Pending);
    return Found;
}

/* Whether the segment A-B meets solid below Node; the first plane it
   crosses into solid is recorded as the impact, with Ratio the fraction
   of the whole segment.  Solid where the segment starts is a hit without
   an impact. */
static int RayTree(RayTrace *R, Vec3 A, Vec3 B, int32_t Node)
{
    RaySpan S = { Node, 0.0f, 1.0f, A, B, -1, 0 };
    RayHit  Hit;
    if (!RayFirstSolid(R, &S, 0, &Hit))
        return 0;
    if (Hit.Node >= 0 && !R->HasImpact) {
        R->HasImpact = 1;
        R->Impact = Hit.At;
        R->Node = Hit.Node;
        R->Side = Hit.Side;
        R->Ratio = Hit.F;
    }
    return 1;
}

/* A ray through one model: 1 with an impact in world space. */
static int RayModel(World *W, const WorldModel *M, Vec3 Start, Vec3 End, uint32_t Mask, RayTrace *R)
{
    memset(R, 0, sizeof(*R));
    R->Bsp = &W->Bsp;
    R->Mask = Mask;
    int32_t Root = M->FileModel ? M->FileModel->RootNode : W->Bsp.Models[0].RootNode;
    if (!RayTree(R, ToModel(M, Start), ToModel(M, End), Root) || !R->HasImpact)
        return 0;
    R->Impact = ToWorld(M, R->Impact);
    return 1;
}

static int RayModels(World *W, Vec3 Start, Vec3 End, uint32_t Mask, uint32_t Flags,
                     WorldCollisionFilter Filter, void *Context, CollisionResult *Result, float *Best)
{
    Box3 Bounds;
    BoundsOf(Start, End, { 0, 0, 0 }, { 0, 0, 0 }, 1.0f, &Bounds);
    int Hit = 0;
    for (int32_t I = 0; I < W->NumModels; I++) {
        WorldModel *M = &W->Models[I];
        if ((Filter && !Filter(M, nullptr, Context)) || !ModelBoxMeets(M, &Bounds))
            continue;
        RayTrace R;
        if (RayModel(W, M, Start, End, Mask, &R)) {
            float Distance = Length(Sub(R.Impact, Start));
            if (Distance < *Best) {
                const Plane *P = &W->Bsp.Planes[W->Bsp.Nodes[R.Node].PlaneNum];
                Vec3  Normal = R.Side ? Scale(P->Normal, -1) : P->Normal;
                float Dist = R.Side ? -P->Dist : P->Dist;
                *Best = Distance;
                Result->Model = M;
                Result->Actor = nullptr;
                Result->Impact = R.Impact;
                Result->Ratio = R.Ratio;
                Result->Plane = PlaneToWorld(M, Normal, Dist);
                Hit = 1;
            }
        }
        if (Flags & WORLD_COLLIDE_FIRST)
            break;
    }
    return Hit;
}

/* ---- boxes ---- */

typedef struct BoxTrace {
    const BspData *Bsp;
    Vec3           Mins, Maxs;
    Vec3           Start, End;          /* model space */
    uint32_t       Mask;
    Box3           Reach;
    float          Best;                /* nearest impact of this model */
    int            StartSolid;          /* the box starts inside a solid leaf */
    Vec3           Impact;
    Vec3           Normal;
    float          Dist;
} BoxTrace;

/* A leaf side as the plane of its solid, pushed out by the box. */
static void PushedSide(const BoxTrace *T, const BspLeafSide *S, Vec3 *Normal, float *Dist)
{
    const Plane *P = &T->Bsp->Planes[S->PlaneNum];
    *Normal = S->PlaneSide ? Scale(P->Normal, -1) : P->Normal;
    *Dist = S->PlaneSide ? -P->Dist : P->Dist;
    *Dist -= Normal->X * (Normal->X > 0 ? T->Mins.X : T->Maxs.X) +
             Normal->Y * (Normal->Y > 0 ? T->Mins.Y : T->Maxs.Y) +
             Normal->Z * (Normal->Z > 0 ? T->Mins.Z : T->Maxs.Z);
}

/* A box against one solid leaf: the leaf's volume is where the box's
   reference point lies behind every side pushed out by the box.  The move
   enters the volume at the deepest crossing of a side it comes in
   through and leaves it at the first crossing of a side it goes out
   through; it meets the volume when it enters before it leaves.  Sides
   are met COLLIDE_BOX_MARGIN early, so a box comes to rest that far
   before a side; a start within the margin is outside (a box at rest
   pushing on is stopped at once), a start behind every side is inside. */
static void SweepLeaf(BoxTrace *T, int32_t Leaf, void *)
{
    const BspLeaf *L = &T->Bsp->Leaves[Leaf];
    /* a leaf without sides has no volume to trace against */
    if (!((uint32_t)L->Contents & T->Mask) || L->NumSides <= 0)
        return;
    float Enter = -FLT_MAX, Leave = FLT_MAX, EnterDist = 0;
    Vec3  EnterNormal = { 0, 0, 0 };
    int   StartsOut = 0;
    for (int32_t I = 0; I < L->NumSides; I++) {
        Vec3  N;
        float D;
        PushedSide(T, &T->Bsp->LeafSides[L->FirstSide + I], &N, &D);
        float DS = Dot(N, T->Start) - D, DE = Dot(N, T->End) - D;
        if (DS >= 0) {
            StartsOut = 1;
            if (DE >= COLLIDE_BOX_MARGIN || DE >= DS)
                return;                 /* stays out on this side */
            float F = (DS - COLLIDE_BOX_MARGIN) / (DS - DE);
            if (F > Enter) {
                Enter = F;
                EnterNormal = N;
                EnterDist = D;
            }
        } else if (DE >= 0) {
            Leave = fminf(Leave, (DS + COLLIDE_BOX_MARGIN) / (DS - DE));
        }
    }
    if (!StartsOut) {
        T->StartSolid = 1;
        return;
    }
    if (Enter >= Leave)
        return;
    float F = fmaxf(0.0f, Enter);
    Vec3  M = Lerp(T->Start, T->End, F);
    float Distance = Length(Sub(M, T->Start));
    if (Distance < T->Best) {
        T->Best = Distance;
        T->Impact = M;
        T->Normal = EnterNormal;
        T->Dist = EnterDist;
    }
}

/* Every leaf the box reaches whose contents meet the mask; the sides not
   yet walked wait on an explicit stack, so any depth of tree is walked. */
typedef void (*LeafVisit)(BoxTrace *T, int32_t Leaf, void *Context);

typedef struct BoxWalk {
    BoxTrace *T;
    LeafVisit Visit;
    void     *Context;
} BoxWalk;

static int BoxSides(const BspNode *N, void *Context)
{
    const BoxTrace *T = ((const BoxWalk *)Context)->T;
    int Side = Frustum_TestBoxPlane(&T->Bsp->Planes[N->PlaneNum], &T->Reach);
    if (Side == FRUSTUM_BOX_FRONT)
        return NODESTACK_FRONT;
    if (Side == FRUSTUM_BOX_BEHIND)
        return NODESTACK_BACK;
    return NODESTACK_FRONT | NODESTACK_BACK;
}

static void BoxLeaf(int32_t Leaf, void *Context)
{
    BoxWalk *Walk = (BoxWalk *)Context;
    Walk->Visit(Walk->T, Leaf, Walk->Context);
}

/* A walk cut short by lack of memory may have missed a wall: the box is
   then held where it is rather than let through. */
static void WalkBox(BoxTrace *T, int32_t Root, LeafVisit Visit, void *Context)
{
    BoxWalk Walk = { T, Visit, Context };
    if (!NodeStack_WalkTree(T->Bsp->Nodes, Root, BoxSides, BoxLeaf, &Walk))
        T->StartSolid = 1;
}

static int BoxModels(World *W, const Vec3 *Mins, const Vec3 *Maxs, Vec3 Start, Vec3 End, uint32_t Mask,
                     uint32_t Flags, WorldCollisionFilter Filter, void *Context, CollisionResult *Result,
                     float *Best)
{
    Box3 Bounds;
    BoundsOf(Start, End, *Mins, *Maxs, 1.0f, &Bounds);
    int Hit = 0;
    for (int32_t I = 0; I < W->NumModels; I++) {
        WorldModel *M = &W->Models[I];
        if ((Filter && !Filter(M, nullptr, Context)) || !ModelBoxMeets(M, &Bounds))
            continue;
        BoxTrace T;
        memset(&T, 0, sizeof(T));
        T.Bsp = &W->Bsp;
        T.Mins = *Mins;
        T.Maxs = *Maxs;
        T.Start = ToModel(M, Start);
        T.End = ToModel(M, End);
        T.Mask = Mask;
        T.Best = FLT_MAX;
        BoundsOf(T.Start, T.End, *Mins, *Maxs, 1.0f, &T.Reach);
        WalkBox(&T, M->FileModel->RootNode, SweepLeaf, nullptr);
        if (T.StartSolid) {
            /* nowhere to go: the caller keeps the box where it is */
            *Best = 0;
            Result->Model = M;
            Result->Actor = nullptr;
            Result->Impact = Start;
            Result->Ratio = 0;
            memset(&Result->Plane, 0, sizeof(Result->Plane));
            Result->StartSolid = 1;
            return 1;
        }
        if (T.Best < FLT_MAX) {
            Vec3  Impact = ToWorld(M, T.Impact);
            float Distance = Length(Sub(Impact, Start));
            if (Distance < *Best) {
                *Best = Distance;
                Result->Model = M;
                Result->Actor = nullptr;
                Result->Impact = Impact;
                float Total = Length(Sub(End, Start));
                Result->Ratio = Total > 0 ? Distance / Total : 0;
                Result->Plane = PlaneToWorld(M, T.Normal, T.Dist);
                Hit = 1;
            }
        }
        if (Flags & WORLD_COLLIDE_FIRST)
            break;
    }
    return Hit;
}

/* ---- actors ---- */

/* The box of the I-th actor when it takes part in a query with these user
   flags and passes the filter. */
static int ActorCandidate(World *W, int32_t I, uint32_t UserFlags, WorldCollisionFilter Filter, void *Context,
                          Box3 *Box)
{
    const WorldActor *E = &W->Actors[I];
    if (!(E->Flags & WORLD_OBJ_COLLIDE) || !(E->UserFlags & UserFlags))
        return 0;
    if (Filter && !Filter(nullptr, E->Actor, Context))
        return 0;
    return Actor_GetExtBox(E->Actor, Box);
}

static int BoxesMeet(const Box3 *A, const Box3 *B)
{
    return Box3_Intersect(A, B, nullptr);
}

static int TraceActors(World *W, const Vec3 *Mins, const Vec3 *Maxs, Vec3 Start, Vec3 End, uint32_t Flags,
                       uint32_t UserFlags, WorldCollisionFilter Filter, void *Context, CollisionResult *Result,
                       float *Best)
{
    Vec3 Zero = { 0, 0, 0 };
    Vec3 Lo = Mins ? *Mins : Zero, Hi = Maxs ? *Maxs : Zero;
    Box3 Bounds;
    BoundsOf(Start, End, Lo, Hi, 1.0f, &Bounds);
    float Total = Length(Sub(End, Start));
    int   Hit = 0;
    for (int32_t I = 0; I < W->NumActors; I++) {
        Box3 Box;
        if (!ActorCandidate(W, I, UserFlags, Filter, Context, &Box) || !BoxesMeet(&Box, &Bounds))
            continue;
        Box.Min = Sub(Box.Min, Hi);
        Box.Max = Sub(Box.Max, Lo);
        float T;
        Vec3  Normal;
        if (Box3_RayHit(&Box, &Start, &End, &T, &Normal)) {
            T = fminf(1.0f, fmaxf(0.0f, T));
            if (T * Total < *Best) {
                *Best = T * Total;
                Result->Model = nullptr;
                Result->Actor = W->Actors[I].Actor;
                Result->Impact = Lerp(Start, End, T);
                Result->Ratio = T;
                memset(&Result->Plane, 0, sizeof(Result->Plane));
                Result->Plane.Normal = Normal;
                Result->Plane.Dist = Dot(Normal, Result->Impact);
                Result->Plane.Type = Normal.X > 0 ? PLANE_TYPE_X : Normal.Y > 0 ? PLANE_TYPE_Y
                                   : Normal.Z > 0 ? PLANE_TYPE_Z : PLANE_TYPE_GENERAL;
                Hit = 1;
            }
        }
        if (Flags & WORLD_COLLIDE_FIRST)
            break;
    }
    return Hit;
}

int World_Collision(World *W, const Vec3 *Mins, const Vec3 *Maxs, const Vec3 *Start, const Vec3 *End,
                    uint32_t ContentsMask, uint32_t Flags, uint32_t UserFlags, WorldCollisionFilter Filter,
                    void *Context, CollisionResult *Result)
{
    if (!Result)
        return 0;
    memset(Result, 0, sizeof(*Result));
    if (!W || !Start || !End)
        return 0;
    float Best = FLT_MAX;
    int   Box = Mins && Maxs, Hit = 0;
    if (Flags & WORLD_COLLIDE_MODELS) {
        if (Box)
            Hit = BoxModels(W, Mins, Maxs, *Start, *End, ContentsMask, Flags, Filter, Context, Result, &Best);
        else
            Hit = RayModels(W, *Start, *End, ContentsMask, Flags, Filter, Context, Result, &Best);
    }
    /* the nearest of models and actors wins */
    if (Flags & WORLD_COLLIDE_ACTORS)
        Hit |= TraceActors(W, Box ? Mins : nullptr, Box ? Maxs : nullptr, *Start, *End, Flags, UserFlags, Filter,
                           Context, Result, &Best);
    return Hit;
}

/* ---- contents ---- */

typedef struct ContentsVisit {
    Vec3    Pos;
    int32_t Contents;
} ContentsVisit;

static int InsidePushedSides(BoxTrace *T, const BspLeaf *L, Vec3 P)
{
    for (int32_t S = 0; S < L->NumSides; S++) {
        Vec3  N;
        float D;
        PushedSide(T, &T->Bsp->LeafSides[L->FirstSide + S], &N, &D);
        if (Dot(N, P) - D >= 0)
            return 0;
    }
    return 1;
}

static void ContentsLeaf(BoxTrace *T, int32_t Leaf, void *Context)
{
    ContentsVisit *C = (ContentsVisit *)Context;
    const BspLeaf *L = &T->Bsp->Leaves[Leaf];
    if (L->Contents && InsidePushedSides(T, L, C->Pos))
        C->Contents |= L->Contents;
}

/* The first taking-part actor whose box, grown by one unit, meets Query. */
static struct Actor *ActorAt(World *W, const Box3 *Query, uint32_t UserFlags, WorldCollisionFilter Filter,
                             void *Context)
{
    for (int32_t I = 0; I < W->NumActors; I++) {
        Box3 Box;
        if (!ActorCandidate(W, I, UserFlags, Filter, Context, &Box))
            continue;
        Box.Min = Sub(Box.Min, { 1, 1, 1 });
        Box.Max = Add(Box.Max, { 1, 1, 1 });
        if (BoxesMeet(&Box, Query))
            return W->Actors[I].Actor;
    }
    return nullptr;
}

int World_GetContents(World *W, const Vec3 *Pos, const Vec3 *Mins, const Vec3 *Maxs, uint32_t Flags,
                      uint32_t UserFlags, WorldCollisionFilter Filter, void *Context, ContentsResult *Result)
{
    if (!Result)
        return 0;
    memset(Result, 0, sizeof(*Result));
    if (!W || !Pos)
        return 0;
    Vec3 Zero = { 0, 0, 0 };
    Vec3 Lo = Mins ? *Mins : Zero, Hi = Maxs ? *Maxs : Zero;
    Box3 Query;
    BoundsOf(*Pos, *Pos, Lo, Hi, 0.0f, &Query);
    if (Flags & WORLD_COLLIDE_ACTORS)
        Result->Actor = ActorAt(W, &Query, UserFlags, Filter, Context);
    for (int32_t I = 0; I < W->NumModels && (Flags & WORLD_COLLIDE_MODELS); I++) {
        WorldModel *M = &W->Models[I];
        if ((Filter && !Filter(M, nullptr, Context)) || (I > 0 && !ModelBoxMeets(M, &Query)))
            continue;
        BoxTrace T;
        memset(&T, 0, sizeof(T));
        T.Bsp = &W->Bsp;
        T.Mins = Lo;
        T.Maxs = Hi;
        ContentsVisit C = { ToModel(M, *Pos), 0 };
        BoundsOf(C.Pos, C.Pos, Lo, Hi, 0.0f, &T.Reach);
        WalkBox(&T, M->FileModel->RootNode, ContentsLeaf, &C);
        Result->Contents |= C.Contents;
        if (C.Contents && (!Result->Model || (C.Contents & BSP_CONTENTS_SHADOW)))
            Result->Model = M;
        if (Flags & WORLD_COLLIDE_FIRST)
            break;
    }
    return Result->Contents != 0 || Result->Actor;
}

/* ---- lighting's and placement queries ---- */

int World_RayBlocked(World *W, const Vec3 *From, const Vec3 *To)
{
    if (!W || !From || !To)
        return 0;
    RayTrace R;
    memset(&R, 0, sizeof(R));
    R.Bsp = &W->Bsp;
    R.Mask = BSP_CONTENTS_SHADOW;
    return RayTree(&R, *From, *To, W->Bsp.Models[0].RootNode);
}

int World_RayHitWorld(World *W, const Vec3 *From, const Vec3 *To, Vec3 *Impact, int32_t *Node,
                      int32_t *PlaneNum, int32_t *Side)
{
    if (!W || !From || !To)
        return 0;
    for (int32_t I = 0; I < W->NumModels; I++) {
        RayTrace R;
        if (!RayModel(W, &W->Models[I], *From, *To, BSP_CONTENTS_SHADOW, &R))
            continue;
        if (Impact)
            *Impact = R.Impact;
        if (Node)
            *Node = R.Node;
        if (PlaneNum)
            *PlaneNum = W->Bsp.Nodes[R.Node].PlaneNum;
        if (Side)
            *Side = R.Side;
        return 1;
    }
    return 0;
}

static void DebugLeaf(BoxTrace *T, int32_t Leaf, void *Context)
{
    if (InsidePushedSides(T, &T->Bsp->Leaves[Leaf], *(const Vec3 *)Context))
        fprintf(stderr, "Leaf : %d\n", (int)Leaf);
}

void World_DebugLeaves(World *W, const Vec3 *Pos, const Vec3 *Mins, const Vec3 *Maxs)
{
    if (!W || !Pos)
        return;
    Vec3     Zero = { 0, 0, 0 };
    BoxTrace T;
    memset(&T, 0, sizeof(T));
    T.Bsp = &W->Bsp;
    T.Mins = Mins ? *Mins : Zero;
    T.Maxs = Maxs ? *Maxs : Zero;
    BoundsOf(*Pos, *Pos, T.Mins, T.Maxs, 0.0f, &T.Reach);
    WalkBox(&T, W->Bsp.Models[0].RootNode, DebugLeaf, (void *)Pos);
}
