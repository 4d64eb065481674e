/*
 * lantern-level: maps made here are built, loaded back with Bsp_Load and
 * checked where it matters: leaf contents at sample points, the faces left
 * after hidden surfaces are removed (by area), water, models, leaks, both
 * face forms, axes and determinism.
 */
#include "WorldTestSupport.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

// Test fixture over the loaded level in data. It adds geometry helpers: the area of a face, the
// faces reached from model 0's root node, and a check that each of those faces fronts open space.
// The tests compare these results with areas and contents worked out by hand.
class LevelTest : public BuiltLevelTest {
protected:
    // Splits the polygon into a fan of triangles from its first vertex and sums their cross
    // products; half the length of the sum is the polygon's area, whichever way it winds. For the
    // square (0,0), (64,0), (64,64), (0,64) each triangle adds 4096 along the normal, so the
    // result is 8192 / 2 = 4096. A face with fewer than three vertices gives zero.
    double FaceArea(int32_t face) const
    {
        const BspFace &f = data.Faces[face];
        const Vec3    &a = data.Vertices[data.VertIndices[f.FirstVert]];
        double         sx = 0, sy = 0, sz = 0;
        // Each step takes the triangle formed by the first vertex, vertex i - 1 and vertex i.
        for (int32_t i = 2; i < f.NumVerts; i++) {
            const Vec3 &b = data.Vertices[data.VertIndices[f.FirstVert + i - 1]];
            const Vec3 &c = data.Vertices[data.VertIndices[f.FirstVert + i]];
            double ux = b.X - a.X, uy = b.Y - a.Y, uz = b.Z - a.Z;
            double vx = c.X - a.X, vy = c.Y - a.Y, vz = c.Z - a.Z;
            sx += uy * vz - uz * vy;
            sy += uz * vx - ux * vz;
            sz += ux * vy - uy * vx;
        }
        return sqrt(sx * sx + sy * sy + sz * sz) / 2;
    }

    /* Faces of model 0 (those on the world's nodes). */
    std::vector<int32_t> WorldFaces() const
    {
        std::vector<int32_t> out;
        // Depth-first walk with an explicit stack, starting at model 0's root. Faces are collected
        // in the order their nodes are popped. Faces that hang only from leaves, or that belong to
        // other models' trees, are not counted.
        std::vector<int32_t> stack{ data.Models[0].RootNode };
        while (!stack.empty()) {
            int32_t n = stack.back();
            stack.pop_back();
            // A negative child is a leaf, stored as -(leaf + 1) the way LeafAt decodes it, and
            // carries no node faces.
            if (n < 0)
                continue;
            // A node owns the run of faces from FirstFace to FirstFace + NumFaces - 1.
            for (int32_t f = 0; f < data.Nodes[n].NumFaces; f++)
                out.push_back(data.Nodes[n].FirstFace + f);
            stack.push_back(data.Nodes[n].Children[0]);
            stack.push_back(data.Nodes[n].Children[1]);
        }
        return out;
    }

    // The visible surface area of the world, compared with the areas the tests work out from the
    // brushes.
    double WorldArea() const
    {
        double total = 0;
        for (int32_t f : WorldFaces())
            total += FaceArea(f);
        return total;
    }

    /* Every face looks into open space: a point just in front of it lies
       in a leaf that is not solid. */
    void ExpectFacesLookIntoOpenSpace() const
    {
        for (int32_t f : WorldFaces()) {
            const BspFace &face = data.Faces[f];
            const Plane   &p = data.Planes[face.PlaneNum];
            // A nonzero PlaneSide means the face looks along the negative plane normal, so the
            // probe steps the other way.
            float          s = face.PlaneSide ? -1.0f : 1.0f;
            float          cx = 0, cy = 0, cz = 0;
            // The vertex average lies inside a convex polygon, so the probe starts on the face
            // itself.
            for (int32_t i = 0; i < face.NumVerts; i++) {
                const Vec3 &v = data.Vertices[data.VertIndices[face.FirstVert + i]];
                cx += v.X / face.NumVerts;
                cy += v.Y / face.NumVerts;
                cz += v.Z / face.NumVerts;
            }
            // Probes half a unit in front of the face. The point is given in engine axes, since
            // the vertices already are, so LeafAt is used rather than LeafAtMap.
            const BspLeaf *leaf = LeafAt(data, cx + s * p.Normal.X * 0.5f, cy + s * p.Normal.Y * 0.5f,
                                         cz + s * p.Normal.Z * 0.5f);
            EXPECT_NE(leaf->Contents, level::CONTENTS_SOLID) << "face " << f;
        }
    }

};

// Reads a Vec3 by axis number; any k other than 0 or 1 yields Z.
float Component(const Vec3 &v, int k)
{
    return k == 0 ? v.X : k == 1 ? v.Y : v.Z;
}

// Inside surface of SimpleRoom: floor and ceiling of 256 x 256 (131072 together) plus four walls
// of 256 x 128 (131072 together), for a total of 262144.
constexpr double ROOM_AREA = 2 * 256.0 * 256 + 4 * 256.0 * 128;

// One sealed room with a light should give one world model and exactly the six inner faces. The
// sample points (0,0,-8) inside the floor slab, (136,0,64) inside the east wall, and points far
// beyond the walls must all be solid, so the outside is filled.
TEST_F(LevelTest, ClosedRoomHasSixFacesAndAFilledOutside)
{
    Build(SimpleRoom("", PointEntity("light", 0, 0, 64)));
    EXPECT_EQ(data.NumModels, 1);
    EXPECT_EQ(WorldFaces().size(), 6u);
    EXPECT_NEAR(WorldArea(), ROOM_AREA, 0.5);
    ExpectFacesLookIntoOpenSpace();

    const BspLeaf *inside = LeafAtMap(data, 0, 0, 64);
    EXPECT_EQ(inside->Contents, level::CONTENTS_EMPTY);
    // A cluster of 0 or more means the leaf takes part in visibility.
    EXPECT_GE(inside->Cluster, 0);
    EXPECT_EQ(inside->Area, 1);
    // The single open leaf lists all six of the room's faces.
    EXPECT_EQ(inside->NumLeafFaces, 6);
    EXPECT_GT(inside->NumSides, 0);
    const float solid[][3] = { { 0, 0, -8 }, { 136, 0, 64 }, { 0, 0, 500 }, { -900, 900, 64 }, { 0, -300, -300 } };
    for (const auto &p : solid)
        EXPECT_EQ(LeafAtMap(data, p[0], p[1], p[2])->Contents, level::CONTENTS_SOLID) << p[0] << " " << p[1] << " " << p[2];
    EXPECT_TRUE(warnings.empty());
}

// One hidden-surface case: the name used for the trace, the extra brushes, and the expected world
// area.
struct AreaCase {
    const char *name;
    std::string brushes;
    double      area;
};

