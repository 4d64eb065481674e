/*
 * Entities.cpp - the map's entities as editors mean them, before the build.
 *
 * Editors save groups and layers as "func_group" entities and mark small
 * brushes with "func_detail" and its kinds; all of them belong to the
 * world.  Their brushes move into the worldspawn entity, each marked with
 * what its entity made of it, and the grouping entities themselves are
 * gone from the level.  A layer the editor leaves out of the build goes,
 * with every entity and group that lies in it.
 *
 * Angles of point entities are turned into the engine's axes when the
 * entities are written, as their origins are.
 */
#include "Level.h"

#include <stdio.h>
#include <string.h>

#include <cmath>
#include <set>

namespace level {

namespace {

int KindOf(const std::string &classname)
{
    if (classname == "func_detail" || classname == "func_detail_wall")
        return MAPBRUSH_DETAIL;
    if (classname == "func_detail_illusionary")
        return MAPBRUSH_ILLUSIONARY;
    if (classname == "func_detail_fence")
        return MAPBRUSH_FENCE;
    return -1;
}

bool Folded(const std::string &classname)
{
    return classname == "func_group" || KindOf(classname) >= 0;
}

/* The ids of layers and groups the editor leaves out of the build: a layer
   with "_tb_layer_omit_from_export" "1", and every group inside one. */
std::set<std::string> OmittedIds(const MapFile &map)
{
    std::set<std::string> omitted;
    for (const MapEntity &e : map.entities)
        if (e.Value("_tb_layer_omit_from_export") == "1" && e.Has("_tb_id"))
            omitted.insert("layer " + e.Value("_tb_id"));
    /* Groups may nest: repeat until nothing more is found. */
    for (bool more = true; more;) {
        more = false;
        for (const MapEntity &e : map.entities) {
            if (e.Value("_tb_type") != "_tb_group" || !e.Has("_tb_id"))
                continue;
            std::string id = "group " + e.Value("_tb_id");
            if (omitted.count(id))
                continue;
            if (omitted.count("layer " + e.Value("_tb_layer")) || omitted.count("group " + e.Value("_tb_group"))) {
                omitted.insert(id);
                more = true;
            }
        }
    }
    return omitted;
}

bool Omitted(const MapEntity &e, const std::set<std::string> &omitted)
{
    if (e.Value("_tb_layer_omit_from_export") == "1")
        return true;
    if (e.Has("_tb_layer") && omitted.count("layer " + e.Value("_tb_layer")))
        return true;
    if (e.Has("_tb_group") && omitted.count("group " + e.Value("_tb_group")))
        return true;
    if (e.Value("_tb_type") == "_tb_group" && omitted.count("group " + e.Value("_tb_id")))
        return true;
    return false;
}

constexpr double DEGREES = M_PI / 180.0;

/* Row-major 3 x 3 rotations. */
struct M3 {
    double m[3][3];
};

M3 Multiply(const M3 &a, const M3 &b)
{
    M3 r{};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            for (int k = 0; k < 3; k++)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

M3 Rotation(int axis, double radians)
{
    double c = cos(radians), s = sin(radians);
    int    a = (axis + 1) % 3, b = (axis + 2) % 3;
    M3     r{};
    r.m[axis][axis] = 1;
    r.m[a][a] = c;
    r.m[a][b] = -s;
    r.m[b][a] = s;
    r.m[b][b] = c;
    return r;
}

/* The engine's Euler angles (degrees) of R: R = RotX(ax) RotY(ay) RotZ(az). */
V3 EulerOf(const M3 &r)
{
    double s = fmax(-1.0, fmin(1.0, r.m[0][2]));
    double ay = asin(s), ax, az;
    if (fabs(cos(ay)) > 1e-9) {
        ax = atan2(-r.m[1][2], r.m[2][2]);
        az = atan2(-r.m[0][1], r.m[0][0]);
    } else {
        ax = -atan2(r.m[1][0], r.m[1][1]);
        az = 0;
    }
    return { ax / DEGREES, ay / DEGREES, az / DEGREES };
}

std::string Clean(double v)
{
    if (fabs(v) < 1e-9)
        v = 0;
    char text[48];
    snprintf(text, sizeof(text), "%.6g", v);
    return text;
}

}

void Level_FoldEntities(MapFile &map, std::vector<std::string> &warnings)
{
    std::set<std::string> omitted = OmittedIds(map);
    std::vector<MapEntity> kept;
    int left = 0;
    for (size_t i = 0; i < map.entities.size(); i++) {
        MapEntity &e = map.entities[i];
        e.number = (int)i;
        for (MapBrush &b : e.brushes)
            b.entity = (int)i;
        if (i > 0 && Omitted(e, omitted)) {
            left++;
            continue;
        }
        const std::string classname = e.Value("classname");
        if (i == 0 || kept.empty() || !Folded(classname)) {
            kept.push_back(std::move(e));
            continue;
        }
        int kind = KindOf(classname);
        for (MapBrush &b : e.brushes) {
            b.kind = kind < 0 ? MAPBRUSH_STRUCTURAL : kind;
            kept[0].brushes.push_back(std::move(b));
        }
    }
    if (left > 0)
        warnings.push_back(std::to_string(left) + " entities of layers left out of the build (\"_tb_layer_omit_from_export\") were left out");
    map.entities.swap(kept);
}

bool Entity_TurnAngles(const MapEntity &e, const std::string &key, const std::string &value, std::string &out)
{
    /* "angle", a turn about the up axis, is the same number of degrees
       about the engine's Y axis and stays as it is. */
    double a[3] = { 0, 0, 0 };
    if (key != "angles" && key != "mangle")
        return false;
    /* a text that is not three finite numbers is kept as the mapper wrote it */
    if (sscanf(value.c_str(), "%lf %lf %lf", &a[0], &a[1], &a[2]) != 3 || !std::isfinite(a[0]) ||
        !std::isfinite(a[1]) || !std::isfinite(a[2]))
        return false;
    double pitch = a[0], yaw = a[1], roll = a[2];
    /* Lights read "mangle" as yaw, pitch, roll; everything else as pitch,
       yaw, roll. */
    if (key == "mangle" && e.Value("classname").compare(0, 5, "light") == 0) {
        yaw = a[0];
        pitch = a[1];
    }
    /* Map axes: yaw about Z, then pitch (positive looks up), then roll
       about the facing direction. */
    M3 mapTurn = Multiply(Multiply(Rotation(2, yaw * DEGREES), Rotation(1, -pitch * DEGREES)),
                          Rotation(0, roll * DEGREES));
    /* The axis change (x, y, z) -> (x, z, -y) and back. */
    M3 c{ { { 1, 0, 0 }, { 0, 0, 1 }, { 0, -1, 0 } } };
    M3 ct{ { { 1, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 } } };
    V3 e3 = EulerOf(Multiply(Multiply(c, mapTurn), ct));
    out = Clean(e3.x) + " " + Clean(e3.y) + " " + Clean(e3.z);
    return true;
}

}
