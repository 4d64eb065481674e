/*
 * The start-up logo through the real OpenGL driver on the X server:
 * Engine_SetDriverAndMode binds Finch and plays the scene; a screenshot
 * is taken at the end of every frame.  The clock is the test's: the scene
 * time goes 0, 0.5, 1, 1.5 ... 4, one step a frame.
 *
 * With LOGOFINCH_KEEP naming a directory the frames are kept there.
 */
#include "Engine/EngineRecord.h"
#include "Engine/Logo/logo.h"
#include "Engine/engine.h"
#include "FinchEngine.h"
#include "FinchHarness.h"
#include "Platform/Timer.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Random.h"
#include "World/Camera.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {

const int Width = 640, Height = 480;

/* The test's clock: two ticks a second, standing still until the first
   frame has ended and 75 ticks on from then, so that each frame adds
   37.5 s / 75 = 0.5 to the scene time. */
struct {
    Engine                *E = nullptr;
    int64_t                Now = 0;
    int32_t              (*SceneEnd)(void) = nullptr;
    std::vector<std::string> Shots;
    bool                   Shoot = true;
    int                    Frames = 0;
    std::string            Directory;
} Scene;

int32_t ShootAndEnd(void)
{
    std::string Path = Scene.Directory + "/frame" + std::to_string(Scene.Shots.size()) + ".tga";
    if (Scene.Shoot && Scene.E->DriverTable->SaveScreenshot(Path.c_str()))
        Scene.Shots.push_back(Path);
    Scene.Frames++;
    Scene.Now = 75;
    return Scene.SceneEnd();
}

int Frequency(int64_t *F)
{
    *F = 2;
    return 1;
}

/* Read at every frame start: the first read after binding puts the
   screenshot in front of the driver's frame end. */
int Counter(int64_t *C)
{
    Engine *E = Scene.E;
    if (E && E->DriverActive && E->DriverTable->SceneEnd != ShootAndEnd) {
        Scene.SceneEnd               = E->DriverTable->SceneEnd;
        E->DriverTable->SceneEnd   = ShootAndEnd;
    }
    *C = Scene.Now;
    return 1;
}

const PlatformCounterSource TestClock = { Frequency, Counter };

/* The monotonic clock, with the frame count put in place like the test's. */
int RealFrequency(int64_t *F)
{
    *F = 1000000000;
    return 1;
}

int RealCounter(int64_t *C)
{
    struct timespec Now;
    Counter(C);
    clock_gettime(CLOCK_MONOTONIC, &Now);
    *C = (int64_t)Now.tv_sec * 1000000000 + Now.tv_nsec;
    return 1;
}

const PlatformCounterSource RealClock = { RealFrequency, RealCounter };

/* Where a point of the scene lands on the screen (camera at (0, 40, 800)). */
void Screen(float X, float Y, float Z, int *SX, int *SY)
{
    EngineRect Whole = { 0, Width - 1, 0, Height - 1 };
    Camera    *C     = Camera_Create(2.0f, &Whole);
    Transform  At;
    Vec3       P = { X, Y, Z }, S;
    Transform_SetTranslation(&At, 0, 40, 800);
    Camera_SetWorldSpaceXForm(C, &At);
    Camera_TransformAndProject(C, &P, &S);
    Camera_Destroy(&C);
    *SX = (int)S.X;
    *SY = (int)S.Y;
}

struct Stats {
    double R = 0, G = 0, B = 0;
    int    Lit = 0, Bluish = 0, Gold = 0, White = 0, Count = 0;
};

/* Colours within Radius of (X, Y). */
Stats Around(const Tga &T, int X, int Y, int Radius)
{
    Stats S;
    for (int V = Y - Radius; V <= Y + Radius; V++)
        for (int U = X - Radius; U <= X + Radius; U++) {
            if (U < 0 || V < 0 || U >= T.Width || V >= T.Height)
                continue;
            Rgb C = T.At(U, V);
            S.R += C.R, S.G += C.G, S.B += C.B, S.Count++;
            S.Lit += C.R + C.G + C.B > 120;
            S.Bluish += C.B > 150 && C.B > C.R + 40;
            S.Gold += C.R > 140 && C.R > C.B + 60;
            S.White += C.R > 220 && C.G > 220 && C.B > 220;
        }
    if (S.Count)
        S.R /= S.Count, S.G /= S.Count, S.B /= S.Count;
    return S;
}

