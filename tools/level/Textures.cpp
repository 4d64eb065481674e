/*
 * Textures.cpp - texture infos, texture pixels, palettes and the sky.
 *
 * Textures are found by name through the tools' texture source (texture
 * folders, the map's folder, the WADs of the "wad" key) and stored as
 * 24-bit RGB, or as 32-bit ARGB when a truecolour picture has see-through
 * pixels: the two pixel layouts the engine reads from a level.  A texture
 * that is not found, or whose file is damaged, becomes a generated checker
 * pattern with a warning.  An 8-bit source keeps its palette: it is
 * written to the palettes chunk (once for textures that share it) and
 * named by the texture's PaletteIndex, its pixels the palette's colours.
 * Palette 0, a grey ramp, serves every other texture.
 */
#include "Level.h"

#include "Bitmap/Bitmap.h"
#include "Bitmap/Palette.h"
#include "Bitmap/PixelFormat.h"
#include "VFile/VFile.h"
#include "World/Lbspfile.h"
#include "World/WBitmap.h"

#include "TexSource.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <memory>

namespace level {

namespace {

constexpr int CHECKER_SIZE = 64;
constexpr int CHECKER_CELL = 8;
constexpr int TEXTURE_SIDE_MAX = 2048;
constexpr uint8_t TEXDATA_24BIT = 9;
constexpr uint8_t TEXDATA_32BIT = BSP_TEXDATA_32BIT;

/* The colour a name ending in "_rrggbb" asks for. */
bool NamedColour(const std::string &name, uint8_t colour[3])
{
    const size_t digits = 6;
    if (name.size() < digits + 1 || name[name.size() - digits - 1] != '_')
        return false;
    unsigned value = 0;
    for (size_t i = name.size() - digits; i < name.size(); i++) {
        if (!isxdigit((unsigned char)name[i]))
            return false;
        value = value * 16 + (unsigned)(isdigit((unsigned char)name[i]) ? name[i] - '0' : tolower(name[i]) - 'a' + 10);
    }
    colour[0] = (uint8_t)(value >> 16);
    colour[1] = (uint8_t)(value >> 8);
    colour[2] = (uint8_t)value;
    return true;
}

/* A checker tinted by the name, so different missing textures differ; a
   named colour keeps its hue in both kinds of cell. */
void Checker(const std::string &name, std::vector<uint8_t> &data)
{
    uint32_t hash = 2166136261u;
    for (char c : name)
        hash = (hash ^ (uint8_t)c) * 16777619u;
    uint8_t tint[3] = { (uint8_t)(128 + (hash & 127)), (uint8_t)(128 + ((hash >> 8) & 127)),
                        (uint8_t)(128 + ((hash >> 16) & 127)) };
    int darkNum = 1, darkDen = 3;
    if (NamedColour(name, tint))
        darkNum = 3, darkDen = 4;
    for (int y = 0; y < CHECKER_SIZE; y++)
        for (int x = 0; x < CHECKER_SIZE; x++) {
            bool dark = ((x / CHECKER_CELL) + (y / CHECKER_CELL)) & 1;
            for (int k = 0; k < 3; k++)
                data.push_back(dark ? (uint8_t)(tint[k] * darkNum / darkDen) : tint[k]);
        }
}

/* The index of Palette in the palettes chunk, added when new. */
int32_t PaletteIndex(std::vector<uint8_t> &palettes, const std::vector<uint8_t> &palette)
{
    size_t count = palettes.size() / BSP_PALETTE_BYTES;
    for (size_t i = 0; i < count; i++)
        if (memcmp(palettes.data() + i * BSP_PALETTE_BYTES, palette.data(), BSP_PALETTE_BYTES) == 0)
            return (int32_t)i;
    palettes.insert(palettes.end(), palette.begin(), palette.end());
    return (int32_t)count;
}

/* Halves Picture (2x2 box filter) until both sides are at most
   TEXTURE_SIDE_MAX; the driver refuses larger textures. */
int ShrinkToLimit(texsource::Picture &p)
{
    int factor = 1;
    p.ToRgba();
    while (p.width > TEXTURE_SIDE_MAX || p.height > TEXTURE_SIDE_MAX) {
        int w = p.width / 2, h = p.height / 2;
        std::vector<uint8_t> half((size_t)w * h * 4);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int k = 0; k < 4; k++) {
                    const uint8_t *s = &p.rgba[((size_t)(2 * y) * p.width + 2 * x) * 4 + k];
                    size_t         row = (size_t)p.width * 4;
                    half[((size_t)y * w + x) * 4 + k] = (uint8_t)((s[0] + s[4] + s[row] + s[row + 4] + 2) / 4);
                }
        p.rgba.swap(half);
        p.width = w;
        p.height = h;
        factor *= 2;
    }
    return factor;
}

/* The picture in the engine's texture layout: 8-bit pictures as their
   palette's colours (a "{" name keys out index 255), truecolour pictures
   as 24-bit RGB, or 32-bit ARGB when some pixel is see-through. */
void StorePicture(const std::string &name, const texsource::Picture &p, std::vector<uint8_t> &data)
{
    const uint8_t key[3] = { (uint8_t)(WBITMAP_KEY_COLOR >> 16), (uint8_t)(WBITMAP_KEY_COLOR >> 8),
                             (uint8_t)WBITMAP_KEY_COLOR };
    size_t count = (size_t)p.width * p.height;
    if (p.paletted) {
        bool keyed = !name.empty() && name[0] == '{';
        data.push_back(TEXDATA_24BIT);
        for (size_t i = 0; i < count; i++) {
            uint8_t        index = p.indices[i];
            const uint8_t *c = &p.palette[(size_t)index * 3];
            uint8_t        rgb[3] = { c[0], c[1], c[2] };
            if (keyed && index == 255)
                memcpy(rgb, key, 3);
            else if (keyed && memcmp(rgb, key, 3) == 0)
                rgb[2] ^= 1;            /* a real colour must not read as the key */
            data.insert(data.end(), rgb, rgb + 3);
        }
        return;
    }
    if (p.HasAlpha()) {
        data.push_back(TEXDATA_32BIT);
        for (size_t i = 0; i < count; i++) {
            const uint8_t *c = &p.rgba[i * 4];
            uint8_t        argb[4] = { c[2], c[1], c[0], c[3] };     /* the value A:R:G:B, little-endian */
            data.insert(data.end(), argb, argb + 4);
        }
        return;
    }
    data.push_back(TEXDATA_24BIT);
    for (size_t i = 0; i < count; i++)
        data.insert(data.end(), &p.rgba[i * 4], &p.rgba[i * 4 + 3]);
}

BspTexture Texture(Level &level, texsource::TextureSource *source, bool warnMissing, const std::string &name,
                   std::vector<uint8_t> &data, std::vector<uint8_t> &palettes, double &scale)
{
    BspTexture t;
    memset(&t, 0, sizeof(t));
    snprintf(t.Name, sizeof(t.Name), "%s", name.c_str());
    if (name.size() >= sizeof(t.Name))
        level.warnings.push_back("texture name \"" + name + "\" cut to " + std::to_string(sizeof(t.Name) - 1) +
                                 " characters");
    t.Offset = (int32_t)data.size();
    scale = 1;
    texsource::Picture  picture;
    std::string         from, message;
    texsource::Lookup   found = source ? source->Find(name, picture, from, message) : texsource::LOOKUP_MISSING;
    /* NAME_rrggbb falls back on NAME's picture, then on its colour. */
    uint8_t colour[3];
    if (found == texsource::LOOKUP_MISSING && source && NamedColour(name, colour))
        found = source->Find(name.substr(0, name.size() - 7), picture, from, message);
    if (found == texsource::LOOKUP_FOUND) {
        if (picture.width > TEXTURE_SIDE_MAX || picture.height > TEXTURE_SIDE_MAX) {
            int was[2] = { picture.width, picture.height };
            scale = ShrinkToLimit(picture);
            level.warnings.push_back("texture \"" + name + "\" (" + from + ") of " + std::to_string(was[0]) + "x" +
                                     std::to_string(was[1]) + " pixels scaled to " + std::to_string(picture.width) +
                                     "x" + std::to_string(picture.height) + ", the largest a driver takes");
        }
        StorePicture(name, picture, data);
        t.Width = picture.width;
        t.Height = picture.height;
        t.PaletteIndex = picture.paletted ? PaletteIndex(palettes, picture.palette) : 0;
        return t;
    }
    if (found == texsource::LOOKUP_DAMAGED)
        level.warnings.push_back("texture \"" + name + "\": " + message + ": a checker pattern stands in");
    else if (source && warnMissing && !NamedColour(name, colour))
        level.warnings.push_back("texture \"" + name + "\" not found: a checker pattern stands in");
    data.push_back(TEXDATA_24BIT);
    t.Width = t.Height = CHECKER_SIZE;
    Checker(name, data);
    t.PaletteIndex = 0;
    return t;
}

void Sky(Level &level, BspSky &sky)
{
    static const char *const keys[BSP_SKY_FACES] = { "sky_up", "sky_down", "sky_west",
                                                     "sky_east", "sky_north", "sky_south" };
    const MapEntity &world = level.map.entities[0];
    double x = 0, y = 0, z = 1;
    sscanf(world.Value("skyaxis").c_str(), "%lf %lf %lf", &x, &y, &z);
    V3 axis = FromMapAxes({ x, y, z });
    sky.Axis = { (float)axis.x, (float)axis.y, (float)axis.z };
    sky.Speed = (float)atof(world.Value("skyspeed").c_str());
    sky.Scale = world.Has("skyscale") ? (float)atof(world.Value("skyscale").c_str()) : 1.0f;
    for (int i = 0; i < BSP_SKY_FACES; i++)
        sky.Textures[i] = world.Has(keys[i]) ? level.textures.Texture(world.Value(keys[i])) : -1;
}

/* Where the level's textures come from: the user's folders, the map's
   folder, the WADs of the "wad" key; null when there is nowhere to look. */
std::unique_ptr<texsource::TextureSource> MakeSource(Level &level, const LevelOptions &o, bool &warnMissing)
{
    texsource::SourceOptions s;
    if (!o.textureDir.empty())
        s.folders.push_back(o.textureDir);
    s.folders.insert(s.folders.end(), o.textureDirs.begin(), o.textureDirs.end());
    s.wadKey = level.map.entities[0].Value("wad");
    s.palettePath = o.palettePath;
    if (!o.mapPath.empty()) {
        size_t slash = o.mapPath.rfind('/');
        s.mapDir = slash == std::string::npos ? "." : o.mapPath.substr(0, slash ? slash : 1);
        std::string file = slash == std::string::npos ? o.mapPath : o.mapPath.substr(slash + 1);
        size_t dot = file.rfind('.');
        s.mapName = dot == std::string::npos ? file : file.substr(0, dot);
    }
    /* Without any place named for textures the checkers are expected. */
    warnMissing = !s.folders.empty() || !s.wadKey.empty();
    if (s.folders.empty() && s.wadKey.empty() && s.mapDir.empty())
        return nullptr;
    std::vector<std::string> *warnings = &level.warnings;
    return std::make_unique<texsource::TextureSource>(s, [warnings](const std::string &w) { warnings->push_back(w); });
}

}

