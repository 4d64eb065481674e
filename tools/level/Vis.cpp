/*
 * Vis.cpp - clusters and the potentially visible set.
 *
 * Visibility is worked out on the structural leaves: the leaves of the
 * world's tree when no brush is detail, else the leaves of a tree of the
 * structural solid brushes alone (detail brushes neither split a leaf
 * there nor block sight, so a room full of detail stays one leaf).  Water,
 * see-through brushes and door volumes are open space to sight: closed
 * doors are the areas' business.  VisFlow finds which structural leaves
 * see which.
 *
 * A cluster is then the set of world leaves that lie in the same
 * structural leaves: usually one structural leaf (never coarser than a
 * room), a few world leaves that straddle a structural plane get a cluster
 * of their own.  A cluster sees another when some structural leaf of the
 * one sees some structural leaf of the other, so the rows may show too
 * much but never too little.
 */
#include "Level.h"
#include "Parallel.h"
#include "VisFlow.h"

#include <stdio.h>

#include <algorithm>
#include <map>

namespace level {

namespace {

bool OpenLeaf(const Tree &t, size_t n)
{
    return t.nodes[n].IsLeaf() && (int)n != t.outside && t.nodes[n].contents != CONTENTS_SOLID;
}

/* The tree visibility works on: the world's own, or one of the
   structural solid brushes. */
struct Structure {
    Tree        own;
    const Tree *tree = nullptr;
    PlaneSet    planes;                 /* a copy: the file's planes stay the world's */
    bool        separate = false;
};

void MakeStructure(const Level &level, Structure &s)
{
    const Model &world = level.models[0];
    bool         detail = false;
    for (const Brush &b : world.brushes)
        detail |= b.detail;
    if (!detail) {
        s.tree = &world.tree;
        return;
    }
    std::vector<Brush> structural;
    for (const Brush &b : world.brushes)
        if (!b.detail && b.contents == CONTENTS_SOLID) {
            structural.push_back(b);
            structural.back().original = (int)structural.size() - 1;
        }
    s.planes = level.planes;
    Tree_Build(s.own, structural, s.planes);
    Tree_MakePortals(s.own, s.planes, structural);
    s.tree = &s.own;
    s.separate = true;
}

/* The leaves of T that the convex volume with corners Points reaches
   into; a corner within the epsilon of a plane counts on both sides'
   boundary, so a volume that only touches a plane does not cross it. */
void LeavesOf(const Tree &t, const PlaneSet &planes, int node, const std::vector<V3> &points,
              std::vector<int> &out)
{
    while (!t.nodes[(size_t)node].IsLeaf()) {
        const PlaneD &p = planes[t.nodes[(size_t)node].plane];
        bool          front = false, back = false;
        for (const V3 &v : points) {
            double d = Distance(p, v);
            front |= d > ON_EPSILON;
            back |= d < -ON_EPSILON;
        }
        if (front && back)
            LeavesOf(t, planes, t.nodes[(size_t)node].children[1], points, out);
        node = t.nodes[(size_t)node].children[front || !back ? 0 : 1];
    }
    out.push_back(node);
}

/* For each open world leaf, the open structural leaves it lies in (in
   the structural tree's numbering); empty when none was found. */
void PlaceLeaves(const Level &level, const Structure &s, std::vector<std::vector<int>> &placed)
{
    const Tree &world = level.models[0].tree;
    placed.assign(world.nodes.size(), {});
    for (size_t n = 0; n < world.nodes.size(); n++) {
        if (!OpenLeaf(world, n))
            continue;
        if (!s.separate) {
            placed[n].push_back((int)n);
            continue;
        }
        std::vector<V3> points;
        for (int p : world.nodes[n].portals)
            points.insert(points.end(), world.portals[(size_t)p].winding.begin(),
                          world.portals[(size_t)p].winding.end());
        std::vector<int> leaves;
        if (!points.empty())
            LeavesOf(*s.tree, s.planes, s.tree->root, points, leaves);
        for (int leaf : leaves)
            if (OpenLeaf(*s.tree, (size_t)leaf))
                placed[n].push_back(leaf);
        std::sort(placed[n].begin(), placed[n].end());
    }
}

inline bool Bit(const VisBits &bits, int i) { return (bits[(size_t)i >> 6] >> (i & 63)) & 1; }

}

void Level_MakeVisibility(Level &level, const LevelOptions &options)
{
    Tree     &world = level.models[0].tree;
    Structure s;
    MakeStructure(level, s);
    std::vector<std::vector<int>> placed;
    PlaceLeaves(level, s, placed);

    /* Structural leaves in use get the flow's numbers. */
    std::vector<int> flowLeaf(s.tree->nodes.size(), -1);
    int              flowLeaves = 0;
    for (const std::vector<int> &leaves : placed)
        for (int leaf : leaves)
            if (flowLeaf[(size_t)leaf] < 0)
                flowLeaf[(size_t)leaf] = flowLeaves++;
    std::vector<VisPortal> portals;
    for (const Portal &p : s.tree->portals) {
        int a = p.nodes[0] >= 0 ? flowLeaf[(size_t)p.nodes[0]] : -1;
        int b = p.nodes[1] >= 0 ? flowLeaf[(size_t)p.nodes[1]] : -1;
        if (p.onNode < 0 || a < 0 || b < 0 || a == b)
            continue;
        VisPortal v;
        v.winding = p.winding;
        v.plane = p.plane;
        v.leaves[0] = a;
        v.leaves[1] = b;
        portals.push_back(std::move(v));
    }
    VisFlowOptions flow;
    flow.threads = options.threads;
    flow.fast = options.fastVisibility;
    flow.progress = options.progress;
    std::vector<VisBits> seen;
    VisFlow_Run(flowLeaves, portals, flow, seen);

    /* Clusters: world leaves grouped by the structural leaves they lie
       in, numbered in the order of the world's leaves.  A leaf placed
       nowhere (a sliver lost to rounding) sees and is seen by all. */
    std::map<std::vector<int>, int> byPlace;
    std::vector<std::vector<int>>   members;   /* per cluster: flow leaves */
    std::vector<char>               everywhere;
    for (Node &n : world.nodes)
        n.cluster = -1;
    for (size_t n = 0; n < world.nodes.size(); n++) {
        if (!OpenLeaf(world, n))
            continue;
        std::vector<int> key;
        for (int leaf : placed[n])
            key.push_back(flowLeaf[(size_t)leaf]);
        auto found = byPlace.find(key);
        if (found == byPlace.end()) {
            found = byPlace.emplace(key, (int)members.size()).first;
            members.push_back(key);
            everywhere.push_back(key.empty());
        }
        world.nodes[n].cluster = found->second;
    }
    level.clusters = (int)members.size();

    size_t rowBytes = ((size_t)level.clusters + 7) / 8;
    level.visRows.assign((size_t)level.clusters, std::vector<uint8_t>(rowBytes, 0));
    size_t words = ((size_t)flowLeaves + 63) / 64;
    Level_ParallelFor((size_t)level.clusters, options.threads, [&](size_t c) {
        std::vector<uint8_t> &row = level.visRows[c];
        VisBits               sees(words, 0);
        for (int leaf : members[c])
            for (size_t w = 0; w < words; w++)
                sees[w] |= seen[(size_t)leaf][w];
        for (size_t d = 0; d < members.size(); d++) {
            bool mark = everywhere[c] || everywhere[d];
            for (size_t i = 0; i < members[d].size() && !mark; i++)
                mark = Bit(sees, members[d][i]);
            if (mark)
                row[d / 8] |= (uint8_t)(1u << (d % 8));
        }
    });
    /* Sight goes both ways: what one side found the other keeps too. */
    for (size_t c = 0; c < members.size(); c++)
        for (size_t d = c + 1; d < members.size(); d++) {
            bool cd = (level.visRows[c][d / 8] >> (d % 8)) & 1, dc = (level.visRows[d][c / 8] >> (c % 8)) & 1;
            if (cd != dc) {
                level.visRows[c][d / 8] |= (uint8_t)(1u << (d % 8));
                level.visRows[d][c / 8] |= (uint8_t)(1u << (c % 8));
            }
        }

    if (options.progress && level.clusters > 0) {
        double marked = 0;
        for (const auto &row : level.visRows)
            for (uint8_t byte : row)
                marked += __builtin_popcount(byte);
        char text[160];
        snprintf(text, sizeof(text), "visibility: %d clusters of %d leaves, %.1f%% visible from the average cluster",
                 level.clusters, flowLeaves, 100.0 * marked / ((double)level.clusters * level.clusters));
        options.progress(text);
    }
}

}
