/*
 * The showcase level through Finch.dll, whose opaque world faces are
 * gathered into vertex arrays and lit from lightmap pages, against a build
 * of the same driver that draws every face at once with a lightmap texture
 * of its own: the same pictures, within a small tolerance (the pages are
 * filtered without the lightmaps' smaller mip levels).  And a dynamic
 * light's lightmap on its face in the next frame, and gone after.
 */
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "FinchEngine.h"
#include "FinchHarness.h"
#include "RenderTestSupport.h"
#include "WorldTestSupport.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "World/Light.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

const int Width = 640, Height = 480;

struct View {
    float X, Y, Z, Yaw, Pitch;
};

/* The start, the doorway, the mirror, the window, the fog sphere, the
   water room and a look down a long wall. */
const View Views[] = {
    { -576, 0, 64, 0, 0 },   { -540, 0, 96, 180, 0 }, { 110, 0, 96, 0, 0 },   { -200, 96, 72, 0, 0 },
    { 0, 0, 64, 90, -20 },   { 150, -100, 60, 200, 10 }, { -400, -100, 100, 30, -30 },
};

class RenderBatch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StartFinchTest(Window, Cwd)); }

    /* Every view drawn by the driver found in Directory. */
    std::vector<Tga> Pictures(const char *Directory)
    {
        std::vector<Tga> Shots;
        Engine *E = BindFinchMode(Window.Window(), "Gathered faces", Directory);
        EXPECT_NE(E, nullptr);
        World *W = CreateWorldFromBytes(BuildLevelBytes(ReadMapText("showcase")));
        EXPECT_NE(W, nullptr);
        Camera *C = MakeCamera(Width, Height);
        if (E && W && C && Engine_AddWorld(E, W)) {
            for (const View &V : Views) {
                PlaceCamera(C, V.X, V.Y, V.Z, V.Yaw, V.Pitch);
                Shots.push_back(Frame(E, W, C));
            }
        }
        Camera_Destroy(&C);
        Engine_Free(E);
        World_Free(W);
        return Shots;
    }

    Tga Frame(Engine *E, World *W, Camera *C)
    {
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 1);
        Tga         Picture;
        std::string Path = Cwd.Path("world.tga");
        EXPECT_EQ(Engine_ScreenShot(E, Path.c_str()), 1);
        EXPECT_TRUE(Picture.Read(Path));
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return Picture;
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ Width, Height };
};

struct Difference {
    double Mean = 0;        /* per channel */
    int    Far = 0;         /* pixels whose channels differ by more than 48 in sum */
};

Difference Compare(const Tga &A, const Tga &B)
{
    Difference D;
    long       Sum = 0;
    for (int Y = 0; Y < Height; Y++)
        for (int X = 0; X < Width; X++) {
            Rgb P = A.At(X, Y), Q = B.At(X, Y);
            int Channels = abs(P.R - Q.R) + abs(P.G - Q.G) + abs(P.B - Q.B);
            Sum += Channels;
            D.Far += Channels > 48;
        }
    D.Mean = static_cast<double>(Sum) / (3.0 * Width * Height);
    return D;
}

void Keep(const Tga &T, const std::string &Path)
{
    FILE *F = fopen(Path.c_str(), "wb");
    ASSERT_NE(F, nullptr);
    fwrite(T.Header.data(), 1, T.Header.size(), F);
    fwrite(T.Pixels.data(), 1, T.Pixels.size(), F);
    fclose(F);
}

double Brightness(const Tga &T)
{
    double Sum = 0;
    for (int Y = 0; Y < Height; Y++)
        for (int X = 0; X < Width; X++) {
            Rgb P = T.At(X, Y);
            Sum += P.R + P.G + P.B;
        }
    return Sum / (3.0 * Width * Height);
}

TEST_F(RenderBatch, GatheredFacesDrawTheSamePicturesAsFacesDrawnOneByOne)
{
    std::vector<Tga> Reference = Pictures(FINCH_IMMEDIATE_DIR);
    std::vector<Tga> Gathered  = Pictures(FINCH_DIR);
    ASSERT_EQ(Reference.size(), std::size(Views));
    ASSERT_EQ(Gathered.size(), std::size(Views));
    for (size_t I = 0; I < Reference.size(); I++) {
        SCOPED_TRACE(I);
        EXPECT_GT(Brightness(Reference[I]), 20) << "the view sees the level";
        Difference D = Compare(Reference[I], Gathered[I]);
        EXPECT_LT(D.Mean, 1.5);
        EXPECT_LT(D.Far, Width * Height / 200);
        if (getenv("RENDERBATCH_KEEP")) {
            std::string Dir = getenv("RENDERBATCH_KEEP");
            Keep(Reference[I], Dir + "/reference" + std::to_string(I) + ".tga");
            Keep(Gathered[I], Dir + "/gathered" + std::to_string(I) + ".tga");
        }
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* A blue light over the orange floor ahead: the floor turns blue in the frame
   after the light is placed, and back in the frame after it is gone. */
TEST_F(RenderBatch, ADynamicLightShowsOnItsFaceInTheNextFrame)
{
    Engine *E = BindFinchMode(Window.Window(), "Gathered faces", FINCH_DIR);
    ASSERT_NE(E, nullptr);
    World *W = CreateWorldFromBytes(BuildLevelBytes(ReadMapText("showcase")));
    ASSERT_NE(W, nullptr);
    ASSERT_EQ(Engine_AddWorld(E, W), 1);
    Camera *C = MakeCamera(Width, Height);
    PlaceCamera(C, -576, 0, 64, 0, -30);

    Tga Before = Frame(E, W, C);
    DynamicLight *L = Light_AddDynamic(W);
    ASSERT_NE(L, nullptr);
    Vec3       Pos = MapPoint(-480, 0, 16);
    LightColor Blue = { 0, 0, 255, 255 };
    Light_SetPoint(L, &Pos, &Blue, 300, 0);
    Tga Lit = Frame(E, W, C);
    Light_RemoveDynamic(W, L);
    Tga After = Frame(E, W, C);

    /* the floor below the light, in the lower middle of the screen */
    double Gain = 0, Back = 0;
    int    N = 0;
    for (int Y = 380; Y < 470; Y++)
        for (int X = 270; X < 370; X++, N++) {
            Gain += Lit.At(X, Y).B - Before.At(X, Y).B;
            Back += abs(After.At(X, Y).B - Before.At(X, Y).B);
        }
    EXPECT_GT(Gain / N, 20) << "the light turns the floor blue";
    EXPECT_LT(Back / N, 1) << "the static light is back";
    Difference D = Compare(Before, After);
    EXPECT_LT(D.Mean, 0.5);

    Camera_Destroy(&C);
    Engine_Free(E);
    World_Free(W);
    EXPECT_EQ(NodePools_GetRefCount(), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

} // namespace