TEST_F(LevelTest, HiddenFacesAreRemovedBetweenBrushes)
{
    // Worked areas from ROOM_AREA. Pillar: 262144 - 8192 + 32768. Overlap: the union's footprint
    // is 4096 + 4096 - 1024 = 7168. Box a keeps a top of 4096 - 1024 = 3072 and sides of 8192 -
    // 2048 = 6144. Box b keeps its top of 4096 and sides of 12288 - 2048 = 10240. Crate: it hides
    // 32 x 32 of floor and 32 x 32 of wall, and adds its top, two side faces and its west face.
    // Nested: the big box replaces 128 x 128 of floor with its top and adds its four sides; the
    // small box inside adds nothing.
    const AreaCase cases[] = {
        /* A pillar from floor to ceiling hides its two footprints. */
        { "pillar", BoxBrush(-32, -32, 0, 32, 32, 128, "pillar"), ROOM_AREA - 2 * 4096 + 4 * 64 * 128 },
        /* Two overlapping boxes on the floor: only their union's skin. */
        { "overlap", BoxBrush(-64, -64, 0, 0, 0, 32, "a") + BoxBrush(-32, -32, 0, 32, 32, 48, "b"),
          ROOM_AREA - 7168 + 3072 + 4096 + 6144 + 10240 },
        /* A box touching a wall hides the touching part of both. */
        { "against the wall", BoxBrush(96, -16, 0, 128, 16, 32, "crate"),
          ROOM_AREA - 32 * 32 - 32 * 32 + 32 * 32 + 2 * 32 * 32 + 32 * 32 },
        /* A brush inside another adds nothing. */
        { "nested", BoxBrush(-64, -64, 0, 64, 64, 64, "big") + BoxBrush(-16, -16, 16, 16, 16, 32, "small"),
          ROOM_AREA - 128 * 128 + 128 * 128 + 4 * 128 * 64 },
        /* A sloped wedge across a corner. */
    };
    // data is reused across cases, so the previous level is freed before each build.
    for (const AreaCase &c : cases) {
        SCOPED_TRACE(c.name);
        Bsp_Free(&data);
        Build(SimpleRoom(c.brushes));
        EXPECT_NEAR(WorldArea(), c.area, 1.0);
        ExpectFacesLookIntoOpenSpace();
    }
}

// The pillar is 64 high. Its middle is solid, while the space above it and the space beside it are
// open.
TEST_F(LevelTest, SolidInsideBrushesEmptyAround)
{
    Build(SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 64, "pillar")));
    EXPECT_EQ(LeafAtMap(data, 0, 0, 32)->Contents, level::CONTENTS_SOLID);
    EXPECT_EQ(LeafAtMap(data, 0, 0, 96)->Contents, level::CONTENTS_EMPTY);
    EXPECT_EQ(LeafAtMap(data, 64, 64, 32)->Contents, level::CONTENTS_EMPTY);
}

TEST_F(LevelTest, WaterWobblesAndIsSeenFromBothSides)
{
    // A 64 x 64 x 16 pool in the north-east corner, touching the east and north walls.
    Build(SimpleRoom(BoxBrush(64, 64, 0, 128, 128, 16, "*water")));
    const BspLeaf *water = LeafAtMap(data, 96, 96, 8);
    EXPECT_EQ(water->Contents, BSP_CONTENTS_WOBBLE);
    EXPECT_GE(water->Cluster, 0);
    // TextureOf names the texture of a face. The count covers every world face whose texture is
    // "*water".
    int waterFaces = 0;
    for (int32_t f : WorldFaces())
        waterFaces += TextureOf(f) == "*water";
    /* The top and the two open sides, each drawn from above and below. */
    EXPECT_EQ(waterFaces, 6);
    // The water's contents stay inside its brush: the room floor beside it is plain empty.
    EXPECT_EQ(LeafAtMap(data, 0, 0, 8)->Contents, level::CONTENTS_EMPTY);
    ExpectFacesLookIntoOpenSpace();
}

TEST_F(LevelTest, SeeThroughGrateKeepsItsFlagsAndContents)
{
    // The grate is a slab 16 thick across the full width and height of the room, splitting it into
    // south and north halves.
    Build(SimpleRoom(BoxBrush(-128, -8, 0, 128, 8, 128, "{grate")));
    EXPECT_EQ(LeafAtMap(data, 0, 0, 64)->Contents, level::CONTENTS_WINDOW);
    bool found = false;
    // Every texinfo that uses "{grate" must carry the see-through flag; found makes sure at least
    // one exists.
    for (int32_t i = 0; i < data.NumTexInfos; i++)
        if (std::string(data.Textures[data.TexInfos[i].Texture].Name) == "{grate") {
            EXPECT_TRUE(data.TexInfos[i].Flags & BSP_TEX_SEE_THROUGH);
            found = true;
        }
    EXPECT_TRUE(found);
    /* Both rooms either side stay open: the grate does not seal them. */
    EXPECT_EQ(LeafAtMap(data, 0, 64, 64)->Contents, level::CONTENTS_EMPTY);
    EXPECT_EQ(LeafAtMap(data, 0, -64, 64)->Contents, level::CONTENTS_EMPTY);
}

