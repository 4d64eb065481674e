/*
 * DeepLevels.h - built levels made far deeper than recursion can walk,
 * as a damaged or hostile file could be while passing the load check.
 */
#ifndef LANTERN_TESTS_DEEPLEVELS_H
#define LANTERN_TESTS_DEEPLEVELS_H

#include "LevelMaps.h"

#include <vector>

/* A level whose world tree is put below a chain of Chain nodes (each with
   the whole level on its front side and an empty leaf behind), and whose
   floor leaf has its sides repeated to Sides: files the load check passes,
   far deeper than recursion can walk. */
inline std::vector<uint8_t> Deepened(const std::vector<uint8_t> &level, int32_t chain, int32_t sides)
{
    BspData d;
    if (!LoadBytes(level, d))
        return {};
    std::vector<BspNode>     nodes(d.Nodes, d.Nodes + d.NumNodes);
    std::vector<BspLeaf>     leaves(d.Leaves, d.Leaves + d.NumLeaves);
    std::vector<Plane>       planes(d.Planes, d.Planes + d.NumPlanes);
    std::vector<BspLeafSide> leafSides(d.LeafSides, d.LeafSides + d.NumLeafSides);
    std::vector<BspModel>    models(d.Models, d.Models + d.NumModels);
    /* an empty leaf far outside, and the plane x = 100000 facing -X */
    BspLeaf empty = {};
    empty.Cluster = -1;
    leaves.push_back(empty);
    int32_t emptyLeaf = (int32_t)leaves.size() - 1;
    Plane far = {};
    far.Normal = { -1, 0, 0 };
    far.Dist = -100000;
    far.Type = PLANE_TYPE_GENERAL;
    planes.push_back(far);
    int32_t first = (int32_t)nodes.size();
    for (int32_t i = 0; i < chain; i++) {
        BspNode n = nodes[models[0].RootNode];
        n.NumFaces = 0;
        n.FirstFace = 0;
        n.PlaneNum = (int32_t)planes.size() - 1;
        n.Children[0] = i + 1 < chain ? first + i + 1 : models[0].RootNode;
        n.Children[1] = -(emptyLeaf + 1);
        nodes.push_back(n);
    }
    if (chain > 0)
        models[0].RootNode = first;
    if (sides > 0) {
        BspLeaf &floor = leaves[LeafAt(d, 0, -8, 0) - d.Leaves];
        int32_t  start = (int32_t)leafSides.size();
        for (int32_t i = 0; i < sides; i++)
            leafSides.push_back(d.LeafSides[floor.FirstSide + i % floor.NumSides]);
        floor.FirstSide = start;
        floor.NumSides = sides;
    }
    BspData out = d;
    out.Nodes = nodes.data();
    out.NumNodes = (int32_t)nodes.size();
    out.Leaves = leaves.data();
    out.NumLeaves = (int32_t)leaves.size();
    out.Planes = planes.data();
    out.NumPlanes = (int32_t)planes.size();
    out.LeafSides = leafSides.data();
    out.NumLeafSides = (int32_t)leafSides.size();
    out.Models = models.data();
    std::vector<uint8_t> bytes = WriteBytes(out);
    Bsp_Free(&d);
    return bytes;
}

#endif
