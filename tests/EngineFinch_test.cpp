/*
 * The engine core end to end through the real OpenGL driver on the X
 * server: binding in window and full-screen modes, the texture purposes
 * chosen from the driver's list, and pictures drawn through the engine
 * read back with Engine_ScreenShot.
 */
#include "Bitmap/Bitmap.h"
#include "Bitmap/BitmapRecord.h"
#include "Engine/BitmapList.h"
#include "Engine/DebugFontImage.h"
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/engine.h"
#include "FinchEngine.h"
#include "FinchHarness.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "TestDrivers.h"
#include "World/Camera.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <string.h>

namespace {

/* Every pixel of level 0 from Pixel(x, y) as R, G, B, A. */
void Fill(Bitmap *B, const std::function<Rgb(int, int)> &Pixel)
{
    // Locks level 0 for writing in the bitmap's own format, so no conversion takes place. Stride
    // counts pixels, hence the multiply by Bpp to find each row's start.
    Bitmap *View = nullptr;
    ASSERT_EQ(Bitmap_WriteLockFormat(B, &View, 0, 0, B->Info.Format), 1);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    uint32_t Bpp  = PixelFormat_BytesPerPixel(View->Info.Format);
    for (int32_t Y = 0; Y < View->Info.Height; Y++) {
        uint8_t *Row = Bits + (size_t)Y * View->Info.Stride * Bpp;
        for (int32_t X = 0; X < View->Info.Width; X++) {
            Rgb C = Pixel(X, Y);
            // PutPixel takes the row pointer by address and moves it past each pixel it writes, so
            // X never indexes the row. Alpha is 255 for every pixel.
            PixelFormat_PutPixel(View->Info.Format, &Row,
                                 PixelFormat_ComposePixel(View->Info.Format, C.R, C.G, C.B, 255));
        }
    }
    ASSERT_EQ(Bitmap_Unlock(View, 1), 1);
}

/* The font image's palette index at (x, y), rows stored bottom up. */
int FontIndex(int X, int Y)
{
    // The pixel data offset is a 24-bit little-endian value in bytes 10 to 12. Rows are 1024 bytes
    // wide and stored bottom up over 14 rows. For example, Y 2 reads Offset + 11 * 1024 + X.
    uint32_t Offset = DebugFontImage[10] | DebugFontImage[11] << 8 | DebugFontImage[12] << 16;
    return DebugFontImage[Offset + (size_t)(13 - Y) * 1024 + X];
}

// Reference colours, compared by Near with a tolerance of 8 in the probes below.
const Rgb Grey{ 96, 96, 96 }, Red{ 255, 0, 0 }, Green{ 0, 255, 0 }, Blue{ 0, 0, 255 }, White{ 255, 255, 255 },
    Yellow{ 255, 255, 0 };

class EngineFinch : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Window.Open()) << "needs an X server with GLX (run the tests under xvfb-run)";
        /* Discovery loads and unloads the driver, and the GL libraries it
           needs with it; keep those loaded for the leak check at exit. */
        dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
        ErrorLog_Clear();
        Cwd.WriteDepth("32\n16\n");
    }
    void TearDown() override
    {
        // Tests that free the engine themselves null E first. Either way, the checks confirm that
        // the driver library is unmapped and every node pool is released.
        Engine_Free(E);
        EXPECT_FALSE(IsAnyLibraryMappedFrom(FINCH_DIR));
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }

    /* The engine on Directory, bound to Finch's mode Width x Height. */
    void BindFinch(const char *Directory, int32_t Width, int32_t Height)
    {
        // BindFinch creates the engine itself. A test that already made one frees it and nulls E
        // first, as WindowModePurposesAttachAndUnbind does.
        E = Engine_Create(Window.Window(), "Engine on Finch", Directory, ENGINE_VERSION);
        ASSERT_NE(E, nullptr);
        // Window-mode tests pass -1 by -1 here; the full-screen test asks for 640 by 480.
        ASSERT_TRUE(FindFinchMode(E, Width, Height, &Driver, &Mode)) << Width << "x" << Height;
        ASSERT_EQ(Engine_SetDriverAndModeNoLogo(E, Driver, Mode), 1);
        KeepGLModulesLoaded();
    }

    // Failures are recorded with EXPECT, so a picture is returned either way and the caller goes
    // on to end its frame.
    Tga Shot()
    {
        Tga Picture;
        std::string Path = Cwd.Path("engine.tga");
        EXPECT_EQ(Engine_ScreenShot(E, Path.c_str()), 1);
        EXPECT_TRUE(Picture.Read(Path));
        return Picture;
    }

    /* A full-window grey backdrop far behind everything else. */
    void Backdrop()
    {
        // Covers the whole 640 by 480 window, so any probe not hit by a shape reads Grey.
        auto V = Rect(0, 0, 640, 480, 100, Grey);
        ASSERT_EQ(Engine_RenderPoly(E, V.data(), 4, nullptr, 0), 1);
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ 640, 480 };
    Engine          *E = nullptr;
    DriverRecord    *Driver = nullptr;
    ModeRecord      *Mode = nullptr;
};

