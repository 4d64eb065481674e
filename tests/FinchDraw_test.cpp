/*
 * The OpenGL driver's pictures: polygons, world faces with lightmaps,
 * screen bitmaps, fog and the screenshot, read back from the TGA files the
 * driver writes.
 */
#include "FinchDraw.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdio.h>

namespace {

const Rgb Black = { 0, 0, 0 }, Red = { 255, 0, 0 }, Green = { 0, 255, 0 }, Blue = { 0, 0, 255 },
          White = { 255, 255, 255 };

// Rect fills pixels from X0 up to but not including X1: the red square covers 10 to 109, and 110
// stays black.
TEST_F(FinchDrawTest, GouraudPolygonsAndTheirCount)
{
    Gouraud(10, 10, 110, 60, 2, Red);
    std::vector<TLVertex> Ramp = Rect(200, 10, 456, 60, 2, Red);
    // Vertices 1 and 2 are on the right edge at 456, so the ramp runs from red at 200 to blue. At
    // 328, halfway ((328 - 200) / 256), it is about 127 red and 128 blue.
    Ramp[1].R = Ramp[2].R = 0;
    Ramp[1].B = Ramp[2].B = 255;
    EXPECT_EQ(Table->DrawGouraudPoly(Ramp.data(), 4, 0), 1);
    EXPECT_EQ(Table->PolyCount, 2);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 10, 10, Red, 0);
    EXPECT_PIXEL(Shot, 109, 59, Red, 0);
    EXPECT_PIXEL(Shot, 110, 30, Black, 0);
    EXPECT_PIXEL(Shot, 60, 60, Black, 0);
    EXPECT_PIXEL(Shot, 9, 30, Black, 0);
    EXPECT_PIXEL(Shot, 201, 30, Red, 3);
    EXPECT_PIXEL(Shot, 328, 30, (Rgb{ 127, 0, 128 }), 3);
    EXPECT_PIXEL(Shot, 455, 30, Blue, 3);

    // PolyCount goes back to 0 with SceneBegin. With 0 first, the red square is still on the
    // screen.
    EXPECT_EQ(Table->SceneBegin(0, 1, nullptr), 1);
    EXPECT_EQ(Table->PolyCount, 0);
    EXPECT_PIXEL(Picture(), 10, 10, Red, 0);        /* only the depth was cleared */
}

TEST_F(FinchDrawTest, NearerPolygonsHideFartherOnes)
{
    // The green square at Z 2 hides the red one at Z 10 where they overlap (120, 120). Blue at Z
    // 1.5 is drawn last and wins at 55, 55.
    Gouraud(50, 50, 150, 150, 2, Green);
    Gouraud(100, 100, 200, 200, 10, Red);
    Gouraud(0, 0, 60, 60, 1.5f, Blue);             /* nearer, drawn last */
    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 120, 120, Green, 0);
    EXPECT_PIXEL(Shot, 180, 180, Red, 0);
    EXPECT_PIXEL(Shot, 55, 55, Blue, 0);
}

TEST_F(FinchDrawTest, AlphaComesFromTheFirstVertexWithTheFlag)
{
    Gouraud(0, 0, 300, 100, 10, Blue);
    // Red at alpha 128 over blue gives 128 red and 127 blue. On the right, alpha 64 gives 64 red
    // and 191 blue, so the hint flags leave the blend as it is.
    std::vector<TLVertex> Half = Rect(0, 0, 100, 100, 2, Red, 128);
    Half[1].A = Half[2].A = Half[3].A = 0;          /* only vertex 0 counts */
    EXPECT_EQ(Table->DrawGouraudPoly(Half.data(), 4, RF_ALPHA), 1);
    Gouraud(100, 0, 200, 100, 2, Red, 0, 128);     /* no flag: opaque */
    Gouraud(200, 0, 300, 100, 2, Red, RF_ALPHA | RF_HINT_2 | RF_HINT_8, 64);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, (Rgb{ 128, 0, 127 }), 2);
    EXPECT_PIXEL(Shot, 150, 50, Red, 0);
    EXPECT_PIXEL(Shot, 250, 50, (Rgb{ 64, 0, 191 }), 2);
}

/* Colours and alpha beyond 0-255, infinite or NaN, as a caller's lighting
   arithmetic can produce them: clamped, NaN taken as 0. */
