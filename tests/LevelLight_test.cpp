/*
 * lantern-level's lighting: small maps built here, loaded back with
 * Bsp_Load, and their lightmaps read luxel by luxel: no light through
 * walls of any thickness, lights a little inside solid, sunlight through
 * sky faces, spotlights, minimum light, the falloff formulas, the warnings
 * a mapper needs, and the same bytes whatever the number of threads.
 */
#include "LevelMaps.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

/* Map axes (Z up) to the engine's (Y up). */
Vec3 E(float x, float y, float z)
{
    return { x, z, -y };
}

float Dot3(const Vec3 &a, const Vec3 &b)
{
    return a.X * b.X + a.Y * b.Y + a.Z * b.Z;
}

Vec3 Sub(const Vec3 &a, const Vec3 &b)
{
    return { a.X - b.X, a.Y - b.Y, a.Z - b.Z };
}

Vec3 Cross3(const Vec3 &a, const Vec3 &b)
{
    return { a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X };
}

class LevelLightTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        Bsp_Free(&data);
        VFS_ReleaseRegistry();
    }

    void Build(const std::string &map, int threads = 0)
    {
        level::LevelOptions options;
        options.threads = threads;
        level::LevelResult r;
        Bsp_Free(&data);
        ASSERT_TRUE(level::Level_Build(map, options, r)) << r.error;
        bytes = r.bytes;
        warnings = r.warnings;
        ASSERT_TRUE(LoadBytes(bytes, data));
    }

    const Vec3 &Vertex(const BspFace &f, int32_t i) const
    {
        return data.Vertices[data.VertIndices[f.FirstVert + i]];
    }

    Vec3 FaceNormal(const BspFace &f) const
    {
        Vec3 n = data.Planes[f.PlaneNum].Normal;
        return f.PlaneSide ? Vec3{ -n.X, -n.Y, -n.Z } : n;
    }

    bool FaceHolds(const BspFace &f, const Vec3 &p) const
    {
        int below = 0, above = 0;
        for (int32_t i = 0; i < f.NumVerts; i++) {
            Vec3  a = Vertex(f, i), b = Vertex(f, (i + 1) % f.NumVerts);
            float c = Dot3(Cross3(Sub(b, a), Sub(p, a)), FaceNormal(f));
            below += c < -0.01f;
            above += c > 0.01f;
        }
        return below == 0 || above == 0;
    }

    /* The style-slot-0 luxel at P (engine axes, on the 16-unit grid of a
       face facing Normal with unscaled texture axes); null when no lit
       face holds P. */
    const uint8_t *LuxelAt(const Vec3 &p, const Vec3 &normal) const
    {
        for (int32_t i = 0; i < data.NumFaces; i++) {
            const BspFace &f = data.Faces[i];
            Vec3           n = FaceNormal(f);
            float          dist = data.Planes[f.PlaneNum].Dist * (f.PlaneSide ? -1.0f : 1.0f);
            if (Dot3(n, normal) < 0.99f || fabsf(Dot3(n, p) - dist) > 0.5f || !FaceHolds(f, p))
                continue;
            if (f.LightOfs < 0)
                return nullptr;
            const BspTexInfo &ti = data.TexInfos[f.TexInfo];
            float             minU = 1e9f, minV = 1e9f;
            for (int32_t k = 0; k < f.NumVerts; k++) {
                minU = fminf(minU, Dot3(Vertex(f, k), ti.UVec));
                minV = fminf(minV, Dot3(Vertex(f, k), ti.VVec));
            }
            long s = lroundf(Dot3(p, ti.UVec) / 16 - floorf(minU / 16));
            long t = lroundf(Dot3(p, ti.VVec) / 16 - floorf(minV / 16));
            if (s < 0 || t < 0 || s >= f.LightWidth || t >= f.LightHeight)
                return nullptr;
            return data.LightData + f.LightOfs + 1 + 3 * (t * f.LightWidth + s);
        }
        return nullptr;
    }

    /* Red of the floor luxel at map (x, y) of a floor at map height z. */
    int FloorRed(float x, float y, float z = 0)
    {
        const uint8_t *rgb = LuxelAt(E(x, y, z), E(0, 0, 1));
        return rgb ? rgb[0] : -1;
    }

    /* Every style-0 luxel byte of the world's faces whose corners all lie
       in the map-axes box. */
    std::vector<uint8_t> LuxelsInBox(float x0, float y0, float z0, float x1, float y1, float z1, int &faces) const
    {
        std::vector<uint8_t> out;
        faces = 0;
        for (int32_t i = 0; i < data.NumFaces; i++) {
            const BspFace &f = data.Faces[i];
            bool           inside = true;
            for (int32_t k = 0; k < f.NumVerts && inside; k++) {
                Vec3 v = Vertex(f, k);
                float x = v.X, y = -v.Z, z = v.Y;
                inside = x >= x0 - 0.01f && x <= x1 + 0.01f && y >= y0 - 0.01f && y <= y1 + 0.01f &&
                         z >= z0 - 0.01f && z <= z1 + 0.01f;
            }
            if (!inside)
                continue;
            faces++;
            if (f.LightOfs >= 0)
                out.insert(out.end(), data.LightData + f.LightOfs + 1,
                           data.LightData + f.LightOfs + 1 + 3 * f.LightWidth * f.LightHeight);
        }
        return out;
    }

    bool Warned(const std::string &a, const std::string &b = "") const
    {
        for (const std::string &w : warnings)
            if (w.find(a) != std::string::npos && w.find(b) != std::string::npos)
                return true;
        return false;
    }

    std::string AllWarnings() const
    {
        std::string all;
        for (const std::string &w : warnings)
            all += w + "\n";
        return all;
    }

    BspData                  data{};
    std::vector<uint8_t>     bytes;
    std::vector<std::string> warnings;
};

