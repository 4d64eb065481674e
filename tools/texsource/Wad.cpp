/*
 * Wad.cpp - WAD2 and WAD3 archives of mip textures.
 *
 * Header: "WAD2" or "WAD3", the lump count and the directory's offset.
 * Directory entries of 32 bytes: offset, size on disk, size, type,
 * compression, two pad bytes and a 16-byte name.  A mip texture lump: a
 * 16-byte name, width, height and four offsets (from the lump's start) of
 * the full-size level and its halvings; a WAD3 texture then carries a
 * 16-bit colour count and that many RGB triples after the smallest level.
 * Every offset and size is checked against the lump and the file before
 * it is used; lumps of other types are skipped.
 */
#include "TexSource.h"

#include <ctype.h>
#include <string.h>

namespace texsource {

namespace {

constexpr size_t HEADER_BYTES = 12;
constexpr size_t ENTRY_BYTES = 32;
constexpr size_t NAME_BYTES = 16;
constexpr size_t MIPTEX_BYTES = 40;
constexpr uint8_t LUMP_PALETTE = 0x40;
constexpr uint8_t LUMP_WAD3_MIPTEX = 0x43;
constexpr uint8_t LUMP_WAD2_MIPTEX = 0x44;
constexpr int     MIP_LEVELS = 4;
constexpr uint32_t LUMP_COUNT_MAX = 1u << 16;

uint32_t Get32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void Put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back((uint8_t)(v >> (8 * i)));
}

std::string Name(const uint8_t *p)
{
    size_t n = 0;
    while (n < NAME_BYTES && p[n])
        n++;
    return std::string((const char *)p, n);
}

/* Offset + Count lies inside Size, without overflow. */
bool Inside(uint64_t offset, uint64_t count, uint64_t size)
{
    return offset <= size && count <= size - offset;
}

bool ReadMipTex(const uint8_t *lump, uint32_t size, bool wad3, WadTexture &t, std::string &why)
{
    if (size < MIPTEX_BYTES) {
        why = "its header is cut short";
        return false;
    }
    uint32_t w = Get32(lump + 16), h = Get32(lump + 20), first = Get32(lump + 24);
    if (w == 0 || h == 0 || w > (uint32_t)PICTURE_SIDE_MAX || h > (uint32_t)PICTURE_SIDE_MAX) {
        why = "its size " + std::to_string(w) + "x" + std::to_string(h) + " is not a texture's";
        return false;
    }
    if (!Inside(first, (uint64_t)w * h, size)) {
        why = "its pixels lie outside the lump";
        return false;
    }
    t.width = (int)w;
    t.height = (int)h;
    t.indices.assign(lump + first, lump + first + (size_t)w * h);
    t.palette.clear();
    if (!wad3)
        return true;
    /* The palette follows the smallest level. */
    uint32_t last = Get32(lump + 24 + 4 * (MIP_LEVELS - 1));
    uint64_t lastBytes = (uint64_t)(w >> 3 ? w >> 3 : 1) * (h >> 3 ? h >> 3 : 1);
    uint64_t at = (uint64_t)last + lastBytes;
    if (!Inside(last, lastBytes, size) || !Inside(at, 2, size)) {
        why = "its palette lies outside the lump";
        return false;
    }
    uint32_t colours = (uint32_t)lump[at] | (uint32_t)lump[at + 1] << 8;
    if (colours == 0 || colours > 256 || !Inside(at + 2, (uint64_t)colours * 3, size)) {
        why = "its palette of " + std::to_string(colours) + " colours does not fit";
        return false;
    }
    t.palette.assign(PALETTE_BYTES, 0);
    memcpy(t.palette.data(), lump + at + 2, (size_t)colours * 3);
    return true;
}

}

