/*
 * Lighting: surfaces and their luxel geometry, light styles, dynamic point
 * and spot lights with shadows, marking, lightmap set-up and sampling,
 * against values worked out by hand on a one-face world and against
 * lantern-level's luxel placement.
 */
#include "LightWorld.h"

#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/System.h"
#include "Support/Ram.h"
#include "World/Fog.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>

namespace {

const LightColor WHITE195 = { 195, 195, 195, 0 };

class LightTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override { Light_SetCurrent(nullptr, nullptr, nullptr); }

    /* The lightmap of face 0 now; Changed through the out value. */
    static const uint8_t *Setup(World *w, int32_t *changed)
    {
        // Face 0 is the only face of a HandWorld, so this is the lightmap the tests inspect.
        LightmapInfo *info = Surface_GetLightmap(w, 0);
        EXPECT_NE(info, nullptr);
        // A null engine is passed, so no engine frame statistics are touched and the style-11 wave
        // stays as it was.
        EXPECT_EQ(Lightmap_SetupFor(nullptr, w, info, changed), 1);
        // Slot 0 is the lit image; it is either a pointer into the file's light data or a buffer
        // the set-up filled.
        return info->RGBLight[0];
    }

    /* A new frame: models visible, lights marked. */
    static void NextFrame(World *w)
    {
        // The frame must advance before the models are stamped with it, because marking only walks
        // models whose VisFrame equals the current Frame.
        w->Frame++;
        for (int32_t i = 0; i < w->NumModels; i++)
            w->Models[i].VisFrame = w->Frame;
        // Marking comes last so it sees this frame's number and the updated visibility; set-up
        // later compares a surface's DLightFrame against Frame.
        Light_MarkDynamic(w);
    }
};

TEST_F(LightTest, SurfaceGeometryOfTheFloor)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    Surface *s = Surface_Get(h.w, 0);
    ASSERT_NE(s, nullptr);
    // The face has one style and luxels, and its texture has no no-lightmap flag, so
    // SURFACE_LIGHTMAP is its only flag.
    EXPECT_EQ(s->Flags, SURFACE_LIGHTMAP);
    // 256 units / 16 per luxel = 16 spans, plus one for the far edge: 17 luxels each way.
    EXPECT_EQ(s->Info.Width, 17);
    EXPECT_EQ(s->Info.Height, 17);
    EXPECT_EQ(s->Info.MinU, 0);
    EXPECT_EQ(s->Info.MinV, 0);
    EXPECT_EQ(s->Info.Face, 0);
    EXPECT_EQ(s->NumStyles, 1);
    // The 16-unit luxel step in a fixed point of 1024 per unit, and 1024 for the inverse of the
    // unit-length V axis.
    EXPECT_EQ(s->LuxelStepU, 16 * 1024);
    EXPECT_EQ(s->InvLenV, 1024);
    /* luxel (s, t) at texture (16s, 16t), one unit above the floor */
    Vec3 o = { 0, 1, 0 }, ss = { 16, 0, 0 }, st = { 0, 0, 16 };
    EXPECT_TRUE(Vec3_Compare(&s->Origin, &o, 1e-5f));
    EXPECT_TRUE(Vec3_Compare(&s->StepS, &ss, 1e-5f));
    EXPECT_TRUE(Vec3_Compare(&s->StepT, &st, 1e-5f));
    // SurfVerts[2] is the corner (256, 0, 256); with U = X and V = Z it maps to (256, 256).
    EXPECT_FLOAT_EQ(h.w->SurfVerts[2].U, 256);
    EXPECT_FLOAT_EQ(h.w->SurfVerts[2].V, 256);
    EXPECT_FLOAT_EQ(h.w->SurfVerts[2].G, 255);
}

TEST_F(LightTest, TexturePositionsOffTheOriginStartTheLightmapOnWholeLuxels)
{
    HandWorld h;
    for (Vec3 &v : h.vertices) {
        v.X += 40;      /* U from 40 to 296 */
        v.Z -= 20;      /* V from -20 to 236 */
    }
    h.texInfos[0].ShiftU = 100;
    ASSERT_TRUE(h.Make());
    Surface *s = Surface_Get(h.w, 0);
    // The extent snaps down to whole 16-unit luxels and ignores ShiftU: U starts at 40, so MinU is
    // 32, not a value derived from 140.
    EXPECT_EQ(s->Info.MinU, 32);
    // V starts at -20 and rounds down to -32, so flooring holds for negatives too.
    EXPECT_EQ(s->Info.MinV, -32);
    Vec3 o = { 32, 1, -32 };
    // The origin sits at (MinU, MinV) in world X/Z and one unit above the plane, as on the
    // unshifted floor.
    EXPECT_TRUE(Vec3_Compare(&s->Origin, &o, 1e-4f));
    /* 100 - 64 * trunc((40 + 100) / 64) */
    EXPECT_FLOAT_EQ(s->ShiftU, 100 - 64 * 2);
}

TEST_F(LightTest, LightmapsWiderThan36LuxelsStopTheWorld)
{
    struct Case { float size; int32_t storedWidth; bool ok; };
    // Both the width computed from the extent and the LightWidth stored in the file are held to at
    // most 36 luxels.
    const Case cases[] = {
        { 560, 36, true },      /* 0..35 */
        { 561, 36, false },     /* ceil(561/16) = 36: 37 luxels */
        { 576, 36, false },
        { 256, 37, false },     /* the file's own size is what the buffers take */
    };
    for (const Case &c : cases) {
        ErrorLog_Clear();
        HandWorld h(c.size);
        h.faces[0].LightWidth = c.storedWidth;
        h.faces[0].LightHeight = 17;
        // Failure here covers the whole Surface_CreateAll call, not just the one face.
        EXPECT_EQ(h.Make(), c.ok) << c.size;
        EXPECT_EQ(HasError(SURFACE_ERROR_TOO_LARGE), !c.ok) << c.size;
        if (!c.ok) {
            // A refused world keeps no partly built arrays: both pointers stay null.
            EXPECT_EQ(h.w->Surfaces, nullptr);
            EXPECT_EQ(h.w->SurfVerts, nullptr);
        }
    }
}

