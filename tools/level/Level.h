/*
 * Level.h - lantern-level's whole build: a ".map" text in, the bytes of a
 * version-15 world file out.
 *
 * Steps: parse the map; make brushes (engine axes, Y up); for the world
 * and each brush entity build the BSP tree and its portals; fill the
 * world's outside from the entities (a leak stops the build); make faces
 * from the portals; write every chunk.  The same map always gives the same
 * bytes.
 */
#ifndef LANTERN_LEVEL_LEVEL_H
#define LANTERN_LEVEL_LEVEL_H

#include "Brushes.h"
#include "MapFile.h"
#include "Tree.h"

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace level {

struct LevelOptions {
    std::string textureDir;             /* "" : every texture is a generated checker */
    std::function<void(const std::string &)> progress;      /* null: silent */
};

/* One model: the world (0) or a brush entity. */
struct Model {
    int                entity = 0;
    std::vector<Brush> brushes;
    Tree               tree;
    V3                 origin;
    bool               hasOrigin = false;
};

struct Level {
    MapFile                  map;
    PlaneSet                 planes;
    TextureSet               textures;
    std::vector<Model>       models;
    std::vector<std::string> warnings;
};

struct LevelResult {
    std::vector<uint8_t>     bytes;
    std::vector<std::string> warnings;
    std::string              error;     /* set when the build failed */
};

bool Level_Build(const std::string &mapText, const LevelOptions &options, LevelResult &result);

/* The writer: every chunk of the built level. */
bool Level_Write(Level &level, const LevelOptions &options, std::vector<uint8_t> &bytes,
                 std::string &error);

}

#endif
