/*
 * Actors in collision queries: rays per second across the west room of the
 * two-room example level with no actor, and with 16 and 64 crate actors
 * standing in it and taking part, every query testing models and actors.
 */
#include "ActorGen.h"
#include "BenchLevels.h"

#include "Actor/Actor.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

/* A 32 x 64 x 32 crate on its root bone. */
ActorDef *CrateDef()
{
    Body   *b = Body_Create();
    int32_t bone, mat;
    Vec3    lo = { -16, 0, -16 }, hi = { 16, 64, 16 };
    Body_AddBone(b, -1, "root", nullptr, &bone);
    Body_AddMaterial(b, "crate", nullptr, 200, 200, 200, &mat);
    ActorGen_AddBox(b, bone, &lo, &hi, mat);
    ActorDef *def = ActorDef_Create();
    ActorDef_SetBody(def, b);
    return def;
}

void BM_RaysWithActors(benchmark::State &state)
{
    level::LevelResult r;
    if (!level::Level_Build(ReadFileText(std::string(LANTERN_MAPS_DIR) + "/tworooms.map"), {}, r)) {
        state.SkipWithError("level not built");
        return;
    }
    World    *w   = CreateBenchWorld(r.bytes);
    ActorDef *def = CrateDef();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(-480, -48), y(-220, 220);
    for (int64_t i = 0; i < state.range(0); i++) {
        Actor    *a = Actor_Create(def);
        Transform t;
        Transform_SetTranslation(&t, x(rng), 0, -y(rng));
        Actor_ClearPose(a, &t);
        World_AddActor(w, a, WORLD_OBJ_NORMAL | WORLD_OBJ_COLLIDE, 1);
        Actor_Destroy(&a);              /* the world holds it */
    }
    std::vector<std::pair<Vec3, Vec3>> rays;
    for (int i = 0; i < 256; i++)
        rays.push_back({ { x(rng), 32, -y(rng) }, { x(rng), 32, -y(rng) } });
    size_t          next = 0;
    CollisionResult result;
    for (auto _ : state) {
        const auto &ray = rays[next++ & 255];
        benchmark::DoNotOptimize(World_Collision(w, nullptr, nullptr, &ray.first, &ray.second, WORLD_CONTENTS_SOLID,
                                                 WORLD_COLLIDE_MODELS | WORLD_COLLIDE_ACTORS, 1, nullptr, nullptr,
                                                 &result));
    }
    state.SetItemsProcessed(state.iterations());
    World_Free(w);
    ActorDef_Destroy(&def);
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_RaysWithActors)->Arg(0)->Arg(16)->Arg(64);

} // namespace
