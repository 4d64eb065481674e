/*
 * The frame cycle, the wave table, the engine's drawing and the debug
 * text, with the in-process test driver and a counter the tests drive.
 */
#include "Bitmap/Bitmap.h"
#include "EngineFixture.h"
#include "Platform/Timer.h"
#include "World/Camera.h"

#include <math.h>
#include <string.h>

namespace {

using EngineTestDriver::Draw;

/* A counter at 1 MHz that moves only when the test says so. */
int64_t Ticks;
// Reports a fixed 1,000,000 ticks per second and success, so to the engine each step of Ticks is
// one microsecond.
int     Frequency1MHz(int64_t *F) { *F = 1000000; return 1; }
// Reads Ticks as it stands, so time moves only when a test adds to it and each frame's measured
// length is exact.
int     ScriptedCounter(int64_t *C) { *C = Ticks; return 1; }
const PlatformCounterSource Scripted = { Frequency1MHz, ScriptedCounter };

class Frames : public EngineFixture {
protected:
    void SetUp() override
    {
        // Ticks restarts at 0 for each test, so frame lengths never carry over between tests.
        Ticks = 0;
        // The scripted source is installed before EngineFixture::SetUp creates the engine, so the
        // engine reads the 1 MHz frequency. An engine created without it holds 1000000000 instead.
        Platform_SetCounterSource(&Scripted);
        EngineFixture::SetUp();
        Bind();
        // Records logged while setting up are dropped, so ErrorCodes() in a test shows only that
        // test's own records.
        ErrorLog_Clear();
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        // Cleared only after EngineFixture::TearDown, so the engine is torn down while the
        // scripted counter is still installed.
        Platform_SetCounterSource(nullptr);
    }
    /* One frame of Length ticks. */
    void Frame(int64_t Length)
    {
        ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
        // Ticks advance between the two calls, so the frame the engine times is exactly Length
        // ticks. For example, Frame(20000) at 1 MHz is a 50 fps frame.
        Ticks += Length;
        ASSERT_EQ(Engine_EndFrame(E), 1);
    }
    std::vector<std::string> Queued()
    {
        std::vector<std::string> Texts;
        // After an EndFrame the queue holds only what that EndFrame added: the six statistics
        // lines, or none when the counter is off.
        for (int I = 0; I < E->DebugTextCount; I++)
            Texts.push_back(E->DebugTexts[I].Text);
        return Texts;
    }
    std::vector<Draw> ScreenDraws()
    {
        std::vector<Draw> Screen;
        // Keeps only Screen draws, since queued debug text reaches the driver as screen bitmaps,
        // one per glyph.
        for (const Draw &D : Drv().Draws)
            if (D.What == Draw::Screen)
                Screen.push_back(D);
        return Screen;
    }
};

TEST(FrameRate, FromTheLowerThirtyTwoBits)
{
    struct Case {
        int32_t Frequency;
        int64_t Ticks;
        float   Rate;
    } Cases[] = {
        { 1000000, 20000, 50.0f },
        { 1000000, 0, 100.0f },
        { 1000000, (int64_t)1 << 32, 100.0f },          /* lower 32 bits are 0 */
        { 1000000, ((int64_t)1 << 32) + 20000, 50.0f },
        { 1000000000, 16666667, 1000000000.0f / 16666667.0f },
        { 1000000, 0xFFFFFFFFLL, 1000000.0f / 4294967295.0f },  /* unsigned */
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Ticks);
        // The rate is Frequency over the lower 32 bits, read unsigned. For example, (1<<32)+20000
        // keeps 20000, and 1000000/20000 gives 50. A zero lower part gives 100 instead of dividing
        // by zero.
        EXPECT_FLOAT_EQ(Engine_FrameRate(C.Frequency, C.Ticks), C.Rate);
    }
}

