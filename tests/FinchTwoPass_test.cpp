/*
 * World faces lit in two passes, drawn by a build of the driver that finds
 * no multitexture entries on the context.
 */
#include "FinchDraw.h"

namespace {

const Rgb Red = { 255, 0, 0 }, Green = { 0, 255, 0 }, Blue = { 0, 0, 255 }, White = { 255, 255, 255 };

Rgb Halves(int X, int) { return X < 32 ? Red : Blue; }

TEST_F(FinchDrawTest, TwoPassLightmapModulatesTheTexture)
{
    THandle Texture = MakeTexture(64, 64, Halves);
    LitFace Face;
    InitFace(Face, 8, 8, { 128, 64, 255 });
    DrawFace(0, 0, 64, 64, 2, Texture, &Face);
    EXPECT_EQ(Table->PolyCount, 1);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 10, 30, (Rgb{ 128, 0, 0 }), 3);
    EXPECT_PIXEL(Shot, 50, 30, (Rgb{ 0, 0, 255 }), 3);
}

TEST_F(FinchDrawTest, TwoPassTranslucentFaceDarkensTheBackgroundToo)
{
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    Gouraud(0, 0, 200, 200, 10, Green);
    LitFace Face;
    InitFace(Face, 8, 8, Red);
    DrawFace(0, 0, 100, 100, 2, Texture, &Face, RF_ALPHA | RF_HINT_2, 128);
    /* the second pass multiplies the whole blended pixel by the light;
       a single pass would give (128, 127, 0) */
    EXPECT_PIXEL(Picture(), 50, 50, (Rgb{ 128, 0, 0 }), 3);
}

TEST_F(FinchDrawTest, TwoPassFacesWriteTheirDepth)
{
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    LitFace Face;
    InitFace(Face, 8, 8, White);
    DrawFace(0, 0, 100, 100, 2, Texture, &Face);
    DrawFace(100, 0, 200, 100, 2, Texture, nullptr);
    Gouraud(0, 0, 300, 100, 10, Red);
    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, White, 2);
    EXPECT_PIXEL(Shot, 150, 50, White, 2);
    EXPECT_PIXEL(Shot, 250, 50, Red, 0);
}

} // namespace
