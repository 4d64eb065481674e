/*
 * The passes of the world renderer on the showcase example level, through
 * the in-process test driver: see-through faces after the opaque world
 * and back to front, mirrors one level deep and only where the driver
 * allows them, the sky turning and its missing faces, the choice of
 * visible fog spheres, and the order and flags of user polygons.
 */
#include "EngineFixture.h"
#include "RenderTestSupport.h"

#include "Engine/Worlds.h"
#include "World/Fog.h"
#include "World/Render.h"
#include "World/Surface.h"
#include "World/UserPoly.h"

#include <algorithm>

namespace {

using Draw = EngineTestDriver::Draw;

class RenderPasses : public EngineFixture {
protected:
    void TearDown() override
    {
        Camera_Destroy(&C);
        World_Free(W);
        EngineFixture::TearDown();
    }

    void Load(const std::vector<uint8_t> &Bytes)
    {
        W = CreateWorldFromBytes(Bytes);
        ASSERT_NE(W, nullptr);
        ASSERT_EQ(Engine_AddWorld(E, W), 1);
        Bind();
        C = MakeCamera();
        ASSERT_NE(C, nullptr);
    }
    void LoadShowcase() { Load(BuildLevelBytes(ReadMapText("showcase"))); }

    int Frame()
    {
        Drv().Draws.clear();
        Drv().Calls.clear();
        EXPECT_EQ(Engine_BeginFrame(E, C, 1), 1);
        int Ok = Engine_RenderWorld(E, W, C);
        Stats.assign(E->FrameStats, E->FrameStats + ENGINE_FRAME_STATS);
        Render_GetCounts(&Counts);
        EXPECT_EQ(Engine_EndFrame(E), 1);
        return Ok;
    }

    std::vector<Draw> Of(Draw::Kind Kind)
    {
        std::vector<Draw> Out;
        for (const Draw &D : Drv().Draws)
            if (D.What == Kind)
                Out.push_back(D);
        return Out;
    }

    /* The texture info index of the faces whose texture name begins with Prefix. */
    const BspTexInfo *TexInfoOf(const char *Prefix)
    {
        for (int32_t I = 0; I < W->Bsp.NumTexInfos; I++)
            if (strncmp(W->Bsp.Textures[W->Bsp.TexInfos[I].Texture].Name, Prefix, strlen(Prefix)) == 0)
                return &W->Bsp.TexInfos[I];
        return nullptr;
    }

