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

/* What the engine can show of a level. */
struct LevelLimits {
    size_t textureHandles = 20000;      /* the OpenGL driver's handles: lightmapped faces + textures */
    size_t areas = 255;                 /* the world's connection table */
    size_t translucentFaces = 255;      /* a frame's store of see-through faces */
};

struct LevelOptions {
    std::string textureDir;             /* a texture folder looked in first; "" none */
    std::vector<std::string> textureDirs;   /* further texture folders (--textures), in order */
    std::string mapPath;                /* the map file: its folder and its WADs are searched; "" none */
    std::string palettePath;            /* --palette: the game palette of WAD2 textures */
    std::string motionDir;              /* where "motion" files are looked for; "" the current one */
    std::function<void(const std::string &)> progress;      /* null: silent */
    int         threads = 0;            /* visibility and lighting threads; 0: every core */
    bool        bounce = false;         /* lighting adds one bounce of indirect light */
    LevelLimits limits;
    /* false: faces are not cut to the engine's corner limits and the
       limits are not checked (worlds that try the engine's own limits) */
    bool        engineLimits = true;
    /* true: a leak is a warning (with its way out) and the level is written
       with its outside left in */
    bool        leakOk = false;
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
    std::vector<V3>          leakPoints;
};

struct LevelResult {
    std::vector<uint8_t>     bytes;
    std::vector<std::string> warnings;
    std::string              error;     /* set when the build failed */
    std::vector<V3>          leakPoints;    /* a leak's way out, map axes, entity first */
};

bool Level_Build(const std::string &mapText, const LevelOptions &options, LevelResult &result);

/* How messages name an entity: "entity N (classname)", N its number in the
   map file as editors count (Index, its place now, when it has none). */
std::string Level_EntityName(const MapEntity &e, size_t index);

/* func_group and func_detail* brushes moved into the world (marked with
   their kind), layers the editor leaves out of the build removed. */
void Level_FoldEntities(MapFile &map, std::vector<std::string> &warnings);
/* An "angles" or "mangle" value in the engine's axes (Euler degrees about
   X, Y, Z, as the engine's transforms take them); false: keep the value. */
bool Entity_TurnAngles(const MapEntity &e, const std::string &key, const std::string &value, std::string &out);
/* Refuses coordinates and texture axes no level can hold: one message
   naming the brush and its line. */
bool Map_CheckNumbers(const MapFile &map, std::string &error);
/* One line for each kind of warning, "(and N more like this)". */
void Level_CollapseWarnings(std::vector<std::string> &warnings);
/* Open space for the outside fill where only detail brushes make a leaf
   solid (they seal nothing); Restore puts their contents back. */
void Level_OpenDetail(Model &world, std::vector<int> &saved);
void Level_RestoreDetail(Model &world, const std::vector<int> &saved);
/* After a leak: the way from the leaking entity to the outside as dense
   points in map axes; ThroughDetail when it crosses a detail brush. */
bool Level_LeakPath(const Tree &t, const PlaneSet &planes, const std::vector<FillStart> &starts,
                    const std::vector<int> &detailLeaves, std::vector<V3> &points, bool &throughDetail);
/* "x y z" lines, as editors load point files. */
std::string Level_PointFileText(const std::vector<V3> &points);

/* Areas and area portals of the built world (after the outside fill). */
void Level_MakeAreas(Level &level);
/* Clusters and the potentially visible set through the portals. */
void Level_MakeVisibility(Level &level, const LevelOptions &options);

/* Lighting: faces cut so their lightmaps keep within the engine's limit,
   then every luxel lit by the "light" entities with shadows. */
void Level_SubdivideFaces(Level &level, Model &model);
void Level_LightFaces(Level &level, const LevelOptions &options);
/* The motions chunk's payload for the brush entities with a "motion" key;
   empty when none has one.  False when a motion file is unsafe to read or
   not a motion. */
bool Level_MotionChunk(Level &level, const LevelOptions &options, std::vector<uint8_t> &chunk,
                       std::string &error);

/* Style-0 light arriving at P on a surface facing Normal, 0-255 a channel. */
V3   Level_LightAt(const Level &level, V3 p, V3 normal);

/* Corners the engine draws of a face, and of a see-through face. */
constexpr size_t LEVEL_FACE_CORNERS_MAX = 30;
constexpr size_t LEVEL_SEE_THROUGH_CORNERS_MAX = 16;

/* Clean geometry, in this order: coplanar pieces merged into convex faces
   (before the lightmap cuts), T-junctions closed, faces over the corner
   limits cut along diagonals. */
void Level_MergeFaces(Level &level, Model &model);
void Level_FixTJunctions(Level &level, Model &model);
void Level_SplitFaces(Level &level, Model &model);

/* Bevel sides for the model's leaves that collision can ask about. */
void Level_AddBevels(Level &level, Model &model);

/* False, naming the limit and the figures, when the built level passes
   one of the engine's limits; a warning when it may show more see-through
   faces at once than a frame draws. */
bool Level_CheckLimits(const Level &level, const LevelLimits &limits, std::string &error,
                       std::vector<std::string> &warnings);

/* The writer: every chunk of the built level. */
bool Level_Write(Level &level, const LevelOptions &options, std::vector<uint8_t> &bytes,
                 std::string &error);

}

#endif