void Level_WriteTextures(Level &level, const LevelOptions &options, std::vector<BspTexInfo> &infos,
                         std::vector<BspTexture> &textures, std::vector<uint8_t> &data,
                         std::vector<uint8_t> &palettes, BspSky &sky, bool &hasSky)
{
    Sky(level, sky);
    hasSky = true;
    palettes.resize(BSP_PALETTE_BYTES);
    for (int i = 0; i < 256; i++)
        palettes[(size_t)i * 3] = palettes[(size_t)i * 3 + 1] = palettes[(size_t)i * 3 + 2] = (uint8_t)i;
    bool warnMissing = false;
    std::unique_ptr<texsource::TextureSource> source = MakeSource(level, options, warnMissing);
    std::vector<double> scales;
    for (const std::string &name : level.textures.Names()) {
        double scale = 1;
        textures.push_back(Texture(level, source.get(), warnMissing, name, data, palettes, scale));
        scales.push_back(scale);
    }
    for (const TexInfo &t : level.textures.Infos()) {
        BspTexInfo out;
        memset(&out, 0, sizeof(out));
        /* A texture scaled down by k keeps its size on the faces: its
           coordinates shrink by k. */
        double k = t.texture >= 0 && (size_t)t.texture < scales.size() ? scales[(size_t)t.texture] : 1;
        out.UVec = { (float)t.uvec.x, (float)t.uvec.y, (float)t.uvec.z };
        out.VVec = { (float)t.vvec.x, (float)t.vvec.y, (float)t.vvec.z };
        out.ShiftU = (float)(t.shift[0] / k);
        out.ShiftV = (float)(t.shift[1] / k);
        out.DrawScaleU = (float)(t.scale[0] * k);
        out.DrawScaleV = (float)(t.scale[1] * k);
        /* The sky is drawn through its faces, never lit. */
        out.Flags = t.flags | ((t.flags & BSP_TEX_SKY) ? BSP_TEX_NO_LIGHTMAP : 0);
        out.Alpha = t.alpha;
        out.Texture = t.texture;
        infos.push_back(out);
    }
}