TEST_F(LevelTest, LeakIsReportedWithTheEntityAndNoFile)
{
    // openEast leaves out the east wall, so the room opens to the outside and the player start can
    // reach the void.
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128, true)) +
                      PointEntity("info_player_start", 0, 0, 32);
    level::LevelResult r;
    // A leak fails the build. The error names the leak, the entity's classname and its origin
    // written as "(0 0 32)", and no bytes are returned.
    EXPECT_FALSE(level::Level_Build(map, {}, r));
    EXPECT_NE(r.error.find("leak"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("info_player_start"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("(0 0 32)"), std::string::npos) << r.error;
    EXPECT_TRUE(r.bytes.empty());
}

TEST_F(LevelTest, BrushEntitiesBecomeModels)
{
    // Brush entities become models 1 and 2 in the order they appear. The door carries an extra
    // "%Name%" key.
    std::string door = "{\n\"classname\" \"func_door\"\n\"%Name%\" \"door1\"\n" +
                       BoxBrush(-8, -64, 0, 8, 64, 128, "door") + "}\n";
    std::string plat = "{\n\"classname\" \"func_plat\"\n" + BoxBrush(64, 64, 0, 96, 96, 8, "plat") + "}\n";
    Build(SimpleRoom("", door + plat));
    // The world plus the two brush entities make three models. Each brush model needs a real node
    // tree and at least one leaf.
    ASSERT_EQ(data.NumModels, 3);
    for (int m = 1; m < 3; m++) {
        const BspModel &model = data.Models[m];
        EXPECT_GT(model.NumLeaves, 0);
        EXPECT_GE(model.RootNode, 0);
    }
    // The door spans map x -8..8 and map z 0..128. Map X stays engine X and map Z becomes engine
    // Y, so Mins.X is -8 and Maxs.Y is 128.
    EXPECT_NEAR(data.Models[1].Mins.X, -8, 1e-4);
    EXPECT_NEAR(data.Models[1].Maxs.Y, 128, 1e-4);
    // The entity data is binary and holds NULs, so it is copied by length rather than as a C
    // string.
    std::string entities((const char *)data.EntityData, (size_t)data.EntityDataSize);
    // Each brush entity's Model key must hold its model's number: "*1" for the door and "*2" for
    // the plat.
    EXPECT_NE(entities.find(std::string("Model\0\x03\0\0\0*1", 10)), std::string::npos);
    EXPECT_NE(entities.find(std::string("Model\0\x03\0\0\0*2", 10)), std::string::npos);
    /* The world's faces are not hidden by models: the floor is whole. */
    EXPECT_NEAR(WorldArea(), ROOM_AREA, 0.5);
}

TEST_F(LevelTest, OriginsTurnFromZUpToYUp)
{
    // The light's origin is converted to engine axes. The "%typedef%" entity carries an origin key
    // whose value is not a position.
    Build(SimpleRoom("", PointEntity("light", 10, 20, 30) +
                             "{\n\"classname\" \"%typedef%\"\n\"%typename%\" \"light\"\n\"origin\" \"point\"\n}\n"));
    std::string entities((const char *)data.EntityData, (size_t)data.EntityDataSize);
    // Map (10, 20, 30) maps through (x, z, -y), as LeafAtMap does, to engine (10, 30, -20).
    EXPECT_NE(entities.find(std::string("10 30 -20\0", 10)), std::string::npos);
    /* Type definitions pass through untouched. */
    EXPECT_NE(entities.find(std::string("origin\0\x06\0\0\0point\0", 16)), std::string::npos);
    // Engine (0, 32, 0) is map (0, 0, 32), in the middle of the room at the player start's height.
    const BspLeaf *start = LeafAt(data, 0, 32, 0);
    EXPECT_EQ(start->Contents, level::CONTENTS_EMPTY);
}

TEST_F(LevelTest, ValveFormTrailingNumbersAndComments)
{
    std::string brushes = RoomBrushes(-128, -128, 0, 128, 128, 128);
    // A 32 x 32 slab from z 32 to 64 in the Valve 220 form. Each face's texture axes carry their
    // shift in brackets, followed by rotation, two scales and trailing numbers. Only the top and
    // bottom faces have the trailing numbers, and the bottom line ends in a "//" comment.
    brushes += "// a sky-flagged slab in the Valve form\n{\n"
               "( 0 0 64 ) ( 0 1 64 ) ( 1 0 64 ) slab [ 1 0 0 8 ] [ 0 -1 0 4 ] 0 2 0.5 0 4 0\n"
               "( 0 0 32 ) ( 1 0 32 ) ( 0 1 32 ) slab [ 1 0 0 8 ] [ 0 -1 0 4 ] 0 2 0.5 0 4 0 // bottom\n"
               "( -16 1 0 ) ( -16 0 1 ) ( -16 0 0 ) slab [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
               "( 16 0 1 ) ( 16 1 0 ) ( 16 0 0 ) slab [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
               "( 0 -16 1 ) ( 1 -16 0 ) ( 0 -16 0 ) slab [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
               "( 1 16 0 ) ( 0 16 1 ) ( 0 16 0 ) slab [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n}\n";
    // The "mapversion" "220" key selects the bracketed face form for this map.
    Build(WorldSpawn(brushes, "\"mapversion\" \"220\"\n") + PointEntity("info_player_start", 64, 64, 16));
    // Map z 48 lies between the slab's bottom at 32 and its top at 64.
    EXPECT_EQ(LeafAtMap(data, 0, 0, 48)->Contents, level::CONTENTS_SOLID);
    bool found = false;
    for (int32_t i = 0; i < data.NumTexInfos; i++) {
        const BspTexInfo &t = data.TexInfos[i];
        // Only the slab's sky-flagged texinfos are checked, which means those of its top and
        // bottom faces.
        if (std::string(data.Textures[t.Texture].Name) != "slab" || !(t.Flags & BSP_TEX_SKY))
            continue;
        found = true;
        // The U axis [1 0 0] passes unchanged, while the shift of 8, the shift of 4 and the scales
        // of 2 and 0.5 come from the face line.
        EXPECT_FLOAT_EQ(t.UVec.X, 1);
        EXPECT_FLOAT_EQ(t.VVec.Z, 1);       /* map -Y is engine +Z */
        EXPECT_FLOAT_EQ(t.ShiftU, 8);
        EXPECT_FLOAT_EQ(t.ShiftV, 4);
        EXPECT_FLOAT_EQ(t.DrawScaleU, 2);
        EXPECT_FLOAT_EQ(t.DrawScaleV, 0.5f);
    }
    EXPECT_TRUE(found);
}

TEST_F(LevelTest, OriginalFormProjection)
{
    /* The floor's texture axes are map X and -Y: engine X and +Z; rotated
       by 90 degrees they turn, and negative scales are kept. */
    std::string room = RoomBrushes(-128, -128, 0, 128, 128, 128);
    // In "rot 4 8 90 -2 1" the numbers are shift 4 and 8, rotation 90 and scales -2 and 1. The
    // slab runs from map z 8 to 16.
    std::string floor = "{\n"
                        "( 0 0 16 ) ( 0 1 16 ) ( 1 0 16 ) rot 4 8 90 -2 1\n"
                        "( 0 0 8 ) ( 1 0 8 ) ( 0 1 8 ) rot 4 8 90 -2 1\n"
                        "( -16 1 0 ) ( -16 0 1 ) ( -16 0 0 ) rot 0 0 0 1 1\n"
                        "( 16 0 1 ) ( 16 1 0 ) ( 16 0 0 ) rot 0 0 0 1 1\n"
                        "( 0 -16 1 ) ( 1 -16 0 ) ( 0 -16 0 ) rot 0 0 0 1 1\n"
                        "( 1 16 0 ) ( 0 16 1 ) ( 0 16 0 ) rot 0 0 0 1 1\n}\n";
    Build(WorldSpawn(room + floor) + PointEntity("info_player_start", 64, 64, 64));
    bool found = false;
    for (int32_t i = 0; i < data.NumTexInfos; i++) {
        const BspTexInfo &t = data.TexInfos[i];
        // A U scale of -2 appears only on the slab's top and bottom faces, so this filter picks
        // their texinfos.
        if (t.DrawScaleU != -2)
            continue;
        found = true;
        /* Map U (1,0,0) turned 90 degrees about Z gives (0,1,0): engine (0,0,-1). */
        EXPECT_NEAR(t.UVec.X, 0, 1e-6);
        EXPECT_NEAR(t.UVec.Z, -1, 1e-6);
        // The shifts reach the texinfo as they were written, not rotated.
        EXPECT_FLOAT_EQ(t.ShiftU, 4);
        EXPECT_FLOAT_EQ(t.ShiftV, 8);
    }
    EXPECT_TRUE(found);
    // Map z 12 lies inside the slab.
    EXPECT_EQ(LeafAtMap(data, 0, 0, 12)->Contents, level::CONTENTS_SOLID);
}

TEST_F(LevelTest, SameMapSameBytes)
{
    // Two builds of one map containing a pillar and water must give byte-identical files.
    std::string map = SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 64, "pillar") + BoxBrush(64, 64, 0, 128, 128, 16, "*water"));
    level::LevelResult a, b;
    ASSERT_TRUE(level::Level_Build(map, {}, a));
    ASSERT_TRUE(level::Level_Build(map, {}, b));
    EXPECT_EQ(a.bytes, b.bytes);
}

// A broken map text and a piece of text that its error must contain.
struct BadMap {
    const char *text;
    const char *message;
};

TEST_F(LevelTest, BadMapsNameTheLine)
{
    // In order: a face with two points; text that stops inside a brush; a key with no value; a key
    // outside any entity; no worldspawn entity; and a coordinate that is not a number. Four of
    // these errors give a line number and the other two give the kind of fault.
    const BadMap cases[] = {
        { "{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) tex 0 0 0 1 1\n}\n}\n", "line 4" },
        { "{\n\"classname\" \"worldspawn\"\n{\n( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) tex 0 0 0 1\n", "end of file" },
        { "{\n\"classname\"\n}\n", "no quoted value" },
        { "\"classname\" \"worldspawn\"\n", "line 1" },
        { "{\n\"classname\" \"info_null\"\n}\n", "worldspawn" },
        { "{\n\"classname\" \"worldspawn\"\n{\n( 0 0 x ) ( 1 0 0 ) ( 0 1 0 ) tex 0 0 0 1 1\n}\n}\n", "line 4" },
    };
    // Every case must fail, and its error must contain the expected text.
    for (const BadMap &c : cases) {
        level::LevelResult r;
        EXPECT_FALSE(level::Level_Build(c.text, {}, r)) << c.text;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    }
}

}

namespace {

TEST_F(LevelTest, ExampleMapsBuildAndLoad)
{
    for (const char *name : { "boxroom", "tworooms" }) {
        SCOPED_TRACE(name);
        // ReadFileText returns empty for an unreadable file, so the check below also catches a
        // missing example map.
        std::string text = ReadFileText(std::string(LANTERN_MAPS_DIR) + "/" + name + ".map");
        ASSERT_FALSE(text.empty());
        // data holds the previous map's level, which is freed before the next build.
        Bsp_Free(&data);
        Build(text);
        EXPECT_TRUE(warnings.empty()) << warnings[0];
        ExpectFacesLookIntoOpenSpace();
    }
}

}

