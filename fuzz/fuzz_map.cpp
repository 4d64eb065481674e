/*
 * fuzz_map - lantern-level's ".map" reader over arbitrary text.  A map that
 * parses goes through the number checks; one that passes them has its
 * editor entities folded into the world, every brush made and every
 * entity's angles turned, as a build would.
 */
#include "Level.h"

#include <stddef.h>
#include <stdint.h>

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
    return 0;
}