TEST_F(LightTest, FacesWithoutLuxelsOrMarkedUnlitHaveNoLightmap)
{
    HandWorld none;
    // A zero width together with LightOfs -1 means the face has no luxels to light.
    none.faces[0].LightWidth = 0;
    none.faces[0].LightOfs = -1;
    ASSERT_TRUE(none.Make());
    EXPECT_EQ(Surface_GetLightmap(none.w, 0), nullptr);

    // 2000 units would give 126 luxels and be refused, but the no-lightmap flag skips the size
    // check, so Make still succeeds.
    HandWorld unlit(2000);      /* far too wide, but never lightmapped */
    unlit.texInfos[0].Flags = BSP_TEX_NO_LIGHTMAP;
    ASSERT_TRUE(unlit.Make());
    EXPECT_EQ(Surface_GetLightmap(unlit.w, 0), nullptr);
    // Index 1 is past the only face and -1 is below zero; both give null rather than reading
    // outside the arrays.
    EXPECT_EQ(Surface_GetLightmap(unlit.w, 1), nullptr);
    EXPECT_EQ(Surface_Get(unlit.w, -1), nullptr);
}

TEST_F(LightTest, StyleZeroAloneUsesTheFileData)
{
    HandWorld h;
    // Any luxel value works here; the check is that the result is the file's own bytes, not a
    // copy.
    h.Texel(0, 3, 4, 1) = 77;
    ASSERT_TRUE(h.Make());
    int32_t changed = -1;
    const uint8_t *image = Setup(h.w, &changed);
    // The image starts one byte into the light buffer, which is where HandWorld places style image
    // 0.
    EXPECT_EQ(image, h.light.data() + 1);
    // Unmarked style 0 alone reports no change, so the driver can keep its uploaded texture.
    EXPECT_EQ(changed, 0);
}

TEST_F(LightTest, AStyleAlternatingAThenZChangesEveryFrame)
{
    const uint8_t styles[4] = { 5, 255, 255, 255 };
    HandWorld h(256, styles);
    h.Texel(0, 0, 0, 0) = 100;
    h.Texel(0, 0, 0, 2) = 255;
    ASSERT_TRUE(h.Make());
    // Style 5 now alternates between the lowest and highest letters each time styles are animated.
    ASSERT_TRUE(Light_SetStyle(h.w, 5, "az"));
    // 'a' gives 9 and 'z' gives 246, following (letter - 'a' + 1) / 27 * 256 truncated: 1/27*256 =
    // 9.48 and 26/27*256 = 246.5.
    const int32_t intensity[4] = { 9, 246, 9, 246 };
    for (int frame = 0; frame < 4; frame++) {
        Light_AnimateStyles(h.w);
        EXPECT_EQ(h.w->Lights->Styles[5].Intensity, intensity[frame]);
        int32_t changed = 0;
        const uint8_t *image = Setup(h.w, &changed);
        // A style whose intensity moved forces a rebuild every frame.
        EXPECT_EQ(changed, 1);
        // Each byte is the file byte times the intensity, shifted down by 8; for example, 100 * 9
        // >> 8 = 3 and 100 * 246 >> 8 = 96.
        EXPECT_EQ(image[0], 100 * intensity[frame] >> 8);
        EXPECT_EQ(image[2], 255 * intensity[frame] >> 8);
        EXPECT_EQ(image[1], 0);
    }
}

TEST_F(LightTest, StyleIntensitiesFollowTheLetters)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    /* created with every pattern empty: the terminator, a negative level */
    EXPECT_EQ(h.w->Lights->Styles[3].Intensity, (int32_t)(-96 / 27.0f * 256));
    ASSERT_TRUE(Light_SetStyle(h.w, 3, "amz"));
    const int32_t expected[] = { 9, 123, 246, 9 };
    for (int32_t e : expected) {
        Light_AnimateStyles(h.w);
        // The pattern wraps after its third letter, back to 'a' = 9.
        EXPECT_EQ(h.w->Lights->Styles[3].Intensity, e);
        EXPECT_EQ(h.w->Lights->Styles[3].Changed, 1);
    }
    /* a steady pattern stops reporting changes */
    ASSERT_TRUE(Light_SetStyle(h.w, 3, "m"));
    // The first animation after switching to "m" can still differ from the previous letter, so two
    // calls are needed before Changed settles at 0.
    Light_AnimateStyles(h.w);
    Light_AnimateStyles(h.w);
    EXPECT_EQ(h.w->Lights->Styles[3].Changed, 0);
}

TEST_F(LightTest, EmptyStylePatternsLightNothing)
{
    const uint8_t styles[4] = { 7, 255, 255, 255 };
    HandWorld h(256, styles);
    h.Texel(0, 1, 1, 0) = 200;
    ASSERT_TRUE(h.Make());
    const uint8_t *image = Setup(h.w, nullptr);
    // Style 7's pattern is empty, so its intensity is negative and the luxel ends at 0 rather than
    // a value derived from 200.
    EXPECT_EQ(image[(1 * 17 + 1) * 3], 0);
}

TEST_F(LightTest, StylePatternsAreBoundedAndStylesNumbered)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    std::string longest(LIGHT_PATTERN_MAX, 'b');
    EXPECT_TRUE(Light_SetStyle(h.w, 23, longest.c_str()));
    // One character more than LIGHT_PATTERN_MAX is refused, and the stored pattern keeps its
    // earlier value.
    EXPECT_FALSE(Light_SetStyle(h.w, 23, (longest + "c").c_str()));
    EXPECT_TRUE(HasError(-1, "69"));
    EXPECT_STREQ(h.w->Lights->Styles[23].Pattern, longest.c_str());
    for (int i = 0; i < 200; i++)
        Light_AnimateStyles(h.w);
    // An all-'b' pattern is steady at (2/27)*256 = 18 however many frames pass, including when the
    // frame count wraps past the pattern length.
    EXPECT_EQ(h.w->Lights->Styles[23].Intensity, (int32_t)(2 / 27.0f * 256));
    ErrorLog_Clear();
    // 24 and -1 are refused with LIGHT_ERROR_STYLE, while 23 above was accepted.
    EXPECT_FALSE(Light_SetStyle(h.w, 24, "a"));
    EXPECT_FALSE(Light_SetStyle(h.w, -1, "a"));
    EXPECT_TRUE(HasError(LIGHT_ERROR_STYLE));
}