class LogoFinch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartFinchTest(Window, Cwd));
        Scene = {};
        Scene.Directory = getenv("LOGOFINCH_KEEP") ? getenv("LOGOFINCH_KEEP") : Cwd.Path("");
        Platform_SetCounterSource(&TestClock);
        Random_Seed(1999);
        Logo_SetPlayed(0);
        E = Scene.E = Engine_Create(Window.Window(), "Logo on Finch", FINCH_DIR, ENGINE_VERSION);
        ASSERT_NE(E, nullptr);
        ASSERT_TRUE(FindFinchMode(E, -1, -1, &Driver, &Mode));
    }
    void TearDown() override
    {
        Engine_Free(E);
        Platform_SetCounterSource(nullptr);
        Scene.E = nullptr;
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ Width, Height };
    Engine          *E = nullptr;
    DriverRecord    *Driver = nullptr;
    ModeRecord      *Mode = nullptr;
};

TEST_F(LogoFinch, BindingPlaysTheLitLanternThenTheFlaresAndCaption)
{
    ASSERT_EQ(Engine_SetDriverAndMode(E, Driver, Mode), 1);
    KeepGLModulesLoaded();
    EXPECT_EQ(ErrorLog_GetCount(), 0);
    EXPECT_EQ(E->ActiveWorldCount, 0) << "the scene's world is gone";
    /* t = 0, 0.5 ... 4 */
    ASSERT_EQ(Scene.Shots.size(), 9u);
    std::vector<Tga> Frames(Scene.Shots.size());
    for (size_t I = 0; I < Frames.size(); I++)
        ASSERT_TRUE(Frames[I].Read(Scene.Shots[I])) << Scene.Shots[I];

    int FlameX, FlameY, GearX, GearY, CaptionX, CaptionY, SparkX, SparkY;
    /* where the logo actor's parts stand at the start */
    Screen(0, 35, 0, &FlameX, &FlameY);
    Screen(112.0f, 453.1f, -30, &GearX, &GearY);            /* the top right gear */
    Screen(0, 0, 350, &CaptionX, &CaptionY);
    Screen(0, 300, 10, &SparkX, &SparkY);                   /* between the spark balls */

    /* the first frame: the machine lit warm by its lights, the bolt
       crackling blue between the posts, the caption in gold */
    Stats Gear = Around(Frames[0], GearX, GearY, 40);
    EXPECT_GT(Gear.Lit, Gear.Count / 3) << "the gear is lit";
    EXPECT_GT(Gear.R, Gear.B + 20) << "by warm light";
    EXPECT_GT(Around(Frames[0], SparkX, SparkY, 30).Bluish, 4) << "the bolt";
    EXPECT_EQ(Around(Frames[2], SparkX, SparkY, 30).Bluish, 0) << "no bolt at t = 1";
    Stats Words = Around(Frames[2], CaptionX, CaptionY + 58, 20);
    EXPECT_GT(Words.Gold, 100) << "the caption's letters";

    /* the flares: the flame's spot white hot once t passes 1, not before */
    Stats Before = Around(Frames[2], FlameX, FlameY, 6), After = Around(Frames[4], FlameX, FlameY, 6);
    EXPECT_LT(Before.White, Before.Count / 2);
    EXPECT_GT(After.White, After.Count * 3 / 4);
    /* the halo has grown past the caption by the end */
    Stats Dark = Around(Frames[2], FlameX, FlameY + 178, 12), Halo = Around(Frames[8], FlameX, FlameY + 178, 12);
    EXPECT_LT(Dark.B, 10.0);
    EXPECT_GT(Halo.B, Dark.B + 30);

    /* a second binding plays nothing */
    size_t Shots = Scene.Shots.size();
    ASSERT_EQ(Engine_SetDriverAndMode(E, Driver, Mode), 1);
    EXPECT_EQ(Scene.Shots.size(), Shots);
}

/* On the monotonic clock the scene speeds up frame by frame and ends. */
TEST_F(LogoFinch, OnTheRealClockTheSceneEnds)
{
    Engine_Free(E);
    Platform_SetCounterSource(&RealClock);
    Scene.Shoot = false;
    E = Scene.E = Engine_Create(Window.Window(), "Logo on Finch", FINCH_DIR, ENGINE_VERSION);
    ASSERT_NE(E, nullptr);
    Driver = DriverSystem_GetNextDriver(E, nullptr);
    while (Driver && strcmp(Driver->LibraryName, "Finch.dll") != 0)
        Driver = DriverSystem_GetNextDriver(E, Driver);
    ASSERT_NE(Driver, nullptr);
    ASSERT_EQ(Engine_SetDriverAndMode(E, Driver, &Driver->Modes[Driver->ModeCount - 1]), 1);
    KeepGLModulesLoaded();
    EXPECT_GT(Scene.Frames, 9) << "more frames than the test clock's nine";
    EXPECT_EQ(E->ActiveWorldCount, 0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

} // namespace
