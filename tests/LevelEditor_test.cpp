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

using level::V3;

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Adds an engine World made from the last build's bytes, freed before the base class tears down
// the rest.
class LevelEditorTest : public BuiltLevelTest {
protected:
    void TearDown() override
    {
        if (world)
            World_Free(world);
        BuiltLevelTest::TearDown();
    }

    // Loads the bytes of the preceding Build, so a Build must come first.
    void MakeWorld()
    {
        world = CreateWorldFromBytes(bytes);
        ASSERT_NE(world, nullptr);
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
        // Returns true on any hit, with the impact left in r.
        Vec3 mins = { -16, -24, -16 }, maxs = { 16, 32, 16 };
        return World_Collision(world, &mins, &maxs, &from, &to, mask, 0x2, 0, nullptr, nullptr, &r) != 0;
    }

    World *world = nullptr;
};

/* The simple room's east wall (map x 128..144) in an entity of its own. */
std::string RoomWithEastWallIn(const std::string &classname)
{
    // The room with final argument true leaks on its own (see the leak tests), so only the box at
    // map x 128..144, y -144..144 can seal it.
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
        // Grouping and detail brushes fold into the world: one model, a solid pillar centre
        // (contents 1), and five drawn pillar faces.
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
    // Map x 400 lies beyond the east wall; finding it filled solid shows the grouped wall sealed
    // the room.
    EXPECT_EQ(LeafAtMap(data, 400, 0, 32)->Contents, 1);   /* outside filled */
    Bsp_Free(&data);

    level::LevelResult r;
    // As detail, the same wall fails the build with an error naming both the leak and detail.
    EXPECT_FALSE(level::Level_Build(RoomWithEastWallIn("func_detail"), {}, r));
    EXPECT_NE(r.error.find("leak"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("detail"), std::string::npos) << r.error;
}

TEST_F(LevelEditorTest, DetailDoesNotCutTheStructure)
{
    /* The structural planes at the top of the tree are the same with and
       without a detail pillar: the pillar's planes come only below. */
    auto structure = [](const std::string &map) {
        // Runs the builder's steps by hand up to the tree: parse, fold grouping and detail
        // entities into entity 0, convert each world brush, and build the tree. Brushes that fail
        // to convert are dropped.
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
        // Planes come in pairs whose low bit marks the facing. Clearing it gives one number per
        // plane, the form node.plane is compared in.
        for (const level::Brush &b : brushes)
            if (!b.detail)
                for (const level::Side &s : b.sides)
                    structural.insert(s.plane & ~1);
        // The walk descends only through structural nodes. At a detail node it scans the whole
        // subtree for a structural plane, which must not appear, and goes no deeper.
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
            // x + 2y + 3z tells the axis normals apart (+X 1, -Y -2, +Z 3), and with dist it
            // identifies each plane. Sorting removes the walk's order from the comparison.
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
    // Equal lists mean the pillar added no plane among the structural ones.
    EXPECT_EQ(structure(plain), structure(pillar));
}

TEST_F(LevelEditorTest, IllusionaryIsDrawnAndOpenFenceIsSeeThrough)
{
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128)) +
                      Entity("func_detail_illusionary", BoxBrush(-16, -16, 0, 16, 16, 64, "bush")) +
                      Entity("func_detail_fence", BoxBrush(64, -128, 0, 72, 128, 128, "fence")) +
                      PointEntity("info_player_start", -96, 96, 32);
    Build(map);
    // Illusionary brushes are not solid: the pillar's centre is empty (contents 0), yet its faces
    // are drawn.
    EXPECT_EQ(LeafAtMap(data, 0, 0, 32)->Contents, 0);
    /* Seen from outside and from inside: five sides twice. */
    EXPECT_EQ(CountFaces("bush"), 10);
    // Inside the fence, at map x 68, contents are 2. Every fence face carries texinfo flag 0x10,
    // the flag the corner-limit test counts as see-through.
    EXPECT_EQ(LeafAtMap(data, 68, 0, 32)->Contents, 2);
    int fence = 0;
    for (int32_t i = 0; i < data.NumFaces; i++)
        if (TextureOf(i) == "fence") {
            fence++;
            EXPECT_TRUE(data.TexInfos[data.Faces[i].TexInfo].Flags & 0x10);
        }
    EXPECT_GT(fence, 0);
}

