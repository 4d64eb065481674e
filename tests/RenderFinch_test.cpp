/*
 * Worlds drawn through the real OpenGL driver on the X server: the
 * showcase example level, drawn by Engine_RenderWorld and read back with
 * Engine_ScreenShot.
 *
 * Each check compares two frames that differ in one thing (the door's
 * state, a polygon behind the camera, ten frames of sky, a face's alpha, a
 * fog sphere) over the screen rectangle where that thing is, measured as
 * the mean colour of a patch, never single pixels.
 */
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "FinchEngine.h"
#include "FinchHarness.h"
#include "RenderTestSupport.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "World/Fog.h"
#include "World/UserPoly.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

namespace {

const int Width = 640, Height = 480;

/* Pixels of the rectangle whose channels differ by more than Threshold in sum. */
int Changed(const Tga &A, const Tga &B, const Area &R, int Threshold = 24)
{
    int N = 0;
    for (int Y = std::max(R.Y0, 0); Y <= std::min(R.Y1, Height - 1); Y++)
        for (int X = std::max(R.X0, 0); X <= std::min(R.X1, Width - 1); X++) {
            Rgb P = A.At(X, Y), Q = B.At(X, Y);
            N += abs(P.R - Q.R) + abs(P.G - Q.G) + abs(P.B - Q.B) > Threshold;
        }
    return N;
}

int Pixels(const Area &R)
{
    return (std::min(R.X1, Width - 1) - std::max(R.X0, 0) + 1) * (std::min(R.Y1, Height - 1) - std::max(R.Y0, 0) + 1);
}

class RenderFinch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartFinchTest(Window, Cwd));
        BindFinch();
        W = CreateWorldFromBytes(BuildLevelBytes(ReadMapText("showcase")));
        ASSERT_NE(W, nullptr);
        ASSERT_EQ(Engine_AddWorld(E, W), 1);
        ASSERT_GE(W->NumModels, 2);
        Door = &W->Models[1];
        C = MakeCamera(Width, Height);
        ASSERT_NE(C, nullptr);
    }
    void TearDown() override
    {
        Camera_Destroy(&C);
        Engine_Free(E);
        World_Free(W);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }

    void BindFinch()
    {
        E = BindFinchMode(Window.Window(), "Worlds on Finch", FINCH_DIR);
        ASSERT_NE(E, nullptr);
    }

    /* One frame, read back; the statistics of the frame are kept.  With
       RENDERFINCH_KEEP naming a directory the pictures are kept there. */
    Tga Frame()
    {
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 1);
        Stats.assign(E->FrameStats, E->FrameStats + ENGINE_FRAME_STATS);
        Tga Picture = ReadScreenShot(E, Cwd.Path("world.tga"), "RENDERFINCH_KEEP");
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return Picture;
    }

    /* The screen rectangle covered by map points, shrunk by Margin pixels
       on every side so that edges and their rasterisation stay out. */
    Area Covering(std::initializer_list<Vec3> MapPoints, int Margin)
    {
        return ScreenAreaOf(C, MapPoints, Margin, Width, Height);
    }

    /* The texture info of the faces whose texture's name begins with Prefix. */
    BspTexInfo *TexInfoOf(const char *Prefix)
    {
        for (int32_t I = 0; I < W->Bsp.NumTexInfos; I++)
            if (strncmp(W->Bsp.Textures[W->Bsp.TexInfos[I].Texture].Name, Prefix, strlen(Prefix)) == 0)
                return &W->Bsp.TexInfos[I];
        return nullptr;
    }

    ScratchDirectory     Cwd;
    TestWindow           Window{ Width, Height };
    Engine              *E = nullptr;
    World               *W = nullptr;
    WorldModel          *Door = nullptr;
    Camera              *C = nullptr;
    std::vector<int32_t> Stats;
};

/* From the start, the doorway into the hall, with the door itself not
   drawn: only the area portal decides what is seen through it. */
