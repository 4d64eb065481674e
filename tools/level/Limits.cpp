/*
 * Limits.cpp - the engine's limits, checked before a level is written.
 *
 * A level the engine cannot show must not be built: the OpenGL driver has
 * a fixed number of texture handles (one for every lightmapped face and
 * one for every texture) and the world keeps connections for 255 areas: a
 * level past either fails.  A frame's translucent faces go through a store
 * of 255 and the rest are left out of that frame: a level that may show
 * more is drawn with gaps, not refused, and gets a warning.  Each message
 * names the limit and the level's figures.
 */
#include "Level.h"

#include "World/Lbspfile.h"

#include <algorithm>

namespace level {

namespace {

bool Lightmapped(const Level &level, const Face &f)
{
    return !(level.textures.Infos()[(size_t)f.texinfo].flags & (BSP_TEX_NO_LIGHTMAP | BSP_TEX_SKY));
}

bool Translucent(const Level &level, const Face &f)
{
    int flags = level.textures.Infos()[(size_t)f.texinfo].flags;
    return (flags & BSP_TEX_SEE_THROUGH) && !(flags & BSP_TEX_MIRROR);
}

/* The most translucent faces one cluster can see: those of the world in
   the clusters its row marks, and every model's (models are drawn
   wherever they stand). */
size_t TranslucentInView(const Level &level, int &worst)
{
    const Tree &t = level.models[0].tree;
    size_t      models = 0;
    for (size_t m = 1; m < level.models.size(); m++)
        for (const Face &f : level.models[m].tree.faces)
            models += Translucent(level, f);
    worst = -1;
    if (level.clusters <= 0 || level.visRows.size() < (size_t)level.clusters) {
        size_t all = models;
        for (const Face &f : t.faces)
            all += Translucent(level, f);
        return all;
    }
    std::vector<std::vector<int>> inCluster((size_t)level.clusters);
    for (const Node &n : t.nodes)
        if (n.IsLeaf() && n.cluster >= 0 && n.cluster < level.clusters)
            for (int f : n.leafFaces)
                if (Translucent(level, t.faces[(size_t)f]))
                    inCluster[(size_t)n.cluster].push_back(f);
    std::vector<int> seen(t.faces.size(), -1);
    size_t           most = models;
    for (int c = 0; c < level.clusters; c++) {
        const std::vector<uint8_t> &row = level.visRows[(size_t)c];
        size_t count = models;
        for (int d = 0; d < level.clusters; d++) {
            bool visible = (size_t)(d >> 3) < row.size() ? (row[(size_t)(d >> 3)] >> (d & 7)) & 1 : true;
            if (!visible && d != c)
                continue;
            for (int f : inCluster[(size_t)d])
                if (seen[(size_t)f] != c) {
                    seen[(size_t)f] = c;
                    count++;
                }
        }
        if (count > most) {
            most = count;
            worst = c;
        }
    }
    return most;
}

}

bool Level_CheckLimits(const Level &level, const LevelLimits &limits, std::string &error,
                       std::vector<std::string> &warnings)
{
    size_t lightmapped = 0, faces = 0;
    for (const Model &m : level.models)
        for (const Face &f : m.tree.faces) {
            faces++;
            lightmapped += Lightmapped(level, f);
        }
    size_t textures = level.textures.Names().size();
    if (lightmapped + textures > limits.textureHandles) {
        error = "the level needs " + std::to_string(lightmapped + textures) + " texture handles (" +
                std::to_string(lightmapped) + " lightmapped faces of " + std::to_string(faces) + ", and " +
                std::to_string(textures) + " textures); the driver has " + std::to_string(limits.textureHandles) +
                ": use fewer, larger faces (or nolm_ textures)";
        return false;
    }
    if ((size_t)std::max(level.areas.count - 1, 0) > limits.areas) {
        error = "the level has " + std::to_string(level.areas.count - 1) + " areas; the engine keeps connections for " +
                std::to_string(limits.areas) + ": use fewer doors that close areas off";
        return false;
    }
    int    worst = -1;
    size_t translucent = TranslucentInView(level, worst);
    if (translucent > limits.translucentFaces)
        warnings.push_back("up to " + std::to_string(translucent) + " see-through faces may be in view at once" +
                           (worst >= 0 ? " (from cluster " + std::to_string(worst) + ")" : std::string()) +
                           "; the engine draws " + std::to_string(limits.translucentFaces) +
                           " a frame and leaves the rest out: fewer water, window and grate faces in sight");
    return true;
}

}
