/*
 * Geometry.cpp - windings: the convex polygons every brush side, portal
 * and face of the builder is made of.
 */
#include "Geometry.h"

namespace level {

// Picks the axis along which the normal is largest, so the starting up vector is never near the
// normal; for example, normal (0,0,1) starts from (1,0,0), and normal (1,0,0) starts from (0,0,1).
Winding BaseWinding(const PlaneD &p)
{
    /* An axis not close to the normal gives the square's up direction. */
    int    major = 0;
    double best = -1;
    for (int i = 0; i < 3; i++) {
        double a = fabs(Component(p.normal, i));
        if (a > best) {
            best = a;
            major = i;
        }
    }
    V3 up = major == 2 ? V3{ 1, 0, 0 } : V3{ 0, 0, 1 };
    // Removing the normal's share leaves a vector of length at least about 0.7, since the chosen
    // axis's normal component is at most 1/√2; dividing by the length is therefore never near
    // zero.
    up = up - p.normal * Dot(up, p.normal);
    up = up * (1.0 / Length(up));
    V3 right = Cross(up, p.normal);
    V3 org = p.normal * p.dist;
    // Twice the extent on each side makes the square reach past any coordinate a level can hold.
    up = up * (WORLD_EXTENT * 2);
    right = right * (WORLD_EXTENT * 2);
    /* Counter-clockwise about the normal: right, up, -right, -up. */
    return { org - right + up * -1.0, org + right - up, org + right + up, org - right + up };
}

void SplitWinding(const Winding &w, const PlaneD &p, Winding &front, Winding &back)
{
    size_t              n = w.size();
    std::vector<double> d(n);
    std::vector<int>    side(n);
    int                 counts[3] = { 0, 0, 0 };

    front.clear();
    back.clear();
    for (size_t i = 0; i < n; i++) {
        d[i] = Distance(p, w[i]);
        // 0 is front, 1 is back and 2 is on the plane; the value indexes counts.
        side[i] = d[i] > ON_EPSILON ? 0 : d[i] < -ON_EPSILON ? 1 : 2;
        counts[side[i]]++;
    }
    // A winding lying wholly on the plane has no back points, so it goes to front.
    if (counts[1] == 0) {
        front = w;
        return;
    }
    if (counts[0] == 0) {
        back = w;
        return;
    }
    for (size_t i = 0; i < n; i++) {
        V3     a = w[i];
        size_t j = (i + 1) % n;
        // On-plane corners belong to both halves and start no cut.
        if (side[i] == 2) {
            front.push_back(a);
            back.push_back(a);
            continue;
        }
        (side[i] == 0 ? front : back).push_back(a);
        // A cut is made only where an edge runs strictly from one side to the other.
        if (side[j] == 2 || side[j] == side[i])
            continue;
        // The two distances have opposite signs, so the divisor is never zero; for example, d[i]=3
        // and d[j]=-1 give t=0.75.
        double t = d[i] / (d[i] - d[j]);
        V3     mid = a + (w[j] - a) * t;
        /* Exact on axial planes, so neighbours agree on the cut. */
        for (int k = 0; k < 3; k++)
            if (Component(p.normal, k) == 1.0)
                SetComponent(mid, k, p.dist);
            else if (Component(p.normal, k) == -1.0)
                SetComponent(mid, k, -p.dist);
        front.push_back(mid);
        back.push_back(mid);
    }
}

// Splits and keeps one half; the other half is dropped.
Winding ClipWinding(const Winding &w, const PlaneD &p, bool Front)
{
    Winding f, b;
    SplitWinding(w, p, f, b);
    return Front ? f : b;
}

Winding Reversed(const Winding &w)
{
    return Winding(w.rbegin(), w.rend());
}

// Sums the cross products of a fan from w[0]; the unit square (0,0,0),(1,0,0),(1,1,0),(0,1,0)
// gives (0,0,2) and an area of 1; fewer than three points give 0.
double WindingArea(const Winding &w)
{
    V3 total;
    for (size_t i = 2; i < w.size(); i++)
        total = total + Cross(w[i - 1] - w[0], w[i] - w[0]);
    return Length(total) * 0.5;
}

bool WindingTiny(const Winding &w)
{
    if (w.size() < 3)
        return true;
    // Only edges longer than 0.2 count as corners that matter.
    int long_edges = 0;
    for (size_t i = 0; i < w.size(); i++)
        if (Length(w[(i + 1) % w.size()] - w[i]) > 0.2)
            long_edges++;
    return long_edges < 3 || WindingArea(w) < 0.01;
}

void ClearBounds(V3 &mins, V3 &maxs)
{
    // The bounds start inverted, so the first AddBounds sets both mins and maxs.
    mins = { 1e30, 1e30, 1e30 };
    maxs = { -1e30, -1e30, -1e30 };
}

void AddBounds(const Winding &w, V3 &mins, V3 &maxs)
{
    for (const V3 &v : w)
        for (int k = 0; k < 3; k++) {
            SetComponent(mins, k, fmin(Component(mins, k), Component(v, k)));
            SetComponent(maxs, k, fmax(Component(maxs, k), Component(v, k)));
        }
}

}
