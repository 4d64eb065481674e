/*
 * fuzz_map - lantern-level's ".map" reader over arbitrary text.  A map that
 * parses goes through the number checks; one that passes them has its
 * editor entities folded into the world, every brush made and every
 * entity's angles turned, as a build would.  Small maps are then built
 * whole (tree, outside fill, faces, visibility, light) and the level's
 * bytes are read back by the engine's loader.
 */
#include "Level.h"

#include "VFile/VFile.h"
#include "World/World.h"

#include <stdlib.h>
#include <stddef.h>
#include <stdint.h>

/* Maps up to this many brushes are built whole: enough for every step to
   meet odd input, few enough to keep the runs fast. */
static const size_t SMALL_MAP_BRUSHES = 6;

static bool LoadsBack(const std::vector<uint8_t> &bytes)
{
    VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
    if (!file)
        return false;
    World *world = World_Create(file);
    VFS_Close(file);
    if (!world)
        return false;
    World_Free(world);
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    std::string      text((const char *)Data, Size);
    level::MapFile   map;
    std::string      error;
    if (!level::Map_Parse(text, map, error) || !level::Map_CheckNumbers(map, error))
        return 0;
    std::vector<std::string> warnings;
    level::Level_FoldEntities(map, warnings);
    level::PlaneSet   planes;
    level::TextureSet textures;
    for (const level::MapEntity &e : map.entities) {
        for (const auto &pair : e.pairs) {
            std::string turned;
            level::Entity_TurnAngles(e, pair.first, pair.second, turned);
        }
        for (size_t b = 0; b < e.brushes.size(); b++) {
            level::Brush brush;
            bool         origin;
            std::string  warning;
            level::Brush_FromMap(e.brushes[b], (int)b, planes, textures, brush, origin, warning);
        }
    }
    level::Level_CollapseWarnings(warnings);

    size_t brushes = 0;
    for (const level::MapEntity &e : map.entities)
        brushes += e.brushes.size();
    if (brushes == 0 || brushes > SMALL_MAP_BRUSHES)
        return 0;
    level::LevelOptions options;
    options.threads = 1;
    options.fastVisibility = true;
    options.leakOk = true;
    level::LevelResult result;
    if (level::Level_Build(text, options, result) && !LoadsBack(result.bytes))
        abort();                        /* the builder wrote a level its engine refuses */
    return 0;
}