/* Two rooms, x -256..4 and 4+T..260+T (map axes), 256 deep and 128 high,
   split by a wall T thick standing off the 16-unit luxel grid, so that the
   first luxels of the east room's faces fall in the wall or beyond it; a
   bright light 8 units from the wall in the west room, an entity in the
   east room so that it is kept. */
std::string TwoRoomsAndAWall(double t)
{
    const double w = 4, e = w + t + 256;
    std::string  brushes = BoxBrush(-272, -144, -16, e + 16, 144, 0, "floor") +
                          BoxBrush(-272, -144, 128, e + 16, 144, 144, "ceiling") +
                          BoxBrush(-272, -144, 0, -256, 144, 128) + BoxBrush(e, -144, 0, e + 16, 144, 128) +
                          BoxBrush(-256, -144, 0, e, -128, 128) + BoxBrush(-256, 128, 0, e, 144, 128) +
                          BoxBrush(w, -128, 0, w + t, 128, 128, "thin");
    return WorldSpawn(brushes) + PointEntity("info_player_start", -128, 0, 32) +
           PointEntity("info_null", w + t + 128, 0, 64) + PointEntity("light", w - 8, 0, 64, "\"light\" \"600\"\n");
}

TEST_F(LevelLightTest, NoLightCrossesAThinWall)
{
    for (double t : { 8.0, 3.0, 16.0 }) {
        SCOPED_TRACE(t);
        Build(TwoRoomsAndAWall(t));
        /* The lit side of the wall is bright, so light was there to leak. */
        const uint8_t *near = LuxelAt(E(4, 0, 64), E(-1, 0, 0));
        ASSERT_NE(near, nullptr);
        EXPECT_GT(near[0], 200);
        int                  faces = 0;
        std::vector<uint8_t> dark = LuxelsInBox(4 + (float)t, -128, 0, 4 + (float)t + 256, 128, 128, faces);
        EXPECT_GE(faces, 6);
        size_t lit = 0;
        for (uint8_t b : dark)
            lit += b != 0;
        EXPECT_EQ(lit, 0u) << "of " << dark.size();
    }
}

