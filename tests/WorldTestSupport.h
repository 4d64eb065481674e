/*
 * WorldTestSupport.h - worlds made from map texts by the level builder,
 * and the example maps read from the source tree.
 */
#ifndef LANTERN_TESTS_WORLDTESTSUPPORT_H
#define LANTERN_TESTS_WORLDTESTSUPPORT_H

#include "LevelMaps.h"
#include "Support/Pool.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <string>

inline std::string ReadMapText(const std::string &name)
{
    return ReadFileText(std::string(LANTERN_MAPS_DIR) + "/" + name + ".map");
}

inline std::vector<uint8_t> BuildLevelBytes(const std::string &map)
{
    level::LevelResult r;
    EXPECT_TRUE(level::Level_Build(map, {}, r)) << r.error;
    return r.bytes;
}

/* A level past the engine's own limits (faces over the corner limits, more
   see-through faces than a frame draws), to try how the engine copes. */
inline std::vector<uint8_t> BuildLevelBytesPastLimits(const std::string &map)
{
    level::LevelOptions options;
    options.engineLimits = false;
    level::LevelResult r;
    EXPECT_TRUE(level::Level_Build(map, options, r)) << r.error;
    return r.bytes;
}

/* World_Create on a memory file of the bytes. */
inline World *CreateWorldFromBytes(const std::vector<uint8_t> &bytes)
{
    VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
    if (!file)
        return nullptr;
    World *w = World_Create(file);
    VFS_Close(file);
    return w;
}

/* A test of levels built from map texts and loaded back with Bsp_Load,
   whose check must pass; the error log starts empty. */
class BuiltLevelTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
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

    std::string TextureOf(int32_t face) const
    {
        return data.Textures[data.TexInfos[data.Faces[face].TexInfo].Texture].Name;
    }

    BspData                  data{};
    std::vector<uint8_t>     bytes;
    std::vector<std::string> warnings;
};

/* A test of worlds built from map texts: after each test the world is
   freed, the file registry released and the node pools found unused. */
class BuiltWorldTest : public ::testing::Test {
public:
    void TearDown() override
    {
        Unload();
        VFS_ReleaseRegistry();
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }
    /* The world of the map, in place of any loaded before. */
    void Load(const std::string &map)
    {
        Unload();
        bytes = BuildLevelBytes(map);
        ASSERT_FALSE(bytes.empty());
        w = CreateWorldFromBytes(bytes);
        ASSERT_NE(w, nullptr);
    }
    void Unload()
    {
        if (w)
            World_Free(w);
        w = nullptr;
    }

    std::vector<uint8_t> bytes;
    World               *w = nullptr;
};

/* Map axes (Z up) to engine axes (Y up), as the builder converts. */
inline Vec3 MapPoint(float x, float y, float z)
{
    return { x, z, -y };
}

/* Two rooms side by side (map x < -16 and x > 16) joined by a doorway a
   door model fills, with water in the east room. */
inline std::string TwoRoomsMap(const std::string &doorKeys = "", const std::string &extraEntities = "")
{
    std::string brushes = BoxBrush(-272, -144, -16, 272, 144, 0, "floor") + BoxBrush(-272, -144, 128, 272, 144, 144, "ceiling") +
                          BoxBrush(-272, -144, 0, -256, 144, 128) + BoxBrush(256, -144, 0, 272, 144, 128) +
                          BoxBrush(-256, -144, 0, 256, -128, 128) + BoxBrush(-256, 128, 0, 256, 144, 128) +
                          BoxBrush(-16, -128, 0, 16, -32, 128) + BoxBrush(-16, 32, 0, 16, 128, 128) +
                          BoxBrush(-16, -32, 96, 16, 32, 128) + BoxBrush(160, 64, 0, 224, 112, 32, "*water");
    std::string door = "{\n\"classname\" \"func_door\"\n\"%Name%\" \"door1\"\n" + doorKeys +
                       BoxBrush(-4, -32, 0, 4, 32, 96, "door") + "}\n";
    return WorldSpawn(brushes) + PointEntity("info_player_start", -128, 0, 32) + door + extraEntities;
}

#endif