TEST_F(EngineFinch, WindowModePurposesAttachAndUnbind)
{
    // Before is added to an engine that is freed unbound, then added again to the bound one. This
    // shows its registration ends with the first engine.
    Bitmap *Before = Bitmap_Create(16, 16, 1, PIXFMT_24BIT_RGB);
    Bitmap *After  = Bitmap_Create(40, 24, 1, PIXFMT_565_RGB);
    E = Engine_Create(Window.Window(), "Engine on Finch", FINCH_DIR, ENGINE_VERSION);
    ASSERT_NE(E, nullptr);
    ASSERT_EQ(Engine_AddBitmap(E, Before), 1);
    Engine_Free(E);
    E = nullptr;
    BindFinch(FINCH_DIR, -1, -1);
    ASSERT_EQ(Engine_AddBitmap(E, Before), 1);

    /* Finch's list, and what the four passes pick from it. */
    std::vector<DriverPixelFormat> Listed;
    // The callback copies each offered format into the vector passed as Context.
    E->DriverTable->ListPixelFormats(
        [](DriverPixelFormat *F, void *Context) {
            static_cast<std::vector<DriverPixelFormat> *>(Context)->push_back(*F);
            return 1;
        },
        &Listed);
    // Finch offers three formats, and the purposes picked from them match the FinchLikeFormats
    // case of TexturePurposes index for index.
    ASSERT_EQ(Listed.size(), 3u);
    const int Expected[ENGINE_PURPOSE_COUNT] = { 0, 2, 0, 0, 1, -1, -1 };
    for (int P = 0; P < ENGINE_PURPOSE_COUNT; P++) {
        SCOPED_TRACE(P);
        DriverPixelFormat F;
        ASSERT_EQ(Engine_GetTextureFormat(E, P, &F), Expected[P] >= 0);
        if (Expected[P] >= 0) {
            EXPECT_EQ(F.Format, Listed[(size_t)Expected[P]].Format);
            EXPECT_EQ(F.Flags, Listed[(size_t)Expected[P]].Flags);
        }
    }
    EXPECT_EQ(Listed[0].Format, PIXFMT_32BIT_ABGR);
    EXPECT_EQ(Listed[1].Flags, DPF_2D | DPF_CAN_COLORKEY);
    EXPECT_EQ(Listed[2].Flags, DPF_LIGHTMAP);

    ASSERT_EQ(Engine_AddBitmap(E, After), 1);
    EXPECT_EQ(BitmapRegistry_CountAttached(E->Bitmaps), 0);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    // The two bitmaps plus the debug font.
    EXPECT_EQ(BitmapRegistry_CountAttached(E->Bitmaps), 3);
    EXPECT_NE(Bitmap_GetTHandle(Before), nullptr);
    EXPECT_NE(Bitmap_GetTHandle(After), nullptr);
    ASSERT_EQ(Engine_EndFrame(E), 1);

    /* Binding again unbinds first. */
    ASSERT_EQ(Engine_SetDriverAndModeNoLogo(E, Driver, Mode), 1);
    // Rebinding detaches everything at once; the next frame start attaches all three again.
    EXPECT_EQ(BitmapRegistry_CountAttached(E->Bitmaps), 0);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    EXPECT_EQ(BitmapRegistry_CountAttached(E->Bitmaps), 3);
    ASSERT_EQ(Engine_EndFrame(E), 1);

    // The driver library stays mapped while bound. Shutdown unmaps it and clears the bitmaps'
    // handles.
    EXPECT_TRUE(IsAnyLibraryMappedFrom(FINCH_DIR));
    ASSERT_EQ(Engine_ShutdownDriver(E), 1);
    EXPECT_FALSE(IsAnyLibraryMappedFrom(FINCH_DIR));
    EXPECT_EQ(Bitmap_GetTHandle(After), nullptr);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
    Bitmap_Destroy(&Before);
    Bitmap_Destroy(&After);
}

