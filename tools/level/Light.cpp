/*
 * Light.cpp - lightmaps: every luxel lit directly by the light entities,
 * the sun and the sky dome, with traced shadows.
 *
 * Luxels lie where the engine puts them (16 texture units apart, one unit
 * in front of the face), so the image lines up with dynamic lights; but a
 * luxel whose point falls outside its face is first drawn in toward the
 * face's centre until it lies on the face, and then until the face's
 * centre can see it.  A luxel therefore always samples the room its face
 * looks into, whatever the thickness of the wall beside it.
 *
 * A luxel at distance d from a light it can see receives, per channel,
 *
 *     colour * falloff(d) * ((1 - anglescale) + anglescale * cos(incidence)) * cone
 *
 * on the lightmap's 0-255 scale, summed over the lights of one style and
 * clamped.  Sunlight arrives where a ray toward the sun meets a sky face;
 * the sky dome is the same over a fixed set of directions.  The keys and
 * their defaults are listed in LightKeys.cpp.
 *
 * Faces are lit in parallel, each writing only its own lightmap, so the
 * bytes do not depend on the number of threads.
 */
#include "Lighting.h"
#include "Parallel.h"

#include "World/Lbspfile.h"

#include <float.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace level {

namespace {

constexpr double LUXEL = 16.0;
constexpr double SUBDIVIDE = 512.0;     /* texture units: at most 34 luxels */
constexpr int    LIGHTMAP_MAX = 36;
/* How far inside its face's edges a luxel is kept, and how far it stays
   back from a wall that hides it from the face's centre. */
constexpr double EDGE_MARGIN = 1.0;
constexpr double WALL_MARGIN = 1.0;
/* Contributions below this (0-255 scale) are not worth a ray. */
constexpr double NEGLIGIBLE = 0.01;
/* One bounce: the share of the light a surface sends back, and the fixed
   directions each luxel looks along (a spiral over the disc below the
   hemisphere, so they fall more thickly toward the normal, as a surface
   receives light). */
constexpr double BOUNCE_REFLECTANCE = 0.5;
constexpr int    BOUNCE_RAYS = 32;
constexpr double BOUNCE_DISTANCE = 4 * WORLD_EXTENT;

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

/* The light of every style arriving at one point. */
struct Arrival {
    V3   sum[BSP_STYLE_COUNT];
    V3   least[BSP_STYLE_COUNT];        /* from "delay" 4 lights */
    bool lit[BSP_STYLE_COUNT] = {};
};

/* A face's light before it becomes bytes: per style the sum of what
   arrives and the least it must have, per luxel; and where each luxel
   was sampled. */
struct FaceLight {
    std::vector<V3> sum[BSP_STYLE_COUNT];
    std::vector<V3> least[BSP_STYLE_COUNT];
    std::vector<V3> points;
};

double AngleFactor(double angleScale, double cosine)
{
    return (1 - angleScale) + angleScale * cosine;
}

/* The share of a spotlight's strength in direction Cosine off its axis. */
double ConeFactor(const PointLight &l, double cosine)
{
    if (!l.spot)
        return 1;
    if (cosine < l.cosOuter)
        return 0;
    if (cosine >= l.cosInner)
        return 1;
    return (cosine - l.cosOuter) / (l.cosInner - l.cosOuter);
}

void Add(Arrival &a, int style, V3 value, bool least)
{
    if (least) {
        V3 &m = a.least[style];
        m = { std::max(m.x, value.x), std::max(m.y, value.y), std::max(m.z, value.z) };
    } else
        a.sum[style] = a.sum[style] + value;
    a.lit[style] = true;
}

/* Light arriving at P (a luxel's point) on a surface facing N, from the
   lights listed (indices into the plan) and the sky. */
void Gather(const Level &level, const LightPlan &plan, const std::vector<int> &lights, V3 p, V3 n, Arrival &a)
{
    for (int i : lights) {
        const PointLight &l = plan.lights[(size_t)i];
        V3     dir = l.origin - p;
        double d = Length(dir);
        if (d > l.reach)
            continue;
        double cosine = d > 0 ? Dot(dir, n) / d : 1;
        if (cosine <= 0)
            continue;
        double value = Lighting_Falloff(l, d) * AngleFactor(l.angleScale, cosine) *
                       ConeFactor(l, d > 0 ? -Dot(dir, l.direction) / d : 1);
        if (fabs(value) < NEGLIGIBLE || Lighting_Blocked(level, p, l.origin))
            continue;
        Add(a, l.style, l.color * value, l.falloff == LIGHT_FALLOFF_MINIMUM);
    }
    for (const SkyLight &s : plan.sky) {
        double cosine = Dot(s.toSky, n);
        if (cosine <= 0 || !Lighting_SeesSky(level, p, s.toSky))
            continue;
        Add(a, 0, s.color * (s.intensity * AngleFactor(s.angleScale, cosine)), false);
    }
}

/* What the face's luxels need to know about the face itself. */
struct FaceShape {
    V3                  normal;
    V3                  centre;         /* one unit in front of the face */
    bool                centreOpen = false;
    std::vector<PlaneD> edges;          /* facing out, EDGE_MARGIN inside the face's edges */
    V3                  mins, maxs;
};

FaceShape Shape(const Level &level, const Face &f)
{
    FaceShape s;
    s.normal = level.planes[f.plane | f.side].normal;
    for (const V3 &v : f.winding)
        s.centre = s.centre + v * (1.0 / (double)f.winding.size());
    s.centre = s.centre + s.normal;
    s.centreOpen = !Lighting_InSolid(level, s.centre);
    for (size_t i = 0; i < f.winding.size(); i++) {
        V3     e = Cross(f.winding[(i + 1) % f.winding.size()] - f.winding[i], s.normal);
        double len = Length(e);
        if (len < ON_EPSILON)
            continue;
        e = e * (1 / len);
        s.edges.push_back({ e, Dot(e, f.winding[i]) - EDGE_MARGIN });
    }
    ClearBounds(s.mins, s.maxs);
    AddBounds(f.winding, s.mins, s.maxs);
    return s;
}

/* Draws a luxel's point in toward the face's centre until it lies on the
   face and the centre sees it. */
V3 Place(const Level &level, const FaceShape &s, V3 p)
{
    double t = 1;
    for (const PlaneD &e : s.edges) {
        double dp = Distance(e, p), dc = Distance(e, s.centre);
        if (dp > 0)
            t = std::min(t, dc >= 0 ? 0.0 : dc / (dc - dp));
    }
    p = s.centre + (p - s.centre) * t;
    if (!s.centreOpen)
        return p;
    double len = Length(p - s.centre), f = Lighting_Trace(level, s.centre, p);
    if (f < 1)
        p = s.centre + (p - s.centre) * (len > 0 ? std::max(0.0, f - WALL_MARGIN / len) : 0.0);
    return p;
}

double BoxDistance(V3 p, V3 mins, V3 maxs)
{
    V3 d{ std::max({ mins.x - p.x, 0.0, p.x - maxs.x }), std::max({ mins.y - p.y, 0.0, p.y - maxs.y }),
          std::max({ mins.z - p.z, 0.0, p.z - maxs.z }) };
    return Length(d);
}

/* The lights that may reach some luxel of the face: in front of it and
   near enough. */
std::vector<int> LightsFor(const LightPlan &plan, const FaceShape &s, const PlaneD &plane)
{
    std::vector<int> out;
    for (size_t i = 0; i < plan.lights.size(); i++) {
        const PointLight &l = plan.lights[i];
        if (Distance(plane, l.origin) > -EDGE_MARGIN &&
            BoxDistance(l.origin, s.mins, s.maxs) <= l.reach + 2 * EDGE_MARGIN)
            out.push_back((int)i);
    }
    return out;
}

/* Sizes the face's lightmap; false when it cannot have one. */
bool Measure(Face &f, const TexInfo &ti, double &loU, double &loV)
{
    double hiU, hiV;
    Extents(f.winding, ti.uvec, loU, hiU);
    Extents(f.winding, ti.vvec, loV, hiV);
    f.lightWidth = (int)(hiU - loU + 1);
    f.lightHeight = (int)(hiV - loV + 1);
    f.styles.clear();
    f.light.clear();
    if (f.lightWidth > LIGHTMAP_MAX || f.lightHeight > LIGHTMAP_MAX) {
        f.lightWidth = f.lightHeight = 0;
        return false;
    }
    return true;
}

void ComputeFace(const Level &level, const LightPlan &plan, const Face &f, const TexInfo &ti, double loU, double loV,
                 FaceLight &out)
{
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

    FaceShape        shape = Shape(level, f);
    std::vector<int> lights = LightsFor(plan, shape, plane);
    size_t           luxels = (size_t)(f.lightWidth * f.lightHeight);
    out.points.resize(luxels);
    for (int t = 0; t < f.lightHeight; t++)
        for (int s = 0; s < f.lightWidth; s++) {
            size_t  i = (size_t)(t * f.lightWidth + s);
            V3      p = Place(level, shape, origin + primed[0] * (LUXEL * s) + primed[1] * (LUXEL * t));
            Arrival a;
            Gather(level, plan, lights, p, N, a);
            out.points[i] = p;
            for (int style = 0; style < BSP_STYLE_COUNT; style++) {
                if (!a.lit[style])
                    continue;
                out.sum[style].resize(luxels);
                out.least[style].resize(luxels);
                out.sum[style][i] = a.sum[style];
                out.least[style][i] = a.least[style];
            }
        }
}

V3 Max(V3 a, V3 b)
{
    return { std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z) };
}