TEST_F(Frames, TheCounterSourceGivesTheEngineItsFrequency)
{
    EXPECT_EQ(E->TimerFrequency, 1000000);
    Engine_EnableFrameRateCounter(E, 0);
    Frame(20000);
    // With the counter off, EndFrame queues no statistics lines at all.
    EXPECT_TRUE(Queued().empty());
    Engine_EnableFrameRateCounter(E, 1);
    float   Before[ENGINE_FRAME_HISTORY];
    int32_t Number = 0;
    // Number is read before the frame; the next frame writes slot Number modulo
    // ENGINE_FRAME_HISTORY, which is checked below.
    Engine_GetFrameRateHistory(Before, &Number);
    Frame(20000);
    float After[ENGINE_FRAME_HISTORY];
    Engine_GetFrameRateHistory(After, nullptr);
    float Sum = 0;
    for (float F : After)
        Sum += F;
    EXPECT_EQ(After[Number % ENGINE_FRAME_HISTORY], 50.0f);
    char Expected[80];
    // The second figure is the history sum times 0.05. In a fresh history only this frame's 50
    // counts, giving 50 * 0.05 = 2.50, which the fresh-process branch checks.
    snprintf(Expected, sizeof(Expected), "Fps    : 50.00 / %2.2f", (double)(Sum * 0.05f));
    // Six lines are queued: the rate line first, then the five statistics lines.
    ASSERT_EQ(Queued().size(), 6u);
    EXPECT_EQ(Queued()[0], Expected);
    if (Number == 0) {                  /* a fresh process: one twentieth */
        EXPECT_EQ(Queued()[0], "Fps    : 50.00 / 2.50");
    }
}

TEST_F(Frames, StatisticsOfOneFrameAreDrawnAtTheEndOfTheNext)
{
    Frame(10000);
    auto Lines = Queued();
    ASSERT_EQ(Lines.size(), 6u);
    EXPECT_EQ(Lines[1], "Polys  :    0/   0/   0");
    EXPECT_EQ(Lines[2], "Mirrors:   0");
    EXPECT_EQ(Lines[3], "Actors :   0, Models:   0");
    EXPECT_EQ(Lines[4], "DLights:   0");
    EXPECT_EQ(Lines[5], "Fog    :   0");
    // Every line sits at X 2, with Y starting at 2 and stepping by 15: 2, 17, 32, 47, 62, 77.
    const int32_t Ys[6] = { 2, 17, 32, 47, 62, 77 };
    for (int I = 0; I < 6; I++) {
        EXPECT_EQ(E->DebugTexts[I].X, 2);
        EXPECT_EQ(E->DebugTexts[I].Y, Ys[I]);
    }
    // Frame 1 queued its lines but drew none of them; queued text goes out at the end of the
    // following frame.
    EXPECT_TRUE(ScreenDraws().empty());

    /* Frame 2 draws three polygons and counts for the renderers. */
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    auto V = std::vector<TLVertex>(3, TLVertex{ 1, 1, 1, 0, 0, 255, 255, 255, 255 });
    for (int I = 0; I < 3; I++)
        Engine_RenderPoly(E, V.data(), 3, nullptr, 0);
    // These counters are written straight into FrameStats during the frame, and EndFrame formats
    // them into this frame's lines.
    E->FrameStats[ENGINE_STAT_POLYS_A]  = 12;
    E->FrameStats[ENGINE_STAT_POLYS_B]  = 1234;
    E->FrameStats[ENGINE_STAT_ACTORS]   = 5;
    E->FrameStats[ENGINE_STAT_MODELS]   = 77;
    E->FrameStats[ENGINE_STAT_MIRRORS]  = 1000;
    E->FrameStats[ENGINE_STAT_DLIGHTS]  = 3;
    E->FrameStats[ENGINE_STAT_FOG]      = -2;
    ASSERT_EQ(Engine_EndFrame(E), 1);
    /* Frame 1's six lines went out glyph by glyph. */
    size_t Glyphs = 0;
    for (const std::string &L : Lines)
        Glyphs += L.size();
    // There is one screen draw per character of frame 1's six lines; for example, "DLights:   0"
    // alone gives 12.
    EXPECT_EQ(ScreenDraws().size(), Glyphs);
    Lines = Queued();
    ASSERT_EQ(Lines.size(), 6u);
    // The three RenderPoly calls make the third column 3, while the first two columns come from
    // FrameStats.
    EXPECT_EQ(Lines[1], "Polys  :   12/1234/   3");
    // Fields pad to four characters: 1000 fills one exactly, and -2 becomes "  -2".
    EXPECT_EQ(Lines[2], "Mirrors: 1000");
    EXPECT_EQ(Lines[3], "Actors :   5, Models:  77");
    EXPECT_EQ(Lines[4], "DLights:   3");
    EXPECT_EQ(Lines[5], "Fog    :  -2");
}