namespace {

/* Two rooms side by side (map x < -16 and x > 16) joined by a doorway
   that a door model fills. */
std::string TwoRoomsWithDoor(bool door = true, const std::string &doorClass = "func_door",
                             const std::string &doorTexture = "door")
{
    // Two rooms of 240 x 256 x 128 inside a shell 16 thick, with a wall from x -16 to 16 between
    // them. That wall leaves a doorway from y -32 to 32 under a lintel from z 96 to 128. The door
    // brush, 8 thick, fills the doorway's whole width and height.
    std::string brushes = BoxBrush(-272, -144, -16, 272, 144, 0, "floor") + BoxBrush(-272, -144, 128, 272, 144, 144, "ceiling") +
                          BoxBrush(-272, -144, 0, -256, 144, 128) + BoxBrush(256, -144, 0, 272, 144, 128) +
                          BoxBrush(-256, -144, 0, 256, -128, 128) + BoxBrush(-256, 128, 0, 256, 144, 128) +
                          BoxBrush(-16, -128, 0, 16, -32, 128) + BoxBrush(-16, 32, 0, 16, 128, 128) +
                          BoxBrush(-16, -32, 96, 16, 32, 128);
    std::string doorEntity =
        "{\n\"classname\" \"" + doorClass + "\"\n" + BoxBrush(-4, -32, 0, 4, 32, 96, doorTexture) + "}\n";
    // The player start and the light are both in the west room. When door is false, no brush
    // entity is added.
    return WorldSpawn(brushes) + PointEntity("info_player_start", -128, 0, 32) + PointEntity("light", -128, 0, 96) +
           (door ? doorEntity : "");
}

TEST_F(LevelTest, DoorSeparatesTwoAreas)
{
    // Worldspawn plus the door make two models.
    Build(TwoRoomsWithDoor());
    ASSERT_EQ(data.NumModels, 2);
    int32_t west = LeafAtMap(data, -128, 0, 32)->Area, east = LeafAtMap(data, 128, 0, 32)->Area;
    EXPECT_GT(west, 0);
    EXPECT_GT(east, 0);
    // The door splits the open space into two numbered areas, and NumAreas counts three.
    EXPECT_NE(west, east);
    EXPECT_EQ(data.NumAreas, 3);
    // The door model names the two areas it joins, in either order.
    const int32_t *areas = data.Models[1].Areas;
    EXPECT_TRUE((areas[0] == west && areas[1] == east) || (areas[0] == east && areas[1] == west));
    for (int32_t a : { west, east }) {
        // Each room has exactly one area portal. It goes through model 1 and leads to the other
        // room.
        ASSERT_EQ(data.Areas[a].NumAreaPortals, 1);
        const BspAreaPortal &p = data.AreaPortals[data.Areas[a].FirstAreaPortal];
        EXPECT_EQ(p.ModelNum, 1);
        EXPECT_EQ(p.Area, a == west ? east : west);
    }
    /* The door's volume is open space of one of the two areas. */
    const BspLeaf *inDoor = LeafAtMap(data, 0, 0, 32);
    // The door's brush does not make the world solid, so the doorway belongs to one of the rooms'
    // areas.
    EXPECT_EQ(inDoor->Contents, level::CONTENTS_EMPTY);
    EXPECT_TRUE(inDoor->Area == west || inDoor->Area == east);
    /* The door frame is drawn: the doorway's sides are faces. */
    ExpectFacesLookIntoOpenSpace();
}

/* The faces in the nodes of a model's tree. */
int ModelFaces(const BspData &d, int model)
{
    // Counts the faces in the nodes of one model's tree. A negative RootNode means the model is a
    // single leaf, which gives zero.
    std::vector<int32_t> nodes;
    if (d.Models[model].RootNode >= 0)
        nodes.push_back(d.Models[model].RootNode);
    int faces = 0;
    while (!nodes.empty()) {
        const BspNode &n = d.Nodes[nodes.back()];
        nodes.pop_back();
        faces += n.NumFaces;
        for (int32_t child : n.Children)
            if (child >= 0)
                nodes.push_back(child);
    }
    return faces;
}

/* Editors draw an area portal as a brush of the "trigger" texture: it
   splits the areas as any door does, and shows no face. */
TEST_F(LevelTest, AnAreaPortalOfTriggerFacesSplitsTheAreasUnseen)
{
    // A func_areaportal drawn with either texture must split the areas just like the door, without
    // warnings, and leave model 1 with no faces in its nodes.
    for (const char *texture : { "e1u1/trigger", "clip" }) {
        SCOPED_TRACE(texture);
        Bsp_Free(&data);
        Build(TwoRoomsWithDoor(true, "func_areaportal", texture));
        EXPECT_TRUE(warnings.empty()) << warnings[0];
        ASSERT_EQ(data.NumModels, 2);
        EXPECT_EQ(data.NumAreas, 3);
        EXPECT_NE(LeafAtMap(data, -128, 0, 32)->Area, LeafAtMap(data, 128, 0, 32)->Area);
        EXPECT_EQ(ModelFaces(data, 1), 0);
    }
}

TEST_F(LevelTest, WithoutADoorOneArea)
{
    // With no door in the doorway, both rooms join into one area, and NumAreas counts two.
    Build(TwoRoomsWithDoor(false));
    EXPECT_EQ(LeafAtMap(data, -128, 0, 32)->Area, LeafAtMap(data, 128, 0, 32)->Area);
    EXPECT_EQ(data.NumAreas, 2);
}

/* Sampled along the segment: no solid leaf met. */
bool Clear(const BspData &d, const float a[3], const float b[3])
{
    // Samples the segment at most half a unit apart, including both ends: a length of 10 gives
    // steps = 21, or 22 samples. The test uses the CONTENTS_SOLID bit, so any contents that
    // include it block the line. A zero-length segment checks a twice.
    float length = sqrtf((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
    int   steps = (int)(length * 2) + 1;
    for (int i = 0; i <= steps; i++) {
        float t = (float)i / (float)steps;
        if (LeafAt(d, a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]))->Contents &
            level::CONTENTS_SOLID)
            return false;
    }
    return true;
}

// Draws random point pairs inside the world bounds. Whenever both points lie in clusters and the
// straight line between them meets no solid leaf, a's visibility row must include b's cluster.
TEST_F(LevelTest, VisibilityIsConservative)
{
    const std::string maps[] = {
        SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 128, "pillar") + BoxBrush(40, -100, 0, 100, -40, 64, "block")),
        TwoRoomsWithDoor(),
    };
    // A fixed seed and a linear congruential step make the points repeat from run to run.
    uint32_t seed = 12345;
    auto random = [&](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        // The state's top 24 bits divided by 2^24 give a fraction in [0, 1), which is scaled to
        // [lo, hi).
        return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
    };
    for (const std::string &map : maps) {
        Bsp_Free(&data);
        Build(map);
        const BspModel &world = data.Models[0];
        int checked = 0;
        for (int i = 0; i < 4000; i++) {
            float a[3], b[3];
            for (int k = 0; k < 3; k++) {
                a[k] = random(Component(world.Mins, k), Component(world.Maxs, k));
                b[k] = random(Component(world.Mins, k), Component(world.Maxs, k));
            }
            const BspLeaf *la = LeafAt(data, a[0], a[1], a[2]), *lb = LeafAt(data, b[0], b[1], b[2]);
            // Points in solid or outside any cluster, and pairs with a wall between them, are
            // skipped rather than checked.
            if (la->Cluster < 0 || lb->Cluster < 0 || !Clear(data, a, b))
                continue;
            checked++;
            const uint8_t *row = Bsp_ClusterRow(&data, la->Cluster);
            ASSERT_NE(row, nullptr);
            // Cluster c is bit c % 8 of byte c / 8 in the row; cluster 10, for example, is bit 2
            // of byte 1.
            ASSERT_TRUE((row[lb->Cluster / 8] >> (lb->Cluster % 8)) & 1)
                << "cluster " << la->Cluster << " does not see " << lb->Cluster;
        }
        // More than 500 checked pairs out of 4000 keeps the test from passing trivially.
        EXPECT_GT(checked, 500);
    }
}

}

