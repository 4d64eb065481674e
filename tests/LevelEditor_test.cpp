/*
 * lantern-level on maps as level editors write them: groups and detail
 * entities, editor layers, special textures, entity angles.  Every map is
 * made here, built, and loaded back through the engine.
 */
#include "WorldTestSupport.h"
#include "Support/Transform.h"
#include "VFileTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>

#include <array>
#include <set>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class LevelEditorTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        if (world)
            World_Free(world);
        Bsp_Free(&data);
        VFS_ReleaseRegistry();
    }

    void Build(const std::string &map)
    {
        level::LevelResult r;
        ASSERT_TRUE(level::Level_Build(map, {}, r)) << r.error;
        bytes = r.bytes;
        warnings = r.warnings;
        ASSERT_TRUE(LoadBytes(bytes, data));
    }

    void MakeWorld()
    {
        world = CreateWorldFromBytes(bytes);
        ASSERT_NE(world, nullptr);
    }

    std::string TextureOf(int32_t face) const
    {
        return data.Textures[data.TexInfos[data.Faces[face].TexInfo].Texture].Name;
    }

    int CountFaces(const std::string &texture) const
    {
        int n = 0;
        for (int32_t i = 0; i < data.NumFaces; i++)
            n += TextureOf(i) == texture;
        return n;
    }

    std::string Entity(const std::string &classname, const std::string &body) const
    {
        return "{\n\"classname\" \"" + classname + "\"\n" + body + "}\n";
    }

    /* A box sweep of the player's size (map axes); true when it hits. */
    bool Sweep(Vec3 from, Vec3 to, uint32_t mask, CollisionResult &r)
    {
        Vec3 mins = { -16, -24, -16 }, maxs = { 16, 32, 16 };
        return World_Collision(world, &mins, &maxs, &from, &to, mask, 0x2, 0, nullptr, nullptr, &r) != 0;
    }

    std::vector<uint8_t>     bytes;
    std::vector<std::string> warnings;
    BspData                  data{};
    World                   *world = nullptr;
};

/* The simple room's east wall (map x 128..144) in an entity of its own. */
std::string RoomWithEastWallIn(const std::string &classname)
{
    std::string walls = RoomBrushes(-128, -128, 0, 128, 128, 128, true);
    return WorldSpawn(walls) + "{\n\"classname\" \"" + classname + "\"\n" +
           BoxBrush(128, -144, 0, 144, 144, 128) + "}\n" + PointEntity("info_player_start", -96, 96, 32);
}

TEST_F(LevelEditorTest, GroupsAndDetailBelongToTheWorld)
{
    for (const char *classname : { "func_group", "func_detail", "func_detail_wall" }) {
        SCOPED_TRACE(classname);
        std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) +
                          Entity(classname, BoxBrush(-16, -16, 0, 16, 16, 64, "pillar")) +
                          PointEntity("info_player_start", -96, 96, 32);
        Build(map);
        EXPECT_EQ(data.NumModels, 1);
        EXPECT_EQ(LeafAtMap(data, 0, 0, 32)->Contents, 1);
        EXPECT_EQ(CountFaces("pillar"), 5);
        /* The grouping entity is not in the level's entities. */
        std::string entities((const char *)data.EntityData, (size_t)data.EntityDataSize);
        EXPECT_EQ(entities.find(classname), std::string::npos);
        Bsp_Free(&data);
    }
}