bool Wad_Read(const uint8_t *data, size_t size, Wad &out, std::string &error)
{
    out = Wad();
    if (size < HEADER_BYTES || memcmp(data, "WAD", 3) != 0 || (data[3] != '2' && data[3] != '3')) {
        error = "not a WAD2 or WAD3 file";
        return false;
    }
    out.version = data[3] - '0';
    uint32_t count = Get32(data + 4), directory = Get32(data + 8);
    if (count > LUMP_COUNT_MAX || !Inside(directory, (uint64_t)count * ENTRY_BYTES, size)) {
        error = "damaged WAD: its directory of " + std::to_string(count) + " entries lies outside the file";
        return false;
    }
    /* A real WAD stores each picture once: entries that share bytes could
       make a small file ask for terabytes of pixels. */
    uint64_t pixels = 0;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *e = data + directory + (size_t)i * ENTRY_BYTES;
        uint32_t       at = Get32(e), bytes = Get32(e + 4);
        uint8_t        type = e[12], compression = e[13];
        std::string    name = Name(e + 16);
        bool           mip = type == (out.version == 3 ? LUMP_WAD3_MIPTEX : LUMP_WAD2_MIPTEX);
        if (!mip && type != LUMP_PALETTE)
            continue;
        if (!Inside(at, bytes, size)) {
            error = "damaged WAD: lump \"" + name + "\" lies outside the file";
            return false;
        }
        if (compression != 0) {
            error = "damaged WAD: lump \"" + name + "\" is compressed";
            return false;
        }
        if (type == LUMP_PALETTE) {
            if (bytes >= PALETTE_BYTES)
                out.palette.assign(data + at, data + at + PALETTE_BYTES);
            continue;
        }
        WadTexture  t;
        std::string why;
        t.name = name;
        if (!ReadMipTex(data + at, bytes, out.version == 3, t, why)) {
            error = "damaged WAD: texture \"" + name + "\": " + why;
            return false;
        }
        pixels += t.indices.size();
        if (pixels > size) {
            error = "damaged WAD: its textures share bytes";
            return false;
        }
        out.textures.push_back(std::move(t));
    }
    return true;
}

std::vector<uint8_t> Wad_Write(int version, const std::vector<WadTexture> &textures)
{
    std::vector<uint8_t> out = { 'W', 'A', 'D', (uint8_t)('0' + version) };
    Put32(out, (uint32_t)textures.size());
    Put32(out, 0);                      /* the directory's offset, set at the end */
    std::vector<uint8_t> directory;
    for (const WadTexture &t : textures) {
        size_t start = out.size();
        uint8_t name[NAME_BYTES] = {};
        memcpy(name, t.name.data(), t.name.size() < NAME_BYTES - 1 ? t.name.size() : NAME_BYTES - 1);
        out.insert(out.end(), name, name + NAME_BYTES);
        Put32(out, (uint32_t)t.width);
        Put32(out, (uint32_t)t.height);
        uint32_t offset = MIPTEX_BYTES;
        for (int level = 0; level < MIP_LEVELS; level++) {
            Put32(out, offset);
            int w = t.width >> level, h = t.height >> level;
            offset += (uint32_t)((w ? w : 1) * (h ? h : 1));
        }
        for (int level = 0; level < MIP_LEVELS; level++) {
            int w = t.width >> level, h = t.height >> level;
            for (int y = 0; y < (h ? h : 1); y++)
                for (int x = 0; x < (w ? w : 1); x++)
                    out.push_back(t.indices[(size_t)(y << level) * t.width + (size_t)(x << level)]);
        }
        if (version == 3) {
            out.push_back(0);
            out.push_back(1);           /* 256 colours */
            std::vector<uint8_t> palette = t.palette;
            palette.resize(PALETTE_BYTES, 0);
            out.insert(out.end(), palette.begin(), palette.end());
            out.push_back(0);
            out.push_back(0);
        }
        Put32(directory, (uint32_t)start);
        Put32(directory, (uint32_t)(out.size() - start));
        Put32(directory, (uint32_t)(out.size() - start));
        directory.push_back(version == 3 ? LUMP_WAD3_MIPTEX : LUMP_WAD2_MIPTEX);
        directory.insert(directory.end(), 3, 0);
        directory.insert(directory.end(), name, name + NAME_BYTES);
    }
    uint32_t at = (uint32_t)out.size();
    for (int i = 0; i < 4; i++)
        out[8 + (size_t)i] = (uint8_t)(at >> (8 * i));
    out.insert(out.end(), directory.begin(), directory.end());
    return out;
}

std::vector<uint8_t> Palette_GreyRamp()
{
    std::vector<uint8_t> p(PALETTE_BYTES);
    for (size_t i = 0; i < 256; i++)
        p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = (uint8_t)i;
    return p;
}

}