TEST_F(FinchDrawTest, ColoursOutOfRangeAreClamped)
{
    // Worked cases: alpha -40 and NaN alpha clamp to 0, so nothing covers the blue. Infinite alpha
    // clamps to 255 and gives opaque green. 255.5, 0.5 and -0.5 end as 255, 0 and 0.
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float R, G, B, A;
        Rgb   Expected;     /* over blue, drawn with RF_ALPHA */
    } Cases[] = {
        { 300, -5, 1e9f, 255, { 255, 0, 255 } },
        { 255.5f, 0.5f, -0.5f, 1000, { 255, 0, 0 } },
        { Inf, -Inf, NaN, 255, { 255, 0, 0 } },
        { 1e10f, -1e10f, 128, 255, { 255, 0, 128 } },
        { 255, 255, 255, -40, { 0, 0, 255 } },
        { 255, 255, 255, NaN, { 0, 0, 255 } },
        { 0, 255, 0, Inf, { 0, 255, 0 } },
    };
    // One blue strip at Z 10 behind all the cases, 20 pixels for each case, 140 in all.
    Gouraud(0, 0, 20 * static_cast<float>(std::size(Cases)), 20, 10, Blue);
    float X = 0;
    for (const Case &C : Cases) {
        // Black only gives Rect a colour; the loop below replaces every channel of every vertex.
        std::vector<TLVertex> Poly = Rect(X, 0, X + 20, 20, 2, Black);
        for (TLVertex &V : Poly) {
            V.R = C.R;
            V.G = C.G;
            V.B = C.B;
            V.A = C.A;
        }
        EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, RF_ALPHA), 1);
        X += 20;
    }
    Tga Shot = Picture();
    for (size_t I = 0; I < std::size(Cases); I++)
        EXPECT_PIXEL(Shot, static_cast<int>(I) * 20 + 10, 10, Cases[I].Expected, 1) << "case " << I;
}

Rgb Quadrants(int X, int Y)
{
    if (Y < 32)
        return X < 32 ? Red : Green;
    return X < 32 ? Blue : White;
}

TEST_F(FinchDrawTest, TexturedPolygonsSpanTheirTexture)
{
    // 128 pixels over a 64-texel texture, two pixels per texel: pixel 130 is texel 15 (red) and
    // pixel 200 is texel 50 (green). Textured polygons are not counted in PolyCount; Gouraud and
    // world polygons are.
    THandle Texture = MakeTexture(64, 64, Quadrants);
    std::vector<TLVertex> Quad = Rect(100, 100, 228, 228, 2, White);
    EXPECT_EQ(Table->DrawTexturedPoly(Quad.data(), 4, Texture, 0), 1);
    EXPECT_EQ(Table->PolyCount, 0);

    /* vertex colours modulate the texture */
    std::vector<TLVertex> Dim = Rect(300, 100, 364, 164, 2, { 128, 128, 128 });
    EXPECT_EQ(Table->DrawTexturedPoly(Dim.data(), 4, Texture, 0), 1);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 130, 130, Red, 2);
    EXPECT_PIXEL(Shot, 200, 130, Green, 2);
    EXPECT_PIXEL(Shot, 130, 200, Blue, 2);
    EXPECT_PIXEL(Shot, 200, 200, White, 2);
    EXPECT_PIXEL(Shot, 310, 110, (Rgb{ 128, 0, 0 }), 2);
    EXPECT_PIXEL(Shot, 354, 154, (Rgb{ 128, 128, 128 }), 2);
}

TEST_F(FinchDrawTest, NoDepthTestOnlyForThatPolygon)
{
    // The far blue quad gets over the green at Z 2 only with RF_NO_DEPTH_TEST. The quad drawn
    // without the flag, and the red polygon after it, stay hidden, so the flag does not outlast
    // its polygon.
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    Gouraud(0, 0, 200, 200, 2, Green);

    std::vector<TLVertex> Far = Rect(0, 0, 100, 100, 50, Blue);
    EXPECT_EQ(Table->DrawTexturedPoly(Far.data(), 4, Texture, RF_NO_DEPTH_TEST), 1);
    std::vector<TLVertex> Hidden = Rect(100, 100, 200, 200, 50, Blue);
    EXPECT_EQ(Table->DrawTexturedPoly(Hidden.data(), 4, Texture, 0), 1);
    Gouraud(0, 100, 100, 200, 50, Red);             /* depth test on again */

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, Blue, 0);
    EXPECT_PIXEL(Shot, 150, 150, Green, 0);
    EXPECT_PIXEL(Shot, 50, 150, Green, 0);
}

Rgb Halves(int X, int) { return X < 32 ? Red : Blue; }

