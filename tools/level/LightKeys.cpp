/*
 * LightKeys.cpp - what the entities ask of the lighting pass.
 *
 * Light entities (every classname starting with "light"):
 *   "light"       intensity, default 300 (negative: takes light away)
 *   "_color"      R G B in 0-1 or 0-255 ("color" too), default white
 *   "style"       0-23, default 0
 *   "delay"       falloff: 0 linear (default), 1 inverse, 2 inverse square,
 *                 3 none, 4 a local minimum, 5 inverse square of distance + 128
 *   "wait"        distance scale of the falloff, default 1
 *   "radius"      linear falloff: the distance where it reaches 0,
 *                 default the intensity
 *   "_anglescale" share of the cosine of incidence, 0-1, default
 *                 worldspawn's "_anglescale" or 0.5
 *   "target" (an entity's "targetname") or "mangle" (yaw pitch roll):
 *                 a spotlight aimed there; "_cone" its half-angle in
 *                 degrees (default 10; without it "angle" is the whole
 *                 width), "_softangle" the whole width of its fully lit
 *                 core (default 0: a hard edge)
 * Worldspawn: "_sunlight" (0), "_sun_mangle" or "_sunlight_mangle" (yaw
 * pitch roll, 0 -90 0: straight down),
 * "_sunlight_color" (white), "_sunlight2" (0) and "_sunlight2_color"
 * (white) for the sky dome, "_minlight" or "light" (0) with
 * "_minlight_color", "_anglescale" (0.5), "ambient" (0).  Brush entities:
 * "_minlight" and "_minlight_color" (default: worldspawn's).
 */
#include "Lighting.h"

#include "World/Lbspfile.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