TEST_F(LightTest, StylesAddUpSlotBySlot)
{
    const uint8_t styles[4] = { 0, 2, 255, 255 };
    HandWorld h(256, styles);
    h.Texel(0, 5, 5, 0) = 100;
    h.Texel(1, 5, 5, 0) = 100;
    h.Texel(0, 6, 5, 0) = 250;
    h.Texel(1, 6, 5, 0) = 250;
    ASSERT_TRUE(h.Make());
    ASSERT_TRUE(Light_SetStyle(h.w, 2, "m"));
    Light_AnimateStyles(h.w);
    // Style 0 counts at full 256 and style 2 ("m") at 123; slot images are weighted and summed per
    // channel.
    const uint8_t *image = Setup(h.w, nullptr);
    // (100 * 256 + 100 * 123) >> 8 = 37900 >> 8 = 148.
    EXPECT_EQ(image[(5 * 17 + 5) * 3], (100 * 256 + 100 * 123) >> 8);
    // 250 * 256 + 250 * 123 = 94750, and 94750 >> 8 = 370, which is capped to the byte maximum.
    EXPECT_EQ(image[(5 * 17 + 6) * 3], 255);    /* clamped */
}

TEST_F(LightTest, StyleElevenFollowsTheWaveTable)
{
    const uint8_t styles[4] = { 11, 255, 255, 255 };
    HandWorld h(256, styles);
    for (int s = 0; s < 17; s++)
        h.Texel(0, s, 0, 0) = 200;
    ASSERT_TRUE(h.Make());
    // The directory holds no driver; the engine is created only for its scale table and frame
    // statistics.
    Engine *e = Engine_Create(nullptr, "", "/nonexistent-driver-dir", ENGINE_VERSION);
    ASSERT_NE(e, nullptr);
    // Row 12, column 200 of the table gives 38; luxel 0 below starts at wave 50, so L = min(30, 50
    // / 4) = 12 and the value is table[12][200] = 38.
    EXPECT_EQ(e->LightScaleTable[12][200], 38);
    EXPECT_EQ(e->LightScaleTable[63][255], 255);
    /* k = 0..7 then 1..7: wave 50 115 180 245 110 175 240 105, L = min(30, w/4) */
    const int expected[9] = { 38, 90, 96, 96, 87, 96, 96, 83, 90 };
    int32_t changed = 0;
    LightmapInfo *info = Surface_GetLightmap(h.w, 0);
    ASSERT_EQ(Lightmap_SetupFor(e, h.w, info, &changed), 1);
    // Style 11 is recomputed whenever an engine is passed, so the image always counts as changed.
    EXPECT_EQ(changed, 1);
    for (int s = 0; s < 9; s++)
        EXPECT_EQ(info->RGBLight[0][s * 3], expected[s]) << s;
    // Each set-up with an engine adds one to the engine's lightmap count; the FinchEngine test
    // uses this to show the driver called back.
    EXPECT_EQ(e->FrameStats[ENGINE_STAT_LIGHTMAPS], 1);
    /* without an engine the wave stands as the engine creates it */
    ASSERT_EQ(Lightmap_SetupFor(nullptr, h.w, info, &changed), 1);
    for (int s = 0; s < 9; s++)
        EXPECT_EQ(info->RGBLight[0][s * 3], expected[s]) << s;
    Engine_Free(e);
}

/* The octagonal distance the point light uses, in whole units. */
int Octagonal(int a, int b)
{
    // This is the larger axis distance plus half the smaller one: for 26 and 32 it gives 32 + 13 =
    // 45.
    return a > b ? a + b / 2 : b + a / 2;
}

TEST_F(LightTest, PointLightReachesSeventyUnitsThirtyUnitsAboveTheFloor)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    DynamicLight *l = Light_AddDynamic(h.w);
    ASSERT_NE(l, nullptr);
    // The light's X of 134 puts it 6 units from column 8 (x = 128), so no luxel lies directly
    // below it.
    Vec3 pos = { 134, 30, 128 };    /* 6 units off luxel column 8 */
    Light_SetPoint(l, &pos, &WHITE195, 100, 0);
    // 195 maps to 256 in the light's fixed-point colour: the scale is 256 / 195 per unit.
    EXPECT_EQ(l->FixedColor[0], 256);
    NextFrame(h.w);
    int32_t changed = 0;
    const uint8_t *image = Setup(h.w, &changed);
    EXPECT_EQ(changed, 1);
    for (int t = 0; t < 17; t++)
        for (int s = 0; s < 17; s++) {
            int dist = Octagonal(abs(134 - 16 * s), abs(128 - 16 * t));
            // The light reaches radius 100 minus the 30-unit height = 70 units across the floor,
            // and fades linearly with the octagonal horizontal distance.
            int want = dist < 70 ? 70 - dist : 0;
            ASSERT_EQ(image[(t * 17 + s) * 3 + 1], want) << s << "," << t;
        }
    /* by hand: right below, 70 units away (nothing), 54 away, a diagonal */
    EXPECT_EQ(image[(8 * 17 + 8) * 3], 64);
    EXPECT_EQ(image[(8 * 17 + 4) * 3], 0);
    // Column 5 is at x = 80, which is 54 units from 134, giving 70 - 54 = 16.
    EXPECT_EQ(image[(8 * 17 + 5) * 3], 16);
    // The diagonal luxel (10, 10) is offset by 26 in X and 32 in Z; the octagonal distance is 32 +
    // 13 = 45, so the value is 25.
    EXPECT_EQ(image[(10 * 17 + 10) * 3], 70 - (32 + 13));
}

TEST_F(LightTest, PointLightColourScalesEachChannel)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    DynamicLight *l = Light_AddDynamic(h.w);
    Vec3       pos = { 128, 30, 128 };
    LightColor c = { 97.5f, 0, 390, 0 };
    Light_SetPoint(l, &pos, &c, 100, 0);
    // 97.5 * 256 / 195 = 128, and 390 gives 512, so each channel is scaled independently.
    EXPECT_EQ(l->FixedColor[0], 128);
    EXPECT_EQ(l->FixedColor[2], 512);
    NextFrame(h.w);
    const uint8_t *image = Setup(h.w, nullptr);
    const uint8_t *centre = image + (8 * 17 + 8) * 3;
    // The centre reach of 70, times 128 >> 8, gives 35; times 512 >> 8 it gives 140, and a zero
    // channel stays 0.
    EXPECT_EQ(centre[0], 35);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[2], 140);
}

