/*
 * Lighting: Lightmap_Setup on a 36 x 36 lightmap with two styles and 0, 4
 * or 16 dynamic lights marked on it, in luxels a second; point lights
 * (fixed point), spot lights (floating point) and shadowed point lights.
 */
#include "LightWorld.h"

#include <benchmark/benchmark.h>

namespace {

const LightColor WHITE = { 200, 180, 160, 0 };

enum Kind { POINT, SPOT, SHADOWED };

void Lightmap(benchmark::State &state, Kind kind)
{
    const uint8_t styles[4] = { 0, 2, 255, 255 };
    HandWorld     h(560, styles);
    for (size_t i = 1; i < h.light.size(); i++)
        h.light[i] = (uint8_t)(i * 7);
    if (!h.Make()) {
        state.SkipWithError("world");
        return;
    }
    Light_SetStyle(h.w, 2, "mmnmmommommnonmmonqnmmo");
    int lights = (int)state.range(0);
    for (int i = 0; i < lights; i++) {
        DynamicLight *l = Light_AddDynamic(h.w);
        Vec3 pos = { 40.0f + 31 * i, 20.0f + 3 * i, 500.0f - 29 * i }, angles = { 0, 0, -80 };
        if (kind == SPOT)
            Light_SetSpot(l, &pos, &WHITE, 300, 120, &angles, LIGHT_FALLOFF_SQRT, 0);
        else
            Light_SetPoint(l, &pos, &WHITE, 300, kind == SHADOWED);
    }
    h.w->Models[0].VisFrame = h.w->Frame = 1;
    Light_MarkDynamic(h.w);
    LightmapInfo *info = Surface_GetLightmap(h.w, 0);
    int32_t       changed;
    for (auto _ : state) {
        Lightmap_SetupFor(nullptr, h.w, info, &changed);
        benchmark::DoNotOptimize(info->RGBLight[0][0]);
    }
    state.SetItemsProcessed(state.iterations() * info->Width * info->Height);
    state.SetLabel("luxels");
}

void BM_LightmapPoint(benchmark::State &state) { Lightmap(state, POINT); }
void BM_LightmapSpot(benchmark::State &state) { Lightmap(state, SPOT); }
void BM_LightmapShadowedPoint(benchmark::State &state) { Lightmap(state, SHADOWED); }

/* The static case: a face with style 0 only hands out the file's data. */
void BM_LightmapStatic(benchmark::State &state)
{
    HandWorld h(560);
    if (!h.Make()) {
        state.SkipWithError("world");
        return;
    }
    LightmapInfo *info = Surface_GetLightmap(h.w, 0);
    int32_t       changed;
    for (auto _ : state) {
        Lightmap_SetupFor(nullptr, h.w, info, &changed);
        benchmark::DoNotOptimize(info->RGBLight[0]);
    }
    state.SetItemsProcessed(state.iterations() * info->Width * info->Height);
}

}

BENCHMARK(BM_LightmapPoint)->Arg(0)->Arg(4)->Arg(16);
BENCHMARK(BM_LightmapSpot)->Arg(4)->Arg(16);
BENCHMARK(BM_LightmapShadowedPoint)->Arg(4)->Arg(16);
BENCHMARK(BM_LightmapStatic);
