/*
 * Detail.cpp - detail brushes seal nothing.
 *
 * Detail brushes are drawn and solid like any other, but a level must be
 * closed by its structure: for the outside fill a leaf that only detail
 * brushes make solid is open space, and it is solid again afterwards.
 */
#include "Level.h"

namespace level {

void Level_OpenDetail(Model &world, std::vector<int> &saved)
{
    saved.clear();
    Tree &t = world.tree;
    for (size_t n = 0; n < t.nodes.size(); n++) {
        Node &leaf = t.nodes[n];
        if (!leaf.IsLeaf() || (int)n == t.outside || leaf.contents != CONTENTS_SOLID)
            continue;
        bool structural = false;
        for (int b : leaf.brushes) {
            const Brush &brush = world.brushes[(size_t)b];
            structural |= !brush.detail && (brush.contents & CONTENTS_SOLID);
        }
        if (structural)
            continue;
        saved.push_back((int)n);
        leaf.contents = CONTENTS_EMPTY;
    }
}

void Level_RestoreDetail(Model &world, const std::vector<int> &saved)
{
    for (int n : saved)
        world.tree.nodes[(size_t)n].contents = CONTENTS_SOLID;
}

}
