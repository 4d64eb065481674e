/*
 * TexSource.h - pictures for the tools: PNG, JPEG, WAD2/WAD3 archives and
 * the engine's own bitmap files, found by texture name.
 *
 * Every reader takes bytes in memory and gives a Picture or one message;
 * damaged input never gets further than that message.  The writers exist
 * for our own content generator, the tests and the fuzz seeds.
 */
#ifndef LANTERN_TOOLS_TEXSOURCE_H
#define LANTERN_TOOLS_TEXSOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct Bitmap;

namespace texsource {

constexpr int    PICTURE_SIDE_MAX = 8192;             /* larger pictures are refused */
constexpr size_t FILE_BYTES_MAX   = 128u << 20;       /* larger files are refused */
constexpr size_t PALETTE_BYTES    = 768;              /* 256 RGB triples */

/* A decoded picture: either palette indices with a 256-colour palette, or
   R, G, B, A bytes a pixel. */
struct Picture {
    int                  width = 0, height = 0;
    bool                 paletted = false;
    std::vector<uint8_t> indices;       /* paletted: width * height */
    std::vector<uint8_t> palette;       /* paletted: PALETTE_BYTES */
    std::vector<uint8_t> rgba;          /* otherwise: width * height * 4 */
    bool                 HasAlpha() const;   /* some pixel not fully opaque */
    void                 ToRgba();           /* a paletted picture becomes truecolour */
};

/* Decoders.  Each answers false with Error set on damaged input. */
bool Png_Decode(const uint8_t *data, size_t size, Picture &out, std::string &error);
bool Jpeg_Decode(const uint8_t *data, size_t size, Picture &out, std::string &error);
bool Picture_IsPng(const uint8_t *data, size_t size);
bool Picture_IsJpeg(const uint8_t *data, size_t size);
/* PNG or JPEG by the first bytes. */
bool Picture_Decode(const uint8_t *data, size_t size, Picture &out, std::string &error);

/* Writers.  PNG: Channels 1 (grey), 2 (grey, alpha), 3 (RGB), 4 (RGBA) of
   Depth 8 or 16 (16-bit samples big-endian), or a paletted picture (Depth
   8, Channels 1, Palette of PaletteSize RGB triples).  JPEG: Channels 1 or
   3, 8-bit. */
bool Png_Encode(int width, int height, int channels, int depth, const uint8_t *pixels, const uint8_t *palette,
                int paletteSize, std::vector<uint8_t> &out);
bool Jpeg_Encode(int width, int height, int channels, const uint8_t *pixels, int quality, std::vector<uint8_t> &out);

/* The picture as an engine bitmap of one level: PIXFMT_24BIT_RGB, or
   PIXFMT_32BIT_ABGR (bytes R, G, B, A) when some pixel is see-through;
   null when the engine refuses it. */
::Bitmap *Picture_ToBitmap(const Picture &picture);

/* WAD2 and WAD3 archives of mip textures. */
struct WadTexture {
    std::string          name;          /* as stored, at most 15 characters */
    int                  width = 0, height = 0;
    std::vector<uint8_t> indices;       /* full-size level */
    std::vector<uint8_t> palette;       /* WAD3: its own PALETTE_BYTES; WAD2: empty */
};

struct Wad {
    int                     version = 2;        /* 2 or 3 */
    std::vector<WadTexture> textures;
    std::vector<uint8_t>    palette;            /* WAD2: a "palette" lump, when it has one */
};

bool Wad_Read(const uint8_t *data, size_t size, Wad &out, std::string &error);
/* A WAD of Version holding Textures with all four mip levels (box-filtered
   indices: each level samples the top-left pixel of its 2x2 block). */
std::vector<uint8_t> Wad_Write(int version, const std::vector<WadTexture> &textures);

/* Reads a whole regular file of at most FILE_BYTES_MAX bytes. */
bool File_Read(const std::string &path, std::vector<uint8_t> &out, std::string &error);
/* True when Path names an existing regular file. */
bool File_IsRegular(const std::string &path);

/* The grey ramp WAD2 textures get without a game palette: entry i is
   (i, i, i). */
std::vector<uint8_t> Palette_GreyRamp();

/* Where textures are looked for, in order:
   1. each of Folders (the user's own, given on the command line);
   2. beside the map: MapDir/textures and MapDir;
   3. the WADs of WadKey (";"-separated, relative to MapDir or absolute),
      then MapDir/MAPNAME.wad.
   In a folder NAME (then NAME in lower case) is tried as NAME.png, .jpg,
   .jpeg, .tga, .bmp, .lnbm; in a WAD the name's case does not matter.
   Names and WAD paths from the map never leave the folders they are
   looked up in: a WAD path outside MapDir and the user's folders is
   looked for by its file name in those folders instead. */
struct SourceOptions {
    std::vector<std::string> folders;
    std::string              mapDir;          /* "" : no map folder */
    std::string              mapName;         /* the map's file name without ".map" */
    std::string              wadKey;
    std::string              palettePath;     /* the user's --palette, "" for none */
};

enum Lookup { LOOKUP_FOUND, LOOKUP_MISSING, LOOKUP_DAMAGED };

class TextureSource {
public:
    /* Warn receives each note once (missing WADs, the grey ramp ...). */
    TextureSource(const SourceOptions &options, std::function<void(const std::string &)> warn);
    ~TextureSource();
    /* FOUND fills Out and, for a WAD texture, From ("WAD x.wad"); DAMAGED
       sets Message to the one line saying which file could not be read. */
    Lookup Find(const std::string &name, Picture &out, std::string &from, std::string &message);

private:
    struct WadFile {
        std::string path;
        Wad         wad;
    };
    void   OpenWads();
    void   OpenWad(const std::string &path, bool quietWhenMissing);
    bool   ResolveWad(const std::string &entry, std::string &path);
    const std::vector<uint8_t> &GamePalette();

    SourceOptions                             options_;
    std::function<void(const std::string &)> warn_;
    std::vector<WadFile>                      wads_;
    bool                                      wadsOpen_ = false;
    bool                                      paletteLoaded_ = false;
    std::vector<uint8_t>                      gamePalette_;
};

}

#endif
