/*
 * Brushes.cpp - planes, texture projections and brush volumes.
 */
#include "Brushes.h"

#include <ctype.h>
#include <string.h>

namespace level {

// Normal components within NORMAL_SNAP of 0 or of plus or minus 1 snap to those values. Distances
// within DIST_SNAP of a whole number snap to it. NORMAL_SAME is the largest gap between two unit
// normals that Find still counts as one plane.
constexpr double NORMAL_SNAP = 1e-6;
constexpr double DIST_SNAP = 0.01;
constexpr double NORMAL_SAME = 1e-5;

// A component within a hair of plus or minus 1 replaces the whole normal with that axis, so the
// other tiny components go too. Smaller stray components are only zeroed.
static void Snap(V3 &n, double &d)
{
    for (int k = 0; k < 3; k++) {
        double c = Component(n, k);
        if (fabs(c) < NORMAL_SNAP)
            SetComponent(n, k, 0);
        else if (fabs(c - 1) < NORMAL_SNAP || fabs(c + 1) < NORMAL_SNAP) {
            n = V3();
            SetComponent(n, k, c > 0 ? 1 : -1);
            break;
        }
    }
    // For example, 63.996 becomes 64, while 63.98 is left as it is.
    if (fabs(d - round(d)) < DIST_SNAP)
        d = round(d);
}

/* The largest component of a canonical normal is positive. */
static bool Canonical(V3 n)
{
    // A component must beat the current major one by more than NORMAL_SNAP, so ties keep the
    // earlier axis. For example, (-0.7071, 0.7071, 0) keeps x as major, is not canonical, and Find
    // flips it to (0.7071, -0.7071, 0).
    int major = 0;
    for (int k = 1; k < 3; k++)
        if (fabs(Component(n, k)) > fabs(Component(n, major)) + NORMAL_SNAP)
            major = k;
    return Component(n, major) > 0;
}

// The normal need not be unit length, but it must not be zero: both it and dist are divided by its
// length, so normal (0,0,2) with dist 10 becomes z = 5.
int PlaneSet::Find(V3 normal, double dist)
{
    double len = Length(normal);
    normal = normal * (1.0 / len);
    dist /= len;
    Snap(normal, dist);
    bool flip = !Canonical(normal);
    if (flip) {
        normal = normal * -1.0;
        dist = -dist;
    }
    // Buckets are keyed by the rounded canonical distance. The keys on either side are searched
    // too, because planes within DIST_SNAP can round apart, as 2.499 and 2.505 do.
    long long key = llround(dist);
    for (long long k = key - 1; k <= key + 1; k++) {
        auto range = hash.equal_range(k);
        for (auto it = range.first; it != range.second; ++it) {
            const PlaneD &p = planes[it->second];
            // Only canonical planes are stored in the hash. The result is one higher when the
            // caller's plane faced the flipped way.
            if (fabs(p.dist - dist) < DIST_SNAP && Length(p.normal - normal) < NORMAL_SAME)
                return it->second + (flip ? 1 : 0);
        }
    }
    // A new plane is pushed as a pair, canonical first. Its index is therefore even and index ^ 1
    // is the opposite plane.
    int index = (int)planes.size();
    planes.push_back({ normal, dist });
    planes.push_back({ normal * -1.0, -dist });
    hash.emplace(key, index);
    return index + (flip ? 1 : 0);
}

bool TexInfo::operator<(const TexInfo &o) const
{
    // Compares every field in order with exact double comparison. TextureSet therefore shares a
    // number only between projections that are identical in all fields.
    auto t = [](const TexInfo &i) {
        return std::make_tuple(i.uvec.x, i.uvec.y, i.uvec.z, i.vvec.x, i.vvec.y, i.vvec.z, i.shift[0],
                               i.shift[1], i.scale[0], i.scale[1], i.flags, i.alpha, i.texture);
    };
    return t(*this) < t(o);
}

// The lookup is exact and case-sensitive, so "Sky" and "sky" get separate numbers. A repeated name
// returns its first number.
int TextureSet::Texture(const std::string &name)
{
    auto it = byName.find(name);
    if (it != byName.end())
        return it->second;
    int index = (int)names.size();
    names.push_back(name);
    byName.emplace(name, index);
    return index;
}

int TextureSet::Add(const TexInfo &info)
{
    auto it = byInfo.find(info);
    if (it != byInfo.end())
        return it->second;
    int index = (int)infos.size();
    infos.push_back(info);
    byInfo.emplace(info, index);
    return index;
}

// Sides with empty windings add nothing to the bounds.
void Brush::Bound()
{
    ClearBounds(mins, maxs);
    for (const Side &s : sides)
        AddBounds(s.winding, mins, maxs);
}

// Only the name side is lowered, so the prefix must be written in lower case, as every caller
// does. For example, "SKY1" matches "sky".
static bool Prefix(const std::string &name, const char *prefix)
{
    size_t n = strlen(prefix);
    if (name.size() < n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (tolower((unsigned char)name[i]) != prefix[i])
            return false;
    return true;
}

/* Surface flags of the trailing numbers. */
constexpr int SURF_SKY = 0x4, SURF_TRANS33 = 0x10, SURF_TRANS66 = 0x20, SURF_NODRAW = 0x80;
/* Contents of the trailing numbers. */
constexpr int MAPCONTENTS_WINDOW = 0x2, MAPCONTENTS_LIQUID = 0x8 | 0x10 | 0x20;
/* Alpha of water and mirror faces without surface flags 16 or 32. */
constexpr float WATER_ALPHA = 128.0f, MIRROR_ALPHA = 48.0f;

// The tests run in this order, and a later one overwrites contents and alpha. For example, a
// "*water" texture with surface flag 16 is first made water, then window with alpha 85.
SurfaceKind Surface_Classify(const MapFace &f)
{
    SurfaceKind k;
    /* Editors keep textures in folders ("e1u1/sky1"): the prefix is the
       file name's. */
    size_t      slash = f.texture.find_last_of('/');
    std::string n = slash == std::string::npos ? f.texture : f.texture.substr(slash + 1);
    /* Surface flags 16 and 32 give see-through faces, mirrors and water
       their alpha; without them water lets half the light through and a
       mirror shows its reflection under a faint coat of its texture. */
    float trans = (f.flags & SURF_TRANS33) ? 85.0f : (f.flags & SURF_TRANS66) ? 170.0f : -1.0f;
    if (Prefix(n, "*") || (f.contents & MAPCONTENTS_LIQUID)) {
        k.contents = CONTENTS_WATER;
        k.flags |= 0x10;
        k.alpha = trans >= 0 ? trans : WATER_ALPHA;
    }
    if (Prefix(n, "{")) {
        k.contents = CONTENTS_WINDOW;
        k.flags |= 0x10;
    }
    if (Prefix(n, "window") || (f.flags & (SURF_TRANS33 | SURF_TRANS66)) || (f.contents & MAPCONTENTS_WINDOW)) {
        k.contents = CONTENTS_WINDOW;
        k.flags |= 0x10;
        k.alpha = trans >= 0 ? trans : 255.0f;
    }
    if (Prefix(n, "sky") || (f.flags & SURF_SKY))
        k.flags |= 0x4;
    if (Prefix(n, "mirror")) {
        k.flags |= 0x1;
        k.alpha = trans >= 0 ? trans : MIRROR_ALPHA;
    }
    if (Prefix(n, "vcol_"))
        k.flags |= 0x20 | 0x40;
    if (Prefix(n, "nolm_"))
        k.flags |= 0x8000;
    if (Prefix(n, "nodl_"))
        k.flags |= 0x2;
    if (Prefix(n, "nodraw") || Prefix(n, "skip") || (f.flags & SURF_NODRAW))
        k.drawn = false;
    if (Prefix(n, "clip")) {
        k.clip = true;
        k.drawn = false;
    }
    /* "hintskip" is the skip texture of a hint brush's other faces. */
    if (Prefix(n, "hint")) {
        // "hintskip" also passes the "hint" test: it is left undrawn but is not a hint face.
        k.hint = !Prefix(n, "hintskip");
        k.drawn = false;
    }
    // A skip face makes Brush_FromMap drop the whole brush, unless the brush belongs to a door.
    if (Prefix(n, "trigger"))
        k.skip = true;
    if (Prefix(n, "origin"))
        k.origin = true;
    return k;
}

/* The texture axes of the original face form: the axis pair of the
   nearest of six directions, turned by the rotation (map axes). */
static void OriginalAxes(V3 normal, double rotation, V3 &u, V3 &v)
{
    // Each row holds a direction followed by its u and v axes. A dot must win by 1e-9, so ties go
    // to the earlier row: a face at 45 degrees between floor and wall takes the floor's axes.
    static const V3 base[6][3] = {
        { { 0, 0, 1 }, { 1, 0, 0 }, { 0, -1, 0 } },  { { 0, 0, -1 }, { 1, 0, 0 }, { 0, -1, 0 } },
        { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 } },  { { -1, 0, 0 }, { 0, 1, 0 }, { 0, 0, -1 } },
        { { 0, 1, 0 }, { 1, 0, 0 }, { 0, 0, -1 } },  { { 0, -1, 0 }, { 1, 0, 0 }, { 0, 0, -1 } },
    };
    int    best = 0;
    double bestDot = -1;
    for (int i = 0; i < 6; i++) {
        double d = Dot(normal, base[i][0]);
        if (d > bestDot + 1e-9) {
            bestDot = d;
            best = i;
        }
    }
    u = base[best][1];
    v = base[best][2];
    double a = rotation * M_PI / 180.0, s = sin(a), c = cos(a);
    // Right angles get exact sine and cosine, so round-off leaves no tiny stray components in the
    // axes.
    if (rotation == 90) { s = 1; c = 0; }
    else if (rotation == 180) { s = 0; c = -1; }
    else if (rotation == 270) { s = -1; c = 0; }
    else if (rotation == 0) { s = 0; c = 1; }
    // These are the map axes that u and v lie along, and the rotation turns both axes in that
    // plane. On a floor at 90 degrees, u (1,0,0) becomes (0,1,0) and v (0,-1,0) becomes (1,0,0).
    int sv = u.x != 0 ? 0 : u.y != 0 ? 1 : 2;
    int tv = v.x != 0 ? 0 : v.y != 0 ? 1 : 2;
    for (V3 *axis : { &u, &v }) {
        double ns = c * Component(*axis, sv) - s * Component(*axis, tv);
        double nt = s * Component(*axis, sv) + c * Component(*axis, tv);
        SetComponent(*axis, sv, ns);
        SetComponent(*axis, tv, nt);
    }
}

static TexInfo Projection(const MapFace &f, V3 mapNormal, const SurfaceKind &k, TextureSet &textures,
                          std::string &warning)
{
    TexInfo t;
    V3      u, v;
    // The valve form stores both axes on the face itself.
    if (f.valve) {
        u = f.axis[0];
        v = f.axis[1];
    } else {
        OriginalAxes(mapNormal, f.rotation, u, v);
    }
    /* Axes that span no plane, or a plane standing on the face, cannot
       place a texture (nor a lightmap) on it. */
    V3     span = Cross(u, v);
    double spanLength = Length(span);
    // The axes are rejected when they span nothing or when their span is nearly at right angles to
    // the face normal. Unrotated default axes replace them, and the warning is overwritten.
    if (spanLength < 1e-6 || fabs(Dot(span, mapNormal)) < 0.01 * spanLength) {
        OriginalAxes(mapNormal, 0, u, v);
        warning = "has texture axes at line " + std::to_string(f.line) +
                  " that do not span the face: the default axes stand in";
    }
    t.uvec = FromMapAxes(u);
    t.vvec = FromMapAxes(v);
    for (int i = 0; i < 2; i++) {
        t.shift[i] = f.shift[i];
        // A scale of zero is read as 1.
        t.scale[i] = f.scale[i] == 0 ? 1 : f.scale[i];
    }
    t.flags = k.flags;
    t.alpha = k.alpha;
    t.texture = textures.Texture(f.texture);
    return t;
}

// Each side starts from its plane's base winding and is clipped by every other side. A side facing
// exactly opposite another one empties it at once. A tiny result is stored as empty.
void Brush_MakeWindings(Brush &b, const PlaneSet &planes)
{
    for (size_t i = 0; i < b.sides.size(); i++) {
        Winding w = BaseWinding(planes[b.sides[i].plane]);
        for (size_t j = 0; j < b.sides.size() && !w.empty(); j++) {
            if (j == i)
                continue;
            if ((b.sides[j].plane ^ 1) == b.sides[i].plane) {
                w.clear();      /* the brush is flat */
                break;
            }
            w = ClipWinding(w, planes[b.sides[j].plane], false);
        }
        b.sides[i].winding = WindingTiny(w) ? Winding() : w;
    }
}

bool Brush_FromMap(const MapBrush &mb, int number, PlaneSet &planes, TextureSet &textures, Brush &out,
                   bool &origin, std::string &warning, bool door)
{
    out = Brush();
    out.original = number;
    out.line = mb.line;
    origin = false;
    bool window = false, water = false, clip = false, hint = false;
    for (const MapFace &f : mb.faces) {
        SurfaceKind k = Surface_Classify(f);
        // A fence brush makes every face a see-through window, whatever its texture.
        if (mb.kind == MAPBRUSH_FENCE) {
            k.contents = CONTENTS_WINDOW;
            k.flags |= 0x10;
        }
        if (door && (k.skip || k.clip)) {
            k.drawn = false;
            k.clip = false;
        } else if (k.skip) {
            // The comma expression clears the warning and returns false, so a skipped brush is
            // dropped without a warning.
            return warning = "", false;
        }
        clip |= k.clip;
        hint |= k.hint;
        origin |= k.origin;
        window |= k.contents == CONTENTS_WINDOW;
        water |= k.contents == CONTENTS_WATER;
        // This normal, taken in map axes, only serves the texture projection. The plane itself
        // comes from the same points after they are turned into engine axes.
        V3 mapNormal = Cross(f.points[0] - f.points[1], f.points[2] - f.points[1]);
        if (Length(mapNormal) < 1e-6) {
            warning = "has a face with three points in a line at line " + std::to_string(f.line) + ", left out";
            continue;
        }
        V3 p[3];
        for (int i = 0; i < 3; i++)
            p[i] = FromMapAxes(f.points[i]);
        V3  n = Cross(p[0] - p[1], p[2] - p[1]);
        // The normal is passed unnormalised; Find divides both it and the distance by its length.
        int plane = planes.Find(n, Dot(p[1], n));
        // A second face on an already used plane is dropped, so the first face keeps its texture.
        bool repeated = false;
        for (const Side &s : out.sides)
            repeated |= s.plane == plane;
        if (repeated)
            continue;
        Side s;
        s.plane = plane;
        s.hint = k.hint;
        if (k.drawn)
            s.texinfo = textures.Add(Projection(f, mapNormal * (1.0 / Length(mapNormal)), k, textures, warning));
        out.sides.push_back(s);
    }
    // Window contents beat water, and water beats solid.
    out.contents = window ? CONTENTS_WINDOW : water ? CONTENTS_WATER : CONTENTS_SOLID;
    out.detail = mb.kind != MAPBRUSH_STRUCTURAL;
    if (mb.kind == MAPBRUSH_ILLUSIONARY && out.contents == CONTENTS_SOLID)
        out.contents = CONTENTS_ILLUSIONARY;
    /* A clip brush is drawn nowhere; a hint brush only gives the tree its
       planes (its other faces, "skip" by custom, give none). */
    if (clip || hint)
        for (Side &s : out.sides) {
            s.texinfo = -1;
            // Marking a hint brush's non-hint sides as tested treats them as already lying on a
            // node plane, so they add no planes of their own.
            s.tested = hint && !s.hint;
        }
    // Hint wins over clip when a brush has both kinds of face.
    if (hint)
        out.contents = CONTENTS_EMPTY;
    else if (clip)
        out.contents = CONTENTS_CLIP;
    Brush_MakeWindings(out, planes);
    std::vector<Side> kept;
    for (Side &s : out.sides)
        if (!s.winding.empty())
            kept.push_back(s);
    out.sides.swap(kept);
    out.Bound();
    // Sides whose windings were clipped away are dropped first. Fewer than four remaining sides
    // cannot close a volume.
    if (out.sides.size() < 4) {
        warning = "encloses no volume and was left out";
        return false;
    }
    // Every axis of the bounds must stay within plus or minus WORLD_EXTENT.
    for (int k = 0; k < 3; k++)
        if (Component(out.mins, k) < -WORLD_EXTENT || Component(out.maxs, k) > WORLD_EXTENT) {
            warning = "reaches beyond the level's extent and was left out";
            return false;
        }
    return true;
}

}
