/*
 * World files: the chunk reader, its error codes, the cross-reference
 * check against a table of damaged files, every truncation of a built
 * level, and allocation failures.
 */
#include "LevelMaps.h"

#include "Support/Ram.h"

#include <gtest/gtest.h>

#include <functional>

#include <math.h>

namespace {

/* Raw chunks, for files the writer would never make. */
struct RawFile {
    std::vector<uint8_t> bytes;

    RawFile &Int(int32_t v)
    {
        uint8_t b[4];
        memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    RawFile &Chunk(int32_t type, int32_t size, int32_t count, const void *payload, size_t bytesOfPayload)
    {
        Int(type).Int(size).Int(count);
        bytes.insert(bytes.end(), (const uint8_t *)payload, (const uint8_t *)payload + bytesOfPayload);
        return *this;
    }
    RawFile &Header(const char tag[5] = "LBSP", int32_t version = BSP_VERSION, int32_t count = 1)
    {
        BspHeader h;
        memset(&h, 0, sizeof(h));
        memcpy(h.Tag, tag, 5);
        h.Version = version;
        Int(BSP_CHUNK_HEADER).Int(sizeof(h)).Int(count);
        for (int32_t i = 0; i < count; i++)
            bytes.insert(bytes.end(), (uint8_t *)&h, (uint8_t *)&h + sizeof(h));
        return *this;
    }
    RawFile &Text(const std::string &s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    RawFile &End() { return Int(BSP_CHUNK_END).Int(0).Int(0); }
};

class BspTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        Bsp_Free(&data);
        VFS_ReleaseRegistry();
    }
    BspData data{};
};

/* A level with a bit of everything the builder writes. */
const std::vector<uint8_t> &BuiltLevel()
{
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        std::string map = SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 64, "pillar") +
                                         BoxBrush(64, 64, 0, 128, 128, 16, "*water"),
                                     "{\n\"classname\" \"func_door\"\n" + BoxBrush(-128, 100, 0, -100, 128, 64, "door") + "}\n");
        level::LevelResult r;
        level::Level_Build(map, {}, r);
        bytes = r.bytes;
        VFS_ReleaseRegistry();
    }
    return bytes;
}

TEST_F(BspTest, HeaderThenEndLoadsEmpty)
{
    RawFile f;
    f.Header().End();
    ASSERT_TRUE(LoadBytes(f.bytes, data));
    EXPECT_EQ(data.NumModels, 0);
    EXPECT_EQ(data.Models, nullptr);
    EXPECT_EQ(data.NumFaces, 0);
    EXPECT_EQ(data.Header.Version, BSP_VERSION);
}

TEST_F(BspTest, EmptyClipNodesAcceptedWithoutAllocation)
{
    RawFile f;
    f.Header().Chunk(BSP_CHUNK_CLIPNODES, sizeof(BspClipNode), 0, nullptr, 0).End();
    ASSERT_TRUE(LoadBytes(f.bytes, data));
    EXPECT_EQ(data.ClipNodes, nullptr);
    EXPECT_EQ(data.NumClipNodes, 0);
}

TEST_F(BspTest, BytesAfterTheEndChunkAreIgnored)
{
    RawFile f;
    f.Header().End().Text("trailing bytes of someone else's");
    EXPECT_TRUE(LoadBytes(f.bytes, data));
}

struct HeaderCase {
    const char *name;
    std::function<void(RawFile &)> make;
    int32_t code;
    const char *context;
};