namespace level {

namespace {

constexpr double DEFAULT_INTENSITY = 300;
constexpr double DEFAULT_ANGLE_SCALE = 0.5;
constexpr double DEFAULT_CONE = 10;         /* degrees, axis to edge */
constexpr double NUDGE_MAX = 8;             /* units a light may sit inside solid and still be moved out */
constexpr double FALLOFF_UNIT = 128;        /* distance at which the inverse formulas give the full intensity */
/* The strength below which a light counts as out of reach. */
constexpr double REACH_FLOOR = 1;
constexpr double FAR_REACH = 8 * WORLD_EXTENT;

bool IsLight(const MapEntity &e)
{
    return e.brushes.empty() && e.Value("classname").compare(0, 5, "light") == 0;
}

double Number(const MapEntity &e, const char *key, double fallback)
{
    const std::string &v = e.Value(key);
    return v.empty() ? fallback : atof(v.c_str());
}

bool Triple(const std::string &text, V3 &v)
{
    return sscanf(text.c_str(), "%lf %lf %lf", &v.x, &v.y, &v.z) == 3;
}

/* A colour of 0-1 or 0-255 a channel, as 0-1. */
V3 Colour(const MapEntity &e, const char *key, const char *alias = nullptr)
{
    V3 c;
    const std::string &text = e.Has(key) || !alias ? e.Value(key) : e.Value(alias);
    if (!Triple(text, c))
        return { 1, 1, 1 };
    double scale = std::max(c.x, std::max(c.y, c.z)) > 1 ? 1.0 / 255 : 1.0;
    return c * scale;
}

/* "yaw pitch roll" in degrees, map axes (pitch -90 straight down), as a
   unit direction in engine axes. */
V3 Aim(const std::string &mangle)
{
    V3 m;
    if (sscanf(mangle.c_str(), "%lf %lf", &m.x, &m.y) != 2)
        return FromMapAxes({ 0, 0, -1 });
    double yaw = m.x * M_PI / 180, pitch = m.y * M_PI / 180;
    return FromMapAxes({ cos(pitch) * cos(yaw), cos(pitch) * sin(yaw), sin(pitch) });
}

std::string MapPoint(V3 engine)
{
    char text[96];
    /* Back from engine axes (x, z, -y) to the map's. */
    snprintf(text, sizeof(text), "(%g %g %g)", engine.x, -engine.z, engine.y);
    return text;
}

double Reach(const PointLight &l)
{
    double i = fabs(l.intensity) * std::max({ l.color.x, l.color.y, l.color.z });
    double w = l.wait > 0 ? l.wait : 1;
    if (i < REACH_FLOOR)
        return 0;
    switch (l.falloff) {
    case LIGHT_FALLOFF_INVERSE:
        return FALLOFF_UNIT * i / REACH_FLOOR / w;
    case LIGHT_FALLOFF_INVERSE_SQUARE:
        return FALLOFF_UNIT * sqrt(i / REACH_FLOOR) / w;
    case LIGHT_FALLOFF_INVERSE_SQUARE_OFFSET:
        return FALLOFF_UNIT * (sqrt(i / REACH_FLOOR) - 1) / w;
    case LIGHT_FALLOFF_NONE:
    case LIGHT_FALLOFF_MINIMUM:
        return FAR_REACH;
    default:
        return fabs(l.radius) / w;
    }
}

/* The origin of the entity Target names, if any. */
bool TargetOrigin(const MapFile &map, const std::string &target, V3 &origin)
{
    for (const MapEntity &e : map.entities)
        if (e.Value("targetname") == target && Triple(e.Value("origin"), origin)) {
            origin = FromMapAxes(origin);
            return true;
        }
    return false;
}

void MakeSpot(const MapFile &map, const MapEntity &e, size_t index, PointLight &l, std::vector<std::string> *warnings)
{
    V3 target;
    if (e.Has("target")) {
        if (TargetOrigin(map, e.Value("target"), target) && Length(target - l.origin) > 0) {
            l.spot = true;
            l.direction = (target - l.origin) * (1 / Length(target - l.origin));
        } else if (warnings)
            warnings->push_back(Level_EntityName(e, index) + ": \"target\" \"" + e.Value("target") +
                                "\" names no entity with an origin" +
                                (e.Has("mangle") ? "; aimed by its \"mangle\"" : "; lit as a point light"));
    }
    if (!l.spot && e.Has("mangle")) {
        l.spot = true;
        l.direction = Aim(e.Value("mangle"));
    }
    if (!l.spot)
        return;
    double cone = e.Has("_cone") ? Number(e, "_cone", DEFAULT_CONE)
                  : Number(e, "angle", 0) > 0 ? Number(e, "angle", 0) / 2 : DEFAULT_CONE;
    cone = std::clamp(cone, 0.0, 180.0);
    double core = std::clamp(Number(e, "_softangle", 0) / 2, 0.0, cone);
    l.cosOuter = cos(cone * M_PI / 180);
    l.cosInner = core > 0 ? cos(core * M_PI / 180) : l.cosOuter;
}

/* Moves a light found inside solid to the nearest open point within
   NUDGE_MAX; false when there is none. */
bool NudgeOut(const Level &level, V3 &p, double &moved)
{
    static const double step = 1;
    std::vector<V3> directions;
    for (int x = -1; x <= 1; x++)
        for (int y = -1; y <= 1; y++)
            for (int z = -1; z <= 1; z++)
                if (x || y || z)
                    directions.push_back(V3{ (double)x, (double)y, (double)z } * (1 / sqrt(x * x + y * y + z * z)));
    for (double d = step; d <= NUDGE_MAX; d += step)
        for (const V3 &dir : directions)
            if (!Lighting_InSolid(level, p + dir * d)) {
                /* One more unit clear of the surface when there is room. */
                moved = Lighting_InSolid(level, p + dir * (d + step)) ? d : d + step;
                p = p + dir * moved;
                return true;
            }
    return false;
}

void ReadLight(const Level &level, size_t index, double angleScale, LightPlan &plan,
               std::vector<std::string> *warnings)
{
    const MapEntity &e = level.map.entities[index];
    PointLight       l;
    if (!Triple(e.Value("origin"), l.origin))
        return;
    l.origin = FromMapAxes(l.origin);
    l.entity = (int)index;
    l.intensity = Number(e, "light", DEFAULT_INTENSITY);
    l.radius = Number(e, "radius", fabs(l.intensity));
    l.wait = Number(e, "wait", 1);
    if (l.wait <= 0)
        l.wait = 1;
    l.falloff = (int)Number(e, "delay", LIGHT_FALLOFF_LINEAR);
    if (l.falloff < LIGHT_FALLOFF_LINEAR || l.falloff > LIGHT_FALLOFF_INVERSE_SQUARE_OFFSET)
        l.falloff = LIGHT_FALLOFF_LINEAR;
    l.angleScale = std::clamp(Number(e, "_anglescale", angleScale), 0.0, 1.0);
    l.style = (int)Number(e, "style", 0);
    if (l.style < 0 || l.style >= BSP_STYLE_COUNT)
        l.style = 0;
    l.color = Colour(e, "_color", "color");
    MakeSpot(level.map, e, index, l, warnings);
    l.reach = Reach(l);
    if (Lighting_InSolid(level, l.origin)) {
        V3     was = l.origin;
        double moved = 0;
        if (!NudgeOut(level, l.origin, moved)) {
            if (warnings)
                warnings->push_back(Level_EntityName(e, index) + " at " + MapPoint(was) + " is deep inside solid: left out");
            return;
        }
        char units[32];
        snprintf(units, sizeof(units), "%g", moved);
        if (warnings)
            warnings->push_back(Level_EntityName(e, index) + " at " + MapPoint(was) + " is inside solid: moved " + units +
                                " units to " + MapPoint(l.origin));
    }
    plan.lights.push_back(l);
}

void ReadSky(const MapEntity &world, double angleScale, LightPlan &plan)
{
    double sun = Number(world, "_sunlight", 0);
    if (sun != 0) {
        SkyLight s;
        const char *key = world.Has("_sun_mangle") ? "_sun_mangle" : "_sunlight_mangle";
        s.toSky = Aim(world.Has(key) ? world.Value(key) : "0 -90 0") * -1.0;
        s.color = Colour(world, "_sunlight_color");
        s.intensity = sun;
        s.angleScale = angleScale;
        plan.sky.push_back(s);
    }
    double dome = Number(world, "_sunlight2", 0);
    if (dome != 0) {
        std::vector<V3> directions;
        double          weight;
        Lighting_DomeDirections(angleScale, directions, weight);
        for (const V3 &d : directions) {
            SkyLight s;
            s.toSky = d;
            s.color = Colour(world, "_sunlight2_color");
            s.intensity = dome * weight;
            s.angleScale = angleScale;
            plan.sky.push_back(s);
        }
    }
}

V3 Minimum(const MapEntity &e, V3 fallback, bool world)
{
    const char *key = e.Has("_minlight") || !world ? "_minlight" : "light";
    if (!e.Has(key))
        return fallback;
    return Colour(e, "_minlight_color") * Number(e, key, 0);
}

void CheckPlayerStarts(const Level &level, std::vector<std::string> &warnings)
{
    for (size_t i = 0; i < level.map.entities.size(); i++) {
        const MapEntity &e = level.map.entities[i];
        V3               origin;
        if (e.Value("classname").compare(0, 11, "info_player") != 0 || !Triple(e.Value("origin"), origin))
            continue;
        origin = FromMapAxes(origin);
        const Tree &t = level.models[0].tree;
        if (t.nodes[(size_t)Tree_LeafAt(t, level.planes, origin)].contents & CONTENTS_SOLID)
            warnings.push_back(Level_EntityName(e, i) + " at " + MapPoint(origin) + " stands inside solid");
    }
}

}

double Lighting_Falloff(const PointLight &l, double distance)
{
    double d = distance * l.wait;
    switch (l.falloff) {
    case LIGHT_FALLOFF_INVERSE:
        return l.intensity * FALLOFF_UNIT / std::max(d, 1.0);
    case LIGHT_FALLOFF_INVERSE_SQUARE: {
        double r = std::max(d, 1.0) / FALLOFF_UNIT;
        return l.intensity / (r * r);
    }
    case LIGHT_FALLOFF_INVERSE_SQUARE_OFFSET: {
        double r = (d + FALLOFF_UNIT) / FALLOFF_UNIT;
        return l.intensity / (r * r);
    }
    case LIGHT_FALLOFF_NONE:
    case LIGHT_FALLOFF_MINIMUM:
        return l.intensity;
    default:
        if (l.radius <= 0 || d >= l.radius)
            return 0;
        return l.intensity * (1 - d / l.radius);
    }
}

void Lighting_DomeDirections(double angleScale, std::vector<V3> &directions, double &weight)
{
    /* Rings of equal elevation, more directions near the horizon where a
       ring is longer; each ring turned half a step against the last. */
    static const struct { double elevation; int count; } rings[] = {
        { 90, 1 }, { 72, 6 }, { 54, 10 }, { 36, 14 }, { 18, 16 }, { 6, 16 },
    };
    directions.clear();
    double total = 0;
    int    ring = 0;
    for (const auto &r : rings) {
        double e = r.elevation * M_PI / 180;
        for (int i = 0; i < r.count; i++) {
            double a = (i + 0.5 * (ring & 1)) * 2 * M_PI / r.count;
            V3     d = FromMapAxes({ cos(e) * cos(a), cos(e) * sin(a), sin(e) });
            directions.push_back(d);
            total += (1 - angleScale) + angleScale * sin(e);
        }
        ring++;
    }
    weight = 1 / total;
}

void Lighting_Plan(const Level &level, LightPlan &plan, std::vector<std::string> *warnings)
{
    plan = LightPlan();
    const MapEntity &world = level.map.entities[0];
    double angleScale = std::clamp(Number(world, "_anglescale", DEFAULT_ANGLE_SCALE), 0.0, 1.0);
    for (size_t i = 1; i < level.map.entities.size(); i++)
        if (IsLight(level.map.entities[i]))
            ReadLight(level, i, angleScale, plan, warnings);
    ReadSky(world, angleScale, plan);
    plan.ambient = Number(world, "ambient", 0);
    V3 least = Minimum(world, V3(), true);
    for (const Model &m : level.models)
        plan.minimum.push_back(m.entity == 0 ? least : Minimum(level.map.entities[(size_t)m.entity], least, false));
    if (!warnings)
        return;
    CheckPlayerStarts(level, *warnings);
    bool any = !plan.lights.empty() || !plan.sky.empty() || plan.ambient > 0;
    for (const V3 &m : plan.minimum)
        any |= m.x > 0 || m.y > 0 || m.z > 0;
    if (!any)
        warnings->push_back("the level has no light (no light entity, sunlight, \"_minlight\" or \"ambient\"): "
                            "every face is black");
}

}
