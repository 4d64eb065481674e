/*
 * The world renderer through the in-process test driver: what
 * Engine_RenderWorld hands the driver, the visibility sets behind doors,
 * the statistics, the limits of the deferred list and the translucent
 * store, mirrors, the sky, fog selection and user polygons.  Nothing is
 * drawn; the driver records every call.
 */
#include "EngineFixture.h"
#include "RenderTestSupport.h"

#include "Bitmap/Bitmap.h"
#include "Engine/Worlds.h"
#include "World/Fog.h"
#include "World/Render.h"
#include "World/Surface.h"
#include "World/UserPoly.h"

#include <algorithm>

namespace {

using Draw = EngineTestDriver::Draw;

// Fixture that owns the world W and camera C of one test, plus Stats, the frame statistics copied
// from the last Frame call; TearDown releases both before the base fixture's own teardown runs.
class WorldRender : public EngineFixture {
protected:
    void TearDown() override
    {
        // Tests that swap cameras destroy the old one themselves, so only the camera C holds at
        // the end is released here.
        Camera_Destroy(&C);
        World_Free(W);
        EngineFixture::TearDown();
    }

    /* Builds the map, registers it and binds the driver in the window mode. */
    void Load(const std::string &map)
    {
        std::vector<uint8_t> bytes = BuildLevelBytes(map);
        LoadBytesWorld(bytes);
    }
    // The ASSERTs here return only from this helper, so a test calling it goes on with whatever
    // was set up; Bind runs before MakeCamera, so the camera is made with the driver already
    // bound.
    void LoadBytesWorld(const std::vector<uint8_t> &bytes)
    {
        W = CreateWorldFromBytes(bytes);
        ASSERT_NE(W, nullptr);
        ASSERT_EQ(Engine_AddWorld(E, W), 1);
        Bind();
        C = MakeCamera();
        ASSERT_NE(C, nullptr);
    }

    /* One frame; the driver's record of it is kept until the next. */
    int Frame()
    {
        // Clearing both records first means DrawsOf and Drv().Calls describe this frame alone.
        Drv().Draws.clear();
        Drv().Calls.clear();
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        int ok = Engine_RenderWorld(E, W, C);
        // Stats is copied between the render and Engine_EndFrame, so it holds the counts of this
        // render pass.
        Stats.assign(E->FrameStats, E->FrameStats + ENGINE_FRAME_STATS);
        EXPECT_EQ(Engine_EndFrame(E), 1);
        // Only the render result is returned; BeginFrame and EndFrame are merely expected to
        // succeed.
        return ok;
    }

    // A negative flags matches every draw of the kind; otherwise Flags must match exactly, so
    // DrawsOf(Draw::Gouraud, 0) skips a draw flagged RF_ALPHA.
    std::vector<Draw> DrawsOf(Draw::Kind kind, int32_t flags = -1)
    {
        std::vector<Draw> out;
        for (const Draw &d : Drv().Draws)
            if (d.What == kind && (flags < 0 || d.Flags == (uint32_t)flags))
                out.push_back(d);
        return out;
    }

    int32_t LeafAtMap(float x, float y, float z)
    {
        Vec3    p = MapPoint(x, y, z);
        int32_t leaf = -1;
        // If World_GetLeaf does not write the leaf, the -1 set above is returned.
        World_GetLeaf(W, &p, &leaf);
        return leaf;
    }

    /* Faces of the static world whose every vertex lies beyond map x = X. */
    std::vector<int32_t> FacesEastOf(float x)
    {
        std::vector<int32_t> out;
        const BspModel      &m = W->Bsp.Models[0];
        std::vector<bool>    mine(W->Bsp.NumFaces, false);
        // First marks every face that a leaf of model 0 lists, so door faces and faces no leaf
        // uses stay excluded.
        for (int32_t l = m.FirstLeaf; l < m.FirstLeaf + m.NumLeaves; l++)
            for (int32_t i = 0; i < W->Bsp.Leaves[l].NumLeafFaces; i++)
                mine[W->Bsp.LeafFaces[W->Bsp.Leaves[l].FirstLeafFace + i]] = true;
        for (int32_t f = 0; f < W->Bsp.NumFaces; f++) {
            const BspFace &face = W->Bsp.Faces[f];
            bool           east = mine[f];
            // The test stops at the first vertex at or west of x; because MapPoint keeps map x as
            // engine X, the comparison works in map units. For FacesEastOf(20), the doorway walls
            // ending at x = 16 fail, as do faces spanning both rooms.
            for (int32_t v = 0; v < face.NumVerts && east; v++)
                east = W->Bsp.Vertices[W->Bsp.VertIndices[face.FirstVert + v]].X > x;
            if (east)
                out.push_back(f);
        }
        return out;
    }

