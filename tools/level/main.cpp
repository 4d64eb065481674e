/*
 * lantern-level - compiles a ".map" level into a world file.
 */
#include "Level.h"

#include "VFile/VFile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <fstream>
#include <sstream>

static const char Usage[] =
    "usage: lantern-level MAP.map OUT.lbsp [--textures DIR] [--threads N] [--fast] [--quiet]\n"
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
    "  nodraw, skip (or surface flag 128): not drawn\n"
    "  clip..., trigger...: the brush is left out (a door's is kept, not drawn)\n"
    "  origin...: a model's pivot\n"
    "Worldspawn keys sky_up, sky_down, sky_west, sky_east, sky_north, sky_south,\n"
    "skyaxis, skyspeed and skyscale make the sky; \"ambient\" lights every face.\n"
    "\n"
    "Brush entities become models 1..n (entity key \"Model\" \"*N\"); a \"motion\"\n"
    "key names a motion file, beside the map, embedded as the model's motion; \"func_door\",\n"
    "\"func_areaportal\" or \"areaportal\" \"1\" make a door that splits two areas.\n"
    "\"light\" entities: \"light\" intensity (300), \"_color\" R G B (0-1 or 0-255),\n"
    "\"style\" 0-23, \"radius\" (the intensity).  A luxel at distance d gets\n"
    "colour * intensity * (1 - d/radius) * cos(incidence), 0-255, shadows traced\n"
    "through solid and see-through brushes; 16 texture units a luxel.\n"
    "A leak (an entity that can reach the outside) stops the build and names the\n"
    "way out.\n"
    "\n"
    "  --textures DIR  read NAME.lnbm, NAME.bmp or NAME.tga from DIR; a missing\n"
    "                  texture becomes a checker pattern with a warning\n"
    "                  (NAME_rrggbb: a checker of that colour, without a warning)\n"
    "  --threads N     visibility and lighting on N threads (default: every core);\n"
    "                  the level's bytes do not depend on N\n"
    "  --fast          quick visibility only: each opening's rough flood, without\n"
    "                  the exact flow through chains of openings; shows more than\n"
    "                  it must, never less (for iteration while mapping)\n"
    "  --quiet         no progress lines and no warnings\n";

static double Seconds()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv)
{
    const char        *in = nullptr, *out = nullptr;
    bool               quiet = false;
    level::LevelOptions options;

    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--quiet") == 0)
            quiet = true;
        else if (strcmp(argv[i], "--textures") == 0 && i + 1 < argc)
            options.textureDir = argv[++i];
        else if (strcmp(argv[i], "--fast") == 0)
            options.fastVisibility = true;
        else if (strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            char *end = nullptr;
            long  n = strtol(argv[++i], &end, 10);
            if (!end || *end || n < 1 || n > 256) {
                fprintf(stderr, "lantern-level: --threads takes a number from 1 to 256, not \"%s\"\n", argv[i]);
                return 2;
            }
            options.threads = (int)n;
        }
        else if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) {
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
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        fprintf(stderr, "lantern-level: cannot read %s\n", in);
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    const char *slash = strrchr(in, '/');
    options.motionDir = slash ? std::string(in, (size_t)(slash - in)) : std::string();

    double start = Seconds();
    if (!quiet)
        options.progress = [start](const std::string &line) {
            fprintf(stderr, "lantern-level: %6.2fs %s\n", Seconds() - start, line.c_str());
        };
    level::LevelResult result;
    bool               ok = level::Level_Build(text.str(), options, result);
    VFS_ReleaseRegistry();
    if (!quiet)
        for (const std::string &w : result.warnings)
            fprintf(stderr, "lantern-level: %s: warning: %s\n", in, w.c_str());
    if (!ok) {
        fprintf(stderr, "lantern-level: %s: %s\n", in, result.error.c_str());
        return 1;
    }
    FILE *f = fopen(out, "wb");
    if (!f || fwrite(result.bytes.data(), 1, result.bytes.size(), f) != result.bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "lantern-level: cannot write %s\n", out);
        return 1;
    }
    if (!quiet)
        fprintf(stderr, "lantern-level: %s: %zu bytes in %.2fs\n", out, result.bytes.size(), Seconds() - start);
    return 0;
}
