/*
 * Opaque world faces gathered by the driver and drawn later: every call's
 * visible result is still the one of drawing it at once.  See-through
 * faces blend over what was drawn before them, pixels unlocked mid-scene
 * reach only the faces drawn after, lightmaps share pages and each keeps
 * its own light.
 */
#include "FinchDraw.h"

namespace {

const Rgb Red = { 255, 0, 0 }, Green = { 0, 255, 0 }, Blue = { 0, 0, 255 }, White = { 255, 255, 255 };

Rgb AllWhite(int, int) { return White; }

/* A face's lightmap starts at its top-left corner (MinU, MinV): the
   texture space of DrawFace is the screen's, and a face must stay within
   its own lightmap. */
#define START_AT(Face, X, Y) ((Face).Info.MinU = (X), (Face).Info.MinV = (Y))

/* An opaque face, then a see-through one nearer over it: the second blends
   over the first, not over the background the first was gathered above. */
TEST_F(FinchDrawTest, SeeThroughFaceBlendsOverTheOpaqueFaceDrawnBeforeIt)
{
    THandle White8 = MakeTexture(8, 8, AllWhite);
    Gouraud(0, 0, 640, 480, 50, Green);
    LitFace Back, Front;
    InitFace(Back, 16, 16, Red);
    InitFace(Front, 16, 16, Blue);
    START_AT(Front, 100, 100);
    DrawFace(0, 0, 200, 200, 10, White8, &Back);
    DrawFace(100, 100, 300, 300, 2, White8, &Front, RF_ALPHA | RF_HINT_2, 128);
    EXPECT_EQ(Table->PolyCount, 3);

    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, Red, 2);
    EXPECT_PIXEL(Shot, 150, 150, (Rgb{ 127, 0, 128 }), 3) << "blue half over the red face";
    EXPECT_PIXEL(Shot, 250, 250, (Rgb{ 0, 127, 128 }), 3) << "blue half over the green background";
    EXPECT_PIXEL(Shot, 400, 400, Green, 0);
}

/* Two see-through faces over each other: the later one is on top. */
TEST_F(FinchDrawTest, SeeThroughFacesBlendInTheOrderGiven)
{
    THandle White8 = MakeTexture(8, 8, AllWhite);
    LitFace First, Second;
    InitFace(First, 16, 16, Red);
    InitFace(Second, 16, 16, Blue);
    DrawFace(0, 0, 200, 200, 10, White8, &First, RF_ALPHA, 255 * 3 / 4);
    DrawFace(0, 0, 200, 200, 5, White8, &Second, RF_ALPHA, 255 * 3 / 4);
    /* red at 3/4 over black, then blue at 3/4 over that */
    EXPECT_PIXEL(Picture(), 100, 100, (Rgb{ 48, 0, 191 }), 3);
}

/* A texture with transparent texels on an opaque face still shows what is
   behind them, so such faces are drawn at once and blended. */
TEST_F(FinchDrawTest, TexelsWithAlphaStayTransparentOnOpaqueFaces)
{
    THandle Holes = Make(8, 8, { PIXFMT_32BIT_ABGR, DPF_3D | DPF_PREFERRED_3D }, AllWhite, 0);
    Gouraud(0, 0, 640, 480, 50, Green);
    DrawFace(0, 0, 200, 200, 10, Holes, nullptr);
    EXPECT_PIXEL(Picture(), 100, 100, Green, 0);
}

/* Texture pixels changed mid-scene: the faces gathered before keep the
   pixels they were drawn with. */
TEST_F(FinchDrawTest, FacesGatheredBeforeAnUnlockKeepTheirPixels)
{
    THandle Texture = MakeTexture(8, 8, [](int, int) { return Red; });
    DrawFace(0, 0, 100, 100, 2, Texture, nullptr);
    Fill(Texture, 8, 8, PIXFMT_32BIT_ABGR, [](int, int) { return Blue; });
    EXPECT_EQ(Table->THandleUnlock(Texture, 0), 1);
    DrawFace(200, 0, 300, 100, 2, Texture, nullptr);
    Tga Shot = Picture();
    EXPECT_PIXEL(Shot, 50, 50, Red, 0);
    EXPECT_PIXEL(Shot, 250, 50, Blue, 0);
}

