/*
 * LevelMaps.h - small ".map" texts made by the tests, and loading built
 * world files back through the engine's reader.
 */
#ifndef LANTERN_TESTS_LEVELMAPS_H
#define LANTERN_TESTS_LEVELMAPS_H

#include "Level.h"
#include "Support/ErrorLog.h"
#include "VFile/VFile.h"
#include "World/Lbspfile.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

/* A whole file as text; empty when it cannot be read. */
inline std::string ReadFileText(const std::string &path)
{
    std::string text;
    FILE       *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char   buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
        text.append(buffer, got);
    fclose(f);
    return text;
}

/* Builds each map and writes the level as Directory/PrefixN (seed corpora). */
inline void WriteBuiltLevels(const std::string &directory, const std::string &prefix,
                             const std::vector<std::string> &maps)
{
    int number = 0;
    for (const std::string &map : maps) {
        level::LevelResult r;
        if (!level::Level_Build(map, {}, r))
            continue;
        std::string name = directory + "/" + prefix + std::to_string(number++);
        FILE       *f    = fopen(name.c_str(), "wb");
        if (!f)
            continue;
        fwrite(r.bytes.data(), 1, r.bytes.size(), f);
        fclose(f);
    }
}

/* An axis-aligned box brush in map axes (Z up), original face form. */
inline std::string BoxBrush(double x0, double y0, double z0, double x1, double y1, double z1,
                            const std::string &texture = "wall", const std::string &trailing = "")
{
    /* For each outward normal, tangents a, b with a x b along it. */
    struct Face { double n[3], a[3], b[3]; };
    static const Face faces[6] = {
        { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } },  { { -1, 0, 0 }, { 0, 0, 1 }, { 0, 1, 0 } },
        { { 0, 1, 0 }, { 0, 0, 1 }, { 1, 0, 0 } },  { { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, 1 } },
        { { 0, 0, 1 }, { 1, 0, 0 }, { 0, 1, 0 } },  { { 0, 0, -1 }, { 0, 1, 0 }, { 1, 0, 0 } },
    };
    std::string out = "{\n";
    for (const Face &f : faces) {
        double c[3] = { f.n[0] > 0 ? x1 : x0, f.n[1] > 0 ? y1 : y0, f.n[2] > 0 ? z1 : z0 };
        char   line[256];
        snprintf(line, sizeof(line), "( %g %g %g ) ( %g %g %g ) ( %g %g %g ) %s 0 0 0 1 1%s\n",
                 c[0] + 64 * f.a[0], c[1] + 64 * f.a[1], c[2] + 64 * f.a[2], c[0], c[1], c[2],
                 c[0] + 64 * f.b[0], c[1] + 64 * f.b[1], c[2] + 64 * f.b[2], texture.c_str(),
                 trailing.empty() ? "" : (" " + trailing).c_str());
        out += line;
    }
    return out + "}\n";
}

/* A closed room: six walls of thickness 16 around the inside box. */
inline std::string RoomBrushes(double x0, double y0, double z0, double x1, double y1, double z1,
                               bool openEast = false)
{
    const double t = 16;
    std::string  s;
    s += BoxBrush(x0 - t, y0 - t, z0 - t, x1 + t, y1 + t, z0, "floor");
    s += BoxBrush(x0 - t, y0 - t, z1, x1 + t, y1 + t, z1 + t, "ceiling");
    s += BoxBrush(x0 - t, y0 - t, z0, x0, y1 + t, z1);
    if (!openEast)
        s += BoxBrush(x1, y0 - t, z0, x1 + t, y1 + t, z1);
    s += BoxBrush(x0, y0 - t, z0, x1, y0, z1);
    s += BoxBrush(x0, y1, z0, x1, y1 + t, z1);
    return s;
}

inline std::string PointEntity(const std::string &classname, double x, double y, double z,
                               const std::string &extra = "")
{
    char origin[96];
    snprintf(origin, sizeof(origin), "%g %g %g", x, y, z);
    return "{\n\"classname\" \"" + classname + "\"\n\"origin\" \"" + origin + "\"\n" + extra + "}\n";
}

inline std::string WorldSpawn(const std::string &brushes, const std::string &keys = "")
{
    return "{\n\"classname\" \"worldspawn\"\n" + keys + brushes + "}\n";
}

/* The classic test level: a 256 x 256 x 128 room with a player start
   near a corner. */
inline std::string SimpleRoom(const std::string &extraBrushes = "", const std::string &extraEntities = "")
{
    return WorldSpawn(RoomBrushes(-128, -128, 0, 128, 128, 128) + extraBrushes) +
           PointEntity("info_player_start", -96, 96, 32) + extraEntities;
}

/* Loads Bytes with Bsp_Load from a memory file; false leaves Data freed. */
inline bool LoadBytes(const std::vector<uint8_t> &bytes, BspData &data)
{
    VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
    memset(&data, 0, sizeof(data));
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
    if (!file)
        return false;
    bool ok = Bsp_Load(file, &data) != 0;
    VFS_Close(file);
    if (!ok)
        Bsp_Free(&data);
    return ok;
}

inline std::vector<uint8_t> WriteBytes(const BspData &data)
{
    VFSMemoryContext empty = { nullptr, 0 }, now;
    std::vector<uint8_t> bytes;
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &empty, VFS_MODE_CREATE);
    if (file && Bsp_Write(file, &data) && VFS_GetContext(file, &now, sizeof(now)))
        bytes.assign((uint8_t *)now.Data, (uint8_t *)now.Data + now.Size);
    if (file)
        VFS_Close(file);
    return bytes;
}

inline bool HasError(int32_t code, const char *context = nullptr)
{
    for (int i = 0; i < ErrorLog_GetCount(); i++) {
        int32_t     c;
        const char *text;
        ErrorLog_GetError(i, &c, &text);
        if (c == code && (!context || strstr(text, context)))
            return true;
    }
    return false;
}

/* Leaf of model 0 containing P (engine axes). */
inline const BspLeaf *LeafAt(const BspData &d, float x, float y, float z)
{
    int32_t n = d.Models[0].RootNode;
    while (n >= 0) {
        const Plane &p = d.Planes[d.Nodes[n].PlaneNum];
        float        dist = p.Normal.X * x + p.Normal.Y * y + p.Normal.Z * z - p.Dist;
        n = d.Nodes[n].Children[dist >= 0 ? 0 : 1];
    }
    return &d.Leaves[-(n + 1)];
}

/* Map axes to engine axes, as the builder converts. */
inline const BspLeaf *LeafAtMap(const BspData &d, float x, float y, float z)
{
    return LeafAt(d, x, z, -y);
}

#endif
