/*
 * Sprites through the in-process test driver: the polygons a sprite hands
 * the driver (corners, texture coordinates, colour, alpha, clipping) for
 * billboards and panels seen from either side; their light worked out by
 * hand from ambient, fill, dynamic and floor light; worlds holding and
 * releasing them and drawing them in the meshes pass by their flags and
 * leaf visibility; and the sprite-like user polygons.
 */
#include "EngineFixture.h"
#include "RenderTestSupport.h"

#include "Bitmap/Bitmap.h"
#include "Engine/Worlds.h"
#include "Support/Ram.h"
#include "World/Light.h"
#include "World/Render.h"
#include "World/Sprite.h"
#include "World/Surface.h"
#include "World/UserPoly.h"

#include <math.h>

namespace {

using Draw = EngineTestDriver::Draw;

/* Puts the eye at Eye looking at Target, upright. */
void Look(Camera *c, Vec3 eye, Vec3 target)
{
    // Builds the camera's axes from the eye and the target. Back points from the target to the
    // eye, so the camera looks along minus back. Example: eye (0, 0, -5) and target at the origin
    // give back (0, 0, -1), right (-1, 0, 0) and up (0, 1, 0), which is why world +X lands on the
    // screen's left for that eye. The eye must not lie straight above or below the target, where
    // up × back is zero.
    Vec3 back, up = { 0, 1, 0 }, right;
    Vec3_Subtract(&eye, &target, &back);
    Vec3_Normalize(&back);
    Vec3_Cross(&up, &back, &right);
    Vec3_Normalize(&right);
    // Recomputing up as back × right makes the three axes orthonormal when back is tilted, as for
    // the eye (-4, 8, 9) used below.
    Vec3_Cross(&back, &right, &up);
    Transform x;
    const Vec3 cols[3] = { right, up, back };
    // Each axis becomes a column of M, so M turns camera-space directions into world space, and T
    // puts the camera's origin at the eye.
    for (int c2 = 0; c2 < 3; c2++) {
        x.M[0][c2] = cols[c2].X;
        x.M[1][c2] = cols[c2].Y;
        x.M[2][c2] = cols[c2].Z;
    }
    x.T = eye;
    Camera_SetWorldSpaceXForm(c, &x);
}

// Float channels let vertex colours from the driver be compared with a tolerance. Lit uses -1 in
// every channel to mark that nothing was drawn.
struct RGB {
    float R, G, B;
};

// Each test gets a 16 by 8 front bitmap, an 8 by 8 back bitmap and a camera. The two bitmaps
// differ in size so a test can tell them apart. Tests that need a world or a sprite make W and S
// themselves.
class SpriteTest : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        Front = Bitmap_Create(16, 8, 1, PIXFMT_24BIT_RGB);
        Back = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
        ASSERT_TRUE(Front && Back);
        C = MakeCamera();
        ASSERT_NE(C, nullptr);
    }
    void TearDown() override
    {
        // The sprite is released before its bitmaps, and the camera before the world.
        Sprite_Destroy(&S);
        Bitmap_Destroy(&Front);
        Bitmap_Destroy(&Back);
        Camera_Destroy(&C);
        World_Free(W);
        EngineFixture::TearDown();
    }

    /* An empty world, or one built from a map, registered and bound. */
    void UseWorld(const std::string &map = "")
    {
        // An empty string gives an empty world. Any other text is taken as map source and built
        // into level bytes first.
        W = map.empty() ? World_Create(nullptr) : CreateWorldFromBytes(BuildLevelBytes(map));
        ASSERT_NE(W, nullptr);
        ASSERT_EQ(Engine_AddWorld(E, W), 1);
        Bind();
    }

    /* A sprite of both bitmaps held by the world (flags 0: the renderer
       leaves it to the test), the camera in front of it. */
    void MakeSprite(Bitmap *front, Bitmap *back)
    {
        // The world takes its own reference on adding. Flags 0 keep Engine_RenderWorld from
        // drawing the sprite, so only Render below puts it through Sprite_Render.
        S = Sprite_Create(front, back);
        ASSERT_NE(S, nullptr);
        ASSERT_EQ(World_AddSprite(W, S, 0, 0), 1);
        // The eye five units down -Z sees the front, which a new sprite turns towards -Z.
        Look(C, { 0, 0, -5 }, { 0, 0, 0 });
    }

    /* Sprite_Render in a frame with the camera's whole frustum; the
       polygons it sent. */
    std::vector<Draw> Render()
    {
        // Cleared first so that the result holds only the polygons of this one call.
        Drv().Draws.clear();
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        Frustum f, wf;
        // The frustum is made in camera space and then moved to world space, where Sprite_Render
        // clips. It covers the whole view, so only the view's own bounds cut the sprite.
        Frustum_FromCamera(C, &f);
        Frustum_ToWorld(&f, C, &wf);
        EXPECT_EQ(Sprite_Render(S, E, W, C, &wf), 1);
        std::vector<Draw> out = Drv().Draws;
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return out;
    }

    /* The colour of the one polygon drawn. */
    RGB Lit()
    {
        // Exactly one polygon is expected, and only the colour of its first vertex is read.
        std::vector<Draw> d = Render();
        EXPECT_EQ(d.size(), 1u);
        // When nothing is drawn, -1 in every channel makes ExpectColor fail instead of indexing an
        // empty vector.
        if (d.empty())
            return { -1, -1, -1 };
        const TLVertex &v = d[0].Vertices[0];
        return { v.R, v.G, v.B };
    }

    /* Only the given light: no ambient, no fill. */
    void LightOnly(int32_t maxDynamic, int32_t floor = 0, float ambient = 0)
    {
        Vec3 none = { 0, 0, 0 };
        // The arguments follow the setter's order: fill flag, ambient R, G and B, fill direction,
        // fill R, G and B, floor flag, and the maximum number of dynamic lights. Fill is off and
        // its colour is zero, so with ambient 0 only dynamic or floor light can show.
        ASSERT_EQ(Sprite_SetLighting(S, 0, ambient, ambient, ambient, &none, 0, 0, 0, floor, maxDynamic), 1);
    }

    DynamicLight *PointLight(Vec3 at, float r, float g, float b, float radius)
    {
        DynamicLight *l = Light_AddDynamic(W);
        EXPECT_NE(l, nullptr);
        // Channels are on the same 0 to 255 scale as the sprite's colours, so a light of 200 at
        // full strength adds 200.
        LightColor c = { r, g, b, 255 };
        Light_SetPoint(l, &at, &c, radius, 0);
        return l;
    }

    /* Where a world point is projected. */
    Vec3 Screen(Vec3 p)
    {
        Vec3 s;
        // The projection gives pixel X and Y, the same space as the driver's vertices, so drawn
        // corners can be compared with projected world points.
        Camera_TransformAndProject(C, &p, &s);
        return s;
    }

    World  *W = nullptr;
    Camera *C = nullptr;
    Sprite *S = nullptr;
    Bitmap *Front = nullptr, *Back = nullptr;
};