TEST_F(LevelLightTest, AWallBehindGlassIsLitThroughIt)
{
    /* A pane 8 units thick against the north wall; the wall behind it is
       seen through the glass and lit through it, the floor under the
       pane's far side by the light through the room. */
    Build(SimpleRoom(BoxBrush(-64, 120, 0, 64, 128, 64, "window"), PointEntity("light", 0, 0, 32)));
    const uint8_t *behind = LuxelAt(E(0, 128, 32), E(0, -1, 0));
    ASSERT_NE(behind, nullptr);
    EXPECT_GT(behind[0], 100);
    /* Glass the ray has to cross still casts a shadow: the wall's stretch
       behind the pane, seen from a light beside it at floor level. */
    Build(SimpleRoom(BoxBrush(-64, 96, 0, 64, 104, 64, "window"), PointEntity("light", 0, 0, 32)));
    const uint8_t *shadow = LuxelAt(E(0, 128, 32), E(0, -1, 0)), *beside = LuxelAt(E(-96, 128, 32), E(0, -1, 0));
    ASSERT_NE(shadow, nullptr);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(shadow[0], 0);
    EXPECT_GT(beside[0], 0);
}

struct BuriedCase {
    double      depth;          /* units inside the ceiling */
    double      ceiling;        /* its thickness */
    bool        floorLit;
    const char *warning;
};

TEST_F(LevelLightTest, ALightInsideTheCeilingIsMovedOutOrLeftOut)
{
    const BuriedCase cases[] = {
        { 2, 16, true, "is inside solid: moved" },
        { 6, 16, true, "is inside solid: moved" },
        { 40, 80, false, "is deep inside solid: left out" },
    };
    for (const BuriedCase &c : cases) {
        SCOPED_TRACE(c.depth);
        std::string brushes = RoomBrushes(-128, -128, 0, 128, 128, 128) +
                              BoxBrush(-144, -144, 144, 144, 144, 128 + c.ceiling);
        Build(WorldSpawn(brushes) + PointEntity("info_player_start", -96, 96, 32) +
              PointEntity("light", 0, 0, 128 + c.depth));
        EXPECT_TRUE(Warned("entity 2 (light) at (0 0 " + std::to_string((int)(128 + c.depth)) + ")", c.warning))
            << AllWarnings();
        if (c.floorLit)
            EXPECT_GT(FloorRed(0, 0), 100);
        else
            EXPECT_TRUE(Warned("has no light")) << AllWarnings();
    }
}

/* A 256 x 256 x 128 room whose roof has a 64 x 64 opening in the middle,
   closed above by a sky brush. */
std::string SkyRoom(const std::string &keys)
{
    std::string roof = BoxBrush(-144, -144, 128, -32, 144, 144, "ceiling") +
                       BoxBrush(32, -144, 128, 144, 144, 144, "ceiling") +
                       BoxBrush(-32, -144, 128, 32, -32, 144, "ceiling") +
                       BoxBrush(-32, 32, 128, 32, 144, 144, "ceiling") + BoxBrush(-48, -48, 144, 48, 48, 160, "sky1");
    std::string s = BoxBrush(-144, -144, -16, 144, 144, 0, "floor") + BoxBrush(-144, -144, 0, -128, 144, 128) +
                    BoxBrush(128, -144, 0, 144, 144, 128) + BoxBrush(-128, -144, 0, 128, -128, 128) +
                    BoxBrush(-128, 128, 0, 128, 144, 128) + roof;
    return WorldSpawn(s, keys) + PointEntity("info_player_start", -96, 96, 32);
}

