/*
 * MapFile.h - the brush-based ".map" text format level editors save.
 *
 * A map is a list of entities in braces; each entity holds "key" "value"
 * lines and brushes in braces; each brush line is one face: three points
 * in parentheses on its plane, a texture name and its projection, either
 * the original form (offsets, rotation, scales) or the "Valve 220" form
 * (two bracketed axes with offsets, rotation, scales), then up to three
 * numbers (contents, surface flags, value).  "//" starts a comment.
 * Points are kept in the map's own Z-up axes; the builder converts them.
 */
#ifndef LANTERN_LEVEL_MAPFILE_H
#define LANTERN_LEVEL_MAPFILE_H

#include "Geometry.h"

#include <string>
#include <utility>
#include <vector>

namespace level {

struct MapFace {
    V3          points[3];              /* map axes */
    std::string texture;
    bool        valve = false;          /* axes given explicitly */
    V3          axis[2];                /* Valve form: texture U and V axes, map axes */
    double      shift[2] = { 0, 0 };
    double      rotation = 0;
    double      scale[2] = { 1, 1 };
    int         contents = 0, flags = 0, value = 0;
    int         line = 0;
};

/* What the entity a brush was grouped in makes of it (the world's own
   brushes are structural). */
enum MapBrushKind {
    MAPBRUSH_STRUCTURAL = 0,
    MAPBRUSH_DETAIL,            /* func_detail, func_detail_wall: drawn and solid, seals nothing */
    MAPBRUSH_ILLUSIONARY,       /* func_detail_illusionary: drawn, not solid */
    MAPBRUSH_FENCE,             /* func_detail_fence: see-through, colour-keyed */
};

struct MapBrush {
    std::vector<MapFace> faces;
    int                  line = 0;
    int                  kind = MAPBRUSH_STRUCTURAL;
    int                  entity = 0;    /* the map entity it was written in */
};

struct MapEntity {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<MapBrush>                            brushes;
    int                                              line = 0;
    int                                              number = -1;   /* place in the file, once folded */

    /* The value of the first pair with Key, or "" */
    const std::string &Value(const std::string &key) const;
    bool               Has(const std::string &key) const;
};

struct MapFile {
    std::vector<MapEntity> entities;
};

/* Parses Text; on failure returns false with a message naming the line. */
bool Map_Parse(const std::string &text, MapFile &map, std::string &error);

}

#endif
