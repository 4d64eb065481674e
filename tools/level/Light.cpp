/*
 * Light.cpp - lightmaps from the level's "light" entities.
 *
 * A light entity has "origin", "light" (intensity, default 300),
 * "_color" or "color" (R G B, either 0-1 or 0-255), "style" (0-23,
 * default 0) and "radius" (default: the intensity).  A luxel at distance d
 * from a light whose straight path to it meets no solid or see-through
 * brush receives, per channel,
 *
 *     colour * intensity * (1 - d / radius) * cos(angle of incidence)
 *
 * on a 0-255 scale, summed over the lights of one style and clamped.
 * Worldspawn's "ambient" adds a constant to style 0.  Luxels are placed
 * exactly where the engine places them (16 texture units apart, one unit
 * in front of the face), so the image lines up with dynamic lights.
 */
#include "Level.h"

#include "World/Lbspfile.h"

#include <float.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <map>

namespace level {

namespace {

constexpr double LUXEL = 16.0;
constexpr double SUBDIVIDE = 512.0;     /* texture units: at most 34 luxels */
constexpr int    LIGHTMAP_MAX = 36;
constexpr double DEFAULT_INTENSITY = 300.0;

struct Light {
    V3     origin;
    V3     color{ 1, 1, 1 };
    double intensity = DEFAULT_INTENSITY;
    double radius = DEFAULT_INTENSITY;
    int    style = 0;
};

bool Lightmapped(const Level &level, int texinfo)
{
    return !(level.textures.Infos()[(size_t)texinfo].flags & (BSP_TEX_NO_LIGHTMAP | BSP_TEX_SKY));
}

/* As the engine computes it: in single precision from the file's floats. */
float TexCoord(V3 p, V3 axis)
{
    float x = (float)p.x, y = (float)p.y, z = (float)p.z;
    return x * (float)axis.x + y * (float)axis.y + z * (float)axis.z;
}

void Extents(const Winding &w, V3 axis, double &lo, double &hi)
{
    float mn = FLT_MAX, mx = -FLT_MAX;    /* a face may lie anywhere */
    for (const V3 &v : w) {
        float c = TexCoord(v, axis);
        mn = std::min(mn, c);
        mx = std::max(mx, c);
    }
    lo = floor(mn / LUXEL);
    hi = ceil(mx / LUXEL);
}

/* Cuts W along texture axis Axis until no piece spans more than SUBDIVIDE. */
void Subdivide(const Winding &w, V3 axis, std::vector<Winding> &out)
{
    double len = Length(axis);
    float  mn = FLT_MAX, mx = -FLT_MAX;
    for (const V3 &v : w) {
        mn = std::min(mn, TexCoord(v, axis));
        mx = std::max(mx, TexCoord(v, axis));
    }
    if (len == 0 || mx - mn <= SUBDIVIDE) {
        out.push_back(w);
        return;
    }
    double cut = floor(mn / LUXEL) * LUXEL + SUBDIVIDE - LUXEL;
    PlaneD p{ axis * (1.0 / len), cut / len };
    Winding front, back;
    SplitWinding(w, p, front, back);
    if (WindingTiny(front) || WindingTiny(back)) {
        out.push_back(w);
        return;
    }
    out.push_back(back);
    Subdivide(front, axis, out);
}

double Number(const MapEntity &e, const char *key, double fallback)
{
    const std::string &v = e.Value(key);
    return v.empty() ? fallback : atof(v.c_str());
}

std::vector<Light> Lights(const Level &level)
{
    std::vector<Light> lights;
    for (const MapEntity &e : level.map.entities) {
        if (e.Value("classname").compare(0, 5, "light") != 0)
            continue;
        double x, y, z;
        if (sscanf(e.Value("origin").c_str(), "%lf %lf %lf", &x, &y, &z) != 3)
            continue;
        Light l;
        l.origin = FromMapAxes({ x, y, z });
        l.intensity = Number(e, "light", DEFAULT_INTENSITY);
        l.radius = Number(e, "radius", fabs(l.intensity));
        l.style = (int)Number(e, "style", 0);
        if (l.style < 0 || l.style >= BSP_STYLE_COUNT)
            l.style = 0;
        const std::string &c = e.Has("_color") ? e.Value("_color") : e.Value("color");
        if (sscanf(c.c_str(), "%lf %lf %lf", &x, &y, &z) == 3) {
            double scale = std::max(x, std::max(y, z)) > 1 ? 1.0 / 255 : 1.0;
            l.color = V3{ x, y, z } * scale;
        }
        lights.push_back(l);
    }
    return lights;
}

/* Does the segment meet a leaf that stops light? */
bool Blocked(const Tree &t, const PlaneSet &planes, int n, V3 a, V3 b)
{
    while (!t.nodes[(size_t)n].IsLeaf()) {
        const PlaneD &p = planes[t.nodes[(size_t)n].plane];
        double        da = Distance(p, a), db = Distance(p, b);
        if (da >= 0 && db >= 0) {
            n = t.nodes[(size_t)n].children[0];
        } else if (da < 0 && db < 0) {
            n = t.nodes[(size_t)n].children[1];
        } else {
            V3  mid = a + (b - a) * (da / (da - db));
            int near = da >= 0 ? 0 : 1;
            if (Blocked(t, planes, t.nodes[(size_t)n].children[near], a, mid))
                return true;
            n = t.nodes[(size_t)n].children[!near];
            a = mid;
        }
    }
    return (t.nodes[(size_t)n].contents & (CONTENTS_SOLID | CONTENTS_WINDOW)) != 0 &&
           t.nodes[(size_t)n].contents != CONTENTS_OUTSIDE;
}

bool InSolid(const Level &level, V3 p)
{
    const Tree &t = level.models[0].tree;
    int         leaf = Tree_LeafAt(t, level.planes, p);
    return t.nodes[(size_t)leaf].contents == CONTENTS_SOLID;
}

struct Lighter {
    const Level             &level;
    const std::vector<Light> lights;
    double                   ambient;