TEST_F(FinchDrawTest, WorldFaceWithoutLightmap)
{
    // DrawFace sets U = X, so pixel 74 reads texel 10 (red) and pixel 110 reads texel 46 (blue).
    THandle Texture = MakeTexture(64, 64, Halves);
    DrawFace(0, 0, 128, 64, 2, Texture, nullptr);
    EXPECT_EQ(Table->PolyCount, 1);

    /* the texture repeats every 64 texels; ShiftU moves it */
    std::vector<TLVertex> Poly = Rect(200, 0, 264, 64, 2, White);
    for (TLVertex &V : Poly) {
        // U starts at 0 on pixel 200. With shift 32, pixel 210 reads texel 42 (blue) and pixel 250
        // reads 82 - 64 = 18 (red).
        V.U = V.X - 200;
        V.V = V.Y;
    }
    PolyTexInfo Shifted = { 32, 0, 1, 1 };
    EXPECT_EQ(Table->DrawWorldPoly(Poly.data(), 4, Texture, &Shifted, nullptr, 0), 1);
    /* DrawScaleU 2 halves U before it reaches texel space */
    for (TLVertex &V : Poly) {
        // The copy is 100 pixels to the right with U doubled, and scale 2 undoes that: pixel 310
        // gives U 20, texel 10 (red); pixel 350 gives U 100, texel 50 (blue).
        V.X += 100;
        V.U *= 2;
    }
    PolyTexInfo Scaled = { 0, 0, 2, 1 };
    EXPECT_EQ(Table->DrawWorldPoly(Poly.data(), 4, Texture, &Scaled, nullptr, 0), 1);
    EXPECT_EQ(Table->PolyCount, 3);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 10, 30, Red, 2);
    EXPECT_PIXEL(Shot, 50, 30, Blue, 2);
    EXPECT_PIXEL(Shot, 74, 30, Red, 2);
    EXPECT_PIXEL(Shot, 110, 30, Blue, 2);
    EXPECT_PIXEL(Shot, 210, 30, Blue, 2);
    EXPECT_PIXEL(Shot, 250, 30, Red, 2);
    EXPECT_PIXEL(Shot, 310, 30, Red, 2);
    EXPECT_PIXEL(Shot, 350, 30, Blue, 2);
}

TEST_F(FinchDrawTest, LightmapModulatesTheTexture)
{
    // The light multiplies the texture: red texel times light (128, 64, 255) is (128, 0, 0), and
    // blue texel times light is (0, 0, 255).
    THandle Texture = MakeTexture(64, 64, Halves);
    LitFace Face;
    InitFace(Face, 8, 8, { 128, 64, 255 });
    DrawFace(0, 0, 64, 64, 2, Texture, &Face);
    EXPECT_EQ(Face.SetupCalls, 1);
    EXPECT_EQ(Table->PolyCount, 1);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 10, 30, (Rgb{ 128, 0, 0 }), 3);
    EXPECT_PIXEL(Shot, 50, 30, (Rgb{ 0, 0, 255 }), 3);
}

/* A W x H picture in quarters, by the halves of each side. */
Rgb Quarter(int X, int Y, int W, int H)
{
    if (Y < H / 2)
        return X < W / 2 ? Red : Green;
    return X < W / 2 ? Blue : White;
}

TEST_F(FinchDrawTest, TexturesSpanEachSideWhateverTheirShape)
{
    /* Texel space 1:1 with pixels: each texture shows once, then repeats. */
    struct Case {
        int32_t W, H;
    } Cases[] = { { 64, 64 }, { 64, 32 }, { 32, 64 }, { 48, 48 }, { 40, 24 } };
    // Each shape gets its own scene. The face is 2W x 2H, so it shows four tiles. Samples sit at
    // 1/8 and 7/8 of each tile, away from the seams; for 40 x 24 that is X 5 and 35, Y 3 and 21.
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << " x " << C.H);
        EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
        THandle Texture = MakeTexture(C.W, C.H, [&C](int X, int Y) { return Quarter(X, Y, C.W, C.H); });
        DrawFace(0, 0, static_cast<float>(2 * C.W), static_cast<float>(2 * C.H), 2, Texture, nullptr);
        Tga Shot = Picture();
        for (int TileX : { 0, C.W })
            for (int TileY : { 0, C.H })
                for (int X : { C.W / 8, C.W * 7 / 8 })
                    for (int Y : { C.H / 8, C.H * 7 / 8 })
                        EXPECT_PIXEL(Shot, TileX + X, TileY + Y, Quarter(X, Y, C.W, C.H), 24);
        // Destroyed at the end of each case, so the cases do not keep textures from each other.
        EXPECT_EQ(Table->THandleDestroy(Texture), 1);
    }
}

