/*
 * Actors in a world: the world's list with its references, the extents an
 * actor gets when it is placed, and actors in collision queries, hand-placed
 * in the two-room example level.
 */
#include "ActorGen.h"
#include "ActorTestSupport.h"
#include "Engine/BitmapList.h"
#include "WorldTestSupport.h"

#include "Actor/Actor.h"
#include "Support/Box3.h"
#include "Support/Pool.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace {

/* A definition whose body is one box from Min to Max on its root bone. */
ActorDef *BoxDef(Vec3 Min, Vec3 Max)
{
    Body   *B = Body_Create();
    int32_t Bone, Mat;
    EXPECT_EQ(Body_AddBone(B, -1, "root", nullptr, &Bone), 1);
    EXPECT_EQ(Body_AddMaterial(B, "crate", nullptr, 200, 200, 200, &Mat), 1);
    EXPECT_EQ(ActorGen_AddBox(B, Bone, &Min, &Max, Mat), 1);
    ActorDef *Def = ActorDef_Create();
    EXPECT_EQ(ActorDef_SetBody(Def, B), 1);
    return Def;
}

/* An instance standing at P (engine axes). */
Actor *PlacedAt(ActorDef *Def, Vec3 P)
{
    Actor    *A = Actor_Create(Def);
    Transform X;
    Transform_SetTranslation(&X, P.X, P.Y, P.Z);
    EXPECT_EQ(Actor_ClearPose(A, &X), 1);
    return A;
}

int32_t LiveInstances()
{
    int32_t Defs, Instances;
    Actor_GetLiveCounts(&Defs, &Instances);
    return Instances;
}

void ExpectBoxNear(const Box3 &A, const Box3 &B, float Tol = 1e-4f)
{
    EXPECT_NEAR(A.Min.X, B.Min.X, Tol);
    EXPECT_NEAR(A.Min.Y, B.Min.Y, Tol);
    EXPECT_NEAR(A.Min.Z, B.Min.Z, Tol);
    EXPECT_NEAR(A.Max.X, B.Max.X, Tol);
    EXPECT_NEAR(A.Max.Y, B.Max.Y, Tol);
    EXPECT_NEAR(A.Max.Z, B.Max.Z, Tol);
}

/* The two-room example level, with a 32 x 64 x 32 crate actor definition. */
class ActorWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Bytes = new std::vector<uint8_t>(BuildLevelBytes(ReadMapText("tworooms")));
    }
    static void TearDownTestSuite()
    {
        delete Bytes;
        VFS_ReleaseRegistry();
    }
    void SetUp() override
    {
        ErrorLog_Clear();
        W = CreateWorldFromBytes(*Bytes);
        ASSERT_NE(W, nullptr);
        Crate = BoxDef({ -16, 0, -16 }, { 16, 64, 16 });
        InstancesBefore = LiveInstances();
    }
    void TearDown() override
    {
        for (Actor *&A : Mine)
            Actor_Destroy(&A);
        World_Free(W);
        EXPECT_EQ(ActorDef_Destroy(&Crate), 1) << "an instance is left";
        EXPECT_EQ(LiveInstances(), InstancesBefore);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }
    /* A crate standing on the floor at map (X, Y), kept by the test and
       added to the world. */
    Actor *AddCrate(float X, float Y, uint32_t Flags = WORLD_OBJ_NORMAL | WORLD_OBJ_COLLIDE,
                    uint32_t UserFlags = 1)
    {
        Actor *A = PlacedAt(Crate, MapPoint(X, Y, 0));
        Mine.push_back(A);
        EXPECT_EQ(World_AddActor(W, A, Flags, UserFlags), 1);
        return A;
    }
    bool Ray(Vec3 A, Vec3 B, CollisionResult &R, uint32_t Flags = WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS,
             uint32_t UserFlags = 1, WorldCollisionFilter Filter = nullptr, void *Context = nullptr)
    {
        return World_Collision(W, nullptr, nullptr, &A, &B, WORLD_CONTENTS_SOLID, Flags, UserFlags, Filter, Context,
                               &R) != 0;
    }

    static std::vector<uint8_t> *Bytes;
    World              *W     = nullptr;
    ActorDef           *Crate = nullptr;
    std::vector<Actor *> Mine;
    int32_t             InstancesBefore = 0;
};