// The omitted layer takes with it its own brushes, its group, the light in that group and the
// func_wall in the layer. The checks are: no note faces, no second model, no light entity.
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
    // Each case turns the value, converts the result from degrees to radians, and checks where the
    // rotation sends +X. The cases show map +Y as engine -Z and map +Z as engine +Y.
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
    // An empty entity refuses the key "angle", and also refuses values that are not finite.
    level::MapEntity e;
    EXPECT_FALSE(level::Entity_TurnAngles(e, "angle", "90", unused));
    /* numbers that are not finite are kept as written, never turned into "nan" */
    EXPECT_FALSE(level::Entity_TurnAngles(e, "angles", "nan 0 0", unused));
    EXPECT_FALSE(level::Entity_TurnAngles(e, "mangle", "0 inf 0", unused));
    /* Written into the level's entities. */
    Build(SimpleRoom("", PointEntity("info_null", 0, 0, 32, "\"angles\" \"90 0 0\"\n")));
    std::string entities((const char *)data.EntityData, (size_t)data.EntityDataSize);
    EXPECT_EQ(entities.find("90 0 0"), std::string::npos);
    EXPECT_NE(entities.find("0 0 90"), std::string::npos);
}

TEST_F(LevelEditorTest, HintSplitsAndIsNeitherDrawnNorSolid)
{
    /* A hint plane across the room at map x = 32: the brush's -X face; the
       others are "skip" and "hintskip". */
    std::string hint = BoxBrush(32, -128, 0, 40, 128, 128, "skip");
    // All six faces start as "skip". The first becomes "hintskip", and line marks the end of that
    // face's line, so the next "skip" found, on the second face, becomes "hint".
    hint.replace(hint.find("skip"), 4, "hintskip");
    size_t      line = hint.find('\n', hint.find('\n') + 1);   /* after "{" and the +X face */
    hint.replace(hint.find("skip", line), 4, "hint");
    Build(SimpleRoom(hint));
    EXPECT_EQ(CountFaces("hint"), 0);
    EXPECT_EQ(CountFaces("skip"), 0);
    EXPECT_EQ(CountFaces("hintskip"), 0);
    EXPECT_EQ(LeafAtMap(data, 36, 0, 32)->Contents, 0);
    bool split = false, skipSplit = false;
    for (int32_t i = 0; i < data.NumNodes; i++) {
        const Plane &p = data.Planes[data.Nodes[i].PlaneNum];
        // Nodes split on map x = 32, the hint face, but not on x = 40, the hintskip face. No face
        // of the three textures is drawn, and the brush's inside is empty.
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
    // The clip brush fills with contents 0x20000 and draws nothing.
    EXPECT_EQ(LeafAtMap(data, 8, 0, 32)->Contents, 0x20000);
    MakeWorld();
    CollisionResult r;
    EXPECT_TRUE(Sweep(MapPoint(-64, 0, 40), MapPoint(64, 0, 40), WORLD_CONTENTS_PLAYER, r));
    // The box's 16-unit half-width stops its centre at map x -16, against the clip face at 0.
    EXPECT_NEAR(r.Impact.X, -16, 0.5);
    // Solid-only sweeps and sight rays pass straight through clip.
    EXPECT_FALSE(Sweep(MapPoint(-64, 0, 40), MapPoint(64, 0, 40), WORLD_CONTENTS_SOLID, r));
    Vec3 a = MapPoint(-64, 0, 40), b = MapPoint(64, 0, 40);
    EXPECT_FALSE(World_RayBlocked(world, &a, &b));
}

TEST_F(LevelEditorTest, AByteOrderMarkIsAccepted)
{
    // A leading UTF-8 byte order mark is skipped.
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
        // Runs inside dir, so relative paths in args and in the map resolve there. Text after the
        // last newline of stderr is not kept as a line. Returns the exit status, or -1 if the
        // builder did not exit normally.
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

// A func_plat whose motion key names the given path.
std::string WithMotion(const std::string &name)
{
    return SimpleRoom("", "{\n\"classname\" \"func_plat\"\n\"motion\" \"" + name + "\"\n" +
                              BoxBrush(0, 0, 0, 32, 32, 8, "lift") + "}\n");
}

// Every case must exit 1, write exactly one stderr line naming its cause, create no out.lbsp, and
// leave level.map byte for byte as written. The last check matters for cases whose output path is
// the map.
TEST_F(LevelProgramTest, UnsafeInputGivesOneLineAndNothingWritten)
{
    std::string huge = SimpleRoom(BoxBrush(0, 0, 0, 16, 16, 16));
    // The last "( 16 " in the map text becomes "( 1e200 ", giving one absurd coordinate.
    huge.replace(huge.rfind("( 16 "), 5, "( 1e200 ");
    // A 16-unit box whose first face has texture axes of length 1000.
    std::string axes = SimpleRoom("{\n( 0 0 0 ) ( 0 1 0 ) ( 1 0 0 ) wall [ 1000 0 0 0 ] [ 0 -1000 0 0 ] 0 1 1\n"
                                  "( 0 0 16 ) ( 1 0 16 ) ( 0 1 16 ) wall [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                                  "( 0 0 0 ) ( 0 0 1 ) ( 0 1 0 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                                  "( 16 0 0 ) ( 16 1 0 ) ( 16 0 1 ) wall [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                                  "( 0 0 0 ) ( 1 0 0 ) ( 0 0 1 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                                  "( 0 16 0 ) ( 0 16 1 ) ( 1 16 0 ) wall [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n}\n");
    // Targets for the motion cases: a text file that is not a motion, a folder, and a link to the
    // map.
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
    // Builds the huge-coordinate map again to check that its single line names the brush and a
    // line.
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
    // A leak fails the build, names the point file and writes no level.
    EXPECT_NE(lines[0].find("point file level.pts"), std::string::npos) << lines[0];
    EXPECT_FALSE(Exists("out.lbsp"));
    std::string text = ReadFileText(dir / "level.pts");
    std::vector<std::array<double, 3>> points;
    size_t at = 0;
    while (at < text.size()) {
        std::array<double, 3> p;
        ASSERT_EQ(sscanf(text.c_str() + at, "%lf %lf %lf", &p[0], &p[1], &p[2]), 3);
        points.push_back(p);
        // On a last line without a newline, find returns npos, and npos + 1 wraps to 0, which the
        // next assert catches.
        at = text.find('\n', at) + 1;
        ASSERT_NE(at, 0u);
    }
    ASSERT_GE(points.size(), 3u);
    EXPECT_NEAR(points.front()[0], -96, 0.01);
    EXPECT_NEAR(points.front()[1], 96, 0.01);
    EXPECT_NEAR(points.front()[2], 32, 0.01);
    /* Outside every brush (they reach x, y -144..144, z -16..144). */
    const std::array<double, 3> &last = points.back();
    // The first point sits at the player start and the last beyond every brush in some axis, so
    // the file traces a path from the entity to the outside.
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

TEST_F(LevelProgramTest, WithLeakOkALeakingLevelIsWrittenWithItsPointFile)
{
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128, true)) +
                      PointEntity("info_player_start", -96, 96, 32);
    std::vector<std::string> lines;
    // With --leak-ok the same map exits 0, writes both the level and the point file, and the level
    // loads.
    EXPECT_EQ(Run(map, "level.map out.lbsp --leak-ok", lines), 0);
    EXPECT_TRUE(Exists("out.lbsp"));
    EXPECT_TRUE(Exists("level.pts"));
    BspData data{};
    std::string bytes = ReadFileText(dir / "out.lbsp");
    ASSERT_TRUE(LoadBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()), data));
    Bsp_Free(&data);
    VFS_ReleaseRegistry();
}

TEST_F(LevelProgramTest, RepeatedWarningsComeOnce)
{
    /* Twenty brushes with a face of three points in a line. */
    std::string bad;
    for (int i = 0; i < 20; i++) {
        std::string b = BoxBrush(-100 + 8 * i, 0, 0, -96 + 8 * i, 4, 4);
        // Inserting at offset 2, just after "{\n", makes the first face of each brush one whose
        // three points lie on the x axis.
        b.insert(2, "( 0 0 0 ) ( 1 0 0 ) ( 2 0 0 ) wall 0 0 0 1 1\n");
        bad += b;
    }
    level::LevelResult r;
    ASSERT_TRUE(level::Level_Build(SimpleRoom(bad), {}, r)) << r.error;
    int alike = 0;
    for (const std::string &w : r.warnings)
        if (w.find("three points in a line") != std::string::npos) {
            alike++;
            // The twenty alike warnings fold into one line: the first plus 19 more.
            EXPECT_NE(w.find("19 more like this"), std::string::npos) << w;
        }
    EXPECT_EQ(alike, 1);
}

/* Corners of a model's faces that lie inside an edge of another face of
   the same model: the cracks T-junctions leave. */
int CountTJunctions(const BspData &d, int32_t model)
{
    // Collects the model's faces down its node tree; negative children are leaves and end a
    // branch.
    std::vector<int32_t> faces, stack{ d.Models[model].RootNode };
    while (!stack.empty()) {
        int32_t n = stack.back();
        stack.pop_back();
        if (n < 0)
            continue;
        for (int32_t f = d.Nodes[n].FirstFace; f < d.Nodes[n].FirstFace + d.Nodes[n].NumFaces; f++)
            faces.push_back(f);
        stack.push_back(d.Nodes[n].Children[0]);
        stack.push_back(d.Nodes[n].Children[1]);
    }
    // Corners are vertex indices gathered from every face's corner list.
    std::set<int32_t> corners;
    for (int32_t f : faces)
        for (int32_t i = 0; i < d.Faces[f].NumVerts; i++)
            corners.insert(d.VertIndices[d.Faces[f].FirstVert + i]);
    int count = 0;
    for (int32_t f : faces) {
        const BspFace &face = d.Faces[f];
        for (int32_t i = 0; i < face.NumVerts; i++) {
            const Vec3 &a = d.Vertices[d.VertIndices[face.FirstVert + i]];
            const Vec3 &b = d.Vertices[d.VertIndices[face.FirstVert + (i + 1) % face.NumVerts]];
            double dx = b.X - a.X, dy = b.Y - a.Y, dz = b.Z - a.Z, length = sqrt(dx * dx + dy * dy + dz * dz);
            // Skips edges shorter than 0.2. s is a corner's distance along the edge from a. A
            // corner counts only if it lies more than 0.1 inside both ends and within 0.05 of the
            // line. Edge (0,0,0)-(10,0,0) with corner (5,0,0.01) gives s = 5 and distance 0.01, so
            // it counts.
            if (length < 0.2)
                continue;
            for (int32_t c : corners) {
                const Vec3 &v = d.Vertices[c];
                double s = ((v.X - a.X) * dx + (v.Y - a.Y) * dy + (v.Z - a.Z) * dz) / length;
                if (s < 0.1 || s > length - 0.1)
                    continue;
                double px = a.X + dx * s / length - v.X, py = a.Y + dy * s / length - v.Y, pz = a.Z + dz * s / length - v.Z;
                count += sqrt(px * px + py * py + pz * pz) < 0.05;
            }
        }
    }
    return count;
}

/* Steps at several heights along a room: faces meet in many T-junctions. */
std::string StepsMap()
{
    // Six steps, each 40 wide, shifting 40 along x and growing 16 deeper and 12 higher per step,
    // plus two adjoining pillars, so faces of unequal size meet along shared edges.
    std::string steps;
    for (int i = 0; i < 6; i++)
        steps += BoxBrush(-128 + 40 * i, -128, 0, -88 + 40 * i, -40 + 16 * i, 8 + 12 * i, "step");
    steps += BoxBrush(-40, 0, 0, 24, 64, 100, "pillar") + BoxBrush(-60, 20, 0, -40, 40, 40, "pillar");
    return SimpleRoom(steps);
}

TEST_F(LevelEditorTest, NoTJunctionRemains)
{
    // The generated steps plus two sample maps read by name, each checked in every model.
    std::vector<std::string> maps = { StepsMap(), ReadMapText("showcase"), ReadMapText("tworooms") };
    for (const std::string &map : maps) {
        Build(map);
        for (int32_t m = 0; m < data.NumModels; m++)
            EXPECT_EQ(CountTJunctions(data, m), 0) << "model " << m;
        Bsp_Free(&data);
    }
}

/* Faces on one node of a one-node tree, as portal pieces come. */
struct PieceTree {
    // One model whose tree has three nodes: node 0 splits on the floor plane and has children 1
    // and 2. level is declared before model, so it exists when the constructor adds the model and
    // then binds the reference to it.
    level::Level level;
    level::Model &model;
    int           floor, wall;

    PieceTree() : model((level.models.emplace_back(), level.models[0]))
    {
        // Find returns a plane number whose low bit is the facing; nodes and faces store it
        // cleared, and the face keeps the bit as side. The cases use texinfo 0 and 1 for the two
        // texinfos added.
        floor = level.planes.Find({ 0, 1, 0 }, 0);
        level::TexInfo ti;
        ti.uvec = { 1, 0, 0 };
        ti.vvec = { 0, 0, 1 };
        ti.texture = level.textures.Texture("floor");
        level.textures.Add(ti);
        ti.texture = level.textures.Texture("other");
        level.textures.Add(ti);
        model.tree.nodes.resize(3);
        model.tree.nodes[0].plane = floor & ~1;
        model.tree.nodes[0].children[0] = 1;
        model.tree.nodes[0].children[1] = 2;
        model.tree.root = 0;
        wall = 0;
    }

    /* A rectangle x0..x1, z0..z1 on the floor, seen from above. */
    void Add(double x0, double z0, double x1, double z1, int texinfo = 0)
    {
        // Each rectangle becomes a face on y = 0, listed once in node 0's faces and once in leaf
        // 1's leafFaces.
        level::Face f;
        /* counter-clockwise seen from +Y */
        f.winding = { { x0, 0, z0 }, { x0, 0, z1 }, { x1, 0, z1 }, { x1, 0, z0 } };
        f.plane = floor & ~1;
        f.side = floor & 1;
        f.texinfo = texinfo;
        model.tree.faces.push_back(f);
        int index = (int)model.tree.faces.size() - 1;
        model.tree.nodes[0].faces.push_back(index);
        model.tree.nodes[1].leafFaces.push_back(index);
    }

    double Area(int texinfo) const
    {
        double a = 0;
        for (const level::Face &f : model.tree.faces)
            if (f.texinfo == texinfo)
                a += level::WindingArea(f.winding);
        return a;
    }
};

TEST_F(LevelEditorTest, MergedFacesCoverTheSameArea)
{
    struct Case {
        const char *what;
        std::vector<std::array<double, 5>> pieces;      /* x0 z0 x1 z1 texinfo */
        size_t faces;
    } cases[] = {
        { "a grid of pieces", {}, 1 },
        { "pieces meeting in a T-junction", { { 0, 0, 64, 32, 0 }, { 0, 32, 32, 64, 0 }, { 32, 32, 64, 64, 0 } }, 1 },
        { "an L shape stays two convex faces", { { 0, 0, 64, 32, 0 }, { 0, 32, 32, 64, 0 } }, 2 },
        { "another texture is not merged", { { 0, 0, 32, 32, 0 }, { 32, 0, 64, 32, 1 } }, 2 },
        { "pieces apart stay apart", { { 0, 0, 32, 32, 0 }, { 64, 0, 96, 32, 0 } }, 2 },
    };
    // Case 0 is filled here: a 4 x 4 grid of 16-unit squares covering 64 x 64, which must merge
    // into one face.
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            cases[0].pieces.push_back({ 16.0 * i, 16.0 * j, 16.0 * i + 16, 16.0 * j + 16, 0 });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PieceTree t;
        for (const auto &p : c.pieces)
            t.Add(p[0], p[1], p[2], p[3], (int)p[4]);
        double before[2] = { t.Area(0), t.Area(1) };
        // T-junctions are fixed before faces merge. Each texture's area must survive both steps,
        // and the node and leaf lists must shrink to the merged faces.
        level::Level_FixTJunctions(t.level, t.model);
        level::Level_MergeFaces(t.level, t.model);
        EXPECT_EQ(t.model.tree.faces.size(), c.faces);
        EXPECT_NEAR(t.Area(0), before[0], 1e-6);
        EXPECT_NEAR(t.Area(1), before[1], 1e-6);
        /* The node and the leaf hold every face once. */
        EXPECT_EQ(t.model.tree.nodes[0].faces.size(), c.faces);
        EXPECT_EQ(t.model.tree.nodes[1].leafFaces.size(), c.faces);
    }
}

