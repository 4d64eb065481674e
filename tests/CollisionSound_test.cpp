/*
 * Collision that holds up on real levels: a box that has come to rest at
 * its margin is still stopped by the surface, a box that starts inside
 * something solid stays put, sweeps stop where the box first meets solid
 * (checked by stepping the box's contents along the path) and not early
 * in open space, rays sliding along a surface pass it whatever way its
 * plane faces, and the player of lantern-view never ends a move inside
 * solid or outside the level on the example levels.
 */
#include "WorldTestSupport.h"
#include "View.h"

#include "Support/Pool.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>

#include <algorithm>
#include <random>

namespace {

/* The viewer's player box about its eye (tools/view/ViewPlayer.cpp). */
const Vec3 kPlayerMins = { -12, -36, -12 }, kPlayerMaxs = { 12, 8, 12 };

float Norm(Vec3 a) { return sqrtf(a.X * a.X + a.Y * a.Y + a.Z * a.Z); }
Vec3  Diff(Vec3 a, Vec3 b) { return { a.X - b.X, a.Y - b.Y, a.Z - b.Z }; }
Vec3  Along(Vec3 a, Vec3 b, float t) { return { a.X + (b.X - a.X) * t, a.Y + (b.Y - a.Y) * t, a.Z + (b.Z - a.Z) * t }; }

/* Every example level of the source tree, by name. */
std::vector<std::string> ExampleLevels()
{
    std::vector<std::string> names;
    DIR *dir = opendir(LANTERN_MAPS_DIR);
    if (!dir)
        return names;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".map") == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class CollisionSoundTest : public BuiltWorldTest {
public:
    bool Sweep(Vec3 a, Vec3 b, Vec3 mins, Vec3 maxs, CollisionResult &r)
    {
        return World_Collision(w, &mins, &maxs, &a, &b, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, nullptr,
                               nullptr, &r) != 0;
    }
    bool Ray(Vec3 a, Vec3 b, CollisionResult &r)
    {
        return World_Collision(w, nullptr, nullptr, &a, &b, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0, nullptr,
                               nullptr, &r) != 0;
    }
    bool Solid(Vec3 p, Vec3 mins, Vec3 maxs)
    {
        ContentsResult c;
        World_GetContents(w, &p, &mins, &maxs, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &c);
        return (c.Contents & WORLD_CONTENTS_SOLID) != 0;
    }
    /* Inside the level: in model 0's box and in a leaf that is not solid. */
    bool InLevel(Vec3 p)
    {
        const WorldModel *m = &w->Models[0];
        if (p.X < m->Mins.X || p.Y < m->Mins.Y || p.Z < m->Mins.Z || p.X > m->Maxs.X || p.Y > m->Maxs.Y ||
            p.Z > m->Maxs.Z)
            return false;
        int32_t leaf;
        return World_GetLeaf(w, &p, &leaf) && !(w->Bsp.Leaves[leaf].Contents & WORLD_CONTENTS_SOLID);
    }
};

/* A box at rest 0.1 before a surface (its start 0.099998 from the plane
   pushed out by the box) is stopped again at once, however often it
   pushes; and one that starts in solid does not move. */
TEST_F(CollisionSoundTest, ABoxRestingAtItsMarginIsStoppedAgain)
{
    Load(TwoRoomsMap());
    /* the floor's top is at Y 0; the player's feet 36 below its eye */
    Vec3            eye = MapPoint(-128, 60, 60), mins = kPlayerMins, maxs = kPlayerMaxs;
    CollisionResult r;
    for (int frame = 0; frame < 40; frame++) {
        Vec3 down = { eye.X + 0.5f, eye.Y - 3.0f, eye.Z };
        if (Sweep(eye, down, mins, maxs, r)) {
            EXPECT_EQ(r.StartSolid, 0) << frame;
            eye = r.Impact;
        } else {
            eye = down;
        }
        ASSERT_GE(eye.Y, 36.0f) << "through the floor at frame " << frame;
    }
    EXPECT_NEAR(eye.Y, 36.1f, 0.01f);
    /* into the 32-unit dividing wall (map x -16 .. 16) a few units a frame */
    eye = MapPoint(-60, -80, 40);
    for (int frame = 0; frame < 40; frame++) {
        Vec3 east = { eye.X + 4.0f, eye.Y, eye.Z };
        eye = Sweep(eye, east, mins, maxs, r) ? r.Impact : east;
        ASSERT_LE(eye.X, -16 - 12.0f) << "into the wall at frame " << frame;
    }
    EXPECT_NEAR(eye.X, -16 - 12 - 0.1f, 0.01f);
    /* a start inside the wall reports it and stays where it is */
    Vec3 inWall = MapPoint(0, -80, 40), away = MapPoint(-100, -80, 40);
    ASSERT_TRUE(Sweep(inWall, away, mins, maxs, r));
    EXPECT_EQ(r.StartSolid, 1);
    EXPECT_EQ(r.Ratio, 0.0f);
    EXPECT_FLOAT_EQ(r.Impact.X, inWall.X);
    EXPECT_NE(r.Model, nullptr);
}

/* The viewer's player pushing against a wall, the floor and a closed door
   for many frames stays in its room. */
TEST_F(CollisionSoundTest, ThePlayerPushingAWallForLongStaysInItsRoom)
{
    Load(TwoRoomsMap());
    ViewPlayer p;
    ViewPlayer_Init(&p, w);
    for (int frame = 0; frame < 200; frame++) {
        ViewPlayer_Walk(&p, 7.3f, frame % 3 - 1.0f, -2.7f);     /* east, into the closed door, and down */
        ASSERT_LT(p.Eye.X, -4.0f - 12) << "through the door at frame " << frame;
        ASSERT_GE(p.Eye.Y, 36.0f) << "through the floor at frame " << frame;
        ASSERT_FALSE(Solid(p.Eye, kPlayerMins, kPlayerMaxs)) << frame;
    }
    ViewPlayer_Turn(&p, (float)M_PI, 0);
    for (int frame = 0; frame < 200; frame++) {
        ViewPlayer_Walk(&p, 11.0f, 0, 0);                        /* west, into the outer wall */
        ASSERT_GT(p.Eye.X, -256.0f + 12) << "out of the level at frame " << frame;
    }
    ViewPlayer_Free(&p);
}

/* A player inside solid (a door shut on it, a start in a wall) does not
   walk on through it: it only steps out to where its box is clear. */
TEST_F(CollisionSoundTest, AStuckPlayerOnlyStepsOutToTheClear)
{
    Load(TwoRoomsMap());
    ViewPlayer p;
    ViewPlayer_Init(&p, w);
    /* in the middle of the 32-unit dividing wall: no way out either side */
    p.Eye = MapPoint(0, -80, 40 + 18);
    for (int frame = 0; frame < 50; frame++)
        ViewPlayer_Walk(&p, 7.0f, 0, 0);
    EXPECT_FLOAT_EQ(p.Eye.X, 0) << "walked through the wall";
    /* 4 units in from the west face: a step west ends in the clear */
    p.Eye = MapPoint(-24, -80, 40 + 18);
    ViewPlayer_Turn(&p, (float)M_PI, 0);
    ViewPlayer_Walk(&p, 7.0f, 0, 0);
    EXPECT_NEAR(p.Eye.X, -31, 1e-3);
    EXPECT_FALSE(Solid(p.Eye, kPlayerMins, kPlayerMaxs));
    ViewPlayer_Free(&p);
}

/* Sweeps compared with the box's contents stepped along the same path:
   the sweep never goes where the box would overlap solid, and where it
   stops, the solid is within a step (plus the margin) ahead. */
struct SweepCheck {
    int   compared = 0, hits = 0;
    float step = 0.25f;
};

void Compare(CollisionSoundTest *t, Vec3 a, Vec3 b, Vec3 mins, Vec3 maxs, SweepCheck &check, const std::string &what)
{
    CollisionResult r;
    bool  hit = t->Sweep(a, b, mins, maxs, r);
    float total = Norm(Diff(b, a));
    /* the first stepped position whose box overlaps solid, and the first
       whose box grown past the margin does */
    const float grow = 0.15f;
    Vec3  nearMins = { mins.X - grow, mins.Y - grow, mins.Z - grow }, nearMaxs = { maxs.X + grow, maxs.Y + grow, maxs.Z + grow };
    float firstSolid = -1, firstNear = -1;
    int   steps = (int)ceilf(total / check.step);
    for (int i = 1; i <= steps && firstSolid < 0; i++) {
        float d = fminf(total, i * check.step);
        Vec3  p = Along(a, b, d / total);
        if (firstNear < 0 && t->Solid(p, nearMins, nearMaxs))
            firstNear = d;
        if (t->Solid(p, mins, maxs))
            firstSolid = d;
    }
    check.compared++;
    std::string at = what + ": " + std::to_string(a.X) + " " + std::to_string(a.Y) + " " + std::to_string(a.Z) +
                     " -> " + std::to_string(b.X) + " " + std::to_string(b.Y) + " " + std::to_string(b.Z);
    if (!hit) {
        EXPECT_LT(firstSolid, 0) << "the sweep passes solid at " << firstSolid << ", " << at;
        return;
    }
    check.hits++;
    EXPECT_EQ(r.StartSolid, 0) << at;
    float stop = Norm(Diff(r.Impact, a));
    EXPECT_NEAR(r.Ratio * total, stop, 0.01f) << at;
    EXPECT_FALSE(t->Solid(r.Impact, mins, maxs)) << "stopped inside solid, " << at;
    ASSERT_GE(firstNear, 0) << "stopped in open space after " << stop << ", " << at;
    if (firstSolid >= 0) {
        EXPECT_LE(stop, firstSolid) << at;
    }
    /* the margin is along the plane's normal: a slanting move stops that
       much farther before the surface along its path */
    Vec3  dir = Diff(b, a);
    float slant = fabsf(dir.X * r.Plane.Normal.X + dir.Y * r.Plane.Normal.Y + dir.Z * r.Plane.Normal.Z) / total;
    EXPECT_GE(stop, firstNear - check.step - 0.2f - 0.1f / fmaxf(slant, 0.02f)) << "stopped early, " << at;
    /* the plane reported holds the stop, 0.1 before the surface it names */
    float d = r.Plane.Normal.X * r.Impact.X + r.Plane.Normal.Y * r.Impact.Y + r.Plane.Normal.Z * r.Impact.Z -
              r.Plane.Dist;
    EXPECT_GE(d, -0.01f) << at;
    EXPECT_LE(d, 0.11f) << at;
}

struct NamedSweep {
    const char *name;
    Vec3        from, to;       /* map axes */
    float       half;
};

TEST_F(CollisionSoundTest, DiagonalAndCornerSweepsStopWhereTheBoxMeetsSolid)
{
    Load(TwoRoomsMap());
    const NamedSweep table[] = {
        { "diagonal into the west room's north-west corner", { -200, 80, 40 }, { -300, 180, 40 }, 16 },
        { "diagonal into the south-west corner, falling", { -200, -80, 60 }, { -300, -200, -30 }, 12 },
        { "into the doorway's edge at a slant", { -100, -60, 40 }, { 60, 10, 40 }, 8 },
        { "grazing the doorway's post", { -100, -36, 40 }, { 100, -10, 40 }, 8 },
        { "under the lintel, rising into it", { -60, 0, 20 }, { 60, 0, 120 }, 8 },
        { "along the floor into the wall", { -200, 0, 8.2f }, { -300, 30, 8.2f }, 8 },
        { "a corner of floor and wall together", { -200, 100, 60 }, { -280, 140, -20 }, 16 },
        { "into the water's box, which does not stop it", { 150, 50, 60 }, { 200, 90, 10 }, 8 },
        { "the east room's far corner from the door", { 60, 20, 40 }, { 300, -200, 100 }, 20 },
        { "nearly parallel to the north wall", { -200, 100, 40 }, { 200, 113, 40 }, 12 },
    };
    SweepCheck check;
    for (const NamedSweep &s : table) {
        Vec3 half = { s.half, s.half, s.half }, neg = { -s.half, -s.half, -s.half };
        Compare(this, MapPoint(s.from.X, s.from.Y, s.from.Z), MapPoint(s.to.X, s.to.Y, s.to.Z), neg, half, check,
                s.name);
    }
    EXPECT_GE(check.hits, 8);

    /* long diagonal sweeps of the player's box across the example level
       "tworooms" (engine axes) that once stopped in open space on a side
       plane another leaf's nearer hit had hidden */
    World_Free(w);
    w = nullptr;
    Load(ReadMapText("tworooms"));
    const NamedSweep diagonals[] = {
        { "rising across the doorway", { -124.35f, 140.43f, -31.36f }, { 477.96f, 218.13f, -84.09f }, 0 },
        { "falling out of the far corner", { -263.69f, 178.72f, 205.89f }, { -518.24f, 143.10f, -281.94f }, 0 },
        { "across both rooms", { 408.03f, 135.05f, 70.93f }, { -534.07f, 123.88f, -220.09f }, 0 },
        { "short, into a corner", { 202.93f, 175.45f, -62.12f }, { -76.20f, 222.43f, 45.15f }, 0 },
        { "from corner to corner", { -339.55f, 100.19f, 164.17f }, { 332.00f, 122.05f, -261.46f }, 0 },
        { "down across the floor", { 457.91f, 152.54f, -1.34f }, { 84.49f, 68.95f, -261.15f }, 0 },
    };
    for (const NamedSweep &s : diagonals) {
        if (Solid(s.from, kPlayerMins, kPlayerMaxs))
            continue;
        Compare(this, s.from, s.to, kPlayerMins, kPlayerMaxs, check, s.name);
    }
    EXPECT_GE(check.hits, 12);
}

/* Many long and per-frame sweeps of the player's box between open places
   of every example level. */
TEST_F(CollisionSoundTest, RandomSweepsInEveryExampleLevelAgreeWithSteppedContents)
{
    std::vector<std::string> levels = ExampleLevels();
    ASSERT_GE(levels.size(), 2u);
    for (const std::string &name : levels) {
        SCOPED_TRACE(name);
        Load(ReadMapText(name));
        const WorldModel *m = &w->Models[0];
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> x(m->Mins.X, m->Maxs.X), y(m->Mins.Y, m->Maxs.Y),
            z(m->Mins.Z, m->Maxs.Z), step(-32, 32);
        SweepCheck check;
        int tries = 0;
        while (check.compared < 400 && tries++ < 20000) {
            Vec3 a = { x(rng), y(rng), z(rng) };
            if (!InLevel(a) || Solid(a, kPlayerMins, kPlayerMaxs))
                continue;
            bool perFrame = check.compared % 2;
            Vec3 b = perFrame ? Vec3{ a.X + step(rng), a.Y + step(rng), a.Z + step(rng) } : Vec3{ x(rng), y(rng), z(rng) };
            Compare(this, a, b, kPlayerMins, kPlayerMaxs, check, perFrame ? "per frame" : "long");
            if (HasFailure())
                return;
        }
        EXPECT_EQ(check.compared, 400);
        EXPECT_GT(check.hits, 80);
    }
}

/* The viewer's player on scripted random walks (steps of 4 to 32 units,
   turns, rising and falling, doors open) in every example level. */
TEST_F(CollisionSoundTest, RandomWalksOfThePlayerStayInsideEveryExampleLevel)
{
    std::vector<std::string> levels = ExampleLevels();
    ASSERT_GE(levels.size(), 2u);
    for (const std::string &name : levels) {
        SCOPED_TRACE(name);
        Load(ReadMapText(name));
        ViewPlayer p;
        ViewPlayer_Init(&p, w);
        for (int32_t i = 0; i < p.DoorCount; i++)
            ViewPlayer_SetDoor(&p, &p.Doors[i], 1);
        ViewPlayer_Step(&p, 30.0f);
        ASSERT_TRUE(InLevel(p.Eye));
        ASSERT_FALSE(Solid(p.Eye, kPlayerMins, kPlayerMaxs));
        std::mt19937 rng(2026);
        std::uniform_real_distribution<float> length(4, 32), turn(-1.2f, 1.2f), rise(-1, 1);
        for (int walk = 0; walk < 6; walk++) {
            p.Eye = p.Start;
            p.Yaw = p.StartYaw;
            for (int frame = 0; frame < 300; frame++) {
                if (frame % 10 == 0)
                    ViewPlayer_Turn(&p, turn(rng), 0);
                float l = length(rng), up = rise(rng) * l * 0.5f;
                Vec3  before = p.Eye;
                ViewPlayer_Walk(&p, l, (frame % 7 == 0) ? l * 0.5f : 0.0f, up);
                ASSERT_TRUE(InLevel(p.Eye)) << "walk " << walk << " frame " << frame << " from " << before.X << " "
                                            << before.Y << " " << before.Z << " to " << p.Eye.X << " " << p.Eye.Y
                                            << " " << p.Eye.Z;
                ASSERT_FALSE(Solid(p.Eye, kPlayerMins, kPlayerMaxs))
                    << "walk " << walk << " frame " << frame << " at " << p.Eye.X << " " << p.Eye.Y << " " << p.Eye.Z;
            }
        }
        ViewPlayer_Free(&p);
    }
}

/* A ray lying in the plane of a pillar's face slides past it whichever
   way the plane faces; the ratio of a hit is the part of the whole ray. */
TEST_F(CollisionSoundTest, RaysAlongAPillarsFacesPassAndRatiosAreOfTheWholeRay)
{
    Load(SimpleRoom(BoxBrush(-16, -16, 0, 16, 16, 128, "pillar")));
    struct Along { const char *name; Vec3 from, to; };
    const Along faces[] = {
        { "west face", { -16, -100, 40 }, { -16, 100, 40 } },
        { "east face", { 16, -100, 40 }, { 16, 100, 40 } },
        { "south face", { -100, -16, 40 }, { 100, -16, 40 } },
        { "north face", { -100, 16, 40 }, { 100, 16, 40 } },
        { "west face, the other way", { -16, 100, 40 }, { -16, -100, 40 } },
        { "north face, the other way", { 100, 16, 40 }, { -100, 16, 40 } },
    };
    CollisionResult r;
    for (const Along &a : faces)
        EXPECT_FALSE(Ray(MapPoint(a.from.X, a.from.Y, a.from.Z), MapPoint(a.to.X, a.to.Y, a.to.Z), r)) << a.name;
    /* an edge of the pillar: along two of its face planes at once */
    EXPECT_FALSE(Ray(MapPoint(-16, -16, 10), MapPoint(-16, -16, 120), r)) << "along an edge";
    EXPECT_FALSE(Ray(MapPoint(16, 16, 120), MapPoint(16, 16, 10), r)) << "along the other edge";
    /* the face plane continued into the room's wall still meets the wall */
    ASSERT_TRUE(Ray(MapPoint(-16, 0, 40), MapPoint(-16, -300, 40), r));
    EXPECT_NEAR(r.Impact.Z, 128, 1e-3);
    /* through the pillar: the ratio is the fraction of the whole ray */
    const float ratios[][3] = { { -100, 100, 0 }, { -40, 200, 0 }, { -120, 30, 0 } };
    for (const auto &c : ratios) {
        Vec3 a = MapPoint(c[0], 5, 40), b = MapPoint(c[1], 7, 40);
        ASSERT_TRUE(Ray(a, b, r)) << c[0];
        EXPECT_NEAR(r.Impact.X, -16, 1e-3) << c[0];
        EXPECT_NEAR(r.Ratio, Norm(Diff(r.Impact, a)) / Norm(Diff(b, a)), 1e-5) << c[0];
    }
}

}