TEST_F(EngineFinch, FullScreenThroughTheModeSourceAndBack)
{
    // Binds full screen through a copy of the fake-mode Finch build. Active reports nonzero while
    // bound, and 0 after Engine_ShutdownDriver and after Engine_Free.
    DriverDirectory Dir;
    std::filesystem::copy_file(FINCH_FAKEMODES, Dir.Path() + "/Finch.dll");
    /* Held open so that the mode source keeps its configuration between the
       engine's loads of the same file. */
    PlatformLibrary *Held = Platform_LoadLibrary((Dir.Path() + "/Finch.dll").c_str());
    ASSERT_NE(Held, nullptr);
    // Both entry points come from the held copy, the same file the engine loads.
    auto Configure = reinterpret_cast<void (*)(const char *)>(Platform_GetProcAddress(Held, "FakeDisplayModes_Configure"));
    auto Active    = reinterpret_cast<int (*)(void)>(Platform_GetProcAddress(Held, "FakeDisplayModes_Active"));
    ASSERT_NE(Configure, nullptr);
    ASSERT_NE(Active, nullptr);
    // Offers two modes; the bind below asks for 640 by 480.
    Configure("640x480x32@60 800x600x32@60");

    BindFinch(Dir.Path().c_str(), 640, 480);
    EXPECT_NE(Active(), 0);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    EXPECT_NE(Bitmap_GetTHandle(E->DebugFont), nullptr);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    ASSERT_EQ(Engine_ShutdownDriver(E), 1);
    EXPECT_EQ(Active(), 0);

    /* Engine_Free unbinds as well. */
    ASSERT_EQ(Engine_SetDriverAndModeNoLogo(E, Driver, Mode), 1);
    EXPECT_NE(Active(), 0);
    Engine_Free(E);
    E = nullptr;
    EXPECT_EQ(Active(), 0);
    // The held reference is dropped last, after which nothing from the directory stays mapped.
    Platform_FreeLibrary(Held);
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
}

TEST_F(EngineFinch, PolygonsAndAKeyedScreenBitmap)
{
    // Draws a Gouraud square, a textured square split red and blue, and a colour-keyed bitmap
    // twice (whole and cropped) over the backdrop, then probes one screenshot.
    BindFinch(FINCH_DIR, -1, -1);
    Bitmap *Keyed = Bitmap_Create(24, 16, 1, PIXFMT_24BIT_RGB);
    // The left 12 columns are black, the colour keyed below; the right 12 are yellow.
    Fill(Keyed, [](int X, int) { return X < 12 ? Rgb{ 0, 0, 0 } : Yellow; });
    ASSERT_EQ(Bitmap_SetColorKey(Keyed, 1, 0, 0), 1);
    ASSERT_EQ(Engine_AddBitmap(E, Keyed), 1);
    Bitmap *Texture = Bitmap_Create(32, 32, 1, PIXFMT_24BIT_RGB);
    Fill(Texture, [](int X, int) { return X < 16 ? Red : Blue; });

    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    // Texture is never added to the engine, so it is attached by hand with DPF_3D inside the frame
    // and detached by hand before it is destroyed.
    ASSERT_EQ(Bitmap_AttachToDriver(Texture, E->DriverTable, DPF_3D), 1);
    Backdrop();
    auto Gouraud = Rect(20, 20, 120, 120, 2, Green);
    ASSERT_EQ(Engine_RenderPoly(E, Gouraud.data(), 4, nullptr, 0), 1);
    auto Textured = Rect(200, 20, 264, 84, 2, White);
    ASSERT_EQ(Engine_RenderPoly(E, Textured.data(), 4, Texture, 0), 1);
    ASSERT_EQ(Engine_DrawBitmap(E, Keyed, nullptr, 300, 200), 1);
    // The fields are left, right, top and bottom: columns 12 to 24 and rows 0 to 16 of the 24 by
    // 16 bitmap.
    EngineRect Right = { 12, 24, 0, 16 };       /* the yellow half alone */
    ASSERT_EQ(Engine_DrawBitmap(E, Keyed, &Right, 400, 200), 1);
    Tga Picture = Shot();
    ASSERT_EQ(Engine_EndFrame(E), 1);

    struct Probe {
        int X, Y;
        Rgb Expected;
    } Probes[] = {
        { 70, 70, Green }, { 10, 10, Grey }, { 210, 50, Red }, { 254, 50, Blue },
        { 305, 208, Grey }, { 318, 208, Yellow },     /* keyed black shows the backdrop */
        { 402, 208, Yellow }, { 413, 208, Grey },     /* only the source rectangle */
    };
    // (210, 50) lies left of x 232, the middle of the 200 to 264 square, so it reads Red. (305,
    // 208) is keyed column 5 of the copy at 300, so it reads Grey. (413, 208) is 13 past the
    // cropped copy's edge at 400, beyond its 12 columns, so it also reads Grey.
    for (const Probe &P : Probes) {
        SCOPED_TRACE(testing::Message() << P.X << "," << P.Y);
        EXPECT_TRUE(Near(Picture.At(P.X, P.Y), P.Expected, 8)) << Picture.At(P.X, P.Y);
    }
    ASSERT_EQ(Bitmap_DetachDriver(Texture, 1), 1);
    Bitmap_Destroy(&Texture);
    Bitmap_Destroy(&Keyed);
}