    World              *W = nullptr;
    Camera             *C = nullptr;
    std::vector<int32_t> Stats;
};

/* ---------------------------------------------------------------- Engine_RenderWorld */

TEST_F(WorldRender, RenderWorldWantsAWorldAndACameraThatFitsTheMode)
{
    // Built by hand instead of with Load so the driver can be bound in the full-screen mode.
    W = CreateWorldFromBytes(BuildLevelBytes(TwoRoomsMap()));
    ASSERT_NE(W, nullptr);
    ASSERT_EQ(Engine_AddWorld(E, W), 1);
    Bind(FullScreen);                           /* 640 x 480 */
    C = MakeCamera(640, 480);
    PlaceCamera(C, -128, 0, 64);
    ErrorLog_Clear();
    // A null world and a null camera are each refused with code 19.
    EXPECT_EQ(Engine_RenderWorld(E, nullptr, C), 0);
    EXPECT_EQ(Engine_RenderWorld(E, W, nullptr), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ 19, 19 }));

    // In full screen, a camera one pixel wider or taller than 640 x 480 is refused with code 20;
    // the full size and the smaller 320 x 200 are accepted.
    struct { int32_t w, h; int ok; } cases[] = { { 640, 480, 1 }, { 641, 480, 0 }, { 640, 481, 0 }, { 320, 200, 1 } };
    for (const auto &c : cases) {
        Camera *cam = MakeCamera(c.w, c.h);
        PlaceCamera(cam, -128, 0, 64);
        ErrorLog_Clear();
        // The frame begins with no camera; the camera under test goes only to Engine_RenderWorld.
        ASSERT_EQ(Engine_BeginFrame(E, nullptr, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, cam), c.ok) << c.w << "x" << c.h;
        if (!c.ok) {
            EXPECT_EQ(ErrorCodes(), std::vector<int32_t>{ 20 });
        }
        ASSERT_EQ(Engine_EndFrame(E), 1);
        Camera_Destroy(&cam);
    }
}

