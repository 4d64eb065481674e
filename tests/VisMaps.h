/*
 * VisMaps.h - generated levels of rooms joined by doorways, for the
 * visibility tests and benchmark, and figures read back from a built
 * level's visibility rows.
 */
#ifndef LANTERN_TESTS_VISMAPS_H
#define LANTERN_TESTS_VISMAPS_H

#include "LevelMaps.h"

#include <math.h>

#include <set>
#include <string>
#include <vector>

/* Rooms of Size x Size x Height units (map axes) on a grid of Columns x
   Rows, walls Wall thick.  A doorway of Door x DoorHeight units opens
   between two neighbours; it sits near one end of the wall, so that
   doorways in a row need not line up. */
struct RoomGrid {
    int    columns = 1, rows = 1;
    double size = 256, height = 128, wall = 16, door = 64, doorHeight = 96;

    double X(int column) const { return column * (size + wall); }
    double Y(int row) const { return row * (size + wall); }

    /* A solid wall along X (Along true: the wall runs along the X axis at
       Y = At .. At + wall) from Lo to Hi, with a doorway starting at
       DoorAt when DoorAt >= 0. */
    std::string Wall(bool alongX, double at, double lo, double hi, double doorAt) const
    {
        auto box = [&](double a0, double a1, double z0, double z1) {
            return alongX ? BoxBrush(a0, at, z0, a1, at + wall, z1) : BoxBrush(at, a0, z0, at + wall, a1, z1);
        };
        if (doorAt < 0)
            return box(lo, hi, 0, height);
        return box(lo, doorAt, 0, height) + box(doorAt + door, hi, 0, height) +
               box(doorAt, doorAt + door, doorHeight, height);
    }

    /* Floor, ceiling and the outer walls. */
    std::string Shell() const
    {
        double x1 = X(columns) - wall, y1 = Y(rows) - wall;
        std::string s = BoxBrush(-wall, -wall, -wall, x1 + wall, y1 + wall, 0, "floor") +
                        BoxBrush(-wall, -wall, height, x1 + wall, y1 + wall, height + wall, "ceiling");
        s += Wall(false, -wall, -wall, y1 + wall, -1) + Wall(false, x1, -wall, y1 + wall, -1);
        s += Wall(true, -wall, 0, x1, -1) + Wall(true, y1, 0, x1, -1);
        return s;
    }

    /* Where a doorway starts along a wall of a room starting at Start:
       near the low end (Low) or the high end. */
    double DoorAt(double start, bool low) const { return low ? start + wall : start + size - wall - door; }

    /* The wall east of room (C, R): Door -1 none, 0 near its low Y end, 1
       near its high end. */
    std::string EastWall(int c, int r, int door) const
    {
        return Wall(false, X(c) + size, Y(r) - wall, Y(r) + size + wall, door < 0 ? -1 : DoorAt(Y(r), door == 0));
    }
    std::string NorthWall(int c, int r, int door) const
    {
        return Wall(true, Y(r) + size, X(c), X(c) + size, door < 0 ? -1 : DoorAt(X(c), door == 0));
    }

    /* A point inside room (C, R) at fractions (U, V) of its floor, Z up. */
    void Point(int c, int r, double u, double v, double z, float out[3]) const
    {
        out[0] = (float)(X(c) + u * size);
        out[1] = (float)(Y(r) + v * size);
        out[2] = (float)z;
    }
};

/* A row of rooms whose doorways alternate between the high and the low
   end of their walls: through three doorways no straight line passes, so
   each room sees at most the rooms one doorway further than its
   neighbours. */
inline std::string ZigzagRow(const RoomGrid &g)
{
    std::string s = g.Shell();
    for (int c = 0; c + 1 < g.columns; c++)
        s += g.EastWall(c, 0, c % 2);
    return WorldSpawn(s) + PointEntity("info_player_start", g.X(0) + 64, 64, 32);
}

/* A maze over the grid: a spanning tree of the rooms (a seeded
   depth-first walk), each doorway at a random end of its wall. */
inline std::string Maze(const RoomGrid &g, uint32_t seed)
{
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (int)((seed >> 8) % n);
    };
    std::vector<int> east((size_t)(g.columns * g.rows), -1), north(east.size(), -1);
    std::vector<char> visited(east.size(), 0);
    std::vector<int>  stack{ 0 };
    visited[0] = 1;
    while (!stack.empty()) {
        int cell = stack.back(), c = cell % g.columns, r = cell / g.columns;
        int options[4], count = 0;
        if (c + 1 < g.columns && !visited[(size_t)cell + 1]) options[count++] = 0;
        if (c > 0 && !visited[(size_t)cell - 1]) options[count++] = 1;
        if (r + 1 < g.rows && !visited[(size_t)(cell + g.columns)]) options[count++] = 2;
        if (r > 0 && !visited[(size_t)(cell - g.columns)]) options[count++] = 3;
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        int way = options[next((uint32_t)count)], end = next(2), to;
        if (way == 0) { east[(size_t)cell] = end; to = cell + 1; }
        else if (way == 1) { east[(size_t)cell - 1] = end; to = cell - 1; }
        else if (way == 2) { north[(size_t)cell] = end; to = cell + g.columns; }
        else { north[(size_t)(cell - g.columns)] = end; to = cell - g.columns; }
        visited[(size_t)to] = 1;
        stack.push_back(to);
    }
    std::string s = g.Shell();
    for (int r = 0; r < g.rows; r++)
        for (int c = 0; c < g.columns; c++) {
            size_t cell = (size_t)(r * g.columns + c);
            if (c + 1 < g.columns)
                s += g.EastWall(c, r, east[cell]);
            if (r + 1 < g.rows)
                s += g.NorthWall(c, r, north[cell]);
        }
    return WorldSpawn(s) + PointEntity("info_player_start", 64, 64, 32);
}

/* Whether cluster B's bit is set in cluster A's row. */
inline bool ClusterSees(const BspData &d, int32_t a, int32_t b)
{
    const uint8_t *row = Bsp_ClusterRow(&d, a);
    return row && ((row[b / 8] >> (b % 8)) & 1);
}

/* The clusters of the open leaves of model 0 whose boxes overlap the box
   Lo..Hi (engine axes). */
inline std::set<int32_t> ClustersIn(const BspData &d, const float lo[3], const float hi[3])
{
    std::set<int32_t> out;
    for (int32_t i = d.Models[0].FirstLeaf; i < d.Models[0].FirstLeaf + d.Models[0].NumLeaves; i++) {
        const BspLeaf &l = d.Leaves[i];
        if (l.Cluster < 0 || (l.Contents & 1))
            continue;
        if (l.Mins.X < hi[0] && l.Maxs.X > lo[0] && l.Mins.Y < hi[1] && l.Maxs.Y > lo[1] && l.Mins.Z < hi[2] &&
            l.Maxs.Z > lo[2])
            out.insert(l.Cluster);
    }
    return out;
}

/* Sampled along the segment A-B (engine axes): no solid leaf met. */
inline bool SegmentClear(const BspData &d, const float a[3], const float b[3])
{
    float length = sqrtf((b[0] - a[0]) * (b[0] - a[0]) + (b[1] - a[1]) * (b[1] - a[1]) + (b[2] - a[2]) * (b[2] - a[2]));
    int   steps = (int)(length * 2) + 1;
    for (int i = 0; i <= steps; i++) {
        float t = (float)i / (float)steps;
        if (LeafAt(d, a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2]))->Contents & 1)
            return false;
    }
    return true;
}

#endif
