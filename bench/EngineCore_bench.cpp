/*
 * The engine core: the frame overhead of Engine_BeginFrame and
 * Engine_EndFrame on the in-process test driver with 0 and 1,000
 * registered bitmaps and nothing changed, and the hash table under the
 * bitmap registries against std::unordered_map on the same keys.
 */
#include "Bitmap/Bitmap.h"
#include "Engine/BitmapList.h"
#include "Engine/DebugText.h"
#include "Engine/Frame.h"
#include "Engine/System.h"
#include "Engine/engine.h"
#include "EngineTestDriver.h"
#include "Support/HashTable.h"
#include "Support/Pool.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdlib.h>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

/* An engine bound to the test driver through the forwarding library. */
class BoundEngine {
public:
    BoundEngine()
    {
        // The directory is named after the process id, so concurrent runs do not share driver
        // files.
        Dir = fs::temp_directory_path() / ("lantern-bench-" + std::to_string(getpid()));
        fs::create_directories(Dir);
        // The forwarding driver is copied into the directory handed to Engine_Create as its third
        // argument.
        fs::copy_file(BENCH_FORWARD_DRIVER, Dir / "Finch.dll", fs::copy_options::overwrite_existing);
        EngineTestDriver::Reset({ { 19, DPF_3D | DPF_PREFERRED_3D }, { 9, DPF_2D | DPF_CAN_COLORKEY } });
        E = Engine_Create(nullptr, "bench", Dir.c_str(), ENGINE_VERSION);
        DriverRecord *Driver = E ? DriverSystem_GetNextDriver(E, nullptr) : nullptr;
        // The driver's last mode is chosen.
        if (Driver)
            Engine_SetDriverAndModeNoLogo(E, Driver, &Driver->Modes[Driver->ModeCount - 1]);
        if (E)
            Engine_EnableFrameRateCounter(E, 0);
    }
    ~BoundEngine()
    {
        // The engine is freed first, while the bitmaps it registered still exist. The temporary
        // directory is removed last, and any error is ignored.
        Engine_Free(E);
        for (Bitmap *&B : Bitmaps)
            Bitmap_Destroy(&B);
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }
    void AddBitmaps(int Count)
    {
        for (int I = 0; I < Count; I++) {
            // Each bitmap is an 8 x 8 single-level 24-bit image, so the frame cost reflects the
            // count of registered bitmaps rather than their size.
            Bitmaps.push_back(Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB));
            Engine_AddBitmap(E, Bitmaps.back());
        }
    }
    Engine *E = nullptr;

private:
    fs::path              Dir;
    std::vector<Bitmap *> Bitmaps;
};

static void BM_FrameOverhead(benchmark::State &State)
{
    BoundEngine Bound;
    if (!Bound.E || !Engine_IsDriverBound(Bound.E)) {
        State.SkipWithError("no bound engine");
        return;
    }
    Bound.AddBitmaps((int)State.range(0));
    Engine_BeginFrame(Bound.E, nullptr, 1);     /* attaches everything once */
    Engine_EndFrame(Bound.E);
    for (auto _ : State) {
        Engine_BeginFrame(Bound.E, nullptr, 1);
        Engine_EndFrame(Bound.E);
        // Clearing the recorded driver calls each iteration stops the test driver's log from
        // growing with the iteration count.
        EngineTestDriver::Get().Calls.clear();
    }
    State.counters["bitmaps"] = (double)State.range(0);
}
BENCHMARK(BM_FrameOverhead)->Arg(0)->Arg(1000);

/* Heap-like keys: 16-byte aligned addresses spread over a few megabytes. */
static std::vector<uintptr_t> Keys(size_t Count)
{
    // Each key is a fixed base plus (Seed mod 4,194,304) × 16. This spreads 16-byte-aligned keys
    // over 64 MiB, and repeats are possible.
    std::vector<uintptr_t> All(Count);
    uint32_t               Seed = 12345;
    for (uintptr_t &K : All) {
        Seed = Seed * 1664525u + 1013904223u;
        K    = (uintptr_t)0x7f0000000000ull + (uintptr_t)(Seed % (4u << 20)) * 16;
    }
    return All;
}

static void BM_HashTableAddFindRemove(benchmark::State &State)
{
    // The node pools are started before any table use and shut down after the table is destroyed.
    NodePools_Startup();
    std::vector<uintptr_t> K = Keys((size_t)State.range(0));
    HashTable             *T = HashTable_Create();
    // Nodes keeps what each Add returned, so removal goes by node rather than by key lookup.
    std::vector<HashNode *> Nodes(K.size());
    for (auto _ : State) {
        for (size_t I = 0; I < K.size(); I++)
            Nodes[I] = HashTable_Add(T, K[I], (int32_t)I);
        int32_t Sum = 0, Value;
        for (uintptr_t Key : K)
            if (HashTable_Find(T, Key, &Value))
                Sum += Value;
        benchmark::DoNotOptimize(Sum);
        // Removing every node empties the table, so each iteration starts from the same state.
        for (HashNode *N : Nodes)
            HashTable_Remove(T, N);
    }
    // Each item is one key's add, find and remove.
    State.SetItemsProcessed(State.iterations() * (int64_t)K.size());
    HashTable_Destroy(T);
    NodePools_Shutdown();
}
BENCHMARK(BM_HashTableAddFindRemove)->Arg(100)->Arg(1000)->Arg(10000);

static void BM_UnorderedMapAddFindRemove(benchmark::State &State)
{
    std::vector<uintptr_t> K = Keys((size_t)State.range(0));
    // A multimap gives a repeated key its own entry, so each saved iterator is erased exactly
    // once, as each node is in the hash table benchmark.
    std::unordered_multimap<uintptr_t, int32_t> Map;
    std::vector<std::unordered_multimap<uintptr_t, int32_t>::iterator> Nodes(K.size());
    for (auto _ : State) {
        for (size_t I = 0; I < K.size(); I++)
            Nodes[I] = Map.emplace(K[I], (int32_t)I);
        int32_t Sum = 0;
        for (uintptr_t Key : K) {
            auto Found = Map.find(Key);
            if (Found != Map.end())
                Sum += Found->second;
        }
        benchmark::DoNotOptimize(Sum);
        for (auto &N : Nodes)
            Map.erase(N);
    }
    State.SetItemsProcessed(State.iterations() * (int64_t)K.size());
}
BENCHMARK(BM_UnorderedMapAddFindRemove)->Arg(100)->Arg(1000)->Arg(10000);