TEST_F(Frames, WaveTableSwingsBetweenItsLimits)
{
    Frame(1);
    // Entry 0 starts at 50, the lower limit, so it keeps its value and turns rising.
    EXPECT_EQ(E->WaveTable[0], 50);
    EXPECT_EQ(E->WaveRising[0], 1);
    // Falling entries drop by 14 per frame: 115 becomes 101, and 245 becomes 231.
    EXPECT_EQ(E->WaveTable[1], 101);
    EXPECT_EQ(E->WaveTable[3], 231);
    EXPECT_EQ(E->WaveRising[3], 0);
    // Forcing entry 3 to 245 and rising tests the upper turn.
    E->WaveTable[3]  = 245;
    E->WaveRising[3] = 1;
    Frame(1);
    // A rising entry at 245 keeps its value and turns falling.
    EXPECT_EQ(E->WaveTable[3], 245);
    EXPECT_EQ(E->WaveRising[3], 0);
    // Rising entries climb by 14 per frame: 50 becomes 64.
    EXPECT_EQ(E->WaveTable[0], 64);
    // Engine_AdvanceWaves steps the table without a frame; across a hundred steps every entry must
    // stay within 50..255.
    for (int F = 0; F < 100; F++) {
        Engine_AdvanceWaves(E);
        for (int K = 0; K < ENGINE_WAVE_COUNT; K++) {
            ASSERT_GE(E->WaveTable[K], 50);
            ASSERT_LE(E->WaveTable[K], 255);
        }
    }
}

TEST_F(Frames, SceneBracketsAndTheirFailures)
{
    // EngineRect initialisers run left, right, top, bottom, as the Left/Top/Right/Bottom checks
    // below show.
    EngineRect Clip = { 10, 629, 20, 459 };
    Camera    *Cam  = Camera_Create(2.0f, &Clip);
    // The third argument, 0, arrives at SceneBegin as the clear flag, while ClearDepth is still 1.
    ASSERT_EQ(Engine_BeginFrame(E, Cam, 0), 1);
    EXPECT_EQ(E->InFrame, 1);
    EXPECT_EQ(Drv().SceneClear, 0);
    EXPECT_EQ(Drv().SceneClearDepth, 1);
    // A camera hands its clip rectangle to SceneBegin; a null camera hands none.
    ASSERT_TRUE(Drv().SceneHasRect);
    EXPECT_EQ(Drv().SceneRect.Left, 10);
    EXPECT_EQ(Drv().SceneRect.Top, 20);
    EXPECT_EQ(Drv().SceneRect.Right, 629);
    EXPECT_EQ(Drv().SceneRect.Bottom, 459);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    EXPECT_EQ(E->InFrame, 0);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    EXPECT_FALSE(Drv().SceneHasRect);
    ASSERT_EQ(Engine_EndFrame(E), 1);

    // A failing SceneBegin makes BeginFrame return 0. A failing SceneEnd makes EndFrame return 0.
    // The two failures log codes 7 and 8.
    Drv().SceneBeginResult = 0;
    EXPECT_EQ(Engine_BeginFrame(E, Cam, 1), 0);
    Drv().SceneBeginResult = 1;
    Drv().SceneEndResult   = 0;
    EXPECT_EQ(Engine_BeginFrame(E, Cam, 1), 1);
    EXPECT_EQ(Engine_EndFrame(E), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ 7, 8 }));
    Drv().SceneEndResult = 1;
    // A clean frame afterwards shows that both failures left the engine able to run frames.
    Frame(1);

    /* A texture refresh that fails: one record per level that gives up. */
    ErrorLog_Clear();
    // While Changed is set, BeginFrame refreshes textures through DrvReset. If DrvReset fails,
    // BeginFrame returns 0, logs two -1 records and keeps Changed set, so a later frame retries.
    E->Changed = 1;
    Drv().DrvResetResult = 0;
    EXPECT_EQ(Engine_BeginFrame(E, nullptr, 1), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1, -1 }));
    EXPECT_EQ(E->Changed, 1);
    Drv().DrvResetResult = 1;
    Frame(1);
    EXPECT_EQ(E->Changed, 0);
    Camera_Destroy(&Cam);

    // Without a driver, both BeginFrame and EndFrame return 0 and each logs code 5.
    ASSERT_EQ(Engine_ShutdownDriver(E), 1);
    ErrorLog_Clear();
    EXPECT_EQ(Engine_BeginFrame(E, nullptr, 1), 0);
    EXPECT_EQ(Engine_EndFrame(E), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ 5, 5 }));
}

