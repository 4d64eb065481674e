/*
 * lantern-level - compiles a ".map" level into a world file.
 */
#include "Level.h"

#include "VFile/VFile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

// Command-line driver of the level builder. It turns the arguments into LevelOptions, refuses an
// output that is the map file itself, reads the whole map into memory and hands it to Level_Build.
// Afterwards it prints the warnings, writes a point file whenever the build reports leak points,
// and writes the level's bytes only when the build succeeded. The usage text goes to stdout for
// --help and to stderr on misuse; the exit status is 0 on success, 1 for a failed build or file,
// and 2 for bad arguments.
static const char Usage[] =
    "usage: lantern-level MAP.map OUT.lbsp [--textures DIR]... [--palette FILE] [--threads N] [--fast]\n"
    "                     [--bounce] [--leak-ok] [--quiet]\n"
    "\n"
    "Compiles a brush-based \".map\" level (original or Valve 220 face form) into a\n"
    "version-15 LBSP world file.  Map files are Z-up, the engine is Y-up: every\n"
    "point (x, y, z) of the map becomes (x, z, -y) in the world file, origins of\n"
    "entities included.\n"
    "\n"
    "Texture names choose how a face is drawn:\n"
    "  *NAME     water: wobbling (leaf contents 0x10), see-through (flag 0x10), alpha 128\n"
    "  {NAME     see-through grate, colour-keyed (texture flag 0x10, contents 0x2)\n"
    "  window... see-through (flag 0x10, contents 0x2)\n"
    "  sky...    sky portal (flag 0x4; also surface flag 4)\n"
    "  mirror... mirror (flag 0x1), alpha 48 over its reflection\n"
    "  Q2 surface flags 16/32 give see-through faces, water and mirrors alpha 85/170\n"
    "  vcol_...  drawn with vertex colours (flags 0x20|0x40)\n"
    "  nolm_...  no lightmap (0x8000);  nodl_...  not dynamically lit (0x2)\n"
    "  nodraw, skip (or surface flag 128): the face is not drawn\n"
    "  hint      a plane the tree is cut along first (a visibility hint); the\n"
    "            brush is neither drawn nor solid, and its other faces (skip or\n"
    "            hintskip) cut nothing\n"
    "  clip...   player clip: the brush stops the player's box (leaf contents\n"
    "            0x20000) and nothing else - not light, not sight; never drawn\n"
    "  trigger...: the brush is left out\n"
    "  (in a door, clip and trigger faces are kept as parts of the door, not drawn)\n"
    "  origin...: a model's pivot\n"
    "Worldspawn keys sky_up, sky_down, sky_west, sky_east, sky_north, sky_south,\n"
    "skyaxis, skyspeed and skyscale make the sky; \"ambient\" lights every face.\n"
    "\n"
    "Brush entities become models 1..n (entity key \"Model\" \"*N\"), except these,\n"
    "whose brushes belong to the world:\n"
    "  func_group               editor groups and layers\n"
    "  func_detail, func_detail_wall\n"
    "                           detail: drawn and solid, but it seals nothing (a\n"
    "                           level closed only by detail leaks) and the tree\n"
    "                           is cut by the structure first\n"
    "  func_detail_illusionary  drawn from both sides, not solid\n"
    "  func_detail_fence        see-through and colour-keyed, like {NAME\n"
    "A layer with \"_tb_layer_omit_from_export\" \"1\" is left out of the build with\n"
    "every group and entity in it (\"_tb_layer\", \"_tb_group\").\n"
    "\"angles\" (pitch yaw roll) and \"mangle\" (yaw pitch roll for light*, else\n"
    "pitch yaw roll), in degrees about the map's axes, are written as the engine's\n"
    "Euler angles \"X Y Z\" in degrees; \"angle\" (a turn about the up axis) keeps its\n"
    "number, a turn about the engine's Y.\n"
    "\n"
    "A \"motion\" key names a motion file in the map's folder (or below it): a\n"
    "regular file of at most 16 MB that the engine's motion reader reads; it is\n"
    "embedded as the model's motion, and anything else stops the build.  \"func_door\",\n"
    "\"func_areaportal\" or \"areaportal\" \"1\" make a door that splits two areas.\n"
    "A leak (an entity that can reach the outside) stops the build, names the\n"
    "way out and writes it to MAP.pts beside the map (\"x y z\" lines in map\n"
    "coordinates from the entity to the outside, a point file editors load).\n"
    "\n"
    "A level the engine could not show fails: more texture handles than the\n"
    "driver's 20000 (one a lightmapped face, one a texture) or more than 255\n"
    "areas; more than 255 see-through faces in view at once gives a warning.\n"
    "\n"
    "The builder refuses an output that is the map itself, coordinates beyond\n"
    "1048576 and texture axes longer than 256 or finer than 256 texture units a\n"
    "unit, each with one line naming the brush and its line; warnings alike but\n"
    "for their numbers are given once, with how many more there were.\n"
    "\n"
    "Lighting (16 texture units a luxel, 0-255 a channel, shadows traced through\n"
    "solid and see-through brushes; a luxel is always sampled on its own face's\n"
    "side of any wall).  Entities whose class starts with \"light\":\n"
    "  light N          intensity (300); negative takes light away\n"
    "  _color R G B     0-1 or 0-255 a channel (white); \"color\" too\n"
    "  style N          light style 0-23 (0)\n"
    "  delay N          falloff with distance d (0): 0 light - d, 1 light*128/d,\n"
    "                   2 light*(128/d)^2, 3 none, 4 none but only raises luxels to\n"
    "                   at least light, 5 light*(128/(d+128))^2\n"
    "  wait N           d is multiplied by N (1)\n"
    "  radius N         with delay 0: where the light reaches 0 (the intensity)\n"
    "  _anglescale N    0-1: share of the cosine of incidence, value *\n"
    "                   (1 - N + N*cos) (worldspawn's, else 0.5)\n"
    "  target NAME      a spotlight aimed at the entity with that \"targetname\"\n"
    "  mangle Y P R     a spotlight aimed by yaw and pitch in degrees (pitch -90\n"
    "                   down), used when there is no target\n"
    "  _cone N          spotlight half-angle, axis to edge, degrees (10; without\n"
    "                   it \"angle\" gives the whole width)\n"
    "  _softangle N     whole width of the spotlight's fully lit core; the light\n"
    "                   fades from there to the edge (0: a hard edge)\n"
    "A light a few units (up to 8) inside solid is moved out with a warning; one\n"
    "deeper is left out with a warning.  Worldspawn:\n"
    "  _sunlight N      sunlight on every luxel from which a ray toward the sun\n"
    "                   meets a sky face (0)\n"
    "  _sun_mangle Y P R  the direction the sunlight travels (0 -90 0: down);\n"
    "                   \"_sunlight_mangle\" too\n"
    "  _sunlight_color R G B  (white)\n"
    "  _sunlight2 N     light of the whole sky dome, from 63 fixed directions over\n"
    "                   the upper half; a floor open to all of it gets N (0)\n"
    "  _sunlight2_color R G B  (white)\n"
    "  _minlight N      no luxel of the world darker than N (0); \"light\" too\n"
    "  _minlight_color R G B  (white)\n"
    "  _anglescale N    the lights' default (0.5); also used by the sun and sky\n"
    "  ambient N        added to every luxel (0)\n"
    "Brush entities: _minlight N and _minlight_color (worldspawn's).  Warnings:\n"
    "no light at all, lights inside solid, a target naming nothing, a player\n"
    "start inside solid.\n"
    "\n"
    "  --textures DIR  look for textures in DIR (repeatable; searched in order)\n"
    "  --palette FILE  the 768-byte game palette of WAD2 textures\n"
    "  --threads N     visibility and lighting on N threads (default: every core);\n"
    "                  the level's bytes do not depend on N\n"
    "  --fast          quick visibility only: each opening's rough flood, without\n"
    "                  the exact flow through chains of openings; shows more than\n"
    "                  it must, never less (for iteration while mapping)\n"
    "  --bounce        one bounce of indirect light: every luxel also gets half the\n"
    "                  light of the surfaces it sees (32 rays a luxel; off by\n"
    "                  default; worldspawn \"_bounce\" \"1\" asks for it too)\n"
    "  --leak-ok       a leak is a warning: the point file is written and so is the\n"
    "                  level, with its outside left in (slower to draw)\n"
    "  --quiet         no progress lines and no warnings\n"
    "\n"
    "Textures are found by name (with its folders, as e1u1/floor1_3), in order:\n"
    "  1. each --textures folder, then MAPDIR/textures and MAPDIR: NAME (or name)\n"
    "     .png, .jpg, .jpeg, .tga, .bmp or .lnbm;\n"
    "  2. the WAD2/WAD3 files of the worldspawn \"wad\" key (';'-separated, relative\n"
    "     to MAPDIR; other paths are looked for by file name in those folders;\n"
    "     a missing one is warned once), then MAPDIR/MAPNAME.wad.\n"
    "WAD2 textures take the palette of --palette, else palette.lmp (or\n"
    "gfx/palette.lmp) in those folders, else a grey ramp (entry i = i,i,i) with a\n"
    "warning; WAD3 textures carry their own.  8-bit textures keep their palette and\n"
    "\"{\" names key out colour 255; pictures with see-through pixels keep their\n"
    "alpha; pictures over 2048 pixels a side are halved until they fit.  A missing\n"
    "or damaged texture becomes a checker pattern with a warning; NAME_rrggbb takes\n"
    "NAME's picture when there is one, else a checker of that colour, silently.\n";