void ExpectColor(RGB got, RGB want, const char *what = "")
{
    // A tolerance of 0.01 is tight enough for the whole-number colours the lighting tests work
    // out.
    EXPECT_NEAR(got.R, want.R, 0.01f) << what;
    EXPECT_NEAR(got.G, want.G, 0.01f) << what;
    EXPECT_NEAR(got.B, want.B, 0.01f) << what;
}

/* ---------------------------------------------------------------- records */

TEST_F(SpriteTest, CreateRefusesLockViewsAndEmptyBitmaps)
{
    UseWorld();
    Bitmap *view = nullptr;
    ASSERT_EQ(Bitmap_ReadLock(Front, &view, 0, 0), 1);
    // The first round passes the lock view as the front with no back. The second passes it as the
    // back, behind a real front. Each must fail on its own and log exactly one
    // SPRITE_ERROR_BITMAP.
    for (Bitmap *front : { view, Front }) {
        Bitmap *back = front == Front ? view : nullptr;
        ErrorLog_Clear();
        EXPECT_EQ(Sprite_Create(front, back), nullptr);
        ASSERT_EQ(ErrorLog_GetCount(), 1);
        EXPECT_EQ(ErrorCodes()[0], SPRITE_ERROR_BITMAP);
    }
    // The view is released only after both rounds, since each round needs it still locked.
    Bitmap_Unlock(view, 0);
    /* either bitmap may be missing */
    Sprite *plain = Sprite_Create(nullptr, nullptr);
    // Both sides may be missing. Such a sprite is still created and reports no front bitmap.
    EXPECT_NE(plain, nullptr);
    EXPECT_EQ(Sprite_GetFrontBitmap(plain), nullptr);
    Sprite_Destroy(&plain);
    EXPECT_EQ(plain, nullptr);
}

TEST_F(SpriteTest, AnAllocationFailureIsCode119)
{
    ErrorLog_Clear();
    // A value of 0 fails the very next allocation, so Sprite_Create fails at its first one. A
    // value of -1 turns injection off again before any check allocates.
    Ram_SetFailAfter(0);
    Sprite *s = Sprite_Create(Front, Back);
    Ram_SetFailAfter(-1);
    EXPECT_EQ(s, nullptr);
    // Exactly one error, the memory code, must be logged.
    EXPECT_EQ(ErrorCodes(), std::vector<int32_t>{ SPRITE_ERROR_MEMORY });
}

TEST_F(SpriteTest, ReferencesKeepTheSpriteAndItsBitmaps)
{
    S = Sprite_Create(Front, Front);
    ASSERT_NE(S, nullptr);
    Sprite *other = S;
    // Raising the count to two lets one Sprite_Destroy lower it without freeing the sprite or
    // nulling the caller's pointer.
    ASSERT_EQ(Sprite_CreateRef(S), 1);
    ASSERT_EQ(Sprite_Destroy(&other), 1);
    EXPECT_EQ(other, S) << "a lowered count keeps the caller's pointer";
    /* the game drops its bitmap: the sprite's reference keeps it */
    Bitmap *mine = Front;
    // The test takes its own reference so that Front can be destroyed as the game would. The
    // sprite still reads a 16-wide bitmap through its own reference.
    ASSERT_EQ(Bitmap_CreateRef(mine), 1);
    Bitmap_Destroy(&Front);
    EXPECT_EQ(Bitmap_Width(Sprite_GetFrontBitmap(S)), 16);
    EXPECT_EQ(Sprite_GetBackBitmap(S), mine);
    // Front points at the bitmap again so that TearDown releases the test's extra reference.
    Front = mine;
    EXPECT_TRUE(Sprite_IsValid(S));
    EXPECT_FALSE(Sprite_IsValid(nullptr));
}

