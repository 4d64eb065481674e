/*
 * Collision queries on a built level: rays against a brute-force test on
 * the map's own brushes, boxes against walls with their margin, a moved
 * door, a water volume, contents, the shadow test and the placement ray.
 */
#include "WorldTestSupport.h"

#include "Support/Box3.h"
#include "Support/Pool.h"

#include <gtest/gtest.h>

#include <math.h>
#include <random>

namespace {

struct MapBox {
    float x0, y0, z0, x1, y1, z1;
};

/* The solid brushes of TwoRoomsMap (water is not solid), in map axes. */
const MapBox kSolids[] = {
    { -272, -144, -16, 272, 144, 0 }, { -272, -144, 128, 272, 144, 144 }, { -272, -144, 0, -256, 144, 128 },
    { 256, -144, 0, 272, 144, 128 },  { -256, -144, 0, 256, -128, 128 },  { -256, 128, 0, 256, 144, 128 },
    { -16, -128, 0, 16, -32, 128 },   { -16, 32, 0, 16, 128, 128 },       { -16, -32, 96, 16, 32, 128 },
    { -4, -32, 0, 4, 32, 96 },        /* the door, model 1, where it was built */
};

Box3 EngineBox(const MapBox &b, float grow = 0)
{
    Box3 out;
    out.Min = { b.x0 - grow, b.z0 - grow, -b.y1 - grow };
    out.Max = { b.x1 + grow, b.z1 + grow, -b.y0 + grow };
    return out;
}

/* Nearest entry of the segment into any solid; -1 when none. */
float BruteForce(Vec3 a, Vec3 b, float grow, Vec3 *normal)
{
    float best = -1;
    for (const MapBox &m : kSolids) {
        Box3 box = EngineBox(m, grow);
        float t;
        Vec3  n;
        if (Box3_RayHit(&box, &a, &b, &t, &n) && (best < 0 || t < best)) {
            best = t;
            if (normal)
                *normal = n;
        }
    }
    return best;
}

bool InsideAny(Vec3 p, float grow)
{
    for (const MapBox &m : kSolids) {
        Box3 box = EngineBox(m, grow);
        if (Box3_ContainsPoint(&box, &p))
            return true;
    }
    return false;
}

float Distance(Vec3 a, Vec3 b)
{
    return sqrtf((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y) + (a.Z - b.Z) * (a.Z - b.Z));
}

class CollisionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bytes = new std::vector<uint8_t>(BuildLevelBytes(TwoRoomsMap())); }
    static void TearDownTestSuite()
    {
        delete bytes;
        VFS_ReleaseRegistry();
    }
    void SetUp() override
    {
        ErrorLog_Clear();
        w = CreateWorldFromBytes(*bytes);
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        World_Free(w);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }
    bool Ray(Vec3 a, Vec3 b, CollisionResult &r, uint32_t mask = WORLD_CONTENTS_SOLID, uint32_t flags = WORLD_COLLIDE_MODELS)
    {
        return World_Collision(w, nullptr, nullptr, &a, &b, mask, flags, 0, nullptr, nullptr, &r) != 0;
    }
    bool Sweep(Vec3 a, Vec3 b, float half, CollisionResult &r)
    {
        Vec3 mins = { -half, -half, -half }, maxs = { half, half, half };
        return World_Collision(w, &mins, &maxs, &a, &b, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, nullptr,
                               nullptr, &r) != 0;
    }
    static std::vector<uint8_t> *bytes;
    World *w = nullptr;
};

std::vector<uint8_t> *CollisionTest::bytes = nullptr;

TEST_F(CollisionTest, RaysAgreeWithTheBrushes)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> x(-300, 300), y(-20, 150), z(-170, 170);
    int compared = 0, hits = 0;
    while (compared < 3000) {
        Vec3 a = { x(rng), y(rng), z(rng) }, b = { x(rng), y(rng), z(rng) };
        if (InsideAny(a, 0.05f) || a.X < -256 || a.X > 256 || a.Y < 0 || a.Y > 128 || a.Z < -128 || a.Z > 128)
            continue;
        /* segments that pass within a hair of an edge may go either way */
        float near = BruteForce(a, b, -0.02f, nullptr), far = BruteForce(a, b, 0.02f, nullptr);
        if ((near < 0) != (far < 0))
            continue;
        Vec3            normal = { 0, 0, 0 };
        float           t = BruteForce(a, b, 0, &normal);
        CollisionResult r;
        bool            hit = Ray(a, b, r);
        ASSERT_EQ(hit, t >= 0) << a.X << " " << a.Y << " " << a.Z << " -> " << b.X << " " << b.Y << " " << b.Z;
        compared++;
        if (!hit)
            continue;
        hits++;
        float length = Distance(a, b);
        EXPECT_NEAR(Distance(a, r.Impact), t * length, 0.05f);
        ASSERT_NE(r.Model, nullptr);
        /* the plane hit faces the ray's start and holds the impact */
        EXPECT_NEAR(r.Plane.Normal.X * r.Impact.X + r.Plane.Normal.Y * r.Impact.Y + r.Plane.Normal.Z * r.Impact.Z,
                    r.Plane.Dist, 0.05f);
        EXPECT_GT(r.Plane.Normal.X * normal.X + r.Plane.Normal.Y * normal.Y + r.Plane.Normal.Z * normal.Z, 0.99f);
    }
    EXPECT_GT(hits, 1000);
}