// Reads the monotonic clock, which changes to the wall clock do not move; only differences from
// the start time are printed.
static double Seconds()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* MAP.pts beside MAP.map (the extension replaced, or added). */
static std::string PointFilePath(const char *map)
{
    std::string path = map;
    // A dot counts only after the last slash: maps/e1m1.map gives maps/e1m1.pts, while
    // maps.d/start gives maps.d/start.pts, because its only dot belongs to a folder name.
    size_t      dot = path.find_last_of('.'), slash = path.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        path.resize(dot);
    return path + ".pts";
}

int main(int argc, char **argv)
{
    // in and out take the first and second bare arguments; a third bare argument is a usage error.
    const char        *in = nullptr, *out = nullptr;
    bool               quiet = false;
    level::LevelOptions options;

    // An option that needs a value but comes last fails its i + 1 < argc test and falls through to
    // the '-' branch, which prints the usage and returns 2.
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (strcmp(argv[i], "--bounce") == 0)
            options.bounce = true;
        else if (strcmp(argv[i], "--leak-ok") == 0)
            options.leakOk = true;
        else if (strcmp(argv[i], "--textures") == 0 && i + 1 < argc)
            options.textureDirs.push_back(argv[++i]);
        else if (strcmp(argv[i], "--palette") == 0 && i + 1 < argc)
            options.palettePath = argv[++i];
        else if (strcmp(argv[i], "--fast") == 0)
            options.fastVisibility = true;
        else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            char *end = nullptr;
            // The whole argument must be a base-10 number: "8x" leaves end on the x and is
            // refused, and an empty argument parses as 0, which is below the minimum and is
            // refused too.
            long  n = strtol(argv[++i], &end, 10);
            if (!end || *end || n < 1 || n > 256) {
                fprintf(stderr, "lantern-level: --threads takes a number from 1 to 256, not \"%s\"\n", argv[i]);
                return 2;
            }
            options.threads = (int)n;
        }
        else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
            // Help is the one request that prints the usage to stdout and exits with 0.
            fputs(Usage, stdout);
            return 0;
        } else if (argv[i][0] == '-' || (in && out)) {
            fputs(Usage, stderr);
            return 2;
        } else if (!in)
            in = argv[i];
        else
            out = argv[i];
    }
    if (!in || !out) {
        fputs(Usage, stderr);
        return 2;
    }
    /* The level must never overwrite its map: the same file by identity,
       whatever the two paths look like. */
    struct stat inStat, outStat;
    // The check applies only when both files exist: while the output does not exist yet, stat
    // fails and the build goes ahead, since there is nothing to overwrite. Comparing device and
    // inode also catches a hard link to the map.
    if (stat(in, &inStat) == 0 && stat(out, &outStat) == 0 && inStat.st_dev == outStat.st_dev &&
        inStat.st_ino == outStat.st_ino) {
        fprintf(stderr, "lantern-level: %s: the output is the map itself; name another file\n", out);
        return 1;
    }
    // The map is read in binary mode, so its bytes, line endings included, reach the parser
    // unchanged.
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        fprintf(stderr, "lantern-level: cannot read %s\n", in);
        return 1;
    }
    std::stringstream text;
    // The whole map is read at once because Level_Build takes it as a single string.
    text << file.rdbuf();
    const char *slash = strrchr(in, '/');
    // This is the map's folder without a trailing slash; a map path with no slash gives an empty
    // string.
    options.motionDir = slash ? std::string(in, (size_t)(slash - in)) : std::string();
    options.mapPath = in;

    double start = Seconds();
    if (!quiet)
        options.progress = [start](const std::string &line) {
            fprintf(stderr, "lantern-level: %6.2fs %s\n", Seconds() - start, line.c_str());
        };
    level::LevelResult result;
    // The warnings and leak points in result are read below whether or not the build succeeded.
    bool               ok = level::Level_Build(text.str(), options, result);
    VFS_ReleaseRegistry();
    if (!quiet)
        for (const std::string &w : result.warnings)
            fprintf(stderr, "lantern-level: %s: warning: %s\n", in, w.c_str());
    // Stays empty unless a point file was written in full.
    std::string pointFile;
    // The point file is written after a failed build as well as after a leak allowed by --leak-ok.
    // If opening, writing or closing fails, pointFile is cleared so that no message names the
    // file.
    if (!result.leakPoints.empty()) {
        pointFile = PointFilePath(in);
        std::string text = level::Level_PointFileText(result.leakPoints);
        FILE *pts = fopen(pointFile.c_str(), "wb");
        if (!pts || fwrite(text.data(), 1, text.size(), pts) != text.size() || fclose(pts) != 0)
            pointFile.clear();
        // On success the point file gets a line of its own; on failure it is named at the end of
        // the error line instead.
        if (ok && !pointFile.empty())
            fprintf(stderr, "lantern-level: %s: the leak's way out is drawn in the point file %s\n", in, pointFile.c_str());
    }
    if (!ok) {
        fprintf(stderr, "lantern-level: %s: %s%s\n", in, result.error.c_str(),
                pointFile.empty() ? "" : ("; the way out is drawn in the point file " + pointFile).c_str());
        return 1;
    }
    // The output is opened only after a successful build, so a failed build leaves any existing
    // output file as it was.
    FILE *f = fopen(out, "wb");
    // fclose is checked as well, since buffered bytes may fail to reach the file only when it is
    // closed.
    if (!f || fwrite(result.bytes.data(), 1, result.bytes.size(), f) != result.bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "lantern-level: cannot write %s\n", out);
        return 1;
    }
    if (!quiet)
        fprintf(stderr, "lantern-level: %s: %zu bytes in %.2fs\n", out, result.bytes.size(), Seconds() - start);
    return 0;
}
