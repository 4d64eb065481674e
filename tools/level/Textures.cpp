/*
 * Textures.cpp - texture infos, texture pixels, palettes and the sky.
 *
 * A texture is looked for in the texture directory as NAME.lnbm, NAME.bmp
 * or NAME.tga (read through the engine's bitmap readers) and stored as
 * 24-bit RGB, the only pixel layouts (beside 32-bit) the engine reads from
 * a level; a texture that is not found becomes a generated checker pattern
 * with a warning.  A palettised source keeps its palette: it is written to
 * the palettes chunk (once for textures that share it) and named by the
 * texture's PaletteIndex, its pixels the palette's colours.  Palette 0, a
 * grey ramp, serves every other texture.
 */
#include "Level.h"

#include "Bitmap/Bitmap.h"
#include "Bitmap/Palette.h"
#include "Bitmap/PixelFormat.h"
#include "VFile/VFile.h"
#include "World/Lbspfile.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace level {

namespace {

constexpr int CHECKER_SIZE = 64;
constexpr int CHECKER_CELL = 8;
constexpr int TEXTURE_SIDE_MAX = 4096;
constexpr uint8_t TEXDATA_24BIT = 9;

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

/* The source's own palette as 256 RGB triples (unused entries black),
   when its pixels are palette indices. */
bool SourcePalette(Bitmap *b, std::vector<uint8_t> &palette)
{
    BitmapInfo info;
    if (!Bitmap_GetInfo(b, &info, nullptr) || info.Format != PIXFMT_8BIT_PAL)
        return false;
    Palette *p = Bitmap_GetPalette(b);
    int32_t  size = p ? Palette_GetSize(p) : 0;
    if (size <= 0 || size > 256)
        return false;
    palette.assign(BSP_PALETTE_BYTES, 0);
    return Palette_GetData(p, palette.data(), PIXFMT_24BIT_RGB, size) != 0;
}

/* Reads DIR/NAME with one of the bitmap extensions as 24-bit RGB, and its
   palette when it has one (else palette is left empty). */
bool LoadTexture(const std::string &dir, const std::string &name, int &width, int &height,
                 std::vector<uint8_t> &data, std::vector<uint8_t> &palette)
{
    static const char *const extensions[] = { ".lnbm", ".bmp", ".tga" };
    for (const char *ext : extensions) {
        std::string path = dir + "/" + name + ext;
        VFSFile    *file = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, path.c_str(), nullptr, VFS_MODE_READ);
        if (!file)
            continue;
        Bitmap *b = Bitmap_CreateFromFile(file);
        VFS_Close(file);
        if (!b)
            continue;
        Bitmap *view = nullptr;
        bool    ok = false;
        width = Bitmap_Width(b);
        height = Bitmap_Height(b);
        if (width > 0 && height > 0 && width <= TEXTURE_SIDE_MAX && height <= TEXTURE_SIDE_MAX &&
            Bitmap_ReadLockFormat(b, &view, 0, 0, PIXFMT_24BIT_RGB, 0, 0)) {
            BitmapInfo info;
            Bitmap_GetInfo(view, &info, nullptr);
            const uint8_t *bits = (const uint8_t *)Bitmap_GetBits(view);
            for (int y = 0; y < height; y++)
                data.insert(data.end(), bits + (size_t)y * info.Stride * 3,
                            bits + (size_t)y * info.Stride * 3 + (size_t)width * 3);
            Bitmap_Unlock(view, 0);
            ok = true;
            if (!SourcePalette(b, palette))
                palette.clear();
        }
        Bitmap_Destroy(&b);
        if (ok)
            return true;
    }
    return false;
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

BspTexture Texture(Level &level, const LevelOptions &o, const std::string &name, std::vector<uint8_t> &data,
                   std::vector<uint8_t> &palettes)
{
    BspTexture t;
    memset(&t, 0, sizeof(t));
    snprintf(t.Name, sizeof(t.Name), "%s", name.c_str());
    if (name.size() >= sizeof(t.Name))
        level.warnings.push_back("texture name \"" + name + "\" cut to " + std::to_string(sizeof(t.Name) - 1) +
                                 " characters");
    t.Offset = (int32_t)data.size();
    data.push_back(TEXDATA_24BIT);
    int width = 0, height = 0;
    std::vector<uint8_t> palette;
    if (o.textureDir.empty() || !LoadTexture(o.textureDir, name, width, height, data, palette)) {
        uint8_t colour[3];
        if (!o.textureDir.empty() && !NamedColour(name, colour))
            level.warnings.push_back("texture \"" + name + "\" not found: a checker pattern stands in");
        width = height = CHECKER_SIZE;
        Checker(name, data);
    }
    t.Width = width;
    t.Height = height;
    t.PaletteIndex = palette.empty() ? 0 : PaletteIndex(palettes, palette);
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

}

void Level_WriteTextures(Level &level, const LevelOptions &options, std::vector<BspTexInfo> &infos,
                         std::vector<BspTexture> &textures, std::vector<uint8_t> &data,
                         std::vector<uint8_t> &palettes, BspSky &sky, bool &hasSky)
{
    for (const TexInfo &t : level.textures.Infos()) {
        BspTexInfo out;
        memset(&out, 0, sizeof(out));
        out.UVec = { (float)t.uvec.x, (float)t.uvec.y, (float)t.uvec.z };
        out.VVec = { (float)t.vvec.x, (float)t.vvec.y, (float)t.vvec.z };
        out.ShiftU = (float)t.shift[0];
        out.ShiftV = (float)t.shift[1];
        out.DrawScaleU = (float)t.scale[0];
        out.DrawScaleV = (float)t.scale[1];
        /* The sky is drawn through its faces, never lit. */
        out.Flags = t.flags | ((t.flags & BSP_TEX_SKY) ? BSP_TEX_NO_LIGHTMAP : 0);
        out.Alpha = t.alpha;
        out.Texture = t.texture;
        infos.push_back(out);
    }
    Sky(level, sky);
    hasSky = true;
    palettes.resize(BSP_PALETTE_BYTES);
    for (int i = 0; i < 256; i++)
        palettes[(size_t)i * 3] = palettes[(size_t)i * 3 + 1] = palettes[(size_t)i * 3 + 2] = (uint8_t)i;
    for (const std::string &name : level.textures.Names())
        textures.push_back(Texture(level, options, name, data, palettes));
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