TEST_F(EngineFinch, AlphaBitmapClippedAtEachCameraEdge)
{
    BindFinch(FINCH_DIR, -1, -1);
    EngineRect Whole = { 0, 639, 0, 479 };
    // The camera covers the whole window. A yellow rectangle is placed by percentages, four 32 by
    // 32 quadrant bitmaps sit half off each edge, and one rectangle lies wholly outside and is
    // refused.
    Camera    *Cam = Camera_Create(2.0f, &Whole);
    ASSERT_NE(Cam, nullptr);
    Bitmap *Quads = Bitmap_Create(32, 32, 1, PIXFMT_24BIT_RGB);
    Fill(Quads, [](int X, int Y) { return Y < 16 ? (X < 16 ? Red : Green) : (X < 16 ? Blue : White); });

    ASSERT_EQ(Engine_BeginFrame(E, Cam, 1), 1);
    ASSERT_EQ(Bitmap_AttachToDriver(Quads, E->DriverTable, DPF_3D), 1);
    Backdrop();
    // Each field insets 40 percent from its side: x 256 to 384 (0.4 * 640 = 256) and y 192 to 288
    // (0.4 * 480 = 192). The probes at x 250 and 260 and at y 188 and 194 bracket these edges.
    EngineRect Percent = { 40, -40, 40, -40 };  /* the middle fifth, in yellow */
    float      YellowCorners[16];
    for (int I = 0; I < 4; I++) {
        // Four RGBA corners in 0 to 255, all opaque yellow.
        YellowCorners[4 * I] = 255, YellowCorners[4 * I + 1] = 255, YellowCorners[4 * I + 2] = 0;
        YellowCorners[4 * I + 3] = 255;
    }
    // With no bitmap, the corner colours alone give the yellow fill.
    ASSERT_EQ(Engine_DrawAlphaBitmap(E, nullptr, nullptr, Cam, nullptr, &Percent, 255.0f, YellowCorners), 1);
    // Quadrants are red top left, green top right, blue bottom left and white bottom right. Only
    // the half of each copy facing into the window is drawn.
    EngineRect Edges[] = {
        { -16, 16, 100, 132 },      /* left: the right half shows */
        { 100, 132, -16, 16 },      /* top: the bottom half */
        { 624, 656, 200, 232 },     /* right: the left half */
        { 300, 332, 464, 496 },     /* bottom: the top half */
    };
    for (const EngineRect &R : Edges)
        ASSERT_EQ(Engine_DrawAlphaBitmap(E, Quads, nullptr, Cam, &R, nullptr, 255.0f, nullptr), 1);
    EngineRect Outside = { -40, 0, 10, 40 };
    // This rectangle ends at x 0, the camera's left edge, so nothing is visible and the draw
    // returns 0.
    EXPECT_EQ(Engine_DrawAlphaBitmap(E, Quads, nullptr, Cam, &Outside, nullptr, 255.0f, nullptr), 0);
    Tga Picture = Shot();
    ASSERT_EQ(Engine_EndFrame(E), 1);

    struct Probe {
        int X, Y;
        Rgb Expected;
    } Probes[] = {
        { 320, 240, Yellow }, { 260, 240, Yellow }, { 250, 240, Grey }, { 320, 194, Yellow }, { 320, 188, Grey },
        { 8, 106, Green }, { 8, 126, White },
        { 106, 6, Blue }, { 126, 6, White },
        { 628, 206, Red }, { 628, 226, Blue },
        { 306, 468, Red }, { 326, 468, Green },
    };
    // For example, the left-edge copy spans x -16 to 16, so x 8 falls in its right half: green
    // above its row 16 (y 106) and white below (y 126).
    for (const Probe &P : Probes) {
        SCOPED_TRACE(testing::Message() << P.X << "," << P.Y);
        EXPECT_TRUE(Near(Picture.At(P.X, P.Y), P.Expected, 8)) << Picture.At(P.X, P.Y);
    }
    ASSERT_EQ(Bitmap_DetachDriver(Quads, 1), 1);
    Bitmap_Destroy(&Quads);
    Camera_Destroy(&Cam);
}