std::vector<uint8_t> *ActorWorld::Bytes = nullptr;

/* ---- the world's list ---- */

TEST_F(ActorWorld, AddedActorsAreHeldUntilRemoved)
{
    Actor *A = AddCrate(-300, 0), *B = AddCrate(-200, 0), *C = AddCrate(-100, 0);
    EXPECT_EQ(World_GetActorCount(W), 3);
    /* the world holds a reference: the game's destroy only drops its own */
    Actor *Copy = A;
    EXPECT_EQ(Actor_Destroy(&Copy), 0);
    Actor_AddRef(A);
    /* removing the middle one moves the last into its place */
    ASSERT_EQ(World_RemoveActor(W, B), 1);
    ASSERT_EQ(World_GetActorCount(W), 2);
    EXPECT_EQ(W->Actors[0].Actor, A);
    EXPECT_EQ(W->Actors[1].Actor, C);
    /* a removed actor is the game's alone again, and no longer in the world */
    EXPECT_EQ(Actor_GetMaterialCount(B), 0) << "its puppet for this world is gone";
    ErrorLog_Clear();
    EXPECT_EQ(World_RemoveActor(W, B), 0);
    EXPECT_EQ(World_SetActorFlags(W, B, WORLD_OBJ_COLLIDE), 0);
    EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{ -1, -1 }));
    EXPECT_EQ(World_GetActorCount(W), 2);
    ASSERT_EQ(World_SetActorFlags(W, C, WORLD_OBJ_MIRROR), 1);
    EXPECT_EQ(W->Actors[1].Flags, (uint32_t)WORLD_OBJ_MIRROR);
    EXPECT_EQ(W->Actors[1].UserFlags, 1u);
}

TEST_F(ActorWorld, RefusedAdds)
{
    Actor *A = AddCrate(-300, 0);
    ErrorLog_Clear();
    EXPECT_EQ(World_AddActor(W, A, 0, 0), 0) << "an actor is listed once";
    EXPECT_EQ(World_AddActor(W, nullptr, 0, 0), 0);
    EXPECT_EQ(World_AddActor(nullptr, A, 0, 0), 0);
    EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{ -1, -1, -1 }));
    EXPECT_EQ(World_GetActorCount(W), 1);
    /* a body with no triangles has no box to collide with: refused */
    ActorDef *Empty = ActorDef_Create();
    Body     *B     = Body_Create();
    Body_AddBone(B, -1, "root", nullptr, nullptr);
    ActorDef_SetBody(Empty, B);
    Actor *E = Actor_Create(Empty);
    ErrorLog_Clear();
    EXPECT_EQ(World_AddActor(W, E, WORLD_OBJ_COLLIDE, 1), 0);
    EXPECT_EQ(LoggedCodes().back(), -1);
    EXPECT_EQ(World_GetActorCount(W), 1);
    EXPECT_EQ(Actor_Destroy(&E), 1) << "no reference was kept";
    EXPECT_EQ(ActorDef_Destroy(&Empty), 1);
}

TEST_F(ActorWorld, AddSurvivesEveryAllocationFailure)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    ActorDef *Def = ActorGen_MakeFigureActor(&R);
    Actor    *A   = Actor_Create(Def);
    ASSERT_NE(A, nullptr);
    int Failed = FailEverywhere([&](int32_t Allowed) {
        ErrorLog_Clear();
        int Ok;
        {
            Starved S(Allowed);
            Ok = World_AddActor(W, A, WORLD_OBJ_NORMAL, 0);
        }
        if (!Ok) {
            EXPECT_EQ(LoggedCodes().back(), -1);
            EXPECT_EQ(World_GetActorCount(W), 0);
            EXPECT_EQ(Actor_GetMaterialCount(A), 0) << "no puppet left behind";
        }
        return Ok != 0;
    });
    EXPECT_GT(Failed, 1);
    EXPECT_EQ(World_GetActorCount(W), 1);
    EXPECT_EQ(World_RemoveActor(W, A), 1);
    EXPECT_EQ(Actor_Destroy(&A), 1);
    EXPECT_EQ(ActorDef_Destroy(&Def), 1);
}