    /* Light of each style arriving at P on a surface facing N. */
    void At(V3 p, V3 n, std::map<int, V3> &out) const
    {
        const Tree &world = level.models[0].tree;
        for (const Light &l : lights) {
            V3     dir = l.origin - p;
            double d = Length(dir);
            if (d >= l.radius || l.radius <= 0)
                continue;
            double cosine = d > 0 ? Dot(dir, n) / d : 1;
            if (cosine <= 0 || Blocked(world, level.planes, world.root, p, l.origin))
                continue;
            double value = l.intensity * (1 - d / l.radius) * cosine;
            V3 &sum = out[l.style];
            sum = sum + l.color * value;
        }
        if (ambient > 0) {
            V3 &sum = out[0];
            sum = sum + V3{ ambient, ambient, ambient };
        }
    }

    void Face(level::Face &f, const TexInfo &ti)
    {
        double loU, hiU, loV, hiV;
        Extents(f.winding, ti.uvec, loU, hiU);
        Extents(f.winding, ti.vvec, loV, hiV);
        f.lightWidth = (int)(hiU - loU + 1);
        f.lightHeight = (int)(hiV - loV + 1);
        if (f.lightWidth > LIGHTMAP_MAX || f.lightHeight > LIGHTMAP_MAX) {
            f.lightWidth = f.lightHeight = 0;
            return;
        }
        /* The luxel geometry of the engine's surfaces. */
        PlaneD plane = level.planes[f.plane | f.side];
        V3     N = plane.normal;
        double D = plane.dist;
        V3     n = Cross(ti.uvec, ti.vvec);
        n = n * (1.0 / Length(n));
        if (Dot(n, N) < 0)
            n = n * -1.0;
        double k = 1.0 / Dot(n, N);
        V3     axes[2] = { ti.uvec, ti.vvec }, primed[2];
        for (int i = 0; i < 2; i++)
            primed[i] = (axes[i] - n * (Dot(axes[i], N) * k)) * (1.0 / Dot(axes[i], axes[i]));
        /* The point one unit in front of the face where both texture
           coordinates are zero: luxel (s, t) then lies at texture position
           (MinU16 + 16s, MinV16 + 16t), where the driver maps it. */
        V3 o = n * ((D + 1) * k);
        V3 origin = primed[0] * (loU * LUXEL) + primed[1] * (loV * LUXEL) + o;
        V3 center;
        for (const V3 &v : f.winding)
            center = center + v * (1.0 / (double)f.winding.size());
        center = center + N;

        size_t luxels = (size_t)(f.lightWidth * f.lightHeight);
        std::map<int, std::vector<V3>> images;
        for (int t = 0; t < f.lightHeight; t++)
            for (int s = 0; s < f.lightWidth; s++) {
                V3 p = origin + primed[0] * (LUXEL * s) + primed[1] * (LUXEL * t);
                /* Luxels beyond the face's edge may lie inside a wall. */
                for (int tries = 0; tries < 4 && InSolid(level, p); tries++)
                    p = (p + center) * 0.5;
                std::map<int, V3> here;
                At(p, N, here);
                for (const auto &kv : here) {
                    auto &image = images[kv.first];
                    image.resize(luxels);
                    image[(size_t)(t * f.lightWidth + s)] = kv.second;
                }
            }
        f.styles.clear();
        f.light.clear();
        for (const auto &kv : images) {
            if (f.styles.size() == BSP_MAX_STYLES)
                break;
            f.styles.push_back(kv.first);
            for (const V3 &c : kv.second)
                for (double channel : { c.x, c.y, c.z })
                    f.light.push_back((uint8_t)std::clamp(lround(channel), 0L, 255L));
        }
    }
};

}

void Level_SubdivideFaces(Level &level, Model &model)
{
    Tree             &t = model.tree;
    std::vector<Face> faces;
    std::vector<std::vector<int>> pieces(t.faces.size());
    for (size_t i = 0; i < t.faces.size(); i++) {
        const Face &f = t.faces[i];
        if (!Lightmapped(level, f.texinfo)) {
            pieces[i].push_back((int)faces.size());
            faces.push_back(f);
            continue;
        }
        const TexInfo       &ti = level.textures.Infos()[(size_t)f.texinfo];
        std::vector<Winding> alongU, both;
        Subdivide(f.winding, ti.uvec, alongU);
        for (const Winding &w : alongU)
            Subdivide(w, ti.vvec, both);
        for (const Winding &w : both) {
            Face piece = f;
            piece.winding = w;
            pieces[i].push_back((int)faces.size());
            faces.push_back(piece);
        }
    }
    auto remap = [&](std::vector<int> &list) {
        std::vector<int> out;
        for (int f : list)
            out.insert(out.end(), pieces[(size_t)f].begin(), pieces[(size_t)f].end());
        list.swap(out);
    };
    for (Node &n : t.nodes) {
        remap(n.faces);
        remap(n.leafFaces);
    }
    t.faces.swap(faces);
}

/* A face the cuts could not bring within the engine's limit (a sliver too
   thin to cut) is drawn without a lightmap rather than refused by it. */
static void Unlit(Level &level, Face &f)
{
    double loU, hiU, loV, hiV;
    TexInfo ti = level.textures.Infos()[(size_t)f.texinfo];
    Extents(f.winding, ti.uvec, loU, hiU);
    Extents(f.winding, ti.vvec, loV, hiV);
    if (hiU - loU + 1 <= LIGHTMAP_MAX && hiV - loV + 1 <= LIGHTMAP_MAX)
        return;
    ti.flags |= BSP_TEX_NO_LIGHTMAP;
    f.texinfo = level.textures.Add(ti);
    level.warnings.push_back("a face too thin to cut spans more than 36 luxels: drawn without a lightmap");
}

void Level_LightFaces(Level &level, const LevelOptions &options)
{
    for (Model &m : level.models)
        for (Face &f : m.tree.faces)
            if (Lightmapped(level, f.texinfo))
                Unlit(level, f);
    Lighter lighter{ level, Lights(level), Number(level.map.entities[0], "ambient", 0) };
    size_t  done = 0, total = 0;
    for (const Model &m : level.models)
        total += m.tree.faces.size();
    for (Model &m : level.models)
        for (Face &f : m.tree.faces) {
            if (Lightmapped(level, f.texinfo))
                lighter.Face(f, level.textures.Infos()[(size_t)f.texinfo]);
            if (options.progress && ++done % 2000 == 0)
                options.progress("lit " + std::to_string(done) + " of " + std::to_string(total) + " faces");
        }
}

V3 Level_LightAt(const Level &level, V3 p, V3 normal)
{
    Lighter           lighter{ level, Lights(level), Number(level.map.entities[0], "ambient", 0) };
    std::map<int, V3> here;
    lighter.At(p + normal, normal, here);
    V3 c = here[0];
    return { std::clamp(c.x, 0.0, 255.0), std::clamp(c.y, 0.0, 255.0), std::clamp(c.z, 0.0, 255.0) };
}

}
