/*
 * Areas.cpp - areas of the world and the doors between them.
 *
 * A brush entity that is a door ("func_door", "func_areaportal", or any
 * brush entity with "areaportal" "1") is built into the world's tree as
 * well, as a volume of its own contents.  Areas are the open leaves that
 * reach each other without crossing such a volume; each door joins the
 * areas it touches, so that a closed door hides the area behind it.
 */
#include "Level.h"

#include <deque>
#include <set>

namespace level {

namespace {

bool OpenLeaf(const Tree &t, int n)
{
    const Node &x = t.nodes[(size_t)n];
    return x.IsLeaf() && n != t.outside && x.contents != CONTENTS_SOLID;
}

int Neighbour(const Tree &t, int portal, int n)
{
    const Portal &p = t.portals[(size_t)portal];
    return p.nodes[0] == n ? p.nodes[1] : p.nodes[0];
}

void Flood(Tree &t, int start, int area)
{
    std::deque<int> queue{ start };
    t.nodes[(size_t)start].area = area;
    while (!queue.empty()) {
        int n = queue.front();
        queue.pop_front();
        for (int p : t.nodes[(size_t)n].portals) {
            int next = Neighbour(t, p, n);
            Node &x = t.nodes[(size_t)next];
            if (OpenLeaf(t, next) && x.contents != CONTENTS_AREAPORTAL && x.area == 0) {
                x.area = area;
                queue.push_back(next);
            }
        }
    }
}

int DoorModel(const Model &world, const Node &leaf)
{
    for (int b : leaf.brushes)
        if (world.brushModel[(size_t)b] >= 0)
            return world.brushModel[(size_t)b];
    return -1;
}

}

void Level_MakeAreas(Level &level)
{
    Model   &world = level.models[0];
    Tree    &t = world.tree;
    AreaSet &a = level.areas;
    a.count = 1;
    for (size_t n = 0; n < t.nodes.size(); n++)
        if (OpenLeaf(t, (int)n) && t.nodes[n].contents != CONTENTS_AREAPORTAL && t.nodes[n].area == 0)
            Flood(t, (int)n, a.count++);
    if (a.count > 256)
        level.warnings.push_back(std::to_string(a.count - 1) + " areas: the engine keeps connections for 255");

    /* The areas each door touches. */
    std::vector<std::set<int>> touched(level.models.size());
    std::vector<int>           doorLeaves;
    for (size_t n = 0; n < t.nodes.size(); n++) {
        if (!OpenLeaf(t, (int)n) || t.nodes[n].contents != CONTENTS_AREAPORTAL)
            continue;
        int model = DoorModel(world, t.nodes[n]);
        if (model < 0)
            continue;
        doorLeaves.push_back((int)n);
        for (int p : t.nodes[n].portals) {
            const Node &x = t.nodes[(size_t)Neighbour(t, p, (int)n)];
            if (x.area > 0)
                touched[(size_t)model].insert(x.area);
        }
    }
    a.portals.assign((size_t)a.count, {});
    a.modelAreas.assign(level.models.size(), { 0, 0 });
    for (size_t m = 1; m < level.models.size(); m++) {
        if (!level.models[m].areaPortal)
            continue;
        const std::set<int> &s = touched[m];
        if (s.size() != 2)
            level.warnings.push_back("door model " + std::to_string(m) + " touches " + std::to_string(s.size()) +
                                     " areas, not two: it closes none off");
        if (s.size() < 2)
            continue;
        int first = *s.begin(), second = *std::next(s.begin());
        a.modelAreas[m] = { first, second };
        a.portals[(size_t)first].push_back({ (int)m, second });
        a.portals[(size_t)second].push_back({ (int)m, first });
    }
    /* The door's own volume belongs to the first area it joins. */
    for (int n : doorLeaves) {
        int model = DoorModel(world, t.nodes[(size_t)n]);
        t.nodes[(size_t)n].area = touched[(size_t)model].empty() ? 0 : *touched[(size_t)model].begin();
    }
}

}
