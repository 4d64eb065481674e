/*
 * Vis.cpp - clusters and the potentially visible set.
 *
 * A cluster is a connected group of open leaves of the world within one
 * cell of a grid: small enough to cull by, few enough that the portals
 * between clusters stay few.  Looking out of a cluster through
 * one of its portals P, a further portal Q can only be seen if Q reaches
 * in front of P and P reaches behind Q (a sight line crosses a plane
 * once); the flood from P through all portals that pass this test against
 * P marks every cluster a sight line through P could meet.  The test is
 * necessary for sight, never sufficient, so the rows may show too much but
 * never too little.
 */
#include "Level.h"

#include <deque>
#include <map>
#include <tuple>
#include <vector>

namespace level {

namespace {

/* The flood costs the square of the portals between clusters: past this
   many, clusters are made coarser (the cell doubled) until they fit. */
constexpr double CLUSTER_CELL = 256.0;
constexpr double CLUSTER_CELL_MAX = 65536.0;
constexpr size_t CLUSTER_PORTALS_MAX = 1500;

struct Directed {
    int            from, to;            /* clusters */
    PlaneD         plane;               /* normal towards To */
    const Winding *winding;
    V3             center;
    double         radius;
};

/* Some corner of W lies in front of (behind) P by more than ON_EPSILON. */
bool Reaches(const Directed &w, const PlaneD &p, bool inFront)
{
    double d = Distance(p, w.center);
    if (inFront ? d - w.radius > ON_EPSILON : d + w.radius < -ON_EPSILON)
        return true;
    if (inFront ? d + w.radius <= ON_EPSILON : d - w.radius >= -ON_EPSILON)
        return false;
    for (const V3 &v : *w.winding) {
        double e = Distance(p, v);
        if (inFront ? e > ON_EPSILON : e < -ON_EPSILON)
            return true;
    }
    return false;
}

bool OpenLeaf(const Tree &t, size_t n)
{
    return t.nodes[n].IsLeaf() && (int)n != t.outside && t.nodes[n].contents != CONTENTS_SOLID;
}

std::tuple<long, long, long> Cell(const Node &leaf, double size)
{
    V3 c = (leaf.mins + leaf.maxs) * 0.5;
    return { lround(floor(c.x / size)), lround(floor(c.y / size)), lround(floor(c.z / size)) };
}

size_t ClusterPortals(const Tree &t)
{
    size_t count = 0;
    for (const Portal &p : t.portals)
        if (p.onNode >= 0) {
            int a = t.nodes[(size_t)p.nodes[0]].cluster, b = t.nodes[(size_t)p.nodes[1]].cluster;
            count += a >= 0 && b >= 0 && a != b;
        }
    return count;
}

void MakeClusters(Level &level, double size)
{
    Tree &t = level.models[0].tree;
    level.clusters = 0;
    for (Node &n : t.nodes)
        n.cluster = -1;
    for (size_t n = 0; n < t.nodes.size(); n++) {
        if (!OpenLeaf(t, n) || t.nodes[n].cluster >= 0)
            continue;
        auto            cell = Cell(t.nodes[n], size);
        std::deque<int> queue{ (int)n };
        t.nodes[n].cluster = level.clusters;
        while (!queue.empty()) {
            int leaf = queue.front();
            queue.pop_front();
            for (int p : t.nodes[(size_t)leaf].portals) {
                const Portal &portal = t.portals[(size_t)p];
                int           next = portal.nodes[0] == leaf ? portal.nodes[1] : portal.nodes[0];
                Node         &x = t.nodes[(size_t)next];
                if (OpenLeaf(t, (size_t)next) && x.cluster < 0 && Cell(x, size) == cell) {
                    x.cluster = level.clusters;
                    queue.push_back(next);
                }
            }
        }
        level.clusters++;
    }
}

Directed Make(int from, int to, const PlaneD &plane, const Winding &w)
{
    Directed d{ from, to, plane, &w, V3(), 0 };
    for (const V3 &v : w)
        d.center = d.center + v * (1.0 / (double)w.size());
    for (const V3 &v : w)
        d.radius = std::max(d.radius, Length(v - d.center));
    return d;
}

}

void Level_MakeVisibility(Level &level)
{
    Tree &t = level.models[0].tree;
    for (double cell = CLUSTER_CELL; cell <= CLUSTER_CELL_MAX; cell *= 2) {
        MakeClusters(level, cell);
        if (ClusterPortals(t) <= CLUSTER_PORTALS_MAX)
            break;
    }
    std::vector<Directed>         portals;
    std::vector<std::vector<int>> leaving((size_t)level.clusters);
    for (const Portal &p : t.portals) {
        if (p.onNode < 0)
            continue;
        int a = t.nodes[(size_t)p.nodes[0]].cluster, b = t.nodes[(size_t)p.nodes[1]].cluster;
        if (a < 0 || b < 0 || a == b)
            continue;
        portals.push_back(Make(b, a, p.plane, p.winding));
        leaving[(size_t)b].push_back((int)portals.size() - 1);
        portals.push_back(Make(a, b, { p.plane.normal * -1.0, -p.plane.dist }, p.winding));
        leaving[(size_t)a].push_back((int)portals.size() - 1);
    }

    size_t rowBytes = ((size_t)level.clusters + 7) / 8;
    level.visRows.assign((size_t)level.clusters, std::vector<uint8_t>(rowBytes, 0));
    std::vector<int> seen(portals.size(), -1), stack;
    for (int c = 0; c < level.clusters; c++) {
        std::vector<uint8_t> &row = level.visRows[(size_t)c];
        auto mark = [&row](int cluster) { row[(size_t)cluster / 8] |= (uint8_t)(1u << (cluster % 8)); };
        mark(c);
        for (int first : leaving[(size_t)c]) {
            const Directed &p = portals[(size_t)first];
            mark(p.to);
            stack.assign(1, p.to);
            seen[(size_t)first] = first;
            while (!stack.empty()) {
                int cluster = stack.back();
                stack.pop_back();
                for (int q : leaving[(size_t)cluster]) {
                    const Directed &d = portals[(size_t)q];
                    if (seen[(size_t)q] == first || !Reaches(d, p.plane, true) || !Reaches(p, d.plane, false))
                        continue;
                    seen[(size_t)q] = first;
                    mark(d.to);
                    stack.push_back(d.to);
                }
            }
        }
    }
}

}