    World               *W = nullptr;
    Camera              *C = nullptr;
    std::vector<int32_t> Stats;
    RenderCounts         Counts = {};
};

/* From the hall's west end across the pool to the window: both are
   see-through, drawn after every opaque face with their own alpha. */
TEST_F(RenderPasses, SeeThroughFacesComeAfterTheOpaqueWorldBackToFront)
{
    LoadShowcase();
    PlaceCamera(C, -200, -110, 100, 0, -10);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(Frame(), 1);
    std::vector<Draw> Faces = Of(Draw::World);
    const BspTexInfo *Water = TexInfoOf("*water"), *Glass = TexInfoOf("window");
    ASSERT_NE(Water, nullptr);
    ASSERT_NE(Glass, nullptr);
    EXPECT_EQ(Water->Alpha, 128.0f);
    EXPECT_EQ(Glass->Alpha, 170.0f);
    int LastOpaque = -1, FirstSeeThrough = -1, FirstGlass = -1, LastWater = -1, SeeThrough = 0;
    for (int I = 0; I < (int)Faces.size(); I++) {
        const Draw &D = Faces[I];
        if (D.Flags == 0) {
            LastOpaque = I;
            EXPECT_EQ(D.Vertices[0].A, 255.0f);
            continue;
        }
        /* see-through, and writing no depth: they must not hide one another */
        ASSERT_EQ(D.Flags, (uint32_t)(RF_ALPHA | RF_HINT_2 | RF_HINT_8));
        SeeThrough++;
        if (FirstSeeThrough < 0)
            FirstSeeThrough = I;
        if (D.Vertices[0].A == Glass->Alpha && FirstGlass < 0)
            FirstGlass = I;
        else if (D.Vertices[0].A == Water->Alpha)
            LastWater = I;
    }
    ASSERT_GE(FirstGlass, 0);
    ASSERT_GE(LastWater, 0);
    EXPECT_GT(FirstSeeThrough, LastOpaque);
    EXPECT_EQ(SeeThrough, Counts.Translucent[0]);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Facing the start room's mirror: one second view, drawn before the
   mirror face itself with its alpha; none where the driver says no. */
TEST_F(RenderPasses, AMirrorIsOneLevelDeepAndOnlyWhereTheDriverAllows)
{
    LoadShowcase();
    PlaceCamera(C, -540, 0, 96, 180);
    const BspTexInfo *Mirror = TexInfoOf("mirror");
    ASSERT_NE(Mirror, nullptr);
    EXPECT_EQ(Mirror->Alpha, 48.0f);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(Stats[ENGINE_STAT_MIRRORS], 1);
    std::vector<Draw> Faces = Of(Draw::World);
    auto MirrorDraw = std::find_if(Faces.begin(), Faces.end(), [&](const Draw &D) {
        return D.Flags == (uint32_t)(RF_ALPHA | RF_HINT_2) && D.Vertices[0].A == Mirror->Alpha;
    });
    ASSERT_NE(MirrorDraw, Faces.end());
    EXPECT_GT(MirrorDraw - Faces.begin(), 4) << "the room in the mirror comes first";
    int32_t WithMirror = Stats[ENGINE_STAT_POLYS_B];

    EngineTestDriver::SetPreferences(PREF_NO_MIRRORS);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(Stats[ENGINE_STAT_MIRRORS], 0);
    EXPECT_LT(Stats[ENGINE_STAT_POLYS_B], WithMirror);
    for (const Draw &D : Of(Draw::World))
        EXPECT_EQ(D.Flags, 0u) << "the mirror is a plain face";
    EngineTestDriver::SetPreferences(0);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Looking up through the sky window, with only the top face of the sky
   box textured: one face stored and drawn, turned by a degree a frame. */
TEST_F(RenderPasses, TheSkyTurnsADegreeAFrameAndFacesWithoutTextureStayOut)
{
    BspData Data;
    ASSERT_TRUE(LoadBytes(BuildLevelBytes(ReadMapText("showcase")), Data));
    for (int I = 1; I < BSP_SKY_FACES; I++)
        Data.Sky.Textures[I] = -1;
    std::vector<uint8_t> Bytes = WriteBytes(Data);
    Bsp_Free(&Data);
    Load(Bytes);
    ASSERT_NE(W->Sky.Faces[0], nullptr);
    EXPECT_EQ(W->Sky.Speed, 30.0f);
    PlaceCamera(C, 0, -20, 80, 90, 80);
    ASSERT_EQ(Frame(), 1);
    float Before = W->Sky.Angle;
    ASSERT_EQ(Frame(), 1);
    EXPECT_NEAR(W->Sky.Angle - Before, 3.14159f / 180.0f, 1e-6f);
    EXPECT_EQ(Counts.SkyFaces[0], 1);
    std::vector<Draw> Sky = Of(Draw::Textured);
    ASSERT_FALSE(Sky.empty());
    for (const Draw &D : Sky) {
        EXPECT_EQ(D.Handle, Bitmap_GetTHandle(W->Sky.Faces[0]));
        EXPECT_EQ(D.Flags, 0x22u) << "scale 4";
        EXPECT_EQ(D.Vertices[0].A, 255.0f);
    }
    /* looking along the floor the sky window is out of sight */
    PlaceCamera(C, 0, -20, 80, 90, -30);
    ASSERT_EQ(Frame(), 1);
    EXPECT_TRUE(Of(Draw::Textured).empty());
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Fog spheres listed for the frame: in sight, in the camera's area, at
   most twelve. */
TEST_F(RenderPasses, AtMostTwelveFogSpheresInSightAndInTheCamerasAreaAreListed)
{
    LoadShowcase();
    PlaceCamera(C, -200, 0, 96);                    /* the hall, looking east */
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(Stats[ENGINE_STAT_FOG], 1) << "the level's own sphere";
    const float Blue[3] = { 0, 0, 255 };
    struct { float X, Y, Z; bool Listed; } Places[] = {
        { 0, -100, 64, true },   { -600, 0, 96, false } /* the start room, behind the door */,
        { -230, 0, 96, false } /* behind the camera */,
    };
    for (const auto &P : Places) {
        Fog *F = World_AddFog(W);
        ASSERT_NE(F, nullptr);
        Vec3 At = MapPoint(P.X, P.Y, P.Z);
        ASSERT_EQ(Fog_SetAttributes(F, &At, Blue, 1, 100, 16), 1);
        ASSERT_EQ(Frame(), 1);
        EXPECT_EQ(W->VisibleFogs[0] == F, P.Listed) << P.X << "," << P.Y;
        if (!P.Listed)
            World_RemoveFog(W, F);
    }
    EXPECT_EQ(Stats[ENGINE_STAT_FOG], 2);
    for (int I = 0; I < 12; I++) {
        Fog *F = World_AddFog(W);
        Vec3 At = MapPoint(-100.0f + 20 * I, 50, 64);
        ASSERT_EQ(Fog_SetAttributes(F, &At, Blue, 1, 100, 8), 1);
    }
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(W->NumVisibleFogs, 12);
    EXPECT_EQ(Stats[ENGINE_STAT_FOG], 12);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* A prism of 17 sides: a top and a bottom face of 17 corners. */
std::string Prism17(double Cx, double Cy, double Z0, double Z1, double R, const std::string &Texture)
{
    const int   Sides = 17;
    std::string Out = "{\n";
    char        Line[256];
    auto Corner = [&](int I, double Z, double *P) {
        double A = 2 * 3.14159265358979 * (I % Sides) / Sides;
        P[0] = Cx + R * cos(A), P[1] = Cy + R * sin(A), P[2] = Z;
    };
    for (int I = 0; I < Sides; I++) {
        double A[3], B[3];
        Corner(I, Z0, A);
        Corner(I + 1, Z0, B);
        snprintf(Line, sizeof(Line), "( %.6f %.6f %g ) ( %.6f %.6f %g ) ( %.6f %.6f %g ) %s 0 0 0 1 1\n", B[0], B[1],
                 Z0, A[0], A[1], Z0, A[0], A[1], Z0 + 64, Texture.c_str());
        Out += Line;
    }
    snprintf(Line, sizeof(Line), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n", Cx + 64, Cy, Z1, Cx, Cy, Z1, Cx,
             Cy + 64, Z1, Texture.c_str());
    Out += Line;
    snprintf(Line, sizeof(Line), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1\n", Cx, Cy + 64, Z0, Cx, Cy, Z0,
             Cx + 64, Cy, Z0, Texture.c_str());
    return Out + Line + "}\n";
}

/* A see-through pane of 256 faces: the store keeps 255, the last is
   walked and counted but dropped; a face of 17 corners is not kept at all. */
TEST_F(RenderPasses, TheTranslucentStoreKeeps255Faces)
{
    /* a pane so large that the lightmaps cut it into 16 x 16 faces on
       either side, in a hall long enough to see it whole */
    Load(BuildLevelBytesPastLimits(WorldSpawn(RoomBrushes(-13000, -4200, 0, 1000, 4200, 8300) +
                                    BoxBrush(0, -4096, 0, 4, 4096, 8192, "window_a0d8f0")) +
                         PointEntity("info_player_start", -12000, 0, 64)));
    PlaceCamera(C, -12000, 0, 4096);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(Frame(), 1);
    int SeeThrough = 0;
    for (const Draw &D : Of(Draw::World))
        SeeThrough += D.Flags != 0;
    EXPECT_GT(Stats[ENGINE_STAT_POLYS_B], 255);
    EXPECT_EQ(Counts.Translucent[0], 255);
    EXPECT_EQ(SeeThrough, 255);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

TEST_F(RenderPasses, ASeeThroughFaceOfSeventeenCornersIsNotDrawn)
{
    Load(BuildLevelBytesPastLimits(SimpleRoom(Prism17(0, 0, 0, 16, 24, "window_a0d8f0"))));
    int32_t Seventeen = -1;
    for (int32_t F = 0; F < W->Bsp.NumFaces; F++)
        if (W->Bsp.Faces[F].NumVerts == 17)
            Seventeen = F;
    ASSERT_GE(Seventeen, 0) << "the prism's top";
    PlaceCamera(C, -100, 0, 100, 0, -45);
    ASSERT_EQ(Frame(), 1);
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(W->Surfaces[Seventeen].VisFrame, W->VisFrame);
    int Sides = 0;
    for (const Draw &D : Of(Draw::World))
        if (D.Flags != 0) {
            EXPECT_LT(D.Vertices.size(), 17u);
            Sides++;
        }
    EXPECT_GT(Sides, 3) << "the prism's sides are drawn";
    EXPECT_EQ(Counts.Translucent[0], Sides);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

/* Polygons of one leaf: the flagged ones sorted farthest first after the
   others, each with the driver flags its own flags ask for. */
TEST_F(RenderPasses, UserPolygonsAreSortedAndFlaggedAsTheyAsk)
{
    LoadShowcase();
    PlaceCamera(C, -600, 0, 64);                    /* the start room, looking east */
    struct { float X; int32_t Flags; float A; uint32_t Driver; } Polys[] = {
        { -500, 0x8, 255, 0x2 },       { -400, 0x8 | 0x1, 255, 0x2 | 0x8 }, { -450, 0x8 | 0x2, 128, 0x2 | 0x4 | 0x1 },
        { -420, 0x10, 255, 0x10 },     { -410, 0x20, 200, 0x20 | 0x1 },
    };
    for (const auto &P : Polys) {
        Vec3           A = MapPoint(P.X, -8, 56), B = MapPoint(P.X, 8, 56), T = MapPoint(P.X, 0, 72);
        UserPolyVertex V[3] = { PolyVertex(A.X, A.Y, A.Z, P.A), PolyVertex(B.X, B.Y, B.Z, P.A),
                                PolyVertex(T.X, T.Y, T.Z, P.A) };
        ASSERT_NE(UserPoly_AddOnce(W, V, 3, W->Sky.Faces[0], USERPOLY_TEXTURED, P.Flags, 1), nullptr);
    }
    ASSERT_EQ(Frame(), 1);
    std::vector<Draw> Drawn = Of(Draw::Textured);
    ASSERT_EQ(Drawn.size(), 5u);
    /* the unsorted two in list order (the last added first), then the
       sorted three from the farthest */
    const uint32_t Order[5] = { 0x20 | 0x1, 0x10, 0x2 | 0x8, 0x2 | 0x4 | 0x1, 0x2 };
    for (int I = 0; I < 5; I++)
        EXPECT_EQ(Drawn[I].Flags, Order[I]) << I;
    ASSERT_EQ(Frame(), 1);
    EXPECT_TRUE(Of(Draw::Textured).empty()) << "one frame only";

    /* a sprite closer than one unit or behind the camera is not drawn */
    for (float X : { -599.5f, -700.0f, -560.0f }) {
        Vec3           At = MapPoint(X, 0, 64);
        UserPolyVertex V = PolyVertex(At.X, At.Y, At.Z);
        ASSERT_NE(UserPoly_AddOnce(W, &V, 1, W->Sky.Faces[0], USERPOLY_SPRITE, 0, 1), nullptr);
    }
    ASSERT_EQ(Frame(), 1);
    EXPECT_EQ(Of(Draw::Textured).size(), 1u);
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

} // namespace
