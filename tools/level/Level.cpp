/*
 * Level.cpp - the builder's steps from map text to world file bytes.
 */
#include "Level.h"

#include <stdio.h>
#include <stdlib.h>

namespace level {

namespace {

bool IsWorld(const MapEntity &e)
{
    return e.Value("classname") == "worldspawn";
}


/* The brushes of one entity; an origin brush sets the model's pivot. */
void MakeBrushes(Level &level, Model &m)
{
    // Each brush is given the count of brushes kept so far as its number; a failed brush still
    // reports its warning, tagged with its map line.
    const MapEntity &e = level.map.entities[(size_t)m.entity];
    for (const MapBrush &mb : e.brushes) {
        Brush       b;
        bool        origin;
        std::string warning;
        bool        made = Brush_FromMap(mb, (int)m.brushes.size(), level.planes, level.textures, b, origin, warning,
                                             m.areaPortal);
        if (!warning.empty())
            level.warnings.push_back("line " + std::to_string(mb.line) + ": brush " + warning);
        if (!made)
            continue;
        // An origin brush is not kept; the centre of its box becomes the model's pivot, and a
        // later origin brush replaces an earlier one.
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
    // All three numbers must parse; "1 2 3" becomes (1, 3, -2) in engine axes.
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
        // Only point entities with a readable origin start the outside fill: the world, brush
        // entities and "%typedef%" are skipped.
        if (IsWorld(e) || !e.brushes.empty() || e.Value("classname") == "%typedef%" || !ParseOrigin(e, s.origin))
            continue;
        s.name = Level_EntityName(e, i);
        starts.push_back(s);
    }
    return starts;
}

void Progress(const LevelOptions &o, const std::string &text)
{
    // With no callback, progress is silent.
    if (o.progress)
        o.progress(text);
}

bool IsDoor(const MapEntity &e)
{
    const std::string &c = e.Value("classname");
    return c == "func_door" || c == "func_areaportal" || atoi(e.Value("areaportal").c_str()) != 0;
}

/* Doors stand in the world's tree as volumes of their own, so the areas
   they separate can be told apart. */
void AddDoorVolumes(Level &level)
{
    // brushModel runs parallel to the world's brushes: -1 for the world's own brushes, and the
    // door's model index for each copy added below. This must run after MakeBrushes and before the
    // world's BuildModel.
    Model &world = level.models[0];
    world.brushModel.assign(world.brushes.size(), -1);
    for (size_t m = 1; m < level.models.size(); m++) {
        if (!level.models[m].areaPortal)
            continue;
        // Each brush is taken by value, so the door model keeps its own brushes; the world's copy
        // only divides space, so its sides carry no texinfo.
        for (Brush b : level.models[m].brushes) {
            b.contents = CONTENTS_AREAPORTAL;
            for (Side &s : b.sides)
                s.texinfo = -1;
            world.brushes.push_back(std::move(b));
            world.brushModel.push_back((int)m);
        }
    }
}

bool BuildModel(Level &level, Model &m, const LevelOptions &o, std::string &error)
{
    // Brushes are renumbered here because the world's list now also holds the door copies.
    for (size_t i = 0; i < m.brushes.size(); i++)
        m.brushes[i].original = (int)i;
    std::string name = "model " + std::to_string(&m - &level.models[0]);
    Progress(o, name + ": " + std::to_string(m.brushes.size()) + " brushes");
    Tree_Build(m.tree, m.brushes, level.planes);
    Progress(o, name + ": tree of " + std::to_string(m.tree.nodes.size()) + " nodes");
    Tree_MakePortals(m.tree, level.planes, m.brushes);
    Progress(o, name + ": " + std::to_string(m.tree.portals.size()) + " portals");
    if (&m == &level.models[0]) {
        std::string      message;
        std::vector<int> detail;
        // Detail leaves are opened only for the fill and restored before the leak path, which is
        // given the opened leaves to tell whether the way out crosses detail.
        Level_OpenDetail(m, detail);
        std::vector<FillStart> starts = FillStarts(level.map);
        bool sealed = Tree_FillOutside(m.tree, level.planes, starts, message);
        Level_RestoreDetail(m, detail);
        if (!sealed) {
            bool throughDetail = false;
            // The leak path is stored in the level before the build can stop, so Level_Build can
            // still return it.
            Level_LeakPath(m.tree, level.planes, starts, detail, level.leakPoints, throughDetail);
            if (throughDetail)
                message += " (the way out passes through detail brushes, which seal nothing)";
            if (!o.leakOk) {
                error = message;
                return false;
            }
            level.warnings.push_back(message + "; the level is written with its outside left in");
            message.clear();
        }
        if (!message.empty())
            level.warnings.push_back(message);
        Level_MakeAreas(level);
        // count - 1 leaves out area 0, which means "none".
        Progress(o, name + ": outside filled, " + std::to_string(level.areas.count - 1) + " areas");
        Level_MakeVisibility(level, o);
        Progress(o, name + ": visibility of " + std::to_string(level.clusters) + " clusters");
    }
    // Faces are made after the world's visibility.
    Tree_MakeFaces(m.tree, m.brushes);
    Progress(o, name + ": " + std::to_string(m.tree.nodes.size()) + " nodes, " +
                    std::to_string(m.tree.faces.size()) + " faces");
    return true;
}

}

std::string Level_EntityName(const MapEntity &e, size_t index)
{
    std::string name = e.Value("classname");
    /* The entity's number in the file, as editors count, before groups
       were folded into the world. */
    return "entity " + std::to_string(e.number >= 0 ? (size_t)e.number : index) +
           (name.empty() ? "" : " (" + name + ")");
}

bool Level_Build(const std::string &mapText, const LevelOptions &options, LevelResult &result)
{
    Level level;
    result = LevelResult();
    // Parsing and the number checks both fill result.error and stop the build.
    if (!Map_Parse(mapText, level.map, result.error) || !Map_CheckNumbers(level.map, result.error))
        return false;
    if (level.map.entities.empty() || !IsWorld(level.map.entities[0])) {
        result.error = "the first entity is not \"worldspawn\"";
        return false;
    }
    Level_FoldEntities(level.map, level.warnings);
    // Model 0 is the world, with entity 0; brush entities follow in map order after folding.
    level.models.emplace_back();
    for (size_t i = 1; i < level.map.entities.size(); i++)
        if (!level.map.entities[i].brushes.empty()) {
            level.models.emplace_back();
            level.models.back().entity = (int)i;
            level.models.back().areaPortal = IsDoor(level.map.entities[i]);
        }
    for (Model &m : level.models)
        MakeBrushes(level, m);
    AddDoorVolumes(level);
    for (Model &m : level.models)
        if (!BuildModel(level, m, options, result.error)) {
            // A leak may still return its points when the build fails.
            result.leakPoints = level.leakPoints;
            return false;
        }
    size_t pieces = 0, merged = 0, faces = 0;
    for (Model &m : level.models) {
        // pieces counts faces before the merge, and merged counts them after it; T-junctions are
        // closed before the merge and again after subdividing, which adds new corners.
        pieces += m.tree.faces.size();
        Level_FixTJunctions(level, m);
        Level_MergeFaces(level, m);
        merged += m.tree.faces.size();
        Level_SubdivideFaces(level, m);
        Level_FixTJunctions(level, m);
        if (options.engineLimits)
            Level_SplitFaces(level, m);
        faces += m.tree.faces.size();
    }
    Progress(options, std::to_string(pieces) + " face pieces merged into " + std::to_string(merged) +
                          ", " + std::to_string(faces) + " faces after the lightmap and corner limits");
    Progress(options, "lighting");
    Level_LightFaces(level, options);
    for (Model &m : level.models)
        Level_AddBevels(level, m);
    if (options.engineLimits && !Level_CheckLimits(level, options.limits, result.error, level.warnings))
        return false;
    bool ok = Level_Write(level, options, result.bytes, result.error);
    // Warnings are collapsed before they are copied into the result.
    Level_CollapseWarnings(level.warnings);
    result.warnings = level.warnings;
    result.leakPoints = level.leakPoints;
    return ok;
}

}
