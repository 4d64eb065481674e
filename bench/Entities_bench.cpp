/*
 * Entity sets: loading N empty entities, and N entities each referring to
 * another by name; the time per entity should stay flat as N grows.
 */
#include "Entities/Entities.h"
#include "EntityListWriter.h"

#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// Each iteration parses the list's bytes into a fresh set, walks it from the first entity (passing
// nullptr) to the end, and destroys it, so parsing, walking and freeing are all timed together.
void Load(benchmark::State &state, const EntityList &list)
{
    for (auto _ : state) {
        EntitySet *set = EntitySet_CreateFromData(list.bytes.data(), (int32_t)list.bytes.size());
        int32_t    walked = 0;
        for (Entity *e = EntitySet_GetNextEntity(set, nullptr); e; e = EntitySet_GetNextEntity(set, e))
            walked++;
        // Keeps the walk from being optimised away, since its count is otherwise unused.
        benchmark::DoNotOptimize(walked);
        EntitySet_Destroy(set);
    }
    // Items per iteration is the list's count, so the reported rate is per entity and should hold
    // steady from the small argument to the large one.
    state.SetItemsProcessed(state.iterations() * list.count);
}

void BM_EmptyEntities(benchmark::State &state)
{
    EntityList list;
    for (int64_t i = 0; i < state.range(0); i++)
        list.Add({});
    Load(state, list);
}
BENCHMARK(BM_EmptyEntities)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_NamedReferences(benchmark::State &state)
{
    const int64_t n = state.range(0);
    EntityList    list;
    // A single entity is added ahead of the nodes, with these keys and values exactly as given.
    list.Add({ { "classname", "%typedef%" }, { "%typename%", "node" }, { "next", "node" }, { "x", "" } });
    // Node i names itself "n" + i and refers to node (i + 1) % n, so the references close into a
    // ring: with n = 2000, n1999 refers back to n0.
    for (int64_t i = 0; i < n; i++)
        list.Add({ { "classname", "node" },
                   { "%Name%", "n" + std::to_string(i) },
                   { "next", "n" + std::to_string((i + 1) % n) } });
    Load(state, list);
}
BENCHMARK(BM_NamedReferences)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}