TEST_F(LightTest, ExtremeLightsSaturate)
{
    /* red and green at the luxel under the light */
    struct Case { Vec3 pos; LightColor color; float radius; int centre, green; };
    const Case cases[] = {
        { { 128, 30, 128 }, { 1e12f, -1e12f, 0, 0 }, 1e9f, 255, 0 },
        { { 128, 30, 128 }, { 195, 195, 195, 0 }, INFINITY, 255, 255 },
        { { 1e30f, 30, 1e30f }, { 195, 195, 195, 0 }, 1e31f, 0, 0 },
        { { NAN, 30, 128 }, { 195, 195, 195, 0 }, 100, 0, 0 },
    };
    for (const Case &c : cases) {
        for (int spot = 0; spot < 2; spot++) {
            HandWorld g;
            ASSERT_TRUE(g.Make());
            // Two identical lights are added so that adding their contributions together must also
            // saturate rather than wrap.
            DynamicLight *a = Light_AddDynamic(g.w), *b = Light_AddDynamic(g.w);
            Vec3 down = { 0, 0, -90 };
            for (DynamicLight *l : { a, b }) {
                if (spot)
                    Light_SetSpot(l, &c.pos, &c.color, c.radius, 90, &down, LIGHT_FALLOFF_SQRT, 0);
                else
                    Light_SetPoint(l, &c.pos, &c.color, c.radius, 0);
            }
            NextFrame(g.w);
            const uint8_t *image = Setup(g.w, nullptr);
            const uint8_t *centre = image + (8 * 17 + 8) * 3;
            // For spots, only the cases expected to stay dark are checked at the centre.
            if (!spot || c.centre == 0) {
                EXPECT_EQ(centre[0], c.centre) << c.radius << " spot " << spot;
                EXPECT_EQ(centre[1], c.green) << c.radius << " spot " << spot;
            }
        }
    }
}

TEST_F(LightTest, SpotLightWithArc180)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    DynamicLight *down = Light_AddDynamic(h.w);
    Vec3 pos = { 128, 50, 128 }, angles = { 0, 0, -90 };
    Light_SetSpot(down, &pos, &WHITE195, 100, 180, &angles, LIGHT_FALLOFF_LINEAR, 0);
    // An arc of 180 is the full cone, so the half angle is 90 degrees and its cosine is 0.
    EXPECT_NEAR(down->CosCone, 0, 1e-6);
    // Angles of (0, 0, -90) point the spot straight down, to -Y.
    EXPECT_NEAR(down->Dir.Y, -1, 1e-6);
    NextFrame(h.w);
    const uint8_t *image = Setup(h.w, nullptr);
    /* straight ahead, 49 units: 256 * (1 / 1.001) * 51 in 8.8 */
    EXPECT_EQ(image[(8 * 17 + 8) * 3], (int)(256 * (1 / 1.001f) * 51) >> 8);

    Light_RemoveDynamic(h.w, down);
    DynamicLight *side = Light_AddDynamic(h.w);
    // Zero angles point the spot along +X.
    Vec3 level = { 0, 0, 0 };       /* pointing along +X */
    Light_SetSpot(side, &pos, &WHITE195, 100, 180, &level, LIGHT_FALLOFF_LINEAR, 0);
    NextFrame(h.w);
    image = Setup(h.w, nullptr);
    for (int t = 0; t < 17; t++)
        for (int s = 0; s < 17; s++) {
            double dx = 128 - 16 * s, dy = 49, dz = 128 - 16 * t;
            double m = sqrt(dx * dx + dy * dy + dz * dz);
            double c = -dx / m;     /* -(v . Dir) with v from the luxel to the light */
            int    want = 0;
            // Luxels beyond the radius, or behind the spot's facing, get nothing.
            if (m <= 100 && c >= 0)
                want = (int)(256 * (c / 1.001) * (100 - m)) >> 8;
            /* at 90 degrees (column 8) and behind: nothing */
            if (s <= 8) {
                ASSERT_EQ(image[(t * 17 + s) * 3], 0) << s << "," << t;
            }
            ASSERT_NEAR(image[(t * 17 + s) * 3], want, 1) << s << "," << t;
        }
    // Column 10 lies in front of the spot, so it must receive some light.
    EXPECT_GT(image[(8 * 17 + 10) * 3], 0);
}

TEST_F(LightTest, SpotFalloffs)
{
    struct Case { int falloff; double (*f)(double); };
    const Case cases[] = {
        { LIGHT_FALLOFF_LINEAR, [](double x) { return x; } },
        { LIGHT_FALLOFF_SQUARED, [](double x) { return x * x; } },
        { LIGHT_FALLOFF_SQRT, [](double x) { return sqrt(x); } },
    };
    for (const Case &k : cases) {
        HandWorld h;
        ASSERT_TRUE(h.Make());
        DynamicLight *l = Light_AddDynamic(h.w);
        Vec3 pos = { 128, 40, 128 }, angles = { 0, 0, -90 };
        Light_SetSpot(l, &pos, &WHITE195, 120, 120, &angles, k.falloff, 0);
        NextFrame(h.w);
        const uint8_t *image = Setup(h.w, nullptr);
        // An arc of 120 gives a 60-degree half angle.
        double cosCone = cos(60 * M_PI / 180);
        /* luxel (10, 8): 32 units aside, 39 below */
        double m = sqrt(32.0 * 32 + 39 * 39), c = 39 / m;
        // The cone position (c - cosCone) / (1.001 - cosCone) goes through the falloff curve and
        // then scales the remaining reach 120 - m.
        int    want = (int)(256 * k.f((c - cosCone) / (1.001 - cosCone)) * (120 - m)) >> 8;
        EXPECT_NEAR(image[(8 * 17 + 10) * 3], want, 1) << k.falloff;
        /* luxel (13, 8): 80 aside, outside the 60-degree half-angle */
        EXPECT_EQ(image[(8 * 17 + 13) * 3], 0) << k.falloff;
    }
}