TEST_F(FinchDrawTest, LightmapsSpanEachSideWhateverTheirShape)
{
    /* Luxel (i, j) lights texture-space point (16 i, 16 j); the face spans
       the luxels' centres from the first to the last. */
    struct Case {
        // For 5 x 3 luxels the face is 64 x 32 pixels, Right being 16 * 4 and Bottom 16 * 2. Pixel
        // Right - 1 lies close to the last luxel, and tolerance 12 allows for blending with its
        // neighbour.
        int16_t W, H;
    } Cases[] = { { 8, 8 }, { 4, 2 }, { 2, 8 }, { 6, 12 }, { 36, 4 }, { 5, 3 } };
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    for (const Case &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.W << " x " << C.H);
        EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
        LitFace Face;
        InitFace(Face, C.W, C.H, Black);
        for (int J = 0; J < C.H; J++)
            for (int I = 0; I < C.W; I++) {
                Rgb L = Quarter(I, J, C.W, C.H);
                // Row by row, 3 bytes per luxel: for 5 x 3, luxel (4, 2) starts at byte (2 * 5 +
                // 4) * 3 = 42.
                uint8_t *P = &Face.Light[(static_cast<size_t>(J) * C.W + I) * 3];
                P[0] = static_cast<uint8_t>(L.R);
                P[1] = static_cast<uint8_t>(L.G);
                P[2] = static_cast<uint8_t>(L.B);
            }
        int Right = 16 * (C.W - 1), Bottom = 16 * (C.H - 1);
        DrawFace(0, 0, static_cast<float>(Right), static_cast<float>(Bottom), 2, Texture, &Face);
        Tga Shot = Picture();
        EXPECT_PIXEL(Shot, 0, 0, Quarter(0, 0, C.W, C.H), 12);
        EXPECT_PIXEL(Shot, Right - 1, 0, Quarter(C.W - 1, 0, C.W, C.H), 12);
        EXPECT_PIXEL(Shot, 0, Bottom - 1, Quarter(0, C.H - 1, C.W, C.H), 12);
        EXPECT_PIXEL(Shot, Right - 1, Bottom - 1, Quarter(C.W - 1, C.H - 1, C.W, C.H), 12);
        EXPECT_EQ(Table->THandleDestroy(Face.Info.THandle), 1);
    }
}

TEST_F(FinchDrawTest, TranslucentLitFaceBlendsOnce)
{
    // Red light on a white texel gives red. At alpha 128 over green that is 128 red and 127 green.
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    Gouraud(0, 0, 200, 200, 10, Green);
    LitFace Face;
    InitFace(Face, 8, 8, Red);
    DrawFace(0, 0, 100, 100, 2, Texture, &Face, RF_ALPHA | RF_HINT_2, 128);
    /* one pass: the lit colour, half over the background */
    EXPECT_PIXEL(Picture(), 50, 50, (Rgb{ 128, 127, 0 }), 3);
}

TEST_F(FinchDrawTest, LightmapRefreshedWhenChangedAndOnceMore)
{
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    LitFace Face;
    InitFace(Face, 4, 4, Red);
    struct Frame {
        int32_t Changed;
        Rgb     Light, Seen;
    } Frames[] = {
        { 0, Red, Red },        /* a new lightmap is filled at its first use */
        { 0, Green, Red },      /* unchanged light is not copied again */
        { 1, Blue, Blue },      /* changed: refreshed */
        { 0, White, White },    /* and once more the frame after */
        { 0, Green, White },    /* then no more */
    };
    int N = 0;
    // Each frame is a scene of its own, closed by SceneEnd. The driver sees Changed only in its
    // setup call, so it is set before the draw.
    for (const Frame &F : Frames) {
        SCOPED_TRACE(N++);
        EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
        SetLight(Face, F.Light);
        Face.Changed = F.Changed;
        DrawFace(0, 0, 64, 64, 2, Texture, &Face);
        EXPECT_PIXEL(Picture(), 30, 30, F.Seen, 2);
        EXPECT_EQ(Table->SceneEnd(), 1);
    }
    // Five frames and five draws: one setup call for each, whether or not the light was copied
    // again.
    EXPECT_EQ(Face.SetupCalls, 5);
}

TEST_F(FinchDrawTest, SecondUnitIsOffAfterALitFace)
{
    // After a lit face, the next textured quad and Gouraud polygon must stay white. Still-active
    // red light would show through on them.
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    LitFace Face;
    InitFace(Face, 8, 8, Red);
    DrawFace(0, 0, 64, 64, 2, Texture, &Face);
    /* neither polygon is darkened by the lightmap any more */
    std::vector<TLVertex> Quad = Rect(100, 0, 164, 64, 2, White);
    EXPECT_EQ(Table->DrawTexturedPoly(Quad.data(), 4, Texture, 0), 1);
    Gouraud(200, 0, 264, 64, 2, White);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 30, 30, Red, 2);
    EXPECT_PIXEL(Shot, 130, 30, White, 2);
    EXPECT_PIXEL(Shot, 230, 30, White, 0);
}

