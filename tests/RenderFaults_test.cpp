/*
 * Rendering faults a game meets on ordinary levels, drawn through the real
 * OpenGL driver on the X server and read back with Engine_ScreenShot.
 *
 * Every level is made here from a small map; each check measures the mean
 * colour of a screen patch well inside what it looks at, never single
 * pixels.
 */
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "FinchEngine.h"
#include "FinchHarness.h"
#include "RenderTestSupport.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Bitmap/Bitmap.h"
#include "Bitmap/BitmapRecord.h"
#include "Bitmap/PixelFormat.h"
#include "Engine/BitmapList.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

const int Width = 640, Height = 480;

/* A prism of Sides faces about the vertical axis through (X, Y), its top
   face of Sides corners in the texture Top. */
std::string PrismBrush(double X, double Y, double Radius, double Z0, double Z1, int Sides, const std::string &Wall,
                       const std::string &Top)
{
    std::string Out = "{\n";
    char        Line[320];
    auto Face = [&](const double C[3], const double A[3], const double B[3], const std::string &Texture) {
        snprintf(Line, sizeof(Line), "( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) %s 0 0 0 1 1\n",
                 C[0] + 64 * A[0], C[1] + 64 * A[1], C[2] + 64 * A[2], C[0], C[1], C[2], C[0] + 64 * B[0],
                 C[1] + 64 * B[1], C[2] + 64 * B[2], Texture.c_str());
        Out += Line;
    };
    for (int K = 0; K < Sides; K++) {
        double T = 2 * M_PI * K / Sides, Cs = cos(T), Sn = sin(T);
        double C[3] = { X + Radius * Cs, Y + Radius * Sn, Z0 }, A[3] = { -Sn, Cs, 0 }, B[3] = { 0, 0, 1 };
        Face(C, A, B, Wall);
    }
    double Up[3] = { X, Y, Z1 }, Down[3] = { X, Y, Z0 }, Ex[3] = { 1, 0, 0 }, Ey[3] = { 0, 1, 0 };
    Face(Up, Ex, Ey, Top);
    Face(Down, Ey, Ex, Wall);
    return Out + "}\n";
}

class RenderFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartFinchTest(Window, Cwd));
        E = BindFinchMode(Window.Window(), "Rendering faults", FINCH_DIR);
        ASSERT_NE(E, nullptr);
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

    /* PastLimits: faces are left as large as they are, as a world made by
       another tool may have them. */
    void Load(const std::string &Map, bool PastLimits = false)
    {
        W = CreateWorldFromBytes(PastLimits ? BuildLevelBytesPastLimits(Map) : BuildLevelBytes(Map));
        ASSERT_NE(W, nullptr);
        ASSERT_EQ(Engine_AddWorld(E, W), 1);
    }

    /* One frame of the world, read back. */
    Tga Frame()
    {
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 1);
        return Shot();
    }

    /* The screen as drawn so far, then the frame's end. */
    Tga Shot()
    {
        Tga Picture = ReadScreenShot(E, Cwd.Path("frame.tga"), "RENDERFAULTS_KEEP");
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return Picture;
    }

    /* The screen rectangle covered by map points, shrunk by Margin. */
    Area Covering(std::initializer_list<Vec3> MapPoints, int Margin)
    {
        return ScreenAreaOf(C, MapPoints, Margin, Width, Height);
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ Width, Height };
    Engine          *E = nullptr;
    World           *W = nullptr;
    Camera          *C = nullptr;
};

/* ---------------------------------------------------------------- the sky */

/* A courtyard open to a blue sky beside a taller red hall, joined by a
   doorway.  Looking up out of the courtyard towards the hall, the sky
   window shows the sky: the hall's walls and ceiling lie behind the
   window, nearer than the sky box, and must stay hidden. */