TEST_F(LevelEditorTest, AGroupedWallSealsAndADetailWallLeaks)
{
    Build(RoomWithEastWallIn("func_group"));
    EXPECT_EQ(LeafAtMap(data, 400, 0, 32)->Contents, 1);   /* outside filled */
    Bsp_Free(&data);

    level::LevelResult r;
    EXPECT_FALSE(level::Level_Build(RoomWithEastWallIn("func_detail"), {}, r));
    EXPECT_NE(r.error.find("leak"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("detail"), std::string::npos) << r.error;
}

TEST_F(LevelEditorTest, DetailDoesNotCutTheStructure)
{
    /* The structural planes at the top of the tree are the same with and
       without a detail pillar: the pillar's planes come only below. */
    auto structure = [](const std::string &map) {
        level::MapFile file;
        std::string    error;
        EXPECT_TRUE(level::Map_Parse(map, file, error));
        std::vector<std::string> warnings;
        level::Level_FoldEntities(file, warnings);
        level::PlaneSet   planes;
        level::TextureSet textures;
        std::vector<level::Brush> brushes;
        for (const level::MapBrush &mb : file.entities[0].brushes) {
            level::Brush b;
            bool         origin;
            std::string  warning;
            if (level::Brush_FromMap(mb, (int)brushes.size(), planes, textures, b, origin, warning))
                brushes.push_back(b);
        }
        for (size_t i = 0; i < brushes.size(); i++)
            brushes[i].original = (int)i;
        level::Tree t;
        level::Tree_Build(t, brushes, planes);
        /* Structural nodes: planes of structural brush sides, top down. */
        std::set<int> structural;
        for (const level::Brush &b : brushes)
            if (!b.detail)
                for (const level::Side &s : b.sides)
                    structural.insert(s.plane & ~1);
        std::vector<std::pair<double, double>> out;    /* (normal . (1,2,3), dist) of each */
        std::vector<int> stack{ t.root };
        bool detailAbove = false;
        while (!stack.empty()) {
            int n = stack.back();
            stack.pop_back();
            const level::Node &node = t.nodes[(size_t)n];
            if (node.IsLeaf())
                continue;
            const level::PlaneD &p = planes[node.plane];
            if (!structural.count(node.plane)) {
                /* Below a detail plane no structural plane may follow. */
                std::vector<int> below{ node.children[0], node.children[1] };
                while (!below.empty()) {
                    int m = below.back();
                    below.pop_back();
                    if (t.nodes[(size_t)m].IsLeaf())
                        continue;
                    detailAbove |= structural.count(t.nodes[(size_t)m].plane) > 0;
                    below.push_back(t.nodes[(size_t)m].children[0]);
                    below.push_back(t.nodes[(size_t)m].children[1]);
                }
                continue;
            }
            out.push_back({ p.normal.x + 2 * p.normal.y + 3 * p.normal.z, p.dist });
            stack.push_back(node.children[1]);
            stack.push_back(node.children[0]);
        }
        EXPECT_FALSE(detailAbove);
        std::sort(out.begin(), out.end());
        return out;
    };
    std::string plain = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) + PointEntity("info_player_start", -96, 96, 32);
    std::string pillar = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) +
                         Entity("func_detail", BoxBrush(-16, -16, 0, 16, 16, 64, "pillar")) +
                         PointEntity("info_player_start", -96, 96, 32);
    EXPECT_EQ(structure(plain), structure(pillar));
}

TEST_F(LevelEditorTest, IllusionaryIsDrawnAndOpenFenceIsSeeThrough)
{
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) +
                      Entity("func_detail_illusionary", BoxBrush(-16, -16, 0, 16, 16, 64, "bush")) +
                      Entity("func_detail_fence", BoxBrush(64, -128, 0, 72, 128, 128, "fence")) +
                      PointEntity("info_player_start", -96, 96, 32);
    Build(map);
    EXPECT_EQ(LeafAtMap(data, 0, 0, 32)->Contents, 0);
    /* Seen from outside and from inside: five sides twice. */
    EXPECT_EQ(CountFaces("bush"), 10);
    EXPECT_EQ(LeafAtMap(data, 68, 0, 32)->Contents, 2);
    int fence = 0;
    for (int32_t i = 0; i < data.NumFaces; i++)
        if (TextureOf(i) == "fence") {
            fence++;
            EXPECT_TRUE(data.TexInfos[data.Faces[i].TexInfo].Flags & 0x10);
        }
    EXPECT_GT(fence, 0);
}

