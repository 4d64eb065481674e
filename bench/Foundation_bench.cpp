/*
 * Item pools against malloc and free, and engine creation against driver
 * directories holding 0 to 7 driver libraries.
 */
#include "Engine/System.h"
#include "Support/Pool.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdlib.h>
#include <vector>

namespace fs = std::filesystem;

static const int BatchSize = 4096;

/* Allocate a batch of 12-byte nodes, then return them all, as list code does. */
static void BM_PoolAllocFree(benchmark::State &State)
{
    Pool *P = Pool_Create(12, 1024, 1024);
    std::vector<void *> Items(BatchSize);
    for (auto _ : State) {
        for (void *&Item : Items)
            Item = Pool_Alloc(P);
        benchmark::DoNotOptimize(Items.data());
        for (void *Item : Items)
            Pool_FreeItem(P, Item);
    }
    State.SetItemsProcessed(State.iterations() * BatchSize);
    Pool_Destroy(&P);
}
BENCHMARK(BM_PoolAllocFree);

static void BM_MallocFree(benchmark::State &State)
{
    std::vector<void *> Items(BatchSize);
    for (auto _ : State) {
        for (void *&Item : Items)
            Item = calloc(1, 12);
        benchmark::DoNotOptimize(Items.data());
        for (void *Item : Items)
            free(Item);
    }
    State.SetItemsProcessed(State.iterations() * BatchSize);
}
BENCHMARK(BM_MallocFree);

/* Engine_Create plus Engine_Free with N of the table's libraries present. */
static void BM_EngineCreateFree(benchmark::State &State)
{
    const int Libraries = (int)State.range(0);
    fs::path  Dir = fs::temp_directory_path() / ("lantern-bench-" + std::to_string(Libraries));
    fs::create_directories(Dir);
    for (int I = 0; I < Libraries; I++)
        fs::copy_file(BENCH_FAKE_DRIVER, Dir / DriverLibraryNames[I], fs::copy_options::overwrite_existing);

    for (auto _ : State) {
        Engine *E = Engine_Create(nullptr, "bench", Dir.c_str(), ENGINE_VERSION);
        if (!E) {
            State.SkipWithError("Engine_Create failed");
            break;
        }
        Engine_Free(E);
    }
    State.counters["libraries"] = Libraries;
    State.SetItemsProcessed(State.iterations() * Libraries);
    fs::remove_all(Dir);
}
BENCHMARK(BM_EngineCreateFree)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->Unit(benchmark::kMicrosecond);
