/*
 * Worlds: World_Create of the largest example level beside Bsp_Load of the
 * same bytes, and ray and box traces per second through an example level.
 */
#include "BenchLevels.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Builds each named example map with default options and keeps the bytes of the largest successful
// build; the cache is static, so every later benchmark reuses them, but while it is still empty
// (no build succeeded yet) each call tries both builds again.
const std::vector<uint8_t> &LargestExample()
{
    static std::vector<uint8_t> largest;
    if (largest.empty())
        for (const char *name : { "boxroom", "tworooms" }) {
            level::LevelResult r;
            if (level::Level_Build(ReadFileText(std::string(LANTERN_MAPS_DIR) + "/" + name + ".map"), {}, r) &&
                r.bytes.size() > largest.size())
                largest = r.bytes;
        }
    return largest;
}

// Times creating and freeing a world from the cached bytes; bytes processed is iterations times
// size, so 1000 iterations over 50,000 bytes report 50,000,000 bytes.
void BM_WorldCreate(benchmark::State &state)
{
    const std::vector<uint8_t> &bytes = LargestExample();
    for (auto _ : state) {
        World *w = CreateBenchWorld(bytes);
        if (!w)
            state.SkipWithError("World_Create failed");
        World_Free(w);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_WorldCreate);

// Same measure as the world benchmark but for a plain load of the same bytes, so the two
// throughputs can be compared directly.
void BM_BspLoadSameLevel(benchmark::State &state)
{
    const std::vector<uint8_t> &bytes = LargestExample();
    for (auto _ : state) {
        BspData data;
        if (!LoadBytes(bytes, data))
            state.SkipWithError("load failed");
        Bsp_Free(&data);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes.size());
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_BspLoadSameLevel);

/* Segments between random points of the example's bounds. */
std::vector<std::pair<Vec3, Vec3>> Segments(const World *w, int count)
{
    // A fixed seed gives every run, and both trace benchmarks, the same segments.
    std::mt19937 rng(7);
    const Vec3  &lo = w->Models[0].Mins, &hi = w->Models[0].Maxs;
    std::uniform_real_distribution<float> x(lo.X, hi.X), y(lo.Y, hi.Y), z(lo.Z, hi.Z);
    std::vector<std::pair<Vec3, Vec3>> out;
    for (int i = 0; i < count; i++)
        out.push_back({ { x(rng), y(rng), z(rng) }, { x(rng), y(rng), z(rng) } });
    return out;
}

/* Arg 0: rays; otherwise the half size of a box. */
void BM_Trace(benchmark::State &state)
{
    World *w = CreateBenchWorld(LargestExample());
    if (!w) {
        state.SkipWithError("World_Create failed");
        return;
    }
    // Masking with 4095 cycles through the 4096 segments because 4096 is a power of two: index
    // 4096 maps back to 0.
    auto   segments = Segments(w, 4096);
    // Arg 0 makes half zero, so null bounds are passed and the trace is a ray; Arg 16 sweeps a
    // 32-unit cube.
    float  half = (float)state.range(0);
    Vec3   mins = { -half, -half, -half }, maxs = { half, half, half };
    size_t i = 0;
    int    hits = 0;
    for (auto _ : state) {
        const auto     &s = segments[i++ & 4095];
        CollisionResult r;
        hits += World_Collision(w, half > 0 ? &mins : nullptr, half > 0 ? &maxs : nullptr, &s.first, &s.second,
                                BSP_CONTENTS_SHADOW, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &r);
    }
    // The summed results are handed to DoNotOptimize so the traced calls are kept.
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed((int64_t)state.iterations());
    state.SetLabel(half > 0 ? "box traces" : "ray traces");
    World_Free(w);
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_Trace)->Arg(0)->Arg(16);

// Uses the same segments as the ray traces, so the blocked-ray query and the full ray trace run
// over identical work.
void BM_RayBlocked(benchmark::State &state)
{
    World *w = CreateBenchWorld(LargestExample());
    if (!w) {
        state.SkipWithError("World_Create failed");
        return;
    }
    auto   segments = Segments(w, 4096);
    size_t i = 0;
    int    blocked = 0;
    for (auto _ : state) {
        const auto &s = segments[i++ & 4095];
        blocked += World_RayBlocked(w, &s.first, &s.second);
    }
    benchmark::DoNotOptimize(blocked);
    state.SetItemsProcessed((int64_t)state.iterations());
    World_Free(w);
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_RayBlocked);

}