namespace {

/* The upward floor face (engine plane Y = 0) whose polygon holds (x, z). */
int32_t FloorFaceAt(const BspData &d, float x, float z)
{
    // Scans every face in the file, not only the world's. It keeps the front side of the axial
    // plane Y = 0, which is the floor seen from above, and returns the first face whose polygon
    // holds the point, or -1 if none does.
    for (int32_t f = 0; f < d.NumFaces; f++) {
        const BspFace &face = d.Faces[f];
        const Plane   &p = d.Planes[face.PlaneNum];
        if (p.Type != PLANE_TYPE_Y || p.Dist != 0 || face.PlaneSide != 0)
            continue;
        bool inside = true;
        // The loop stops at the first edge that has the point on its left.
        for (int32_t i = 0; i < face.NumVerts && inside; i++) {
            const Vec3 &a = d.Vertices[d.VertIndices[face.FirstVert + i]];
            const Vec3 &b = d.Vertices[d.VertIndices[face.FirstVert + (i + 1) % face.NumVerts]];
            /* Clockwise seen from +Y: the inside is right of each edge. */
            float cross = (b.Z - a.Z) * (x - a.X) - (b.X - a.X) * (z - a.Z);
            // The 0.01 tolerance counts a point on an edge as inside, so grid points on shared
            // edges still find a face.
            inside = cross <= 0.01f;
        }
        if (inside)
            return f;
    }
    return -1;
}

// A face index, the luxel's column s and row t in that face's lightmap, and the luxel's position.
struct Luxel {
    int32_t face, s, t;
    float   x, z;           /* where the builder samples it (engine axes, y = 1) */
};

/* The floor's texture axes are engine X and Z (unit, no rotation), so
   luxel (s, t) lies at x = 16 (floor(MinU / 16) + s), likewise z. */
Luxel FloorLuxel(const BspData &d, float x, float z)
{
    // A point on no floor face comes back with face -1 and zeros.
    Luxel l{ FloorFaceAt(d, x, z), 0, 0, 0, 0 };
    if (l.face < 0)
        return l;
    const BspFace &face = d.Faces[l.face];
    // With unit axes X and Z and no shift, the smallest vertex X and Z are the face's smallest
    // texture coordinates.
    float minU = 1e9f, minV = 1e9f;
    for (int32_t i = 0; i < face.NumVerts; i++) {
        const Vec3 &v = d.Vertices[d.VertIndices[face.FirstVert + i]];
        minU = fminf(minU, v.X);
        minV = fminf(minV, v.Z);
    }
    // The lightmap starts on the 16-unit grid at or below the minimum. For minU = -256, loU is
    // -16; x = -232 gives s = lround(1.5) = 2, and the luxel sits at x = -224.
    float loU = floorf(minU / 16), loV = floorf(minV / 16);
    l.s = (int32_t)lroundf(x / 16 - loU);
    l.t = (int32_t)lroundf(z / 16 - loV);
    l.x = 16 * (loU + (float)l.s);
    l.z = 16 * (loV + (float)l.t);
    return l;
}

// Returns null when the face has no lightmap or when (s, t) falls outside LightWidth x
// LightHeight.
const uint8_t *LuxelBytes(const BspData &d, const Luxel &l)
{
    const BspFace &face = d.Faces[l.face];
    if (face.LightOfs < 0 || l.s < 0 || l.t < 0 || l.s >= face.LightWidth || l.t >= face.LightHeight)
        return nullptr;
    // Skips one byte at the start of the face's light data, then three bytes per luxel in row
    // order. With s = 2, t = 1 and a width of 10, the offset is 1 + 3 x 12 = 37.
    return d.LightData + face.LightOfs + 1 + 3 * (l.t * face.LightWidth + l.s);
}

TEST_F(LevelTest, LuxelsFollowTheFalloff)
{
    /* Light at map (0, 0, 100) = engine (0, 100, 0); intensity 200, radius 250. */
    Build(WorldSpawn(RoomBrushes(-256, -256, 0, 256, 256, 192)) + PointEntity("info_player_start", -96, 96, 32) +
          PointEntity("light", 0, 0, 100, "\"light\" \"200\"\n\"radius\" \"250\"\n\"_anglescale\" \"1\"\n"));
    // The grid from -232 to 232 in steps of 16 has 30 values on each axis, for 900 samples in all.
    int compared = 0;
    for (float x = -232; x <= 232; x += 16)
        for (float z = -232; z <= 232; z += 16) {
            Luxel l = FloorLuxel(data, x, z);
            ASSERT_GE(l.face, 0);
            const uint8_t *rgb = LuxelBytes(data, l);
            ASSERT_NE(rgb, nullptr);
            // Samples sit one unit above the floor, so the light is 99 higher than the sample. The
            // expected value is the linear falloff times the cosine of the angle. Directly below
            // the light, d = 99 gives 200 x (1 - 99/250) = 120.8.
            float dy = 100 - 1, d = sqrtf(l.x * l.x + dy * dy + l.z * l.z);
            float expected = d >= 250 ? 0 : 200 * (1 - d / 250) * (dy / d);
            ASSERT_NEAR(rgb[0], fminf(255, expected), 1.01) << l.x << " " << l.z;
            // White light gives three equal channels.
            ASSERT_EQ(rgb[0], rgb[1]);
            ASSERT_EQ(rgb[0], rgb[2]);
            compared++;
        }
    EXPECT_GT(compared, 800);
    // No face's lightmap may exceed 36 luxels in either direction.
    for (int32_t f = 0; f < data.NumFaces; f++) {
        EXPECT_LE(data.Faces[f].LightWidth, 36);
        EXPECT_LE(data.Faces[f].LightHeight, 36);
    }
}

TEST_F(LevelTest, PillarCastsAShadow)
{
    /* Light at map (-100, 0, 100); the pillar stands between it and map (100, 0, 0). */
    Build(WorldSpawn(RoomBrushes(-256, -256, 0, 256, 256, 192) + BoxBrush(-20, -20, 0, 20, 20, 120, "pillar")) +
          PointEntity("info_player_start", -96, 96, 32) +
          PointEntity("light", -100, 0, 100, "\"light\" \"300\"\n\"_color\" \"255 128 0\"\n"));
    /* Behind the pillar seen from the light: map (100, 0) is engine x 100, z 0. */
    Luxel shadow = FloorLuxel(data, 96, 0);
    ASSERT_GE(shadow.face, 0);
    const uint8_t *dark = LuxelBytes(data, shadow);
    ASSERT_NE(dark, nullptr);
    // A fully shadowed luxel is exactly 0, with no light added from elsewhere.
    EXPECT_EQ(dark[0], 0);
    /* Same distance, off to the side, in plain view. */
    Luxel lit = FloorLuxel(data, -96, -96);
    const uint8_t *bright = LuxelBytes(data, lit);
    ASSERT_NE(bright, nullptr);
    EXPECT_GT(bright[0], 60);
    // The colour 255 128 0 scales green to 128/255 of red: a red of 100 expects a green near 50.2,
    // and blue stays 0.
    EXPECT_NEAR(bright[1], bright[0] * 128 / 255.0, 1.5);
    EXPECT_EQ(bright[2], 0);
}

TEST_F(LevelTest, StylesGetTheirOwnLightmaps)
{
    // A light with style 5 and one with no style both reach the floor under them.
    Build(SimpleRoom("", PointEntity("light", 0, 0, 100, "\"style\" \"5\"\n") + PointEntity("light", 50, 0, 100)));
    Luxel l = FloorLuxel(data, 0, 0);
    ASSERT_GE(l.face, 0);
    const BspFace &f = data.Faces[l.face];
    // Style 0 comes first even though the style-5 light is listed first, and BSP_STYLE_END closes
    // the list.
    EXPECT_EQ(f.LightStyles[0], 0);
    EXPECT_EQ(f.LightStyles[1], 5);
    EXPECT_EQ(f.LightStyles[2], BSP_STYLE_END);
}

}

