/*
 * lantern-level's lighting pass alone: seconds and luxels per second on
 * one thread and on every core, for a generated hall of crates lit by
 * scattered lights and the sun through a sky roof.  With the environment
 * variable LANTERN_BENCH_MAP naming a ".map" file, that level is measured
 * too.  The time is taken between the builder's "lighting" progress line
 * and its last lighting line, so the other passes do not count.
 */
#include "LevelMaps.h"
#include "Parallel.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>

namespace {

/* Count crates on a grid in a 4096-unit hall open to the sky in the
   middle, 48 lights. */
std::string LitHall(int count)
{
    /* Floor, walls, a roof with a 2048-unit opening, sky above it. */
    std::string brushes = BoxBrush(-2064, -2064, -16, 2064, 2064, 0, "floor") +
                          BoxBrush(-2064, -2064, 0, -2048, 2064, 512) + BoxBrush(2048, -2064, 0, 2064, 2064, 512) +
                          BoxBrush(-2048, -2064, 0, 2048, -2048, 512) + BoxBrush(-2048, 2048, 0, 2048, 2064, 512) +
                          BoxBrush(-2064, -2064, 512, -1024, 2064, 528, "ceiling") +
                          BoxBrush(1024, -2064, 512, 2064, 2064, 528, "ceiling") +
                          BoxBrush(-1024, -2064, 512, 1024, -1024, 528, "ceiling") +
                          BoxBrush(-1024, 1024, 512, 1024, 2064, 528, "ceiling") +
                          BoxBrush(-1040, -1040, 528, 1040, 1040, 544, "sky1");
    uint32_t seed = 7;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % n);
    };
    for (int i = 0; i < count; i++) {
        double x = (next(60) - 30) * 64.0, y = (next(60) - 30) * 64.0;
        double w = 32.0 * (1 + next(3)), d = 32.0 * (1 + next(4)), h = 32.0 * (1 + next(8));
        brushes += BoxBrush(x, y, 0, x + w, y + d, h, "crate" + std::to_string(i % 7));
    }
    std::string lights;
    for (int i = 0; i < 48; i++)
        lights += PointEntity("light", (next(60) - 30) * 64.0 + 16, (next(60) - 30) * 64.0 + 16, 400 + next(100));
    return WorldSpawn(brushes, "\"_sunlight\" \"120\"\n\"_sun_mangle\" \"30 -60 0\"\n") +
           PointEntity("info_player_start", -2000, -2000, 32) + lights;
}

/* Builds Text on Threads threads; the lighting pass's seconds and luxels. */
bool LightOnce(const std::string &text, int threads, double &seconds, double &luxels, std::string &error)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point start, end;
    level::LevelOptions options;
    options.threads = threads;
    options.progress = [&](const std::string &line) {
        if (line == "lighting")
            start = Clock::now();
        size_t at = line.find(" faces, ");
        if (line.compare(0, 4, "lit ") == 0 && at != std::string::npos) {
            end = Clock::now();
            luxels = atof(line.c_str() + at + 8);
        }
    };
    level::LevelResult r;
    if (!level::Level_Build(text, options, r)) {
        error = r.error;
        return false;
    }
    seconds = std::chrono::duration<double>(end - start).count();
    return true;
}

void Measure(benchmark::State &state, const std::string &text)
{
    int    threads = (int)state.range(0);
    double luxels = 0, total = 0;
    for (auto _ : state) {
        double      seconds = 0;
        std::string error;
        if (!LightOnce(text, threads, seconds, luxels, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(seconds);
        total += luxels;
    }
    state.counters["luxels"] = luxels;
    state.counters["luxels/s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(level::Level_ThreadCount(threads)) + " threads");
    VFS_ReleaseRegistry();
}

void BM_LightGeneratedHall(benchmark::State &state)
{
    static const std::string text = LitHall(1500);
    Measure(state, text);
}
BENCHMARK(BM_LightGeneratedHall)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LightMapFile(benchmark::State &state)
{
    const char *path = getenv("LANTERN_BENCH_MAP");
    if (!path) {
        state.SkipWithError("LANTERN_BENCH_MAP names no map");
        for (auto _ : state) {
        }
        return;
    }
    static const std::string text = ReadFileText(path);
    Measure(state, text);
}
BENCHMARK(BM_LightMapFile)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}
