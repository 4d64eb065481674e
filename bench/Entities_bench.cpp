/*
 * Entity sets: loading N empty entities, and N entities each referring to
 * another by name; the time per entity should stay flat as N grows.
 */
#include "Entities/Entities.h"

#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

struct EntityList {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4, 0);
    int32_t              count = 0;

    void Int(int32_t v)
    {
        uint8_t b[4];
        memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Text(const std::string &s)
    {
        Int((int32_t)s.size() + 1);
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    void Add(const std::vector<std::string> &keysAndValues)
    {
        Int((int32_t)keysAndValues.size() / 2);
        for (const std::string &t : keysAndValues)
            Text(t);
        memcpy(bytes.data(), &++count, 4);
    }
};

void Load(benchmark::State &state, const EntityList &list)
{
    for (auto _ : state) {
        EntitySet *set = EntitySet_CreateFromData(list.bytes.data(), (int32_t)list.bytes.size());
        int32_t    walked = 0;
        for (Entity *e = EntitySet_GetNextEntity(set, nullptr); e; e = EntitySet_GetNextEntity(set, e))
            walked++;
        benchmark::DoNotOptimize(walked);
        EntitySet_Destroy(set);
    }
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
    list.Add({ "classname", "%typedef%", "%typename%", "node", "next", "node", "x", "" });
    for (int64_t i = 0; i < n; i++)
        list.Add({ "classname", "node", "%Name%", "n" + std::to_string(i), "next", "n" + std::to_string((i + 1) % n) });
    Load(state, list);
}
BENCHMARK(BM_NamedReferences)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}