// Top-left 10 x 10 is the colour key. Blue is 100 everywhere else, so no other pixel matches it.
Rgb Pattern(int X, int Y)
{
    if (X < 10 && Y < 10)
        return { 0, 0, 1 };     /* the colour key */
    return { X * 2, Y * 4, 100 };
}

TEST_F(FinchDrawTest, ScreenBitmapPaddedAndColourKeyed)
{
    Gouraud(0, 0, 640, 480, 50, Green);
    THandle Bitmap = MakeBitmap(100, 50, Pattern);
    // Top-left at 20, 30. The keyed corner lets green through at 25, 35, and the bitmap ends at
    // 119 and 79.
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 20, 30), 1);
    // Right and bottom are exclusive: a 50 x 25 piece lands at 300, 300, so 350 and 325 stay
    // green.
    DriverRect Corner = { 50, 25, 100, 50 };
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, &Corner, 300, 300), 1);
    /* drawn over nearer polygons: screen bitmaps ignore depth */
    Gouraud(400, 0, 640, 100, 1.5f, Red);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 450, 20), 1);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 20 + 5, 30 + 5, Green, 0);
    EXPECT_PIXEL(Shot, 20 + 10, 30 + 0, Pattern(10, 0), 0);
    EXPECT_PIXEL(Shot, 20 + 99, 30 + 49, Pattern(99, 49), 0);
    EXPECT_PIXEL(Shot, 20 + 100, 30 + 20, Green, 0);
    EXPECT_PIXEL(Shot, 20 + 50, 30 + 50, Green, 0);
    for (int I : { 0, 17, 49 })
        for (int J : { 0, 11, 24 })
            EXPECT_PIXEL(Shot, 300 + I, 300 + J, Pattern(50 + I, 25 + J), 0);
    EXPECT_PIXEL(Shot, 300 + 50, 300, Green, 0);
    EXPECT_PIXEL(Shot, 300, 300 + 25, Green, 0);
    EXPECT_PIXEL(Shot, 450 + 60, 20 + 40, Pattern(60, 40), 0);
    EXPECT_PIXEL(Shot, 450 + 5, 20 + 5, Red, 0);
}

TEST_F(FinchDrawTest, ScreenBitmapClippedAtTheEdges)
{
    Gouraud(0, 0, 640, 480, 50, Green);
    THandle Bitmap = MakeBitmap(100, 50, Pattern);
    // Ten columns are cut off: screen column 0 shows source column 10, 89 shows 99, and 90 is
    // green.
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, -10, 100), 1);
    DriverRect Part = { 20, 10, 60, 40 };
    // Five rows are cut off the top: row 0 shows source row 15, and (239, 24) shows (59, 39).
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, &Part, 200, -5), 1);
    /* wholly off the screen: nothing */
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, -100, 300), 1);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 640, 300), 1);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 300, 480), 1);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 300, -50), 1);
    /* partly off the right edge */
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 600, 400), 1);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 0, 100, Pattern(10, 0), 0);
    EXPECT_PIXEL(Shot, 0, 149, Pattern(10, 49), 0);
    EXPECT_PIXEL(Shot, 89, 120, Pattern(99, 20), 0);
    EXPECT_PIXEL(Shot, 90, 120, Green, 0);          /* nothing beyond the source's right edge */
    EXPECT_PIXEL(Shot, 200, 0, Pattern(20, 15), 0);
    EXPECT_PIXEL(Shot, 239, 24, Pattern(59, 39), 0);
    EXPECT_PIXEL(Shot, 240, 10, Green, 0);
    EXPECT_PIXEL(Shot, 200, 25, Green, 0);
    EXPECT_PIXEL(Shot, 639, 449, Pattern(39, 49), 0);
    for (int Y : { 300, 479 })
        for (int X : { 0, 50, 350, 639 })
            EXPECT_PIXEL(Shot, X, Y, Green, 0);
}

/* The largest texture, read from the driver's own refusal text. */
int32_t MaxTextureSize(DriverTable *Table)
{
    DriverPixelFormat Format = { PIXFMT_32BIT_ABGR, DPF_3D };
    // A width of 1 << 30 is refused. The limit is read back from LastErrorText; sscanf returns 1
    // when the number was parsed.
    EXPECT_EQ(Table->THandleCreate(1 << 30, 1, 1, &Format), nullptr);
    int32_t Max = 0;
    EXPECT_EQ(sscanf(Table->LastErrorText, "OGL_THandleCreate: Width > GL_MAX_TEXTURE_SIZE (%d)", &Max), 1);
    return Max;
}