TEST_F(LevelEditorTest, FacesKeepWithinTheCornerLimits)
{
    /* A 36-sided pillar and a 24-sided water prism: their tops are cut. */
    auto prism = [](int sides, double radius, double z0, double z1, const std::string &texture) {
        // Builds one vertical face per side around the z axis, each through its edge's corner at
        // z0 and z1 and the next corner at z0, plus top and bottom planes.
        std::string b = "{\n";
        char        line[256];
        for (int i = 0; i < sides; i++) {
            double a0 = 2 * M_PI * i / sides, a1 = 2 * M_PI * (i + 1) / sides;
            double x0 = radius * cos(a0), y0 = radius * sin(a0), x1 = radius * cos(a1), y1 = radius * sin(a1);
            snprintf(line, sizeof(line), "( %.6f %.6f %g ) ( %.6f %.6f %g ) ( %.6f %.6f %g ) %s 0 0 0 1 1\n", x0, y0, z0, x0,
                     y0, z1, x1, y1, z0, texture.c_str());
            b += line;
        }
        snprintf(line, sizeof(line), "( 1 0 %g ) ( 0 0 %g ) ( 0 1 %g ) %s 0 0 0 1 1\n", z1, z1, z1, texture.c_str());
        b += line;
        snprintf(line, sizeof(line), "( 0 1 %g ) ( 0 0 %g ) ( 1 0 %g ) %s 0 0 0 1 1\n", z0, z0, z0, texture.c_str());
        b += line;
        return b + "}\n";
    };
    std::string brushes = prism(36, 40, 0, 64, "pillar");
    std::string water = prism(24, 24, 0, 48, "*water");
    // The water prism sits in a func_wall, so it is its own model.
    Build(WorldSpawn(RoomBrushes(-256, -256, 0, 256, 256, 128) + brushes + "") +
          "{\n\"classname\" \"func_wall\"\n" + water + "}\n" + PointEntity("info_player_start", -200, 200, 32));
    int pillarTop = 0, waterTop = 0;
    for (int32_t i = 0; i < data.NumFaces; i++) {
        const BspFace &f = data.Faces[i];
        bool seeThrough = data.TexInfos[f.TexInfo].Flags & 0x10;
        // See-through faces (flag 0x10) may have at most 16 corners and other faces 30. The
        // 36-corner pillar top and the 24-corner water top must therefore each be cut into at
        // least two faces. Normal.Y == 1 picks out the tops.
        EXPECT_LE(f.NumVerts, seeThrough ? 16 : 30) << TextureOf(i);
        const Plane &p = data.Planes[f.PlaneNum];
        if (p.Normal.Y == 1 && TextureOf(i) == "pillar")
            pillarTop++;
        if (p.Normal.Y == 1 && TextureOf(i) == "*water")
            waterTop++;
    }
    EXPECT_GE(pillarTop, 2);
    EXPECT_GE(waterTop, 2);
}