TEST_F(RenderFinch, AClosedDoorHidesTheAreaBehindItAndAnOpenOneShowsIt)
{
    PlaceCamera(C, -576, 0, 64);
    int32_t DoorFlags = Door->Flags;
    Model_SetFlags(Door, 0);
    Area Doorway = Covering({ { -248, -64, 0 }, { -248, 64, 128 } }, 6);
    Area Wall = Covering({ { -256, 80, 16 }, { -256, 180, 180 } }, 6);
    ASSERT_GT(Pixels(Doorway), 2000) << Doorway;

    Tga  Closed = Frame();
    Mean Shut = MeanOf(Closed, Doorway);
    EXPECT_LT(Shut.Sum(), 10) << "the cleared screen: " << Shut;
    int32_t ClosedFaces = Stats[ENGINE_STAT_POLYS_B];

    Model_SetOpen(W, Door, 1);
    Tga  Opened = Frame();
    Mean Open = MeanOf(Opened, Doorway);
    EXPECT_GT(Open.Sum(), 90) << "the hall behind: " << Open;
    EXPECT_GT(Changed(Closed, Opened, Doorway), Pixels(Doorway) * 9 / 10);
    EXPECT_GT(Stats[ENGINE_STAT_POLYS_B], ClosedFaces);
    EXPECT_EQ(Changed(Closed, Opened, Wall), 0) << "the wall beside the doorway stays";

    Model_SetOpen(W, Door, 0);
    EXPECT_LT(MeanOf(Frame(), Doorway).Sum(), 10);
    /* the door drawn again fills its doorway */
    Model_SetFlags(Door, DoorFlags);
    EXPECT_GT(MeanOf(Frame(), Doorway).Sum(), 90);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Facing the mirror on the start room's west wall: a green polygon put
   behind the camera shows up in the mirror and nowhere else. */
TEST_F(RenderFinch, AMirrorShowsTheRoomBehindTheCamera)
{
    PlaceCamera(C, -540, 0, 96, 180);
    Area Glass = Covering({ { -636, -96, 32 }, { -636, 96, 160 } }, 8);
    ASSERT_GT(Pixels(Glass), 4000) << Glass;
    Area Beside = Covering({ { -640, 120, 16 }, { -640, 188, 176 } }, 4);

    Tga Plain = Frame();
    EXPECT_EQ(Stats[ENGINE_STAT_MIRRORS], 1);
    EXPECT_GT(MeanOf(Plain, Glass).Sum(), 60) << "the room in the mirror";

    const float    X = -440, Y0 = -180, Y1 = 180, Z0 = 4, Z1 = 188;
    Vec3           P[4] = { MapPoint(X, Y0, Z0), MapPoint(X, Y1, Z0), MapPoint(X, Y1, Z1), MapPoint(X, Y0, Z1) };
    UserPolyVertex Quad[4];
    for (int I = 0; I < 4; I++)
        Quad[I] = PolyVertex(P[I].X, P[I].Y, P[I].Z, 255, 0, 255, 0);
    ASSERT_NE(UserPoly_AddOnce(W, Quad, 4, nullptr, USERPOLY_GOURAUD, 0, 1), nullptr);
    Tga  Green = Frame();
    Mean Before = MeanOf(Plain, Glass), After = MeanOf(Green, Glass);
    EXPECT_GT(After.G - Before.G, 40) << Before << " -> " << After;
    EXPECT_LT(After.R, Before.R + 4);
    EXPECT_GT(Changed(Plain, Green, Glass), Pixels(Glass) / 4);
    EXPECT_EQ(Changed(Plain, Green, Beside), 0) << "the wall beside the mirror stays";
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Looking up through the hall's sky window: the sky turns a degree a
   frame; the ceiling around the window stays. */
TEST_F(RenderFinch, TheSkyTurnsBetweenFrames)
{
    PlaceCamera(C, 0, -20, 80, 90, 80);
    Area Hole = Covering({ { -64, -64, 256 }, { 64, 64, 256 } }, 8);
    ASSERT_GT(Pixels(Hole), 4000) << Hole;
    Area Ceiling = Covering({ { 90, -150, 256 }, { 220, 150, 256 } }, 6);
    ASSERT_GT(Pixels(Ceiling), 1000) << Ceiling;

    Tga First = Frame();
    EXPECT_GT(MeanOf(First, Hole).Sum(), 90) << "the sky, not the cleared screen";
    float Angle = W->Sky.Angle;
    Tga   Same = Frame();
    EXPECT_NEAR(W->Sky.Angle - Angle, 3.14159f / 180.0f, 1e-5f) << "a degree a frame at speed 30";
    for (int I = 0; I < 9; I++)
        Frame();
    Tga Later = Frame();
    EXPECT_GT(Changed(First, Later, Hole), Pixels(Hole) / 10) << "ten degrees later";
    EXPECT_EQ(Changed(First, Later, Ceiling), 0);
    EXPECT_LT(Changed(First, Same, Ceiling), 1);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* The window into the green room writes depth: drawn before the room
   behind it, the room would be hidden.  At alpha 0 it must show the room
   as if it were not there, at 255 its own colour. */
TEST_F(RenderFinch, SeeThroughFacesDrawAfterOpaqueOnes)
{
    PlaceCamera(C, 110, 0, 96);
    Area Glass = Covering({ { 264, -64, 48 }, { 264, 64, 144 } }, 6);
    ASSERT_GT(Pixels(Glass), 4000) << Glass;
    BspTexInfo *Window = TexInfoOf("window");
    ASSERT_NE(Window, nullptr);
    ASSERT_TRUE(Window->Flags & BSP_TEX_SEE_THROUGH);
    Tga  Normal = Frame();
    Window->Alpha = 0;
    Tga  Clear = Frame();
    Mean Behind = MeanOf(Clear, Glass);
    EXPECT_GT(Behind.Sum(), 90) << "the green room, not the cleared screen: " << Behind;
    EXPECT_GT(Behind.G, Behind.R + 10) << Behind;
    Window->Alpha = 255;
    Tga  Opaque = Frame();
    Mean Own = MeanOf(Opaque, Glass), Mixed = MeanOf(Normal, Glass);
    EXPECT_GT(Changed(Clear, Opaque, Glass), Pixels(Glass) / 2);
    /* alpha 170 lies between the two, by channel */
    for (auto Channel : { &Mean::R, &Mean::G, &Mean::B }) {
        double Lo = std::min(Behind.*Channel, Own.*Channel), Hi = std::max(Behind.*Channel, Own.*Channel);
        EXPECT_GE(Mixed.*Channel, Lo - 6);
        EXPECT_LE(Mixed.*Channel, Hi + 6);
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Across the hall through the blue fog sphere: the wall seen through it
   turns blue, the wall seen past it stays. */
TEST_F(RenderFinch, AFogSphereTintsFacesSeenThroughIt)
{
    ASSERT_NE(W->Fogs, nullptr);
    Fog *F = W->Fogs;
    PlaceCamera(C, -200, 96, 72);
    Area Through = Covering({ { 96, 96 - 30, 72 - 30 }, { 96, 96 + 30, 72 + 30 } }, 0);
    Area Past = Covering({ { 256, -180, 10 }, { 256, -120, 40 } }, 2);
    ASSERT_GT(Pixels(Through), 400) << Through;

    Tga Fogged = Frame();
    EXPECT_EQ(Stats[ENGINE_STAT_FOG], 1);
    EXPECT_GT(Stats[ENGINE_STAT_FOGMAPS], 0);
    const float Color[3] = { 120 * 255.0f / 256, 150 * 255.0f / 256, 255 * 255.0f / 256 };
    ASSERT_EQ(Fog_SetAttributes(F, &F->Pos, Color, 1.0f, 0.0f, F->Radius), 1);
    Frame();                                        /* the lightmaps without fog */
    Tga Plain = Frame();
    EXPECT_EQ(Stats[ENGINE_STAT_FOGMAPS], 0);
    Mean With = MeanOf(Fogged, Through), Without = MeanOf(Plain, Through);
    EXPECT_GT(With.B - Without.B, 20) << Without << " -> " << With;
    EXPECT_GT(With.B - Without.B, With.R - Without.R) << "towards the fog's blue";
    EXPECT_EQ(Changed(Fogged, Plain, Past), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* The six lines queued at a frame's end carry that frame's counts. */
TEST_F(RenderFinch, TheStatisticsLinesCountWhatWasDrawn)
{
    PlaceCamera(C, -540, 0, 96, 180);               /* the mirror */
    Frame();
    ASSERT_EQ(E->DebugTextCount, 6);
    char Expected[3][80];
    snprintf(Expected[0], sizeof(Expected[0]), "Polys  : %4i/%4i/%4i", Stats[ENGINE_STAT_POLYS_A],
             Stats[ENGINE_STAT_POLYS_B], E->DriverTable->PolyCount);
    snprintf(Expected[1], sizeof(Expected[1]), "Mirrors: %3i", 1);
    snprintf(Expected[2], sizeof(Expected[2]), "Fog    : %3i", 0);
    EXPECT_STREQ(E->DebugTexts[1].Text, Expected[0]);
    EXPECT_STREQ(E->DebugTexts[2].Text, Expected[1]);
    EXPECT_STREQ(E->DebugTexts[5].Text, Expected[2]);
    /* every face walked is drawn or lies outside the view; the driver drew
       at least the faces and the mirror's second view */
    EXPECT_GE(Stats[ENGINE_STAT_POLYS_A], Stats[ENGINE_STAT_POLYS_B]);
    EXPECT_GE(E->DriverTable->PolyCount, Stats[ENGINE_STAT_POLYS_B]);
    EXPECT_GT(Stats[ENGINE_STAT_POLYS_B], 10);

    PlaceCamera(C, -200, 96, 72);                   /* the fog sphere ahead */
    Frame();
    snprintf(Expected[1], sizeof(Expected[1]), "Mirrors: %3i", 0);
    snprintf(Expected[2], sizeof(Expected[2]), "Fog    : %3i", 1);
    EXPECT_STREQ(E->DebugTexts[2].Text, Expected[1]);
    EXPECT_STREQ(E->DebugTexts[5].Text, Expected[2]);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

} // namespace