TEST_F(FinchDrawTest, BitmapLargerThanATextureIsDrawnFromMemory)
{
    int32_t Max = MaxTextureSize(Table);
    ASSERT_GE(Max, 256);
    // One column wider than the largest texture. Wide puts X's low byte in red and X's high byte
    // in green, so every column can be told apart; the key sits at Max - 60.
    const int32_t W = Max + 1, H = 8;
    auto Wide = [Max](int X, int Y) -> Rgb {
        if (X == Max - 60)
            return { 0, 0, 1 };
        return { X & 255, (X >> 8) & 255, Y * 20 };
    };
    Gouraud(0, 0, 640, 480, 50, Green);
    THandle Bitmap = MakeBitmap(W, H, Wide);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 0, 200), 1);
    // The key column Max - 60 is offset 3 into this piece, so pixel 103 stays green. The piece is
    // 64 wide, so pixel 164 is green too.
    DriverRect Tail = { Max - 63, 0, Max + 1, 8 };  /* 64 x 8: through a texture */
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, &Tail, 100, 300), 1);
    DriverRect Piece = { 1000, 2, 1100, 8 };        /* 100 x 6: pixel by pixel */
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, &Piece, 0, 400), 1);
    // At -30 the first 30 columns are cut: screen 0 shows column 1030, 69 shows 1099, and 70 is
    // green.
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, &Piece, -30, 420), 1);

    Tga Shot = Picture();
    for (int X : { 0, 1, 255, 256, 639 })
        for (int Y : { 0, 7 })
            EXPECT_PIXEL(Shot, X, 200 + Y, Wide(X, Y), 0);
    EXPECT_PIXEL(Shot, 0, 208, Green, 0);
    for (int I : { 0, 2, 63 })
        for (int J : { 0, 7 })
            EXPECT_PIXEL(Shot, 100 + I, 300 + J, Wide(Max - 63 + I, J), 0);
    EXPECT_PIXEL(Shot, 100 + 3, 300, Green, 0);     /* the colour key */
    EXPECT_PIXEL(Shot, 164, 300, Green, 0);
    for (int I : { 0, 50, 99 })
        for (int J : { 0, 5 })
            EXPECT_PIXEL(Shot, I, 400 + J, Wide(1000 + I, 2 + J), 0);
    EXPECT_PIXEL(Shot, 100, 400, Green, 0);
    EXPECT_PIXEL(Shot, 0, 420, Wide(1030, 2), 0);
    EXPECT_PIXEL(Shot, 69, 425, Wide(1099, 7), 0);
    EXPECT_PIXEL(Shot, 70, 420, Green, 0);
}

TEST_F(FinchDrawTest, UnlockingLevelOneDoesNotMarkDirty)
{
    THandle Bitmap = MakeBitmap(16, 16, [](int, int) { return Red; });
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 0, 0), 1);
    EXPECT_PIXEL(Picture(), 5, 5, Red, 0);

    // Fill leaves level 0 locked with blue pixels. Only the level 0 unlock at the end makes the
    // driver take them up.
    Fill(Bitmap, 16, 16, PIXFMT_24BIT_RGB, [](int, int) { return Blue; });
    void *Level1;
    EXPECT_EQ(Table->THandleLock(Bitmap, 1, &Level1), 1);
    EXPECT_EQ(Table->THandleUnlock(Bitmap, 1), 1);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 0, 0), 1);
    EXPECT_PIXEL(Picture(), 5, 5, Red, 0);

    EXPECT_EQ(Table->THandleUnlock(Bitmap, 0), 1);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 0, 0), 1);
    EXPECT_PIXEL(Picture(), 5, 5, Blue, 0);
}

