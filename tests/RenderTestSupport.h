/*
 * RenderTestSupport.h - cameras placed in map coordinates, and the levels
 * the rendering tests draw.
 */
#ifndef LANTERN_TESTS_RENDERTESTSUPPORT_H
#define LANTERN_TESTS_RENDERTESTSUPPORT_H

#include "FinchHarness.h"
#include "WorldTestSupport.h"
#include "World/Camera.h"
#include "World/UserPoly.h"

#include <math.h>

#include <algorithm>
#include <initializer_list>
#include <string>

/* A camera filling a Width x Height screen with field-of-view factor 2. */
inline Camera *MakeCamera(int32_t width = 640, int32_t height = 480, int32_t left = 0, int32_t top = 0)
{
    EngineRect r = { left, left + width - 1, top, top + height - 1 };
    return Camera_Create(2.0f, &r);
}

/*
 * Puts the eye at a map point (Z up) looking along the map direction Yaw
 * degrees from +X towards +Y, tilted Pitch degrees upwards.
 */
inline void PlaceCamera(Camera *c, float x, float y, float z, float yaw = 0, float pitch = 0)
{
    const float deg = 3.14159265f / 180.0f;
    Transform   turn, tilt, x_form;
    Transform_SetYRotation(&turn, (yaw - 90.0f) * deg);
    Transform_SetXRotation(&tilt, pitch * deg);
    Transform_Multiply(&turn, &tilt, &x_form);
    Vec3 p = MapPoint(x, y, z);
    x_form.T = p;
    Camera_SetWorldSpaceXForm(c, &x_form);
}

/* The screen rectangle that map points cover seen through c on a
   width x height screen, shrunk by margin pixels on every side so that
   edges and their rasterisation stay out. */
inline Area ScreenAreaOf(Camera *c, std::initializer_list<Vec3> map_points, int margin, int width = 640,
                         int height = 480)
{
    Area a = { width, height, -1, -1 };
    for (const Vec3 &p : map_points) {
        Vec3 at = MapPoint(p.X, p.Y, p.Z), s;
        Camera_TransformAndProject(c, &at, &s);
        a.X0 = std::min(a.X0, (int)floorf(s.X)), a.X1 = std::max(a.X1, (int)ceilf(s.X));
        a.Y0 = std::min(a.Y0, (int)floorf(s.Y)), a.Y1 = std::max(a.Y1, (int)ceilf(s.Y));
    }
    return { a.X0 + margin, a.Y0 + margin, a.X1 - margin, a.Y1 - margin };
}

inline UserPolyVertex PolyVertex(float x, float y, float z, float a = 255, float r = 255, float g = 255,
                                 float b = 255, float u = 0, float v = 0)
{
    return { x, y, z, u, v, r, g, b, a };
}

/* The "FogLight" type: point, colour, then the strength and the radius. */
inline std::string FogLightType()
{
    return "{\n\"classname\" \"%typedef%\"\n\"%typename%\" \"FogLight\"\n"
           "\"origin\" \"point\"\n\"origin_note\" \"centre\"\n"
           "\"color\" \"color\"\n\"color_note\" \"0-255\"\n"
           "\"volume\" \"float\"\n\"volume_note\" \"strength\"\n"
           "\"radius\" \"float\"\n\"radius_note\" \"units\"\n}\n";
}

inline std::string FogLight(double x, double y, double z, const std::string &color, double volume, double radius)
{
    char extra[160];
    snprintf(extra, sizeof(extra), "\"color\" \"%s\"\n\"volume\" \"%g\"\n\"radius\" \"%g\"\n", color.c_str(), volume,
             radius);
    return PointEntity("FogLight", x, y, z, extra);
}

#endif
