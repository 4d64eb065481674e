/*
 * Sprites drawn through the real OpenGL driver on the X server: a
 * billboard of four coloured quarters hangs in the box-room example level,
 * drawn by the world renderer and read back with Engine_ScreenShot.  From
 * two cameras a quarter turn apart it shows its whole face, upright and
 * unmirrored; a fixed panel in its place is seen edge-on from the second
 * camera and shows nothing there.  Checks sample patches around where the
 * quarters must land, never whole pictures.
 */
#include "Bitmap/Bitmap.h"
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
#include "World/Sprite.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int   Width = 640, Height = 480;
const Vec3  At = { 130, 90, -120 };     /* in the air below the room's light, clear of the pillar */
const float Size = 64;

/* The quarters as the front shows them: top-left, top-right,
   bottom-left, bottom-right. */
const Rgb Quarters[4] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 } };

Bitmap *QuarterBitmap()
{
    const int32_t N = 32;
    Bitmap       *B = Bitmap_Create(N, N, 1, PIXFMT_24BIT_RGB);
    Bitmap       *View;
    BitmapInfo    Info;
    if (!B || !Bitmap_WriteLock(B, &View, 0, 0)) {
        Bitmap_Destroy(&B);
        return nullptr;
    }
    Bitmap_GetInfo(View, &Info, nullptr);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    for (int32_t Y = 0; Y < N; Y++)
        for (int32_t X = 0; X < N; X++) {
            const Rgb &C = Quarters[(Y < N / 2 ? 0 : 2) + (X < N / 2 ? 0 : 1)];
            uint8_t   *P = Bits + ((size_t)Y * Info.Stride + X) * 3;
            P[0] = (uint8_t)C.R, P[1] = (uint8_t)C.G, P[2] = (uint8_t)C.B;
        }
    Bitmap_Unlock(View, 1);
    return B;
}