/* The lightmap's bytes: each style's sum, no darker than its least; style
   0 also gets the ambient light and the model's minimum.  A face keeps its
   first four styles; false when it had more. */
bool Pack(const LightPlan &plan, V3 minimum, const FaceLight &light, Face &f)
{
    size_t luxels = (size_t)(f.lightWidth * f.lightHeight);
    bool   base = plan.ambient > 0 || minimum.x > 0 || minimum.y > 0 || minimum.z > 0;
    for (int style = 0; style < BSP_STYLE_COUNT; style++) {
        bool lit = !light.sum[style].empty();
        if (!lit && !(style == 0 && base))
            continue;
        if (f.styles.size() == BSP_MAX_STYLES)
            return false;
        f.styles.push_back(style);
        for (size_t i = 0; i < luxels; i++) {
            V3 c = lit ? Max(light.sum[style][i], light.least[style][i]) : V3();
            if (style == 0)
                c = Max(c + V3{ plan.ambient, plan.ambient, plan.ambient }, minimum);
            for (double channel : { c.x, c.y, c.z })
                f.light.push_back((uint8_t)std::clamp(lround(channel), 0L, 255L));
        }
    }
    return true;
}

}

namespace {

/* Every lit face of the world with its light before packing, for the
   bounce to look up what a ray meets. */
struct BounceSource {
    const Level                  &level;
    const std::vector<FaceLight> &lights;
    std::vector<int>              byFace;   /* world face -> index in Lights, -1 none */
    std::vector<std::pair<double, double>> low;    /* per index: loU, loV */
};

bool OnFace(const Face &f, V3 normal, V3 p)
{
    for (size_t i = 0; i < f.winding.size(); i++) {
        V3     e = Cross(f.winding[(i + 1) % f.winding.size()] - f.winding[i], normal);
        double len = Length(e);
        if (len >= ON_EPSILON && Dot(e, p - f.winding[i]) / len > EDGE_MARGIN)
            return false;
    }
    return true;
}

/* The direct style-0 light on the surface a ray met. */
V3 DirectAt(const BounceSource &src, int node, int plane, V3 p)
{
    const Tree &t = src.level.models[0].tree;
    for (int fi : t.nodes[(size_t)node].faces) {
        const Face &f = t.faces[(size_t)fi];
        if ((f.plane ^ f.side) != plane || !OnFace(f, src.level.planes[plane].normal, p))
            continue;
        int i = src.byFace[(size_t)fi];
        if (i < 0 || src.lights[(size_t)i].sum[0].empty())
            return V3();
        const TexInfo &ti = src.level.textures.Infos()[(size_t)f.texinfo];
        long s = std::clamp(lround(TexCoord(p, ti.uvec) / LUXEL - src.low[(size_t)i].first), 0L, (long)f.lightWidth - 1);
        long u = std::clamp(lround(TexCoord(p, ti.vvec) / LUXEL - src.low[(size_t)i].second), 0L, (long)f.lightHeight - 1);
        return src.lights[(size_t)i].sum[0][(size_t)(u * f.lightWidth + s)];
    }
    return V3();
}

/* Indirect light at P on a surface facing N: the mean of the direct light
   on what the bounce rays meet, times the reflectance.  Turn (0-1) turns
   the rays about N, a different amount for each luxel, so their pattern
   does not show. */
V3 Bounced(const BounceSource &src, V3 p, V3 n, double turn)
{
    V3 helper = fabs(n.x) < 0.6 ? V3{ 1, 0, 0 } : V3{ 0, 1, 0 };
    V3 t1 = Cross(n, helper);
    t1 = t1 * (1 / Length(t1));
    V3 t2 = Cross(n, t1);
    V3 sum;
    for (int k = 0; k < BOUNCE_RAYS; k++) {
        double r = sqrt((k + 0.5) / BOUNCE_RAYS), a = k * 2.399963229728653 + turn * 2 * M_PI;
        V3     dir = t1 * (r * cos(a)) + t2 * (r * sin(a)) + n * sqrt(std::max(0.0, 1 - r * r));
        V3     hit;
        int    node, plane;
        if (Lighting_FirstSurface(src.level, p, p + dir * BOUNCE_DISTANCE, hit, node, plane))
            sum = sum + DirectAt(src, node, plane, hit);
    }
    return sum * (BOUNCE_REFLECTANCE / BOUNCE_RAYS);
}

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

namespace {

/* One run of the lighting pass over every lightmapped face of the level. */
class LightPass {
public:
    LightPass(Level &level, const LevelOptions &options) : level(level), fixed(level), options(options)
    {
        Lighting_Plan(level, plan, &level.warnings);
        for (size_t m = 0; m < level.models.size(); m++)
            for (size_t f = 0; f < level.models[m].tree.faces.size(); f++)
                if (Lightmapped(level, level.models[m].tree.faces[f].texinfo))
                    faces.emplace_back(m, f);
        bounce = options.bounce || atof(level.map.entities[0].Value("_bounce").c_str()) > 0;
        kept.resize(bounce ? faces.size() : 0);
        low.resize(faces.size());
        crowded.assign(faces.size(), 0);
    }