TEST_F(CollisionTest, RayAgainstWallFloorAndDoor)
{
    CollisionResult r;
    /* west wall from inside the west room */
    ASSERT_TRUE(Ray(MapPoint(-128, 0, 32), MapPoint(-400, 0, 32), r));
    EXPECT_NEAR(r.Impact.X, -256, 1e-3);
    EXPECT_FLOAT_EQ(r.Plane.Normal.X, 1);
    EXPECT_EQ(r.Model, &w->Models[0]);
    /* floor */
    ASSERT_TRUE(Ray(MapPoint(-128, 50, 64), MapPoint(-128, 50, -64), r));
    EXPECT_NEAR(r.Impact.Y, 0, 1e-3);
    EXPECT_FLOAT_EQ(r.Plane.Normal.Y, 1);
    /* the door where it was built, then where it is moved */
    ASSERT_TRUE(Ray(MapPoint(-128, 0, 32), MapPoint(200, 0, 32), r));
    EXPECT_EQ(r.Model, &w->Models[1]);
    EXPECT_NEAR(r.Impact.X, -4, 1e-3);
    Transform x;
    Transform_SetTranslation(&x, 100, 0, 0);
    Model_SetXForm(w, &w->Models[1], &x);
    ASSERT_TRUE(Ray(MapPoint(-128, 0, 32), MapPoint(200, 0, 32), r));
    EXPECT_EQ(r.Model, &w->Models[1]);
    EXPECT_NEAR(r.Impact.X, 96, 1e-3);
    EXPECT_FLOAT_EQ(r.Plane.Normal.X, -1);
    EXPECT_NEAR(r.Plane.Dist, -96, 1e-3);
    /* a quarter turn about the vertical through its origin leaves the doorway free */
    Transform_SetYRotation(&x, (float)M_PI / 2);
    Model_SetXForm(w, &w->Models[1], &x);
    EXPECT_TRUE(Ray(MapPoint(-128, 0, 32), MapPoint(-40, 0, 32), r) == false);
    /* a filter that refuses every model but the world's */
    auto onlyWorld = [](WorldModel *m, struct Actor *, void *) { return m->Index == 0 ? 1 : 0; };
    Transform_SetIdentity(&x);
    Model_SetXForm(w, &w->Models[1], &x);
    Vec3 a = MapPoint(-128, 0, 32), b = MapPoint(400, 0, 32);
    ASSERT_TRUE(World_Collision(w, nullptr, nullptr, &a, &b, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, onlyWorld,
                                nullptr, &r));
    EXPECT_EQ(r.Model, &w->Models[0]);
    EXPECT_NEAR(r.Impact.X, 256, 1e-3);     /* through the doorway to the east wall */
    /* without the models flag nothing is tested */
    EXPECT_FALSE(Ray(a, b, r, WORLD_CONTENTS_SOLID, 0));
}

TEST_F(CollisionTest, WaterIsItsOwnContents)
{
    CollisionResult r;
    Vec3 above = MapPoint(192, 88, 64), below = MapPoint(192, 88, -8);
    ASSERT_TRUE(Ray(above, below, r, BSP_CONTENTS_WOBBLE));
    EXPECT_NEAR(r.Impact.Y, 32, 1e-3);
    EXPECT_FLOAT_EQ(r.Plane.Normal.Y, 1);
    ASSERT_TRUE(Ray(above, below, r));          /* solid only: through the water to the floor */
    EXPECT_NEAR(r.Impact.Y, 0, 1e-3);

    ContentsResult c;
    Vec3 inWater = MapPoint(192, 88, 16), inAir = MapPoint(-128, 0, 64), inWall = MapPoint(-264, 0, 64);
    EXPECT_TRUE(World_GetContents(w, &inWater, nullptr, nullptr, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &c));
    EXPECT_EQ(c.Contents, BSP_CONTENTS_WOBBLE);
    EXPECT_EQ(c.Model, &w->Models[0]);
    EXPECT_FALSE(World_GetContents(w, &inAir, nullptr, nullptr, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &c));
    EXPECT_EQ(c.Contents, 0);
    EXPECT_TRUE(World_GetContents(w, &inWall, nullptr, nullptr, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &c));
    EXPECT_EQ(c.Contents & 1, 1);
    /* a box around a point in the air that reaches into the water */
    Vec3 nearWater = MapPoint(192, 88, 40), mins = { -10, -10, -10 }, maxs = { 10, 10, 10 };
    EXPECT_TRUE(World_GetContents(w, &nearWater, &mins, &maxs, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &c));
    EXPECT_EQ(c.Contents, BSP_CONTENTS_WOBBLE);
    /* the door's volume counts with its model */
    Vec3 inDoor = MapPoint(0, 0, 32);
    EXPECT_TRUE(World_GetContents(w, &inDoor, nullptr, nullptr, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &c));
    EXPECT_EQ(c.Model, &w->Models[1]);
}