TEST_F(BspTest, RefusedFilesGiveTheirCodes)
{
    BspModel model{};
    model.RootNode = 0;
    const HeaderCase cases[] = {
        { "tag letter instead of terminator", [](RawFile &f) { f.Header("LBSPX").End(); }, BSP_ERROR_TAG, nullptr },
        { "other tag", [](RawFile &f) { f.Header("RIFF").End(); }, BSP_ERROR_TAG, nullptr },
        { "version 14", [](RawFile &f) { f.Header("LBSP", 14).End(); }, BSP_ERROR_VERSION, nullptr },
        { "model of 76 bytes",
          [&](RawFile &f) { f.Header().Chunk(BSP_CHUNK_MODELS, 76, 1, &model, 76).End(); }, BSP_ERROR_SIZE, nullptr },
        { "two header elements", [](RawFile &f) { f.Header("LBSP", BSP_VERSION, 2).End(); }, BSP_ERROR_LOAD, "count" },
        { "header chunk twice", [](RawFile &f) { f.Header().Header().End(); }, BSP_ERROR_LOAD, "repeated" },
        { "no header", [](RawFile &f) { f.End(); }, BSP_ERROR_LOAD, "no header" },
        { "unknown kind", [](RawFile &f) { f.Header().Chunk(25, 1, 0, nullptr, 0).End(); }, BSP_ERROR_LOAD, nullptr },
        { "no end chunk", [](RawFile &f) { f.Header(); }, BSP_ERROR_LOAD, nullptr },
        { "count beyond the file",
          [](RawFile &f) { f.Header().Chunk(BSP_CHUNK_VERTICES, 12, 0x7FFFFFF, nullptr, 0).End(); }, BSP_ERROR_LOAD, nullptr },
        { "negative count", [](RawFile &f) { f.Header().Chunk(BSP_CHUNK_VERTICES, 12, -1, nullptr, 0).End(); }, BSP_ERROR_LOAD, nullptr },
        { "motions without the file line",
          [](RawFile &f) { f.Header().Int(BSP_CHUNK_MOTIONS).Int(0).Int(0).Text("Motions 1\nNumMotions 0\n").End(); },
          BSP_ERROR_MOTIONS, nullptr },
        { "motion of a model that does not exist",
          [](RawFile &f) {
              f.Header().Int(BSP_CHUNK_MOTIONS).Int(0).Int(0)
                  .Text("Lantern_Motion_File 1\nNumMotions 1\nModelNum 0\n").End();
          }, BSP_ERROR_MOTIONS, nullptr },
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLog_Clear();
        RawFile f;
        c.make(f);
        EXPECT_FALSE(LoadBytes(f.bytes, data));
        EXPECT_TRUE(HasError(c.code, c.context));
        EXPECT_TRUE(HasError(BSP_ERROR_LOAD));
    }
}

TEST_F(BspTest, MotionsChunkWithNoMotionsLoads)
{
    BspModel model{};
    model.RootNode = -1;
    BspLeaf leaf{};
    leaf.Cluster = -1;
    RawFile f;
    f.Header().Chunk(BSP_CHUNK_MODELS, sizeof(model), 1, &model, sizeof(model))
        .Chunk(BSP_CHUNK_LEAVES, sizeof(leaf), 1, &leaf, sizeof(leaf));
    f.Int(BSP_CHUNK_MOTIONS).Int(0).Int(0).Text("Lantern_Motion_File v1\nNumMotions 0\n").End();
    ASSERT_TRUE(LoadBytes(f.bytes, data));
    EXPECT_EQ(data.Motions, nullptr);
    EXPECT_EQ(data.Models[0].RootNode, -1);
}

/* Arrays before the motions chunk share one allocation, those after it
   have their own; the texture data is its own allocation wherever it
   comes, so the world can release it early.  Bsp_Free must release each
   exactly once (the sanitizer reports a leak or a bad free). */
