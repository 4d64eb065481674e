/*
 * Actors drawn through the real OpenGL driver on the X server: the example
 * walker in the box-room example level, drawn by the world renderer, read
 * back with Engine_ScreenShot.  Posed at two times, lit by a green dynamic
 * light on one side, with and without its shadow.
 *
 * The checks compare frames with each other rather than pixels with fixed
 * colours: where the actor is comes from a frame without it, and each
 * effect is what changes between two frames that differ in that one thing.
 */
#include "Actor/Actor.h"
#include "ActorGen.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "FinchEngine.h"
#include "FinchHarness.h"
#include "WorldTestSupport.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "World/Camera.h"
#include "World/Light.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>

namespace {

const int   Width = 640, Height = 480;
const float Scale = 40.0f;                  /* the 1.8-unit walker becomes 72 units tall */
const Vec3  Spot  = { 120, 0, -40 };        /* on the floor near the room's light, clear of the pillar */

/* Pixels whose channels differ by more than Threshold in sum. */
struct Mask {
    std::vector<bool> On = std::vector<bool>((size_t)Width * Height, false);
    int               Count = 0;
    int               X0 = Width, Y0 = Height, X1 = -1, Y1 = -1;

    void Set(int X, int Y)
    {
        On[(size_t)Y * Width + X] = true;
        Count++;
        X0 = std::min(X0, X), Y0 = std::min(Y0, Y), X1 = std::max(X1, X), Y1 = std::max(Y1, Y);
    }
    bool At(int X, int Y) const { return On[(size_t)Y * Width + X]; }
};

int Difference(Rgb A, Rgb B)
{
    return abs(A.R - B.R) + abs(A.G - B.G) + abs(A.B - B.B);
}

Mask Differing(const Tga &A, const Tga &B, int Threshold)
{
    Mask M;
    for (int Y = 0; Y < Height; Y++)
        for (int X = 0; X < Width; X++)
            if (Difference(A.At(X, Y), B.At(X, Y)) > Threshold)
                M.Set(X, Y);
    return M;
}

class ActorFinch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartFinchTest(Window, Cwd));
        BindFinch();
        MakeWorld();
        MakeActor();
        MakeCamera();
    }
    void TearDown() override
    {
        Camera_Destroy(&C);
        Actor_Destroy(&A);
        ActorDef_Destroy(&Def);
        Bitmap_Destroy(&ShadowBitmap);
        Engine_Free(E);
        World_Free(W);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }

    void BindFinch()
    {
        E = BindFinchMode(Window.Window(), "Actors on Finch", FINCH_DIR);
        ASSERT_NE(E, nullptr);
    }

    void MakeWorld()
    {
        W = CreateWorldFromBytes(BuildLevelBytes(ReadMapText("boxroom")));
        ASSERT_NE(W, nullptr);
        ASSERT_EQ(Engine_AddWorld(E, W), 1);
    }

    /* The example walker read from its file, placed at Spot, lit by a
       plain grey ambient only, so that every other light shows. */
    void MakeActor()
    {
        std::string Path = std::string(LANTERN_EXAMPLE_ACTORS) + "/walker.actr";
        FILE       *Probe = fopen(Path.c_str(), "rb");
        ASSERT_NE(Probe, nullptr) << Path;
        fclose(Probe);
        VFSFile *Dir = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, LANTERN_EXAMPLE_ACTORS, nullptr,
                                      VFS_MODE_READ | VFS_MODE_DIRECTORY);
        ASSERT_NE(Dir, nullptr);
        VFSFile *File = VFS_Open(Dir, "walker.actr", VFS_MODE_READ);
        ASSERT_NE(File, nullptr);
        Def = ActorDef_Read(File);
        VFS_Close(File);
        VFS_Close(Dir);
        ASSERT_NE(Def, nullptr);
        A = Actor_Create(Def);
        ASSERT_NE(A, nullptr);
        ASSERT_EQ(Actor_SetScale(A, Scale, Scale, Scale), 1);
        Pose(0.0f);
        ASSERT_EQ(World_AddActor(W, A, WORLD_OBJ_NORMAL | WORLD_OBJ_COLLIDE, 1), 1);
        Vec3 Up = { 0, 1, 0 };
        ASSERT_EQ(Actor_SetLightingOptions(A, 0, &Up, 0, 0, 0, 90, 90, 90, 0, 3, nullptr, 0), 1);
        const float Grey[3] = { 128, 128, 128 };
        ShadowBitmap = ActorGen_MakeBitmap(16, 1, Grey, Grey, 0);
        ASSERT_NE(ShadowBitmap, nullptr);
    }

    /* The walk at Time, standing at Spot. */
    void Pose(float Time)
    {
        Transform X;
        Transform_SetTranslation(&X, Spot.X, Spot.Y, Spot.Z);
        ASSERT_EQ(Actor_SetPose(A, ActorDef_GetMotionByName(Def, "walk"), Time, &X), 1);
    }

    /* From the front right, 127 units away, at the actor's middle height. */
    void MakeCamera()
    {
        EngineRect Whole = { 0, Width - 1, 0, Height - 1 };
        C = Camera_Create(2.0f, &Whole);
        ASSERT_NE(C, nullptr);
        Transform X;
        Transform_SetYRotation(&X, (float)M_PI / 4);
        X.T = { Spot.X + 90, 36, Spot.Z + 90 };
        Camera_SetWorldSpaceXForm(C, &X);
    }

    /* Where a world point lands on the screen. */
    void Screen(const Vec3 &P, int *X, int *Y)
    {
        Vec3 S;
        Camera_TransformAndProject(C, &P, &S);
        *X = (int)lroundf(S.X);
        *Y = (int)lroundf(S.Y);
    }

    /* One frame, read back; with ACTORFINCH_KEEP naming a directory the
       pictures are kept there to be looked at. */
    Tga Frame()
    {
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 1);
        Tga         Picture;
        std::string Path = Cwd.Path("actor.tga");
        EXPECT_EQ(Engine_ScreenShot(E, Path.c_str()), 1);
        EXPECT_TRUE(Picture.Read(Path));
        if (getenv("ACTORFINCH_KEEP")) {
            static int Shot = 0;
            std::string Keep = std::string(getenv("ACTORFINCH_KEEP")) + "/" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                               std::to_string(Shot++) + ".tga";
            std::string Command = "cp " + Path + " " + Keep;
            EXPECT_EQ(system(Command.c_str()), 0);
        }
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return Picture;
    }

    /* The same frame without the actor: where the actor is. */
    Mask ActorPixels(const Tga &With)
    {
        EXPECT_EQ(World_SetActorFlags(W, A, 0), 1);
        Tga Without = Frame();
        EXPECT_EQ(World_SetActorFlags(W, A, WORLD_OBJ_NORMAL | WORLD_OBJ_COLLIDE), 1);
        return Differing(With, Without, 24);
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ Width, Height };
    Engine          *E = nullptr;
    World           *W = nullptr;
    ActorDef        *Def = nullptr;
    Actor           *A = nullptr;
    Camera          *C = nullptr;
    Bitmap          *ShadowBitmap = nullptr;
};

