/*
 * Portals.cpp - the portals between the leaves of a tree, the outside
 * fill that floods through them, and the faces made from them.
 */
#include "Tree.h"

#include <stdio.h>

#include <algorithm>
#include <deque>

namespace level {

namespace {

// The outside box stands this many units beyond the brushes' bounds on every side, so no head
// portal touches a brush.
constexpr double BOX_MARGIN = 16.0;

// Portal p must already be in t.portals. Its front node goes in nodes[0] and its back node in
// nodes[1], and both nodes list it. MakeNodePortal and SplitNodePortals rely on nodes[0] lying on
// the front of the portal's plane.
void AddPortal(Tree &t, int p, int front, int back)
{
    t.portals[p].nodes[0] = front;
    t.portals[p].nodes[1] = back;
    t.nodes[front].portals.push_back(p);
    t.nodes[back].portals.push_back(p);
}

// Drops the entry for p from the node's portal list.
void RemovePortal(Tree &t, int p, int node)
{
    auto &list = t.nodes[node].portals;
    list.erase(std::find(list.begin(), list.end(), p));
}

// Adds an outside node after every tree node and joins it to the root by six box portals facing
// inward. For example, with mins.x = 0 the first plane is x = -16, with the root on its front
// side. Each winding is cut by the other five planes, keeping their front, so the six together
// close the box.
void HeadPortals(Tree &t, V3 mins, V3 maxs)
{
    t.nodes.emplace_back();
    t.outside = (int)t.nodes.size() - 1;
    t.nodes[t.outside].contents = CONTENTS_OUTSIDE;
    PlaneD box[6];
    for (int k = 0; k < 3; k++) {
        box[k].normal = V3();
        SetComponent(box[k].normal, k, 1);
        // The -1 planes have front -x >= -(maxs + 16), that is x <= maxs + 16, so every box
        // plane's front is the inside.
        box[k].dist = Component(mins, k) - BOX_MARGIN;
        box[k + 3].normal = V3();
        SetComponent(box[k + 3].normal, k, -1);
        box[k + 3].dist = -(Component(maxs, k) + BOX_MARGIN);
    }
    for (int i = 0; i < 6; i++) {
        Portal p;
        p.plane = box[i];
        p.winding = BaseWinding(box[i]);
        for (int j = 0; j < 6; j++)
            if (j != i)
                p.winding = ClipWinding(p.winding, box[j], true);
        t.portals.push_back(p);
        AddPortal(t, (int)t.portals.size() - 1, t.root, t.outside);
    }
}

/* The node's plane, cut down to the node's volume, joins its children. */
void MakeNodePortal(Tree &t, const PlaneSet &planes, int n)
{
    // The node's portals still bound its whole volume here, because SplitNodePortals has not yet
    // passed them down.
    Node   &node = t.nodes[n];
    Winding w = BaseWinding(planes[node.plane]);
    for (int p : node.portals) {
        if (w.empty())
            break;
        const Portal &portal = t.portals[p];
        // Keeps the part on n's side of each bounding portal: the front when n is the portal's
        // nodes[0], otherwise the back.
        w = ClipWinding(w, portal.plane, portal.nodes[0] == n);
    }
    if (WindingTiny(w))
        return;
    Portal p;
    p.plane = planes[node.plane];
    p.winding = w;
    // onNode is what makes Tree_MakeFaces consider a portal; head portals never set it.
    p.onNode = n;
    t.portals.push_back(p);
    AddPortal(t, (int)t.portals.size() - 1, node.children[0], node.children[1]);
}

/* The node's portals pass to its children, cut by its plane. */
void SplitNodePortals(Tree &t, const PlaneSet &planes, int n)
{
    // A copy, because RemovePortal and AddPortal change n's list while the loop runs.
    std::vector<int> list = t.nodes[n].portals;
    const PlaneD    &plane = planes[t.nodes[n].plane];
    int              f = t.nodes[n].children[0], b = t.nodes[n].children[1];
    for (int p : list) {
        // The child replaces n at the same end of the portal, so the front/back order of nodes[0]
        // and nodes[1] holds.
        int side = t.portals[p].nodes[0] == n ? 0 : 1;
        int other = t.portals[p].nodes[!side];
        RemovePortal(t, p, t.portals[p].nodes[0]);
        RemovePortal(t, p, t.portals[p].nodes[1]);
        Winding fw, bw;
        SplitWinding(t.portals[p].winding, plane, fw, bw);
        bool hasF = !WindingTiny(fw), hasB = !WindingTiny(bw);
        // A portal with both pieces tiny is left unlinked from every node.
        if (!hasF && !hasB)
            continue;
        auto attach = [&](int portal, int child) {
            if (side == 0)
                AddPortal(t, portal, child, other);
            else
                AddPortal(t, portal, other, child);
        };
        // The front piece keeps index p and a copy of the portal takes the back piece. Both stay
        // between the same far node and a new child.
        if (hasF && hasB) {
            Portal q = t.portals[p];
            q.winding = bw;
            t.portals[p].winding = fw;
            t.portals.push_back(q);
            attach(p, f);
            attach((int)t.portals.size() - 1, b);
        } else {
            attach(p, hasF ? f : b);
        }
    }
    t.nodes[n].portals.clear();
}

/* Top down, with a stack of its own: trees may be thousands of levels deep. */
void MakePortals(Tree &t, const PlaneSet &planes, int root)
{
    // Each node's portal list is complete only once its parent has been split, which this top-down
    // order ensures.
    std::vector<int> stack{ root };
    while (!stack.empty()) {
        int n = stack.back();
        stack.pop_back();
        if (t.nodes[n].IsLeaf())
            continue;
        MakeNodePortal(t, planes, n);
        SplitNodePortals(t, planes, n);
        // The back child is pushed first so the front subtree is done first, which fixes the order
        // in which new portals are numbered.
        stack.push_back(t.nodes[n].children[1]);
        stack.push_back(t.nodes[n].children[0]);
    }
}

/* Bottom up: every node after both its children. */
void Bounds(Tree &t, int root)
{
    // Each entry carries a flag telling whether its children have already been pushed. A leaf is
    // bounded by its portal windings, and an inner node by its two children's boxes.
    std::vector<std::pair<int, bool>> stack{ { root, false } };
    while (!stack.empty()) {
        auto [n, childrenDone] = stack.back();
        stack.pop_back();
        Node &node = t.nodes[n];
        if (node.IsLeaf()) {
            ClearBounds(node.mins, node.maxs);
            for (int p : node.portals)
                AddBounds(t.portals[p].winding, node.mins, node.maxs);
            continue;
        }
        if (!childrenDone) {
            stack.push_back({ n, true });
            stack.push_back({ node.children[1], false });
            stack.push_back({ node.children[0], false });
            continue;
        }
        ClearBounds(node.mins, node.maxs);
        for (int c = 0; c < 2; c++) {
            // The two corners of a child's box serve as a winding, so AddBounds can take their
            // union.
            Winding corners = { t.nodes[node.children[c]].mins, t.nodes[node.children[c]].maxs };
            AddBounds(corners, node.mins, node.maxs);
        }
    }
}

/* Grates and windows do not seal a level: the fill flows through them,
   as it would flow out of a level through a grate in its outer wall. */
bool Open(int contents)
{
    // The outside node counts as open, so a flood can reach it.
    return contents == CONTENTS_OUTSIDE || !(contents & CONTENTS_SOLID);
}

V3 Center(const Winding &w)
{
    V3 c;
    for (const V3 &v : w)
        c = c + v;
    // The average of the winding's vertices.
    return c * (1.0 / (double)w.size());
}

// For example, engine (1, 2, 3) prints as "(1 -3 2)".
std::string MapPoint(V3 engine)
{
    char text[96];
    /* Back to the editor's axes: (x, y, z) came in as (x, z, -y). */
    snprintf(text, sizeof(text), "(%g %g %g)", engine.x, -engine.z, engine.y);
    return text;
}

std::string LeakMessage(const Tree &t, const FillStart &start)
{
    std::string path;
    int         n = t.outside, steps = 0;
    // Walks the flood's back links from the outside node toward the fill start. Each portal centre
    // is put in front of the path so far, so the path reads from the start to the outside. The
    // walk stops after 64 steps.
    while (t.nodes[n].floodFrom >= 0 && steps < 64) {
        const Portal &p = t.portals[t.nodes[n].floodFrom];
        path = MapPoint(Center(p.winding)) + (path.empty() ? "" : " ") + path;
        // Steps to the portal's other end, the leaf the flood came from.
        n = p.nodes[0] == n ? p.nodes[1] : p.nodes[0];
        steps++;
    }
    return "leak: " + start.name + " at " + MapPoint(start.origin) +
           " reaches the outside of the level; the way out passes " + path +
           " (map coordinates); close the gap and build again";
}

}

void Tree_MakePortals(Tree &t, const PlaneSet &planes, const std::vector<Brush> &brushes)
{
    V3 mins, maxs;
    ClearBounds(mins, maxs);
    t.portals.clear();
    for (const Brush &b : brushes)
        AddBounds({ b.mins, b.maxs }, mins, maxs);
    // With no brushes, ClearBounds would leave an empty box; the zero box instead gives a 32-unit
    // cube around the origin.
    if (brushes.empty())
        mins = maxs = V3();
    // The head portals must exist before MakePortals, which hands them down to the leaves; Bounds
    // needs the leaf portals that result.
    HeadPortals(t, mins, maxs);
    MakePortals(t, planes, t.root);
    Bounds(t, t.root);
}

bool Tree_FillOutside(Tree &t, const PlaneSet &planes, const std::vector<FillStart> &starts,
                      std::string &message)
{
    // Breadth-first flood from each start through portals into open leaves. The occupied marks
    // persist across starts, so a start in a region already flooded is skipped.
    bool anyInside = false;
    for (const FillStart &s : starts) {
        int leaf = Tree_LeafAt(t, planes, s.origin);
        if (!Open(t.nodes[leaf].contents) || t.nodes[leaf].occupied)
            continue;
        anyInside = true;
        std::deque<int> queue{ leaf };
        // Marking a leaf when it is queued, not when it is taken out, keeps each leaf in the queue
        // at most once.
        t.nodes[leaf].occupied = true;
        while (!queue.empty()) {
            int n = queue.front();
            queue.pop_front();
            // Reaching the outside means the level is not sealed. The message is built from the
            // floodFrom links just set.
            if (n == t.outside) {
                message = LeakMessage(t, s);
                return false;
            }
            for (int p : t.nodes[n].portals) {
                const Portal &portal = t.portals[p];
                int           next = portal.nodes[0] == n ? portal.nodes[1] : portal.nodes[0];
                if (t.nodes[next].occupied || !Open(t.nodes[next].contents))
                    continue;
                t.nodes[next].occupied = true;
                t.nodes[next].floodFrom = p;
                queue.push_back(next);
            }
        }
    }
    // Without any start inside, no leaf is changed, and the build goes on.
    if (!anyInside) {
        message = "no entity stands inside the level: the outside was not filled";
        return true;
    }
    // Open leaves the flood never reached lie outside the sealed hull and become solid.
    for (Node &n : t.nodes)
        if (n.IsLeaf() && n.contents != CONTENTS_OUTSIDE && !n.occupied && Open(n.contents))
            n.contents = CONTENTS_SOLID;
    return true;
}

namespace {

bool Drawn(int contents)
{
    return contents == CONTENTS_SOLID || contents == CONTENTS_WINDOW || contents == CONTENTS_WATER ||
           contents == CONTENTS_ILLUSIONARY;
}

/* The texture of the side of one of the leaf's brushes that lies on the
   face's plane looking out of the leaf; -1 when none is drawn. */
int SideTexInfo(const std::vector<Brush> &brushes, const Node &leaf, int plane)
{
    // leaf.brushes holds indices of the original brushes, so sides are matched by exact plane
    // number, orientation included.
    for (int b : leaf.brushes)
        for (const Side &s : brushes[b].sides)
            if (s.plane == plane && s.texinfo >= 0)
                return s.texinfo;
    return -1;
}

void AddFace(Tree &t, const Portal &p, int plane, int side, int texinfo, int leaf)
{
    Face f;
    // Side 1 reverses the winding so that it faces against the plane's normal.
    f.winding = side ? Reversed(p.winding) : p.winding;
    f.plane = plane;
    f.side = side;
    f.texinfo = texinfo;
    f.node = p.onNode;
    t.faces.push_back(f);
    int index = (int)t.faces.size() - 1;
    t.nodes[p.onNode].faces.push_back(index);
    t.nodes[leaf].leafFaces.push_back(index);
}

}

void Tree_MakeFaces(Tree &t, const std::vector<Brush> &brushes)
{
    t.faces.clear();
    for (size_t i = 0; i < t.portals.size(); i++) {
        const Portal &p = t.portals[i];
        // Only portals made on a node's plane can become faces.
        if (p.onNode < 0)
            continue;
        int plane = t.nodes[p.onNode].plane;
        for (int s = 0; s < 2; s++) {
            const Node &from = t.nodes[p.nodes[s]];
            int         to = p.nodes[!s];
            int         cto = t.nodes[to].contents;
            // A face is made only where drawn contents meet different contents that are neither
            // outside nor solid. For example, a solid front leaf against an empty back leaf gives
            // a face at s = 0 only, because empty contents are not drawn.
            if (!Drawn(from.contents) || cto == from.contents || cto == CONTENTS_OUTSIDE ||
                cto == CONTENTS_SOLID)
                continue;
            /* Seen from the front leaf (s = 1) the face looks along the
               plane's normal, and the brush side has the plane itself. */
            int side = s == 0 ? 1 : 0;
            // Plane ^ 1 is the opposite orientation: a brush in front of the plane has its side
            // facing back.
            int texinfo = SideTexInfo(brushes, from, s == 0 ? plane ^ 1 : plane);
            if (texinfo < 0)
                continue;
            // The face goes on the list of the leaf it is seen from.
            AddFace(t, p, plane, side, texinfo, to);
            /* Water and see-through surfaces are seen from inside too. */
            if (from.contents != CONTENTS_SOLID)
                AddFace(t, p, plane, !side, texinfo, p.nodes[s]);
        }
    }
}

}