TEST_F(BspTest, ArraysOnEitherSideOfTheMotionsChunk)
{
    BspModel model{};
    model.RootNode = -1;
    BspLeaf leaf{};
    leaf.Cluster = -1;
    Plane   planes[2] = {};
    uint8_t pixels[4] = { 9, 1, 2, 3 };
    RawFile f;
    f.Header().Chunk(BSP_CHUNK_MODELS, sizeof(model), 1, &model, sizeof(model))
        .Chunk(BSP_CHUNK_TEXDATA, 1, 4, pixels, 4)
        .Chunk(BSP_CHUNK_LEAVES, sizeof(leaf), 1, &leaf, sizeof(leaf));
    f.Int(BSP_CHUNK_MOTIONS).Int(0).Int(0).Text("Lantern_Motion_File v1\nNumMotions 0\n");
    f.Chunk(BSP_CHUNK_PLANES, sizeof(Plane), 2, planes, sizeof(planes)).End();
    ASSERT_TRUE(LoadBytes(f.bytes, data));
    EXPECT_EQ(data.NumModels, 1);
    EXPECT_EQ(data.NumLeaves, 1);
    EXPECT_EQ(data.NumPlanes, 2);
    EXPECT_EQ(data.Leaves[0].Cluster, -1);
    ASSERT_EQ(data.TexDataSize, 4);
    EXPECT_EQ(data.TexData[3], 3);
    Ram_Free(data.TexData);
    data.TexData = nullptr;
    data.TexDataSize = 0;
}

TEST_F(BspTest, VisibilityRowBitsLeastSignificantFirst)
{
    BspModel model{};
    model.RootNode = -1;
    model.NumClusters = 4;
    BspLeaf leaf{};
    leaf.Cluster = 1;
    int32_t offsets[4] = { -1, 1, -1, -1 };
    uint8_t vis[2] = { 0xFF, 0x05 };
    RawFile f;
    f.Header().Chunk(BSP_CHUNK_MODELS, sizeof(model), 1, &model, sizeof(model))
        .Chunk(BSP_CHUNK_LEAVES, sizeof(leaf), 1, &leaf, sizeof(leaf))
        .Chunk(BSP_CHUNK_CLUSTERS, 4, 4, offsets, sizeof(offsets))
        .Chunk(BSP_CHUNK_VISDATA, 1, 2, vis, 2).End();
    ASSERT_TRUE(LoadBytes(f.bytes, data));
    const uint8_t *row = Bsp_ClusterRow(&data, 1);
    ASSERT_NE(row, nullptr);
    for (int c = 0; c < 4; c++)
        EXPECT_EQ((row[c / 8] >> (c % 8)) & 1, c == 0 || c == 2) << c;
    EXPECT_EQ(Bsp_ClusterRow(&data, 0), nullptr);
}

TEST_F(BspTest, BuiltLevelLoadsAndWritesBackTheSameBytes)
{
    ASSERT_FALSE(BuiltLevel().empty());
    ASSERT_TRUE(LoadBytes(BuiltLevel(), data));
    EXPECT_EQ(WriteBytes(data), BuiltLevel());
}

TEST_F(BspTest, EveryTruncationFailsCleanly)
{
    const std::vector<uint8_t> &whole = BuiltLevel();
    /* The end chunk's twelve bytes are the last: any shorter file lacks it. */
    for (size_t size = 0; size < whole.size(); size += (size < 4096 ? 1 : 7)) {
        ErrorLog_Clear();
        std::vector<uint8_t> part(whole.begin(), whole.begin() + (long)size);
        ASSERT_FALSE(LoadBytes(part, data)) << size;
        ASSERT_TRUE(HasError(BSP_ERROR_LOAD)) << size;
        ASSERT_EQ(data.Models, nullptr);
    }
}

TEST_F(BspTest, EveryTruncationOfAnExampleFailsCleanly)
{
    FILE *f = fopen(LANTERN_MAPS_DIR "/tworooms.map", "rb");
    ASSERT_NE(f, nullptr);
    std::string text;
    char        buffer[4096];
    size_t      got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, got);
    fclose(f);
    level::LevelResult r;
    ASSERT_TRUE(level::Level_Build(text, {}, r)) << r.error;
    ASSERT_TRUE(LoadBytes(r.bytes, data));
    Bsp_Free(&data);
    /* Every size within the first 64 bytes of each 4 KB, a stride of 61
       bytes between. */
    for (size_t size = 0; size < r.bytes.size(); size += (size % 4096 < 64 ? 1 : 61)) {
        ErrorLog_Clear();
        std::vector<uint8_t> part(r.bytes.begin(), r.bytes.begin() + (long)size);
        ASSERT_FALSE(LoadBytes(part, data)) << size;
        ASSERT_TRUE(HasError(BSP_ERROR_LOAD)) << size;
    }
}