TEST_F(LightTest, LightsAreAddedOnlyToMarkedSurfacesOfThisFrame)
{
    HandWorld h;
    h.faces[0].LightStyles[0] = 0;
    // The luxel under the light starts at 10, so an added light shows as a sum.
    h.Texel(0, 8, 8, 0) = 10;
    ASSERT_TRUE(h.Make());
    DynamicLight *l = Light_AddDynamic(h.w);
    Vec3 pos = { 128, 30, 128 };
    Light_SetPoint(l, &pos, &WHITE195, 100, 0);

    /* not yet marked: the file's light */
    int32_t changed = -1;
    // Until Light_MarkDynamic runs for this frame, the surface keeps the file pointer even though
    // a light is near.
    EXPECT_EQ(Setup(h.w, &changed), h.light.data() + 1);
    EXPECT_EQ(changed, 0);

    NextFrame(h.w);
    Surface *s = Surface_Get(h.w, 0);
    EXPECT_EQ(s->DLightFrame, h.w->Frame);
    // The first light slot sets bit 0 of the mask.
    EXPECT_EQ(s->DLightMask, 1u);
    // 10 from the file plus the reach of 70 at the centre gives 80.
    EXPECT_EQ(Setup(h.w, &changed)[(8 * 17 + 8) * 3], 80);
    EXPECT_EQ(changed, 1);

    /* the next frame without marking: static again */
    h.w->Frame++;
    EXPECT_EQ(Setup(h.w, &changed), h.light.data() + 1);
    EXPECT_EQ(changed, 0);

    struct Case { Vec3 pos; bool marked; };
    const Case cases[] = {
        { { 128, 99, 128 }, true },     /* within the radius of the plane */
        { { 128, 101, 128 }, false },   /* beyond it: the walk goes to the front only */
        { { 128, -101, 128 }, false },  /* behind, beyond */
        { { 360, 30, 128 }, false },    /* beside the face's grown box */
        { { 350, 30, 350 }, true },     /* inside the grown box */
    };
    for (const Case &c : cases) {
        Light_SetPoint(l, &c.pos, &WHITE195, 100, 0);
        NextFrame(h.w);
        EXPECT_EQ(s->DLightFrame == h.w->Frame && s->DLightMask == 1u, c.marked) << c.pos.X << " " << c.pos.Y;
    }

    /* faces whose texture refuses dynamic light keep their file light */
    h.texInfos[0].Flags |= BSP_TEX_NO_DYNAMIC;
    Light_SetPoint(l, &pos, &WHITE195, 100, 0);
    NextFrame(h.w);
    EXPECT_EQ(Setup(h.w, &changed), h.light.data() + 1);
}

TEST_F(LightTest, MovedModelsAreMarkedInTheirOwnSpace)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    DynamicLight *l = Light_AddDynamic(h.w);
    // 430 units above the floor is well past the 100 radius while the model stays in place.
    Vec3 pos = { 128, 430, 128 };    /* 430 above the floor's own plane */
    Light_SetPoint(l, &pos, &WHITE195, 100, 0);
    NextFrame(h.w);
    Surface *s = Surface_Get(h.w, 0);
    EXPECT_NE(s->DLightFrame, h.w->Frame);
    /* the model lifted by 400: the light is 30 above it */
    Transform_SetTranslation(&h.w->Models[0].XForm, 0, 400, 0);
    NextFrame(h.w);
    EXPECT_EQ(s->DLightFrame, h.w->Frame);
    /* a model not visible this frame is not marked */
    h.w->Frame++;
    Light_MarkDynamic(h.w);
    EXPECT_NE(s->DLightFrame, h.w->Frame);
}

TEST_F(LightTest, SixtyFourLightSlots)
{
    HandWorld h;
    ASSERT_TRUE(h.Make());
    DynamicLight *lights[LIGHT_MAX_DYNAMIC];
    for (int i = 0; i < LIGHT_MAX_DYNAMIC; i++) {
        lights[i] = Light_AddDynamic(h.w);
        ASSERT_NE(lights[i], nullptr) << i;
        Vec3 pos = { 128, 30, 128 };
        Light_SetPoint(lights[i], &pos, &WHITE195, 100, 0);
    }
    // After LIGHT_MAX_DYNAMIC lights the next add fails with LIGHT_ERROR_NO_SLOT instead of
    // reusing a slot.
    EXPECT_EQ(Light_AddDynamic(h.w), nullptr);
    EXPECT_TRUE(HasError(LIGHT_ERROR_NO_SLOT));
    /* every one of the 64 marks its own bit */
    NextFrame(h.w);
    // Each of the 64 lights owns one bit of the 64-bit mask, so all bits are set.
    EXPECT_EQ(Surface_Get(h.w, 0)->DLightMask, ~(uint64_t)0);
    // Luxel (16, 16) is at (256, 256), beyond every light's reach from the centre.
    EXPECT_EQ(Setup(h.w, nullptr)[(16 * 17 + 16) * 3], 0);
    // 64 lights * 70 far exceeds a byte, so the centre clamps to 255.
    EXPECT_EQ(Setup(h.w, nullptr)[(8 * 17 + 8) * 3], 255);
    EXPECT_TRUE(Light_RemoveDynamic(h.w, lights[63]));
    // Removing a slot twice, or passing null, returns false.
    EXPECT_FALSE(Light_RemoveDynamic(h.w, lights[63]));
    EXPECT_FALSE(Light_RemoveDynamic(h.w, nullptr));
    DynamicLight *again = Light_AddDynamic(h.w);
    // A freed slot is handed out again, cleared: its Radius is 0.
    EXPECT_EQ(again, lights[63]);
    EXPECT_EQ(again->Radius, 0);
}