TEST_F(LevelEditorTest, LayersLeftOutOfTheBuildAreLeftOut)
{
    std::string layer = "{\n\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_layer\"\n\"_tb_name\" \"Notes\"\n"
                        "\"_tb_id\" \"7\"\n\"_tb_layer_omit_from_export\" \"1\"\n" +
                        BoxBrush(-16, -16, 0, 16, 16, 64, "note") + "}\n";
    std::string group = "{\n\"classname\" \"func_group\"\n\"_tb_type\" \"_tb_group\"\n\"_tb_id\" \"9\"\n"
                        "\"_tb_layer\" \"7\"\n" + BoxBrush(32, 32, 0, 48, 48, 64, "note") + "}\n";
    std::string inGroup = "{\n\"classname\" \"light\"\n\"origin\" \"0 0 100\"\n\"_tb_group\" \"9\"\n}\n";
    std::string inLayer = "{\n\"classname\" \"func_wall\"\n\"_tb_layer\" \"7\"\n" + BoxBrush(-64, -64, 0, -48, -48, 64, "note") + "}\n";
    Build(WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) + layer + group + inGroup + inLayer +
          PointEntity("info_player_start", -96, 96, 32));
    EXPECT_EQ(CountFaces("note"), 0);
    EXPECT_EQ(data.NumModels, 1);
    std::string entities((const char *)data.EntityData, (size_t)data.EntityDataSize);
    EXPECT_EQ(entities.find("light"), std::string::npos);
}

TEST_F(LevelEditorTest, AnglesTurnIntoTheEnginesAxes)
{
    struct Case {
        const char *classname, *key, *value;
        Vec3        facing;     /* engine axes: where +X of the entity turns */
    } cases[] = {
        { "info_null", "angles", "0 90 0", { 0, 0, -1 } },        /* map +Y */
        { "info_null", "angles", "0 0 0", { 1, 0, 0 } },
        { "info_null", "angles", "90 0 0", { 0, 1, 0 } },         /* pitched up: map +Z */
        { "info_intermission", "mangle", "0 180 0", { -1, 0, 0 } },
        { "light_spot", "mangle", "270 0 0", { 0, 0, 1 } },       /* lights: yaw first, map -Y */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        level::MapEntity e;
        e.pairs = { { "classname", c.classname }, { c.key, c.value } };
        std::string out;
        ASSERT_TRUE(level::Entity_TurnAngles(e, c.key, c.value, out));
        Vec3 a;
        ASSERT_EQ(sscanf(out.c_str(), "%f %f %f", &a.X, &a.Y, &a.Z), 3);
        Transform x;
        Vec3 radians = { a.X * (float)M_PI / 180, a.Y * (float)M_PI / 180, a.Z * (float)M_PI / 180 };
        Transform_SetEulerAngles(&x, &radians);
        /* Column 0: the image of +X. */
        EXPECT_NEAR(x.M[0][0], c.facing.X, 1e-4);
        EXPECT_NEAR(x.M[1][0], c.facing.Y, 1e-4);
        EXPECT_NEAR(x.M[2][0], c.facing.Z, 1e-4);
    }
    std::string unused;
    level::MapEntity e;
    EXPECT_FALSE(level::Entity_TurnAngles(e, "angle", "90", unused));
    /* Written into the level's entities. */
    Build(SimpleRoom("", PointEntity("info_null", 0, 0, 32, "\"angles\" \"90 0 0\"\n")));
    std::string entities((const char *)data.EntityData, (size_t)data.EntityDataSize);
    EXPECT_EQ(entities.find("90 0 0"), std::string::npos);
    EXPECT_NE(entities.find("0 0 90"), std::string::npos);
}

TEST_F(LevelEditorTest, HintSplitsAndIsNeitherDrawnNorSolid)
{
    /* A hint plane across the room at map x = 32: the brush's -X face. */
    std::string hint = BoxBrush(32, -128, 0, 40, 128, 128, "skip");
    size_t      line = hint.find('\n', hint.find('\n') + 1);   /* after "{" and the +X face */
    hint.replace(hint.find("skip", line), 4, "hint");
    Build(SimpleRoom(hint));
    EXPECT_EQ(CountFaces("hint"), 0);
    EXPECT_EQ(CountFaces("skip"), 0);
    EXPECT_EQ(LeafAtMap(data, 36, 0, 32)->Contents, 0);
    bool split = false, skipSplit = false;
    for (int32_t i = 0; i < data.NumNodes; i++) {
        const Plane &p = data.Planes[data.Nodes[i].PlaneNum];
        split |= p.Normal.X == 1 && p.Dist == 32;
        skipSplit |= p.Normal.X == 1 && p.Dist == 40;
    }
    EXPECT_TRUE(split);
    EXPECT_FALSE(skipSplit);
}