TEST_F(CollisionTest, BoxesStopShortOfWalls)
{
    CollisionResult r;
    /* a 32-unit cube moving west stops 0.1 before touching the wall */
    ASSERT_TRUE(Sweep(MapPoint(-100, 60, 40), MapPoint(-300, 60, 40), 16, r));
    EXPECT_NEAR(r.Impact.X, -256 + 16 + 0.1f, 1e-3);
    EXPECT_FLOAT_EQ(r.Plane.Normal.X, 1);
    /* ending 0.05 before contact is still a hit (the margin) */
    EXPECT_TRUE(Sweep(MapPoint(-100, 60, 40), MapPoint(-239.95f, 60, 40), 16, r));
    EXPECT_FALSE(Sweep(MapPoint(-100, 60, 40), MapPoint(-239.8f, 60, 40), 16, r));
    /* falling onto the floor */
    ASSERT_TRUE(Sweep(MapPoint(-100, 60, 60), MapPoint(-100, 60, -60), 8, r));
    EXPECT_NEAR(r.Impact.Y, 8.1f, 1e-3);
    EXPECT_FLOAT_EQ(r.Plane.Normal.Y, 1);
    /* through the doorway: the door stops the box, a moved door does not */
    ASSERT_TRUE(Sweep(MapPoint(-100, 0, 40), MapPoint(100, 0, 40), 8, r));
    EXPECT_EQ(r.Model, &w->Models[1]);
    EXPECT_NEAR(r.Impact.X, -4 - 8 - 0.1f, 1e-3);
    Transform x;
    Transform_SetTranslation(&x, 0, 200, 0);
    Model_SetXForm(w, &w->Models[1], &x);
    EXPECT_FALSE(Sweep(MapPoint(-100, 0, 40), MapPoint(100, 0, 40), 8, r));
    /* too big for the doorway: the frame stops it */
    EXPECT_TRUE(Sweep(MapPoint(-100, 0, 50), MapPoint(100, 0, 50), 40, r));
}

TEST_F(CollisionTest, ShadowAndPlacementRays)
{
    Vec3 west = MapPoint(-128, 0, 32), west2 = MapPoint(-200, 100, 100), east = MapPoint(128, 0, 32);
    EXPECT_FALSE(World_RayBlocked(w, &west, &west2));
    Vec3 wallA = MapPoint(-128, -120, 32), wallB = MapPoint(128, -120, 32);
    EXPECT_TRUE(World_RayBlocked(w, &wallA, &wallB));       /* the dividing wall */
    EXPECT_FALSE(World_RayBlocked(w, &west, &east));        /* the door is not model 0 */

    /* a segment wholly inside a wall: blocked, but no impact to report */
    Vec3 inA = MapPoint(-264, -50, 64), inB = MapPoint(-264, 50, 64);
    EXPECT_TRUE(World_RayBlocked(w, &inA, &inB));
    CollisionResult r;
    EXPECT_FALSE(Ray(inA, inB, r));

    Vec3    down = MapPoint(-100, 20, -50), impact;
    int32_t node = -1, plane = -1, side = -1;
    Vec3    up = MapPoint(-100, 20, 50);
    ASSERT_TRUE(World_RayHitWorld(w, &up, &down, &impact, &node, &plane, &side));
    EXPECT_NEAR(impact.Y, 0, 1e-3);
    EXPECT_EQ(w->Bsp.Nodes[node].PlaneNum, plane);
    const Plane &p = w->Bsp.Planes[plane];
    EXPECT_FLOAT_EQ(fabsf(p.Normal.Y), 1);
    EXPECT_EQ(side, p.Normal.Y > 0 ? 0 : 1);
    EXPECT_FALSE(World_RayHitWorld(w, &west, &west2, &impact, &node, &plane, &side));
}

TEST_F(CollisionTest, DebugLeavesNamesTheLeavesUnderABox)
{
    Vec3    p = MapPoint(-128, 0, 32);
    int32_t leaf;
    ASSERT_TRUE(World_GetLeaf(w, &p, &leaf));
    testing::internal::CaptureStderr();
    World_DebugLeaves(w, &p, nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("Leaf : " + std::to_string(leaf) + "\n"), std::string::npos) << out;
}

TEST(CollisionEmptyWorld, NothingToHit)
{
    World *w = World_Create(nullptr);
    ASSERT_NE(w, nullptr);
    Vec3 a = { 0, 0, 0 }, b = { 500, 0, 0 };
    CollisionResult r;
    EXPECT_FALSE(World_Collision(w, nullptr, nullptr, &a, &b, 0xFFFFFFFF, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &r));
    EXPECT_FALSE(World_RayBlocked(w, &a, &b));
    World_Free(w);
}

}