TEST_F(ActorFinch, TheActorStandsInTheLevel)
{
    Tga  With = Frame();
    Mask M    = ActorPixels(With);
    /* a figure of some hundreds of pixels, around the projected spot, and
       reaching up to about the height of its head */
    EXPECT_GT(M.Count, 800);
    int Fx, Fy, Hx, Hy;
    Screen(Spot, &Fx, &Fy);
    Screen({ Spot.X, 1.8f * Scale, Spot.Z }, &Hx, &Hy);
    EXPECT_NEAR(M.Y1, Fy, 8) << "its feet on the floor";
    EXPECT_NEAR(M.Y0, Hy, 12) << "its head";
    EXPECT_LT(M.X0, Fx);
    EXPECT_GT(M.X1, Fx);
    EXPECT_LT(M.X1 - M.X0, M.Y1 - M.Y0) << "taller than wide";
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

TEST_F(ActorFinch, TwoTimesOfTheWalkDifferWhereTheLimbsMove)
{
    Tga  Start = Frame();
    Mask Body  = ActorPixels(Start);
    Pose(0.25f);
    Tga  Later = Frame();
    Mask Moved = Differing(Start, Later, 24);
    EXPECT_GT(Moved.Count, 150) << "arms and legs swung";
    /* nothing changed away from the figure */
    int Outside = 0;
    for (int Y = 0; Y < Height; Y++)
        for (int X = 0; X < Width; X++)
            if (Moved.At(X, Y) && (X < Body.X0 - 30 || X > Body.X1 + 30 || Y < Body.Y0 - 30 || Y > Body.Y1 + 30))
                Outside++;
    EXPECT_EQ(Outside, 0);
    /* the legs: the lower half of the figure changed */
    int Legs = 0, Mid = (Body.Y0 + Body.Y1) / 2;
    for (int Y = Mid; Y <= Body.Y1 + 10 && Y < Height; Y++)
        for (int X = 0; X < Width; X++)
            Legs += Moved.At(X, Y);
    EXPECT_GT(Legs, 40);
    /* and back at the first time, the first picture again */
    Pose(0.0f);
    EXPECT_LT(Differing(Start, Frame(), 24).Count, 10);
}

TEST_F(ActorFinch, TheSideFacingAGreenLightTurnsGreen)
{
    Tga  Dark = Frame();
    Mask Body = ActorPixels(Dark);
    /* to the actor's +X, level with its middle: the faces turned to +X
       (on the right of each limb as this camera sees them) face it */
    DynamicLight *L = Light_AddDynamic(W);
    ASSERT_NE(L, nullptr);
    Vec3       At    = { Spot.X + 90, 36, Spot.Z };
    LightColor Green = { 0, 255, 0, 0 };
    Light_SetPoint(L, &At, &Green, 600, 0);
    Tga Lit = Frame();
    int Greener = 0, Same = 0;
    long GreenerX = 0, SameX = 0;
    int Tinted = 0;
    for (int Y = Body.Y0; Y <= Body.Y1; Y++)
        for (int X = Body.X0; X <= Body.X1; X++) {
            if (!Body.At(X, Y))
                continue;
            Rgb D = Dark.At(X, Y), G = Lit.At(X, Y);
            if (abs(G.R - D.R) > 12 || abs(G.B - D.B) > 12)
                Tinted++;
            if (G.G - D.G > 40)
                Greener++, GreenerX += X;
            else if (abs(G.G - D.G) <= 8)
                Same++, SameX += X;
        }
    EXPECT_GT(Greener, Body.Count / 8) << "the lit side";
    EXPECT_GT(Same, Body.Count / 8) << "the side turned away";
    EXPECT_LT(Tinted, Body.Count / 50) << "a green light adds green only";
    ASSERT_GT(Greener, 0);
    ASSERT_GT(Same, 0);
    EXPECT_GT(GreenerX / Greener, SameX / Same) << "the lit faces lie to the right";
    Light_RemoveDynamic(W, L);
}

TEST_F(ActorFinch, TheShadowDarkensTheFloorAroundItsFeet)
{
    Tga  Plain = Frame();
    Mask Body  = ActorPixels(Plain);
    const float Size = 30;
    ASSERT_EQ(Actor_SetShadow(A, 1, Size, ShadowBitmap, nullptr), 1);
    Tga Shadowed = Frame();
    /* floor points inside the square (side 2 x Size about the root) and
       outside it, none of them covered by the figure */
    const struct {
        float DX, DZ;
        bool  Inside;
    } Points[] = {
        { 22, 22, true }, { -22, 22, true }, { 22, -5, true }, { 0, 26, true },
        { 45, 45, false }, { -45, 40, false }, { 60, 0, false },
    };
    int Checked = 0;
    for (const auto &P : Points) {
        int X, Y;
        Screen({ Spot.X + P.DX, 0, Spot.Z + P.DZ }, &X, &Y);
        SCOPED_TRACE(testing::Message() << P.DX << "," << P.DZ << " at " << X << "," << Y);
        ASSERT_TRUE(X >= 5 && X < Width - 5 && Y >= 5 && Y < Height - 5);
        /* the floor is a checker board: the mean of a patch, not a pixel */
        double Before = 0, After = 0;
        int    Count  = 0;
        for (int V = Y - 5; V <= Y + 5; V++)
            for (int U = X - 5; U <= X + 5; U++) {
                if (Body.At(U, V))
                    continue;
                Rgb B = Plain.At(U, V), S = Shadowed.At(U, V);
                Before += B.R + B.G + B.B;
                After += S.R + S.G + S.B;
                Count++;
            }
        if (Count < 60)
            continue;
        Checked++;
        Before /= Count, After /= Count;
        ASSERT_GT(Before, 60.0) << "a lit floor to darken";
        if (P.Inside)
            EXPECT_LT(After, 0.7 * Before) << Before << " -> " << After;
        else
            EXPECT_NEAR(After, Before, 4.0);
    }
    EXPECT_GE(Checked, 5);
}

} // namespace
