/*
 * Safety.cpp - numbers of a map that no level can hold, refused before
 * anything is built from them.
 *
 * A coordinate far outside any level overflows the integer hashes of the
 * plane set; texture axes many times too long make a lightmap cut for
 * every few units of a face.  Either is a broken map, named by its brush
 * and line, never a build that runs for hours.
 */
#include "Level.h"

#include <ctype.h>
#include <stdio.h>

#include <map>

namespace level {

namespace {

/* Coordinates of points on brush planes; brushes themselves must stay
   within WORLD_EXTENT, but editors write plane points somewhat further. */
constexpr double COORDINATE_MAX = 1048576.0;
/* Texture units per map unit (axis length over scale). */
constexpr double TEXTURE_DENSITY_MAX = 256.0;
constexpr double AXIS_LENGTH_MAX = 256.0;

std::string Place(const MapEntity &e, size_t entity, size_t brush, const MapFace &f)
{
    return "line " + std::to_string(f.line) + ": brush " + std::to_string(brush) + " of entity " +
           std::to_string(entity) + (e.Value("classname").empty() ? "" : " (" + e.Value("classname") + ")");
}

bool FaceNumbers(const MapFace &f, std::string &what)
{
    for (const V3 &p : f.points)
        for (int k = 0; k < 3; k++)
            if (!isfinite(Component(p, k)) || fabs(Component(p, k)) > COORDINATE_MAX) {
                char text[64];
                snprintf(text, sizeof(text), "%g", Component(p, k));
                what = std::string("has a coordinate of ") + text + ", beyond any level (at most " +
                       std::to_string((long)COORDINATE_MAX) + ")";
                return false;
            }
    double numbers[] = { f.shift[0], f.shift[1], f.rotation, f.scale[0], f.scale[1] };
    for (double v : numbers)
        if (!isfinite(v) || fabs(v) > COORDINATE_MAX) {
            what = "has a texture shift, rotation or scale no texture can have";
            return false;
        }
    if (!f.valve)
        return true;
    for (int i = 0; i < 2; i++) {
        double length = Length(f.axis[i]);
        double scale = fabs(f.scale[i]) > 0 ? fabs(f.scale[i]) : 1.0;
        if (!isfinite(length) || length > AXIS_LENGTH_MAX || length / scale > TEXTURE_DENSITY_MAX) {
            char text[160];
            snprintf(text, sizeof(text),
                     "has a texture axis of length %g at scale %g: %g texture units a map unit, at most %g",
                     length, f.scale[i], length / scale, TEXTURE_DENSITY_MAX);
            what = text;
            return false;
        }
    }
    return true;
}

}

bool Map_CheckNumbers(const MapFile &map, std::string &error)
{
    for (size_t e = 0; e < map.entities.size(); e++)
        for (size_t b = 0; b < map.entities[e].brushes.size(); b++)
            for (const MapFace &f : map.entities[e].brushes[b].faces) {
                std::string what;
                if (!FaceNumbers(f, what)) {
                    error = Place(map.entities[e], e, b, f) + " " + what;
                    return false;
                }
            }
    return true;
}

}

namespace level {

void Level_CollapseWarnings(std::vector<std::string> &warnings)
{
    /* Warnings alike but for their numbers are one kind. */
    auto kind = [](const std::string &w) {
        std::string k;
        for (size_t i = 0; i < w.size(); i++) {
            bool digit = isdigit((unsigned char)w[i]) || (w[i] == '-' && i + 1 < w.size() && isdigit((unsigned char)w[i + 1])) ||
                         (w[i] == '.' && !k.empty() && k.back() == '#');
            if (!digit)
                k += w[i];
            else if (k.empty() || k.back() != '#')
                k += '#';
        }
        return k;
    };
    std::vector<std::string> firsts;
    std::vector<size_t>      more;
    std::map<std::string, size_t> index;
    for (const std::string &w : warnings) {
        auto [it, added] = index.emplace(kind(w), firsts.size());
        if (added) {
            firsts.push_back(w);
            more.push_back(0);
        } else {
            more[it->second]++;
        }
    }
    for (size_t i = 0; i < firsts.size(); i++)
        if (more[i] > 0)
            firsts[i] += " (and " + std::to_string(more[i]) + " more like this)";
    warnings.swap(firsts);
}

}