TEST_F(LevelEditorTest, ClipStopsThePlayerAndNothingElse)
{
    /* A clip wall across the room at map x 0..16. */
    Build(SimpleRoom(BoxBrush(0, -128, 0, 16, 128, 128, "clip")));
    EXPECT_EQ(CountFaces("clip"), 0);
    EXPECT_EQ(LeafAtMap(data, 8, 0, 32)->Contents, 0x20000);
    MakeWorld();
    CollisionResult r;
    EXPECT_TRUE(Sweep(MapPoint(-64, 0, 40), MapPoint(64, 0, 40), WORLD_CONTENTS_PLAYER, r));
    EXPECT_NEAR(r.Impact.X, -16, 0.5);
    EXPECT_FALSE(Sweep(MapPoint(-64, 0, 40), MapPoint(64, 0, 40), WORLD_CONTENTS_SOLID, r));
    Vec3 a = MapPoint(-64, 0, 40), b = MapPoint(64, 0, 40);
    EXPECT_FALSE(World_RayBlocked(world, &a, &b));
}

TEST_F(LevelEditorTest, AByteOrderMarkIsAccepted)
{
    Build("\xEF\xBB\xBF" + SimpleRoom());
    EXPECT_EQ(data.NumModels, 1);
}

/* lantern-level run as a mapper runs it, in a directory of its own. */
class LevelProgramTest : public ::testing::Test {
protected:
    /* Writes the map, runs the builder with --quiet; the exit code, and
       the lines it wrote to stderr. */
    int Run(const std::string &map, const std::string &args, std::vector<std::string> &lines)
    {
        Write("level.map", map);
        std::string command = std::string(LANTERN_LEVEL) + " " + args + " --quiet 2> " + (dir / "stderr.txt");
        int status = system(("cd " + dir.Path() + " && " + command).c_str());
        lines.clear();
        std::string text = ReadFileText(dir / "stderr.txt"), line;
        for (char c : text)
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Write(const std::string &name, const std::string &text)
    {
        FILE *f = fopen((dir / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }

    bool Exists(const std::string &name) const { return access((dir / name).c_str(), F_OK) == 0; }

    TempDirectory dir;
};

std::string WithMotion(const std::string &name)
{
    return SimpleRoom("", "{\n\"classname\" \"func_plat\"\n\"motion\" \"" + name + "\"\n" +
                              BoxBrush(0, 0, 0, 32, 32, 8, "lift") + "}\n");
}

TEST_F(LevelProgramTest, UnsafeInputGivesOneLineAndNothingWritten)
{
    std::string huge = SimpleRoom(BoxBrush(0, 0, 0, 16, 16, 16));
    huge.replace(huge.rfind("( 16 "), 5, "( 1e200 ");
    std::string axes = SimpleRoom("{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) wall [ 1000 0 0 0 ] [ 0 -1000 0 0 ] 0 1 1\n"
                                  "( 0 0 16 ) ( 1 0 16 ) ( 0 1 16 ) wall [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                                  "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                                  "( 16 0 0 ) ( 16 1 0 ) ( 16 0 1 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                                  "( 0 0 0 ) ( 1 0 0 ) ( 0 0 1 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                                  "( 0 16 0 ) ( 0 16 1 ) ( 1 16 0 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n}\n");
    Write("notes.txt", "not a motion\n");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink("level.map", (dir / "alias.map").c_str()), 0);
    struct Case {
        const char *what;
        std::string map, args, mention;
    } cases[] = {
        { "output is the input", SimpleRoom(), "level.map level.map", "the map itself" },
        { "output is the input by another path", SimpleRoom(), "level.map sub/../level.map", "the map itself" },
        { "output is a link to the input", SimpleRoom(), "level.map alias.map", "the map itself" },
        { "motion names a device", WithMotion("/dev/zero"), "level.map out.lbsp", "/dev/zero" },
        { "motion leaves the map's folder", WithMotion("../level.map"), "level.map out.lbsp", "folder" },
        { "motion names a folder", WithMotion("sub"), "level.map out.lbsp", "not a regular file" },
        { "motion names no motion", WithMotion("notes.txt"), "level.map out.lbsp", "not a motion" },
        { "absurd coordinate", huge, "level.map out.lbsp", "1e+200" },
        { "absurd texture axes", axes, "level.map out.lbsp", "texture axis of length 1000" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        EXPECT_EQ(Run(c.map, c.args, lines), 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.mention), std::string::npos) << lines[0];
        EXPECT_FALSE(Exists("out.lbsp"));
        EXPECT_EQ(ReadFileText(dir / "level.map"), c.map);
    }
    /* The coordinate and the axes are named with the brush's line. */
    std::vector<std::string> lines;
    Run(huge, "level.map out.lbsp", lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("brush"), std::string::npos);
    EXPECT_NE(lines[0].find("line "), std::string::npos);
}

TEST_F(LevelProgramTest, ALeakWritesAPointFileFromTheEntityToTheOutside)
{
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128, true)) +
                      PointEntity("info_player_start", -96, 96, 32);
    std::vector<std::string> lines;
    EXPECT_EQ(Run(map, "level.map out.lbsp", lines), 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("point file level.pts"), std::string::npos) << lines[0];
    EXPECT_FALSE(Exists("out.lbsp"));
    std::string text = ReadFileText(dir / "level.pts");
    std::vector<std::array<double, 3>> points;
    size_t at = 0;
    while (at < text.size()) {
        std::array<double, 3> p;
        ASSERT_EQ(sscanf(text.c_str() + at, "%lf %lf %lf", &p[0], &p[1], &p[2]), 3);
        points.push_back(p);
        at = text.find('\n', at) + 1;
        ASSERT_NE(at, 0u);
    }
    ASSERT_GE(points.size(), 3u);
    EXPECT_NEAR(points.front()[0], -96, 0.01);
    EXPECT_NEAR(points.front()[1], 96, 0.01);
    EXPECT_NEAR(points.front()[2], 32, 0.01);
    /* Outside every brush (they reach x, y -144..144, z -16..144). */
    const std::array<double, 3> &last = points.back();
    EXPECT_TRUE(fabs(last[0]) > 144 || fabs(last[1]) > 144 || last[2] < -16 || last[2] > 144)
        << last[0] << " " << last[1] << " " << last[2];
    /* Dense: no two neighbours more than 8 units apart. */
    for (size_t i = 1; i < points.size(); i++) {
        double d = 0;
        for (int k = 0; k < 3; k++)
            d += (points[i][k] - points[i - 1][k]) * (points[i][k] - points[i - 1][k]);
        EXPECT_LE(sqrt(d), 8.0) << "point " << i;
    }
}

TEST_F(LevelProgramTest, RepeatedWarningsComeOnce)
{
    /* Twenty brushes with a face of three points in a line. */
    std::string bad;
    for (int i = 0; i < 20; i++) {
        std::string b = BoxBrush(-100 + 8 * i, 0, 0, -96 + 8 * i, 4, 4);
        b.insert(2, "( 0 0 0 ) ( 1 0 0 ) ( 2 0 0 ) wall 0 0 0 1 1\n");
        bad += b;
    }
    level::LevelResult r;
    ASSERT_TRUE(level::Level_Build(SimpleRoom(bad), {}, r)) << r.error;
    int alike = 0;
    for (const std::string &w : r.warnings)
        if (w.find("three points in a line") != std::string::npos) {
            alike++;
            EXPECT_NE(w.find("19 more like this"), std::string::npos) << w;
        }
    EXPECT_EQ(alike, 1);
}

}
