/*
 * The start-up logo through the in-process test driver: played once per
 * process, the camera of the mode, what each frame draws as the scene
 * time passes, and every failure leaving nothing behind; the electric
 * bolt and the pictures on their own.
 *
 * The clock is the test's: two ticks a second, standing still until the
 * first frame has ended and 75 ticks on from then, so that the scene time
 * goes 0, 0.5, 1, 1.5 ... up to the motion's end (4), one step a frame.
 */
#include "Actor/Actor.h"
#include "Bitmap/Bitmap.h"
#include "Engine/Logo/LogoData.h"
#include "Engine/Logo/logo.h"
#include "Engine/Worlds.h"
#include "EngineFixture.h"
#include "FinchHarness.h"
#include "Platform/Timer.h"
#include "Support/Ram.h"
#include "Support/Random.h"
#include "World/UserPoly.h"
#include "World/World.h"

#include <math.h>

namespace {

const int WindowWidth = 320, WindowHeight = 200;

/* What one frame drew. */
struct FrameDraws {
    int BoltQuads = 0;      /* gouraud quads in the bolt's translucency */
    int Sprites = 0;        /* textured quads drawn over everything */
    int ActorPolys = 0;
};

struct {
    Engine                 *E = nullptr;
    int64_t                 Now = 0;
    int64_t                 Step = 0;       /* ticks per frame; 0 for the 75-tick jump */
    int32_t               (*SceneEnd)(void) = nullptr;
    size_t                  Seen = 0;
    std::vector<FrameDraws> Frames;
} Scene;

int32_t CountAndEnd(void)
{
    const std::vector<EngineTestDriver::Draw> &Draws = EngineTestDriver::Get().Draws;
    FrameDraws                                 F;
    for (size_t I = Scene.Seen; I < Draws.size(); I++) {
        const EngineTestDriver::Draw &D = Draws[I];
        if (D.What == EngineTestDriver::Draw::Gouraud && D.Vertices.size() == 4 && D.Vertices[0].A == 220.0f)
            F.BoltQuads++;
        else if (D.What == EngineTestDriver::Draw::Textured && (D.Flags & RF_NO_DEPTH_TEST))
            F.Sprites++;
        else
            F.ActorPolys++;
    }
    Scene.Seen = Draws.size();
    Scene.Frames.push_back(F);
    Scene.Now = Scene.Step ? Scene.Now + Scene.Step : 75;
    return Scene.SceneEnd();
}

int Frequency(int64_t *F)
{
    *F = 2;
    return 1;
}

/* Read at every frame start: the first read after binding puts the
   count in front of the driver's frame end. */
int Counter(int64_t *C)
{
    Engine *E = Scene.E;
    if (E && E->DriverActive && E->DriverTable->SceneEnd != CountAndEnd) {
        Scene.SceneEnd           = E->DriverTable->SceneEnd;
        E->DriverTable->SceneEnd = CountAndEnd;
        Scene.Seen               = EngineTestDriver::Get().Draws.size();
    }
    *C = Scene.Now;
    return 1;
}

const PlatformCounterSource TestClock = { Frequency, Counter };

class Logo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Win.Open()) << "needs an X server (run the tests under xvfb-run)";
        ErrorLog_Clear();
        EngineTestDriver::Reset(FinchLikeFormats);
        Dir.Install("fake_forward", "Finch.dll");
        Scene = {};
        Platform_SetCounterSource(&TestClock);
        Random_Seed(7);
        Logo_SetPlayed(0);
        E = Scene.E = Engine_Create(Win.Window(), "Logo test", Dir.Path().c_str(), ENGINE_VERSION);
        ASSERT_NE(E, nullptr);
        Driver = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), nullptr);
        ASSERT_NE(Driver, nullptr);
        FullScreen = &Driver->Modes[0];
        Window     = &Driver->Modes[1];
    }
    void TearDown() override
    {
        Ram_SetFailAfter(-1);
        Engine_Free(E);
        Scene.E = nullptr;
        Platform_SetCounterSource(nullptr);
        int32_t Definitions, Instances;
        Actor_GetLiveCounts(&Definitions, &Instances);
        EXPECT_EQ(Definitions, 0);
        EXPECT_EQ(Instances, 0);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
        EXPECT_EQ(TestDriver::LiveHandles(), 0);
    }

    void Bind(ModeRecord *Mode)
    {
        ASSERT_EQ(Engine_SetDriverAndModeNoLogo(E, Driver, Mode), 1);
    }

    /* The scene from the clock's start, its frames counted afresh. */
    int Play(ModeRecord *Mode)
    {
        EngineTestDriver::Get().Draws.clear();
        EngineTestDriver::Get().Calls.clear();
        Scene.Seen = 0;
        Scene.Frames.clear();
        Scene.Now = 0;
        return Logo_Play(E, Mode);
    }

    /* What a failed scene must leave: no world, the refresh asked for, the
       engine's own textures only, and the failure in the log. */
    void ExpectReleased(const char *What, int Worlds = 0)
    {
        SCOPED_TRACE(What);
        EXPECT_EQ(E->ActiveWorldCount, Worlds) << "the scene's world is gone";
        EXPECT_EQ(E->Changed, 1);
        int32_t Definitions, Instances;
        Actor_GetLiveCounts(&Definitions, &Instances);
        EXPECT_EQ(Definitions, 0);
        EXPECT_EQ(Instances, 0);
        EXPECT_EQ(TestDriver::LiveHandles(), Handles);
        bool Reported = false;
        for (const LoggedError &R : ErrorLogRecords())
            Reported |= R.Text.find("Engine/Logo/logo") != std::string::npos;
        EXPECT_TRUE(Reported);
    }

    TestWindow      Win{ WindowWidth, WindowHeight };
    DriverDirectory Dir;
    Engine         *E = nullptr;
    DriverRecord   *Driver = nullptr;
    ModeRecord     *FullScreen = nullptr, *Window = nullptr;
    int             Handles = 0;
};

