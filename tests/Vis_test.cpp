/*
 * lantern-level's visibility: rooms that no straight line joins do not
 * mark each other, sight through open doorways, glass and water is never
 * lost (random point pairs on several generated levels), and the bytes do
 * not depend on the number of threads.
 */
#include "VisMaps.h"

#include <gtest/gtest.h>

namespace {

class VisTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        Bsp_Free(&data);
        VFS_ReleaseRegistry();
    }

    void Build(const std::string &map, const level::LevelOptions &options = {})
    {
        Bsp_Free(&data);
        level::LevelResult r;
        ASSERT_TRUE(level::Level_Build(map, options, r)) << r.error;
        bytes = r.bytes;
        ASSERT_TRUE(LoadBytes(bytes, data));
    }

    /* The clusters of room (C, R) of G, its walls left out. */
    std::set<int32_t> Room(const RoomGrid &g, int c, int r) const
    {
        /* Map (x, y, z) is engine (x, z, -y). */
        float lo[3] = { (float)g.X(c), 0, (float)-(g.Y(r) + g.size) };
        float hi[3] = { (float)(g.X(c) + g.size), (float)g.height, (float)-g.Y(r) };
        return ClustersIn(data, lo, hi);
    }

    /* Some cluster of A marks some cluster of B. */
    bool AnySees(const std::set<int32_t> &a, const std::set<int32_t> &b) const
    {
        for (int32_t x : a)
            for (int32_t y : b)
                if (ClusterSees(data, x, y))
                    return true;
        return false;
    }

    /* Every pair of random points joined by a clear segment: the first
       point's cluster marks the second's.  Returns the pairs checked. */
    int CheckRandomPairs(uint32_t seed, int pairs)
    {
        auto random = [&seed](float lo, float hi) {
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
        };
        const BspModel &world = data.Models[0];
        const float     lo[3] = { world.Mins.X, world.Mins.Y, world.Mins.Z };
        const float     hi[3] = { world.Maxs.X, world.Maxs.Y, world.Maxs.Z };
        int             checked = 0;
        for (int i = 0; i < pairs; i++) {
            float a[3], b[3];
            for (int k = 0; k < 3; k++) {
                a[k] = random(lo[k], hi[k]);
                b[k] = random(lo[k], hi[k]);
            }
            const BspLeaf *la = LeafAt(data, a[0], a[1], a[2]), *lb = LeafAt(data, b[0], b[1], b[2]);
            if (la->Cluster < 0 || lb->Cluster < 0 || !SegmentClear(data, a, b))
                continue;
            checked++;
            EXPECT_TRUE(ClusterSees(data, la->Cluster, lb->Cluster))
                << "cluster " << la->Cluster << " at (" << a[0] << " " << a[1] << " " << a[2] << ") does not see "
                << lb->Cluster << " at (" << b[0] << " " << b[1] << " " << b[2] << ")";
            if (HasFailure())
                break;
        }
        return checked;
    }

    BspData              data{};
    std::vector<uint8_t> bytes;
};

/* Four rooms in a row, doorways at alternating ends: no straight line
   passes three doorways, so the end rooms cannot see each other, though
   each sees its neighbour and the room one doorway beyond.  The quick
   flood shows more than the flow. */
TEST_F(VisTest, RoomsNoLineJoinsDoNotMarkEachOther)
{
    RoomGrid g;
    g.columns = 4;
    Build(ZigzagRow(g));
    std::set<int32_t> rooms[4];
    for (int c = 0; c < 4; c++) {
        rooms[c] = Room(g, c, 0);
        ASSERT_FALSE(rooms[c].empty()) << "room " << c;
    }
    EXPECT_FALSE(AnySees(rooms[0], rooms[3]));
    EXPECT_FALSE(AnySees(rooms[3], rooms[0]));
    EXPECT_TRUE(AnySees(rooms[0], rooms[1]));
    EXPECT_TRUE(AnySees(rooms[0], rooms[2]));
    EXPECT_TRUE(AnySees(rooms[3], rooms[1]));

    /* The quick flood shows at least as much, row by row. */
    BspData exact;
    ASSERT_TRUE(LoadBytes(bytes, exact));
    level::LevelOptions fast;
    fast.fastVisibility = true;
    Build(ZigzagRow(g), fast);
    ASSERT_EQ(data.NumClusters, exact.NumClusters);
    int looser = 0;
    for (int32_t a = 0; a < exact.NumClusters; a++)
        for (int32_t b = 0; b < exact.NumClusters; b++) {
            if (ClusterSees(exact, a, b)) {
                EXPECT_TRUE(ClusterSees(data, a, b)) << a << " " << b;
            }
            looser += ClusterSees(data, a, b) && !ClusterSees(exact, a, b);
        }
    EXPECT_GT(looser, 0);
    Bsp_Free(&exact);
}