    void Run()
    {
        Level_ParallelFor(faces.size(), options.threads, [this](size_t i) { Direct(i); });
        if (bounce)
            Bounce();
        Report();
    }

private:
    Face &FaceOf(size_t i) { return level.models[faces[i].first].tree.faces[faces[i].second]; }

    /* Direct light of face I; packed at once unless a bounce follows. */
    void Direct(size_t i)
    {
        Face          &f = FaceOf(i);
        const TexInfo &ti = fixed.textures.Infos()[(size_t)f.texinfo];
        if (Measure(f, ti, low[i].first, low[i].second)) {
            FaceLight light;
            ComputeFace(fixed, plan, f, ti, low[i].first, low[i].second, light);
            if (bounce)
                kept[i] = std::move(light);
            else
                crowded[i] = !Pack(plan, plan.minimum[faces[i].first], light, f);
        }
        size_t count = ++done;
        if (options.progress && count % 2000 == 0) {
            std::lock_guard<std::mutex> hold(progressLock);
            options.progress("lit " + std::to_string(count) + " of " + std::to_string(faces.size()) + " faces");
        }
    }

    /* Every face's bounced light is gathered from the direct light of all
       before any is added, so the order of the faces does not matter. */
    void Bounce()
    {
        BounceSource src{ fixed, kept, std::vector<int>(level.models[0].tree.faces.size(), -1), low };
        for (size_t i = 0; i < faces.size(); i++)
            if (faces[i].first == 0)
                src.byFace[faces[i].second] = (int)i;
        std::vector<std::vector<V3>> extra(faces.size());
        if (options.progress)
            options.progress("bouncing the light once");
        Level_ParallelFor(faces.size(), options.threads, [&](size_t i) {
            V3 n = fixed.planes[FaceOf(i).plane | FaceOf(i).side].normal;
            extra[i].resize(kept[i].points.size());
            for (size_t k = 0; k < kept[i].points.size(); k++)
                extra[i][k] = Bounced(src, kept[i].points[k], n, fmod((double)(i * 7919 + k) * 0.6180339887498949, 1.0));
        });
        for (size_t i = 0; i < faces.size(); i++)
            if (!kept[i].points.empty()) {
                AddBounce(kept[i], extra[i]);
                crowded[i] = !Pack(plan, plan.minimum[faces[i].first], kept[i], FaceOf(i));
            }
    }