TEST_F(SpriteTest, SettersStoreWhatGettersReturn)
{
    S = Sprite_Create(nullptr, nullptr);
    ASSERT_NE(S, nullptr);
    // A new sprite shows its back and maps it the same way as the front. Its size defaults to 1 by
    // 1 and its ambient to 0.1.
    int32_t show = -1, same = -1;
    ASSERT_EQ(Sprite_GetSides(S, &show, &same), 1);
    EXPECT_EQ(show, 1);
    EXPECT_EQ(same, 1);
    Sprite_SetSides(S, 0, 0);
    Sprite_GetSides(S, &show, &same);
    EXPECT_EQ(show, 0);
    EXPECT_EQ(same, 0);

    float w = 0, h = 0;
    Sprite_GetSize(S, &w, &h);
    EXPECT_EQ(w, 1.0f);
    EXPECT_EQ(h, 1.0f);

    int32_t fill, floor, dyn;
    float   ar, ag, ab, fr, fg, fb;
    Vec3    dir = { 0, -1, 0 }, got;
    ASSERT_EQ(Sprite_GetLighting(S, &fill, &ar, &ag, &ab, &got, &fr, &fg, &fb, &floor, &dyn), 1);
    EXPECT_EQ(ar, 0.1f);
    EXPECT_EQ(fill, 0);
    EXPECT_EQ(dyn, 0);
    // Every field gets a different value, so a swapped argument in the setter or the getter shows
    // as a mismatch.
    Sprite_SetLighting(S, 1, 10, 20, 30, &dir, 40, 50, 60, 1, 3);
    Sprite_GetLighting(S, &fill, &ar, &ag, &ab, &got, &fr, &fg, &fb, &floor, &dyn);
    EXPECT_EQ(fill, 1);
    EXPECT_EQ(ag, 20.0f);
    EXPECT_EQ(got.Y, -1.0f);
    EXPECT_EQ(fb, 60.0f);
    EXPECT_EQ(floor, 1);
    EXPECT_EQ(dyn, 3);

    // Alpha is kept within 0 to 255 on each side. 300 becomes 255, -5 becomes 0 and NaN becomes 0,
    // while in-range values such as 12.5 stay as given.
    struct { float in[2], out[2]; } alphas[] = { { { 300, -5 }, { 255, 0 } }, { { NAN, 12.5f }, { 0, 12.5f } },
                                                 { { 0, 255 }, { 0, 255 } } };
    for (const auto &a : alphas) {
        float front, back;
        Sprite_SetAlpha(S, a.in[0], a.in[1]);
        Sprite_GetAlpha(S, &front, &back);
        EXPECT_EQ(front, a.out[0]);
        EXPECT_EQ(back, a.out[1]);
    }

    Vec3 pos = { 1, 2, 3 };
    Sprite_SetPosition(S, &pos);
    // The world box is the position plus the extents: lo.X = 1 + -1 = 0, hi.Y = 2 + 4 = 6 and hi.Z
    // = 3 + 1 = 4.
    Box3 ext = { { -1, 0, -1 }, { 1, 4, 1 } };
    Sprite_SetExtents(S, &ext);
    Vec3 lo, hi;
    ASSERT_EQ(Sprite_GetWorldBox(S, &lo, &hi), 1);
    EXPECT_EQ(lo.X, 0.0f);
    EXPECT_EQ(hi.Y, 6.0f);
    EXPECT_EQ(hi.Z, 4.0f);

    Sprite_SetUserData(S, 77);
    EXPECT_EQ(Sprite_GetUserData(S), 77);

    ErrorLog_Clear();
    // A null sprite and a null output each fail with 0 and each log one error, two in all.
    EXPECT_EQ(Sprite_SetPosition(nullptr, &pos), 0);
    EXPECT_EQ(Sprite_GetSize(S, nullptr, &h), 0);
    EXPECT_EQ(ErrorLog_GetCount(), 2);
}

/* ---------------------------------------------------------------- geometry */

TEST_F(SpriteTest, ANewSpriteIsAUnitSquareFacingMinusZInItsAmbientColour)
{
    UseWorld();
    MakeSprite(Front, Back);
    std::vector<Draw> d = Render();
    ASSERT_EQ(d.size(), 1u);
    // The polygon is drawn with the front bitmap's texture handle. Its flags are 0 because a new
    // sprite has a full alpha of 255.
    EXPECT_EQ(d[0].What, Draw::Textured);
    EXPECT_EQ(d[0].Handle, Bitmap_GetTHandle(Front));
    EXPECT_NE(d[0].Handle, nullptr);
    EXPECT_EQ(d[0].Flags, 0u);
    // The corners run (+x, -y), (-x, -y), (-x, +y), (+x, +y) in the sprite's plane, with a
    // half-size of 0.5. For this eye world +X is on the screen's left, so corner 0 is bottom-left.
    // It takes U 0 and V 1, the bitmap's bottom-left, since V grows downward.
    const Vec3  corners[4] = { { 0.5f, -0.5f, 0 }, { -0.5f, -0.5f, 0 }, { -0.5f, 0.5f, 0 }, { 0.5f, 0.5f, 0 } };
    const float uv[4][2] = { { 0, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };
    ASSERT_EQ(d[0].Vertices.size(), 4u);
    for (int i = 0; i < 4; i++) {
        const TLVertex &v = d[0].Vertices[i];
        Vec3            s = Screen(corners[i]);
        EXPECT_NEAR(v.X, s.X, 0.01f) << i;
        EXPECT_NEAR(v.Y, s.Y, 0.01f) << i;
        EXPECT_NEAR(v.U, uv[i][0], 1e-6f) << i;
        EXPECT_NEAR(v.V, uv[i][1], 1e-6f) << i;
        // Every corner carries the default ambient of 0.1 unchanged, since a new sprite has no
        // fill and no dynamic lights.
        EXPECT_NEAR(v.R, 0.1f, 1e-6f);
        EXPECT_NEAR(v.G, 0.1f, 1e-6f);
        EXPECT_NEAR(v.B, 0.1f, 1e-6f);
        EXPECT_EQ(v.A, 255.0f);
    }
    /* seen from the front the first corner is bottom-left on the screen */
    EXPECT_LT(d[0].Vertices[0].X, d[0].Vertices[1].X);
    // Screen Y grows downward, so the bottom corner 0 has a larger Y than the top corner 3.
    EXPECT_GT(d[0].Vertices[0].Y, d[0].Vertices[3].Y);
}

TEST_F(SpriteTest, PlacementSizeAndOffsetMoveTheCorners)
{
    UseWorld();
    MakeSprite(Front, Back);
    Look(C, { 0, 0, -50 }, { 0, 0, 0 });
    Transform turn, offset;
    Transform_SetYRotation(&turn, (float)M_PI / 6);     /* still facing the camera, turned */
    turn.T = { 2, 1, 3 };
    Transform_SetTranslation(&offset, 1, 0, 0);
    ASSERT_EQ(Sprite_SetTransform(S, &turn), 1);
    ASSERT_EQ(Sprite_SetOffsetTransform(S, &offset), 1);
    ASSERT_EQ(Sprite_SetSize(S, 4, 2), 1);
    Vec3 centre;
    ASSERT_EQ(Sprite_GetWorldPosition(S, &centre), 1);
    Vec3 expectCentre;
    // The expected centre is the offset's translation (1, 0, 0) carried through the turn. The
    // offset therefore acts in the sprite's own frame before its placement.
    Transform_Point(&turn, &offset.T, &expectCentre);
    EXPECT_NEAR(centre.X, expectCentre.X, 1e-5f);
    EXPECT_NEAR(centre.Z, expectCentre.Z, 1e-5f);

    std::vector<Draw> d = Render();
    ASSERT_EQ(d.size(), 1u);
    // These are the half-sizes of a 4 by 2 sprite, in the unit square's corner order. Each corner
    // then gets the offset's +1 in local X before the turn.
    const float unit[4][2] = { { 2, -1 }, { -2, -1 }, { -2, 1 }, { 2, 1 } };
    for (int i = 0; i < 4; i++) {
        Vec3 local = { unit[i][0] + 1, unit[i][1], 0 }, world;
        Transform_Point(&turn, &local, &world);
        Vec3 s = Screen(world);
        EXPECT_NEAR(d[0].Vertices[i].X, s.X, 0.01f) << i;
        EXPECT_NEAR(d[0].Vertices[i].Y, s.Y, 0.01f) << i;
    }
}

TEST_F(SpriteTest, TextureRectAndSidesChooseTheCoordinates)
{
    UseWorld();
    MakeSprite(Front, Back);
    // The rect is left 0.5, bottom 0, width 0.5 and height 0.5, measured up from the bitmap's
    // bottom. So U spans 0.5 to 1, and V runs from 1 - 0 = 1 at the bottom to 1 - 0.5 = 0.5 at the
    // top.
    ASSERT_EQ(Sprite_SetTextureRect(S, 0.5f, 0, 0.5f, 0.5f), 1);
    float l, b, w, h;
    Sprite_GetTextureRect(S, &l, &b, &w, &h);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(h, 0.5f);
    // The second side flag decides how the back is mapped. With 1 the back uses the front's
    // coordinates unchanged; seen from behind, corner 0 is on the right, so the rect appears
    // mirrored. With 0 the U values swap and the rect reads unmirrored. From in front the flag
    // changes nothing, and from behind the back bitmap is used either way.
    struct {
        bool        behind;
        int32_t     same;
        float       uv[4][2];
        Bitmap     *bitmap;
    } cases[] = {
        { false, 1, { { 0.5f, 1 }, { 1, 1 }, { 1, 0.5f }, { 0.5f, 0.5f } }, Front },
        { true, 1, { { 0.5f, 1 }, { 1, 1 }, { 1, 0.5f }, { 0.5f, 0.5f } }, Back },
        { true, 0, { { 1, 1 }, { 0.5f, 1 }, { 0.5f, 0.5f }, { 1, 0.5f } }, Back },
        { false, 0, { { 0.5f, 1 }, { 1, 1 }, { 1, 0.5f }, { 0.5f, 0.5f } }, Front },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "behind " << c.behind << " same " << c.same);
        Sprite_SetSides(S, 1, c.same);
        Look(C, { 0, 0, c.behind ? 5.0f : -5.0f }, { 0, 0, 0 });
        std::vector<Draw> d = Render();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].Handle, Bitmap_GetTHandle(c.bitmap));
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(d[0].Vertices[i].U, c.uv[i][0], 1e-6f) << i;
            EXPECT_NEAR(d[0].Vertices[i].V, c.uv[i][1], 1e-6f) << i;
        }
    }
}

