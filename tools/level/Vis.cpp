/*
 * Vis.cpp - clusters and the potentially visible set.
 *
 * Every open leaf of the world is a cluster.  Looking out of a leaf
 * through one of its portals P, a further portal Q can only be seen if Q
 * reaches in front of P and P reaches behind Q; the flood from P through
 * all portals that pass this test against P marks every cluster a sight
 * line through P could meet.  The test is necessary for sight, never
 * sufficient, so the rows may show too much but never too little.
 */
#include "Level.h"

#include <vector>

namespace level {

namespace {

struct Directed {
    int           from, to;
    PlaneD        plane;                /* normal towards To */
    const Winding *winding;
};

bool Reaches(const Winding &w, const PlaneD &p, bool inFront)
{
    for (const V3 &v : w) {
        double d = Distance(p, v);
        if (inFront ? d > ON_EPSILON : d < -ON_EPSILON)
            return true;
    }
    return false;
}

}

void Level_MakeVisibility(Level &level)
{
    Tree &t = level.models[0].tree;
    level.clusters = 0;
    for (size_t n = 0; n < t.nodes.size(); n++) {
        Node &x = t.nodes[n];
        if (x.IsLeaf() && (int)n != t.outside && x.contents != CONTENTS_SOLID)
            x.cluster = level.clusters++;
    }
    std::vector<Directed>         portals;
    std::vector<std::vector<int>> leaving(t.nodes.size());
    for (const Portal &p : t.portals) {
        if (p.onNode < 0 || t.nodes[(size_t)p.nodes[0]].cluster < 0 || t.nodes[(size_t)p.nodes[1]].cluster < 0)
            continue;
        PlaneD back{ p.plane.normal * -1.0, -p.plane.dist };
        portals.push_back({ p.nodes[1], p.nodes[0], p.plane, &p.winding });
        leaving[(size_t)p.nodes[1]].push_back((int)portals.size() - 1);
        portals.push_back({ p.nodes[0], p.nodes[1], back, &p.winding });
        leaving[(size_t)p.nodes[0]].push_back((int)portals.size() - 1);
    }

    size_t rowBytes = ((size_t)level.clusters + 7) / 8;
    level.visRows.assign((size_t)level.clusters, std::vector<uint8_t>(rowBytes, 0));
    std::vector<int> seen(portals.size(), -1), stack;
    auto mark = [&](std::vector<uint8_t> &row, int leaf) {
        int c = t.nodes[(size_t)leaf].cluster;
        row[(size_t)c / 8] |= (uint8_t)(1u << (c % 8));
    };
    for (size_t n = 0; n < t.nodes.size(); n++) {
        if (t.nodes[n].cluster < 0)
            continue;
        std::vector<uint8_t> &row = level.visRows[(size_t)t.nodes[n].cluster];
        mark(row, (int)n);
        for (int first : leaving[n]) {
            const Directed &p = portals[(size_t)first];
            mark(row, p.to);
            stack.assign(1, p.to);
            seen[(size_t)first] = first;
            while (!stack.empty()) {
                int leaf = stack.back();
                stack.pop_back();
                for (int q : leaving[(size_t)leaf]) {
                    const Directed &d = portals[(size_t)q];
                    if (seen[(size_t)q] == first || !Reaches(*d.winding, p.plane, true) ||
                        !Reaches(*p.winding, d.plane, false))
                        continue;
                    seen[(size_t)q] = first;
                    mark(row, d.to);
                    stack.push_back(d.to);
                }
            }
        }
    }
}

}
