/*
 * The player on foot in levels built by the tests: scripted walks east
 * across a room (frames of 1/30 s at walking speed) up stairs, against a
 * ledge too high to step, over it with a jump, under a beam crouched, and
 * against the far wall, each ending where the geometry says; the box
 * never inside anything on the way.  N's free flight goes through the
 * air as before.
 */
#include "WorldTestSupport.h"
#include "View.h"
#include "ViewWalk.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

const float Margin = 0.1f;          /* a box stops this far before a surface */
const float Eye = 36, Crouched = 20, HalfWidth = 12;
const float EastWall = 384;

struct Walk {
    const char *Name;
    std::string Brushes;            /* in the room, map axes (Z up) */
    bool        Jump, Crouch;
    float       X, Y;               /* where the eye ends, engine axes */
};

void PrintTo(const Walk &W, std::ostream *Out)
{
    *Out << W.Name;
}

std::string Stairs(double Rise, int Count)
{
    std::string S;
    for (int K = 0; K < Count; K++)
        S += BoxBrush(K * 32, -128, 0, EastWall, 128, Rise * (K + 1));
    return S;
}

class ViewWalkTest : public ::testing::TestWithParam<Walk> {
protected:
    void TearDown() override
    {
        if (W) {
            ViewPlayer_Free(&P);
            World_Free(W);
        }
    }

    /* A room from x -256 to 384 with the start at its west end facing east. */
    void Build(const std::string &Brushes)
    {
        std::string Map = WorldSpawn(RoomBrushes(-256, -128, 0, EastWall, 128, 256) + Brushes) +
                          PointEntity("info_player_start", -200, 0, 40, "\"angle\" \"0\"\n");
        level::LevelResult R;
        ASSERT_TRUE(level::Level_Build(Map, {}, R)) << R.error;
        W = CreateWorldFromBytes(R.bytes);
        ASSERT_NE(W, nullptr);
        ViewPlayer_Init(&P, W);
        ViewWalk_Init(&Walker);
    }

    /* Frames of 1/30 s, walking east at 200 units a second. */
    void WalkEast(float Seconds, bool Jump = false, bool Crouch = false)
    {
        for (int Frame = 0; Frame < (int)lroundf(Seconds * 30); Frame++) {
            ViewWalk_Move(&Walker, &P, 200.0f / 30, 0, Jump, Crouch, 1.0f / 30);
            ASSERT_FALSE(ViewWalk_Inside(&Walker, W, &P.Eye))
                << "inside at frame " << Frame << ": " << P.Eye.X << " " << P.Eye.Y << " " << P.Eye.Z;
        }
    }

    World     *W = nullptr;
    ViewPlayer P;
    ViewWalker Walker;
};

TEST_P(ViewWalkTest, AWalkEastEndsWhereTheGeometrySays)
{
    const Walk &Case = GetParam();
    Build(Case.Brushes);
    /* the start stands above the floor: the player falls onto it */
    WalkEast(0.5f, false, false);
    EXPECT_TRUE(Walker.OnGround);
    WalkEast(4, Case.Jump, Case.Crouch);
    WalkEast(1, false, Case.Crouch);        /* a jump has come down */
    EXPECT_NEAR(P.Eye.X, Case.X, 0.2) << Case.Name;
    EXPECT_NEAR(P.Eye.Y, Case.Y, 0.2) << Case.Name;
    EXPECT_NEAR(P.Eye.Z, 0, 0.2) << "straight east";
    EXPECT_TRUE(Walker.OnGround);
}

INSTANTIATE_TEST_SUITE_P(
    Walks, ViewWalkTest,
    ::testing::Values(
        Walk{ "to the far wall", "", false, false, EastWall - HalfWidth - Margin, Eye + Margin },
        Walk{ "up stairs of 16", Stairs(16, 4), false, false, EastWall - HalfWidth - Margin, 64 + Eye + Margin },
        Walk{ "up stairs of 18", Stairs(18, 3), false, false, EastWall - HalfWidth - Margin, 54 + Eye + Margin },
        Walk{ "against a step of 20", Stairs(20, 1), false, false, -HalfWidth - Margin, Eye + Margin },
        Walk{ "against a ledge of 24", Stairs(24, 1), false, false, -HalfWidth - Margin, Eye + Margin },
        Walk{ "onto the ledge with a jump", Stairs(24, 1), true, false, EastWall - HalfWidth - Margin,
              24 + Eye + Margin },
        Walk{ "against a low beam", BoxBrush(100, -128, 36, 140, 128, 256), false, false, 100 - HalfWidth - Margin,
              Eye + Margin },
        Walk{ "under the beam crouched", BoxBrush(100, -128, 36, 140, 128, 256), false, true,
              EastWall - HalfWidth - Margin, Crouched + Margin }),
    [](const ::testing::TestParamInfo<Walk> &Info) {
        std::string Name = Info.param.Name;
        for (char &C : Name)
            if (!isalnum((unsigned char)C))
                C = '_';
        return Name;
    });

