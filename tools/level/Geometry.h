/*
 * Geometry.h - the level builder's geometry: double-precision vectors,
 * planes and windings (convex polygons).
 *
 * The builder works in doubles and only narrows to the file's floats when
 * it writes; ON_EPSILON is the distance within which a point counts as on
 * a plane, for every classification the builder makes.
 */
#ifndef LANTERN_LEVEL_GEOMETRY_H
#define LANTERN_LEVEL_GEOMETRY_H

#include <math.h>

#include <vector>

namespace level {

constexpr double ON_EPSILON = 0.01;
constexpr double WORLD_EXTENT = 65536.0;    /* no coordinate of a level goes further */

struct V3 {
    double x = 0, y = 0, z = 0;
};

inline V3 operator+(V3 a, V3 b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
inline V3 operator-(V3 a, V3 b) { return { a.x - b.x, a.y - b.y, a.z - b.z }; }
inline V3 operator*(V3 a, double s) { return { a.x * s, a.y * s, a.z * s }; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b)
{
    return { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}
inline double Length(V3 a) { return sqrt(Dot(a, a)); }
inline double Component(V3 a, int i) { return i == 0 ? a.x : i == 1 ? a.y : a.z; }
inline void SetComponent(V3 &a, int i, double v) { (i == 0 ? a.x : i == 1 ? a.y : a.z) = v; }

/* Map files are Z-up, the engine Y-up: (x, y, z) becomes (x, z, -y).  A
   proper rotation, so cross products and windings keep their sense. */
inline V3 FromMapAxes(V3 m) { return { m.x, m.z, -m.y }; }

struct PlaneD {
    V3     normal;
    double dist = 0;
};

inline double Distance(const PlaneD &p, V3 v) { return Dot(p.normal, v) - p.dist; }

using Winding = std::vector<V3>;

/* A square on the plane larger than any level, wound counter-clockwise
   seen from the side the normal points to. */
Winding BaseWinding(const PlaneD &p);
/* Keeps the part of w on the front (Front true) or back of p; points within
   ON_EPSILON of p stay on both. */
Winding ClipWinding(const Winding &w, const PlaneD &p, bool Front);
void    SplitWinding(const Winding &w, const PlaneD &p, Winding &front, Winding &back);
Winding Reversed(const Winding &w);
double  WindingArea(const Winding &w);
/* Too small to matter: fewer than three corners or almost no area. */
bool    WindingTiny(const Winding &w);
void    AddBounds(const Winding &w, V3 &mins, V3 &maxs);
void    ClearBounds(V3 &mins, V3 &maxs);

}

#endif