TEST_F(BspTest, AllocationFailuresFailCleanly)
{
    bool loaded = false;
    const std::vector<uint8_t> &bytes = BuiltLevel();
    for (int32_t allowed = 0; !loaded && allowed < 200; allowed++) {
        ErrorLog_Clear();
        VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
        VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
        ASSERT_NE(file, nullptr);
        Ram_SetFailAfter(allowed);
        loaded = Bsp_Load(file, &data) != 0;
        Ram_SetFailAfter(-1);
        VFS_Close(file);
        if (!loaded) {
            EXPECT_TRUE(HasError(BSP_ERROR_LOAD)) << allowed;
            Bsp_Free(&data);
        }
    }
    EXPECT_TRUE(loaded);
}

/* A node named twice is only refused when both names are walked: here the
   second name sits in a tree no model reaches any more. */
TEST_F(BspTest, NodeNamedTwiceOutsideEveryWalkIsAccepted)
{
    BspData good{};
    ASSERT_TRUE(LoadBytes(BuiltLevel(), good));
    ASSERT_GE(good.NumModels, 2);
    int32_t lost = good.Models[1].RootNode;
    ASSERT_GE(lost, 0);
    good.Models[1].RootNode = -1;
    good.Nodes[lost].Children[0] = good.Models[0].RootNode;
    std::vector<uint8_t> bytes = WriteBytes(good);
    Bsp_Free(&good);
    EXPECT_TRUE(LoadBytes(bytes, data));
}

/* One damage to a loaded level, and the reference the check must name. */
struct Damage {
    const char *context;
    std::function<void(BspData &)> apply;
};

