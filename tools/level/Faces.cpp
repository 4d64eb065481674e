/*
 * Faces.cpp - clean geometry: coplanar faces merged, T-junctions closed,
 * faces kept within the engine's corner limits.
 *
 * Faces come out of the portals in pieces cut along the tree.  Pieces on
 * one node that share side, texture projection and the contents they are
 * seen from are merged back into convex faces.  A corner of one face that
 * lies inside an edge of another leaves a crack the rasteriser shows as
 * pixels: every such corner is added to the edge it lies on, so
 * neighbouring faces share their corners exactly.  A face with more
 * corners than the engine draws (30; 16 for see-through faces, which go
 * through a smaller store) is cut along diagonals between its own corners,
 * which adds no corner anywhere.
 */
#include "Level.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace level {

namespace {

constexpr double WELD_GRID = 16.0;       /* as the writer welds: 1/16 unit */
constexpr double ON_EDGE = 0.05;         /* a corner this close to an edge lies on it */
constexpr double EDGE_END = 0.1;         /* ...and this far from both its ends */
constexpr double CELL = 128.0;           /* vertex hash cells */
constexpr double COLINEAR = 1e-3;        /* |cross| / length under which a corner is straight */

struct Key {
    long long x, y, z;
    bool operator==(const Key &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct KeyHash {
    size_t operator()(const Key &k) const
    {
        return (size_t)(k.x * 73856093LL ^ k.y * 19349663LL ^ k.z * 83492791LL);
    }
};

Key WeldKey(V3 v)
{
    return { llround(v.x * WELD_GRID), llround(v.y * WELD_GRID), llround(v.z * WELD_GRID) };
}

V3 FaceNormal(const Level &level, const Face &f)
{
    return level.planes[f.plane | f.side].normal;
}

/* Straight corners (and repeated ones) taken out. */
Winding Simplified(const Winding &w, V3 normal)
{
    Winding out;
    size_t  n = w.size();
    for (size_t i = 0; i < n; i++) {
        V3 prev = w[(i + n - 1) % n], here = w[i], next = w[(i + 1) % n];
        V3 a = here - prev, b = next - here;
        double la = Length(a), lb = Length(b);
        if (la < 1.0 / WELD_GRID)
            continue;
        if (lb > 1.0 / WELD_GRID && Length(Cross(a, b)) < COLINEAR * la * lb && Dot(a, b) > 0)
            continue;
        out.push_back(here);
    }
    (void)normal;
    return out;
}

bool Convex(const Winding &w, V3 normal)
{
    size_t n = w.size();
    if (n < 3)
        return false;
    for (size_t i = 0; i < n; i++) {
        V3 a = w[(i + 1) % n] - w[i], b = w[(i + 2) % n] - w[(i + 1) % n];
        if (Dot(Cross(a, b), normal) < -COLINEAR * Length(a) * Length(b))
            return false;
    }
    return true;
}

/* The two windings joined along an edge they share in opposite
   directions, when the result is convex. */
bool TryMerge(const Winding &a, const Winding &b, V3 normal, Winding &out)
{
    for (size_t i = 0; i < a.size(); i++) {
        Key p1 = WeldKey(a[i]), p2 = WeldKey(a[(i + 1) % a.size()]);
        for (size_t j = 0; j < b.size(); j++) {
            if (!(WeldKey(b[j]) == p2 && WeldKey(b[(j + 1) % b.size()]) == p1))
                continue;
            /* a from its edge's end round to its start, then b's far side. */
            Winding joined;
            for (size_t k = 0; k < a.size(); k++)
                joined.push_back(a[(i + 1 + k) % a.size()]);
            for (size_t k = 2; k < b.size(); k++)
                joined.push_back(b[(j + k) % b.size()]);
            /* Faces that share a run of edges (a corner in the middle of
               it) leave a spike out and back along the rest of the run. */
            for (bool spike = true; spike && joined.size() >= 3;) {
                spike = false;
                for (size_t k = 0; k < joined.size() && joined.size() >= 3; k++) {
                    size_t prev = (k + joined.size() - 1) % joined.size(), next = (k + 1) % joined.size();
                    if (!(WeldKey(joined[prev]) == WeldKey(joined[next])))
                        continue;
                    /* drop the spike's tip and one of its two equal feet */
                    size_t hi = std::max(k, next), lo = std::min(k, next);
                    joined.erase(joined.begin() + (long)hi);
                    joined.erase(joined.begin() + (long)lo);
                    spike = true;
                }
            }
            if (joined.size() < 3 || !Convex(joined, normal))
                return false;
            out = joined;
            return true;
        }
    }
    return false;
}

/* The leaf each face is seen from (faces come one to a leaf). */
std::vector<int> FaceLeaves(const Tree &t)
{
    std::vector<int> leaf(t.faces.size(), -1);
    for (size_t n = 0; n < t.nodes.size(); n++)
        for (int f : t.nodes[n].leafFaces)
            if (leaf[(size_t)f] < 0)
                leaf[(size_t)f] = (int)n;
    return leaf;
}

/* Node and leaf lists follow the faces: old face i became Pieces[i]. */
void Remap(Tree &t, const std::vector<std::vector<int>> &pieces)
{
    auto remap = [&](std::vector<int> &list) {
        std::vector<int> out;
        for (int f : list)
            for (int p : pieces[(size_t)f])
                if (std::find(out.begin(), out.end(), p) == out.end())
                    out.push_back(p);
        list.swap(out);
    };
    for (Node &n : t.nodes) {
        remap(n.faces);
        remap(n.leafFaces);
    }
}

}

void Level_MergeFaces(Level &level, Model &model)
{
    Tree            &t = model.tree;
    std::vector<int> leafOf = FaceLeaves(t);
    std::vector<Face> faces;
    std::vector<std::vector<int>> pieces(t.faces.size());
    for (Node &node : t.nodes) {
        /* Faces alike: side, texture projection, contents seen from. */
        std::map<std::tuple<int, int, int>, std::vector<int>> groups;
        for (int f : node.faces) {
            const Face &face = t.faces[(size_t)f];
            int contents = leafOf[(size_t)f] >= 0 ? t.nodes[(size_t)leafOf[(size_t)f]].contents : 0;
            groups[{ face.side, face.texinfo, contents }].push_back(f);
        }
        for (auto &g : groups) {
            std::vector<int>     &list = g.second;
            std::vector<Winding>  w;
            std::vector<std::vector<int>> from;
            for (int f : list) {
                w.push_back(t.faces[(size_t)f].winding);
                from.push_back({ f });
            }
            V3 normal = FaceNormal(level, t.faces[(size_t)list[0]]);
            std::vector<std::pair<V3, V3>> box(w.size());
            for (size_t i = 0; i < w.size(); i++) {
                ClearBounds(box[i].first, box[i].second);
                AddBounds(w[i], box[i].first, box[i].second);
            }
            auto apart = [&](size_t i, size_t j) {
                for (int k = 0; k < 3; k++)
                    if (Component(box[i].first, k) > Component(box[j].second, k) + 0.1 ||
                        Component(box[j].first, k) > Component(box[i].second, k) + 0.1)
                        return true;
                return false;
            };
            /* Join pairs until no pair joins. */
            for (bool merged = true; merged;) {
                merged = false;
                for (size_t i = 0; i < w.size(); i++) {
                    if (w[i].empty())
                        continue;
                    for (size_t j = i + 1; j < w.size(); j++) {
                        Winding joined;
                        if (w[j].empty() || apart(i, j) || !TryMerge(w[i], w[j], normal, joined))
                            continue;
                        w[i] = joined;
                        AddBounds(w[j], box[i].first, box[i].second);
                        w[j].clear();
                        from[i].insert(from[i].end(), from[j].begin(), from[j].end());
                        merged = true;
                    }
                }
            }
            for (size_t i = 0; i < w.size(); i++) {
                if (w[i].empty())
                    continue;
                Face f = t.faces[(size_t)from[i][0]];
                f.winding = from[i].size() > 1 ? Simplified(w[i], normal) : w[i];
                for (int old : from[i])
                    pieces[(size_t)old].push_back((int)faces.size());
                faces.push_back(f);
            }
        }
    }
    Remap(t, pieces);
    t.faces.swap(faces);
}

void Level_FixTJunctions(Level &level, Model &model)
{
    (void)level;
    Tree &t = model.tree;
    /* Every corner once, welded; and a hash of cells to find them. */
    std::unordered_map<Key, V3, KeyHash> corners;
    for (Face &f : t.faces)
        for (V3 &v : f.winding) {
            auto it = corners.emplace(WeldKey(v), v).first;
            v = it->second;
        }
    std::unordered_map<Key, std::vector<V3>, KeyHash> cells;
    auto cellOf = [](V3 v) {
        return Key{ (long long)floor(v.x / CELL), (long long)floor(v.y / CELL), (long long)floor(v.z / CELL) };
    };
    for (const auto &c : corners)
        cells[cellOf(c.second)].push_back(c.second);

    for (Face &f : t.faces) {
        Winding out;
        size_t  n = f.winding.size();
        for (size_t i = 0; i < n; i++) {
            V3 a = f.winding[i], b = f.winding[(i + 1) % n];
            out.push_back(a);
            V3     d = b - a;
            double length = Length(d);
            if (length < 2 * EDGE_END)
                continue;
            V3 dir = d * (1.0 / length);
            std::vector<std::pair<double, V3>> on;
            Key lo = cellOf({ fmin(a.x, b.x) - ON_EDGE, fmin(a.y, b.y) - ON_EDGE, fmin(a.z, b.z) - ON_EDGE });
            Key hi = cellOf({ fmax(a.x, b.x) + ON_EDGE, fmax(a.y, b.y) + ON_EDGE, fmax(a.z, b.z) + ON_EDGE });
            for (long long x = lo.x; x <= hi.x; x++)
                for (long long y = lo.y; y <= hi.y; y++)
                    for (long long z = lo.z; z <= hi.z; z++) {
                        auto cell = cells.find({ x, y, z });
                        if (cell == cells.end())
                            continue;
                        for (const V3 &v : cell->second) {
                            double s = Dot(v - a, dir);
                            if (s < EDGE_END || s > length - EDGE_END)
                                continue;
                            if (Length(v - (a + dir * s)) < ON_EDGE)
                                on.push_back({ s, v });
                        }
                    }
            std::sort(on.begin(), on.end(), [](const auto &p, const auto &q) { return p.first < q.first; });
            for (const auto &p : on)
                out.push_back(p.second);
        }
        f.winding = out;
    }
}

namespace {

double Area(const Winding &w, size_t first, size_t count)
{
    Winding part;
    for (size_t k = 0; k < count; k++)
        part.push_back(w[(first + k) % w.size()]);
    return WindingArea(part);
}

/* Cuts W along diagonals into pieces of at most Limit corners: each cut
   takes Limit consecutive corners off where that piece is largest, so no
   piece is a sliver of corners in a line. */
void CutToLimit(Winding w, size_t limit, std::vector<Winding> &out)
{
    while (w.size() > limit) {
        size_t best = 0;
        double bestArea = -1;
        for (size_t i = 0; i < w.size(); i++) {
            double a = std::min(Area(w, i, limit), Area(w, i + limit - 1, w.size() - limit + 2));
            if (a > bestArea) {
                bestArea = a;
                best = i;
            }
        }
        Winding piece, rest;
        for (size_t k = 0; k < limit; k++)
            piece.push_back(w[(best + k) % w.size()]);
        for (size_t k = 0; k < w.size() - limit + 2; k++)
            rest.push_back(w[(best + limit - 1 + k) % w.size()]);
        out.push_back(piece);
        w = rest;
    }
    out.push_back(w);
}

}

void Level_SplitFaces(Level &level, Model &model)
{
    Tree             &t = model.tree;
    std::vector<Face> faces;
    std::vector<std::vector<int>> pieces(t.faces.size());
    for (size_t i = 0; i < t.faces.size(); i++) {
        const Face &f = t.faces[i];
        const TexInfo &ti = level.textures.Infos()[(size_t)f.texinfo];
        size_t limit = (ti.flags & 0x10) ? LEVEL_SEE_THROUGH_CORNERS_MAX : LEVEL_FACE_CORNERS_MAX;
        std::vector<Winding> cut;
        CutToLimit(f.winding, limit, cut);
        for (const Winding &w : cut) {
            Face piece = f;
            piece.winding = w;
            pieces[i].push_back((int)faces.size());
            faces.push_back(piece);
        }
    }
    Remap(t, pieces);
    t.faces.swap(faces);
}

}