TEST_F(LevelLightTest, SunlightFallsThroughTheSkyOpeningOnly)
{
    Build(SkyRoom("\"_sunlight\" \"200\"\n\"_sun_mangle\" \"0 -90 0\"\n\"_sunlight_color\" \"255 128 0\"\n"));
    EXPECT_TRUE(warnings.empty()) << AllWarnings();
    const uint8_t *under = LuxelAt(E(0, 0, 0), E(0, 0, 1));
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under[0], 200);
    EXPECT_EQ(under[1], 100);
    EXPECT_EQ(under[2], 0);
    EXPECT_EQ(FloorRed(16, -16), 200);
    /* Beside the opening, under the roof. */
    EXPECT_EQ(FloorRed(96, 0), 0);
    EXPECT_EQ(FloorRed(-96, -96), 0);
    EXPECT_EQ(FloorRed(0, 96), 0);
    /* A slanted sun (shining east, 60 degrees down) lights the floor east
       of the opening and leaves the floor right below it in the roof's
       shadow. */
    Build(SkyRoom("\"_sunlight\" \"200\"\n\"_sun_mangle\" \"0 -60 0\"\n"));
    EXPECT_NEAR(FloorRed(80, 0), 200 * (0.5 + 0.5 * sin(M_PI / 3)), 1.01);
    EXPECT_EQ(FloorRed(0, 0), 0);
    EXPECT_EQ(FloorRed(-80, 0), 0);
    /* The other name of the key, with yaw and pitch only. */
    Build(SkyRoom("\"_sunlight\" \"200\"\n\"_sunlight_mangle\" \"0 -60\"\n"));
    EXPECT_NEAR(FloorRed(80, 0), 200 * (0.5 + 0.5 * sin(M_PI / 3)), 1.01);
    EXPECT_EQ(FloorRed(0, 0), 0);
}

TEST_F(LevelLightTest, TheSkyDomeLightsFromEveryDirection)
{
    /* Under a small opening: some light, none in the far corner. */
    Build(SkyRoom("\"_sunlight2\" \"200\"\n"));
    EXPECT_GT(FloorRed(0, 0), 0);
    EXPECT_EQ(FloorRed(-112, -112), 0);
    /* A wide, low room roofed with sky: the middle of the floor sees the
       whole dome and receives its full intensity. */
    std::string s = BoxBrush(-528, -528, -16, 528, 528, 0, "floor") + BoxBrush(-528, -528, 0, -512, 528, 32) +
                    BoxBrush(512, -528, 0, 528, 528, 32) + BoxBrush(-512, -528, 0, 512, -512, 32) +
                    BoxBrush(-512, 512, 0, 512, 528, 32) + BoxBrush(-528, -528, 32, 528, 528, 48, "sky1");
    Build(WorldSpawn(s, "\"_sunlight2\" \"200\"\n\"_sunlight2_color\" \"0 1 0\"\n") +
          PointEntity("info_player_start", 0, 0, 16));
    const uint8_t *rgb = LuxelAt(E(0, 0, 0), E(0, 0, 1));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb[0], 0);
    EXPECT_NEAR(rgb[1], 200, 1.01);
    EXPECT_EQ(rgb[2], 0);
}

TEST_F(LevelLightTest, SpotlightsLightASpotAndLeaveTheCornersDark)
{
    const std::string aims[] = {
        "\"mangle\" \"0 -90 0\"\n",
        "\"target\" \"below\"\n",
        "\"target\" \"below\"\n\"_softangle\" \"10\"\n",
    };
    for (const std::string &aim : aims) {
        SCOPED_TRACE(aim);
        Build(WorldSpawn(RoomBrushes(-256, -256, 0, 256, 256, 256)) + PointEntity("info_player_start", -200, 200, 32) +
              PointEntity("light", 0, 0, 240, "\"light\" \"600\"\n\"_cone\" \"15\"\n" + aim) +
              PointEntity("info_null", 0, 0, 0, "\"targetname\" \"below\"\n"));
        EXPECT_TRUE(warnings.empty()) << AllWarnings();
        EXPECT_GT(FloorRed(0, 0), 200);
        EXPECT_GT(FloorRed(32, 32), 100);
        for (float x : { -240.0f, 240.0f })
            for (float y : { -240.0f, 240.0f })
                EXPECT_EQ(FloorRed(x, y), 0) << x << " " << y;
        /* Outside the 15-degree cone: tan(15) * 239 = 64 units off the axis. */
        EXPECT_EQ(FloorRed(96, 0), 0);
    }
    /* Without the cone the same light reaches the corners. */
    Build(WorldSpawn(RoomBrushes(-256, -256, 0, 256, 256, 256)) + PointEntity("info_player_start", -200, 200, 32) +
          PointEntity("light", 0, 0, 240, "\"light\" \"600\"\n"));
    EXPECT_GT(FloorRed(-240, -240), 20);
}