TEST_F(SpriteTest, WhatIsDrawnOfEachSide)
{
    UseWorld();
    // Only a front bitmap is given, so the back side has nothing to texture with.
    MakeSprite(Front, nullptr);
    // A hidden back draws nothing, and a shown back without a bitmap is drawn Gouraud. A seen side
    // whose alpha is 0 draws nothing, and an alpha below 255 adds RF_ALPHA. Each vertex's A is the
    // alpha of the seen side.
    struct {
        bool    behind;
        int32_t showBack;
        float   front, back;
        size_t  draws;
        Draw::Kind kind;
        uint32_t flags;
    } cases[] = {
        { false, 1, 255, 255, 1, Draw::Textured, 0 },
        { true, 0, 255, 255, 0, Draw::Textured, 0 },
        { true, 1, 255, 255, 1, Draw::Gouraud, 0 },     /* no back bitmap: untextured */
        { false, 1, 0, 255, 0, Draw::Textured, 0 },
        { true, 1, 255, 0, 0, Draw::Textured, 0 },
        { false, 1, 128, 255, 1, Draw::Textured, RF_ALPHA },
        { true, 1, 255, 64, 1, Draw::Gouraud, RF_ALPHA },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "behind " << c.behind << " show " << c.showBack << " alpha " << c.front
                                        << "/" << c.back);
        Sprite_SetSides(S, c.showBack, 1);
        Sprite_SetAlpha(S, c.front, c.back);
        Look(C, { 0, 0, c.behind ? 5.0f : -5.0f }, { 0, 0, 0 });
        std::vector<Draw> d = Render();
        ASSERT_EQ(d.size(), c.draws);
        if (!c.draws)
            continue;
        EXPECT_EQ(d[0].What, c.kind);
        EXPECT_EQ(d[0].Flags, c.flags);
        EXPECT_EQ(d[0].Vertices[0].A, c.behind ? c.back : c.front);
    }
}

TEST_F(SpriteTest, ABillboardTurnsToTheCameraAndShowsItsFrontUpright)
{
    UseWorld();
    MakeSprite(Front, Back);
    // A billboard turns to face each eye, so the eye behind it at +Z and the one above it still
    // see the front.
    ASSERT_EQ(Sprite_SetFaceCamera(S, 1), 1);
    ASSERT_EQ(Sprite_SetSize(S, 2, 1), 1);
    Vec3 at = { 3, 1, 2 };
    Sprite_SetPosition(S, &at);
    const Vec3 eyes[] = { { 3, 1, -8 }, { 13, 1, 2 }, { 3, 1, 12 }, { -4, 8, 9 } };
    for (const Vec3 &eye : eyes) {
        SCOPED_TRACE(testing::Message() << eye.X << "," << eye.Y << "," << eye.Z);
        Look(C, eye, at);
        std::vector<Draw> d = Render();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].Handle, Bitmap_GetTHandle(Front)) << "always the front";
        const std::vector<TLVertex> &v = d[0].Vertices;
        ASSERT_EQ(v.size(), 4u);
        /* an upright screen rectangle, twice as wide as high, corner 0
           bottom-left, the same size from every side at this distance */
        float dist = Vec3_Distance(&eye, &at), k = Camera_GetScale(C) / dist;
        EXPECT_NEAR(v[1].X - v[0].X, 2 * k, 0.05f);
        EXPECT_NEAR(v[0].Y - v[3].Y, 1 * k, 0.05f);
        EXPECT_NEAR(v[0].Y, v[1].Y, 0.01f);
        EXPECT_NEAR(v[0].X, v[3].X, 0.01f);
        // Look aims at the sprite's centre, so the midpoint of opposite corners is where that
        // point projects, 319.5 by 239.5.
        EXPECT_NEAR((v[0].X + v[2].X) / 2, 319.5f, 0.01f);
        EXPECT_NEAR((v[0].Y + v[2].Y) / 2, 239.5f, 0.01f);
    }
}