TEST_F(ActorWorld, MaterialBitmapsAreTheWorldsWhileTheActorIsIn)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    ActorDef   *Def = ActorGen_MakeFigureActor(&R);
    Body       *B   = ActorDef_GetBody(Def);
    Bitmap     *Cloth = nullptr;
    for (int32_t I = 0; I < Body_GetMaterialCount(B) && !Cloth; I++)
        Body_GetMaterial(B, I, nullptr, &Cloth, nullptr, nullptr, nullptr);
    ASSERT_NE(Cloth, nullptr);
    BitmapRegistry *Reg = World_GetBitmapRegistry(W);
    Actor *A = Actor_Create(Def), *B2 = Actor_Create(Def);
    ASSERT_EQ(World_AddActor(W, A, WORLD_OBJ_NORMAL, 0), 1);
    ASSERT_EQ(World_AddActor(W, B2, WORLD_OBJ_NORMAL, 0), 1);
    EXPECT_EQ(BitmapRegistry_GetUses(Reg, Cloth), 2);
    ASSERT_EQ(World_RemoveActor(W, A), 1);
    EXPECT_EQ(BitmapRegistry_GetUses(Reg, Cloth), 1);
    EXPECT_EQ(Actor_Destroy(&A), 1);
    /* B2 stays in the world; the game still holds it too */
    Mine.push_back(B2);
    ActorDef_Destroy(&Def);        /* B2 keeps the definition alive */
}

TEST_F(ActorWorld, FreeingTheWorldReleasesItsActors)
{
    AddCrate(-300, 0);
    Actor *Held = AddCrate(-200, 0);
    Actor *Given = PlacedAt(Crate, MapPoint(-100, 0, 0));
    ASSERT_EQ(World_AddActor(W, Given, WORLD_OBJ_NORMAL, 0), 1);
    ASSERT_EQ(Actor_Destroy(&Given), 0) << "the world holds it";
    int32_t Before = LiveInstances();
    World_Free(W);
    W = nullptr;
    /* the actor only the world held is gone; the game's outlive the world
       and can still be placed in another */
    EXPECT_EQ(LiveInstances(), Before - 1);
    EXPECT_EQ(Actor_GetMaterialCount(Held), 0);
    W = CreateWorldFromBytes(*Bytes);
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(World_AddActor(W, Held, WORLD_OBJ_COLLIDE, 1), 1);
}

TEST_F(ActorWorld, APlacedActorGetsTheBoxOfItsBones)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    R.Height    = 64;
    ActorDef *Def = ActorGen_MakeFigureActor(&R);
    Actor    *A   = PlacedAt(Def, MapPoint(-200, 40, 0));
    ASSERT_EQ(Actor_SetPose(A, ActorDef_GetMotionByName(Def, "walk"), 0.25f, nullptr), 1);
    Box3 Dynamic, Ext, Overall;
    ASSERT_EQ(Actor_GetDynamicExtBox(A, &Dynamic), 1);
    ASSERT_EQ(World_AddActor(W, A, WORLD_OBJ_COLLIDE, 1), 1);
    ASSERT_EQ(Actor_GetExtBox(A, &Ext), 1);
    ExpectBoxNear(Ext, Dynamic);
    ASSERT_EQ(Body_GetBoneBoundingBox(ActorDef_GetBody(Def), -1, &Overall.Min, &Overall.Max), 1);
    ExpectBoxNear(Overall, Dynamic);
    EXPECT_GT(Ext.Max.Y - Ext.Min.Y, 50.0f);
    /* the box follows the root when the actor moves on */
    Transform Before, After, X;
    ASSERT_EQ(Actor_GetBoneTransformByIndex(A, -1, &Before), 1);
    Transform_SetTranslation(&X, 10, 0, -30);
    ASSERT_EQ(Actor_ClearPose(A, &X), 1);
    ASSERT_EQ(Actor_GetBoneTransformByIndex(A, -1, &After), 1);
    ExpectVecNear(After.T, 10, 0, -30);
    ASSERT_EQ(Actor_GetExtBox(A, &Ext), 1);
    Box3 Moved = Dynamic;
    Box3_Translate(&Moved, After.T.X - Before.T.X, After.T.Y - Before.T.Y, After.T.Z - Before.T.Z);
    ExpectBoxNear(Ext, Moved);
    EXPECT_EQ(World_RemoveActor(W, A), 1);
    Actor_Destroy(&A);
    ActorDef_Destroy(&Def);
}