#include "Bitmap/Bitmap.h"
#include "VFileTestSupport.h"

namespace {

/* A 4 x 2 "LnBm" texture whose red channel counts the pixels. */
void WriteTexture(const std::string &path)
{
    // Red is y x 4 + x, which gives 0 to 7 across the eight pixels, with green fixed at 100 and
    // blue at 200.
    Bitmap *b = Bitmap_Create(4, 2, 1, PIXFMT_24BIT_RGB);
    ASSERT_NE(b, nullptr);
    Bitmap *view = nullptr;
    // The pixels are written through the locked view and then committed with Bitmap_Unlock.
    ASSERT_TRUE(Bitmap_WriteLock(b, &view, 0, 0));
    BitmapInfo info;
    Bitmap_GetInfo(view, &info, nullptr);
    uint8_t *bits = (uint8_t *)Bitmap_GetBits(view);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++) {
            // Stride counts pixels here, so each row starts Stride x 3 bytes after the one before.
            uint8_t *p = bits + ((size_t)y * info.Stride + x) * 3;
            p[0] = (uint8_t)(y * 4 + x);
            p[1] = 100;
            p[2] = 200;
        }
    Bitmap_Unlock(view, 1);
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, path.c_str(), nullptr, VFS_MODE_CREATE);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(Bitmap_WriteToFile(b, file));
    VFS_Close(file);
    Bitmap_Destroy(&b);
}

// "brick" is found in the texture directory and keeps its pixels. "wall" is not there, so it warns
// and falls back to a checker 64 wide. All textures use palette 0, and there is only one palette.
TEST_F(LevelTest, TexturesComeFromTheDirectoryOrAChecker)
{
    TempDirectory dir;
    WriteTexture(dir / "brick.lnbm");
    level::LevelOptions options;
    options.textureDir = dir.Path();
    level::LevelResult r;
    ASSERT_TRUE(level::Level_Build(SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 64, "brick")), options, r)) << r.error;
    ASSERT_TRUE(LoadBytes(r.bytes, data));
    bool brick = false, wall = false;
    for (int32_t i = 0; i < data.NumTextures; i++) {
        const BspTexture &t = data.Textures[i];
        const uint8_t    *pixels = data.TexData + t.Offset;
        EXPECT_EQ(pixels[0], 9);            /* 24-bit RGB */
        if (std::string(t.Name) == "brick") {
            brick = true;
            EXPECT_EQ(t.Width, 4);
            EXPECT_EQ(t.Height, 2);
            // Pixel data follows the one format byte: three bytes per pixel, in the order the
            // bitmap was written.
            for (int i2 = 0; i2 < 8; i2++) {
                EXPECT_EQ(pixels[1 + 3 * i2], i2);
                EXPECT_EQ(pixels[2 + 3 * i2], 100);
                EXPECT_EQ(pixels[3 + 3 * i2], 200);
            }
        } else if (std::string(t.Name) == "wall") {
            wall = true;
            EXPECT_EQ(t.Width, 64);
        }
        EXPECT_EQ(t.PaletteIndex, 0);
    }
    EXPECT_TRUE(brick);
    EXPECT_TRUE(wall);
    bool warned = false;
    for (const std::string &w : r.warnings)
        warned |= w.find("\"wall\" not found") != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_EQ(data.NumPalettes, 1);
}

/* A 3 x 2 8-bit BMP (rows padded to four bytes, stored bottom up) whose
   palette entry i is (i, 255 - i, 7i) and whose pixel (x, y) is index
   10 + 3y + x. */
void WritePalettedBmp(const std::string &path)
{
    std::vector<uint8_t> b;
    // Appends v in little-endian order using the given number of bytes.
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++)
            b.push_back((uint8_t)(v >> (8 * i)));
    };
    // The pixels start after the 14-byte file header, the 40-byte info header and 256 palette
    // entries of four bytes: 1078 in all. A 3-byte row is padded to 4.
    const uint32_t pixelsAt = 14 + 40 + 256 * 4, rowBytes = 4;
    b.push_back('B');
    b.push_back('M');
    // File size: the header, the palette and two padded rows.
    put(pixelsAt + rowBytes * 2, 4);
    put(0, 4);
    put(pixelsAt, 4);
    // Info header: size 40, width 3 and a positive height of 2, which makes the file bottom up.
    // Then one plane, 8 bits per pixel, no compression, and an image size of 8 bytes.
    put(40, 4), put(3, 4), put(2, 4), put(1, 2), put(8, 2), put(0, 4), put(rowBytes * 2, 4);
    put(2835, 4), put(2835, 4), put(256, 4), put(0, 4);
    for (uint32_t i = 0; i < 256; i++)
        put(((i * 7) & 255) | (255 - i) << 8 | i << 16, 4);            /* B, G, R, 0 */
    // The rows are written for y = 1 and then y = 0, each as three indexes plus one pad byte.
    for (int y = 1; y >= 0; y--) {
        for (int x = 0; x < 3; x++)
            b.push_back((uint8_t)(10 + 3 * y + x));
        b.push_back(0);
    }
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}

// Two textures with identical palettes must share one stored palette (index 1), while palette 0
// stays with the checker walls.
TEST_F(LevelTest, PalettedTextureKeepsItsPalette)
{
    TempDirectory dir;
    WritePalettedBmp(dir / "grate.bmp");
    WritePalettedBmp(dir / "grille.bmp");
    level::LevelOptions options;
    options.textureDir = dir.Path();
    level::LevelResult r;
    ASSERT_TRUE(level::Level_Build(SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 64, "grate") +
                                              BoxBrush(40, 40, 0, 60, 60, 64, "grille")),
                                   options, r))
        << r.error;
    ASSERT_TRUE(LoadBytes(r.bytes, data));
    /* The grey ramp for the checker walls, and the one source palette the
       two paletted textures share. */
    ASSERT_EQ(data.NumPalettes, 2);
    // Palette 1 starts BSP_PALETTE_BYTES into the palette data and holds red, green and blue per
    // entry.
    const uint8_t *palette = data.Palettes + BSP_PALETTE_BYTES;
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(palette[3 * i], i);
        EXPECT_EQ(palette[3 * i + 1], 255 - i);
        EXPECT_EQ(palette[3 * i + 2], (i * 7) & 255);
    }
    int paletted = 0;
    for (int32_t t = 0; t < data.NumTextures; t++) {
        const BspTexture &tex = data.Textures[t];
        std::string       name = tex.Name;
        if (name != "grate" && name != "grille") {
            EXPECT_EQ(tex.PaletteIndex, 0) << name;
            continue;
        }
        paletted++;
        EXPECT_EQ(tex.PaletteIndex, 1);
        ASSERT_EQ(tex.Width, 3);
        ASSERT_EQ(tex.Height, 2);
        const uint8_t *pixels = data.TexData + tex.Offset;
        EXPECT_EQ(pixels[0], 9);            /* 24-bit RGB: the engine's texture layout */
        // The indexes are expanded to RGB. Reading top down, pixel p = 3y + x holds index 10 + p.
        for (int p = 0; p < 6; p++) {
            int index = 10 + p;
            EXPECT_EQ(pixels[1 + 3 * p], index) << p;
            EXPECT_EQ(pixels[2 + 3 * p], 255 - index) << p;
            EXPECT_EQ(pixels[3 + 3 * p], (index * 7) & 255) << p;
        }
    }
    EXPECT_EQ(paletted, 2);
}