TEST_F(LevelLightTest, ATargetNamingNothingIsReported)
{
    Build(SimpleRoom("", PointEntity("light", 0, 0, 100, "\"target\" \"nowhere\"\n")));
    EXPECT_TRUE(Warned("entity 2 (light)", "\"nowhere\" names no entity")) << AllWarnings();
    EXPECT_GT(FloorRed(-112, -112), 20);
}

struct MinimumCase {
    const char *keys;
    int         least;
};

TEST_F(LevelLightTest, MinimumLightRaisesEveryLuxel)
{
    const MinimumCase cases[] = {
        { "\"_minlight\" \"40\"\n", 40 },
        { "\"light\" \"40\"\n", 40 },
        { "\"_minlight\" \"40\"\n\"_minlight_color\" \"1 1 1\"\n", 40 },
    };
    std::string lift = "{\n\"classname\" \"func_plat\"\n\"_minlight\" \"90\"\n" + BoxBrush(0, 0, 0, 32, 32, 8, "lift") + "}\n";
    for (const MinimumCase &c : cases) {
        SCOPED_TRACE(c.keys);
        Build(WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128), c.keys) +
              PointEntity("info_player_start", -96, 96, 32) + PointEntity("light", -100, -100, 100, "\"light\" \"150\"\n") +
              lift);
        EXPECT_TRUE(warnings.empty()) << AllWarnings();
        ASSERT_EQ(data.NumModels, 2);
        for (int32_t m = 0; m < 2; m++) {
            const BspModel &model = data.Models[m];
            std::vector<int32_t> nodes{ model.RootNode };
            int32_t               counted = 0, brighter = 0;
            while (!nodes.empty()) {
                int32_t n = nodes.back();
                nodes.pop_back();
                if (n < 0)
                    continue;
                for (int32_t i = 0; i < data.Nodes[n].NumFaces; i++) {
                    const BspFace &f = data.Faces[data.Nodes[n].FirstFace + i];
                    ASSERT_GE(f.LightOfs, 0);
                    ASSERT_EQ(f.LightStyles[0], 0);
                    for (int32_t k = 0; k < 3 * f.LightWidth * f.LightHeight; k++) {
                        uint8_t b = data.LightData[f.LightOfs + 1 + k];
                        ASSERT_GE(b, m == 0 ? c.least : 90);
                        counted++;
                        brighter += b > (m == 0 ? c.least : 90);
                    }
                }
                nodes.push_back(data.Nodes[n].Children[0]);
                nodes.push_back(data.Nodes[n].Children[1]);
            }
            EXPECT_GT(counted, 30);
            if (m == 0) {
                EXPECT_GT(brighter, 30);
            }
        }
    }
}

struct FalloffCase {
    const char *keys;
    double      expected[3];    /* at 99 units straight below */
};