class SpriteFinch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartFinchTest(Window, Cwd));
        BindFinch();
        MakeWorld();
        MakeSprite();
        EngineRect Whole = { 0, Width - 1, 0, Height - 1 };
        C = Camera_Create(2.0f, &Whole);
        ASSERT_NE(C, nullptr);
    }
    void TearDown() override
    {
        Camera_Destroy(&C);
        Sprite_Destroy(&S);
        Engine_Free(E);
        World_Free(W);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }

    void BindFinch()
    {
        E = BindFinchMode(Window.Window(), "Sprites on Finch", FINCH_DIR);
        ASSERT_NE(E, nullptr);
    }

    void MakeWorld()
    {
        W = CreateWorldFromBytes(BuildLevelBytes(ReadMapText("boxroom")));
        ASSERT_NE(W, nullptr);
        ASSERT_EQ(Engine_AddWorld(E, W), 1);
    }

    /* A billboard in full light, so that the picture shows unchanged. */
    void MakeSprite()
    {
        Bitmap *B = QuarterBitmap();
        ASSERT_NE(B, nullptr);
        S = Sprite_Create(B, nullptr);
        Bitmap_Destroy(&B);
        ASSERT_NE(S, nullptr);
        Vec3 None = { 0, 0, 0 };
        ASSERT_EQ(Sprite_SetLighting(S, 0, 255, 255, 255, &None, 0, 0, 0, 0, 0), 1);
        ASSERT_EQ(Sprite_SetFaceCamera(S, 1), 1);
        ASSERT_EQ(Sprite_SetSize(S, Size, Size), 1);
        ASSERT_EQ(Sprite_SetPosition(S, &At), 1);
        ASSERT_EQ(World_AddSprite(W, S, WORLD_OBJ_NORMAL, 0), 1);
    }

    /* The eye at Eye looking at the sprite, upright. */
    void Look(Vec3 Eye)
    {
        Vec3 Back, Up = { 0, 1, 0 }, Right;
        Vec3_Subtract(&Eye, &At, &Back);
        Vec3_Normalize(&Back);
        Vec3_Cross(&Up, &Back, &Right);
        Vec3_Normalize(&Right);
        Vec3_Cross(&Back, &Right, &Up);
        Transform X;
        const Vec3 Cols[3] = { Right, Up, Back };
        for (int K = 0; K < 3; K++)
            X.M[0][K] = Cols[K].X, X.M[1][K] = Cols[K].Y, X.M[2][K] = Cols[K].Z;
        X.T = Eye;
        Camera_SetWorldSpaceXForm(C, &X);
    }

    /* One frame, read back; with SPRITEFINCH_KEEP naming a directory the
       pictures are kept there to be looked at. */
    Tga Frame()
    {
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 1);
        Tga         Picture;
        std::string Path = Cwd.Path("sprite.tga");
        EXPECT_EQ(Engine_ScreenShot(E, Path.c_str()), 1);
        EXPECT_TRUE(Picture.Read(Path));
        if (getenv("SPRITEFINCH_KEEP")) {
            static int  Shot = 0;
            std::string Command = "cp " + Path + " " + getenv("SPRITEFINCH_KEEP") + "/sprite_" +
                                  std::to_string(Shot++) + ".tga";
            EXPECT_EQ(system(Command.c_str()), 0);
        }
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return Picture;
    }

    /* The mean colour of the 7 x 7 patch around (X, Y). */
    static Rgb Patch(const Tga &T, int X, int Y)
    {
        int R = 0, G = 0, B = 0, N = 0;
        for (int V = Y - 3; V <= Y + 3; V++)
            for (int U = X - 3; U <= X + 3; U++) {
                Rgb P = T.At(U, V);
                R += P.R, G += P.G, B += P.B, N++;
            }
        return { R / N, G / N, B / N };
    }

    /* How many quarters show their own colour where they must land: a
       quarter of the sprite's size up or down and left or right of its
       projected centre. */
    int QuartersInPlace(const Tga &T)
    {
        Vec3 Screen;
        Camera_TransformAndProject(C, &At, &Screen);
        Vec3 Eye;
        Camera_GetPos(C, &Eye);
        float Q = Camera_GetScale(C) * Size / Vec3_Distance(&Eye, &At) / 4;
        EXPECT_GT(Q, 12.0f) << "quarters large enough to sample";
        int In = 0;
        for (int K = 0; K < 4; K++) {
            int  X = (int)lroundf(Screen.X + (K % 2 ? Q : -Q)), Y = (int)lroundf(Screen.Y + (K < 2 ? -Q : Q));
            Rgb  Got = Patch(T, X, Y);
            bool Ok = Near(Got, Quarters[K], 40);
            In += Ok;
            if (!Ok)
                ADD_FAILURE_AT(__FILE__, __LINE__) << "quarter " << K << " at " << X << "," << Y << " is " << Got;
        }
        return In;
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ Width, Height };
    Engine          *E = nullptr;
    World           *W = nullptr;
    Sprite          *S = nullptr;
    Camera          *C = nullptr;
};

TEST_F(SpriteFinch, ABillboardFacesTheCameraFromTwoPositions)
{
    const Vec3 Eyes[] = { { 130, 100, -240 }, { 245, 110, -120 } };
    for (const Vec3 &Eye : Eyes) {
        SCOPED_TRACE(testing::Message() << "eye " << Eye.X << "," << Eye.Y << "," << Eye.Z);
        Look(Eye);
        EXPECT_EQ(QuartersInPlace(Frame()), 4);
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

TEST_F(SpriteFinch, AFixedPanelIsSeenEdgeOnWhereABillboardTurns)
{
    /* a panel facing -Z: whole from the first eye, edge-on from the second */
    ASSERT_EQ(Sprite_SetFaceCamera(S, 0), 1);
    Look({ 130, 100, -240 });
    EXPECT_EQ(QuartersInPlace(Frame()), 4);
    Look({ 245, 90, -120 });
    Tga  Edge = Frame();
    Vec3 Screen;
    Camera_TransformAndProject(C, &At, &Screen);
    float Q = Camera_GetScale(C) * Size / 115 / 4;
    for (int K = 0; K < 4; K++) {
        Rgb Got = Patch(Edge, (int)lroundf(Screen.X + (K % 2 ? Q : -Q)), (int)lroundf(Screen.Y + (K < 2 ? -Q : Q)));
        EXPECT_FALSE(Near(Got, Quarters[K], 40)) << "quarter " << K << " is " << Got;
    }
}

} // namespace
