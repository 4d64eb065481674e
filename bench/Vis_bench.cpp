/*
 * lantern-level's visibility: build time and how tight the rows are.
 *
 * Counters: VisibleShare, the share of the open leaves marked visible from
 * the average open leaf; Clusters; on the maze, CornerRow, the open leaves
 * the corner room's rows mark, beside CornerRays, the leaves that sampled
 * rays out of the corner room actually reach (a lower bound of the truly
 * visible set), and their ratio CornerRatio.
 *
 *   bench_vis --benchmark_filter=Maze
 *   LANTERN_VIS_MAP=level.map bench_vis --benchmark_filter=MapFile
 * LANTERN_VIS_THREADS sets the threads (default: every core).
 */
#include "VisMaps.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

namespace {

level::LevelOptions Options(bool fast)
{
    level::LevelOptions o;
    o.fastVisibility = fast;
    if (const char *t = getenv("LANTERN_VIS_THREADS"))
        o.threads = atoi(t);
    return o;
}

bool Open(const BspLeaf &l) { return l.Cluster >= 0 && !(l.Contents & 1); }

/* The share of the open leaves visible from the average open leaf. */
double VisibleShare(const BspData &d)
{
    std::vector<int32_t> clusters;
    for (int32_t i = d.Models[0].FirstLeaf; i < d.Models[0].FirstLeaf + d.Models[0].NumLeaves; i++)
        if (Open(d.Leaves[i]))
            clusters.push_back(d.Leaves[i].Cluster);
    std::vector<double> perCluster((size_t)d.NumClusters, 0);
    for (int32_t a = 0; a < d.NumClusters; a++)
        for (int32_t b : clusters)
            perCluster[(size_t)a] += ClusterSees(d, a, b);
    double total = 0;
    for (int32_t c : clusters)
        total += perCluster[(size_t)c];
    return clusters.empty() ? 0 : total / ((double)clusters.size() * (double)clusters.size());
}

void Report(benchmark::State &state, const std::vector<uint8_t> &bytes)
{
    BspData d;
    if (!LoadBytes(bytes, d)) {
        state.SkipWithError("load failed");
        return;
    }
    state.counters["VisibleShare"] = VisibleShare(d);
    state.counters["Clusters"] = d.NumClusters;
    Bsp_Free(&d);
}

/* Leaves the corner room's rows mark against leaves rays reach. */
void CornerFigures(benchmark::State &state, const RoomGrid &g, const std::vector<uint8_t> &bytes)
{
    BspData d;
    if (!LoadBytes(bytes, d))
        return;
    float lo[3] = { (float)g.X(0), 0, (float)-g.size }, hi[3] = { (float)g.size, (float)g.height, 0 };
    std::set<int32_t> corner = ClustersIn(d, lo, hi);
    int               marked = 0;
    for (int32_t i = d.Models[0].FirstLeaf; i < d.Models[0].FirstLeaf + d.Models[0].NumLeaves; i++) {
        bool seen = false;
        for (int32_t c : corner)
            seen |= Open(d.Leaves[i]) && ClusterSees(d, c, d.Leaves[i].Cluster);
        marked += seen;
    }
    uint32_t seed = 5;
    auto random = [&seed](double lo_, double hi_) {
        seed = seed * 1664525u + 1013904223u;
        return lo_ + (hi_ - lo_) * (double)(seed >> 8) / 16777216.0;
    };
    std::set<const BspLeaf *> reached;
    const double              farX = g.X(g.columns), farY = g.Y(g.rows);
    for (int i = 0; i < 200000; i++) {
        float a[3], b[3];
        g.Point(0, 0, random(0.02, 0.98), random(0.02, 0.98), random(2, g.height - 2), a);
        float bm[3] = { (float)random(0, farX), (float)random(0, farY), (float)random(2, g.height - 2) };
        float ae[3] = { a[0], a[2], -a[1] };
        b[0] = bm[0];
        b[1] = bm[2];
        b[2] = -bm[1];
        /* Walk from the corner room until a solid leaf. */
        float length = sqrtf((b[0] - ae[0]) * (b[0] - ae[0]) + (b[1] - ae[1]) * (b[1] - ae[1]) +
                             (b[2] - ae[2]) * (b[2] - ae[2]));
        int   steps = (int)(length / 2) + 1;
        for (int s = 0; s <= steps; s++) {
            float          t = (float)s / (float)steps;
            const BspLeaf *l = LeafAt(d, ae[0] + t * (b[0] - ae[0]), ae[1] + t * (b[1] - ae[1]),
                                      ae[2] + t * (b[2] - ae[2]));
            if (l->Contents & 1)
                break;
            reached.insert(l);
        }
    }
    state.counters["CornerRow"] = marked;
    state.counters["CornerRays"] = (double)reached.size();
    state.counters["CornerRatio"] = reached.empty() ? 0 : marked / (double)reached.size();
    Bsp_Free(&d);
}

/* A 16 x 16 maze of rooms with doorways near the ends of their walls. */
void BM_VisMaze(benchmark::State &state)
{
    RoomGrid g;
    g.columns = g.rows = 16;
    std::string          map = Maze(g, 2024);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        level::LevelResult r;
        if (!level::Level_Build(map, Options(state.range(0) != 0), r))
            state.SkipWithError(r.error.c_str());
        bytes = r.bytes;
    }
    state.SetLabel(state.range(0) ? "quick flood" : "flow");
    Report(state, bytes);
    CornerFigures(state, g, bytes);
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_VisMaze)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

/* Any map named by LANTERN_VIS_MAP (skipped without it). */
void BM_VisMapFile(benchmark::State &state)
{
    const char *path = getenv("LANTERN_VIS_MAP");
    if (!path) {
        state.SkipWithError("LANTERN_VIS_MAP is not set");
        return;
    }
    std::string          map = ReadFileText(path);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        level::LevelResult r;
        if (!level::Level_Build(map, Options(state.range(0) != 0), r))
            state.SkipWithError(r.error.c_str());
        bytes = r.bytes;
    }
    state.SetLabel(std::string(path) + (state.range(0) ? " quick flood" : " flow"));
    Report(state, bytes);
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_VisMapFile)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

}