/* Stairs walked down again, one step at a time, never falling through. */
TEST_F(ViewWalkTest, DownTheStairsAgain)
{
    Build(Stairs(16, 4));
    WalkEast(4.5f);
    ASSERT_NEAR(P.Eye.Y, 64 + Eye + Margin, 0.2);
    ViewPlayer_Turn(&P, (float)M_PI, 0);
    float Highest = P.Eye.Y;
    for (int Frame = 0; Frame < 120; Frame++) {
        ViewWalk_Move(&Walker, &P, 200.0f / 30, 0, false, false, 1.0f / 30);
        ASSERT_FALSE(ViewWalk_Inside(&Walker, W, &P.Eye));
        EXPECT_LE(P.Eye.Y, Highest + 0.01f) << "never up on the way down";
        Highest = P.Eye.Y;
    }
    EXPECT_NEAR(P.Eye.X, -256 + HalfWidth + Margin, 0.2) << "to the west wall";
    EXPECT_NEAR(P.Eye.Y, Eye + Margin, 0.2);
}

/* Crouched under the beam, the player cannot stand up; past it, it can. */
TEST_F(ViewWalkTest, StandsUpOnlyWhereThereIsRoom)
{
    Build(BoxBrush(100, -128, 36, 140, 128, 256));
    WalkEast(0.5f);
    ViewWalk_Move(&Walker, &P, 0, 0, false, true, 1.0f / 30);
    ASSERT_TRUE(Walker.Crouched);
    P.Eye.X = 120;                          /* under the beam */
    ViewWalk_Move(&Walker, &P, 0, 0, false, false, 1.0f / 30);
    EXPECT_TRUE(Walker.Crouched) << "the beam is above";
    EXPECT_NEAR(P.Eye.Y, Crouched + Margin, 0.2);
    ViewWalk_Move(&Walker, &P, 40, 0, false, false, 1.0f / 30);
    ViewWalk_Move(&Walker, &P, 0, 0, false, false, 1.0f / 30);
    EXPECT_FALSE(Walker.Crouched);
    EXPECT_NEAR(P.Eye.Y, Eye + Margin, 0.2);
}

/* A jump rises about v²/2g and comes down again onto the floor. */
TEST_F(ViewWalkTest, AJumpRisesAndFalls)
{
    Build("");
    WalkEast(0.5f);
    float Floor = P.Eye.Y, Top = Floor;
    ViewWalk_Move(&Walker, &P, 0, 0, true, false, 1.0f / 30);
    for (int Frame = 0; Frame < 60; Frame++) {
        ViewWalk_Move(&Walker, &P, 0, 0, false, false, 1.0f / 30);
        Top = fmaxf(Top, P.Eye.Y);
    }
    float Expected = VIEW_WALK_JUMP_SPEED * VIEW_WALK_JUMP_SPEED / (2 * VIEW_WALK_GRAVITY);
    EXPECT_NEAR(Top - Floor, Expected, 6);
    EXPECT_NEAR(P.Eye.Y, Floor, 0.01);
    EXPECT_TRUE(Walker.OnGround);
}

/* N: flying goes where walking cannot, and walking again falls back down. */
TEST_F(ViewWalkTest, FlightAndBackToTheGround)
{
    Build("");
    WalkEast(0.5f);
    EXPECT_EQ(ViewWalk_ToggleFlight(&Walker), 1);
    ViewPlayer_Walk(&P, 0, 0, 100);
    EXPECT_NEAR(P.Eye.Y, Eye + Margin + 100, 0.2);
    for (int Frame = 0; Frame < 30; Frame++)
        ViewWalk_Move(&Walker, &P, 0, 0, false, false, 1.0f / 30);
    EXPECT_NEAR(P.Eye.Y, Eye + Margin + 100, 0.2) << "no gravity in flight";
    EXPECT_EQ(ViewWalk_ToggleFlight(&Walker), 0);
    for (int Frame = 0; Frame < 60; Frame++)
        ViewWalk_Move(&Walker, &P, 0, 0, false, false, 1.0f / 30);
    EXPECT_NEAR(P.Eye.Y, Eye + Margin, 0.2);
}

/* The level builder's clip brushes stop the player. */
TEST_F(ViewWalkTest, ClipBrushesStopThePlayer)
{
    Build(BoxBrush(100, -128, 0, 116, 128, 256, "clip"));
    ContentsResult R;
    Vec3           Inside = MapPoint(108, 0, 100), Zero = { 0, 0, 0 };
    World_GetContents(W, &Inside, &Zero, &Zero, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &R);
    if (!(R.Contents & BSP_CONTENTS_CLIP))
        GTEST_SKIP() << "this build of the level builder writes no clip contents";
    WalkEast(4.5f);
    EXPECT_NEAR(P.Eye.X, 100 - HalfWidth - Margin, 0.2);
}

} // namespace