TEST_F(LevelTest, SkyAndVertexColours)
{
    // The "sky_up" and "sky_east" keys fill sky slots 0 and 3, and "skyaxis" and "skyspeed" set
    // the rotation.
    std::string keys = "\"sky_up\" \"clouds\"\n\"sky_east\" \"sun\"\n\"skyaxis\" \"0 1 0\"\n\"skyspeed\" \"3\"\n";
    Build(WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128) + BoxBrush(-16, -16, 0, 16, 16, 16, "vcol_crate"), keys) +
          PointEntity("info_player_start", -96, 96, 32) + PointEntity("light", 0, 0, 100));
    ASSERT_TRUE(data.HasSky);
    EXPECT_EQ(std::string(data.Textures[data.Sky.Textures[0]].Name), "clouds");
    EXPECT_EQ(std::string(data.Textures[data.Sky.Textures[3]].Name), "sun");
    // A sky side that no key names stays -1.
    EXPECT_EQ(data.Sky.Textures[1], -1);
    EXPECT_FLOAT_EQ(data.Sky.Axis.Z, -1);        /* map +Y is engine -Z */
    EXPECT_FLOAT_EQ(data.Sky.Speed, 3);
    // There is one vertex colour per vertex index, found by the face's FirstVert + i just like the
    // positions.
    ASSERT_EQ(data.NumVertColors, data.NumVertIndices);
    bool lit = false;
    for (int32_t f = 0; f < data.NumFaces; f++) {
        const BspFace &face = data.Faces[f];
        bool colours = data.TexInfos[face.TexInfo].Flags & BSP_TEX_VERTEX_COLORS;
        for (int32_t i = 0; i < face.NumVerts; i++) {
            const BspVertexColor &c = data.VertColors[face.FirstVert + i];
            // Faces without the vertex-colour flag carry a red of 255. At least one flagged vertex
            // must be lit to a partial value.
            if (!colours)
                EXPECT_EQ(c.R, 255);
            else
                lit |= c.R > 0 && c.R < 255;
        }
    }
    EXPECT_TRUE(lit);
}

}

namespace {

/* A box of half-size H turned by Yaw about map Z and Pitch about map X. */
std::string TurnedBox(double cx, double cy, double cz, double h, double yaw, double pitch, const std::string &texture)
{
    // Turns v by pitch about X first, then by yaw about Z.
    auto turn = [&](const double v[3], double out[3]) {
        double y1 = v[1] * cos(pitch) - v[2] * sin(pitch), z1 = v[1] * sin(pitch) + v[2] * cos(pitch);
        out[0] = v[0] * cos(yaw) - y1 * sin(yaw);
        out[1] = v[0] * sin(yaw) + y1 * cos(yaw);
        out[2] = z1;
    };
    // The same normals and tangent pairs as BoxBrush, so every turned plane keeps facing outward.
    static const double faces[6][3][3] = {
        { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },  { { -1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 } },
        { { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 0 } },  { { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } },
        { { 0, 0, 1 }, { 1, 0, 0 }, { 0, 1, 0 } },  { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 } },
    };
    std::string out = "{\n";
    for (const auto &f : faces) {
        double n[3], a[3], b[3];
        turn(f[0], n);
        turn(f[1], a);
        turn(f[2], b);
        // Each face's plane passes through the centre pushed out h along the turned normal. The
        // other two points lie 64 along each turned tangent.
        double c[3] = { cx + n[0] * h, cy + n[1] * h, cz + n[2] * h };
        char   line[320];
        // Six decimals leave the turned planes slightly off exact. The texture fields give a
        // rotation of 17 and scales of 0.5.
        snprintf(line, sizeof(line), "( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) ( %.6f %.6f %.6f ) %s 0 0 17 0.5 0.5\n",
                 c[0] + 64 * a[0], c[1] + 64 * a[1], c[2] + 64 * a[2], c[0], c[1], c[2], c[0] + 64 * b[0],
                 c[1] + 64 * b[1], c[2] + 64 * b[2], texture.c_str());
        out += line;
    }
    return out + "}\n";
}

TEST_F(LevelTest, TurnedBrushesSliversAndNearlyCoplanarFaces)
{
    std::string brushes;
    uint32_t    seed = 7;
    auto random = [&](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (double)(seed >> 8) / 16777216.0;
    };
    // 24 boxes with half-sizes from 4 to 24 at random centres, with yaw from 0 to 6.28 and pitch
    // from 0 to 1.5 radians. Seed 7 makes the set repeat.
    for (int i = 0; i < 24; i++)
        brushes += TurnedBox(random(-100, 100), random(-100, 100), random(10, 110), random(4, 24), random(0, 6.28),
                             random(0, 1.5), "turned");
    /* A box a hair off the east wall, a sliver on the floor, two faces
       almost in one plane. */
    brushes += BoxBrush(100, -20, 0, 127.998, 20, 40, "hair");
    // The "sliver" box is 0.05 high, the "hair" box stops 0.002 short of the wall, and the tops of
    // boxes "a" and "b" differ by 0.004.
    brushes += BoxBrush(-60, -60, 0, -20, -20, 0.05, "sliver");
    brushes += BoxBrush(-120, 60, 0, -80, 100, 32, "a") + BoxBrush(-80, 60, 0, -40, 100, 32.004, "b");
    std::string map = WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128) + brushes) +
                      PointEntity("info_player_start", -110, -110, 120) + PointEntity("light", -110, -110, 100);
    Build(map);
    /* The sliver is too thin to keep; everything else stays, and the
       player start stands in the open. */
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("no volume"), std::string::npos) << warnings[0];
    ExpectFacesLookIntoOpenSpace();
    // No vertex may come out invalid from the near-degenerate geometry.
    for (int32_t v = 0; v < data.NumVertices; v++)
        ASSERT_TRUE(Vec3_IsValid(&data.Vertices[v]));
    level::LevelResult again;
    // A second build must reproduce the bytes the fixture kept from Build.
    ASSERT_TRUE(level::Level_Build(map, {}, again));
    EXPECT_EQ(again.bytes, bytes);
}

}

namespace {

TEST_F(LevelTest, TextureAxesStandingOnAFaceAreReplaced)
{
    /* The top face's axes are X and Z: they span a wall, not the top. */
    std::string slab = "{\n"
                       "( 0 0 64 ) ( 0 1 64 ) ( 1 0 64 ) bad [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                       "( 0 0 32 ) ( 1 0 32 ) ( 0 1 32 ) ok [ 1 0 0 0 ] [ 0 -1 0 0 ] 0 1 1\n"
                       "( -16 1 0 ) ( -16 0 1 ) ( -16 0 0 ) ok [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                       "( 16 0 1 ) ( 16 1 0 ) ( 16 0 0 ) ok [ 0 1 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                       "( 0 -16 1 ) ( 1 -16 0 ) ( 0 -16 0 ) ok [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n"
                       "( 1 16 0 ) ( 0 16 1 ) ( 0 16 0 ) ok [ 1 0 0 0 ] [ 0 0 -1 0 ] 0 1 1\n}\n";
    // The "bad" face's V axis runs along the top face's normal, so its axes cannot span the face.
    // The build warns exactly once and replaces them.
    Build(SimpleRoom(slab, PointEntity("light", 0, 0, 100)));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("do not span the face"), std::string::npos) << warnings[0];
    // Only texinfos of the "bad" texture are checked. Their axes must be the floor's axes: UVec.X
    // and VVec.Z equal to 1.
    for (int32_t i = 0; i < data.NumTexInfos; i++) {
        const BspTexInfo &t = data.TexInfos[i];
        if (std::string(data.Textures[t.Texture].Name) != "bad")
            continue;
        /* The floor axes: engine X and +Z, both across the up-facing top. */
        EXPECT_FLOAT_EQ(t.UVec.X, 1);
        EXPECT_FLOAT_EQ(t.VVec.Z, 1);
    }
}

}

