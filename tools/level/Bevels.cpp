/*
 * Bevels.cpp - extra sides for the leaves a box sweep tests.
 *
 * A box sweep pushes each side of a leaf out by the box and tests the
 * segment against the pushed planes.  Where two sides meet at a sharp
 * angle the pushed planes meet far beyond the real corner, and the box
 * stops at a wall that is not there.  Sides along the leaf's bounding box
 * and along its edges (planes through an edge that hold the whole leaf
 * behind them, at right angles to an axis) bound the pushed volume where
 * the geometry is.  The leaf's shape is read from its portals, which
 * enclose it.
 */
#include "Level.h"

#include <algorithm>

namespace level {

namespace {

constexpr double BEVEL_EPSILON = 0.01;

void Add(std::vector<int> &bevels, int plane)
{
    if (std::find(bevels.begin(), bevels.end(), plane) == bevels.end())
        bevels.push_back(plane);
}

void LeafBevels(const Tree &t, PlaneSet &planes, Node &leaf)
{
    std::vector<V3> corners;
    for (int p : leaf.portals)
        corners.insert(corners.end(), t.portals[(size_t)p].winding.begin(), t.portals[(size_t)p].winding.end());
    if (corners.size() < 4)
        return;
    V3 mins, maxs;
    ClearBounds(mins, maxs);
    AddBounds(corners, mins, maxs);
    for (int k = 0; k < 3; k++) {
        V3 n;
        SetComponent(n, k, 1);
        Add(leaf.bevels, planes.Find(n, Component(maxs, k)));
        Add(leaf.bevels, planes.Find(n * -1.0, -Component(mins, k)));
    }
    for (int p : leaf.portals) {
        const Winding &w = t.portals[(size_t)p].winding;
        for (size_t i = 0; i < w.size(); i++) {
            V3     edge = w[(i + 1) % w.size()] - w[i];
            double length = Length(edge);
            if (length < 0.5)
                continue;
            edge = edge * (1.0 / length);
            for (int k = 0; k < 3; k++) {
                /* Edges along an axis are held by the box sides already. */
                if (fabs(Component(edge, k)) > 1 - 1e-6)
                    continue;
                V3 axis;
                SetComponent(axis, k, 1);
                V3     n = Cross(edge, axis);
                double nl = Length(n);
                if (nl < 1e-3)
                    continue;
                n = n * (1.0 / nl);
                for (int sign = 0; sign < 2; sign++, n = n * -1.0) {
                    double dist = Dot(n, w[i]);
                    bool   holds = true;
                    for (const V3 &c : corners)
                        if (Dot(n, c) - dist > BEVEL_EPSILON) {
                            holds = false;
                            break;
                        }
                    if (holds)
                        Add(leaf.bevels, planes.Find(n, dist));
                }
            }
        }
    }
}

}

void Level_AddBevels(Level &level, Model &model)
{
    Tree &t = model.tree;
    for (size_t n = 0; n < t.nodes.size(); n++) {
        Node &node = t.nodes[n];
        if (node.IsLeaf() && (int)n != t.outside && (node.contents & ~CONTENTS_BUILDER_ONLY) != 0)
            LeafBevels(t, level.planes, node);
    }
}

}
