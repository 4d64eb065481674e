/*
 * FinchDraw.h - the fixture of the picture tests: the driver opened in
 * window mode on a 640 x 480 window, handles filled with chosen pixels,
 * and the picture read back through SaveScreenshot.
 */
#ifndef LANTERN_TESTS_FINCHDRAW_H
#define LANTERN_TESTS_FINCHDRAW_H

#include "FinchHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>

/* The driver library the pictures are drawn with. */
#ifndef FINCH_DRAW_DLL
#define FINCH_DRAW_DLL FINCH_DLL
#endif

/* Format codes for DriverPixelFormat. Fill writes 4 bytes per pixel for PIXFMT_32BIT_ABGR and 3
   for any other code, in the order R, G, B, then alpha. */
#define PIXFMT_24BIT_RGB    9
#define PIXFMT_32BIT_ABGR   19

/* Fixture for the picture tests. OnLightmapSetup is static, so it reaches the running fixture, and
   the face being drawn, only through CurrentTest and Lit. */
class FinchDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Window.Open()) << "needs an X server with GLX (run the tests under xvfb-run)";
        ASSERT_NE(Driver.Table, nullptr);
        Table = Driver.Table;
        Cwd.WriteDepth("32\n16\n");
        /* Both start at -1, so the two checks below show that Init itself wrote 640 and 480. */
        int32_t W = -1, H = -1;
        ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
        ASSERT_EQ(W, 640);
        ASSERT_EQ(H, 480);
        /* Installed after Init, so that every lit world face the driver draws asks this fixture
           for its light. CurrentTest must be set before the first DrawFace. */
        Table->LightmapSetup = OnLightmapSetup;
        CurrentTest          = this;
        /* Each test starts inside a begun scene. Tests that need a fresh picture call SceneBegin
           again themselves. */
        ASSERT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    }
    void TearDown() override { CurrentTest = nullptr; }

    /* Takes the screenshot and reads it back. */
    Tga Picture()
    {
        /* The failures below are EXPECTs, so the test goes on and gets whatever Shot holds; its
           pixel checks then fail on their own. */
        Tga Shot;
        std::string Path = Cwd.Path("shot.tga");
        EXPECT_EQ(Table->SaveScreenshot(Path.c_str()), 1);
        EXPECT_TRUE(Shot.Read(Path));
        return Shot;
    }

    /* A handle of Format with level 0 filled by Pixel(x, y) and unlocked. */
    THandle Make(int32_t W, int32_t H, DriverPixelFormat Format, const std::function<Rgb(int, int)> &Pixel,
                 int Alpha = 255)
    {
        /* One level only, so level 0 is the only one the helpers fill and unlock. */
        THandle Handle = Table->THandleCreate(W, H, 1, &Format);
        EXPECT_NE(Handle, nullptr);
        /* Fill locks level 0, and the unlock below is what hands the pixels to the driver.
           UnlockingLevelOneDoesNotMarkDirty shows that a drawn bitmap keeps its old pixels until
           level 0 is unlocked. */
        Fill(Handle, W, H, Format.Format, Pixel, Alpha);
        EXPECT_EQ(Table->THandleUnlock(Handle, 0), 1);
        return Handle;
    }

    /* Locks level 0 and writes the pixels; the caller unlocks. */
    void Fill(THandle Handle, int32_t W, int32_t H, int32_t Format, const std::function<Rgb(int, int)> &Pixel,
              int Alpha = 255)
    {
        void *Bits = nullptr;
        /* An ASSERT here returns from Fill only; the calling test goes on. */
        ASSERT_EQ(Table->THandleLock(Handle, 0, &Bits), 1);
        /* Rows are written tightly packed, W * Size bytes each. A 100 x 50 bitmap of the 24-bit
           code takes 15000 bytes. */
        int      Size = Format == PIXFMT_32BIT_ABGR ? 4 : 3;
        uint8_t *P    = static_cast<uint8_t *>(Bits);
        for (int Y = 0; Y < H; Y++)
            for (int X = 0; X < W; X++, P += Size) {
                /* Channels are cut to uint8_t, so a value above 255 wraps: 300 becomes 44. */
                Rgb C = Pixel(X, Y);
                P[0]  = static_cast<uint8_t>(C.R);
                P[1]  = static_cast<uint8_t>(C.G);
                P[2]  = static_cast<uint8_t>(C.B);
                if (Size == 4)
                    P[3] = static_cast<uint8_t>(Alpha);
            }
    }

    THandle MakeTexture(int32_t W, int32_t H, const std::function<Rgb(int, int)> &Pixel)
    {
        return Make(W, H, { PIXFMT_32BIT_ABGR, DPF_3D | DPF_PREFERRED_3D }, Pixel);
    }
    THandle MakeBitmap(int32_t W, int32_t H, const std::function<Rgb(int, int)> &Pixel)
    {
        return Make(W, H, { PIXFMT_24BIT_RGB, DPF_2D | DPF_CAN_COLORKEY }, Pixel);
    }
    /* Creates the handle but never locks or fills it. A face's light reaches the driver only
       through RGBLight in OnLightmapSetup. */
    THandle MakeLightmap(int32_t W, int32_t H)
    {
        DriverPixelFormat Format = { PIXFMT_24BIT_RGB, DPF_LIGHTMAP };
        THandle           Handle = Table->THandleCreate(W, H, 1, &Format);
        EXPECT_NE(Handle, nullptr);
        return Handle;
    }

    /* Rect's corners in screen pixels. A smaller Z is nearer (see NearerPolygonsHideFartherOnes).
       A counts only when Flags carries RF_ALPHA. */
    void Gouraud(float X0, float Y0, float X1, float Y1, float Z, Rgb C, uint32_t Flags = 0, float A = 255)
    {
        auto Poly = Rect(X0, Y0, X1, Y1, Z, C, A);
        EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, Flags), 1);
    }

    /* A world face over the screen rectangle, its texture space 1:1 with
       pixels from (0, 0), lit by a Width x Height lightmap of one colour. */
    struct LitFace {
        /* Passed to DrawWorldPoly. MinU and MinV stay 0 unless a test moves them, so the lightmap
           starts at the screen's top-left. */
        LightmapInfo         Info = {};
        /* W x H luxels of R, G, B bytes, row by row. RGBLight[0] points into this buffer, so it
           must not be resized while the face is drawn. */
        std::vector<uint8_t> Light;
        /* Copied to the driver's *Changed at each setup call; 1 asks for the light to be copied
           again. */
        int32_t              Changed = 0;
        int                  SetupCalls = 0;
    };
    /* Steps 3 bytes at a time and writes one colour into every luxel. */
    void SetLight(LitFace &Face, Rgb C)
    {
        for (size_t I = 0; I < Face.Light.size(); I += 3) {
            Face.Light[I]     = static_cast<uint8_t>(C.R);
            Face.Light[I + 1] = static_cast<uint8_t>(C.G);
            Face.Light[I + 2] = static_cast<uint8_t>(C.B);
        }
    }
    /* An 8 x 8 face gets a 192-byte Light buffer. Lit is set here as well, but DrawFace sets it
       again before each draw. */
    void InitFace(LitFace &Face, int16_t W, int16_t H, Rgb C)
    {
        Face.Info.Width   = W;
        Face.Info.Height  = H;
        Face.Info.THandle = MakeLightmap(W, H);
        Face.Light.assign(static_cast<size_t>(W) * H * 3, 0);
        SetLight(Face, C);
        Face.Changed = 0;
        Lit          = &Face;
    }
    void DrawFace(float X0, float Y0, float X1, float Y1, float Z, THandle Texture, LitFace *Face,
                  uint32_t Flags = 0, float A = 255)
    {
        /* White vertices, so only the texture and the lightmap shape the colour. */
        std::vector<TLVertex> Poly = Rect(X0, Y0, X1, Y1, Z, { 255, 255, 255 }, A);
        for (TLVertex &V : Poly) {
            /* U and V equal the screen position, so texture space is 1:1 with pixels, and a
               64-texel texture repeats every 64 pixels. */
            V.U = V.X;
            V.V = V.Y;
        }
        /* No shift and unit scale. WorldFaceWithoutLightmap changes the first field to shift U and
           the third to scale it. */
        PolyTexInfo Tex = { 0, 0, 1, 1 };
        /* OnLightmapSetup checks that the driver's Info is this face's own, so Lit must name the
           face being drawn. A null Face draws without a lightmap. */
        Lit             = Face;
        EXPECT_EQ(Table->DrawWorldPoly(Poly.data(), 4, Texture, &Tex, Face ? &Face->Info : nullptr, Flags), 1);
    }

    /* Counts every call. LightmapRefreshedWhenChangedAndOnceMore expects one call per draw even
       when the light is not copied again. Changed is written only when the driver passes a
       pointer. */
    static void OnLightmapSetup(LightmapInfo *Info, int32_t *Changed)
    {
        LitFace *Face = CurrentTest->Lit;
        ASSERT_NE(Face, nullptr);
        ASSERT_EQ(Info, &Face->Info);
        Face->SetupCalls++;
        Info->RGBLight[0] = Face->Light.data();
        Info->RGBLight[1] = nullptr;
        if (Changed)
            *Changed = Face->Changed;
    }

    /* Members are built in this order and destroyed in reverse, so the driver is released before
       the window and the scratch directory. */
    ScratchDirectory Cwd;
    TestWindow       Window{ 640, 480 };
    LoadedDriver     Driver{ FINCH_DRAW_DLL };
    DriverTable     *Table = nullptr;
    LitFace         *Lit = nullptr;

    /* One pointer for the whole program; it is valid only between SetUp and TearDown. */
    static inline FinchDrawTest *CurrentTest = nullptr;
};

/* Near gets the pixel read back, the colour and the tolerance; the message adds the coordinates. */
#define EXPECT_PIXEL(Shot, X, Y, Colour, Tolerance) \
    EXPECT_PRED3(Near, (Shot).At((X), (Y)), (Colour), (Tolerance)) << "at " << (X) << ", " << (Y)

#endif
