/*
 * Source.cpp - finding a texture by name in folders and WADs.
 *
 * Names and WAD paths come from the map, which may come from anywhere: a
 * name with an absolute path or a ".." part is never looked up, and a
 * file found is taken only when its real path (symbolic links followed)
 * still lies inside the folder it was looked up in and it is a regular
 * file of bounded size.  Only the user's own options (--textures,
 * --palette) name places outside the map's folder.
 */
#include "TexSource.h"

#include "Bitmap/Bitmap.h"
#include "Bitmap/Palette.h"
#include "VFile/VFile.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <fstream>

namespace texsource {

bool File_IsRegular(const std::string &path)
{
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool File_Read(const std::string &path, std::vector<uint8_t> &out, std::string &error)
{
    struct stat s;
    if (stat(path.c_str(), &s) != 0) {
        error = path + ": not found";
        return false;
    }
    if (!S_ISREG(s.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    if ((uint64_t)s.st_size > FILE_BYTES_MAX) {
        error = path + ": " + std::to_string((long long)s.st_size) + " bytes is more than a texture file may hold";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.resize((size_t)s.st_size);
    if (!in || !in.read((char *)out.data(), (std::streamsize)out.size())) {
        error = path + ": cannot be read";
        return false;
    }
    return true;
}

namespace {

std::string Lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

bool EndsWith(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && Lower(s.substr(s.size() - tail.size())) == tail;
}

/* A relative path without "." or ".." parts or empty parts. */
bool StaysInside(const std::string &relative)
{
    if (relative.empty() || relative[0] == '/' || relative.find('\\') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t      end = relative.find('/', start);
        std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

std::string RealPath(const std::string &path)
{
    char *real = realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string r = real;
    free(real);
    return r;
}

/* Folder/Relative when it exists and, symbolic links followed, lies inside
   Folder (or anywhere, for a Trusted folder the user named: links there
   are the user's own); "" otherwise. */
std::string InsideFolder(const std::string &folder, const std::string &relative, bool trusted = false)
{
    if (!StaysInside(relative))
        return std::string();
    std::string base = RealPath(folder.empty() ? "." : folder);
    std::string real = RealPath((folder.empty() ? "." : folder) + "/" + relative);
    if (base.empty() || real.empty())
        return std::string();
    if (!trusted && (real.compare(0, base.size(), base) != 0 ||
                     (real.size() > base.size() && real[base.size()] != '/' && base != "/")))
        return std::string();
    return real;
}

/* An engine bitmap file (LnBm, BMP, TGA) as a picture. */
bool ReadEngineBitmap(const std::string &path, Picture &out, std::string &error)
{
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, path.c_str(), nullptr, VFS_MODE_READ);
    Bitmap  *b = file ? Bitmap_CreateFromFile(file) : nullptr;
    if (file)
        VFS_Close(file);
    if (!b) {
        error = "damaged picture (not a BMP, TGA or LnBm the engine reads)";
        return false;
    }
    int     w = Bitmap_Width(b), h = Bitmap_Height(b);
    bool    ok = false;
    Bitmap *view = nullptr;
    BitmapInfo info;
    Bitmap_GetInfo(b, &info, nullptr);
    Palette *p = info.Format == PIXFMT_8BIT_PAL ? Bitmap_GetPalette(b) : nullptr;
    int32_t  entries = p ? Palette_GetSize(p) : 0;
    if (w <= 0 || h <= 0 || w > PICTURE_SIDE_MAX || h > PICTURE_SIDE_MAX) {
        error = "a picture of " + std::to_string(w) + "x" + std::to_string(h) + " pixels is not a texture's";
    } else if (entries > 0 && entries <= 256 && Bitmap_ReadLock(b, &view, 0, 0)) {
        BitmapInfo v;
        Bitmap_GetInfo(view, &v, nullptr);
        const uint8_t *bits = (const uint8_t *)Bitmap_GetBits(view);
        out.paletted = true;
        out.palette.assign(PALETTE_BYTES, 0);
        for (int y = 0; bits && y < h; y++)
            out.indices.insert(out.indices.end(), bits + (size_t)y * v.Stride, bits + (size_t)y * v.Stride + w);
        ok = bits && Palette_GetData(p, out.palette.data(), PIXFMT_24BIT_RGB, entries) != 0;
        Bitmap_Unlock(view, 0);
    } else if (Bitmap_ReadLockFormat(b, &view, 0, 0, PIXFMT_32BIT_ABGR, 0, 0)) {
        BitmapInfo v;
        Bitmap_GetInfo(view, &v, nullptr);
        const uint8_t *bits = (const uint8_t *)Bitmap_GetBits(view);
        for (int y = 0; bits && y < h; y++)
            out.rgba.insert(out.rgba.end(), bits + (size_t)y * v.Stride * 4,
                            bits + (size_t)y * v.Stride * 4 + (size_t)w * 4);
        /* Formats without alpha read as opaque. */
        if (!PixelFormat_HasAlpha(info.Format))
            for (size_t i = 3; i < out.rgba.size(); i += 4)
                out.rgba[i] = 255;
        ok = bits != nullptr;
        Bitmap_Unlock(view, 0);
    }
    Bitmap_Destroy(&b);
    if (ok) {
        out.width = w;
        out.height = h;
    } else if (error.empty()) {
        error = "damaged picture";
    }
    return ok;
}

/* Reads Path as a picture by its extension.  False with Error on damage. */
bool ReadPictureFile(const std::string &path, Picture &out, std::string &error)
{
    out = Picture();
    std::vector<uint8_t> bytes;
    if (EndsWith(path, ".png") || EndsWith(path, ".jpg") || EndsWith(path, ".jpeg")) {
        if (!File_Read(path, bytes, error))
            return false;
        return Picture_Decode(bytes.data(), bytes.size(), out, error);
    }
    if (!File_IsRegular(path)) {
        error = "not a regular file";
        return false;
    }
    struct stat s;
    if (stat(path.c_str(), &s) != 0 || (uint64_t)s.st_size > FILE_BYTES_MAX) {
        error = "too large for a texture";
        return false;
    }
    return ReadEngineBitmap(path, out, error);
}

std::string FileName(const std::string &path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}

TextureSource::TextureSource(const SourceOptions &options, std::function<void(const std::string &)> warn)
    : options_(options), warn_(std::move(warn))
{
}

TextureSource::~TextureSource() = default;

/* A WAD entry of the map's "wad" key: relative paths inside the map's
   folder are taken as they are; anything else (absolute, "..", another
   machine's "C:\..." path) is looked for by its file name beside the map
   and in the user's folders, unless it already lies inside one of them. */
bool TextureSource::ResolveWad(const std::string &entry, std::string &path)
{
    std::string found = InsideFolder(options_.mapDir, entry);
    if (!found.empty()) {
        path = found;
        return true;
    }
    std::vector<std::string> roots = options_.folders;
    roots.push_back(options_.mapDir.empty() ? "." : options_.mapDir);
    if (!entry.empty() && entry[0] == '/') {
        std::string real = RealPath(entry);
        for (const std::string &root : roots) {
            std::string base = RealPath(root);
            if (!real.empty() && !base.empty() && real.compare(0, base.size() + 1, base + "/") == 0) {
                path = real;
                return true;
            }
        }
    }
    std::string name = FileName(entry);
    for (const std::string &root : roots) {
        found = InsideFolder(root, name);
        if (!found.empty()) {
            path = found;
            return true;
        }
    }
    return false;
}

void TextureSource::OpenWad(const std::string &path, bool quietWhenMissing)
{
    for (const WadFile &w : wads_)
        if (w.path == path)
            return;
    std::vector<uint8_t> bytes;
    std::string          error;
    WadFile              w;
    w.path = path;
    if (!File_Read(path, bytes, error)) {
        if (!quietWhenMissing)
            warn_("WAD " + error);
        return;
    }
    if (!Wad_Read(bytes.data(), bytes.size(), w.wad, error)) {
        warn_("WAD " + path + ": " + error + "; its textures become checkers");
        return;
    }
    wads_.push_back(std::move(w));
}

void TextureSource::OpenWads()
{
    if (wadsOpen_)
        return;
    wadsOpen_ = true;
    std::string key = options_.wadKey;
    size_t      start = 0;
    while (start < key.size()) {
        size_t      end = key.find(';', start);
        std::string entry = key.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? key.size() : end + 1;
        while (!entry.empty() && isspace((unsigned char)entry.back()))
            entry.pop_back();
        while (!entry.empty() && isspace((unsigned char)entry[0]))
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        std::string path;
        if (ResolveWad(entry, path))
            OpenWad(path, false);
        else
            warn_("WAD \"" + entry + "\" of the \"wad\" key not found beside the map or in the texture folders");
    }
    if (!options_.mapName.empty()) {
        std::string same = InsideFolder(options_.mapDir, options_.mapName + ".wad");
        if (!same.empty())
            OpenWad(same, true);
    }
}

/* The game palette WAD2 textures are drawn with: --palette, then a
   palette.lmp (or gfx/palette.lmp) in the user's folders or beside the
   map, then a palette lump in one of the WADs; else the grey ramp. */
const std::vector<uint8_t> &TextureSource::GamePalette()
{
    if (paletteLoaded_)
        return gamePalette_;
    paletteLoaded_ = true;
    std::vector<std::string> candidates;
    if (!options_.palettePath.empty())
        candidates.push_back(options_.palettePath);
    std::vector<std::string> roots = options_.folders;
    roots.push_back(options_.mapDir.empty() ? "." : options_.mapDir);
    for (const std::string &root : roots)
        for (const char *name : { "palette.lmp", "gfx/palette.lmp" }) {
            std::string found = InsideFolder(root, name);
            if (!found.empty())
                candidates.push_back(found);
        }
    for (const std::string &path : candidates) {
        std::vector<uint8_t> bytes;
        std::string          error;
        if (File_Read(path, bytes, error) && bytes.size() >= PALETTE_BYTES) {
            gamePalette_.assign(bytes.begin(), bytes.begin() + PALETTE_BYTES);
            return gamePalette_;
        }
        warn_("palette " + (error.empty() ? path + ": shorter than 768 bytes" : error));
    }
    for (const WadFile &w : wads_)
        if (w.wad.palette.size() == PALETTE_BYTES) {
            gamePalette_ = w.wad.palette;
            return gamePalette_;
        }
    warn_("no game palette for WAD2 textures (give --palette FILE or put palette.lmp beside the map): "
          "they are drawn with a grey ramp");
    gamePalette_ = Palette_GreyRamp();
    return gamePalette_;
}

Lookup TextureSource::Find(const std::string &name, Picture &out, std::string &from, std::string &message)
{
    static const char *const extensions[] = { ".png", ".jpg", ".jpeg", ".tga", ".bmp", ".lnbm" };
    out = Picture();
    from.clear();
    message.clear();
    std::vector<std::string> folders = options_.folders;
    size_t                   userFolders = folders.size();
    if (!options_.mapDir.empty() || !options_.mapName.empty()) {
        std::string dir = options_.mapDir.empty() ? "." : options_.mapDir;
        folders.push_back(dir + "/textures");
        folders.push_back(dir);
    }
    /* Editors keep names as typed; files are often saved in lower case. */
    std::vector<std::string> spellings = { name };
    if (Lower(name) != name)
        spellings.push_back(Lower(name));
    for (size_t f = 0; f < folders.size(); f++)
        for (const std::string &spelling : spellings)
            for (const char *ext : extensions) {
                std::string path = InsideFolder(folders[f], spelling + ext, f < userFolders);
                if (path.empty())
                    continue;
                from = path;
                if (ReadPictureFile(path, out, message))
                    return LOOKUP_FOUND;
                message = path + ": " + message;
                return LOOKUP_DAMAGED;
            }
    OpenWads();
    for (const WadFile &w : wads_)
        for (const WadTexture &t : w.wad.textures) {
            if (Lower(t.name) != Lower(name))
                continue;
            out.paletted = true;
            out.width = t.width;
            out.height = t.height;
            out.indices = t.indices;
            out.palette = w.wad.version == 3 ? t.palette : GamePalette();
            from = "WAD " + w.path;
            return LOOKUP_FOUND;
        }
    return LOOKUP_MISSING;
}

}
