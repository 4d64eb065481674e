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
    std::string motionDir;              /* where "motion" files are looked for; "" the current one */
    std::function<void(const std::string &)> progress;      /* null: silent */
    int         threads = 0;            /* visibility and lighting threads; 0: every core */
    bool        fastVisibility = false; /* the quick flood only, no exact flow */
};

/* One model: the world (0) or a brush entity. */
struct Model {
    int                entity = 0;
    std::vector<Brush> brushes;
    std::vector<int>   brushModel;      /* world: the door model a brush stands for, or -1 */
    bool               areaPortal = false;     /* a door that closes an area off */
    Tree               tree;
    V3                 origin;
    bool               hasOrigin = false;
};

/* Areas of the world: leaves joined without passing a door.  Area 0 is
   "none"; Portals[a] lists (door model, area on the other side). */
struct AreaSet {
    int                                           count = 1;
    std::vector<std::vector<std::pair<int, int>>> portals;
    std::vector<std::pair<int, int>>              modelAreas;  /* per model */
};

struct Level {
    MapFile                  map;
    AreaSet                  areas;
    int                      clusters = 0;
    std::vector<std::vector<uint8_t>> visRows;  /* per cluster */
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

/* Areas and area portals of the built world (after the outside fill). */
void Level_MakeAreas(Level &level);
/* Clusters and the potentially visible set through the portals. */
void Level_MakeVisibility(Level &level, const LevelOptions &options);

/* Lighting: faces cut so their lightmaps keep within the engine's limit,
   then every luxel lit by the "light" entities with shadows. */
void Level_SubdivideFaces(Level &level, Model &model);
void Level_LightFaces(Level &level, const LevelOptions &options);
/* The motions chunk's payload for the brush entities with a "motion" key;
   empty when none has one. */
void Level_MotionChunk(Level &level, const LevelOptions &options, std::vector<uint8_t> &chunk);

/* Style-0 light arriving at P on a surface facing Normal, 0-255 a channel. */
V3   Level_LightAt(const Level &level, V3 p, V3 normal);

/* The writer: every chunk of the built level. */
bool Level_Write(Level &level, const LevelOptions &options, std::vector<uint8_t> &bytes,
                 std::string &error);

}

#endif
