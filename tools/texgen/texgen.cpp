/*
 * lantern-texgen DIR - draws the example levels' textures from code and
 * writes them into DIR as small 8-bit PNG files.
 *
 * Every texture is a field of values 0-1 (value noise, mortar lines,
 * plank grain ...) mapped through a colour ramp of its material; a
 * texture of two materials (brick and mortar, tile and grout) gives each
 * one part of the 256 palette entries.  The same program always writes
 * the same bytes.  "{grate" keeps palette index 255 for its holes, the
 * colour the level builder keys out.
 */
#include "TexSource.h"

#include <math.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace {

/* ---- noise ---- */

uint32_t Hash(int x, int y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

double Lattice(int x, int y, int period, uint32_t seed)
{
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    return (Hash(x, y, seed) & 0xFFFF) / 65535.0;
}

double Smooth(double t)
{
    return t * t * (3 - 2 * t);
}

/* Value noise that tiles with Period cells across the texture. */
double Noise(double u, double v, int period, uint32_t seed)
{
    double x = u * period, y = v * period;
    int    x0 = (int)floor(x), y0 = (int)floor(y);
    double fx = Smooth(x - x0), fy = Smooth(y - y0);
    double a = Lattice(x0, y0, period, seed), b = Lattice(x0 + 1, y0, period, seed);
    double c = Lattice(x0, y0 + 1, period, seed), d = Lattice(x0 + 1, y0 + 1, period, seed);
    return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

/* Octaves of noise, 0-1, tiling. */
double Fractal(double u, double v, int period, int octaves, uint32_t seed)
{
    double sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; o++) {
        sum += Noise(u, v, period << o, seed + (uint32_t)o) * weight;
        total += weight;
        weight *= 0.5;
    }
    return sum / total;
}

double Clamp(double x)
{
    return x < 0 ? 0 : x > 1 ? 1 : x;
}

/* ---- palettes ---- */

struct Rgb {
    double r, g, b;
};

Rgb Mix(Rgb a, Rgb b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

/* A ramp through the given colours, evenly spaced. */
Rgb Ramp(const std::vector<Rgb> &stops, double t)
{
    t = Clamp(t) * (double)(stops.size() - 1);
    size_t i = (size_t)t;
    if (i + 1 >= stops.size())
        return stops.back();
    return Mix(stops[i], stops[i + 1], t - (double)i);
}

/* One material's part of the palette: entries First..Last along Stops. */
struct Part {
    int              first, last;
    std::vector<Rgb> stops;
};

struct Texture {
    std::string                                 name;
    int                                         size;
    std::vector<Part>                           parts;
    /* Which part and where along its ramp (0-1) pixel (u, v) lies. */
    std::function<void(double, double, int &, double &)> shade;
};

bool Write(const std::string &dir, const Texture &t)
{
    std::vector<uint8_t> palette(768, 0), pixels;
    for (const Part &p : t.parts)
        for (int i = p.first; i <= p.last; i++) {
            Rgb c = Ramp(p.stops, p.last > p.first ? (double)(i - p.first) / (p.last - p.first) : 0);
            palette[(size_t)i * 3] = (uint8_t)lround(Clamp(c.r) * 255);
            palette[(size_t)i * 3 + 1] = (uint8_t)lround(Clamp(c.g) * 255);
            palette[(size_t)i * 3 + 2] = (uint8_t)lround(Clamp(c.b) * 255);
        }
    for (int y = 0; y < t.size; y++)
        for (int x = 0; x < t.size; x++) {
            int    part = 0;
            double along = 0;
            t.shade((x + 0.5) / t.size, (y + 0.5) / t.size, part, along);
            if (part < 0) {
                pixels.push_back(255);          /* a hole */
                continue;
            }
            const Part &p = t.parts[(size_t)part];
            pixels.push_back((uint8_t)(p.first + lround(Clamp(along) * (p.last - p.first))));
        }
    std::vector<uint8_t> png;
    if (!texsource::Png_Encode(t.size, t.size, 1, 8, pixels.data(), palette.data(), 256, png))
        return false;
    std::string path = dir + "/" + t.name + ".png";
    FILE       *f = fopen(path.c_str(), "wb");
    bool        ok = f && fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f && fclose(f) != 0)
        ok = false;
    if (ok)
        printf("%s: %dx%d, %zu bytes\n", path.c_str(), t.size, t.size, png.size());
    return ok;
}

/* ---- materials ---- */

/* Rows of bricks, every other row shifted by half a brick; mortar between. */
void Brick(double u, double v, int &part, double &along)
{
    const int rows = 8, columns = 4;
    double    y = v * rows;
    int       row = (int)y;
    double    x = u * columns + (row & 1) * 0.5;
    int       column = (int)floor(x);
    double    fx = x - column, fy = y - row;
    double    edge = fmin(fmin(fx, 1 - fx) * 2.2, fmin(fy, 1 - fy));
    double    grain = Fractal(u, v, 16, 3, 7);
    if (edge < 0.09) {
        part = 1;
        along = 0.3 + grain * 0.6;
        return;
    }
    double tone = (Hash(column & 3, row, 11) & 255) / 255.0;      /* each brick its own shade */
    part = 0;
    along = 0.25 + 0.35 * tone + 0.4 * grain - (edge < 0.16 ? 0.2 : 0);
}

/* Large irregular stone blocks: cells of a rough grid, their seams dark. */
void Stone(double u, double v, int &part, double &along)
{
    const int rows = 4;
    double    y = v * rows;
    int       row = (int)y;
    double    x = u * 2 + (row & 1) * 0.37;
    int       column = (int)floor(x);
    double    fx = x - column, fy = y - row;
    double    edge = fmin(fmin(fx, 1 - fx) * 2, fmin(fy, 1 - fy));
    double    grain = Fractal(u, v, 8, 4, 23);
    double    tone = (Hash(column & 1, row, 5) & 255) / 255.0;
    part = 0;
    along = 0.3 + 0.2 * tone + 0.5 * grain;
    if (edge < 0.05)
        along *= 0.35;
    else if (edge < 0.1)
        along *= 0.7;
}

/* A steel plate with a raised border, rivets and scratches. */
void Metal(double u, double v, int &part, double &along)
{
    double scratches = Fractal(u * 1, v * 0.05 + u * 0.02, 32, 2, 31);
    double base = 0.45 + 0.2 * Fractal(u, v, 4, 3, 37) + 0.15 * scratches;
    double border = fmin(fmin(u, 1 - u), fmin(v, 1 - v));
    part = 0;
    along = base;
    if (border < 0.03)
        along = 0.15;
    else if (border < 0.07)
        along = base + 0.25 * (u + v < 1 ? 1 : -0.6);           /* lit from the top left */
    for (double cx : { 0.12, 0.88 })
        for (double cy : { 0.12, 0.88 }) {
            double d = hypot(u - cx, v - cy);
            if (d < 0.035)
                along = 0.95 - (u - cx + v - cy) * 8;
            else if (d < 0.045)
                along = 0.2;
        }
}

/* Planks along u with grain, knots and dark joints. */
void Wood(double u, double v, int &part, double &along)
{
    const int planks = 4;
    double    y = v * planks;
    int       plank = (int)y;
    double    fy = y - plank;
    double    shift = (Hash(plank, 0, 41) & 255) / 255.0;
    /* Grain runs along the plank: noise stretched along u bends the rings. */
    double    ring = sin(6.2831853 * (fy * 2.5 + 2.2 * Fractal(u + shift, v * 4, 2, 3, 43))) * 0.5 + 0.5;
    double    tone = (Hash(plank, 1, 47) & 255) / 255.0;
    part = 0;
    along = 0.3 + 0.2 * tone + 0.3 * ring * ring + 0.15 * Fractal(u, v * 8, 8, 2, 53);
    if (fy < 0.05 || fy > 0.95)
        along = 0.08;
    double joint = fmod(u + shift, 1.0);
    if (joint < 0.012)
        along = 0.08;
}

/* Square floor tiles with grout, two tones in a checker. */
void FloorTile(double u, double v, int &part, double &along)
{
    const int tiles = 4;
    double    x = u * tiles, y = v * tiles;
    int       tx = (int)x, ty = (int)y;
    double    fx = x - tx, fy = y - ty;
    double    edge = fmin(fmin(fx, 1 - fx), fmin(fy, 1 - fy));
    double    grain = Fractal(u, v, 16, 3, 61);
    if (edge < 0.045) {
        part = 1;
        along = 0.3 + 0.5 * grain;
        return;
    }
    part = 0;
    along = ((tx + ty) & 1 ? 0.55 : 0.3) + 0.25 * grain + (edge < 0.09 && fx + fy < 1 ? 0.12 : 0);
}

/* Ripples of light on deep water. */
void Water(double u, double v, int &part, double &along)
{
    double a = Fractal(u, v, 4, 4, 71), b = Fractal(u + 0.31, v + 0.17, 8, 3, 73);
    double caustic = 1 - fabs(a - b) * 6;
    part = 0;
    along = 0.25 + 0.35 * a + 0.4 * Clamp(caustic) * Clamp(caustic);
}

/* Dark crust over glowing cracks. */
void Lava(double u, double v, int &part, double &along)
{
    double a = Fractal(u, v, 4, 5, 83);
    double crack = 1 - fabs(a - 0.5) * 9;
    part = 0;
    along = 0.15 + 0.25 * Fractal(u, v, 16, 2, 89) + 0.7 * Clamp(crack);
}

/* A grate of crossed bars with holes between them (palette index 255). */
void Grate(double u, double v, int &part, double &along)
{
    const int bars = 4;
    double    fx = u * bars - floor(u * bars), fy = v * bars - floor(v * bars);
    bool      barX = fx < 0.22, barY = fy < 0.22;
    if (!barX && !barY) {
        part = -1;
        return;
    }
    part = 0;
    along = 0.35 + 0.3 * Fractal(u, v, 8, 2, 97) + (barX ? 0.25 * (0.11 - fx) * 9 : 0.25 * (0.11 - fy) * 9);
}

/* Window glass: a pale tint with soft diagonal streaks and a frame. */
void Glass(double u, double v, int &part, double &along)
{
    double streak = sin((u + v) * 6.2831853 * 2 + Fractal(u, v, 4, 2, 113) * 3) * 0.5 + 0.5;
    double border = fmin(fmin(u, 1 - u), fmin(v, 1 - v));
    part = 0;
    along = border < 0.04 ? 0.1 : 0.55 + 0.35 * streak * streak;
}

/* Sky: a gradient from the horizon up, with soft clouds. Up is the top of
   the side faces; Height 0 the horizon. */
double Clouds(double u, double v, uint32_t seed)
{
    double c = Fractal(u, v, 4, 5, seed);
    return Clamp((c - 0.45) * 3);
}

}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: lantern-texgen DIR\n");
        return 2;
    }
    const Rgb mortar[] = { { 0.30, 0.29, 0.27 }, { 0.62, 0.60, 0.56 } };
    std::vector<Texture> textures = {
        { "brick", 64, { { 0, 191, { { 0.30, 0.11, 0.07 }, { 0.58, 0.25, 0.16 }, { 0.80, 0.48, 0.34 } } },
                         { 192, 254, { mortar[0], mortar[1] } } }, Brick },
        { "stone", 64, { { 0, 254, { { 0.12, 0.12, 0.13 }, { 0.42, 0.42, 0.40 }, { 0.74, 0.72, 0.66 } } } }, Stone },
        { "metal", 64, { { 0, 254, { { 0.10, 0.12, 0.14 }, { 0.42, 0.46, 0.50 }, { 0.86, 0.89, 0.92 } } } }, Metal },
        { "wood", 64, { { 0, 254, { { 0.13, 0.07, 0.03 }, { 0.45, 0.27, 0.12 }, { 0.75, 0.55, 0.32 } } } }, Wood },
        { "floor", 64, { { 0, 191, { { 0.25, 0.22, 0.18 }, { 0.55, 0.48, 0.38 }, { 0.85, 0.80, 0.70 } } },
                         { 192, 254, { { 0.15, 0.14, 0.12 }, { 0.35, 0.33, 0.30 } } } }, FloorTile },
        { "*water", 64, { { 0, 254, { { 0.02, 0.12, 0.30 }, { 0.08, 0.35, 0.60 }, { 0.65, 0.90, 1.00 } } } }, Water },
        { "*lava", 64, { { 0, 254, { { 0.10, 0.03, 0.02 }, { 0.55, 0.08, 0.02 }, { 1.00, 0.55, 0.05 },
                                    { 1.00, 0.95, 0.55 } } } }, Lava },
        { "window", 32, { { 0, 254, { { 0.20, 0.26, 0.30 }, { 0.62, 0.80, 0.90 }, { 0.92, 0.97, 1.00 } } } },
          Glass },
        { "{grate", 64, { { 0, 254, { { 0.15, 0.16, 0.17 }, { 0.55, 0.57, 0.58 } } } }, Grate },
    };
    /* The sky box: four sides fading from the horizon to the zenith's
       blue, the top clouds on blue, the bottom a hazy ground. */
    const std::vector<Rgb> skyRamp = { { 0.15, 0.30, 0.65 }, { 0.45, 0.62, 0.88 }, { 0.85, 0.88, 0.92 },
                                       { 1.0, 1.0, 1.0 } };
    const char *const sides[] = { "sky_west", "sky_east", "sky_north", "sky_south" };
    for (int s = 0; s < 4; s++)
        textures.push_back({ sides[s], 64, { { 0, 254, skyRamp } }, [s](double u, double v, int &part, double &along) {
            part = 0;
            double height = 1 - v;          /* the top row meets the zenith */
            along = 0.62 - 0.55 * height + 0.35 * Clouds(u, v * 0.5, 101 + (uint32_t)s) * (1 - height * 0.5);
        } });
    textures.push_back({ "sky_up", 64, { { 0, 254, skyRamp } }, [](double u, double v, int &part, double &along) {
        part = 0;
        along = 0.1 + 0.8 * Clouds(u, v, 107);
    } });
    textures.push_back({ "sky_down", 64, { { 0, 254, { { 0.20, 0.22, 0.20 }, { 0.50, 0.55, 0.58 } } } },
                         [](double u, double v, int &part, double &along) {
                             part = 0;
                             along = 0.3 + 0.5 * Fractal(u, v, 8, 4, 109);
                         } });
    for (const Texture &t : textures)
        if (!Write(argv[1], t)) {
            fprintf(stderr, "lantern-texgen: cannot write %s/%s.png\n", argv[1], t.name.c_str());
            return 1;
        }
    return 0;
}