TEST_F(LightTest, SamplingPicksTheLuxelUnderAPoint)
{
    HandWorld h;
    for (int t = 0; t < 17; t++)
        for (int s = 0; s < 17; s++) {
            h.Texel(0, s, t, 0) = (uint8_t)(s * 10);
            h.Texel(0, s, t, 1) = (uint8_t)(t * 10);
            h.Texel(0, s, t, 2) = 7;
        }
    ASSERT_TRUE(h.Make());
    Surface *s = Surface_Get(h.w, 0);
    Vec3     c;
    Vec3 p = { 50, 0, 77 };
    // Sampling needs the world bound by Light_SetCurrent; without it the call fails.
    EXPECT_FALSE(Lightmap_Sample(s, &p, &c)) << "no world bound";
    Light_SetCurrent(nullptr, h.w, nullptr);
    struct Case { float x, z; bool ok; float r, g; };
    const Case cases[] = {
        { 50, 77, true, 30, 50 },       /* nearest luxel centres 48 and 80 */
        { 0, 0, true, 0, 0 },
        { 256, 256, true, 160, 160 },
        { -7.9f, 3, true, 0, 0 },
        { -8.1f, 3, false, 0, 0 },
        { 263.9f, 10, true, 160, 10 },
        { 264.1f, 10, false, 0, 0 },
        { 10, 300, false, 0, 0 },
    };
    for (const Case &k : cases) {
        // The Y of 5 is off the plane, so only the position along the face's axes picks the luxel.
        Vec3 q = { k.x, 5, k.z };
        ASSERT_EQ(Lightmap_Sample(s, &q, &c) != 0, k.ok) << k.x << "," << k.z;
        if (k.ok) {
            EXPECT_EQ(c.X, k.r) << k.x;
            EXPECT_EQ(c.Y, k.g) << k.z;
            EXPECT_EQ(c.Z, 7);
        }
    }
    /* dynamic light shows in the sample */
    DynamicLight *l = Light_AddDynamic(h.w);
    Vec3 pos = { 128, 30, 128 };
    Light_SetPoint(l, &pos, &WHITE195, 100, 0);
    NextFrame(h.w);
    Vec3 under = { 130, 0, 126 };
    ASSERT_TRUE(Lightmap_Sample(s, &under, &c));
    // (130, 126) rounds to luxel (8, 8): 80 in the file, plus the reach of 70 from the light
    // directly above.
    EXPECT_EQ(c.X, 80 + 70);
    EXPECT_EQ(c.Z, 7 + 70);
}

TEST_F(LightTest, TheCallbackLightsOnlySurfacesOfTheCurrentWorld)
{
    HandWorld a, b;
    ASSERT_TRUE(a.Make());
    ASSERT_TRUE(b.Make());
    LightmapInfo *info = Surface_GetLightmap(b.w, 0);
    // The pointer is cleared so that any write by the callback would show.
    info->RGBLight[0] = nullptr;
    int32_t changed = 5;
    // No world is bound yet, so the callback reports no change and leaves the info untouched.
    Lightmap_Setup(info, &changed);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(info->RGBLight[0], nullptr);
    Light_SetCurrent(nullptr, a.w, nullptr);
    // While world a is bound, a lightmap belonging to world b is ignored.
    Lightmap_Setup(info, &changed);
    EXPECT_EQ(info->RGBLight[0], nullptr);
    LightmapInfo stray = {};
    // An info that belongs to no world is ignored too, and a null changed pointer is accepted.
    Lightmap_Setup(&stray, nullptr);
    EXPECT_EQ(stray.RGBLight[0], nullptr);
    Light_SetCurrent(nullptr, b.w, nullptr);
    Lightmap_Setup(info, nullptr);
    EXPECT_EQ(info->RGBLight[0], b.light.data() + 1);
    /* destroying the current world's light unbinds it */
    b.Release();
    Lightmap_Setup(Surface_GetLightmap(a.w, 0), &changed);
    EXPECT_EQ(changed, 0);
}

TEST_F(LightTest, FacesWithNoStylesOrNoLightDataGiveBlack)
{
    const uint8_t none[4] = { 255, 255, 255, 255 };
    HandWorld noStyles(256, none);
    ASSERT_TRUE(noStyles.Make());
    const uint8_t *image = Setup(noStyles.w, nullptr);
    // With no styles the result is a separate buffer, not the file data.
    EXPECT_NE(image, noStyles.light.data() + 1);    /* holds no image */
    for (int i = 0; i < 17 * 17 * 3; i++)
        ASSERT_EQ(image[i], 0);

    // LightOfs -1 gives the face no file data, yet it still has a lightmap that dynamic light can
    // fill.
    HandWorld noData(256, nullptr, -1);
    ASSERT_TRUE(noData.Make());
    DynamicLight *l = Light_AddDynamic(noData.w);
    Vec3 pos = { 128, 30, 128 };
    Light_SetPoint(l, &pos, &WHITE195, 100, 0);
    NextFrame(noData.w);
    image = Setup(noData.w, nullptr);
    // The full reach of 70 appears at the centre on a black base, and the far corner stays 0.
    EXPECT_EQ(image[(8 * 17 + 8) * 3], 70);
    EXPECT_EQ(image[0], 0);
}

/* Fog spheres as the renderer lists them for the frame. */
struct FogCase {
    // Shown in failure messages to tell the cases apart.
    const char *name;
    Vec3        camera, centre;
    float       radius;
    // Given as column then row.
    int         luxel[2];       /* a luxel to look at */
    // Green is expected at half this value because Color[1] is half of Color[0].
    int         amount;         /* its fog before capping, or -1: no fog map at all */
};

TEST_F(LightTest, FogMapsFollowTheSightLinesThroughTheSphere)
{
    /* 1800 / 18 = 100 for a fogged stretch as long as the radius */
    const FogCase cases[] = {
        { "camera inside, face outside: eye to sphere edge", { 128, 50, 128 }, { 128, 50, 128 }, 20, { 8, 8 }, 100 },
        { "camera outside, luxel inside: entry to luxel", { 128, 100, 128 }, { 128, 1, 128 }, 20, { 8, 8 }, 100 },
        { "sphere beyond the face", { 128, 50, 128 }, { 128, -100, 128 }, 30, { 8, 8 }, -1 },
        { "sphere behind the camera", { 128, 50, 128 }, { 128, 120, 128 }, 30, { 8, 8 }, -1 },
        { "through the whole sphere", { 128, 100, 128 }, { 128, 50, 128 }, 20, { 8, 8 }, 400 },
        { "both inside: luxel to eye", { 128, 11, 128 }, { 128, 6, 128 }, 20, { 8, 8 }, 25 },
    };
    for (const FogCase &c : cases) {
        HandWorld h;
        ASSERT_TRUE(h.Make());
        Fog fog = {};
        fog.Pos = c.centre;
        fog.Color[0] = 256;
        fog.Color[1] = 128;
        fog.VolumeBrightness = 1800;
        fog.Radius = c.radius;
        fog.RadiusSquared = c.radius * c.radius;
        // The fog is handed to the world as the frame's visible list; set-up reads it from there.
        h.w->VisibleFogs[0] = &fog;
        h.w->NumVisibleFogs = 1;
        // The camera position passed here is where every sight line to a luxel starts.
        Light_SetCurrent(nullptr, h.w, &c.camera);
        int32_t changed = 0;
        LightmapInfo *info = Surface_GetLightmap(h.w, 0);
        Lightmap_Setup(info, &changed);
        // Fog never alters slot 0, which stays the file's image.
        EXPECT_EQ(info->RGBLight[0], h.light.data() + 1) << c.name;
        if (c.amount < 0) {
            // With no sight line crossing the sphere, no fog map is made and nothing changes.
            EXPECT_EQ(info->RGBLight[1], nullptr) << c.name;
            EXPECT_EQ(changed, 0) << c.name;
            continue;
        }
        ASSERT_NE(info->RGBLight[1], nullptr) << c.name;
        EXPECT_EQ(changed, 1) << c.name;
        const uint8_t *p = info->RGBLight[1] + (c.luxel[1] * 17 + c.luxel[0]) * 3;
        // Values cap at 255, so the whole-sphere case of 400 reads 255.
        EXPECT_NEAR(p[0], std::min(255, c.amount), 1) << c.name;
        EXPECT_NEAR(p[1], std::min(255, c.amount / 2), 1) << c.name;
        EXPECT_EQ(p[2], 0) << c.name;
        /* mirror views get no fog */
        h.w->MirrorLevel = 1;
        Lightmap_Setup(info, &changed);
        EXPECT_EQ(info->RGBLight[1], nullptr) << c.name;
    }
}