TEST_F(Frames, PolygonsGoToTheMatchingDriverEntry)
{
    Bitmap *B = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    // The bitmap is added before BeginFrame, so the frame start gives it the texture handle that
    // D[1] checks.
    Engine_AddBitmap(E, B);
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    std::vector<TLVertex> Tri(3, TLVertex{ 5, 5, 1, 0, 0, 1, 2, 3, 4 }), Quad(4, TLVertex{ 9, 9, 2, 1, 1, 0, 0, 0, 0 });
    // Earlier draws are dropped so that indices start at these calls.
    Drv().Draws.clear();
    // A null bitmap goes to the Gouraud entry, and a bitmap goes to the Textured entry with its
    // handle; flags pass through unchanged in both cases.
    EXPECT_EQ(Engine_RenderPoly(E, Tri.data(), 3, nullptr, RF_ALPHA), 1);
    EXPECT_EQ(Engine_RenderPoly(E, Quad.data(), 4, B, RF_NO_DEPTH_TEST), 1);
    TLVertex *Lists[2] = { Tri.data(), Quad.data() };
    int32_t   Counts[2] = { 3, 4 };
    // Two lists give two draws, D[2] and D[3], each with its own vertex count.
    EXPECT_EQ(Engine_RenderPolyArray(E, Lists, Counts, 2, nullptr, 0), 1);
    EngineRect Source = { 1, 5, 2, 7 };
    // The source rectangle and target position reach the Screen entry; a null source sends no
    // rectangle.
    EXPECT_EQ(Engine_DrawBitmap(E, B, &Source, 30, 40), 1);
    EXPECT_EQ(Engine_DrawBitmap(E, B, nullptr, 0, 0), 1);
    auto &D = Drv().Draws;
    ASSERT_EQ(D.size(), 6u);
    EXPECT_EQ(D[0].What, Draw::Gouraud);
    EXPECT_EQ(D[0].Flags, RF_ALPHA);
    EXPECT_EQ(D[0].Vertices.size(), 3u);
    EXPECT_EQ(D[1].What, Draw::Textured);
    EXPECT_EQ(D[1].Handle, Bitmap_GetTHandle(B));
    EXPECT_EQ(D[1].Vertices.size(), 4u);
    EXPECT_EQ(D[3].Vertices.size(), 4u);
    EXPECT_EQ(D[4].What, Draw::Screen);
    ASSERT_TRUE(D[4].HasRect);
    EXPECT_EQ(D[4].Rect.Left, 1);
    EXPECT_EQ(D[4].Rect.Top, 2);
    EXPECT_EQ(D[4].Rect.Right, 5);
    EXPECT_EQ(D[4].Rect.Bottom, 7);
    EXPECT_EQ(D[4].X, 30);
    EXPECT_EQ(D[4].Y, 40);
    EXPECT_FALSE(D[5].HasRect);
    // When the driver refuses a screen bitmap, DrawBitmap returns 0 and logs one -1 record.
    Drv().ScreenBitmapResult = 0;
    EXPECT_EQ(Engine_DrawBitmap(E, B, nullptr, 0, 0), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1 }));
    Drv().ScreenBitmapResult = 1;
    ASSERT_EQ(Engine_EndFrame(E), 1);
    Bitmap_Destroy(&B);
}

