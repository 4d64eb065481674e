/*
 * VisFlow.cpp - the quick flood and the exact flow through chains of
 * portals.
 *
 * Every portal is looked through in both directions; a "passage" is one
 * such direction, its plane facing the leaf it leads into.  Sight that
 * has crossed a passage forwards stays in front of its plane, and the
 * point it came from lies behind the plane of every later passage it
 * crosses: the flow keeps only the parts of the source passage and of the
 * passage in hand that agree with this, and cuts the passage in hand by
 * every plane that has the (remaining) source on one side and the
 * previous passage of the chain on the other.
 *
 * Passages are worked on in order of how much their quick flood allows,
 * in fixed batches: a passage finished in an earlier batch lends its exact
 * result to the later ones (what is seen through a chain that crosses it
 * is seen through it).  Batches do not depend on the number of threads, so
 * neither does the result.
 *
 * Only leaves are wanted, so a chain is followed only while it can still
 * reach a leaf not yet seen; and a passage whose chains multiply past a
 * fixed number of steps keeps its quick flood, which is always safe.
 */
#include "VisFlow.h"

#include "Parallel.h"

#include <algorithm>
#include <memory>

namespace level {

namespace {

/* Passages finished together; later batches borrow their results. */
constexpr size_t BATCH = 64;
/* Steps of the flow from one passage before it gives up and keeps its
   quick flood: chains through a room full of small leaves multiply
   without bound, and the flood is always a safe answer. */
constexpr long STEPS_MAX = 1000;
/* Corners a clipped polygon may have; a cut that would need more is left
   undone (the polygon stays larger, which only shows more). */
constexpr int POLY_MAX = 64;
constexpr double FLOW_EPSILON = ON_EPSILON;

struct Poly {
    int n = 0;
    V3  p[POLY_MAX];