TEST_F(Logo, BindingPlaysTheSceneOncePerProcess)
{
    ASSERT_EQ(Engine_SetDriverAndMode(E, Driver, FullScreen), 1);
    int Frames = EngineTestDriver::CountCalls("SceneBegin");
    EXPECT_EQ(Frames, 9) << "t = 0, 0.5 ... 4";
    EXPECT_EQ(E->ActiveWorldCount, 0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
    EXPECT_TRUE(Logo_HasPlayed());

    /* the same binding again, and the scene asked for directly */
    ASSERT_EQ(Engine_SetDriverAndMode(E, Driver, Window), 1);
    int Later = EngineTestDriver::CountCalls("SceneBegin");
    EXPECT_EQ(Logo_Play(E, Window), 1);
    EXPECT_EQ(EngineTestDriver::CountCalls("SceneBegin"), Later);
}

TEST_F(Logo, TheCameraCoversTheModeOrTheWindow)
{
    const struct {
        bool       Windowed;
        DriverRect Expected;
    } Cases[] = {
        { false, { 0, 0, 639, 479 } },
        { true, { 0, 0, WindowWidth - 1, WindowHeight - 1 } },
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Windowed ? "window" : "full screen");
        Logo_SetPlayed(0);
        ModeRecord *Mode = C.Windowed ? Window : FullScreen;
        Bind(Mode);
        ASSERT_EQ(Play(Mode), 1);
        const DriverRect &R = EngineTestDriver::Get().SceneRect;
        EXPECT_TRUE(EngineTestDriver::Get().SceneHasRect);
        EXPECT_EQ(R.Left, C.Expected.Left);
        EXPECT_EQ(R.Top, C.Expected.Top);
        EXPECT_EQ(R.Right, C.Expected.Right);
        EXPECT_EQ(R.Bottom, C.Expected.Bottom);
    }
}

TEST_F(Logo, TheBoltCracklesBeforeOneAndTheFlaresGlowAfter)
{
    Bind(FullScreen);
    ASSERT_EQ(Play(FullScreen), 1);
    ASSERT_EQ(Scene.Frames.size(), 9u);
    for (size_t K = 0; K < Scene.Frames.size(); K++) {
        float             T = 0.5f * (float)K;
        const FrameDraws &F = Scene.Frames[K];
        SCOPED_TRACE(testing::Message() << "t = " << T);
        EXPECT_EQ(F.BoltQuads, T < 1 ? 32 : 0) << "one quad per segment of the 32-point bolt";
        EXPECT_EQ(F.Sprites, T > 1 ? 3 : 1) << "the flares with the caption, or the caption alone";
        EXPECT_GT(F.ActorPolys, 1000) << "the actor";
    }
}

/* Every allocation the scene makes failing in turn: each failure leaves
   the engine as it was, and the scene plays once enough memory is left. */
TEST_F(Logo, EveryFailedAllocationReleasesEverything)
{
    Bind(FullScreen);
    /* the engine's own textures are attached at the first frame */
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    Handles = TestDriver::LiveHandles();
    int Failures = 0;
    for (int32_t Allowed = 0; Allowed < 5000; Allowed++) {
        Logo_SetPlayed(0);
        ErrorLog_Clear();
        E->Changed = 0;
        Ram_SetFailAfter(Allowed);
        int Played = Play(FullScreen);
        Ram_SetFailAfter(-1);
        if (Played)
            break;
        Failures++;
        ExpectReleased(("after " + std::to_string(Allowed) + " allocations").c_str());
        /* the refresh the failure asked for */
        ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
        ASSERT_EQ(Engine_EndFrame(E), 1);
        if (HasFailure())
            break;
    }
    EXPECT_GT(Failures, 100);
    EXPECT_EQ(E->ActiveWorldCount, 0);
}