/* The quad DrawAlphaBitmap hands the driver: corners and texture coordinates. */
struct QuadCase {
    const char *Name;
    EngineRect  Pixel;
    float       X0, Y0, X1, Y1;         /* corners 0 and 2 after clipping */
    float       U0, V0, U1, V1;
};

TEST_F(Frames, AlphaBitmapCornersAndClipping)
{
    EngineRect Clip = { 0, 639, 0, 479 };
    Camera    *Cam  = Camera_Create(2.0f, &Clip);
    Bitmap    *B    = Bitmap_Create(32, 16, 1, PIXFMT_24BIT_RGB);
    ASSERT_EQ(Engine_BeginFrame(E, Cam, 1), 1);
    Drv().Draws.clear();

    EngineRect Percent = { 10, -10, 10, -10 };
    // With no bitmap, the quad goes to the Gouraud entry. Its corners run clockwise from top left,
    // with Z 1, R 255 and the given alpha of 128.
    ASSERT_EQ(Engine_DrawAlphaBitmap(E, nullptr, nullptr, Cam, nullptr, &Percent, 128.0f, nullptr), 1);
    const Draw &G = Drv().Draws.back();
    EXPECT_EQ(G.What, Draw::Gouraud);
    EXPECT_EQ(G.Flags, RF_ALPHA | ENGINE_OVERLAY_FLAGS);
    // Pins the combined flag value, so a change to either constant shows up here.
    EXPECT_EQ(G.Flags, 0x1Fu);
    const float Corners[4][2] = { { 63, 47 }, { 576, 47 }, { 576, 432 }, { 63, 432 } };
    const float UVs[4][2]     = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    for (int I = 0; I < 4; I++) {
        EXPECT_EQ(G.Vertices[I].X, Corners[I][0]);
        EXPECT_EQ(G.Vertices[I].Y, Corners[I][1]);
        EXPECT_EQ(G.Vertices[I].Z, 1.0f);
        EXPECT_EQ(G.Vertices[I].U, UVs[I][0]);
        EXPECT_EQ(G.Vertices[I].V, UVs[I][1]);
        EXPECT_EQ(G.Vertices[I].R, 255.0f);
        EXPECT_EQ(G.Vertices[I].A, 128.0f);
    }

    // Pixel rectangles are left, right, top, bottom on a 32 by 16 bitmap, and a cut edge moves the
    // texture coordinate by the cut share. For example, "left" loses 8 of 32 pixels, so U0 is
    // 0.25. "Right" loses 655 - 639 = 16, so U1 is 0.5 while X1 stops at 638.
    QuadCase Cases[] = {
        { "inside", { 100, 132, 50, 66 }, 100, 50, 132, 66, 0, 0, 1, 1 },
        { "left", { -8, 24, 50, 66 }, 0, 50, 24, 66, 0.25f, 0, 1, 1 },
        { "top", { 100, 132, -4, 12 }, 100, 0, 132, 12, 0, 0.25f, 1, 1 },
        { "right", { 623, 655, 50, 66 }, 623, 50, 638, 66, 0, 0, 1 - 16.0f / 32, 1 },
        { "bottom", { 100, 132, 471, 487 }, 100, 471, 132, 478, 0, 0, 1, 1 - 8.0f / 16 },
        /* both left and right: the right cut uses the width left after the left one */
        { "left and right", { -8, 647, 50, 66 }, 0, 50, 638, 66, 0.25f, 0, 1 - 8.0f / 24, 1 },
    };
    for (const QuadCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_EQ(Engine_DrawAlphaBitmap(E, B, nullptr, Cam, &C.Pixel, nullptr, 255.0f, nullptr), 1);
        const Draw &D = Drv().Draws.back();
        EXPECT_EQ(D.What, Draw::Textured);
        EXPECT_EQ(D.Flags, 0x1Eu);
        const TLVertex *V = D.Vertices.data();
        // Corners 0 and 3 share X0, 0 and 1 share Y0, 1 and 2 share X1, and 2 and 3 share Y1, so
        // the quad stays axis-aligned after clipping.
        EXPECT_EQ(V[0].X, C.X0);
        EXPECT_EQ(V[3].X, C.X0);
        EXPECT_EQ(V[0].Y, C.Y0);
        EXPECT_EQ(V[1].Y, C.Y0);
        EXPECT_EQ(V[2].X, C.X1);
        EXPECT_EQ(V[1].X, C.X1);
        EXPECT_EQ(V[2].Y, C.Y1);
        EXPECT_EQ(V[3].Y, C.Y1);
        EXPECT_FLOAT_EQ(V[0].U, C.U0);
        EXPECT_FLOAT_EQ(V[3].U, C.U0);
        EXPECT_FLOAT_EQ(V[0].V, C.V0);
        EXPECT_FLOAT_EQ(V[1].V, C.V0);
        EXPECT_FLOAT_EQ(V[1].U, C.U1);
        EXPECT_FLOAT_EQ(V[2].U, C.U1);
        EXPECT_FLOAT_EQ(V[2].V, C.V1);
        EXPECT_FLOAT_EQ(V[3].V, C.V1);
    }

    /* Caller's texture coordinates and colours, corner by corner. */
    const float MyUVs[12]    = { 0.1f, 0.2f, 9, 0.3f, 0.4f, 9, 0.5f, 0.6f, 9, 0.7f, 0.8f, 9 };
    const float MyColors[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };
    // Caller texture coordinates are read three floats per corner, with the third never used.
    // Colours are read four per corner as R, G, B, A.
    ASSERT_EQ(Engine_DrawAlphaBitmap(E, B, MyUVs, Cam, nullptr, nullptr, 255.0f, MyColors), 1);
    const Draw &Mine = Drv().Draws.back();
    for (int I = 0; I < 4; I++) {
        EXPECT_EQ(Mine.Vertices[I].U, MyUVs[3 * I]);
        EXPECT_EQ(Mine.Vertices[I].V, MyUVs[3 * I + 1]);
        EXPECT_EQ(Mine.Vertices[I].G, MyColors[4 * I + 1]);
        EXPECT_EQ(Mine.Vertices[I].A, MyColors[4 * I + 3]);
    }
    // With neither rectangle given, the camera's clip rectangle is the quad, so corner 2 sits at X
    // 639.
    EXPECT_EQ(Mine.Vertices[2].X, 639.0f);              /* the camera rectangle itself */

    /* Entirely outside at each edge. */
    EngineRect Outside[] = { { -40, 0, 10, 40 }, { 10, 40, -40, 0 }, { 639, 700, 10, 40 }, { 10, 40, 479, 500 } };
    // A rectangle outside the clip on any edge returns 0, logs one -1 record and draws nothing;
    // the draw count is checked as unchanged.
    size_t Drawn = Drv().Draws.size();
    for (const EngineRect &R : Outside) {
        ErrorLog_Clear();
        EXPECT_EQ(Engine_DrawAlphaBitmap(E, B, nullptr, Cam, &R, nullptr, 255.0f, nullptr), 0);
        EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1 }));
    }
    EXPECT_EQ(Drv().Draws.size(), Drawn);
    // A null camera is refused as well.
    EXPECT_EQ(Engine_DrawAlphaBitmap(E, B, nullptr, nullptr, nullptr, nullptr, 255.0f, nullptr), 0);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    Bitmap_Destroy(&B);
    Camera_Destroy(&Cam);
}