    Poly() = default;
    Poly(const Poly &o) { *this = o; }
    Poly &operator=(const Poly &o)
    {
        n = o.n;
        for (int i = 0; i < n; i++)
            p[i] = o.p[i];
        return *this;
    }
};

struct Passage {
    PlaneD plane;                       /* facing To */
    int    from = 0, to = 0;            /* leaves */
    int    first = 0, count = 0;        /* corners in Flow::points */
    V3     center;
    double radius = 0;
};

inline bool Bit(const uint64_t *bits, int i) { return (bits[i >> 6] >> (i & 63)) & 1; }
inline void SetBit(uint64_t *bits, int i) { bits[i >> 6] |= (uint64_t)1 << (i & 63); }

enum { CLIP_EMPTY, CLIP_SAME, CLIP_CUT };

/* Keeps the part of In on the front (Front) or back of Pl in Out; corners
   within FLOW_EPSILON of the plane stay.  CLIP_SAME: nothing was cut and
   Out was left alone; CLIP_EMPTY: nothing of area is left. */
int ClipTo(const Poly &in, const PlaneD &pl, bool front, Poly &out)
{
    double d[POLY_MAX];
    int    side[POLY_MAX], counts[3] = { 0, 0, 0 };
    for (int i = 0; i < in.n; i++) {
        d[i] = Distance(pl, in.p[i]);
        if (!front)
            d[i] = -d[i];
        side[i] = d[i] > FLOW_EPSILON ? 0 : d[i] < -FLOW_EPSILON ? 1 : 2;
        counts[side[i]]++;
    }
    if (counts[1] == 0)
        return CLIP_SAME;
    if (counts[0] == 0)
        return CLIP_EMPTY;
    out.n = 0;
    for (int i = 0; i < in.n; i++) {
        int j = i + 1 == in.n ? 0 : i + 1;
        if (out.n + 2 > POLY_MAX)
            return CLIP_SAME;
        if (side[i] != 1)
            out.p[out.n++] = in.p[i];
        if (side[i] == 2 || side[j] == 2 || side[i] == side[j])
            continue;
        double t = d[i] / (d[i] - d[j]);
        out.p[out.n++] = in.p[i] + (in.p[j] - in.p[i]) * t;
    }
    return out.n >= 3 ? CLIP_CUT : CLIP_EMPTY;
}

/* The same, always filling Out; false when nothing is left. */
bool Clip(const Poly &in, const PlaneD &pl, bool front, Poly &out)
{
    int result = ClipTo(in, pl, front, out);
    if (result == CLIP_SAME)
        out = in;
    return result != CLIP_EMPTY;
}

/* Cuts Target in place (Scratch is spare room); false when nothing is left. */
bool CutInPlace(Poly &target, const PlaneD &pl, Poly &scratch)
{
    int result = ClipTo(target, pl, true, scratch);
    if (result == CLIP_CUT)
        target = scratch;
    return result != CLIP_EMPTY;
}

/* Newell's normal: P's corners turn counter-clockwise about it. */
V3 Turning(const Poly &p)
{
    V3 n;
    for (int i = 0; i < p.n; i++) {
        const V3 &a = p.p[i], &b = p.p[i + 1 == p.n ? 0 : i + 1];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

/* Cuts Target by every plane through an edge of Edges and a corner of
   Corners that has the back polygon wholly behind it and the front one
   wholly in front (Edges is the back one when EdgesBehind).  A line from
   the back polygon through the front one continues in front of every such
   plane.  False when Target is cut away. */
bool CutBySeparators(const Poly &edges, const Poly &corners, bool edgesBehind, Poly &target, Poly &scratch)
{
    V3     turn = Turning(edges);
    double turnLength = Length(turn);
    if (turnLength < 1e-9)
        return true;
    for (int i = 0; i < edges.n; i++) {
        V3 a = edges.p[i], b = edges.p[i + 1 == edges.n ? 0 : i + 1];
        V3 e = b - a;
        double edgeLength = Length(e);
        if (edgeLength < 1e-3)
            continue;
        /* Within its own plane, Edges lies this way from the edge. */
        V3 inward = Cross(turn, e) * (1.0 / (turnLength * edgeLength));
        for (int j = 0; j < corners.n; j++) {
            V3     n = Cross(e, corners.p[j] - a);
            double len = Length(n);
            if (len < 1e-6)
                continue;
            PlaneD pl{ n * (1.0 / len), 0 };
            double own = Dot(pl.normal, inward);
            if (fabs(own) < 1e-6)
                continue;
            if ((own > 0) == edgesBehind)
                pl.normal = pl.normal * -1.0;
            pl.dist = Dot(pl.normal, a);
            /* The corners' polygon must lie wholly on the other side, and
               reach off the plane. */
            bool off = false, wrong = false;
            for (int k = 0; k < corners.n && !wrong; k++) {
                double d = Distance(pl, corners.p[k]);
                if (!edgesBehind)
                    d = -d;
                off |= d > FLOW_EPSILON;
                wrong = d < -FLOW_EPSILON;
            }
            if (wrong || !off)
                continue;
            if (!CutInPlace(target, pl, scratch))
                return false;
        }
    }
    return true;
}

/* Cuts Target to where lines from Back through Front can go on to. */
bool Separate(const Poly &back, const Poly &front, Poly &target, Poly &scratch)
{
    return CutBySeparators(back, front, true, target, scratch) &&
           CutBySeparators(front, back, false, target, scratch);
}

struct Frame {
    Poly                  source, pass;
    bool                  hasPass = false;
    int                   leaf = 0;
    int                   passage = -1;
    std::vector<uint64_t> might;
};

struct Flow {
    std::vector<Passage>          passages;
    std::vector<V3>               points;
    std::vector<std::vector<int>> leaving;      /* per leaf */
    std::vector<std::vector<int>> entering;     /* per leaf */
    size_t                        words = 0;    /* per passage bit set */
    std::vector<VisBits>          might, vis;
    std::vector<char>             finished;     /* vis may be borrowed */
    std::vector<char>             gaveUp;       /* kept the quick flood */

    void Load(int passage, Poly &out) const
    {
        const Passage &p = passages[(size_t)passage];
        out.n = p.count;
        for (int i = 0; i < p.count; i++)
            out.p[i] = points[(size_t)(p.first + i)];
    }
};

/* Some corner of W lies in front of (behind) Pl by more than the epsilon. */
bool Reaches(const Flow &f, const Passage &w, const PlaneD &pl, bool inFront)
{
    double d = Distance(pl, w.center);
    if (inFront ? d - w.radius > FLOW_EPSILON : d + w.radius < -FLOW_EPSILON)
        return true;
    if (inFront ? d + w.radius <= FLOW_EPSILON : d - w.radius >= -FLOW_EPSILON)
        return false;
    for (int i = 0; i < w.count; i++) {
        double e = Distance(pl, f.points[(size_t)(w.first + i)]);
        if (inFront ? e > FLOW_EPSILON : e < -FLOW_EPSILON)
            return true;
    }
    return false;
}

/* The quick flood: every passage reachable from P's leaf through
   passages that reach in front of P and that P reaches behind. */
void QuickFlood(Flow &f, int p)
{
    const Passage &src = f.passages[(size_t)p];
    VisBits       &m = f.might[(size_t)p];
    m.assign(f.words, 0);
    std::vector<int> stack{ src.to };
    while (!stack.empty()) {
        int leaf = stack.back();
        stack.pop_back();
        for (int q : f.leaving[(size_t)leaf]) {
            const Passage &d = f.passages[(size_t)q];
            if (Bit(m.data(), q) || !Reaches(f, d, src.plane, true) || !Reaches(f, src, d.plane, false))
                continue;
            SetBit(m.data(), q);
            stack.push_back(d.to);
        }
    }
}

struct Walker {
    Flow                               &f;
    int                                 p;
    uint64_t                           *seen;   /* passages into the leaves seen so far */
    long                                steps = 0;
    std::vector<std::unique_ptr<Frame>> frames;
    Poly                                scratch, loaded;

    Frame &At(size_t depth)
    {
        while (frames.size() <= depth) {
            frames.push_back(std::make_unique<Frame>());
            frames.back()->might.resize(f.words);
        }
        return *frames[depth];
    }

    void Walk(size_t depth)
    {
        At(depth + 1);
        Frame         &prev = *frames[depth];
        Frame         &next = *frames[depth + 1];
        const Passage &src = f.passages[(size_t)p];
        for (int q : f.leaving[(size_t)prev.leaf]) {
            if (!Bit(prev.might.data(), q))
                continue;
            const Passage  &d = f.passages[(size_t)q];
            const uint64_t *test = f.finished[(size_t)q] ? f.vis[(size_t)q].data() : f.might[(size_t)q].data();
            uint64_t        more = 0;
            for (size_t w = 0; w < f.words; w++) {
                next.might[w] = prev.might[w] & test[w];
                more |= next.might[w] & ~seen[w];
            }
            if (!more && Bit(seen, q))
                continue;
            if (++steps > STEPS_MAX)
                return;
            f.Load(q, loaded);
            if (!Clip(loaded, src.plane, true, next.pass))
                continue;
            if (prev.passage >= 0 && !CutInPlace(next.pass, f.passages[(size_t)prev.passage].plane, scratch))
                continue;
            if (!Clip(prev.source, d.plane, false, next.source))
                continue;
            if (prev.hasPass) {
                if (!Separate(next.source, prev.pass, next.pass, scratch))
                    continue;
                /* The source narrows to what sees the cut passage. */
                if (!Separate(next.pass, prev.pass, next.source, scratch))
                    continue;
            }
            /* Only leaves count: every passage into a leaf already seen
               is as good as seen, so no other chain is followed for it. */
            if (!Bit(seen, q))
                for (int r : f.entering[(size_t)d.to])
                    SetBit(seen, r);
            next.hasPass = true;
            next.leaf = d.to;
            next.passage = q;
            Walk(depth + 1);
        }
    }
};

void FlowFrom(Flow &f, int p)
{
    Walker w{ f, p, nullptr, 0, {}, {}, {} };
    VisBits &vis = f.vis[(size_t)p];
    vis.assign(f.words, 0);
    w.seen = vis.data();
    Frame &start = w.At(0);
    f.Load(p, start.source);
    start.hasPass = false;
    start.leaf = f.passages[(size_t)p].to;
    start.passage = -1;
    start.might = f.might[(size_t)p];
    w.Walk(0);
    if (w.steps > STEPS_MAX) {
        vis = f.might[(size_t)p];
        f.gaveUp[(size_t)p] = 1;
    }
}

/* A polygon over W on its plane with at most four corners: W's bounding
   rectangle in the plane, for windings with too many corners. */
void Enclose(const Winding &w, const PlaneD &pl, Winding &out)
{
    V3 u = fabs(pl.normal.x) < 0.9 ? V3{ 1, 0, 0 } : V3{ 0, 1, 0 };
    u = u - pl.normal * Dot(u, pl.normal);
    u = u * (1.0 / Length(u));
    V3     v = Cross(pl.normal, u);
    double lo[2] = { 1e30, 1e30 }, hi[2] = { -1e30, -1e30 };
    for (const V3 &x : w) {
        double a = Dot(x, u), b = Dot(x, v);
        lo[0] = std::min(lo[0], a);
        hi[0] = std::max(hi[0], a);
        lo[1] = std::min(lo[1], b);
        hi[1] = std::max(hi[1], b);
    }
    V3 o = pl.normal * pl.dist;
    out = { o + u * lo[0] + v * lo[1], o + u * hi[0] + v * lo[1], o + u * hi[0] + v * hi[1],
            o + u * lo[0] + v * hi[1] };
}

void AddPassage(Flow &f, const VisPortal &portal, bool forwards)
{
    Passage d;
    d.plane = portal.plane;
    d.to = portal.leaves[0];
    d.from = portal.leaves[1];
    if (!forwards) {
        d.plane = { portal.plane.normal * -1.0, -portal.plane.dist };
        std::swap(d.to, d.from);
    }
    Winding        bounded;
    const Winding *w = &portal.winding;
    if ((int)w->size() > POLY_MAX / 2) {
        Enclose(*w, portal.plane, bounded);
        w = &bounded;
    }
    d.first = (int)f.points.size();
    d.count = (int)w->size();
    for (const V3 &v : *w)
        d.center = d.center + v * (1.0 / (double)w->size());
    for (const V3 &v : *w) {
        f.points.push_back(v);
        d.radius = std::max(d.radius, Length(v - d.center));
    }
    f.leaving[(size_t)d.from].push_back((int)f.passages.size());
    f.entering[(size_t)d.to].push_back((int)f.passages.size());
    f.passages.push_back(d);
}

void Report(const VisFlowOptions &o, const std::string &text)
{
    if (o.progress)
        o.progress(text);
}

}

void VisFlow_Run(int leafCount, const std::vector<VisPortal> &portals, const VisFlowOptions &options,
                 std::vector<VisBits> &leafVis)
{
    Flow f;
    f.leaving.resize((size_t)leafCount);
    f.entering.resize((size_t)leafCount);
    for (const VisPortal &p : portals) {
        if (p.winding.size() < 3 || p.leaves[0] < 0 || p.leaves[1] < 0 || p.leaves[0] == p.leaves[1])
            continue;
        AddPassage(f, p, true);
        AddPassage(f, p, false);
    }
    size_t n = f.passages.size();
    f.words = (n + 63) / 64;
    f.might.resize(n);
    f.vis.resize(n);
    f.finished.assign(n, 0);
    f.gaveUp.assign(n, 0);
    Level_ParallelFor(n, options.threads, [&f](size_t p) { QuickFlood(f, (int)p); });

    std::vector<int> order(n);
    std::vector<int> weight(n, 0);
    for (size_t p = 0; p < n; p++) {
        order[p] = (int)p;
        for (uint64_t w : f.might[p])
            weight[p] += __builtin_popcountll(w);
    }
    if (options.fast) {
        f.vis.swap(f.might);
    } else {
        std::stable_sort(order.begin(), order.end(), [&weight](int a, int b) { return weight[a] < weight[b]; });
        int reported = 0;
        for (size_t start = 0; start < n; start += BATCH) {
            size_t end = std::min(n, start + BATCH);
            Level_ParallelFor(end - start, options.threads, [&](size_t i) { FlowFrom(f, order[start + i]); });
            for (size_t i = start; i < end; i++) {
                f.finished[(size_t)order[i]] = 1;
                VisBits().swap(f.might[(size_t)order[i]]);
            }
            int percent = (int)(end * 100 / n);
            if (percent / 10 > reported / 10 && end < n) {
                reported = percent;
                Report(options, "visibility: " + std::to_string(percent) + "% of " + std::to_string(n) +
                                    " passages");
            }
        }
        size_t gaveUp = 0;
        for (char g : f.gaveUp)
            gaveUp += g != 0;
        if (gaveUp)
            Report(options, "visibility: " + std::to_string(gaveUp) + " of " + std::to_string(n) +
                                " passages kept their quick flood (too many chains)");
    }

    size_t leafWords = ((size_t)leafCount + 63) / 64;
    leafVis.assign((size_t)leafCount, VisBits());
    Level_ParallelFor((size_t)leafCount, options.threads, [&](size_t leaf) {
        VisBits &row = leafVis[leaf];
        row.assign(leafWords, 0);
        SetBit(row.data(), (int)leaf);
        for (int p : f.leaving[leaf]) {
            SetBit(row.data(), f.passages[(size_t)p].to);
            const VisBits &vis = f.vis[(size_t)p];
            for (size_t w = 0; w < vis.size(); w++)
                for (uint64_t bits = vis[w]; bits; bits &= bits - 1) {
                    int q = (int)(w * 64) + __builtin_ctzll(bits);
                    SetBit(row.data(), f.passages[(size_t)q].to);
                }
        }
    });
}

}