TEST_F(Logo, AFullWorldTableOrAFailingFrameEndsTheScene)
{
    const struct {
        const char *Name;
        void (*Arrange)(Engine *E);
    } Cases[] = {
        { "world table full",
          [](Engine *E) {
              for (int I = 0; I < 8; I++) {
                  World *W = World_Create(nullptr);
                  ASSERT_EQ(Engine_AddWorld(E, W), 1);
                  World_Free(W);
              }
          } },
        { "frame start", [](Engine *) { EngineTestDriver::Get().SceneBeginResult = 0; } },
        { "frame end", [](Engine *) { EngineTestDriver::Get().SceneEndResult = 0; } },
        { "world drawing", [](Engine *) { EngineTestDriver::Get().FailBracket = "MeshesBegin"; } },
    };
    Bind(FullScreen);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    Handles = TestDriver::LiveHandles();
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Logo_SetPlayed(0);
        ErrorLog_Clear();
        E->Changed = 0;
        C.Arrange(E);
        int Worlds = E->ActiveWorldCount;
        EXPECT_EQ(Play(FullScreen), 0);
        ExpectReleased(C.Name, Worlds);
        EXPECT_TRUE(Logo_HasPlayed());
        EngineTestDriver::Get().SceneBeginResult = 1;
        EngineTestDriver::Get().SceneEndResult   = 1;
        EngineTestDriver::Get().FailBracket.clear();
        ASSERT_EQ(Engine_RemoveAllWorlds(E), 1);
    }
}

TEST_F(Logo, TheWindowModeNeedsAWindowToMeasure)
{
    Engine_Free(E);
    E = Engine_Create(nullptr, "Logo test", Dir.Path().c_str(), ENGINE_VERSION);
    ASSERT_NE(E, nullptr);
    Driver = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), nullptr);
    EXPECT_EQ(Engine_SetDriverAndMode(E, Driver, &Driver->Modes[1]), 0);
    EXPECT_EQ(E->ActiveWorldCount, 0);
    EXPECT_EQ(E->Changed, 1);
}

/* A nanosecond clock at ten frames a second: the scene time adds the
   seconds since the start over 75 each frame, so it reaches the motion's
   end (4) after 77 frames, 7.7 s, and draws it once more there.  A counter cut to 32 bits would wrap
   every 4.29 s and stretch the scene to twice that. */
TEST_F(Logo, TheClockKeepsTheWholeCounter)
{
    Bind(FullScreen);
    E->TimerFrequency = 1000000000;
    Scene.Step        = 100000000;
    ASSERT_EQ(Play(FullScreen), 1);
    int   Expected = 0;
    float T        = 0.0f;
    for (bool Last = false; !Last; ) {
        Last = T >= 4.0f;
        Expected++;
        T += (float)((double)Expected * 0.1) / 75.0f;
    }
    EXPECT_EQ(Expected, 78);
    EXPECT_EQ((int)Scene.Frames.size(), Expected);
}

/* ---------------------------------------------------------------- the bolt */

TEST(ElectricBolt, OnlyPowersOfTwoPoints)
{
    for (int32_t Count : { 0, -4, 3, 24, 33 }) {
        ErrorLog_Clear();
        EXPECT_EQ(ElectricBolt_Create(Count, 4, 0.5f), nullptr) << Count;
        EXPECT_EQ(ErrorLog_GetCount(), 1);
    }
    for (int32_t Count : { 1, 2, 32, 1024 }) {
        ElectricBolt *B = ElectricBolt_Create(Count, 4, 0.5f);
        EXPECT_NE(B, nullptr) << Count;
        ElectricBolt_Destroy(B);
    }
}

TEST(ElectricBolt, RunsFromStartToEndWithinItsWildness)
{
    const Vec3 Start = { -100, 300, 10 }, End = { 120, 340, -20 };
    /* each level throws its midpoints at most Wildness x |segment| (the
       six-term jitter stays within 1) and the next half as far */
    const float Reach = 2 * 0.5f * (220 + 40 + 30);
    for (int32_t Count : { 1, 2, 32 }) {
        ElectricBolt *B = ElectricBolt_Create(Count, 4, 0.5f);
        ASSERT_NE(B, nullptr);
        Random_Seed(42);
        ElectricBolt_Animate(B, &Start, &End);
        int32_t     N;
        const Vec3 *P = ElectricBolt_GetPoints(B, &N);
        ASSERT_EQ(N, Count + 1);
        EXPECT_EQ(P[0].X, Start.X);
        EXPECT_EQ(P[Count].Z, End.Z);
        float Off = 0;
        for (int32_t I = 0; I <= Count; I++) {
            float T = (float)I / (float)Count;
            Off = fmaxf(Off, fabsf(P[I].X - (Start.X + T * (End.X - Start.X))));
            Off = fmaxf(Off, fabsf(P[I].Y - (Start.Y + T * (End.Y - Start.Y))));
        }
        if (Count == 1)
            EXPECT_EQ(Off, 0.0f) << "a straight segment";
        else
            EXPECT_GT(Off, 1.0f) << "a jagged line";
        EXPECT_LT(Off, Reach);
        ElectricBolt_Destroy(B);
    }
}