TEST_F(WorldRender, TheWindowModeTakesACameraOfAnySize)
{
    LoadBytesWorld(BuildLevelBytes(TwoRoomsMap()));
    Camera_Destroy(&C);
    // Replaces the fixture camera with one far larger than any screen mode used here.
    C = MakeCamera(2000, 1500);
    PlaceCamera(C, -128, 0, 64);
    EXPECT_EQ(Frame(), 1);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* ---------------------------------------------------------------- the static world */

TEST_F(WorldRender, TheStaticWorldGoesToTheDriverInsideItsBrackets)
{
    Load(TwoRoomsMap());
    PlaceCamera(C, -128, 0, 64);
    ASSERT_EQ(Frame(), 1);                      /* the first frame attaches the textures */
    ASSERT_EQ(Frame(), 1);
    // The expected order is the world bracket, one models bracket, the meshes bracket, then a
    // second models bracket, all inside the scene bracket.
    EXPECT_EQ(Drv().Calls, (std::vector<std::string>{ "SceneBegin", "WorldBegin", "WorldEnd", "ModelsBegin",
                                                      "ModelsEnd", "MeshesBegin", "MeshesEnd", "ModelsBegin",
                                                      "ModelsEnd", "SceneEnd" }));
    std::vector<Draw> faces = DrawsOf(Draw::World);
    ASSERT_GT(faces.size(), 4u);
    // ENGINE_STAT_POLYS_B counts exactly the world faces handed to the driver, while
    // ENGINE_STAT_POLYS_A is at least as large.
    EXPECT_EQ(Stats[ENGINE_STAT_POLYS_B], (int32_t)faces.size());
    EXPECT_GE(Stats[ENGINE_STAT_POLYS_A], Stats[ENGINE_STAT_POLYS_B]);
    EXPECT_EQ(Stats[ENGINE_STAT_MODELS], 1) << "the door";
    EXPECT_EQ(Stats[ENGINE_STAT_MIRRORS], 0);
    for (const Draw &d : faces) {
        EXPECT_NE(d.Handle, nullptr);
        EXPECT_EQ(d.Flags, 0u);
        EXPECT_GE(d.Vertices.size(), 3u);
        // The first vertex carries alpha 255, which matches the zero Flags expected for each
        // static face.
        EXPECT_EQ(d.Vertices[0].A, 255.0f);
        EXPECT_EQ(d.Tex.DrawScaleU, 1.0f);
        /* the current-face record holds the face's texture axes */
        float axis = fabsf(d.Face.AxisU[0]) + fabsf(d.Face.AxisU[1]) + fabsf(d.Face.AxisU[2]);
        EXPECT_GT(axis, 0.5f);
        for (const TLVertex &v : d.Vertices) {
            // Every vertex the driver receives lies within the 640 x 480 screen.
            EXPECT_GE(v.X, 0.0f);
            EXPECT_LE(v.X, 639.0f);
            EXPECT_GE(v.Y, 0.0f);
            EXPECT_LE(v.Y, 479.0f);
        }
        if (d.Lightmap) {
            EXPECT_EQ(d.Face.LightMinU, d.Lightmap->MinU);
            // The face record stores the lightmap width in sixteenths, so a lightmap 5 luxels wide
            // gives 80.
            EXPECT_EQ(d.Face.LightWidth16, d.Lightmap->Width * 16);
        }
    }
    // The driver table's face texture record points at the engine's own FaceTex.
    EXPECT_EQ(E->DriverTable->FaceTexInfo, &E->FaceTex);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

TEST_F(WorldRender, EachBracketFailureEndsTheWorldDrawWithItsCode)
{
    Load(TwoRoomsMap());
    PlaceCamera(C, -128, 0, 64);
    // Each bracket entry has its own code, from 22 for WorldBegin to 27 for MeshesEnd; only the
    // first logged code is checked.
    struct { const char *entry; int32_t code; } cases[] = {
        { "WorldBegin", 22 }, { "WorldEnd", 23 }, { "ModelsBegin", 24 },
        { "ModelsEnd", 25 },  { "MeshesBegin", 26 }, { "MeshesEnd", 27 },
    };
    for (const auto &c : cases) {
        Drv().FailBracket = c.entry;
        ErrorLog_Clear();
        ASSERT_EQ(Engine_BeginFrame(E, C, 1), 1);
        EXPECT_EQ(Engine_RenderWorld(E, W, C), 0) << c.entry;
        ASSERT_GE(ErrorLog_GetCount(), 1);
        EXPECT_EQ(ErrorCodes()[0], c.code) << c.entry;
        ASSERT_EQ(Engine_EndFrame(E), 1);
    }
    // With no failing bracket left, a normal frame succeeds again, so a failure leaves no lasting
    // state.
    Drv().FailBracket.clear();
    EXPECT_EQ(Frame(), 1);
}

/* ---------------------------------------------------------------- visibility */

TEST_F(WorldRender, AClosedDoorHidesTheAreaBehindItAndAnOpenOneShowsIt)
{
    Load(TwoRoomsMap());
    WorldModel *door = &W->Models[1];
    int32_t     west = LeafAtMap(-128, 0, 64), east = LeafAtMap(128, 0, 64);
    // The two probe points must fall in different areas, or the door could not separate them.
    ASSERT_NE(W->Bsp.Leaves[west].Area, W->Bsp.Leaves[east].Area);
    std::vector<int32_t> eastFaces = FacesEastOf(20);
    ASSERT_FALSE(eastFaces.empty());
    PlaceCamera(C, -128, 0, 64);

    ASSERT_EQ(Frame(), 1);
    int32_t visFrame = W->VisFrame;
    EXPECT_EQ(W->VisEnabled, 1);
    EXPECT_TRUE(World_IsLeafVisible(W, west));
    EXPECT_FALSE(World_IsLeafVisible(W, east));
    for (int32_t f : eastFaces)
        EXPECT_NE(W->Surfaces[f].VisFrame, W->VisFrame) << "face " << f;
    int32_t closedDrawn = Stats[ENGINE_STAT_POLYS_B];

    /* the same leaf, nothing changed: the marks stand */
    ASSERT_EQ(Frame(), 1);
    // An unchanged leaf and unchanged doors skip the visibility pass, so VisFrame does not
    // advance.
    EXPECT_EQ(W->VisFrame, visFrame);

    /* opening the door forces a new pass although the camera stayed */
    Model_SetOpen(W, door, 1);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(W->VisFrame, visFrame + 1);
    EXPECT_TRUE(World_IsLeafVisible(W, east));
    int visibleEast = 0;
    for (int32_t f : eastFaces)
        visibleEast += W->Surfaces[f].VisFrame == W->VisFrame;
    EXPECT_GT(visibleEast, 0);
    EXPECT_GT(Stats[ENGINE_STAT_POLYS_B], closedDrawn);

    Model_SetOpen(W, door, 0);
    ASSERT_EQ(Frame(), 1);
    // Closing the door is also a change: VisFrame advances again and the drawn count returns to
    // the closed value.
    EXPECT_EQ(W->VisFrame, visFrame + 2);
    EXPECT_FALSE(World_IsLeafVisible(W, east));
    EXPECT_EQ(Stats[ENGINE_STAT_POLYS_B], closedDrawn);
}

TEST_F(WorldRender, ACameraOutsideEveryClusterDrawsEverything)
{
    Load(TwoRoomsMap());
    PlaceCamera(C, -128, 0, 64);
    ASSERT_EQ(Frame(), 1);
    int32_t inside = Stats[ENGINE_STAT_POLYS_A];
    PlaceCamera(C, -1000, 0, 64);               /* outside the level */
    int32_t leaf = LeafAtMap(-1000, 0, 64);
    // Cluster -1 marks a leaf outside every cluster; the frame then runs with VisEnabled 0.
    ASSERT_EQ(W->Bsp.Leaves[leaf].Cluster, -1);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(W->VisEnabled, 0);
    EXPECT_GT(Stats[ENGINE_STAT_POLYS_A], 0);
    EXPECT_GT(inside, 0);
    // The door model is still counted with visibility off.
    EXPECT_EQ(Stats[ENGINE_STAT_MODELS], 1);
}

TEST_F(WorldRender, BoxInVisibleLeafFollowsTheMarks)
{
    Load(TwoRoomsMap());
    PlaceCamera(C, -128, 0, 64);
    ASSERT_EQ(Frame(), 1);
    struct { float x0, x1; bool visible; } cases[] = {
        { -200, -100, true }, { 100, 200, false }, { -200, 200, true }, { 2000, 2100, false },
    };
    for (const auto &c : cases) {
        Vec3 mins = MapPoint(c.x0, -20, 20), maxs = MapPoint(c.x1, 20, 40);
        // MapPoint sends map y to -Z, so the box from y -20 gets Z 20 and the one from y 20 gets Z
        // -20; swapping restores mins.Z = -20 below maxs.Z = 20.
        std::swap(mins.Z, maxs.Z);              /* map y turns into -z */
        // West box visible; east box hidden behind the door; a box spanning both rooms counts
        // through its west part; a box far outside touches no visible leaf.
        EXPECT_EQ(World_BoxInVisibleLeaf(W, &mins, &maxs) != 0, c.visible) << c.x0 << ".." << c.x1;
    }
}

TEST_F(WorldRender, ModelFlagsChooseTheViews)
{
    Load(TwoRoomsMap());
    PlaceCamera(C, -128, 0, 64);
    // In these cases the door is drawn when bit 1 or bit 4 is set (1, 4, 3) and not for 2 alone or
    // 0.
    struct { int32_t flags; int32_t drawn; } cases[] = { { 1, 1 }, { 2, 0 }, { 4, 1 }, { 3, 1 }, { 0, 0 } };
    for (const auto &c : cases) {
        Model_SetFlags(&W->Models[1], c.flags);
        ASSERT_EQ(Frame(), 1);
        EXPECT_EQ(Stats[ENGINE_STAT_MODELS], c.drawn) << "flags " << c.flags;
    }
}

/* ---------------------------------------------------------------- user polygons */

TEST_F(WorldRender, UserPolygonsHaveOneToFourVertices)
{
    Load(TwoRoomsMap());
    UserPolyVertex v[5];
    for (int i = 0; i < 5; i++)
        v[i] = PolyVertex(MapPoint(-128, 0, 64).X, 64, (float)i);
    // Counts 0, 5 and -1 are each refused by both calls, each logging -1.
    for (int32_t n : { 0, 5, -1 }) {
        ErrorLog_Clear();
        EXPECT_EQ(UserPoly_Add(W, v, n, nullptr, USERPOLY_GOURAUD, 0, 1), nullptr) << n;
        EXPECT_EQ(UserPoly_AddOnce(W, v, n, nullptr, USERPOLY_GOURAUD, 0, 1), nullptr) << n;
        EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1, -1 }));
    }
    ErrorLog_Clear();
    // A textured polygon with a null bitmap is refused, and nothing is linked.
    EXPECT_EQ(UserPoly_Add(W, v, 3, nullptr, USERPOLY_TEXTURED, 0, 1), nullptr) << "a textured polygon needs a bitmap";
    EXPECT_EQ(W->NumUserPolys, 0);
    for (int32_t n = 1; n <= 4; n++)
        EXPECT_NE(UserPoly_Add(W, v, n, nullptr, USERPOLY_GOURAUD, 0, 1), nullptr) << n;
    EXPECT_EQ(W->NumUserPolys, 4);
    /* World_Free (TearDown) frees those still linked; the leak checker sees it */
}