TEST_F(FinchDrawTest, ScreenshotFileAndName)
{
    // Rects of one pixel, to find both corners in the file.
    Gouraud(0, 0, 1, 1, 2, Red);                    /* the top-left pixel */
    Gouraud(639, 479, 640, 480, 2, Blue);           /* the bottom-right pixel */
    // A .bmp name is written as .tga, so no .bmp file appears.
    EXPECT_EQ(Table->SaveScreenshot(Cwd.Path("shot.bmp").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(Cwd.Path("shot.bmp")));
    ASSERT_TRUE(std::filesystem::exists(Cwd.Path("shot.tga")));

    std::ifstream In(Cwd.Path("shot.tga"), std::ios::binary);
    std::vector<uint8_t> File((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    ASSERT_EQ(File.size(), 18u + 640 * 480 * 3);
    // Uncompressed TGA, width 0x0280 = 640 and height 0x01E0 = 480, little-endian, 24 bits.
    const uint8_t Header[18] = { 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x02, 0xE0, 0x01, 24, 0 };
    EXPECT_EQ(std::vector<uint8_t>(File.begin(), File.begin() + 18), std::vector<uint8_t>(Header, Header + 18));
    /* bottom row first, B G R */
    size_t BottomRight = 18 + 639 * 3;
    EXPECT_EQ(File[BottomRight], 255);
    EXPECT_EQ(File[BottomRight + 2], 0);
    size_t TopLeft = 18 + static_cast<size_t>(479) * 640 * 3;
    EXPECT_EQ(File[TopLeft], 0);
    EXPECT_EQ(File[TopLeft + 2], 255);

    struct Case {
        const char *Given, *Written;
    } Cases[] = { { "abc", "abc" }, { "a.b", "a.b" }, { ".bmp", ".tga" }, { "x.y.png", "x.y.tga" },
                  { "pic.tga", "pic.tga" }, { "noext", "noext" } };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Given);
        EXPECT_EQ(Table->SaveScreenshot(C.Given), 1);
        EXPECT_TRUE(std::filesystem::exists(Cwd.Path(C.Written)));
        EXPECT_EQ(std::filesystem::file_size(Cwd.Path(C.Written)), 18u + 640 * 480 * 3);
    }
    // A missing directory or a null name makes SaveScreenshot return 0.
    EXPECT_EQ(Table->SaveScreenshot(Cwd.Path("missing/shot.tga").c_str()), 0);
    EXPECT_EQ(Table->SaveScreenshot(nullptr), 0);
}

TEST_F(FinchDrawTest, FogColoursFarPolygons)
{
    // With fog on, red at Z 100 comes out nearly blue (3, 0, 252), and red at Z 1.01 nearly red
    // (252, 0, 3).
    EXPECT_EQ(Table->SetFog(1, 0, 0, 255, 0, 1), 1);
    Gouraud(0, 0, 100, 100, 100, Red);
    Gouraud(100, 0, 200, 100, 1.01f, Red);
    EXPECT_EQ(Table->SetFog(0, 0, 0, 255, 0, 1), 1);
    // Fog switched off applies from the next polygon, so this one stays plain red.
    Gouraud(200, 0, 300, 100, 100, Red);
    EXPECT_EQ(Table->SetFog(2, 0, 0, 255, 0, 1), 1);  /* only 1 switches it on */
    Gouraud(300, 0, 400, 100, 100, Red);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, (Rgb{ 3, 0, 252 }), 3);
    EXPECT_PIXEL(Shot, 150, 50, (Rgb{ 252, 0, 3 }), 3);
    EXPECT_PIXEL(Shot, 250, 50, Red, 0);
    EXPECT_PIXEL(Shot, 350, 50, Red, 0);
}

TEST_F(FinchDrawTest, GammaActsOnTexturesLoadedAfterwards)
{
    const Rgb Grey = { 64, 64, 64 };
    THandle Before = MakeTexture(8, 8, [&Grey](int, int) { return Grey; });
    std::vector<TLVertex> Left = Rect(0, 0, 100, 100, 2, White), Right = Rect(100, 0, 200, 100, 2, White);
    // Drawn before SetGamma, so this texture keeps grey 64.
    EXPECT_EQ(Table->DrawTexturedPoly(Left.data(), 4, Before, 0), 1);    /* loaded now, at gamma 1 */

    EXPECT_EQ(Table->SetGamma(2.0f), 1);
    // Made after SetGamma(2.0): 64 maps to 255 * (64 / 255) ^ 0.5, about 128.
    THandle After = MakeTexture(8, 8, [&Grey](int, int) { return Grey; });
    EXPECT_EQ(Table->DrawTexturedPoly(Right.data(), 4, After, 0), 1);
    EXPECT_EQ(Table->DrawTexturedPoly(Left.data(), 4, Before, 0), 1);    /* already loaded: unchanged */

    /* the screenshot holds what was drawn, not mapped once more */
    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, Grey, 1);
    EXPECT_PIXEL(Shot, 150, 50, (Rgb{ 128, 128, 128 }), 2);  /* (64 / 255) ^ (1 / 2) */

    /* a screen bitmap keeps its colour key's transparency under the map */
    Gouraud(0, 200, 100, 300, 50, Green);
    // Columns 0 to 7 are the key and stay green; the grey half comes out near 128. Setting gamma
    // back to 1 before the screenshot leaves the drawn pixels as they are.
    THandle Bitmap = MakeBitmap(16, 16, [](int X, int) { return X < 8 ? Rgb{ 0, 0, 1 } : Rgb{ 64, 64, 64 }; });
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 0, 200), 1);
    EXPECT_EQ(Table->SetGamma(1.0f), 1);
    Shot = Picture();
    EXPECT_PIXEL(Shot, 2, 205, Green, 0);
    EXPECT_PIXEL(Shot, 12, 205, (Rgb{ 128, 128, 128 }), 2);
}