TEST_F(BspTest, DamagedReferencesAreRefused)
{
    const Damage table[] = {
        { "model root", [](BspData &d) { d.Models[0].RootNode = d.NumNodes; } },
        { "model root", [](BspData &d) { d.Models[0].RootNode = -(d.NumLeaves + 1); } },
        { "model leaves", [](BspData &d) { d.Models[1].NumLeaves = d.NumLeaves; } },
        { "model areas", [](BspData &d) { d.Models[0].Areas[1] = d.NumAreas; } },
        { "node child", [](BspData &d) { d.Nodes[0].Children[1] = d.NumNodes; } },
        { "node child", [](BspData &d) { d.Nodes[0].Children[0] = -(d.NumLeaves + 1); } },
        { "node reached twice", [](BspData &d) { d.Nodes[1].Children[0] = 0; } },
        { "node reached twice", [](BspData &d) { d.Nodes[0].Children[0] = d.Nodes[0].Children[1]; } },
        { "node reached twice", [](BspData &d) { d.Models[1].RootNode = d.Models[0].RootNode; } },
        { "node plane", [](BspData &d) { d.Nodes[0].PlaneNum = d.NumPlanes; } },
        { "node faces", [](BspData &d) { d.Nodes[0].NumFaces = d.NumFaces + 1; } },
        { "node faces", [](BspData &d) { d.Nodes[0].FirstFace = -1; } },
        { "clip node child", [](BspData &d) { d.ClipNodes[1].Children[0] = 0; } },
        { "clip node child", [](BspData &d) { d.ClipNodes[0].Children[0] = -(d.NumLeaves + 1); } },
        { "clip node plane", [](BspData &d) { d.ClipNodes[0].PlaneNum = -1; } },
        { "leaf faces", [](BspData &d) { d.Leaves[0].FirstLeafFace = d.NumLeafFaces + 1; } },
        { "leaf cluster", [](BspData &d) { d.Leaves[0].Cluster = d.NumClusters; } },
        { "leaf cluster", [](BspData &d) { d.Leaves[0].Cluster = -2; } },
        { "leaf area", [](BspData &d) { d.Leaves[0].Area = d.NumAreas; } },
        { "leaf sides", [](BspData &d) { d.Leaves[0].NumSides = d.NumLeafSides + 1; } },
        { "leaf face", [](BspData &d) { d.LeafFaces[0] = d.NumFaces; } },
        { "leaf side", [](BspData &d) { d.LeafSides[0].PlaneNum = d.NumPlanes; } },
        { "leaf side", [](BspData &d) { d.LeafSides[0].PlaneSide = 2; } },
        { "cluster visibility row", [](BspData &d) { d.Clusters[0] = d.VisDataSize; } },
        { "cluster visibility row", [](BspData &d) { d.Models[0].NumClusters = d.VisDataSize * 8 + 1; } },
        { "area portals", [](BspData &d) { d.Areas[1].NumAreaPortals = 1; } },
        { "face vertices", [](BspData &d) { d.Faces[0].NumVerts = 2; } },
        { "face vertices", [](BspData &d) { d.Faces[0].FirstVert = d.NumVertIndices - 2; } },
        { "face plane", [](BspData &d) { d.Faces[0].PlaneNum = d.NumPlanes; } },
        { "face texture info", [](BspData &d) { d.Faces[0].TexInfo = -1; } },
        { "face light data", [](BspData &d) { d.Faces[0].LightOfs = 0; d.Faces[0].LightStyles[0] = 0; d.Faces[0].LightWidth = 4; d.Faces[0].LightHeight = 4; } },
        { "face light data", [](BspData &d) { d.Faces[0].LightStyles[0] = 24; } },
        { "vertex index", [](BspData &d) { d.VertIndices[0] = d.NumVertices; } },
        { "texture info texture", [](BspData &d) { d.TexInfos[0].Texture = d.NumTextures; } },
        { "texture info axes", [](BspData &d) { d.TexInfos[0].UVec = { 0, 0, 0 }; } },
        { "texture info axes", [](BspData &d) { d.TexInfos[0].DrawScaleV = 0; } },
        { "texture info axes", [](BspData &d) { d.TexInfos[0].VVec.Y = NAN; } },
        { "texture ", [](BspData &d) { d.Textures[0].Width = 1 << 20; } },
        { "texture ", [](BspData &d) { d.Textures[0].Offset = d.TexDataSize - 4; } },
        { "texture ", [](BspData &d) { memset(d.Textures[0].Name, 'x', sizeof(d.Textures[0].Name)); } },
        { "texture ", [](BspData &d) { d.Textures[0].PaletteIndex = d.NumPalettes; } },
        { "sky texture", [](BspData &d) { d.Sky.Textures[3] = d.NumTextures; } },
        { "entity", [](BspData &d) { d.EntityData[d.EntityDataSize - 1] = 'x'; } },
        { "entity", [](BspData &d) { d.EntityDataSize -= 3; } },
        { "entity count", [](BspData &d) { int32_t n = -1; memcpy(d.EntityData, &n, 4); } },
    };
    for (const Damage &damage : table) {
        SCOPED_TRACE(damage.context);
        BspData good{};
        ASSERT_TRUE(LoadBytes(BuiltLevel(), good));
        ASSERT_GE(good.NumModels, 2);
        damage.apply(good);
        std::vector<uint8_t> bytes = WriteBytes(good);
        Bsp_Free(&good);
        ErrorLog_Clear();
        EXPECT_FALSE(LoadBytes(bytes, data));
        EXPECT_TRUE(HasError(BSP_ERROR_LOAD, damage.context));
    }
}

}