TEST_F(LevelEditorTest, ALevelPastAnEngineLimitFailsNamingIt)
{
    std::string water = SimpleRoom(BoxBrush(0, 0, 0, 64, 64, 32, "*water"));
    struct Case {
        const char *what;
        std::string map;
        level::LevelLimits limits;
        const char *mention;
    } cases[] = {
        { "texture handles", water, { 10, 255, 255 }, "texture handles" },
        { "areas", TwoRoomsMap(), { 20000, 1, 255 }, "2 areas" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        level::LevelOptions options;
        level::LevelResult  r;
        // Building first with default limits shows that the failure that follows comes only from
        // the tightened limits. A failed build leaves no bytes.
        ASSERT_TRUE(level::Level_Build(c.map, options, r)) << r.error;
        options.limits = c.limits;
        EXPECT_FALSE(level::Level_Build(c.map, options, r));
        EXPECT_NE(r.error.find(c.mention), std::string::npos) << r.error;
        EXPECT_TRUE(r.bytes.empty());
    }
    /* More see-through faces in view than a frame draws: built, with a warning. */
    level::LevelOptions options;
    // A see-through limit below what the water puts in view gives a warning, not a failure.
    options.limits.translucentFaces = 4;
    level::LevelResult r;
    ASSERT_TRUE(level::Level_Build(water, options, r)) << r.error;
    bool warned = false;
    for (const std::string &w : r.warnings)
        warned |= w.find("see-through faces may be in view") != std::string::npos && w.find("draws 4 a frame") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(LevelEditorTest, ABoxSweepPastAWedgesTipHitsNothing)
{
    /* A thin wedge standing floor to ceiling, its tip at map x = 256. */
    std::string wedge = "{\n"
                        "( 0 -32 0 ) ( 0 -32 64 ) ( 256 0 0 ) wall 0 0 0 1 1\n"
                        "( 256 0 0 ) ( 256 0 64 ) ( 0 32 0 ) wall 0 0 0 1 1\n"
                        "( 0 32 0 ) ( 0 32 64 ) ( 0 -32 0 ) wall 0 0 0 1 1\n"
                        "( 1 0 128 ) ( 0 0 128 ) ( 0 1 128 ) wall 0 0 0 1 1\n"
                        "( 0 1 0 ) ( 0 0 0 ) ( 1 0 0 ) wall 0 0 0 1 1\n}\n";
    // The wedge runs from a 64-wide base at map x 0 to its tip at x 256, y 0, so at map x 128 its
    // side lies at y = -16.
    Build(WorldSpawn(RoomBrushes(-512, -512, 0, 512, 512, 128) + wedge) +
          PointEntity("info_player_start", -400, 400, 32));
    MakeWorld();
    CollisionResult r;
    /* Across the room 40 units past the tip: nothing there. */
    EXPECT_FALSE(Sweep(MapPoint(296, -200, 64), MapPoint(296, 200, 64), WORLD_CONTENTS_PLAYER, r))
        << "hit at map x " << r.Impact.X << " y " << -r.Impact.Z;
    /* Straight at the tip: the box (16 wide) stops at it. */
    ASSERT_TRUE(Sweep(MapPoint(400, 0, 64), MapPoint(200, 0, 64), WORLD_CONTENTS_PLAYER, r));
    // The box's 16-unit half-width stops its centre 16 past the tip, at map x 272.
    EXPECT_NEAR(r.Impact.X, 256 + 16, 1.0);
    /* Along the wedge's side it still stops at the slope. */
    ASSERT_TRUE(Sweep(MapPoint(128, -200, 64), MapPoint(128, 0, 64), WORLD_CONTENTS_PLAYER, r));
    // -Impact.Z is the map y of the stop, since engine Z is map -Y; it must stay short of the
    // side.
    EXPECT_LT(-r.Impact.Z, -16);
}

/* Ground of sloped triangular prisms over a height field with fractional
   heights, as terrain generators write it, under a closed box. */
std::string TerrainMap(int n, uint32_t seed)
{
    // Heights on an (n + 1) x (n + 1) grid are a wave of amplitude 120 plus up to 3 units taken
    // from a linear congruential generator's high bits, rounded to hundredths. The tops are
    // therefore sloped planes through fractional points.
    const double size = 64;
    std::vector<std::vector<double>> h((size_t)n + 1, std::vector<double>((size_t)n + 1));
    for (int i = 0; i <= n; i++)
        for (int j = 0; j <= n; j++) {
            seed = seed * 1664525u + 1013904223u;
            h[(size_t)i][(size_t)j] = round((120 * sin(i * 0.7) * cos(j * 0.5) + (double)(seed >> 16) / 65536.0 * 3) * 100) / 100;
        }
    auto face = [](V3 a, V3 b, V3 c) {
        char line[200];
        snprintf(line, sizeof(line), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) ground 0 0 0 1 1\n", a.x, a.y, a.z, b.x, b.y,
                 b.z, c.x, c.y, c.z);
        return std::string(line);
    };
    const double bottom = -256;
    auto prism = [&](V3 a, V3 b, V3 c) {
        // Each prism has a sloped top through the three ground points (given as b, a, c to set its
        // facing), a flat bottom at -256, and three vertical sides. Each side passes through an
        // edge's two bottom points and a point 64 above the first.
        std::string out = "{\n" + face(b, a, c) + face({ 0, 1, bottom }, { 0, 0, bottom }, { 1, 0, bottom });
        V3 corners[3] = { a, b, c };
        for (int k = 0; k < 3; k++) {
            V3 p = corners[k], q = corners[(k + 1) % 3];
            out += face({ p.x, p.y, bottom }, { p.x, p.y, bottom + 64 }, { q.x, q.y, bottom });
        }
        return out + "}\n";
    };
    std::string ground;
    // Every 64-unit cell splits along its p00-p11 diagonal into two prisms.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double x0 = i * size, y0 = j * size, x1 = x0 + size, y1 = y0 + size;
            V3 p00 = { x0, y0, h[(size_t)i][(size_t)j] }, p10 = { x1, y0, h[(size_t)i + 1][(size_t)j] };
            V3 p11 = { x1, y1, h[(size_t)i + 1][(size_t)j + 1] }, p01 = { x0, y1, h[(size_t)i][(size_t)j + 1] };
            ground += prism(p00, p10, p11) + prism(p00, p11, p01);
        }
    double l = n * size;
    // A ceiling at z 400..416 and four walls from the bottom up to 400 close the ground in. The
    // start at z 300 lies above the highest possible ground, below 123.
    std::string walls = BoxBrush(-16, -16, 400, l + 16, l + 16, 416) + BoxBrush(-16, -16, bottom, 0, l + 16, 400) +
                        BoxBrush(l, -16, bottom, l + 16, l + 16, 400) + BoxBrush(0, -16, bottom, l, 0, 400) +
                        BoxBrush(0, l, bottom, l, l + 16, 400);
    return WorldSpawn(ground + walls) + PointEntity("info_player_start", l / 2 + 5, l / 2 + 7, 300);
}

TEST_F(LevelEditorTest, SlopedTerrainSeals)
{
    for (uint32_t seed : { 1u, 2u, 3u }) {
        SCOPED_TRACE(seed);
        // 8 x 8 cells make 128 prisms, and at least 64 ground faces must be drawn.
        Build(TerrainMap(8, seed));
        /* The ground's top is drawn, and nothing below it. */
        EXPECT_GE(CountFaces("ground"), 2 * 8 * 8 / 2);
        for (int32_t i = 0; i < data.NumFaces; i++) {
            if (TextureOf(i) == "ground") {
                // PlaneSide set means the face looks against its plane's normal. The signed Y must
                // exceed 0.1, so every drawn ground face looks up.
                EXPECT_GT(data.Planes[data.Faces[i].PlaneNum].Normal.Y * (data.Faces[i].PlaneSide ? -1 : 1), 0.1f);
            }
        }
        Bsp_Free(&data);
    }
}

}