TEST_F(FinchDrawTest, RenderingOffDrawsAndCountsNothing)
{
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    THandle Bitmap  = MakeBitmap(8, 8, [](int, int) { return White; });
    // With rendering off, every draw call still returns 1, but nothing reaches the screen or
    // PolyCount.
    EXPECT_EQ(Table->SetRendering(0), 1);
    std::vector<TLVertex> Poly = Rect(0, 0, 100, 100, 2, White);
    PolyTexInfo           Tex  = { 0, 0, 1, 1 };
    EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, 0), 1);
    EXPECT_EQ(Table->DrawTexturedPoly(Poly.data(), 4, Texture, 0), 1);
    EXPECT_EQ(Table->DrawWorldPoly(Poly.data(), 4, Texture, &Tex, nullptr, 0), 1);
    EXPECT_EQ(Table->DrawScreenBitmap(Bitmap, nullptr, 0, 0), 1);
    EXPECT_EQ(Table->PolyCount, 0);
    EXPECT_PIXEL(Picture(), 50, 50, Black, 0);
    EXPECT_EQ(Table->SceneEnd(), 1);

    EXPECT_EQ(Table->SetRendering(1), 1);
    EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, 0), 1);
    EXPECT_EQ(Table->PolyCount, 1);
    EXPECT_PIXEL(Picture(), 50, 50, White, 0);
}

TEST_F(FinchDrawTest, BracketsAndStaleHandles)
{
    // WorldBegin resets both counters from 5 and 6 to 0.
    Table->WorldCounterA = 5;
    Table->WorldCounterB = 6;
    EXPECT_EQ(Table->WorldBegin(), 1);
    EXPECT_EQ(Table->WorldCounterA, 0);
    EXPECT_EQ(Table->WorldCounterB, 0);
    EXPECT_EQ(Table->ModelsBegin(), 1);
    EXPECT_EQ(Table->ModelsEnd(), 1);
    EXPECT_EQ(Table->WorldEnd(), 1);
    EXPECT_EQ(Table->MeshesBegin(), 1);
    EXPECT_EQ(Table->MeshesEnd(), 1);

    /* texture names come again in a new context: none is taken as bound */
    THandle Old = MakeTexture(8, 8, [](int, int) { return Red; });
    std::vector<TLVertex> Poly = Rect(0, 0, 50, 50, 2, White);
    EXPECT_EQ(Table->DrawTexturedPoly(Poly.data(), 4, Old, 0), 1);
    // Reset, shutdown and a new Init on the same window. Old was made before, and afterwards draws
    // nothing, leaving 25, 25 black.
    EXPECT_EQ(Table->DrvReset(), 1);
    EXPECT_EQ(Table->DrvShutdown(), 1);
    int32_t W = -1, H = -1;
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    EXPECT_EQ(Table->DrawTexturedPoly(Poly.data(), 4, Old, 0), 1);   /* nothing: not a handle now */
    THandle New   = MakeTexture(8, 8, [](int, int) { return Blue; });
    THandle Other = MakeTexture(8, 8, [](int, int) { return Green; });
    std::vector<TLVertex> Second = Rect(100, 0, 150, 50, 2, White);
    std::vector<TLVertex> Third  = Rect(200, 0, 250, 50, 2, White);
    std::vector<TLVertex> Fourth = Rect(300, 0, 350, 50, 2, White);
    // New, then Other, then New again: the fourth quad comes out blue only if the change of bound
    // texture between draws is followed.
    EXPECT_EQ(Table->DrawTexturedPoly(Second.data(), 4, New, 0), 1);
    EXPECT_EQ(Table->DrawTexturedPoly(Third.data(), 4, Other, 0), 1);
    EXPECT_EQ(Table->DrawTexturedPoly(Fourth.data(), 4, New, 0), 1);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 25, 25, Black, 0);
    EXPECT_PIXEL(Shot, 125, 25, Blue, 2);
    EXPECT_PIXEL(Shot, 225, 25, Green, 2);
    EXPECT_PIXEL(Shot, 325, 25, Blue, 2);
}

} // namespace