TEST(ElectricBolt, TheSameSeedGivesTheSameShape)
{
    const Vec3    Start = { 0, 0, 0 }, End = { 200, 0, 0 };
    ElectricBolt *A = ElectricBolt_Create(32, 4, 0.5f), *B = ElectricBolt_Create(32, 4, 0.5f);
    Random_Seed(5);
    ElectricBolt_Animate(A, &Start, &End);
    int32_t After = Random_Next();
    Random_Seed(5);
    ElectricBolt_Animate(B, &Start, &End);
    EXPECT_EQ(Random_Next(), After);
    EXPECT_EQ(memcmp(ElectricBolt_GetPoints(A, nullptr), ElectricBolt_GetPoints(B, nullptr), 33 * sizeof(Vec3)), 0);
    /* animated again, a new shape */
    ElectricBolt_Animate(B, &Start, &End);
    EXPECT_NE(memcmp(ElectricBolt_GetPoints(A, nullptr), ElectricBolt_GetPoints(B, nullptr), 33 * sizeof(Vec3)), 0);
    ElectricBolt_Destroy(A);
    ElectricBolt_Destroy(B);
}

TEST(ElectricBolt, TheColourFlickersAwayFromItsDominantComponentAndBack)
{
    const Vec3    Start = { 0, 0, 0 }, End = { 0, 100, 0 };
    const float   Green[3] = { 60, 240, 90 };
    ElectricBolt *B = ElectricBolt_Create(4, 4, 0.5f);
    ElectricBolt_SetColors(B, Green, 1);
    Random_Seed(11);
    int Dimmed = 0, Whole = 0;
    for (int K = 0; K < 300; K++) {
        ElectricBolt_Animate(B, &Start, &End);
        float C[3];
        ElectricBolt_GetColor(B, C);
        ASSERT_EQ(C[1], 240.0f) << "the dominant component stays";
        ASSERT_LE(C[2], 90.0f);
        ASSERT_EQ(C[2] - C[0], 30.0f) << "the other two dip together";
        Dimmed += C[2] < 90.0f;
        Whole += C[2] == 90.0f;
    }
    EXPECT_GT(Dimmed, 30);
    EXPECT_GT(Whole, 30);
    ElectricBolt_Destroy(B);
}

/* ---------------------------------------------------------------- pictures */

TEST(LogoPicture, EachPictureCarriesItsAlpha)
{
    const struct {
        const unsigned char *Image;
        int32_t              Size;
        const unsigned char *Alpha;
        int32_t              AlphaSize;
        int32_t              Width;
    } Pictures[] = {
        { LogoFlareAImage, LogoFlareAImageSize, LogoFlareAAlpha, LogoFlareAAlphaSize, 128 },
        { LogoFlareBImage, LogoFlareBImageSize, LogoFlareBAlpha, LogoFlareBAlphaSize, 128 },
        { LogoCaptionImage, LogoCaptionImageSize, LogoCaptionImage, LogoCaptionImageSize, 256 },
    };
    for (const auto &P : Pictures) {
        Bitmap *B = Logo_LoadPicture(P.Image, P.Size, P.Alpha, P.AlphaSize);
        ASSERT_NE(B, nullptr);
        EXPECT_EQ(Bitmap_Width(B), P.Width);
        EXPECT_EQ(Bitmap_Height(B), P.Width);
        ASSERT_NE(Bitmap_GetAlpha(B), nullptr);
        EXPECT_EQ(Bitmap_Width(Bitmap_GetAlpha(B)), P.Width);
        EXPECT_EQ(Bitmap_GetPreferredFormat(B), PIXFMT_4444_ARGB);
        Bitmap_Destroy(&B);
    }
}

TEST(LogoPicture, APictureThatDoesNotReadGivesNothing)
{
    const unsigned char Junk[64] = { 'B', 'M', 1, 2, 3 };
    ErrorLog_Clear();
    EXPECT_EQ(Logo_LoadPicture(Junk, sizeof(Junk), LogoFlareAAlpha, LogoFlareAAlphaSize), nullptr);
    EXPECT_EQ(Logo_LoadPicture(LogoFlareAImage, LogoFlareAImageSize, Junk, sizeof(Junk)), nullptr);
    EXPECT_GT(ErrorLog_GetCount(), 0);
}

} // namespace
