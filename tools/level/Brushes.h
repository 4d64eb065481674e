/*
 * Brushes.h - turning map brushes into the builder's convex volumes: the
 * shared plane set, texture projections (texture infos) and brush sides
 * with their windings.
 *
 * Planes come in pairs: plane 2k is a plane in its canonical orientation
 * (the largest normal component positive) and 2k+1 the same plane facing
 * the other way, so p ^ 1 flips a plane and p >> 1 is its number in the
 * file.  Brush sides face outwards: a brush is the space behind all of
 * its sides.
 */
#ifndef LANTERN_LEVEL_BRUSHES_H
#define LANTERN_LEVEL_BRUSHES_H

#include "Geometry.h"
#include "MapFile.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace level {

/* Leaf contents written to the file.  Water carries the engine's wobble
   bit; see-through brushes (grates, windows) stop light and movement but
   neither sight nor the outside fill. */
constexpr int CONTENTS_EMPTY = 0;
constexpr int CONTENTS_SOLID = 0x1;
constexpr int CONTENTS_WINDOW = 0x2;
constexpr int CONTENTS_WATER = 0x10;
/* The builder's own: the volume of a door that separates two areas.  Open
   space in the file; never drawn, never a wall of an area. */
constexpr int CONTENTS_AREAPORTAL = 0x1000;
/* The builder's own: drawn like a wall, open in the file (func_detail_illusionary). */
constexpr int CONTENTS_ILLUSIONARY = 0x4000;
/* Player clip: stops the player's box and nothing else; never drawn. */
constexpr int CONTENTS_CLIP = 0x20000;
/* Bits the file never carries. */
constexpr int CONTENTS_BUILDER_ONLY = CONTENTS_AREAPORTAL | CONTENTS_ILLUSIONARY;

class PlaneSet {
public:
    /* The number of the plane (snapped to axes and whole distances when
       within a hair of them), added when new. */
    int Find(V3 normal, double dist);
    const PlaneD &operator[](int i) const { return planes[i]; }
    int Count() const { return (int)planes.size(); }

private:
    std::vector<PlaneD>                         planes;
    std::multimap<long long, int>               hash;   /* rounded distance -> plane */
};

struct TexInfo {
    V3          uvec, vvec;                     /* engine axes */
    double      shift[2] = { 0, 0 };
    double      scale[2] = { 1, 1 };
    int         flags = 0;
    float       alpha = 255;
    int         texture = 0;
    bool operator<(const TexInfo &o) const;
};

/* Texture names and projections of the whole level, numbered in order of
   first use. */
class TextureSet {
public:
    int Texture(const std::string &name);
    int Add(const TexInfo &info);
    const std::vector<std::string> &Names() const { return names; }
    const std::vector<TexInfo>     &Infos() const { return infos; }

private:
    std::vector<std::string>   names;
    std::map<std::string, int> byName;
    std::vector<TexInfo>       infos;
    std::map<TexInfo, int>     byInfo;
};

struct Side {
    int     plane = 0;
    int     texinfo = -1;       /* -1: never drawn */
    Winding winding;
    bool    tested = false;     /* lies on a node plane above */
    bool    hint = false;       /* a "hint" face: a plane the tree splits on first */
};

struct Brush {
    std::vector<Side> sides;
    int               contents = CONTENTS_SOLID;
    int               original = 0;     /* number of the map brush it came from */
    V3                mins, maxs;
    int               line = 0;
    bool              detail = false;   /* func_detail*: drawn and solid, but splits no
                                           visibility portal and seals nothing */

    void Bound();
};

/* What a texture name and a face's numbers make of a face. */
struct SurfaceKind {
    int  contents = CONTENTS_SOLID;
    int  flags = 0;             /* texture-info flags */
    bool drawn = true;
    bool origin = false;        /* an origin brush: sets a model's pivot */
    bool skip = false;          /* the whole brush is left out */
    bool clip = false;          /* player clip */
    bool hint = false;          /* splits the tree, neither drawn nor solid */
    float alpha = 255;
};
SurfaceKind Surface_Classify(const MapFace &face);

/* Builds the brush of a map brush in engine axes; false when it encloses
   no volume (Warning says why).  A door's brush is kept whole: its
   "trigger" or "clip" faces (how editors draw an area portal) are only
   not drawn. */
bool Brush_FromMap(const MapBrush &mb, int number, PlaneSet &planes, TextureSet &textures,
                   Brush &out, bool &origin, std::string &warning, bool door = false);
/* Clips each side's winding by all the other sides. */
void Brush_MakeWindings(Brush &b, const PlaneSet &planes);

}

#endif