/* Two rooms stacked along Y, a solid wall between them, each with a
   doorway east into one long hall: both doorways lie in one plane, and a
   line from one room to the other stays west of it, so it meets the wall
   between them. */
TEST_F(VisTest, RoomsBesideTheSameHallDoNotSeeEachOther)
{
    RoomGrid g;
    g.columns = 2;
    g.rows = 2;
    std::string s = g.Shell();
    s += g.EastWall(0, 0, 1) + g.EastWall(0, 1, 0) + g.NorthWall(0, 0, -1);
    Build(WorldSpawn(s) + PointEntity("info_player_start", 64, 64, 32));
    std::set<int32_t> south = Room(g, 0, 0), north = Room(g, 0, 1), hall = Room(g, 1, 0);
    EXPECT_FALSE(AnySees(south, north));
    EXPECT_FALSE(AnySees(north, south));
    EXPECT_TRUE(AnySees(south, hall));
    EXPECT_TRUE(AnySees(hall, north));
}

/* Glass and water are open to sight: rooms split by a window wall, with a
   pool in one of them, see each other through the glass. */
TEST_F(VisTest, GlassAndWaterDoNotBlock)
{
    RoomGrid g;
    g.columns = 2;
    std::string s = g.Shell();
    s += BoxBrush(g.X(0) + g.size, 0, 0, g.X(1), g.size, g.height, "window_glass");
    s += BoxBrush(g.X(1) + 32, 32, 0, g.X(1) + 160, 160, 48, "*water");
    Build(WorldSpawn(s) + PointEntity("info_player_start", 64, 64, 32));
    EXPECT_TRUE(AnySees(Room(g, 0, 0), Room(g, 1, 0)));
    EXPECT_TRUE(AnySees(Room(g, 1, 0), Room(g, 0, 0)));
    EXPECT_GT(CheckRandomPairs(99, 3000), 300);
}

TEST_F(VisTest, ClearSegmentsAreAlwaysMarkedOnGeneratedLevels)
{
    RoomGrid row;
    row.columns = 5;
    RoomGrid maze;
    maze.columns = maze.rows = 4;
    RoomGrid tall = maze;
    tall.height = 256;
    tall.doorHeight = 200;
    tall.door = 32;
    const std::string maps[] = { ZigzagRow(row), Maze(maze, 7), Maze(tall, 1234) };
    uint32_t          seed = 1;
    for (const std::string &map : maps) {
        for (bool fast : { false, true }) {
            SCOPED_TRACE(fast ? "quick flood" : "flow");
            level::LevelOptions options;
            options.fastVisibility = fast;
            Build(map, options);
            EXPECT_GT(CheckRandomPairs(seed++, 6000), 200);
            if (HasFailure())
                return;
        }
    }
}

TEST_F(VisTest, TheBytesDoNotDependOnTheThreads)
{
    RoomGrid g;
    g.columns = g.rows = 5;
    std::string         map = Maze(g, 42);
    level::LevelOptions one;
    one.threads = 1;
    Build(map, one);
    std::vector<uint8_t> first = bytes;
    for (int threads : { 2, 3, 8 }) {
        level::LevelOptions many;
        many.threads = threads;
        Build(map, many);
        EXPECT_TRUE(bytes == first) << threads << " threads";
    }
}

}