TEST_F(SpriteTest, ClippingKeepsThePartInsideAndCutsTheCoordinates)
{
    UseWorld();
    MakeSprite(Front, Back);
    /* the camera at -Z looks along +Z: world +X is on the screen's left,
       and at depth 5 the left edge lies at x = 5 */
    Look(C, { 0, 0, -5 }, { 0, 0, 0 });
    Sprite_SetSize(S, 2, 1);
    // The sprite is 2 by 1. At x = 5 it spans 4 to 6, and the half beyond x = 5 is off the left
    // edge. Corner 0 lies at +X with U 0, so the kept half has U from 0.5 to 1. At x = 9 it spans
    // 8 to 10, wholly off screen. At z = -8 it lies 3 units behind the eye.
    struct { Vec3 at; size_t draws; float minU; } cases[] = {
        { { 5, 0, 0 }, 1, 0.5f },        /* half across the left edge */
        { { 0, 0, 0 }, 1, 0.0f },        /* whole */
        { { 9, 0, 0 }, 0, 0 },           /* off the screen */
        { { 0, 0, -8 }, 0, 0 },          /* behind the eye */
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.X << "," << c.at.Z);
        Sprite_SetPosition(S, &c.at);
        std::vector<Draw> d = Render();
        ASSERT_EQ(d.size(), c.draws);
        if (!c.draws)
            continue;
        float minU = 2, maxU = -1;
        for (const TLVertex &v : d[0].Vertices) {
            // Clipped corners must stay within the 640-wide screen, with half a pixel of slack.
            EXPECT_GE(v.X, -0.5f);
            EXPECT_LE(v.X, 640.5f);
            minU = std::min(minU, v.U), maxU = std::max(maxU, v.U);
        }
        EXPECT_NEAR(minU, c.minU, 0.001f);
        EXPECT_NEAR(maxU, 1.0f, 0.001f);
    }
}

/* ---------------------------------------------------------------- lighting */