    static void AddBounce(FaceLight &light, const std::vector<V3> &extra)
    {
        bool any = false;
        for (const V3 &e : extra)
            any |= e.x > 0 || e.y > 0 || e.z > 0;
        if (!any)
            return;
        light.sum[0].resize(light.points.size());
        light.least[0].resize(light.points.size());
        for (size_t k = 0; k < light.points.size(); k++)
            light.sum[0][k] = light.sum[0][k] + extra[k];
    }

    void Report()
    {
        size_t over = (size_t)std::count(crowded.begin(), crowded.end(), 1);
        if (over)
            level.warnings.push_back(std::to_string(over) + " faces are reached by lights of more than " +
                                     std::to_string(BSP_MAX_STYLES) + " styles: each keeps its first " +
                                     std::to_string(BSP_MAX_STYLES) + " (by style number)");
        if (!options.progress)
            return;
        size_t luxels = 0;
        for (size_t i = 0; i < faces.size(); i++)
            luxels += (size_t)(FaceOf(i).lightWidth * FaceOf(i).lightHeight);
        options.progress("lit " + std::to_string(faces.size()) + " faces, " + std::to_string(luxels) + " luxels, on " +
                         std::to_string(Level_ThreadCount(options.threads)) + " threads");
    }

    Level                                 &level;
    const Level                           &fixed;     /* what the threads may read */
    const LevelOptions                    &options;
    LightPlan                              plan;
    std::vector<std::pair<size_t, size_t>> faces;     /* (model, face) */
    bool                                   bounce = false;
    std::vector<FaceLight>                 kept;      /* with a bounce: the direct light */
    std::vector<std::pair<double, double>> low;       /* per face: luxel (0, 0) in luxels */
    std::vector<char>                      crowded;   /* per face: styles left out */
    std::atomic<size_t>                    done{ 0 };
    std::mutex                             progressLock;
};

}

void Level_LightFaces(Level &level, const LevelOptions &options)
{
    for (Model &m : level.models)
        for (Face &f : m.tree.faces)
            if (Lightmapped(level, f.texinfo))
                Unlit(level, f);
    LightPass(level, options).Run();
}

V3 Level_LightAt(const Level &level, V3 p, V3 normal)
{
    LightPlan plan;
    Lighting_Plan(level, plan, nullptr);
    std::vector<int> all;
    for (size_t i = 0; i < plan.lights.size(); i++)
        all.push_back((int)i);
    Arrival a;
    Gather(level, plan, all, p + normal, normal, a);
    V3 c = a.sum[0] + V3{ plan.ambient, plan.ambient, plan.ambient };
    V3 m = plan.minimum.empty() ? V3() : plan.minimum[0];
    c = { std::max({ c.x, m.x, a.least[0].x }), std::max({ c.y, m.y, a.least[0].y }),
          std::max({ c.z, m.z, a.least[0].z }) };
    return { std::clamp(c.x, 0.0, 255.0), std::clamp(c.y, 0.0, 255.0), std::clamp(c.z, 0.0, 255.0) };
}

}
