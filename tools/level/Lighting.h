/*
 * Lighting.h - the lighting pass's own pieces, shared by Light.cpp (the
 * lightmaps), LightKeys.cpp (what the entities ask for) and LightTrace.cpp
 * (rays through the world).  Nothing outside the lighting pass uses them.
 *
 * Every value is on the lightmap's 0-255 scale a channel; colours are 0-1
 * a channel.  Positions are engine axes (Y up).
 */
#ifndef LANTERN_LEVEL_LIGHTING_H
#define LANTERN_LEVEL_LIGHTING_H

#include "Level.h"

#include <string>
#include <vector>

namespace level {

/* How a light's strength falls with distance: the "delay" key. */
enum LightFalloff {
    LIGHT_FALLOFF_LINEAR = 0,           /* light - distance (scaled by "wait") */
    LIGHT_FALLOFF_INVERSE = 1,          /* light / (distance / 128) */
    LIGHT_FALLOFF_INVERSE_SQUARE = 2,   /* light / (distance / 128)^2 */
    LIGHT_FALLOFF_NONE = 3,             /* light, at any distance */
    LIGHT_FALLOFF_MINIMUM = 4,          /* raises what it sees to at least light */
    LIGHT_FALLOFF_INVERSE_SQUARE_OFFSET = 5     /* light / ((distance + 128) / 128)^2 */
};

struct PointLight {
    int    entity = 0;
    V3     origin;
    V3     color{ 1, 1, 1 };
    double intensity = 300;
    double radius = 300;                /* linear falloff: where it reaches 0 */
    double wait = 1;                    /* distance scale */
    double angleScale = 0.5;            /* 0: incidence ignored, 1: full cosine */
    int    falloff = LIGHT_FALLOFF_LINEAR;
    int    style = 0;
    bool   spot = false;
    V3     direction;                   /* spot: unit, where it shines */
    double cosOuter = -1, cosInner = -1;    /* spot: edge of the cone, edge of its full-lit core */
    double reach = 0;                   /* beyond this distance it adds nothing */
};

/* Light arriving from the sky faces along one direction. */
struct SkyLight {
    V3     toSky;                       /* unit: from a luxel toward the sky */
    V3     color{ 1, 1, 1 };
    double intensity = 0;
    double angleScale = 0.5;
};

struct LightPlan {
    std::vector<PointLight> lights;
    std::vector<SkyLight>   sky;
    double                  ambient = 0;    /* added to style 0 everywhere */
    std::vector<V3>         minimum;        /* per model: the least style-0 light of its luxels */
};

/* Reads the light keys of every entity.  With Warnings, lights found inside
   solid are moved out (or left out) and everything a mapper should know is
   reported there; without, the plan is made silently. */
void Lighting_Plan(const Level &level, LightPlan &plan, std::vector<std::string> *warnings);

/* How strongly Light reaches a luxel Distance away, before incidence,
   cone and colour. */
double Lighting_Falloff(const PointLight &light, double distance);
/* The fixed set of directions of the sky dome: unit vectors over the upper
   half of the sky, with the weight each gets so that an upward face open
   to the whole sky receives exactly the dome's intensity. */
void   Lighting_DomeDirections(double angleScale, std::vector<V3> &directions, double &weight);

/* Rays through the world's tree (model 0).  Solid and see-through
   volumes stop light (except the see-through volume a ray starts in);
   water does not. */
bool   Lighting_InSolid(const Level &level, V3 p);
/* The fraction of A..B travelled before the first solid; 1 when clear. */
double Lighting_Trace(const Level &level, V3 a, V3 b);
bool   Lighting_Blocked(const Level &level, V3 a, V3 b);
/* Does a ray from P along ToSky first meet a sky face? */
bool   Lighting_SeesSky(const Level &level, V3 p, V3 toSky);
/* Where A..B first meets a surface that stops light: the point, the
   world node whose plane it lies on and that plane facing back toward A;
   false when nothing is met or A lies in solid. */
bool   Lighting_FirstSurface(const Level &level, V3 a, V3 b, V3 &point, int &node, int &plane);

}

#endif