TEST_F(SpriteTest, FillLightFallsOnTheSideItReaches)
{
    UseWorld();
    MakeSprite(Front, Back);
    /* the panel's front faces -Z: light travelling +Z falls on it */
    struct { Vec3 dir; RGB front, back; } cases[] = {
        { { 0, 0, 1 }, { 110, 60, 10 }, { 10, 10, 10 } },
        { { 0, 0.6f, 0.8f }, { 90, 50, 10 }, { 10, 10, 10 } },
        { { 0, 0, -1 }, { 10, 10, 10 }, { 110, 60, 10 } },
        { { 1, 0, 0 }, { 10, 10, 10 }, { 10, 10, 10 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir.X << "," << c.dir.Y << "," << c.dir.Z);
        ASSERT_EQ(Sprite_SetLighting(S, 1, 10, 10, 10, &c.dir, 100, 50, 0, 0, 0), 1);
        Look(C, { 0, 0, -5 }, { 0, 0, 0 });
        ExpectColor(Lit(), c.front, "front");
        Look(C, { 0, 0, 5 }, { 0, 0, 0 });
        ExpectColor(Lit(), c.back, "back");
    }
    /* beyond 255 a channel stops there */
    Vec3 dir = { 0, 0, 1 };
    // Red is 200 + 100 = 300, which is held at 255.
    Sprite_SetLighting(S, 1, 200, 0, 0, &dir, 100, 0, 0, 0, 0);
    Look(C, { 0, 0, -5 }, { 0, 0, 0 });
    ExpectColor(Lit(), { 255, 0, 0 });
}

TEST_F(SpriteTest, OnlyTheNearestDynamicLightsWithinTheirRadiusCount)
{
    UseWorld();
    MakeSprite(Front, Back);
    /* slot order differs from distance order; the nearest reaches exactly
       its radius and is no candidate */
    PointLight({ 0, 0, -30 }, 0, 0, 200, 100);      /* blue, third nearest */
    PointLight({ 0, 0, -20 }, 0, 200, 0, 100);      /* green, a = 0.8 */
    PointLight({ 0, 0, -5 }, 255, 255, 255, 5);     /* out of reach */
    PointLight({ 0, 30, -40 }, 0, 0, 0, 100);       /* black, 50 away */
    PointLight({ 0, 0, -10 }, 200, 0, 0, 100);      /* red, a = 0.9 */
    // Each light's strength is a = 1 - distance / radius, times its colour and how squarely it
    // meets the front. Red at 10 gives 0.9 × 200 = 180, green at 20 gives 0.8 × 200 = 160, and
    // blue at 30 gives 0.7 × 200 = 140. With a limit of N, the N nearest lights within reach
    // count, and ambient is 0.
    LightOnly(2);
    ExpectColor(Lit(), { 180, 160, 0 }, "two nearest");
    LightOnly(1);
    ExpectColor(Lit(), { 180, 0, 0 }, "the nearest");
    LightOnly(3);
    ExpectColor(Lit(), { 180, 160, 140 }, "three");
    LightOnly(0);
    ExpectColor(Lit(), { 0, 0, 0 }, "none");
}

TEST_F(SpriteTest, ADynamicLightAtAnAngleAndBehind)
{
    UseWorld();
    MakeSprite(Front, Back);
    /* 50 away along (0, -0.6, 0.8): d = -0.8, a = 0.5 */
    DynamicLight *l = PointLight({ 0, 30, -40 }, 255, 100, 0, 100);
    LightOnly(1);
    // 255 × 0.5 × 0.8 = 102 and 100 × 0.5 × 0.8 = 40: the distance falloff times the cosine
    // between the light and the front's facing.
    ExpectColor(Lit(), { 102, 40, 0 });
    /* moved behind: the front goes dark, the back takes the light, and
       the sprite relights although nothing of its own changed */
    Vec3       behind = { 0, 0, 20 };
    LightColor c = { 255, 100, 0, 255 };
    Light_SetPoint(l, &behind, &c, 100, 0);
    ExpectColor(Lit(), { 0, 0, 0 }, "front");
    Look(C, { 0, 0, 5 }, { 0, 0, 0 });
    // From 20 behind, the light meets the back straight on with a = 0.8, giving 255 × 0.8 = 204
    // and 100 × 0.8 = 80.
    ExpectColor(Lit(), { 204, 80, 0 }, "back");
    /* a billboard has no back: only light on the side facing the camera
       counts */
    Sprite_SetFaceCamera(S, 1);
    ExpectColor(Lit(), { 204, 80, 0 }, "billboard facing the light");
    // From -40 the billboard turns towards this eye and away from the light at +20, so nothing
    // reaches its side.
    Look(C, { 0, 0, -40 }, { 0, 0, 0 });
    ExpectColor(Lit(), { 0, 0, 0 }, "billboard facing away from it");
}

TEST_F(SpriteTest, ASpotLightReachesOnlyWhatLiesInItsCone)
{
    UseWorld();
    MakeSprite(Front, Back);
    DynamicLight *l = Light_AddDynamic(W);
    ASSERT_NE(l, nullptr);
    LightColor c = { 100, 100, 100, 255 };
    Vec3       at = { 0, 0, -10 };
    struct { Vec3 angles; float lit; } cases[] = {
        { { 0, -90, 0 }, 90 },           /* pointing along +Z at the sprite */
        { { 0, -60, 0 }, 90 },           /* 30 degrees off: on the cone's edge of 60 */
        { { 0, 0, 0 }, 0 },              /* pointing along +X */
    };
    // With one light and no ambient, a lit case shows 100 × (1 - 10 / 100) = 90 in every channel.
    // The third case aims the spot along +X, so the sprite lies outside its cone and stays at 0.
    LightOnly(1);
    for (const auto &k : cases) {
        // The same light is reset in each round with new angles, while its radius of 100 and cone
        // of 61 stay.
        Light_SetSpot(l, &at, &c, 100, 61, &k.angles, LIGHT_FALLOFF_LINEAR, 0);
        ExpectColor(Lit(), { k.lit, k.lit, k.lit });
    }
}

TEST_F(SpriteTest, AmbientAndFillAloneKeepTheirColourUntilMarked)
{
    UseWorld();
    MakeSprite(Front, Back);
    Vec3 dir = { 0, 0, 1 };
    // Ambient 10 plus a fill of 50 straight onto the front gives 60 in each channel.
    Sprite_SetLighting(S, 1, 10, 10, 10, &dir, 50, 50, 50, 0, 0);
    ExpectColor(Lit(), { 60, 60, 60 });
    /* a dynamic light is not looked at without MaxDynamicLights */
    PointLight({ 0, 0, -10 }, 200, 0, 0, 100);
    ExpectColor(Lit(), { 60, 60, 60 });
    // A limit of 1 brings in the red light, 10 away with a radius of 100: 0.9 × 200 = 180, so red
    // rises to 60 + 180 = 240.
    Sprite_SetLighting(S, 1, 10, 10, 10, &dir, 50, 50, 50, 0, 1);
    ExpectColor(Lit(), { 240, 60, 60 });
    /* turned round, the panel shows its back to this camera and the light:
       the new placement relights it */
    Sprite_SetLighting(S, 1, 10, 10, 10, &dir, 50, 50, 50, 0, 0);
    Transform turned;
    // A half turn about Y makes the front face +Z, and the fill travelling +Z now meets the back.
    // From +5 the eye sees the unlit front at 10. From -5 it sees the back at 10 + 50 = 60.
    Transform_SetYRotation(&turned, (float)M_PI);
    ASSERT_EQ(Sprite_SetTransform(S, &turned), 1);
    Look(C, { 0, 0, 5 }, { 0, 0, 0 });
    ExpectColor(Lit(), { 10, 10, 10 });
    Look(C, { 0, 0, -5 }, { 0, 0, 0 });
    ExpectColor(Lit(), { 60, 60, 60 });
}

/* ---------------------------------------------------------------- floor light */

/* The light of the floor under a map point, sampled from whichever
   upward-facing lightmapped surface holds the point. */
bool FloorSample(World *w, Vec3 p, Vec3 *out)
{
    // Surface f is paired with BSP face f. A face counts as floor when its normal, flipped for the
    // plane's back side, points nearly straight up (Y above 0.99) and its lowest Y is within 0.5
    // of the point's height. Lightmap_Sample then decides whether the point lies on it and gives
    // its light. The first such face wins, and the result is false when none holds the point.
    for (int32_t f = 0; f < w->NumSurfaces; f++) {
        Surface *s = Surface_Get(w, f);
        const BspFace &face = w->Bsp.Faces[f];
        Vec3 n = w->Bsp.Planes[face.PlaneNum].Normal;
        if (face.PlaneSide)
            Vec3_Negate(&n);
        if (n.Y > 0.99f && fabsf(s->Mins.Y - p.Y) < 0.5f && Lightmap_Sample(s, &p, out))
            return true;
    }
    return false;
}

TEST_F(SpriteTest, FloorLightAddsTheLightmapBelow)
{
    UseWorld(ReadMapText("boxroom"));
    MakeSprite(Front, Back);
    // No dynamic light, floor light on, and ambient 5 in each channel.
    LightOnly(0, 1, 5);
    /* inside the west wall the ray down starts in solid and finds no floor */
    struct { float x, z; bool lit; } cases[] = { { 123, -101, true }, { 61, -133, true }, { -264, -101, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
        // The sprite floats 40 units up, with the eye 100 units behind it along -Z.
        // Light_SetCurrent is given that eye before rendering.
        Vec3 at = { c.x, 40, c.z }, eye = { c.x, 40, c.z - 100 };
        Sprite_SetPosition(S, &at);
        Look(C, eye, at);
        Light_SetCurrent(E, W, &eye);
        Vec3 floor = { 0, 0, 0 };
        // The floor is sampled at height 0 under the sprite, so its light can be compared with
        // what the sprite shows.
        bool found = FloorSample(W, { c.x, 0, c.z }, &floor);
        if (c.lit) {
            ASSERT_TRUE(found);
            // A bright enough floor keeps the check from passing on ambient alone.
            EXPECT_GT(floor.X + floor.Y + floor.Z, 30.0f) << "a lit floor";
        } else {
            floor = { 0, 0, 0 };
        }
        // The expected colour is ambient 5 plus the floor's light in each channel, held at 255.
        // The case inside the wall expects 5 alone.
        ExpectColor(Lit(), { std::min(255.f, 5 + floor.X), std::min(255.f, 5 + floor.Y), std::min(255.f, 5 + floor.Z) });
    }
}

/* ---------------------------------------------------------------- worlds */

TEST_F(SpriteTest, AWorldHoldsItsSpritesAndTheirBitmaps)
{
    UseWorld();
    S = Sprite_Create(Front, Back);
    ASSERT_NE(S, nullptr);
    BitmapRegistry *reg = World_GetBitmapRegistry(W);
    // Adding a sprite also registers both of its bitmaps with the world's registry.
    ASSERT_EQ(World_AddSprite(W, S, WORLD_OBJ_NORMAL, 0), 1);
    EXPECT_EQ(World_GetSpriteCount(W), 1);
    EXPECT_TRUE(BitmapRegistry_Has(reg, Front));
    EXPECT_TRUE(BitmapRegistry_Has(reg, Back));

    ErrorLog_Clear();
    // A second add of the same sprite and an add of null each fail and log -1, leaving the count
    // at 1.
    EXPECT_EQ(World_AddSprite(W, S, WORLD_OBJ_NORMAL, 0), 0) << "listed once";
    EXPECT_EQ(World_AddSprite(W, nullptr, 0, 0), 0);
    EXPECT_EQ(World_GetSpriteCount(W), 1);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1, -1 }));

    /* the world's reference outlives the game's */
    Sprite *held = S;
    // The world's reference remains, so the game's destroy only lowers the count and keeps the
    // pointer, and the world still accepts the sprite for flag changes.
    Sprite_Destroy(&S);
    EXPECT_EQ(S, held) << "only the count went down";
    S = nullptr;
    EXPECT_EQ(World_SetSpriteFlags(W, held, WORLD_OBJ_ALWAYS), 1);
    EXPECT_EQ(Sprite_GetFrontBitmap(held), Front);

    /* removing gives the reference and the bitmap uses back */
    ASSERT_EQ(Sprite_CreateRef(held), 1);
    ASSERT_EQ(World_RemoveSprite(W, held), 1);
    EXPECT_EQ(World_GetSpriteCount(W), 0);
    // Removing the sprite unregisters both bitmaps, since nothing else in the world used them.
    EXPECT_FALSE(BitmapRegistry_Has(reg, Front));
    EXPECT_FALSE(BitmapRegistry_Has(reg, Back));
    ErrorLog_Clear();
    // A sprite no longer listed can't be removed again or have its flags set, and each attempt
    // logs -1.
    EXPECT_EQ(World_RemoveSprite(W, held), 0);
    EXPECT_EQ(World_SetSpriteFlags(W, held, 0), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1, -1 }));
    // Handing the last reference to S lets TearDown release it.
    S = held;
}