/* ---- collision ---- */

TEST_F(ActorWorld, RaysStopAtTheNearestActorBox)
{
    Actor *Near = AddCrate(-300, 0), *Far = AddCrate(-150, 0);
    (void)Far;
    CollisionResult R;
    /* east along map x at knee height: the crate at -300 spans x -316..-284 */
    Vec3 A = MapPoint(-450, 0, 32), B = MapPoint(-50, 0, 32);
    ASSERT_TRUE(Ray(A, B, R));
    EXPECT_EQ(R.Actor, Near);
    EXPECT_EQ(R.Model, nullptr);
    EXPECT_EQ(R.Unused, nullptr);
    ExpectVecNear(R.Impact, -316, 32, 0, 1e-3f);
    ExpectVecNear(R.Plane.Normal, -1, 0, 0);
    EXPECT_NEAR(R.Plane.Dist, 316, 1e-3f);
    EXPECT_NEAR(R.Ratio, 134.0f / 400.0f, 1e-5f);
    /* from the other side the other crate is nearer */
    ASSERT_TRUE(Ray(B, A, R));
    EXPECT_EQ(R.Actor, Far);
    ExpectVecNear(R.Plane.Normal, 1, 0, 0);
    EXPECT_NEAR(R.Impact.X, -134, 1e-3f);
    /* a ray over their heads reaches the west wall */
    ASSERT_TRUE(Ray(MapPoint(-50, 0, 100), MapPoint(-600, 0, 100), R));
    EXPECT_EQ(R.Actor, nullptr);
    EXPECT_EQ(R.Model, &W->Models[0]);
    EXPECT_NEAR(R.Impact.X, -512, 1e-3f);
    /* straight down onto a crate's top */
    ASSERT_TRUE(Ray(MapPoint(-300, 0, 150), MapPoint(-300, 0, -50), R));
    EXPECT_EQ(R.Actor, Near);
    ExpectVecNear(R.Plane.Normal, 0, 1, 0);
    EXPECT_NEAR(R.Impact.Y, 64, 1e-3f);
    EXPECT_EQ(R.Plane.Type, PLANE_TYPE_Y);
    /* leaving a box is not hitting it: an actor moving out of its own box */
    EXPECT_FALSE(Ray(MapPoint(-300, 0, 32), MapPoint(-250, 0, 32), R, WORLD_COLLIDE_ACTORS));
}

TEST_F(ActorWorld, WallsInFrontOfActorsWin)
{
    /* a crate behind the dividing wall (x -16..16), seen from the west room */
    Actor *East = AddCrate(100, 150);
    CollisionResult R;
    ASSERT_TRUE(Ray(MapPoint(-200, 150, 32), MapPoint(200, 150, 32), R));
    EXPECT_EQ(R.Actor, nullptr);
    EXPECT_NEAR(R.Impact.X, -16, 1e-3f);
    /* with actors only, the wall is not tested */
    ASSERT_TRUE(Ray(MapPoint(-200, 150, 32), MapPoint(200, 150, 32), R, WORLD_COLLIDE_ACTORS));
    EXPECT_EQ(R.Actor, East);
    EXPECT_NEAR(R.Impact.X, 84, 1e-3f);
    /* models only: the wall */
    ASSERT_TRUE(Ray(MapPoint(-200, 150, 32), MapPoint(200, 150, 32), R, WORLD_COLLIDE_MODELS));
    EXPECT_EQ(R.Actor, nullptr);
}