TEST_F(LevelLightTest, FalloffFormulasScaleAndColour)
{
    const double d = 99;        /* the luxel lies one unit above the floor */
    const FalloffCase cases[] = {
        { "", { 300 - d, 300 - d, 300 - d } },
        { "\"wait\" \"2\"\n", { 300 - 2 * d, 300 - 2 * d, 300 - 2 * d } },
        { "\"radius\" \"400\"\n", { 300 * (1 - d / 400), 300 * (1 - d / 400), 300 * (1 - d / 400) } },
        { "\"delay\" \"1\"\n\"light\" \"100\"\n", { 100 * 128 / d, 100 * 128 / d, 100 * 128 / d } },
        { "\"delay\" \"2\"\n\"light\" \"100\"\n", { 100 * (128 / d) * (128 / d), 100 * (128 / d) * (128 / d),
                                                 100 * (128 / d) * (128 / d) } },
        { "\"delay\" \"2\"\n\"light\" \"50\"\n\"wait\" \"2\"\n", { 50 * (64 / d) * (64 / d), 50 * (64 / d) * (64 / d),
                                                               50 * (64 / d) * (64 / d) } },
        { "\"delay\" \"3\"\n\"light\" \"77\"\n", { 77, 77, 77 } },
        { "\"delay\" \"5\"\n\"light\" \"200\"\n", { 200 / ((d + 128) / 128) / ((d + 128) / 128), 0, 0 } },
        { "\"_color\" \"255 128 0\"\n", { 300 - d, (300 - d) * 128 / 255, 0 } },
        { "\"_color\" \"0.5 1 0.25\"\n", { (300 - d) / 2, 300 - d, (300 - d) / 4 } },
    };
    for (const FalloffCase &c : cases) {
        SCOPED_TRACE(c.keys);
        std::string keys = c.keys;
        if (keys.find("delay\" \"5") != std::string::npos)
            keys += "\"_color\" \"1 0 0\"\n";
        Build(SimpleRoom("", PointEntity("light", 0, 0, 100, keys)));
        const uint8_t *rgb = LuxelAt(E(0, 0, 0), E(0, 0, 1));
        ASSERT_NE(rgb, nullptr);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(rgb[k], fmin(255, c.expected[k]), 1.01) << k;
    }
}

TEST_F(LevelLightTest, AngleScaleWeighsTheIncidence)
{
    /* The luxel 96 units aside of the point below the light. */
    const double d = sqrt(96.0 * 96 + 99 * 99), cosine = 99 / d;
    for (double scale : { 0.0, 0.5, 1.0 }) {
        SCOPED_TRACE(scale);
        Build(SimpleRoom("", PointEntity("light", 0, 0, 100, "\"_anglescale\" \"" + std::to_string(scale) + "\"\n")));
        const uint8_t *rgb = LuxelAt(E(96, 0, 0), E(0, 0, 1));
        ASSERT_NE(rgb, nullptr);
        EXPECT_NEAR(rgb[0], (300 - d) * ((1 - scale) + scale * cosine), 1.01);
    }
}

TEST_F(LevelLightTest, WarningsNameWhatIsWrong)
{
    /* No light at all. */
    Build(SimpleRoom());
    EXPECT_TRUE(Warned("has no light")) << AllWarnings();
    /* A player start inside a pillar, another entity in the open. */
    Build(SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 128, "pillar"), PointEntity("light", 64, 64, 64)) +
          PointEntity("info_player_deathmatch", 0, 0, 24));
    EXPECT_TRUE(Warned("entity 3 (info_player_deathmatch) at (0 0 24)", "inside solid")) << AllWarnings();
    EXPECT_FALSE(Warned("info_player_start")) << AllWarnings();
}