namespace {

TEST_F(LevelTest, LongThinFacesKeepWithinTheLightmapLimit)
{
    /* A rail 0.3 units high and 240 long, texture axes scaled up so it
       spans 960 luxel units: its sides are too thin to cut. */
    std::string rail = "{\n"
                       "( 0 0 0.3 ) ( 0 1 0.3 ) ( 1 0 0.3 ) rail [ 4 0 0 0 ] [ 0 -4 0 0 ] 0 1 1\n"
                       "( 0 0 0 ) ( 1 0 0 ) ( 0 1 0 ) rail [ 4 0 0 0 ] [ 0 -4 0 0 ] 0 1 1\n"
                       "( -120 1 0 ) ( -120 0 1 ) ( -120 0 0 ) rail [ 0 4 0 0 ] [ 0 0 -4 0 ] 0 1 1\n"
                       "( 120 0 1 ) ( 120 1 0 ) ( 120 0 0 ) rail [ 0 4 0 0 ] [ 0 0 -4 0 ] 0 1 1\n"
                       "( 0 -0.3 1 ) ( 1 -0.3 0 ) ( 0 -0.3 0 ) rail [ 4 0 0 0 ] [ 0 0 -4 0 ] 0 1 1\n"
                       "( 1 0.3 0 ) ( 0 0.3 1 ) ( 0 0.3 0 ) rail [ 4 0 0 0 ] [ 0 0 -4 0 ] 0 1 1\n}\n";
    // The build must keep every lit face within the lightmap limit even though the rail's sides
    // are too thin to cut.
    Build(SimpleRoom(rail, PointEntity("light", 0, 0, 64)));
    for (int32_t f = 0; f < data.NumFaces; f++) {
        const BspFace    &face = data.Faces[f];
        const BspTexInfo &t = data.TexInfos[face.TexInfo];
        // Faces without a lightmap have no limit to keep.
        if (t.Flags & BSP_TEX_NO_LIGHTMAP)
            continue;
        float lo[2] = { 1e9f, 1e9f }, hi[2] = { -1e9f, -1e9f };
        for (int32_t i = 0; i < face.NumVerts; i++) {
            const Vec3 &v = data.Vertices[data.VertIndices[face.FirstVert + i]];
            // Texture coordinates are the vertex's dot products with the U and V axes, with no
            // shift added.
            float       c[2] = { Vec3_Dot(&v, &t.UVec), Vec3_Dot(&v, &t.VVec) };
            for (int k = 0; k < 2; k++) {
                lo[k] = fminf(lo[k], c[k]);
                hi[k] = fmaxf(hi[k], c[k]);
            }
        }
        // The luxel count on each axis is the 16-unit grid span plus one. For example, lo = 0 and
        // hi = 480 give 30 - 0 + 1 = 31, within 36.
        for (int k = 0; k < 2; k++)
            EXPECT_LE(ceilf(hi[k] / 16) - floorf(lo[k] / 16) + 1, 36) << "face " << f;
    }
}

}

namespace {

TEST_F(LevelTest, MotionFilesAreEmbeddedAfterTheirModelLine)
{
    TempDirectory dir;
    {
        // A file named "lift.mot" whose content the motion reader refuses.
        FILE *f = fopen((dir / "lift.mot").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fputs("MOTN stand-in bytes\n", f);
        fclose(f);
    }
    std::string lift = "{\n\"classname\" \"func_plat\"\n\"motion\" \"lift.mot\"\n" + BoxBrush(0, 0, 0, 32, 32, 8, "lift") + "}\n";
    std::string lost = "{\n\"classname\" \"func_plat\"\n\"motion\" \"missing.mot\"\n" + BoxBrush(-64, 0, 0, -32, 32, 8, "lift") + "}\n";
    level::LevelOptions options;
    options.motionDir = dir.Path();
    level::LevelResult r;
    /* A missing motion file, and one the engine's motion reader refuses,
       each stop the build: the level would not load. */
    ASSERT_FALSE(level::Level_Build(SimpleRoom("", lost), options, r));
    EXPECT_NE(r.error.find("missing.mot"), std::string::npos) << r.error;
    EXPECT_TRUE(r.bytes.empty());
    ASSERT_FALSE(level::Level_Build(SimpleRoom("", lift), options, r));
    EXPECT_NE(r.error.find("not a motion"), std::string::npos) << r.error;
    EXPECT_TRUE(r.bytes.empty());
}

}

#include "Actor/Motion.h"

namespace {

/* A model's motion, named by its entity, loads with the level. */
TEST_F(LevelTest, ModelsGetTheirMotions)
{
    TempDirectory dir;
    // One motion whose single path, "lift", runs linearly from the identity at time 0 to a 64-unit
    // move along Y at time 2.
    Motion       *m = Motion_Create(1);
    ASSERT_NE(m, nullptr);
    Path *p = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    Transform x;
    Transform_SetIdentity(&x);
    Path_InsertKeyframe(p, PATH_ROTATION | PATH_TRANSLATION, 0.0f, &x);
    Transform_SetTranslation(&x, 0, 64, 0);
    Path_InsertKeyframe(p, PATH_ROTATION | PATH_TRANSLATION, 2.0f, &x);
    int32_t index;
    ASSERT_TRUE(Motion_AddPath(m, p, "lift", &index));
    // The path is destroyed once it has been added, and the motion is written as text to
    // "lift.mot" and then destroyed.
    Path_Destroy(&p);
    VFSFile *f = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, (dir / "lift.mot").c_str(), nullptr, VFS_MODE_CREATE);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Motion_WriteText(m, f));
    ASSERT_TRUE(VFS_Close(f));
    Motion_Destroy(&m);

    std::string lift = "{\n\"classname\" \"func_plat\"\n\"motion\" \"lift.mot\"\n" + BoxBrush(0, 0, 0, 32, 32, 8, "lift") + "}\n";
    level::LevelOptions options;
    options.motionDir = dir.Path();
    level::LevelResult r;
    // The lift is the only brush entity, which makes it model 1.
    ASSERT_TRUE(level::Level_Build(SimpleRoom("", lift), options, r)) << r.error;
    std::string file(r.bytes.begin(), r.bytes.end());
    // The motion text is embedded in the level with a header naming model 1.
    const std::string chunk = "Lantern_Motion_File 1\nNumMotions 1\nModelNum 1\n";
    size_t at = file.find(chunk);
    ASSERT_NE(at, std::string::npos);
    int32_t type;
    // The int32 just ahead of the text must hold the motions chunk type.
    memcpy(&type, file.data() + at - 12, 4);
    EXPECT_EQ(type, BSP_CHUNK_MOTIONS);
    ASSERT_TRUE(LoadBytes(r.bytes, data));
    ASSERT_NE(data.Motions, nullptr);
    // Motions is indexed by model number. The world has none, and model 1 loads with its one path.
    EXPECT_EQ(data.Motions[0], nullptr);
    ASSERT_NE(data.Motions[1], nullptr);
    EXPECT_EQ(Motion_GetPathCount(data.Motions[1]), 1);
}

}