TEST_F(ActorWorld, OnlyActorsThatTakePartAreHit)
{
    struct Case {
        const char *What;
        uint32_t    Flags, UserFlags, QueryFlags, QueryUser;
        bool        Hit;
    } Cases[] = {
        { "colliding, shared bit", WORLD_OBJ_COLLIDE, 0x6, WORLD_COLLIDE_ACTORS, 0x2, true },
        { "drawn but not colliding", WORLD_OBJ_NORMAL | WORLD_OBJ_MIRROR | WORLD_OBJ_ALWAYS, 0x6,
          WORLD_COLLIDE_ACTORS, 0x2, false },
        { "no shared bit", WORLD_OBJ_COLLIDE, 0x6, WORLD_COLLIDE_ACTORS, 0x9, false },
        { "no user flags", WORLD_OBJ_COLLIDE, 0, WORLD_COLLIDE_ACTORS, 0xFFFFFFFF, false },
        { "query without actors", WORLD_OBJ_COLLIDE, 0x6, WORLD_COLLIDE_MODELS, 0x2, false },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.What);
        Actor *A = PlacedAt(Crate, MapPoint(-300, 0, 0));
        ASSERT_EQ(World_AddActor(W, A, C.Flags, C.UserFlags), 1);
        CollisionResult R;
        ContentsResult  K;
        Vec3 From = MapPoint(-450, 0, 32), To = MapPoint(-200, 0, 32), Inside = MapPoint(-300, 0, 32);
        EXPECT_EQ(Ray(From, To, R, C.QueryFlags, C.QueryUser), C.Hit);
        EXPECT_EQ(R.Actor != nullptr, C.Hit);
        World_GetContents(W, &Inside, nullptr, nullptr, C.QueryFlags, C.QueryUser, nullptr, nullptr, &K);
        EXPECT_EQ(K.Actor != nullptr, C.Hit);
        /* the flags can change while it is in the world */
        ASSERT_EQ(World_SetActorFlags(W, A, C.Flags ^ WORLD_OBJ_COLLIDE), 1);
        if (C.Hit) {
            EXPECT_FALSE(Ray(From, To, R, C.QueryFlags, C.QueryUser));
        }
        ASSERT_EQ(World_RemoveActor(W, A), 1);
        Actor_Destroy(&A);
    }
}

TEST_F(ActorWorld, BoxesSweepAgainstActorsGrownByTheirSize)
{
    Actor *A = AddCrate(-300, 0);
    Vec3   Mins = { -8, -8, -8 }, Maxs = { 8, 8, 8 };
    Vec3   From = MapPoint(-450, 0, 32), To = MapPoint(-200, 0, 32);
    CollisionResult R;
    ASSERT_EQ(World_Collision(W, &Mins, &Maxs, &From, &To, WORLD_CONTENTS_SOLID,
                              WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, 1, nullptr, nullptr, &R),
              1);
    EXPECT_EQ(R.Actor, A);
    ExpectVecNear(R.Impact, -316 - 8, 32, 0, 1e-3f);
    ExpectVecNear(R.Plane.Normal, -1, 0, 0);
    /* a box passing just over the crate's top is not stopped; a ray that
       low would pass too, a box reaching down to it is stopped */
    Vec3 HighFrom = MapPoint(-450, 0, 73), HighTo = MapPoint(-200, 0, 73);
    EXPECT_EQ(World_Collision(W, &Mins, &Maxs, &HighFrom, &HighTo, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_ACTORS, 1,
                              nullptr, nullptr, &R),
              0);
    Vec3 LowFrom = MapPoint(-450, 0, 71), LowTo = MapPoint(-200, 0, 71);
    EXPECT_EQ(World_Collision(W, &Mins, &Maxs, &LowFrom, &LowTo, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_ACTORS, 1,
                              nullptr, nullptr, &R),
              1);
    EXPECT_FALSE(Ray(LowFrom, LowTo, R, WORLD_COLLIDE_ACTORS));
}

struct FilterLog {
    Actor                    *Refused = nullptr;
    std::vector<Actor *>      Actors;
    std::vector<WorldModel *> Models;
    bool                      BothGiven = false;
};