TEST_F(SpriteTest, AFailedAddLeavesTheWorldAsItWas)
{
    UseWorld();
    S = Sprite_Create(Front, Back);
    ASSERT_NE(S, nullptr);
    BitmapRegistry *reg = World_GetBitmapRegistry(W);
    int failures = 0;
    // Allocation failure is injected after 0, 1, 2 and more successful allocations until the add
    // succeeds, with 64 bounding the search. Each failed add must leave no sprite listed, neither
    // bitmap registered and an error logged, so a partial add is always undone.
    for (int32_t after = 0; after < 64; after++) {
        ErrorLog_Clear();
        Ram_SetFailAfter(after);
        int ok = World_AddSprite(W, S, WORLD_OBJ_NORMAL, 0);
        Ram_SetFailAfter(-1);
        if (ok)
            break;
        failures++;
        SCOPED_TRACE(testing::Message() << "failing after " << after);
        EXPECT_EQ(World_GetSpriteCount(W), 0);
        EXPECT_FALSE(BitmapRegistry_Has(reg, Front));
        EXPECT_FALSE(BitmapRegistry_Has(reg, Back));
        EXPECT_GT(ErrorLog_GetCount(), 0);
    }
    // At least one failure proves that the injection reached the add. After the loop only the
    // successful add remains.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(World_GetSpriteCount(W), 1);
    EXPECT_TRUE(BitmapRegistry_Has(reg, Back));
}

TEST_F(SpriteTest, ABitmapAlreadyInTheWorldStaysWhenTheSpriteGoes)
{
    UseWorld();
    // The world registers Front itself before the sprite uses it on both sides. Removing the
    // sprite must drop only the sprite's uses, so the world's own registration survives.
    ASSERT_EQ(World_AddBitmap(W, Front), 1);
    S = Sprite_Create(Front, Front);
    ASSERT_NE(S, nullptr);
    ASSERT_EQ(World_AddSprite(W, S, 0, 0), 1);
    ASSERT_EQ(World_RemoveSprite(W, S), 1);
    EXPECT_TRUE(BitmapRegistry_Has(World_GetBitmapRegistry(W), Front));
}

TEST_F(SpriteTest, FreeingTheWorldReleasesItsSprites)
{
    UseWorld();
    for (int i = 0; i < 3; i++) {
        // The first sprite has no back bitmap. Each game reference is dropped at once, so the
        // world holds the only one.
        Sprite *s = Sprite_Create(Front, i ? Back : nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(World_AddSprite(W, s, WORLD_OBJ_NORMAL, 0), 1);
        Sprite_Destroy(&s);
    }
    EXPECT_EQ(World_GetSpriteCount(W), 3);
    /* the leak check at exit finds any sprite left */
    ASSERT_EQ(Engine_RemoveWorld(E, W), 1);
    World_Free(W);
    W = nullptr;
}

/* The meshes pass: flags choose the views, and a sprite in a leaf the
   camera cannot see is drawn only with flag 0x4. */
class SpriteInWorld : public SpriteTest {
protected:
    // Counts the textured draws of the front bitmap in one full world render, so a sprite seen
    // directly and again in a mirror counts 2.
    int Drawn()
    {
        Drv().Draws.clear();
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 1);
        int n = 0;
        for (const Draw &d : Drv().Draws)
            n += d.What == Draw::Textured && d.Handle == Bitmap_GetTHandle(Front);
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return n;
    }
    void Place(float x, float y, float z, uint32_t flags)
    {
        // The sprite is made and added only once, then moved and given new flags in each case. It
        // faces the camera at 16 by 16, so its front shows from any eye.
        if (!S) {
            S = Sprite_Create(Front, Front);
            ASSERT_NE(S, nullptr);
            ASSERT_EQ(World_AddSprite(W, S, flags, 0), 1);
            Sprite_SetFaceCamera(S, 1);
            Sprite_SetSize(S, 16, 16);
        }
        Vec3 at = MapPoint(x, y, z);
        Sprite_SetPosition(S, &at);
        ASSERT_EQ(World_SetSpriteFlags(W, S, flags), 1);
    }
};

