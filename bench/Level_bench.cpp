/*
 * lantern-level at scale: a generated map of N brushes built whole.
 * Counters: faces in the level, brushes, the seconds up to lighting with
 * the visibility pass taken out ("geometry_s": tree, portals, outside fill,
 * faces, merging, T-junctions, limits), and the process's peak resident
 * memory after the build (sizes run smallest first, so each figure is the
 * peak of its own size).
 */
#include "BenchLevels.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

namespace {

double Now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Count crates on a 64-unit grid in one large closed hall (as the world
   file benchmark makes them); two crates in three are detail or grouped,
   as editors save them. */
std::string GeneratedMap(int count)
{
    std::string world = RoomBrushes(-4096, -4096, 0, 4096, 4096, 1024), detail, group;
    std::vector<std::string> crates = CrateBrushes(count);
    for (size_t i = 0; i < crates.size(); i++)
        (i % 3 == 0 ? world : i % 3 == 1 ? detail : group) += crates[i];
    return WorldSpawn(world) + "{\n\"classname\" \"func_detail\"\n" + detail + "}\n" +
           "{\n\"classname\" \"func_group\"\n" + group + "}\n" + PointEntity("info_player_start", -4000, -4000, 32);
}

void BM_LevelBuild(benchmark::State &state)
{
    std::string map = GeneratedMap((int)state.range(0));
    double      geometry = 0, vis = 0, total = 0;
    int32_t     faces = 0;
    for (auto _ : state) {
        double start = Now(), visStart = 0, lighting = 0;
        level::LevelOptions options;
        options.threads = 1;
        /* the figures are wanted even where the engine could not show it */
        options.limits.textureHandles = (size_t)1 << 30;
        options.progress = [&](const std::string &line) {
            if (line.find("outside filled") != std::string::npos)
                visStart = Now();
            else if (line.find("visibility of") != std::string::npos)
                vis = Now() - visStart;
            else if (line == "lighting")
                lighting = Now();
        };
        level::LevelResult r;
        if (!level::Level_Build(map, options, r)) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        total = Now() - start;
        geometry = lighting - start - vis;
        BspData data;
        if (LoadBytes(r.bytes, data)) {
            faces = data.NumFaces;
            Bsp_Free(&data);
        }
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["brushes"] = (double)state.range(0);
    state.counters["faces"] = faces;
    state.counters["geometry_s"] = geometry;
    state.counters["vis_s"] = vis;
    state.counters["total_s"] = total;
    state.counters["peak_MB"] = (double)usage.ru_maxrss / 1024.0;
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_LevelBuild)->Arg(500)->Arg(2000)->Arg(8000)->Iterations(1)->Unit(benchmark::kSecond);

}
