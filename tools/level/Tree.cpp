/*
 * Tree.cpp - building the BSP tree by splitting brushes.
 */
#include "Tree.h"

#include <stdlib.h>

#include <algorithm>

namespace level {

namespace {

enum { SIDE_FRONT = 1, SIDE_BACK = 2, SIDE_BOTH = 3 };

/* Which sides of the plane the brush reaches: the box first, the corners
   when the box straddles. */
int BrushSideOf(const Brush &b, const PlaneD &p)
{
    double lo = 0, hi = 0;
    for (int k = 0; k < 3; k++) {
        double n = Component(p.normal, k);
        lo += n * (n > 0 ? Component(b.mins, k) : Component(b.maxs, k));
        hi += n * (n > 0 ? Component(b.maxs, k) : Component(b.mins, k));
    }
    lo -= p.dist;
    hi -= p.dist;
    if (lo > -ON_EPSILON)
        return SIDE_FRONT;
    if (hi < ON_EPSILON)
        return SIDE_BACK;
    double front = 0, back = 0;
    for (const Side &s : b.sides)
        for (const V3 &v : s.winding) {
            double d = Distance(p, v);
            front = std::max(front, d);
            back = std::min(back, d);
        }
    int side = 0;
    if (front > ON_EPSILON)
        side |= SIDE_FRONT;
    if (back < -ON_EPSILON)
        side |= SIDE_BACK;
    return side ? side : SIDE_FRONT;
}

bool Tiny(const Brush &b)
{
    int sides = 0;
    for (const Side &s : b.sides)
        sides += !s.winding.empty();
    if (sides < 3)
        return true;
    for (int k = 0; k < 3; k++)
        if (Component(b.maxs, k) - Component(b.mins, k) < 0.05)
            return true;
    return false;
}

/* Cuts a brush in two along plane Num; either piece may come out empty
   (a sliver is dropped). */
void SplitBrush(const Brush &b, int num, const PlaneSet &planes, Brush &front, Brush &back,
                bool &hasFront, bool &hasBack)
{
    const PlaneD &p = planes[num];
    Winding       mid = BaseWinding(p);
    for (const Side &s : b.sides) {
        if (mid.empty())
            break;
        mid = ClipWinding(mid, planes[s.plane], false);
    }
    front = back = Brush();
    front.contents = back.contents = b.contents;
    front.original = back.original = b.original;
    front.line = back.line = b.line;
    for (const Side &s : b.sides) {
        Winding f, k;
        SplitWinding(s.winding, p, f, k);
        Side sf = s, sb = s;
        sf.winding = f;
        sb.winding = k;
        if (!WindingTiny(f))
            front.sides.push_back(sf);
        if (!WindingTiny(k))
            back.sides.push_back(sb);
    }
    if (!WindingTiny(mid)) {
        Side sb;
        sb.plane = num;
        sb.winding = mid;
        sb.tested = true;
        back.sides.push_back(sb);
        Side sf = sb;
        sf.plane = num ^ 1;
        sf.winding = Reversed(mid);
        front.sides.push_back(sf);
    }
    front.Bound();
    back.Bound();
    hasFront = !Tiny(front);
    hasBack = !Tiny(back);
}

/* Big levels are first cut into blocks of this many units across the
   floor plan, as a grid needs no search; the careful choice of planes then
   works on a few brushes at a time. */
constexpr double BLOCK_SIZE = 1024.0;
/* Beyond this many candidate planes in a node only an even sample is
   weighed. */
constexpr size_t CANDIDATES_MAX = 64;

struct Builder {
    Tree             &tree;
    PlaneSet         &planes;
    std::vector<char> seen;

    /* An axial plane on the block grid across the widest horizontal extent
       of the brushes, or -1 when they fit in one block. */
    int BlockSplit(const std::vector<Brush> &brushes)
    {
        V3 mins, maxs;
        ClearBounds(mins, maxs);
        for (const Brush &b : brushes)
            AddBounds({ b.mins, b.maxs }, mins, maxs);
        int    axis = -1;
        double widest = BLOCK_SIZE;
        for (int k : { 0, 2 }) {
            double extent = Component(maxs, k) - Component(mins, k);
            if (extent > widest) {
                widest = extent;
                axis = k;
            }
        }
        if (axis < 0)
            return -1;
        double lo = Component(mins, axis), hi = Component(maxs, axis);
        double cut = round((lo + hi) * 0.5 / BLOCK_SIZE) * BLOCK_SIZE;
        if (cut <= lo + 1 || cut >= hi - 1)
            cut = round((lo + hi) * 0.5);
        V3 normal;
        SetComponent(normal, axis, 1);
        int num = planes.Find(normal, cut);
        if ((size_t)planes.Count() > seen.size())
            seen.resize((size_t)planes.Count(), 0);
        return num & ~1;
    }