/* Faces of one texture, each lit by its own lightmap of its own size (all
   in one page), and a lightmap whose light changes while the others stay. */
TEST_F(FinchDrawTest, LightmapsInOnePageKeepTheirOwnLight)
{
    THandle White8 = MakeTexture(8, 8, AllWhite);
    const Rgb Colours[] = { Red, Green, Blue, { 200, 100, 50 }, { 10, 20, 30 }, White };
    LitFace   Faces[6];
    for (int I = 0; I < 6; I++) {
        InitFace(Faces[I], static_cast<int16_t>(7 + I * 5), static_cast<int16_t>(36 - I * 5), Colours[I]);
        START_AT(Faces[I], I * 100, 0);
    }
    auto DrawAll = [&]() {
        for (int I = 0; I < 6; I++)
            DrawFace(static_cast<float>(I * 100), 0, static_cast<float>(I * 100 + 90), 90, 2, White8, &Faces[I]);
    };
    DrawAll();
    Tga Shot = Picture();
    for (int I = 0; I < 6; I++)
        EXPECT_PIXEL(Shot, I * 100 + 45, 45, Colours[I], 2) << "face " << I;

    /* the third face's light changes for one frame */
    EXPECT_EQ(Table->SceneEnd(), 1);
    EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    SetLight(Faces[2], Red);
    Faces[2].Changed = 1;
    DrawAll();
    Shot = Picture();
    for (int I = 0; I < 6; I++)
        EXPECT_PIXEL(Shot, I * 100 + 45, 45, I == 2 ? Red : Colours[I], 2) << "face " << I;
}

/* Many lightmaps: more pages than one, and every face still its light. */
TEST_F(FinchDrawTest, LightmapsBeyondOnePage)
{
    THandle White8 = MakeTexture(8, 8, AllWhite);
    std::vector<LitFace> Faces(1200);
    for (size_t I = 0; I < Faces.size(); I++) {
        InitFace(Faces[I], 36, 36, { static_cast<int>(I % 250), 100, static_cast<int>(I / 5) });
        START_AT(Faces[I], static_cast<int>((I % 40) * 16), static_cast<int>((I / 40) * 16));
    }
    for (size_t I = 0; I < Faces.size(); I++) {
        float X = static_cast<float>((I % 40) * 16), Y = static_cast<float>((I / 40) * 16);
        DrawFace(X, Y, X + 16, Y + 16, 2, White8, &Faces[I]);
    }
    Tga Shot = Picture();
    for (size_t I = 0; I < Faces.size(); I += 37)
        EXPECT_PIXEL(Shot, static_cast<int>((I % 40) * 16 + 8), static_cast<int>((I / 40) * 16 + 8),
                     (Rgb{ static_cast<int>(I % 250), 100, static_cast<int>(I / 5) }), 2)
            << "face " << I;
}

/* A destroyed lightmap gives its place up; the faces drawn after it with
   new lightmaps in the same places show their own light. */
TEST_F(FinchDrawTest, LightmapPlacesAreReused)
{
    THandle White8 = MakeTexture(8, 8, AllWhite);
    for (int Round = 0; Round < 3; Round++) {
        SCOPED_TRACE(Round);
        EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
        LitFace Face;
        Rgb     C = Round == 1 ? Green : Red;
        InitFace(Face, 20, 20, C);
        DrawFace(0, 0, 100, 100, 2, White8, &Face);
        EXPECT_PIXEL(Picture(), 50, 50, C, 2);
        EXPECT_EQ(Table->THandleDestroy(Face.Info.THandle), 1);
    }
}

} // namespace