TEST_F(LevelLightTest, OneBounceLightsWhatOnlyTheLitFloorSees)
{
    /* A spotlight straight down: the ceiling gets no direct light, only
       what the bright floor sends back, and only with the bounce. */
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) +
                      PointEntity("info_player_start", -96, 96, 32) +
                      PointEntity("light", 0, 0, 120, "\"light\" \"400\"\n\"mangle\" \"0 -90 0\"\n\"_cone\" \"30\"\n");
    Build(map);
    const uint8_t *ceiling = LuxelAt(E(0, 0, 128), E(0, 0, -1));
    EXPECT_EQ(ceiling, nullptr);    /* no light at all: no lightmap */
    int floor = FloorRed(0, 0), corner = FloorRed(-112, -112);
    EXPECT_GT(floor, 200);
    EXPECT_EQ(corner, 0);
    std::vector<uint8_t> direct = bytes;
    level::LevelOptions options;
    options.bounce = true;
    for (int threads : { 1, 3 }) {
        SCOPED_TRACE(threads);
        options.threads = threads;
        level::LevelResult r;
        ASSERT_TRUE(level::Level_Build(map, options, r)) << r.error;
        if (threads == 1)
            direct = r.bytes;
        EXPECT_TRUE(direct == r.bytes);
    }
    Bsp_Free(&data);
    ASSERT_TRUE(LoadBytes(direct, data));
    ceiling = LuxelAt(E(0, 0, 128), E(0, 0, -1));
    ASSERT_NE(ceiling, nullptr);
    EXPECT_GT(ceiling[0], 5);
    /* The floor's own light is only added to, never taken from. */
    EXPECT_GE(FloorRed(0, 0), floor);
    const uint8_t *wall = LuxelAt(E(-128, 0, 32), E(1, 0, 0));
    ASSERT_NE(wall, nullptr);
    EXPECT_GT(wall[0], 0);
    /* One bounce only: the floor's corner sees no directly lit surface. */
    EXPECT_EQ(FloorRed(-112, -112), 0);
    /* Worldspawn's "_bounce" asks for the same. */
    Build(WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128), "\"_bounce\" \"1\"\n") +
          PointEntity("info_player_start", -96, 96, 32) +
          PointEntity("light", 0, 0, 120, "\"light\" \"400\"\n\"mangle\" \"0 -90 0\"\n\"_cone\" \"30\"\n"));
    ceiling = LuxelAt(E(0, 0, 128), E(0, 0, -1));
    ASSERT_NE(ceiling, nullptr);
    EXPECT_GT(ceiling[0], 5);
}

TEST_F(LevelLightTest, AFaceKeepsItsFirstFourStylesWithAWarning)
{
    std::string lights;
    for (int style : { 9, 0, 4, 2, 7 })
        lights += PointEntity("light", style * 8 - 32, 0, 100, "\"style\" \"" + std::to_string(style) + "\"\n");
    Build(SimpleRoom("", lights));
    EXPECT_TRUE(Warned("lights of more than 4 styles")) << AllWarnings();
    bool floor = false;
    for (int32_t i = 0; i < data.NumFaces; i++) {
        const BspFace &f = data.Faces[i];
        if (FaceNormal(f).Y < 0.99f)
            continue;
        floor = true;
        EXPECT_EQ(f.LightStyles[0], 0);
        EXPECT_EQ(f.LightStyles[1], 2);
        EXPECT_EQ(f.LightStyles[2], 4);
        EXPECT_EQ(f.LightStyles[3], 7);
    }
    EXPECT_TRUE(floor);
}

TEST_F(LevelLightTest, ThreadCountChangesNoByte)
{
    std::string map = SkyRoom("\"_sunlight\" \"150\"\n\"_sun_mangle\" \"30 -60 0\"\n\"_sunlight2\" \"40\"\n") +
                      PointEntity("light", -64, -64, 64, "\"_color\" \"255 0 0\"\n") +
                      PointEntity("light", 64, 64, 100, "\"style\" \"3\"\n\"mangle\" \"0 -70 0\"\n\"_cone\" \"30\"\n") +
                      PointEntity("light", 100, -100, 120, "\"delay\" \"2\"\n");
    Build(map, 1);
    std::vector<uint8_t> one = bytes;
    for (int threads : { 2, 3, 8 }) {
        Build(map, threads);
        EXPECT_TRUE(one == bytes) << threads << " threads";
    }
}

}