TEST_F(EngineFinch, StatisticsTextMatchesTheFontImage)
{
    // Compares every pixel of every queued line with the font image. Each character is a 7 by 14
    // cell on an 8-pixel pitch: white where the font index is nonzero, backdrop grey elsewhere.
    BindFinch(FINCH_DIR, -1, -1);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    // A frame's statistics show up in the next frame's queue, hence the two frames.
    ASSERT_EQ(Engine_EndFrame(E), 1);                   /* queues the statistics */
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    Backdrop();
    ASSERT_EQ(Engine_DebugPrint(E, 100, 300, "Lantern ~ {AZ az 09} @#$%"), 1);
    // Copied now because drawing empties the queue.
    std::vector<EngineDebugText> Lines(E->DebugTexts, E->DebugTexts + E->DebugTextCount);
    // The statistics queued by frame 1 plus the DebugPrint line.
    ASSERT_EQ(Lines.size(), 7u);
    EXPECT_EQ(std::string(Lines[1].Text), "Polys  :    0/   0/   0");   /* frame 1 drew nothing */
    Engine_DrawDebugText(E);
    EXPECT_EQ(E->DebugTextCount, 0);
    Tga Picture = Shot();
    ASSERT_EQ(Engine_EndFrame(E), 1);

    int Lit = 0;
    for (const EngineDebugText &L : Lines)
        for (int I = 0; L.Text[I]; I++) {
            int Code = (uint8_t)L.Text[I];
            for (int Y = 0; Y < 14; Y++)
                for (int X = 0; X < 7; X++) {
                    // Glyph columns start at 8 * Code in the font image, so 'A' (65) starts at
                    // 520. Only the first 7 columns of each cell are compared.
                    bool Glyph = FontIndex(8 * Code + X, Y) != 0;
                    Rgb  Seen  = Picture.At(L.X + 8 * I + X, L.Y + Y);
                    Lit += Glyph;
                    ASSERT_TRUE(Near(Seen, Glyph ? White : Grey, 8))
                        << L.Text << " char " << I << " at " << X << "," << Y << " " << Seen;
                }
        }
    // A font image with no set pixels would let an all-grey screen pass every check above.
    EXPECT_GT(Lit, 500);
}

} // namespace

/* A game may close its window before it frees the engine: the frame after
   that draws nothing, and freeing unbinds without an X error ending the
   process. */
TEST_F(EngineFinch, FreeAfterTheWindowIsGone)
{
    Bitmap *Texture = Bitmap_Create(36, 20, 4, PIXFMT_24BIT_RGB);
    BindFinch(FINCH_DIR, -1, -1);
    ASSERT_EQ(Engine_AddBitmap(E, Texture), 1);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    Backdrop();
    ASSERT_EQ(Engine_EndFrame(E), 1);

    Window.Destroy();
    Engine_BeginFrame(E, nullptr, 1);
    Engine_EndFrame(E);
    Engine_Free(E);
    E = nullptr;
    EXPECT_EQ(Bitmap_GetTHandle(Texture), nullptr);
    Bitmap_Destroy(&Texture);
}
