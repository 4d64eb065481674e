/*
 * BenchLevels.h - the levels the benchmarks measure: generated halls of
 * crates, the largest example level, and worlds made from built bytes.
 */
#ifndef LANTERN_BENCH_BENCHLEVELS_H
#define LANTERN_BENCH_BENCHLEVELS_H

#include "LevelMaps.h"
#include "World/World.h"

#include <stdint.h>

#include <filesystem>
#include <string>
#include <vector>

/* Count crates on a 64-unit grid of an 8192-unit hall, from a fixed seed,
   so that every run and every benchmark measures the same level. */
inline std::vector<std::string> CrateBrushes(int count)
{
    std::vector<std::string> brushes;
    uint32_t                 seed = 1;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % n);
    };
    for (int i = 0; i < count; i++) {
        double x = (next(120) - 60) * 64.0, y = (next(120) - 60) * 64.0;
        double w = 32.0 * (1 + next(3)), d = 32.0 * (1 + next(4)), h = 64.0 * (1 + next(8));
        brushes.push_back(BoxBrush(x, y, 0, x + w, y + d, h, "crate" + std::to_string(i % 7)));
    }
    return brushes;
}

/* World_Create on a memory file of the bytes; null on failure. */
inline World *CreateBenchWorld(const std::vector<uint8_t> &bytes)
{
    VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
    World   *w = file ? World_Create(file) : nullptr;
    if (file)
        VFS_Close(file);
    return w;
}

#ifdef LANTERN_MAPS_DIR
/* The biggest level built from every example map, built once, and its
   map's name. */
inline const std::vector<uint8_t> &LargestExampleLevel(std::string *name = nullptr)
{
    static std::vector<uint8_t> largest;
    static std::string          largestName;
    if (largest.empty())
        for (const auto &entry : std::filesystem::directory_iterator(LANTERN_MAPS_DIR)) {
            if (entry.path().extension() != ".map")
                continue;
            level::LevelResult r;
            if (level::Level_Build(ReadFileText(entry.path().string()), {}, r) && r.bytes.size() > largest.size()) {
                largest = r.bytes;
                largestName = entry.path().stem().string();
            }
        }
    if (name)
        *name = largestName;
    return largest;
}
#endif

#endif