TEST_F(LightTest, FastSquareRootKeepsThirteenBits)
{
    EXPECT_EQ(Light_FastSqrt(0), 0);
    // Zero and negative input both give 0 instead of NaN.
    EXPECT_EQ(Light_FastSqrt(-4), 0);
    // The factor 1.0137 steps through thirteen decades, covering many float exponents and
    // mantissas.
    for (double x = 1e-6; x < 1e7; x *= 1.0137) {
        float r = Light_FastSqrt((float)x);
        // A relative error within 1/8192 means 13 correct bits.
        ASSERT_NEAR(r / sqrt(x), 1.0, 1.0 / 8192) << x;
    }
    EXPECT_NEAR(Light_FastSqrt(4), 2, 2.0 / 8192);
}

TEST_F(LightTest, OutOfMemoryForTheLightState)
{
    HandWorld h;
    h.w = (World *)calloc(1, sizeof(World));
    // A fail count of 0 makes the first allocation fail; -1 turns failure off again.
    Ram_SetFailAfter(0);
    EXPECT_FALSE(Light_Create(h.w));
    Ram_SetFailAfter(-1);
    EXPECT_TRUE(HasError(LIGHT_ERROR_MEMORY));
    // A failed create leaves no partial light state.
    EXPECT_EQ(h.w->Lights, nullptr);
    h.w->Bsp.NumFaces = 0;
    // Failing the first and then the second allocation covers both arrays Surface_CreateAll makes.
    for (int fail = 0; fail < 2; fail++) {
        HandWorld g;
        g.w = (World *)calloc(1, sizeof(World));
        BspData &d = g.w->Bsp;
        // Only faces and vertex indices are filled in, enough for the code to reach its
        // allocations.
        d.Faces = g.faces.data(); d.NumFaces = 1;
        d.VertIndices = g.vertIndices.data(); d.NumVertIndices = 4;
        ErrorLog_Clear();
        Ram_SetFailAfter(fail);
        EXPECT_FALSE(Surface_CreateAll(g.w));
        Ram_SetFailAfter(-1);
        EXPECT_TRUE(HasError(SURFACE_ERROR_MEMORY));
        // Whichever allocation fails, both arrays end null.
        EXPECT_EQ(g.w->Surfaces, nullptr);
        EXPECT_EQ(g.w->SurfVerts, nullptr);
    }
}

/* Luxel geometry against the level builder: a point light placed in a
   built room lights the floor where the builder's own luxels say. */
TEST_F(LightTest, BuiltLevelFloorLuxelsLieWhereTheBuilderPutThem)
{
    LevelWorld lw;
    ASSERT_TRUE(lw.Make(SimpleRoom("", PointEntity("light", 0, 0, 64, "\"light\" \"200\"\n"))));
    World *w = lw.w;
    int floors = 0;
    for (int32_t f = 0; f < w->NumSurfaces; f++) {
        Surface       *s = &w->Surfaces[f];
        const BspFace &face = w->Bsp.Faces[f];
        // Faces without lightmaps have no luxel grid to check.
        if (!(s->Flags & SURFACE_LIGHTMAP))
            continue;
        /* every luxel one unit in front of its face, at texture (MinU16 + 16s, ...) */
        const BspTexInfo &t = w->Bsp.TexInfos[face.TexInfo];
        Plane pl = w->Bsp.Planes[face.PlaneNum];
        float sign = face.PlaneSide ? -1.0f : 1.0f;
        for (int row = 0; row < s->Info.Height; row++)
            for (int col = 0; col < s->Info.Width; col++) {
                Vec3 p = s->Origin;
                Vec3_MultiplyAdd(&p, (float)col, &s->StepS, &p);
                Vec3_MultiplyAdd(&p, (float)row, &s->StepT, &p);
                // Stepping Origin col times by StepS and row times by StepT must land on whole
                // 16-unit texture positions.
                ASSERT_NEAR(Vec3_Dot(&p, &t.UVec), s->Info.MinU + 16 * col, 0.01);
                ASSERT_NEAR(Vec3_Dot(&p, &t.VVec), s->Info.MinV + 16 * row, 0.01);
                // The plane side flips the sign, so a back-facing face also gets luxels one unit
                // in front of it.
                ASSERT_NEAR(sign * (Vec3_Dot(&pl.Normal, &p) - pl.Dist), 1.0, 0.01);
            }
        // This counts faces lying on the floor plane, facing up at height 0.
        if (pl.Normal.Y * sign > 0.99f && fabsf(pl.Dist) < 0.01f)
            floors++;
    }
    EXPECT_GT(floors, 0);
}

/* Shadows: a pillar between a light and part of the floor.  Every luxel the
   light reaches keeps its light exactly when the straight segment to it
   misses the pillar. */