TEST_F(SpriteInWorld, BehindAClosedDoorOnlyTheAlwaysFlagDraws)
{
    UseWorld(TwoRoomsMap());
    // The camera stands at x = -128. The sprite is placed at x = -64 in the same room, or at 128
    // in the room beyond model 1.
    PlaceCamera(C, -128, 0, 64);
    // In the camera's room, NORMAL or ALWAYS draw, while MIRROR alone or 0 do not. Beyond the
    // closed door, NORMAL alone is not drawn but adding ALWAYS draws it, and opening the door lets
    // NORMAL draw.
    struct { float x; uint32_t flags; bool open; int drawn; } cases[] = {
        { -64, WORLD_OBJ_NORMAL, false, 1 },
        { -64, 0, false, 0 },
        { -64, WORLD_OBJ_MIRROR, false, 0 },
        { -64, WORLD_OBJ_ALWAYS, false, 1 },
        { 128, WORLD_OBJ_NORMAL, false, 0 },
        { 128, WORLD_OBJ_NORMAL | WORLD_OBJ_ALWAYS, false, 1 },
        { 128, WORLD_OBJ_NORMAL, true, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " flags " << c.flags << " open " << c.open);
        Model_SetOpen(W, &W->Models[1], c.open);
        Place(c.x, 0, 64, c.flags);
        EXPECT_EQ(Drawn(), c.drawn);
    }
}

TEST_F(SpriteInWorld, MirrorViewsDrawTheirOwnFlags)
{
    /* a room whose east wall is a mirror, the camera looking at it */
    UseWorld(WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128, true) +
                        BoxBrush(128, -144, -16, 144, 144, 144, "mirror")) +
             PointEntity("info_player_start", -96, 0, 32));
    PlaceCamera(C, -96, 0, 64);
    // NORMAL draws in the direct view and MIRROR in the reflected one, so both together draw
    // twice. ALWAYS draws in both views, and 0 in neither.
    struct { uint32_t flags; int drawn; } cases[] = {
        { WORLD_OBJ_NORMAL, 1 }, { WORLD_OBJ_MIRROR, 1 }, { WORLD_OBJ_NORMAL | WORLD_OBJ_MIRROR, 2 },
        { WORLD_OBJ_ALWAYS, 2 }, { 0, 0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        Place(0, 0, 64, c.flags);
        EXPECT_EQ(Drawn(), c.drawn);
    }
}

/* ---------------------------------------------------------------- sprite polygons */

/* A sprite-like user polygon is a screen rectangle of its bitmap's size
   scaled by Scale / depth, centred on its vertex. */
TEST_F(SpriteInWorld, ASpritePolygonIsAScreenRectangleScaledByDistance)
{
    UseWorld();
    ASSERT_EQ(World_AddBitmap(W, Front), 1);
    // The eye at the origin looks down -Z, so a vertex at depth d lies at z = -d, and world -X
    // falls on the screen's left.
    Look(C, { 0, 0, 0 }, { 0, 0, -1 });
    /* k = 320 / depth . scale; the 16 x 8 bitmap becomes 16k x 8k */
    struct { float x, depth, scale; bool drawn; float left, width, height, u0; } cases[] = {
        { 0, 64, 1, true, 279.5f, 80, 40, 0 },
        { 0, 32, 0.5f, true, 279.5f, 80, 40, 0 },
        { 0, 0.5f, 1, false, 0, 0, 0, 0 },              /* closer than one unit */
        { 0, -10, 1, false, 0, 0, 0, 0 },               /* behind the eye */
        { -27.95f, 32, 1, true, 0, 120, 80, 0.25f },    /* centred at 40: the left quarter cut off */
    };
    // At depth 64 and scale 1, k = 5, giving 80 by 40 centred on 319.5 with its left edge at
    // 279.5; depth 32 at scale 0.5 gives the same k. In the last case k = 10 and the centre is
    // 319.5 - 27.95 × 10 = 40. The 160-wide rectangle then runs from -40, is cut at 0 leaving 120,
    // and U starts at 40 / 160 = 0.25.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " depth " << c.depth);
        // The vertex colour 10, 20, 30 reaches the drawn corners as given, unlit.
        UserPolyVertex v = PolyVertex(c.x, 0, -c.depth, 255, 10, 20, 30);
        ASSERT_NE(UserPoly_AddOnce(W, &v, 1, Front, USERPOLY_SPRITE, 0, c.scale), nullptr);
        Drv().Draws.clear();
        ASSERT_EQ(Engine_BeginFrame(E, C, 1), 1);
        ASSERT_EQ(Engine_RenderWorld(E, W, C), 1);
        std::vector<Draw> d;
        // Only textured draws of Front count, leaving out anything else the world render sends.
        for (const Draw &one : Drv().Draws)
            if (one.What == Draw::Textured && one.Handle == Bitmap_GetTHandle(Front))
                d.push_back(one);
        ASSERT_EQ(Engine_EndFrame(E), 1);
        ASSERT_EQ(d.size(), c.drawn ? 1u : 0u);
        if (!c.drawn)
            continue;
        const std::vector<TLVertex> &q = d[0].Vertices;
        ASSERT_EQ(q.size(), 4u);
        // Here q[0] is the top-left corner and q[2] the bottom-right, with V running from 0 to 1
        // downward.
        EXPECT_NEAR(q[0].X, c.left, 0.01f);
        EXPECT_NEAR(q[2].X - q[0].X, c.width, 0.01f);
        EXPECT_NEAR(q[2].Y - q[0].Y, c.height, 0.01f);
        EXPECT_NEAR(q[0].U, c.u0, 0.001f);
        EXPECT_NEAR(q[2].U, 1.0f, 0.001f);
        EXPECT_NEAR(q[0].V, 0.0f, 0.001f);
        EXPECT_NEAR(q[2].V, 1.0f, 0.001f);
        EXPECT_EQ(q[0].R, 10.0f);
        EXPECT_EQ(q[0].B, 30.0f);
        EXPECT_EQ(d[0].Flags, 0u);
    }
}

} // namespace
