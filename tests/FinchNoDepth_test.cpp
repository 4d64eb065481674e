/*
 * World faces flagged RF_HINT_8 (faces that must not hide others: the
 * engine's deferred see-through faces) leave the depth buffer as it is,
 * lit in one pass or in two; the faces after them write depth again.
 */
#include "FinchDraw.h"

namespace {

const Rgb Red = { 255, 0, 0 }, White = { 255, 255, 255 };

TEST_F(FinchDrawTest, FacesThatMustNotHideOthersWriteNoDepth)
{
    THandle Texture = MakeTexture(8, 8, [](int, int) { return White; });
    LitFace Face;
    InitFace(Face, 8, 8, White);
    DrawFace(0, 0, 100, 100, 2, Texture, &Face, RF_ALPHA | RF_HINT_2 | RF_HINT_8);    /* lit */
    DrawFace(100, 0, 200, 100, 2, Texture, nullptr, RF_ALPHA | RF_HINT_2 | RF_HINT_8); /* unlit */
    DrawFace(200, 0, 300, 100, 2, Texture, nullptr, RF_ALPHA | RF_HINT_2);             /* writes depth */
    Gouraud(0, 0, 400, 100, 10, Red);
    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, Red, 0);
    EXPECT_PIXEL(Shot, 150, 50, Red, 0);
    EXPECT_PIXEL(Shot, 250, 50, White, 2);
    EXPECT_PIXEL(Shot, 350, 50, Red, 0);
}

} // namespace