TEST_F(LightTest, ShadowsFollowThePillar)
{
    /* map axes: pillar x 16..48, y -16..16, floor to ceiling; light at x -40 */
    LevelWorld lw;
    ASSERT_TRUE(lw.Make(SimpleRoom(BoxBrush(16, -16, 0, 48, 16, 128))));
    World *w = lw.w;
    DynamicLight *l = Light_AddDynamic(w);
    Vec3 pos = { -40, 24, 0 };      /* engine axes: (x, z, -y) */
    NextFrame(w);
    int shadowed = 0, lit = 0;
    for (int32_t f = 0; f < w->NumSurfaces; f++) {
        Surface *s = &w->Surfaces[f];
        const Plane &pl = w->Bsp.Planes[w->Bsp.Faces[f].PlaneNum];
        // Only upward- or downward-facing faces with top Y at most 0.5, that is the floor, are
        // checked.
        if (!(s->Flags & SURFACE_LIGHTMAP) || fabsf(pl.Normal.Y) < 0.99f || s->Maxs.Y > 0.5f)
            continue;
        std::vector<uint8_t> open, shadow;
        for (int cast = 0; cast < 2; cast++) {
            // The last argument switches shadow casting: pass 0 gives the unshadowed image, pass 1
            // the shadowed one.
            Light_SetPoint(l, &pos, &WHITE195, 200, cast);
            NextFrame(w);
            LightmapInfo *info = &s->Info;
            // The image is copied right away because the next pass's set-up may reuse the same
            // buffer.
            ASSERT_EQ(Lightmap_SetupFor(nullptr, w, info, nullptr), 1);
            (cast ? shadow : open).assign(info->RGBLight[0], info->RGBLight[0] + s->Info.Width * s->Info.Height * 3);
        }
        for (int row = 0; row < s->Info.Height; row++)
            for (int col = 0; col < s->Info.Width; col++) {
                Vec3 p = s->Origin;
                Vec3_MultiplyAdd(&p, (float)col, &s->StepS, &p);
                Vec3_MultiplyAdd(&p, (float)row, &s->StepT, &p);
                /* the pillar in engine axes: x 16..48, z -16..16; the segment
                   crosses it when it passes x = 16..48 within |z| < 16 */
                bool blocked = false;
                // The segment is sampled at 1001 points against the pillar shrunk by half a unit,
                // so only clear crossings count as blocked.
                for (int k = 0; k <= 1000 && !blocked; k++) {
                    float u = k / 1000.0f;
                    float x = pos.X + (p.X - pos.X) * u, z = pos.Z + (p.Z - pos.Z) * u;
                    blocked = x > 16.5f && x < 47.5f && fabsf(z) < 15.5f;
                }
                bool nearEdge = false;
                // Segments passing within a unit of the pillar but not through it are skipped,
                // since there the result depends on exact edge handling.
                for (int k = 0; k <= 1000 && !nearEdge; k++) {
                    float u = k / 1000.0f;
                    float x = pos.X + (p.X - pos.X) * u, z = pos.Z + (p.Z - pos.Z) * u;
                    nearEdge = x > 15 && x < 49 && fabsf(z) < 17 && !blocked;
                }
                size_t i = (size_t)(row * s->Info.Width + col) * 3;
                /* luxels past the room's walls lie in solid: always dark */
                if (open[i] == 0 || nearEdge || fabsf(p.X) > 127 || fabsf(p.Z) > 127)
                    continue;
                // A blocked luxel must lose all of this light, and an open one must match the
                // unshadowed value exactly.
                if (blocked) {
                    ASSERT_EQ(shadow[i], 0) << p.X << "," << p.Z;
                    shadowed++;
                } else {
                    ASSERT_EQ(shadow[i], open[i]) << p.X << "," << p.Z;
                    lit++;
                }
            }
    }
    EXPECT_GT(shadowed, 0);
    EXPECT_GT(lit, 0);
}

/* World_Create makes the surfaces: every example-style level's luxels sit
   on their faces, and a face too wide for a lightmap stops creation. */
World *CreateFrom(const std::vector<uint8_t> &bytes)
{
    // The block wraps the caller's bytes as an in-memory file for the world reader.
    VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
    if (!file)
        return nullptr;
    World *w = World_Create(file);
    // The file is closed once World_Create returns, whether or not it succeeded.
    VFS_Close(file);
    return w;
}

TEST_F(LightTest, WorldCreationMakesSurfacesAndRefusesWideLightmaps)
{
    level::LevelResult r;
    ASSERT_TRUE(level::Level_Build(SimpleRoom("", PointEntity("light", 0, 0, 64)), {}, r)) << r.error;
    World *w = CreateFrom(r.bytes);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->Lights, nullptr);
    // There is one surface per file face, including faces without lightmaps.
    ASSERT_EQ(w->NumSurfaces, w->Bsp.NumFaces);
    int lit = 0;
    for (int32_t f = 0; f < w->NumSurfaces; f++) {
        LightmapInfo *info = Surface_GetLightmap(w, f);
        if (!info)
            continue;
        lit++;
        // The surface's width matches the file's LightWidth.
        EXPECT_EQ(info->Width, w->Bsp.Faces[f].LightWidth);
        EXPECT_EQ(Lightmap_SetupFor(nullptr, w, info, nullptr), 1);
    }
    EXPECT_GT(lit, 0);
    World_Free(w);

    /* the empty world has no faces and lights nothing */
    w = World_Create(nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->NumSurfaces, 0);
    Light_SetCurrent(nullptr, w, nullptr);
    DynamicLight *l = Light_AddDynamic(w);
    Vec3 pos = { 0, 0, 0 };
    // Marking a shadow-casting light in a world with no faces or nodes should still run to the
    // end.
    Light_SetPoint(l, &pos, &WHITE195, 100, 1);
    w->Frame++;
    w->Models[0].VisFrame = w->Frame;
    Light_MarkDynamic(w);
    World_Free(w);

    /* texture axes four times as long: a 256-unit face spans 65 luxels */
    BspData d;
    ASSERT_TRUE(LoadBytes(r.bytes, d));
    for (int32_t t = 0; t < d.NumTexInfos; t++)
        Vec3_Scale(&d.TexInfos[t].UVec, 4, &d.TexInfos[t].UVec);
    std::vector<uint8_t> wide = WriteBytes(d);
    Bsp_Free(&d);
    ErrorLog_Clear();
    // The too-wide face makes World_Create as a whole return null.
    EXPECT_EQ(CreateFrom(wide), nullptr);
    EXPECT_TRUE(HasError(SURFACE_ERROR_TOO_LARGE));
}

}