    /* The untested side plane that splits fewest brushes and balances the
       two halves best; -1 when none is left.  Hint faces come first, then
       the structural brushes' planes (axial ones first), and the detail
       brushes' planes only where the structure is all cut: so detail never
       cuts the space the structure makes. */
    int SelectSplit(const std::vector<Brush> &brushes)
    {
        int best = -1, bestValue = 0;
        for (int pass = 0; pass < 5 && best < 0; pass++) {
            std::vector<int> candidates;
            for (const Brush &b : brushes)
                for (const Side &s : b.sides) {
                    int num = s.plane & ~1;
                    if (s.tested || s.winding.empty() || seen[(size_t)num])
                        continue;
                    const PlaneD &p = planes[num];
                    bool axial = fabs(p.normal.x) == 1 || fabs(p.normal.y) == 1 || fabs(p.normal.z) == 1;
                    int  rank = s.hint ? 0 : (b.detail ? 3 : 1) + (axial ? 0 : 1);
                    if (rank != pass)
                        continue;
                    seen[(size_t)num] = 1;
                    candidates.push_back(num);
                }
            size_t stride = candidates.size() / CANDIDATES_MAX + 1;
            for (size_t i = 0; i < candidates.size(); i += stride) {
                int value = Value(brushes, candidates[i]);
                if (best < 0 || value > bestValue) {
                    best = candidates[i];
                    bestValue = value;
                }
            }
            for (int num : candidates)
                seen[(size_t)num] = 0;
        }
        return best;
    }

    int Value(const std::vector<Brush> &brushes, int num)
    {
        const PlaneD &p = planes[num];
        int front = 0, back = 0, splits = 0, facing = 0;
        for (const Brush &b : brushes) {
            int side = BrushSideOf(b, p);
            front += side == SIDE_FRONT;
            back += side == SIDE_BACK;
            splits += side == SIDE_BOTH;
            for (const Side &s : b.sides)
                if ((s.plane & ~1) == num) {
                    facing++;
                    break;
                }
        }
        return 5 * facing - 5 * splits - abs(front - back);
    }

    int NewNode(int parent)
    {
        tree.nodes.emplace_back();
        tree.nodes.back().parent = parent;
        return (int)tree.nodes.size() - 1;
    }

    void MakeLeaf(int n, const std::vector<Brush> &brushes)
    {
        Node &leaf = tree.nodes[n];
        int   contents = CONTENTS_EMPTY;
        for (const Brush &b : brushes) {
            contents |= b.contents;
            leaf.brushes.push_back(b.original);
        }
        if (contents & CONTENTS_SOLID)
            contents = CONTENTS_SOLID;
        else if (contents & CONTENTS_WINDOW)
            contents = CONTENTS_WINDOW;
        else if (contents & CONTENTS_AREAPORTAL)
            contents = CONTENTS_AREAPORTAL;
        leaf.contents = contents;
        std::sort(leaf.brushes.begin(), leaf.brushes.end());
        leaf.brushes.erase(std::unique(leaf.brushes.begin(), leaf.brushes.end()), leaf.brushes.end());
    }

    /* One node: a leaf, or the split with its two halves. */
    int Split(std::vector<Brush> &brushes, int parent, std::vector<Brush> halves[2])
    {
        int n = NewNode(parent);
        int split = BlockSplit(brushes);
        if (split < 0)
            split = SelectSplit(brushes);
        if (split < 0) {
            MakeLeaf(n, brushes);
            return n;
        }
        for (Brush &b : brushes) {
            int side = BrushSideOf(b, planes[split]);
            if (side == SIDE_BOTH) {
                Brush f, k;
                bool  hasF, hasK;
                SplitBrush(b, split, planes, f, k, hasF, hasK);
                if (hasF)
                    halves[0].push_back(std::move(f));
                if (hasK)
                    halves[1].push_back(std::move(k));
            } else {
                halves[side == SIDE_FRONT ? 0 : 1].push_back(std::move(b));
            }
        }
        brushes.clear();
        brushes.shrink_to_fit();
        for (int c = 0; c < 2; c++)
            for (Brush &b : halves[c])
                for (Side &s : b.sides)
                    if ((s.plane & ~1) == split)
                        s.tested = true;
        tree.nodes[n].plane = split;
        return n;
    }

    /* Depth first with a stack of its own (a tree may be thousands of
       levels deep); nodes come out numbered as a recursive walk would
       number them. */
    int Build(std::vector<Brush> &brushes)
    {
        struct Work {
            std::vector<Brush> brushes;
            int                parent, child;
        };
        std::vector<Work> stack;
        stack.push_back({ std::move(brushes), -1, 0 });
        int root = -1;
        while (!stack.empty()) {
            Work w = std::move(stack.back());
            stack.pop_back();
            std::vector<Brush> halves[2];
            int n = Split(w.brushes, w.parent, halves);
            if (w.parent < 0)
                root = n;
            else
                tree.nodes[(size_t)w.parent].children[w.child] = n;
            if (tree.nodes[(size_t)n].IsLeaf())
                continue;
            stack.push_back({ std::move(halves[1]), n, 1 });
            stack.push_back({ std::move(halves[0]), n, 0 });
        }
        return root;
    }
};

}

void Tree_Build(Tree &t, const std::vector<Brush> &brushes, PlaneSet &planes)
{
    Builder b{ t, planes, std::vector<char>((size_t)planes.Count(), 0) };
    std::vector<Brush> work = brushes;
    t.nodes.clear();
    t.root = b.Build(work);
}

int Tree_LeafAt(const Tree &t, const PlaneSet &planes, V3 p)
{
    int n = t.root;
    while (!t.nodes[n].IsLeaf())
        n = t.nodes[n].children[Distance(planes[t.nodes[n].plane], p) >= 0 ? 0 : 1];
    return n;
}

}