TEST_F(RenderFaults, TheSkyHidesWhatLiesBehindItsWindow)
{
    const std::string Sky = "sky_2040e0";
    std::string Keys = "\"ambient\" \"120\"\n\"skyspeed\" \"0\"\n";
    for (const char *Face : { "sky_up", "sky_down", "sky_west", "sky_east", "sky_north", "sky_south" })
        Keys += std::string("\"") + Face + "\" \"" + Sky + "\"\n";
    std::string Brushes =
        BoxBrush(-144, -144, -16, 416, 144, 0, "floor_808080") +
        BoxBrush(-144, -144, 128, 128, 144, 144, Sky) +                 /* the courtyard's sky */
        BoxBrush(-144, -144, 0, -128, 144, 128, "wall_808080") +
        BoxBrush(-128, -144, 0, 128, -128, 128, "wall_808080") + BoxBrush(-128, 128, 0, 128, 144, 128, "wall_808080") +
        /* the wall between, with its doorway, up to the hall's height */
        BoxBrush(128, -144, 0, 144, -32, 384, "wall_e02020") + BoxBrush(128, 32, 0, 144, 144, 384, "wall_e02020") +
        BoxBrush(128, -32, 96, 144, 32, 384, "wall_e02020") +
        BoxBrush(144, -144, 384, 416, 144, 400, "wall_e02020") +       /* the hall's ceiling */
        BoxBrush(400, -144, 0, 416, 144, 384, "wall_e02020") +
        BoxBrush(144, -144, 0, 400, -128, 384, "wall_e02020") + BoxBrush(144, 128, 0, 400, 144, 384, "wall_e02020") +
        BoxBrush(-144, -144, 144, 128, 144, 160, "wall_808080");        /* above the sky: sealed */
    Load(WorldSpawn(Brushes, Keys) + PointEntity("info_player_start", -64, 0, 32));
    PlaceCamera(C, -100, 0, 64, 0, 35);
    Area Window = Covering({ { 40, -40, 128 }, { 120, 40, 128 } }, 4);
    ASSERT_GT((Window.X1 - Window.X0) * (Window.Y1 - Window.Y0), 1500) << Window;
    Mean Seen = MeanOf(Frame(), Window);
    EXPECT_GT(Seen.B, 150) << "the sky's blue: " << Seen;
    EXPECT_LT(Seen.R, 80) << "not the hall's red: " << Seen;
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* ---------------------------------------------------------------- see-through faces */

/* The texture info of the faces whose texture's name begins with Prefix. */
BspTexInfo *TexInfoOf(World *W, const char *Prefix)
{
    for (int32_t I = 0; I < W->Bsp.NumTexInfos; I++)
        if (strncmp(W->Bsp.Textures[W->Bsp.TexInfos[I].Texture].Name, Prefix, strlen(Prefix)) == 0)
            return &W->Bsp.TexInfos[I];
    return nullptr;
}

/* A green window of the world behind a blue glass pane that is a brush
   model, both a third opaque (each face of both sides drawn), before a
   wall: the window shows through the pane, and the pane through the
   window when the camera looks from the other side. */
TEST_F(RenderFaults, SeeThroughFacesOfTheWorldAndItsModelsMixFarToNear)
{
    std::string Glass = "{\n\"classname\" \"func_wall\"\n" +
                        BoxBrush(-4, -64, 32, 4, 64, 160, "window_2020e0", "0 16 0") + "}\n";
    Load(WorldSpawn(RoomBrushes(-256, -128, 0, 256, 128, 192) +
                        BoxBrush(96, -128, 0, 104, 128, 192, "window_20e020", "0 16 0"),
                    "\"ambient\" \"200\"\n") +
         PointEntity("info_player_start", -200, 0, 32) + Glass);
    ASSERT_GE(W->NumModels, 2);
    BspTexInfo *Window = TexInfoOf(W, "window_20e020");
    ASSERT_NE(Window, nullptr);
    ASSERT_TRUE(Window->Flags & BSP_TEX_SEE_THROUGH);
    const struct {
        const char *From;
        float       X, Yaw;
    } Views[] = { { "the pane before the window", -200, 0 }, { "the window before the pane", 230, 180 } };
    for (const auto &V : Views) {
        SCOPED_TRACE(V.From);
        PlaceCamera(C, V.X, 0, 96, V.Yaw);
        Area Pane = Covering({ { 0, -40, 60 }, { 0, 40, 130 } }, 4);
        ASSERT_GT((Pane.X1 - Pane.X0) * (Pane.Y1 - Pane.Y0), 1500) << Pane;
        Window->Alpha = 85;
        Mean With = MeanOf(Frame(), Pane);
        Window->Alpha = 0;
        Mean Without = MeanOf(Frame(), Pane);
        EXPECT_GT(With.G - Without.G, 8) << "the green window counts: " << Without << " -> " << With;
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* ---------------------------------------------------------------- many corners */

/* Pillars of 12, 32, 36 and 60 sides seen from above: each top, one face
   of that many corners, is drawn (the floor around them is grey). */
TEST_F(RenderFaults, FacesOfManyCornersAreDrawn)
{
    std::string Pillars;
    const int   Sides[] = { 12, 32, 36, 60 };
    const float Y[]     = { -150, -50, 50, 150 };
    for (int I = 0; I < 4; I++)
        Pillars += PrismBrush(0, Y[I], 40, 0, 96, Sides[I], "pillar_808080", "top_e02020");
    Load(WorldSpawn(RoomBrushes(-256, -256, 0, 256, 256, 256) + Pillars, "\"ambient\" \"160\"\n") +
         PointEntity("info_player_start", -200, 0, 32), true);
    int Large = 0;
    for (int32_t F = 0; F < W->Bsp.NumFaces; F++)
        Large += W->Bsp.Faces[F].NumVerts > 30;
    ASSERT_GE(Large, 3) << "the tops of 32, 36 and 60 corners are single faces";
    PlaceCamera(C, -150, 0, 300, 0, -60);
    Tga Picture = Frame();
    for (int I = 0; I < 4; I++) {
        SCOPED_TRACE(testing::Message() << Sides[I] << " sides");
        Area Top = Covering({ { -20, Y[I] - 20, 96 }, { 20, Y[I] + 20, 96 } }, 2);
        ASSERT_GT((Top.X1 - Top.X0) * (Top.Y1 - Top.Y0), 300) << Top;
        Mean Seen = MeanOf(Picture, Top);
        EXPECT_GT(Seen.R, Seen.G + 40) << "the red top, not the grey floor: " << Seen;
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* ---------------------------------------------------------------- overlays */

void FillBitmap(Bitmap *B, Rgb C)
{
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_WriteLockFormat(B, &View, 0, 0, B->Info.Format), 1);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    uint32_t Bpp  = PixelFormat_BytesPerPixel(View->Info.Format);
    for (int32_t Y = 0; Y < View->Info.Height; Y++) {
        uint8_t *Row = Bits + (size_t)Y * View->Info.Stride * Bpp;
        for (int32_t X = 0; X < View->Info.Width; X++)
            PixelFormat_PutPixel(View->Info.Format, &Row, PixelFormat_ComposePixel(View->Info.Format, C.R, C.G, C.B, 255));
    }
    ASSERT_EQ(Bitmap_Unlock(View, 1), 1);
}

/* Screen bitmaps of sizes that are not powers of two fill the rectangle
   they are given, whole or clipped at the camera's edge, whether the
   engine holds them as 2D bitmaps or they are textures. */
TEST_F(RenderFaults, AnOverlayBitmapFillsItsRectangleWhateverItsSize)
{
    const Rgb Green = { 0, 255, 0 };
    struct Case {
        int32_t    W, H;
        bool       Registered;
        EngineRect Where;       /* Left, Right, Top, Bottom */
    } Cases[] = {
        { 100, 50, true, { 20, 120, 20, 70 } },  { 100, 50, false, { 220, 320, 20, 70 } },
        { 37, 90, true, { 420, 457, 20, 110 } }, { 100, 50, true, { -40, 60, 200, 250 } },
        { 100, 50, true, { 590, 690, 420, 470 } },
    };
    std::vector<Bitmap *> Bitmaps;
    for (Case &K : Cases) {
        Bitmap *B = Bitmap_Create(K.W, K.H, 1, PIXFMT_24BIT_RGB);
        FillBitmap(B, Green);
        Bitmaps.push_back(B);
        if (K.Registered) {
            ASSERT_EQ(Engine_AddBitmap(E, B), 1);
        }
    }
    ASSERT_EQ(Engine_BeginFrame(E, C, 1), 1);
    for (size_t I = 0; I < Bitmaps.size(); I++) {
        if (!Cases[I].Registered) {
            ASSERT_EQ(Bitmap_AttachToDriver(Bitmaps[I], E->DriverTable, DPF_3D), 1);
        }
        ASSERT_EQ(Engine_DrawAlphaBitmap(E, Bitmaps[I], nullptr, C, &Cases[I].Where, nullptr, 255.0f, nullptr), 1);
    }
    Tga Picture = Shot();
    for (const Case &K : Cases) {
        SCOPED_TRACE(testing::Message() << K.W << "x" << K.H << (K.Registered ? " 2D" : " texture") << " at "
                                        << K.Where.Left << "," << K.Where.Top);
        /* the rectangle's far corner, inside the screen */
        int X = std::min(K.Where.Right, Width) - 3, Y = std::min(K.Where.Bottom, Height) - 3;
        EXPECT_TRUE(Near(Picture.At(X, Y), Green, 8)) << Picture.At(X, Y);
        EXPECT_TRUE(Near(Picture.At(std::max(K.Where.Left, 0) + 2, K.Where.Top + 2), Green, 8));
    }
    for (size_t I = 0; I < Bitmaps.size(); I++) {
        if (!Cases[I].Registered) {
            ASSERT_EQ(Bitmap_DetachDriver(Bitmaps[I], 1), 1);
        } else {
            ASSERT_EQ(Engine_RemoveBitmap(E, Bitmaps[I]), 1);
        }
        Bitmap_Destroy(&Bitmaps[I]);
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Overlays are drawn over everything, without the depth test, textured or
   not: a second untextured overlay shows over the first where they
   overlap, as a textured one does. */
TEST_F(RenderFaults, UntexturedOverlaysDoNotHideOneAnother)
{
    const Rgb Red = { 255, 0, 0 }, Green = { 0, 255, 0 }, Blue = { 0, 0, 255 };
    Bitmap   *Tile = Bitmap_Create(16, 16, 1, PIXFMT_24BIT_RGB);
    FillBitmap(Tile, Blue);
    ASSERT_EQ(Engine_AddBitmap(E, Tile), 1);
    auto Corners = [](Rgb C) {
        std::vector<float> Out;
        for (int I = 0; I < 4; I++)
            Out.insert(Out.end(), { (float)C.R, (float)C.G, (float)C.B, 255.0f });
        return Out;
    };
    std::vector<float> RedCorners = Corners(Red), GreenCorners = Corners(Green);
    EngineRect         First = { 100, 200, 100, 200 }, Second = { 150, 250, 150, 250 }, Third = { 220, 300, 220, 300 };
    ASSERT_EQ(Engine_BeginFrame(E, C, 1), 1);
    ASSERT_EQ(Engine_DrawAlphaBitmap(E, nullptr, nullptr, C, &First, nullptr, 255.0f, RedCorners.data()), 1);
    ASSERT_EQ(Engine_DrawAlphaBitmap(E, nullptr, nullptr, C, &Second, nullptr, 255.0f, GreenCorners.data()), 1);
    ASSERT_EQ(Engine_DrawAlphaBitmap(E, Tile, nullptr, C, &Third, nullptr, 255.0f, nullptr), 1);
    Tga Picture = Shot();
    EXPECT_TRUE(Near(Picture.At(120, 120), Red, 8)) << Picture.At(120, 120);
    EXPECT_TRUE(Near(Picture.At(175, 175), Green, 8)) << "the second over the first: " << Picture.At(175, 175);
    EXPECT_TRUE(Near(Picture.At(235, 235), Blue, 8)) << "the textured one over both: " << Picture.At(235, 235);
    ASSERT_EQ(Engine_RemoveBitmap(E, Tile), 1);
    Bitmap_Destroy(&Tile);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

} // namespace
