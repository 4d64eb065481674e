/*
 * World files: the chunk reader, its error codes, the cross-reference
 * check against a table of damaged files, every truncation of a built
 * level, and allocation failures.
 */
#include "BspDamage.h"
#include "LevelMaps.h"

#include "Support/Ram.h"

#include <gtest/gtest.h>

#include <functional>

#include <math.h>

namespace {

/* Raw chunks, for files the writer would never make. */
struct RawFile {
    // Every chunk is appended here in host byte order.
    std::vector<uint8_t> bytes;

    RawFile &Int(int32_t v)
    {
        uint8_t b[4];
        memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
        return *this;
    }
    // Type, element size and count are written before the payload. The payload length is given
    // separately, so the declared size can disagree with the bytes that follow.
    RawFile &Chunk(int32_t type, int32_t size, int32_t count, const void *payload, size_t bytesOfPayload)
    {
        Int(type).Int(size).Int(count);
        bytes.insert(bytes.end(), (const uint8_t *)payload, (const uint8_t *)payload + bytesOfPayload);
        return *this;
    }
    // The header chunk repeats a zeroed BspHeader count times. Five tag bytes are copied, so a
    // five-letter tag leaves no terminator.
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
    // The end chunk is twelve bytes: its type, then zero size and count.
    RawFile &End() { return Int(BSP_CHUNK_END).Int(0).Int(0); }
};

class BspTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    // Freeing after each test lets the leak checker see every test's allocations released.
    void TearDown() override
    {
        Bsp_Free(&data);
        VFS_ReleaseRegistry();
    }
    BspData data{};
};

// A file with only a header and an end chunk loads, and every array stays null with a zero count.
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
    // A declared element size with zero elements must allocate nothing.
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
    // Only the first 76 bytes of the model are written, with 76 as the element size, so the size
    // check refuses it.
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
    // Each case must log its own code, and its context if given, on top of the general load error.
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
    // -1 is the leaf reference for leaf 0, the one leaf written.
    model.RootNode = -1;
    BspLeaf leaf{};
    leaf.Cluster = -1;
    RawFile f;
    f.Header().Chunk(BSP_CHUNK_MODELS, sizeof(model), 1, &model, sizeof(model))
        .Chunk(BSP_CHUNK_LEAVES, sizeof(leaf), 1, &leaf, sizeof(leaf));
    // Unlike the refused motion files, this one has the expected first line and no motions, so no
    // motion array is made.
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
    // The texture data is released ahead of Bsp_Free and nulled, the way the world releases it
    // early. Bsp_Free in TearDown then must not touch it.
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
    // Only cluster 1 has a row, starting at byte 1 of the visibility data.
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
    // An offset of -1 means the cluster has no row.
    EXPECT_EQ(Bsp_ClusterRow(&data, 0), nullptr);
}

TEST_F(BspTest, BuiltLevelLoadsAndWritesBackTheSameBytes)
{
    ASSERT_FALSE(BuiltLevel().empty());
    ASSERT_TRUE(LoadBytes(BuiltLevel(), data));
    // Loading and rewriting must reproduce the built file byte for byte.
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
        // A failed load must leave no models behind.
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
    // Emptied so that each failing load below starts from a clean structure.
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
    // The loop allows 0, 1, 2 and so on allocations until the load first succeeds. Every earlier
    // attempt must fail with a logged error and leave data freeable.
    for (int32_t allowed = 0; !loaded && allowed < 200; allowed++) {
        ErrorLog_Clear();
        VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
        VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
        ASSERT_NE(file, nullptr);
        // The limit is removed right after loading, so closing the file and freeing are not
        // affected.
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
    // Model 1's root is detached, and its node then points at model 0's root. That root is now
    // named twice, but only from the unreached node.
    int32_t lost = good.Models[1].RootNode;
    ASSERT_GE(lost, 0);
    good.Models[1].RootNode = -1;
    good.Nodes[lost].Children[0] = good.Models[0].RootNode;
    std::vector<uint8_t> bytes = WriteBytes(good);
    Bsp_Free(&good);
    EXPECT_TRUE(LoadBytes(bytes, data));
}

TEST_F(BspTest, DamagedReferencesAreRefused)
{
    const std::vector<Damage> &table = DamageTable();
    // Each damage starts from a fresh load of the level. Writing the damaged data out and reading
    // it back must fail with that damage's context.
    for (const Damage &damage : table) {
        SCOPED_TRACE(damage.context);
        BspData good{};
        ASSERT_TRUE(LoadBytes(BuiltLevel(), good));
        ASSERT_GE(good.NumModels, 2);
        damage.apply(good);
        std::vector<uint8_t> bytes = WriteBytes(good);
        // The undamaged copy is freed before the damaged bytes are loaded into the fixture's data.
        Bsp_Free(&good);
        ErrorLog_Clear();
        EXPECT_FALSE(LoadBytes(bytes, data));
        EXPECT_TRUE(HasError(BSP_ERROR_LOAD, damage.context));
    }
}

}