TEST_F(WorldRender, AOneFramePolygonIsDrawnInExactlyOneFrame)
{
    Load(TwoRoomsMap());
    PlaceCamera(C, -128, 0, 64);
    Vec3 at = MapPoint(-64, 0, 64);
    UserPolyVertex tri[3] = { PolyVertex(at.X, at.Y - 8, at.Z - 8, 255, 255, 0, 0),
                              PolyVertex(at.X, at.Y + 8, at.Z, 255, 0, 255, 0),
                              PolyVertex(at.X, at.Y - 8, at.Z + 8, 255, 0, 0, 255) };
    // A one-frame polygon is counted among NumUserPolys until a frame draws it.
    UserPoly *once = UserPoly_AddOnce(W, tri, 3, nullptr, USERPOLY_GOURAUD, 0, 1);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(W->NumUserPolys, 1);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(DrawsOf(Draw::Gouraud).size(), 1u);
    EXPECT_EQ(DrawsOf(Draw::Gouraud)[0].Flags, 0u);
    // After its frame, the one-frame polygon is unlinked.
    EXPECT_EQ(W->NumUserPolys, 0);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(DrawsOf(Draw::Gouraud).size(), 0u);

    /* a kept one stays; removing a one-frame polygon early is allowed */
    UserPoly *kept = UserPoly_Add(W, tri, 3, nullptr, USERPOLY_GOURAUD, 0, 1);
    UserPoly *early = UserPoly_AddOnce(W, tri, 3, nullptr, USERPOLY_GOURAUD, 0, 1);
    ASSERT_EQ(UserPoly_Remove(W, early), 1);
    // Over two frames only the kept polygon is drawn: the early one was removed, and the kept one
    // stays.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(Frame(), 1);
        EXPECT_EQ(DrawsOf(Draw::Gouraud).size(), 1u);
    }
    tri[0].A = 128;
    UserPolyVertex v0;
    ASSERT_EQ(UserPoly_SetVertex(kept, 0, &tri[0]), 1);
    ASSERT_EQ(UserPoly_GetVertex(kept, 0, &v0), 1);
    EXPECT_EQ(v0.A, 128.0f);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(DrawsOf(Draw::Gouraud).size(), 1u);
    // With vertex 0's alpha at 128, the polygon is handed over with RF_ALPHA instead of zero
    // flags.
    EXPECT_EQ(DrawsOf(Draw::Gouraud)[0].Flags, RF_ALPHA);
    ErrorLog_Clear();
    // A triangle has vertices 0 to 2, so index 3 and index -1 are refused, each logging -1.
    EXPECT_EQ(UserPoly_GetVertex(kept, 3, &v0), 0);
    EXPECT_EQ(UserPoly_SetVertex(kept, -1, &v0), 0);
    EXPECT_EQ(ErrorCodes(), (std::vector<int32_t>{ -1, -1 }));
}

} // namespace