TEST_F(Frames, DebugTextQueue)
{
    // The counter is off so that the queue holds only what this test puts in.
    Engine_EnableFrameRateCounter(E, 0);
    std::string Long79(79, 'x'), Long80(80, 'x');
    // Texts of up to 79 characters are queued; an 80-character text or a null text is refused.
    EXPECT_EQ(Engine_DebugPrint(E, 0, 0, Long79.c_str()), 1);
    EXPECT_EQ(Engine_DebugPrint(E, 0, 0, Long80.c_str()), 0);
    EXPECT_EQ(Engine_DebugPrint(E, 0, 0, nullptr), 0);
    for (int I = 1; I < 20; I++)
        EXPECT_EQ(Engine_DebugPrintf(E, 4, 14 * I, "line %d", I), 1);
    // The queue holds 20 entries. A twenty-first is refused, and like the long and null texts it
    // logs nothing.
    EXPECT_EQ(Engine_DebugPrint(E, 0, 0, "the twenty-first"), 0);
    EXPECT_EQ(E->DebugTextCount, 20);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
    // EndFrame empties the queue.
    Frame(1);
    EXPECT_EQ(E->DebugTextCount, 0);
    EXPECT_EQ(Engine_DebugPrint(E, 0, 0, "room again"), 1);

    /* Formatting never writes past its buffer; a long result is refused. */
    std::string Huge(5000, 'y');
    // A 10000-character result is refused whole, while a precision that limits the result to 79
    // characters fits.
    EXPECT_EQ(Engine_DebugPrintf(E, 0, 0, "%s%s", Huge.c_str(), Huge.c_str()), 0);
    EXPECT_EQ(Engine_DebugPrintf(E, 0, 0, "%.79s", Huge.c_str()), 1);
    // Two entries: "room again" and the 79-character line.
    EXPECT_EQ(E->DebugTextCount, 2);
}