/* Entities in the binary layout: origins turned into engine axes, brush
   entities given their model number, type definitions passed through. */
void Level_WriteEntities(Level &level, std::vector<uint8_t> &data)
{
    auto put32 = [&](int32_t v) {
        uint8_t b[4];
        memcpy(b, &v, 4);
        data.insert(data.end(), b, b + 4);
    };
    auto putString = [&](const std::string &s) {
        put32((int32_t)s.size() + 1);
        data.insert(data.end(), s.begin(), s.end());
        data.push_back(0);
    };
    std::vector<int> modelOf(level.map.entities.size(), -1);
    for (size_t m = 1; m < level.models.size(); m++)
        modelOf[(size_t)level.models[m].entity] = (int)m;
    put32((int32_t)level.map.entities.size());
    for (size_t i = 0; i < level.map.entities.size(); i++) {
        const MapEntity &e = level.map.entities[i];
        bool typedefinition = e.Value("classname") == "%typedef%";
        bool addModel = modelOf[i] > 0 && !e.Has("Model");
        put32((int32_t)e.pairs.size() + (addModel ? 1 : 0));
        for (const auto &p : e.pairs) {
            putString(p.first);
            double x, y, z;
            std::string turned;
            if (!typedefinition && Entity_TurnAngles(e, p.first, p.second, turned))
                putString(turned);
            else if (!typedefinition && p.first == "origin" && sscanf(p.second.c_str(), "%lf %lf %lf", &x, &y, &z) == 3) {
                char text[96];
                V3   v = FromMapAxes({ x, y, z });
                snprintf(text, sizeof(text), "%g %g %g", v.x, v.y, v.z);
                putString(text);
            } else {
                putString(p.second);
            }
        }
        if (addModel) {
            putString("Model");
            std::string number = "*";
            number += std::to_string(modelOf[i]);
            putString(number);
        }
    }
}

}
