/*
 * Level.cpp - the builder's steps from map text to world file bytes.
 */
#include "Level.h"

#include <stdio.h>

namespace level {

namespace {

bool IsWorld(const MapEntity &e)
{
    return e.Value("classname") == "worldspawn";
}

std::string Where(const MapEntity &e, int index)
{
    std::string name = e.Value("classname");
    return "entity " + std::to_string(index) + (name.empty() ? "" : " (" + name + ")");
}

/* The brushes of one entity; an origin brush sets the model's pivot. */
void MakeBrushes(Level &level, Model &m)
{
    const MapEntity &e = level.map.entities[(size_t)m.entity];
    for (const MapBrush &mb : e.brushes) {
        Brush       b;
        bool        origin;
        std::string warning;
        if (!Brush_FromMap(mb, (int)m.brushes.size(), level.planes, level.textures, b, origin, warning)) {
            if (!warning.empty())
                level.warnings.push_back("line " + std::to_string(mb.line) + ": brush " + warning);
            continue;
        }
        if (origin) {
            m.origin = (b.mins + b.maxs) * 0.5;
            m.hasOrigin = true;
            continue;
        }
        m.brushes.push_back(std::move(b));
    }
}

bool ParseOrigin(const MapEntity &e, V3 &origin)
{
    double x, y, z;
    if (sscanf(e.Value("origin").c_str(), "%lf %lf %lf", &x, &y, &z) != 3)
        return false;
    origin = FromMapAxes({ x, y, z });
    return true;
}

std::vector<FillStart> FillStarts(const MapFile &map)
{
    std::vector<FillStart> starts;
    for (size_t i = 0; i < map.entities.size(); i++) {
        const MapEntity &e = map.entities[i];
        FillStart        s;
        if (IsWorld(e) || !e.brushes.empty() || e.Value("classname") == "%typedef%" || !ParseOrigin(e, s.origin))
            continue;
        s.name = Where(e, (int)i);
        starts.push_back(s);
    }
    return starts;
}

void Progress(const LevelOptions &o, const std::string &text)
{
    if (o.progress)
        o.progress(text);
}

bool BuildModel(Level &level, Model &m, const LevelOptions &o, std::string &error)
{
    MakeBrushes(level, m);
    for (size_t i = 0; i < m.brushes.size(); i++)
        m.brushes[i].original = (int)i;
    Progress(o, "model " + std::to_string(&m - &level.models[0]) + ": " + std::to_string(m.brushes.size()) +
                    " brushes");
    Tree_Build(m.tree, m.brushes, level.planes);
    Tree_MakePortals(m.tree, level.planes, m.brushes);
    if (&m == &level.models[0]) {
        std::string message;
        if (!Tree_FillOutside(m.tree, level.planes, FillStarts(level.map), message)) {
            error = message;
            return false;
        }
        if (!message.empty())
            level.warnings.push_back(message);
    }
    Tree_MakeFaces(m.tree, m.brushes);
    Progress(o, "model " + std::to_string(&m - &level.models[0]) + ": " + std::to_string(m.tree.nodes.size()) +
                    " nodes, " + std::to_string(m.tree.faces.size()) + " faces");
    return true;
}

}

bool Level_Build(const std::string &mapText, const LevelOptions &options, LevelResult &result)
{
    Level level;
    result = LevelResult();
    if (!Map_Parse(mapText, level.map, result.error))
        return false;
    if (level.map.entities.empty() || !IsWorld(level.map.entities[0])) {
        result.error = "the first entity is not \"worldspawn\"";
        return false;
    }
    level.models.emplace_back();
    for (size_t i = 1; i < level.map.entities.size(); i++)
        if (!level.map.entities[i].brushes.empty()) {
            level.models.emplace_back();
            level.models.back().entity = (int)i;
        }
    for (Model &m : level.models)
        if (!BuildModel(level, m, options, result.error))
            return false;
    bool ok = Level_Write(level, options, result.bytes, result.error);
    result.warnings = level.warnings;
    return ok;
}

}