int LoggingFilter(WorldModel *Model, struct Actor *A, void *Context)
{
    FilterLog *L = (FilterLog *)Context;
    if (Model && A)
        L->BothGiven = true;
    if (A)
        L->Actors.push_back(A);
    if (Model)
        L->Models.push_back(Model);
    return A != L->Refused;
}

TEST_F(ActorWorld, TheFilterSeesEachActorAlone)
{
    Actor *Near = AddCrate(-300, 0), *Far = AddCrate(-150, 0);
    CollisionResult R;
    FilterLog       Log;
    Log.Refused = Near;
    Vec3 A = MapPoint(-450, 0, 32), B = MapPoint(-50, 0, 32);
    ASSERT_TRUE(Ray(A, B, R, WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, 1, LoggingFilter, &Log));
    EXPECT_EQ(R.Actor, Far);
    EXPECT_FALSE(Log.BothGiven);
    EXPECT_EQ(Log.Actors, (std::vector<Actor *>{ Near, Far }));
    EXPECT_FALSE(Log.Models.empty());
    /* contents: the refused actor is not reported */
    Vec3           In = MapPoint(-300, 0, 32);
    ContentsResult K;
    Log = FilterLog();
    Log.Refused = Near;
    EXPECT_EQ(World_GetContents(W, &In, nullptr, nullptr, WORLD_COLLIDE_ACTORS, 1, LoggingFilter, &Log, &K), 0);
    EXPECT_EQ(K.Actor, nullptr);
    /* stopping after the first actor tested: the nearer one from this side
       is never looked at */
    Log = FilterLog();
    EXPECT_TRUE(Ray(B, A, R, WORLD_COLLIDE_ACTORS | WORLD_COLLIDE_FIRST, 1, LoggingFilter, &Log));
    EXPECT_EQ(R.Actor, Near);
    EXPECT_EQ(Log.Actors, (std::vector<Actor *>{ Near }));
    EXPECT_TRUE(Log.Models.empty());
}

TEST_F(ActorWorld, ContentsFindActorsWithinOneUnit)
{
    Actor         *A = AddCrate(-300, 0);
    ContentsResult K;
    /* a point in the open room: no contents, no actor */
    Vec3 Open = MapPoint(-200, 0, 32);
    EXPECT_EQ(World_GetContents(W, &Open, nullptr, nullptr, WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, 1, nullptr,
                                nullptr, &K),
              0);
    /* the crate spans map x -316..-284; 0.5 beyond its side still counts */
    struct Case {
        float X;
        bool  Found;
    } Cases[] = { { -300, true }, { -283.5f, true }, { -283.1f, true }, { -282.5f, false }, { -317, true },
                  { -318, false } };
    for (const Case &C : Cases) {
        Vec3 P = MapPoint(C.X, 0, 32);
        EXPECT_EQ(World_GetContents(W, &P, nullptr, nullptr, WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, 1, nullptr,
                                    nullptr, &K) != 0,
                  C.Found)
            << C.X;
        EXPECT_EQ(K.Actor, C.Found ? A : nullptr) << C.X;
        EXPECT_EQ(K.Contents, 0) << C.X;
    }
    /* a box reaches further than its point */
    Vec3 P = MapPoint(-270, 0, 32), Mins = { -16, -16, -16 }, Maxs = { 16, 16, 16 };
    EXPECT_EQ(World_GetContents(W, &P, &Mins, &Maxs, WORLD_COLLIDE_ACTORS, 1, nullptr, nullptr, &K), 1);
    EXPECT_EQ(K.Actor, A);
    /* in the water beside an actor: both */
    Actor *Wader = AddCrate(-350, 200);
    Vec3   Wet   = MapPoint(-350, 200, 10);
    EXPECT_EQ(World_GetContents(W, &Wet, nullptr, nullptr, WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, 1, nullptr,
                                nullptr, &K),
              1);
    EXPECT_EQ(K.Actor, Wader);
    EXPECT_NE(K.Contents, 0);
}

} // namespace
