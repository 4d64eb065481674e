/*
 * World files: loading (MB/s, beside memcpy of the same bytes) and
 * building levels with lantern-level's builder.
 */
#include "BenchLevels.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

namespace {

// BM_BuildExample's DenseRange(0, 1) indexes this two-entry array, so the two must stay in step.
const char *const Examples[] = { "boxroom", "tworooms" };

/* A level of Count crates on a grid in one large closed hall. */
std::string GeneratedMap(int count)
{
    // The hall spans -4096 to 4096 across and 1024 high. CrateBrushes places crates at most 60 ×
    // 64 = 3840 units from the centre, so every crate lies inside.
    std::string brushes = RoomBrushes(-4096, -4096, 0, 4096, 4096, 1024);
    for (const std::string &crate : CrateBrushes(count))
        brushes += crate;
    // A player start near one corner and a single high light go in alongside the world brushes.
    return WorldSpawn(brushes) + PointEntity("info_player_start", -4000, -4000, 32) +
           PointEntity("light", 0, 0, 900, "\"light\" \"2000\"\n");
}

// The largest successfully built example is kept, and failed builds are skipped. The result is
// empty if none build.
std::vector<uint8_t> LargestExample()
{
    std::vector<uint8_t> largest;
    for (const char *name : Examples) {
        level::LevelResult r;
        if (level::Level_Build(ReadFileText(std::string(LANTERN_MAPS_DIR) + "/" + name + ".map"), {}, r) &&
            r.bytes.size() > largest.size())
            largest = r.bytes;
    }
    return largest;
}

void BM_BspLoad(benchmark::State &state)
{
    std::vector<uint8_t> bytes = LargestExample();
    for (auto _ : state) {
        // A fresh BspData per iteration, freed inside the loop, keeps every load independent.
        BspData data;
        if (!LoadBytes(bytes, data))
            state.SkipWithError("load failed");
        Bsp_Free(&data);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_BspLoad);

/* The cross-reference check alone, on the loaded largest example. */
void BM_BspCheck(benchmark::State &state)
{
    std::vector<uint8_t> bytes = LargestExample();
    BspData data;
    if (!LoadBytes(bytes, data))
        state.SkipWithError("load failed");
    // The load happens once before the loop, so only Bsp_Check is timed.
    for (auto _ : state)
        benchmark::DoNotOptimize(Bsp_Check(&data));
    Bsp_Free(&data);
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_BspCheck);

void BM_Memcpy(benchmark::State &state)
{
    std::vector<uint8_t> bytes = LargestExample(), copy(bytes.size());
    for (auto _ : state) {
        memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_Memcpy);

void BM_BuildExample(benchmark::State &state)
{
    const char *name = Examples[state.range(0)];
    std::string text = ReadFileText(std::string(LANTERN_MAPS_DIR) + "/" + name + ".map");
    state.SetLabel(name);
    for (auto _ : state) {
        level::LevelResult r;
        if (!level::Level_Build(text, {}, r))
            state.SkipWithError(r.error.c_str());
    }
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_BuildExample)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_BuildGenerated(benchmark::State &state)
{
    // range(0) is the crate count: 500 or 2000.
    std::string text = GeneratedMap((int)state.range(0));
    for (auto _ : state) {
        level::LevelResult r;
        if (!level::Level_Build(text, {}, r))
            state.SkipWithError(r.error.c_str());
    }
    state.SetLabel(std::to_string(state.range(0)) + " brushes");
    VFS_ReleaseRegistry();
}
// A single iteration is reported in seconds because one build of the larger map is long.
BENCHMARK(BM_BuildGenerated)->Arg(500)->Arg(2000)->Unit(benchmark::kSecond)->Iterations(1);

}
