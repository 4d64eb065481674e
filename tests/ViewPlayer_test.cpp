/*
 * The player of lantern-view in levels built by the tests, without a
 * driver: where it starts, how it slides along walls and floors, and the
 * doors it opens and shuts (the area behind, the way the door moves).
 */
#include "WorldTestSupport.h"
#include "VFileTestSupport.h"
#include "View.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

const float Margin = 0.1f;          /* a box stops this far before a surface */

class ViewPlayerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (W) {
            ViewPlayer_Free(&P);
            World_Free(W);
        }
    }

    void Build(const std::string &Map, const std::string &MotionDir = "")
    {
        level::LevelOptions Options;
        Options.motionDir = MotionDir;
        level::LevelResult R;
        ASSERT_TRUE(level::Level_Build(Map, Options, R)) << R.error;
        W = CreateWorldFromBytes(R.bytes);
        ASSERT_NE(W, nullptr);
        ViewPlayer_Init(&P, W);
    }

    std::string TwoRooms() { return ReadMapText("tworooms"); }

    World               *W = nullptr;
    ViewPlayer           P;
};

TEST_F(ViewPlayerTest, StandsOnTheStartFacingItsAngle)
{
    /* map (x, y, z) is the engine's (x, z, -y); angle 90 looks along map +Y */
    Build(SimpleRoom());
    EXPECT_FLOAT_EQ(P.Eye.X, -96);
    EXPECT_FLOAT_EQ(P.Eye.Y, 32 + 18);
    EXPECT_FLOAT_EQ(P.Eye.Z, -96);
    Vec3 Ahead;
    ViewPlayer_Forward(P.Yaw, &Ahead);
    EXPECT_NEAR(Ahead.X, 1, 1e-5);  /* no angle: along map +X */
    EXPECT_NEAR(Ahead.Z, 0, 1e-5);
    EXPECT_EQ(P.DoorCount, 0);
}

TEST_F(ViewPlayerTest, TheStartsAngleTurnsIt)
{
    std::string Map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) +
                      PointEntity("info_player_start", -96, 96, 32, "\"angle\" \"90\"\n");
    Build(Map);
    Vec3 Ahead;
    ViewPlayer_Forward(P.Yaw, &Ahead);
    EXPECT_NEAR(Ahead.X, 0, 1e-5);
    EXPECT_NEAR(Ahead.Z, -1, 1e-5);
}

TEST_F(ViewPlayerTest, SlidesAlongAWallAndRestsOnTheFloor)
{
    Build(SimpleRoom());
    /* into the west wall (engine X = -128) and along it */
    Vec3 Move = { -100, 0, 40 };
    ViewPlayer_Move(&P, &Move);
    EXPECT_NEAR(P.Eye.X, -128 + 12 + Margin, 0.05);
    EXPECT_NEAR(P.Eye.Z, -96 + 40, 0.05) << "the move along the wall is kept";
    EXPECT_NEAR(P.Eye.Y, 50, 0.05);
    /* down onto the floor (Y = 0) and along it */
    Move = { 30, -100, 0 };
    ViewPlayer_Move(&P, &Move);
    EXPECT_NEAR(P.Eye.Y, 36 + Margin, 0.05);
    EXPECT_NEAR(P.Eye.X, -128 + 12 + Margin + 30, 0.05);
    /* and never through: a long move across the room stops at the far wall */
    ViewPlayer_Walk(&P, 1000, 0, 0);
    EXPECT_NEAR(P.Eye.X, 128 - 12 - Margin, 0.05);
}

TEST_F(ViewPlayerTest, ADoorOpensItsAreaSlidesUpAndShutsAgain)
{
    Build(TwoRooms());
    ASSERT_EQ(P.DoorCount, 1);
    ViewDoor *D = &P.Doors[0];
    EXPECT_EQ(D->Moves, nullptr);
    /* the closed door (engine X -8 .. 8) stops the walk */
    ViewPlayer_Walk(&P, 400, 0, 0);
    EXPECT_NEAR(P.Eye.X, -8 - 12 - Margin, 0.05);
    EXPECT_EQ(ViewPlayer_UseDoor(&P), 1);
    EXPECT_TRUE(ViewPlayer_DoorOpening(&P));
    EXPECT_EQ(D->Model->Open, 1) << "the area behind shows at once";
    ViewPlayer_Step(&P, D->Duration / 2);
    Transform X;
    Model_GetXForm(W, D->Model, &X);
    EXPECT_NEAR(X.T.Y, D->Travel / 2, 0.01);
    ViewPlayer_Step(&P, D->Duration);
    Model_GetXForm(W, D->Model, &X);
    EXPECT_NEAR(X.T.Y, D->Travel, 0.01);
    EXPECT_GT(D->Travel, 96) << "high enough to walk under";
    /* through the doorway into the other room */
    ViewPlayer_Walk(&P, 100, 0, 0);
    EXPECT_GT(P.Eye.X, 70);
    /* shut behind: the area closes only once the door is down */
    EXPECT_EQ(ViewPlayer_UseDoor(&P), 1);
    EXPECT_FALSE(ViewPlayer_DoorOpening(&P));
    ViewPlayer_Step(&P, D->Duration / 2);
    EXPECT_EQ(D->Model->Open, 1);
    ViewPlayer_Step(&P, D->Duration);
    EXPECT_EQ(D->Model->Open, 0);
    Model_GetXForm(W, D->Model, &X);
    EXPECT_EQ(X.T.Y, 0);
}

/* A door with a motion in the level moves as the motion says. */
TEST_F(ViewPlayerTest, ADoorWithAMotionFollowsIt)
{
    TempDirectory Dir;
    Motion       *M = Motion_Create(1);
    ASSERT_NE(M, nullptr);
    Path     *Way = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    Transform X;
    Transform_SetIdentity(&X);
    ASSERT_TRUE(Path_InsertKeyframe(Way, PATH_ROTATION | PATH_TRANSLATION, 0.0f, &X));
    Transform_SetTranslation(&X, 0, 0, 90);     /* aside, along the wall */
    ASSERT_TRUE(Path_InsertKeyframe(Way, PATH_ROTATION | PATH_TRANSLATION, 1.5f, &X));
    ASSERT_TRUE(Motion_AddPath(M, Way, "door", nullptr));
    Path_Destroy(&Way);
    VFSFile *F = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, (Dir / "aside.mot").c_str(), nullptr, VFS_MODE_CREATE);
    ASSERT_NE(F, nullptr);
    ASSERT_TRUE(Motion_WriteText(M, F));
    ASSERT_TRUE(VFS_Close(F));
    Motion_Destroy(&M);

    std::string Map = TwoRooms();
    size_t      At = Map.find("\"%Name%\" \"door1\"\n");
    ASSERT_NE(At, std::string::npos);
    Map.insert(At, "\"motion\" \"aside.mot\"\n");
    Build(Map, Dir.Path());
    ASSERT_EQ(P.DoorCount, 1);
    ViewDoor *D = &P.Doors[0];
    ASSERT_NE(D->Moves, nullptr);
    EXPECT_FLOAT_EQ(D->Duration, 1.5f);
    ViewPlayer_SetDoor(&P, D, 1);
    ViewPlayer_Step(&P, 0.75f);
    Model_GetXForm(W, D->Model, &X);
    EXPECT_NEAR(X.T.Z, 45, 0.1);
    EXPECT_NEAR(X.T.Y, 0, 0.01);
    ViewPlayer_Step(&P, 1.0f);
    Model_GetXForm(W, D->Model, &X);
    EXPECT_NEAR(X.T.Z, 90, 0.1);
}

}
