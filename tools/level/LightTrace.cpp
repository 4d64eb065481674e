/*
 * LightTrace.cpp - rays through the world's tree for the lighting pass.
 *
 * One walk serves every question: it follows the segment through the tree
 * near side first and stops in the first leaf that stops light, noting the
 * plane it entered by.  That plane, looked up among the sides of the
 * brushes filling the leaf, tells whether the ray met the sky.  A ray
 * that starts inside a see-through volume (a face behind glass) passes
 * out of that volume freely; any other see-through volume stops it.
 */
#include "Lighting.h"

#include "World/Lbspfile.h"

namespace level {

namespace {

/* Far enough to leave any level from anywhere in it. */
constexpr double SKY_DISTANCE = 4 * WORLD_EXTENT;

bool StopsLight(int contents)
{
    return contents == CONTENTS_OUTSIDE || (contents & (CONTENTS_SOLID | CONTENTS_WINDOW)) != 0;
}

struct Hit {
    double fraction = 1;
    int    leaf = -1;
    int    plane = -1;                  /* the side of the leaf the ray came in by; -1: started inside */
    /* Still inside the see-through volume the ray started in: a face
       seen through glass is lit through the glass around it. */
    bool   inStartGlass = true;
    int    node = -1;                   /* the node whose plane the ray crossed there */
    V3     point;                       /* where */
};

/* Follows A..B (fractions Ta..Tb of the whole ray) below node N. */
bool Walk(const Tree &t, const PlaneSet &planes, int n, V3 a, V3 b, double ta, double tb, int entered, int crossed,
          Hit &hit)
{
    for (;;) {
        const Node &node = t.nodes[(size_t)n];
        if (node.IsLeaf()) {
            if (hit.inStartGlass && node.contents == CONTENTS_WINDOW)
                return false;
            hit.inStartGlass = false;
            if (!StopsLight(node.contents))
                return false;
            hit.fraction = ta;
            hit.leaf = n;
            hit.plane = entered;
            hit.node = crossed;
            hit.point = a;
            return true;
        }
        const PlaneD &p = planes[node.plane];
        double        da = Distance(p, a), db = Distance(p, b);
        if (da >= 0 && db >= 0) {
            n = node.children[0];
            continue;
        }
        if (da < 0 && db < 0) {
            n = node.children[1];
            continue;
        }
        double f = da / (da - db);
        V3     mid = a + (b - a) * f;
        double tm = ta + (tb - ta) * f;
        int    near = da >= 0 ? 0 : 1;
        if (Walk(t, planes, node.children[near], a, mid, ta, tm, entered, crossed, hit))
            return true;
        /* Crossing into the far side: the surface met faces back toward A. */
        entered = node.plane ^ near;
        crossed = n;
        n = node.children[!near];
        a = mid;
        ta = tm;
    }
}

Hit TraceWorld(const Level &level, V3 a, V3 b)
{
    const Tree &t = level.models[0].tree;
    Hit         hit;
    Walk(t, level.planes, t.root, a, b, 0, 1, -1, -1, hit);
    return hit;
}

}

bool Lighting_InSolid(const Level &level, V3 p)
{
    const Tree &t = level.models[0].tree;
    return StopsLight(t.nodes[(size_t)Tree_LeafAt(t, level.planes, p)].contents);
}

double Lighting_Trace(const Level &level, V3 a, V3 b)
{
    return TraceWorld(level, a, b).fraction;
}

bool Lighting_Blocked(const Level &level, V3 a, V3 b)
{
    return TraceWorld(level, a, b).fraction < 1;
}

bool Lighting_SeesSky(const Level &level, V3 p, V3 toSky)
{
    Hit hit = TraceWorld(level, p, p + toSky * SKY_DISTANCE);
    if (hit.leaf < 0 || hit.plane < 0)
        return false;
    const Model &world = level.models[0];
    for (int b : world.tree.nodes[(size_t)hit.leaf].brushes)
        for (const Side &s : world.brushes[(size_t)b].sides)
            if (s.plane == hit.plane && s.texinfo >= 0 &&
                (level.textures.Infos()[(size_t)s.texinfo].flags & BSP_TEX_SKY))
                return true;
    return false;
}

bool Lighting_FirstSurface(const Level &level, V3 a, V3 b, V3 &point, int &node, int &plane)
{
    Hit hit = TraceWorld(level, a, b);
    if (hit.leaf < 0 || hit.node < 0)
        return false;
    point = hit.point;
    node = hit.node;
    plane = hit.plane;
    return true;
}

}
