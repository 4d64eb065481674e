/*
 * Leak.cpp - the way a leak takes, as a point file editors load.
 *
 * The outside fill remembers for every leaf the portal it came through;
 * from the outside back along those portals lies the way from the leaking
 * entity out of the level.  Its points, in the map's own axes, every few
 * units from the entity to beyond the level's box, draw it as a line.
 */
#include "Level.h"

#include <stdio.h>

#include <algorithm>
#include <set>

namespace level {

namespace {

constexpr double POINT_STEP = 4.0;     /* units between points of the line */
constexpr double BEYOND = 32.0;        /* the last point lies this far outside */

V3 Center(const Winding &w)
{
    V3 c;
    for (const V3 &v : w)
        c = c + v;
    return w.empty() ? c : c * (1.0 / (double)w.size());
}

V3 ToMapAxes(V3 engine)
{
    return { engine.x, -engine.z, engine.y };
}

}

bool Level_LeakPath(const Tree &t, const PlaneSet &planes, const std::vector<FillStart> &starts,
                    const std::vector<int> &detailLeaves, std::vector<V3> &points, bool &throughDetail)
{
    points.clear();
    throughDetail = false;
    if (t.outside < 0 || t.nodes[(size_t)t.outside].floodFrom < 0)
        return false;
    std::set<int> detail(detailLeaves.begin(), detailLeaves.end());
    std::vector<V3> way;            /* engine axes, outside first */
    int n = t.outside;
    V3  outward;
    while (t.nodes[(size_t)n].floodFrom >= 0) {
        const Portal &p = t.portals[(size_t)t.nodes[(size_t)n].floodFrom];
        V3 c = Center(p.winding);
        if (n == t.outside) {
            /* The head portal faces the outside across its plane. */
            outward = p.nodes[0] == n ? p.plane.normal : p.plane.normal * -1.0;
            way.push_back(c + outward * BEYOND);
        }
        way.push_back(c);
        n = p.nodes[0] == n ? p.nodes[1] : p.nodes[0];
        throughDetail |= detail.count(n) > 0;
    }
    for (const FillStart &s : starts)
        if (Tree_LeafAt(t, planes, s.origin) == n) {
            way.push_back(s.origin);
            break;
        }
    std::reverse(way.begin(), way.end());
    for (size_t i = 0; i + 1 < way.size(); i++) {
        V3     a = way[i], b = way[i + 1];
        double length = Length(b - a);
        int    steps = std::max(1, (int)ceil(length / POINT_STEP));
        for (int k = 0; k < steps; k++)
            points.push_back(ToMapAxes(a + (b - a) * ((double)k / steps)));
    }
    if (!way.empty())
        points.push_back(ToMapAxes(way.back()));
    return true;
}

std::string Level_PointFileText(const std::vector<V3> &points)
{
    std::string text;
    for (const V3 &p : points) {
        char line[96];
        snprintf(line, sizeof(line), "%.3f %.3f %.3f\n", p.x, p.y, p.z);
        text += line;
    }
    return text;
}

}