TEST_F(Frames, GlyphsComeFromTheirCells)
{
    Engine_EnableFrameRateCounter(E, 0);
    for (int Code = 0; Code < 256; Code++)
        EXPECT_EQ(E->DebugGlyphs[Code], Code < 128 ? (uint32_t)(8 * Code) << 16 : 0u);
    Frame(1);                                   /* attaches the font */
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    Drv().Draws.clear();
    // 'A' is 65, so its cell starts at 8*65 = 520 and spans 520..527 by 0..14. 0x7F starts at
    // 8*127 = 1016 and is drawn 8 pixels further right, at X 108.
    ASSERT_EQ(Engine_DebugPrint(E, 100, 200, "A\x7f"), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    auto D = ScreenDraws();
    ASSERT_EQ(D.size(), 2u);
    EXPECT_EQ(D[0].Handle, Bitmap_GetTHandle(E->DebugFont));
    EXPECT_EQ(D[0].Rect.Left, 520);
    EXPECT_EQ(D[0].Rect.Top, 0);
    EXPECT_EQ(D[0].Rect.Right, 527);
    EXPECT_EQ(D[0].Rect.Bottom, 14);
    EXPECT_EQ(D[0].X, 100);
    EXPECT_EQ(D[0].Y, 200);
    EXPECT_EQ(D[1].Rect.Left, 1016);
    EXPECT_EQ(D[1].X, 108);
    /* The font is a keyed screen bitmap of the engine. */
    BitmapInfo Info;
    Bitmap_GetInfo(E->DebugFont, nullptr, &Info);
    // At 1024 wide the font holds 128 cells of 8 pixels each, and it is 14 pixels high.
    EXPECT_EQ(Info.Width, 1024);
    EXPECT_EQ(Info.Height, 14);
    EXPECT_EQ(Info.Format, PIXFMT_8BIT_PAL);
    EXPECT_EQ(Info.HasColorKey, 1);
    EXPECT_EQ(Info.ColorKey, 0u);
    EXPECT_EQ(Bitmap_GetDriverFlags(E->DebugFont), DPF_2D);
}

TEST_F(Frames, AFontTheDriverWillNotDrawIsReportedOnce)
{
    Engine_EnableFrameRateCounter(E, 0);
    Frame(1);
    // The driver now refuses screen bitmaps, so drawing "one" and "two" fails at the next
    // EndFrame.
    Drv().ScreenBitmapResult = 0;
    Engine_DebugPrint(E, 0, 0, "one");
    Engine_DebugPrint(E, 0, 20, "two");
    ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
    ASSERT_EQ(Engine_EndFrame(E), 1);
    // The two texts produce four -1 records. After that the queue holds a single message at (10,
    // 50) for the next EndFrame.
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1, -1, -1, -1 }));
    EXPECT_EQ(Queued(), (std::vector<std::string>{ "Could not draw font...\n" }));
    EXPECT_EQ(E->DebugTexts[0].X, 10);
    EXPECT_EQ(E->DebugTexts[0].Y, 50);
    Drv().ScreenBitmapResult = 1;
    Frame(1);
    // Once the driver draws again, the message goes out and nothing is queued.
    EXPECT_TRUE(Queued().empty());
}

} // namespace
