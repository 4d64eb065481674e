/*
 * BspDamage.h - a built level with a bit of everything the builder writes,
 * and a table of damages to it that the world file check must refuse:
 * shared by the reader's tests and the world's.
 */
#ifndef LANTERN_TESTS_BSPDAMAGE_H
#define LANTERN_TESTS_BSPDAMAGE_H

#include "LevelMaps.h"

#include <functional>
#include <vector>

#include <math.h>

/* A level with a bit of everything the builder writes. */
inline const std::vector<uint8_t> &BuiltLevel()
{
    /* The level is built on the first call and cached for every later caller. If building fails,
       the vector stays empty and the next call tries again. */
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        /* The room holds a solid pillar, a water brush, and a door entity with a brush of its own.
           The tests that use this level require at least two models. */
        std::string map = SimpleRoom(BoxBrush(-32, -32, 0, 32, 32, 64, "pillar") +
                                         BoxBrush(64, 64, 0, 128, 128, 16, "*water"),
                                     "{\n\"classname\" \"func_door\"\n" + BoxBrush(-128, 100, 0, -100, 128, 64, "door") + "}\n");
        level::LevelResult r;
        /* The empty braces pass default build options. */
        level::Level_Build(map, {}, r);
        bytes = r.bytes;
        VFS_ReleaseRegistry();
    }
    return bytes;
}

/* One damage to a loaded level, and the reference the check must name. */
struct Damage {
    /* The text that the refusal's logged error must contain. Several entries share one context, so
       a match names the kind of reference, not the exact field. */
    const char *context;
    /* Changes one field of a freshly loaded level before it is written out again. */
    std::function<void(BspData &)> apply;
};

inline const std::vector<Damage> &DamageTable()
{
    /* A child or root value of zero or more names a node, while a negative value v names leaf
       -(v+1). So NumNodes and -(NumLeaves+1) are each one past their array's end. The "node
       reached twice" entries send a node's child back to node 0, give a node two equal children,
       or give two models one root. The light, axis and texture entries break sizes, zero or
       non-finite vectors and out-of-range indices; the entity entries break the text's last byte,
       its size or its leading count. */
    static const std::vector<Damage> table = {
        { "model root", [](BspData &d) { d.Models[0].RootNode = d.NumNodes; } },
        { "model root", [](BspData &d) { d.Models[0].RootNode = -(d.NumLeaves + 1); } },
        { "model leaves", [](BspData &d) { d.Models[1].NumLeaves = d.NumLeaves; } },
        { "model areas", [](BspData &d) { d.Models[0].Areas[1] = d.NumAreas; } },
        { "node child", [](BspData &d) { d.Nodes[0].Children[1] = d.NumNodes; } },
        { "node child", [](BspData &d) { d.Nodes[0].Children[0] = -(d.NumLeaves + 1); } },
        { "node reached twice", [](BspData &d) { d.Nodes[1].Children[0] = 0; } },
        { "node reached twice", [](BspData &d) { d.Nodes[0].Children[0] = d.Nodes[0].Children[1]; } },
        { "node reached twice", [](BspData &d) { d.Models[1].RootNode = d.Models[0].RootNode; } },
        { "node plane", [](BspData &d) { d.Nodes[0].PlaneNum = d.NumPlanes; } },
        { "node faces", [](BspData &d) { d.Nodes[0].NumFaces = d.NumFaces + 1; } },
        { "node faces", [](BspData &d) { d.Nodes[0].FirstFace = -1; } },
        { "clip node child", [](BspData &d) { d.ClipNodes[1].Children[0] = 0; } },
        { "clip node child", [](BspData &d) { d.ClipNodes[0].Children[0] = -(d.NumLeaves + 1); } },
        { "clip node plane", [](BspData &d) { d.ClipNodes[0].PlaneNum = -1; } },
        { "leaf faces", [](BspData &d) { d.Leaves[0].FirstLeafFace = d.NumLeafFaces + 1; } },
        { "leaf cluster", [](BspData &d) { d.Leaves[0].Cluster = d.NumClusters; } },
        { "leaf cluster", [](BspData &d) { d.Leaves[0].Cluster = -2; } },
        { "leaf area", [](BspData &d) { d.Leaves[0].Area = d.NumAreas; } },
        { "leaf sides", [](BspData &d) { d.Leaves[0].NumSides = d.NumLeafSides + 1; } },
        { "leaf face", [](BspData &d) { d.LeafFaces[0] = d.NumFaces; } },
        { "leaf side", [](BspData &d) { d.LeafSides[0].PlaneNum = d.NumPlanes; } },
        { "leaf side", [](BspData &d) { d.LeafSides[0].PlaneSide = 2; } },
        { "cluster visibility row", [](BspData &d) { d.Clusters[0] = d.VisDataSize; } },
        { "cluster visibility row", [](BspData &d) { d.Models[0].NumClusters = d.VisDataSize * 8 + 1; } },
        { "area portals", [](BspData &d) { d.Areas[1].NumAreaPortals = 1; } },
        { "face vertices", [](BspData &d) { d.Faces[0].NumVerts = 2; } },
        { "face vertices", [](BspData &d) { d.Faces[0].FirstVert = d.NumVertIndices - 2; } },
        { "face plane", [](BspData &d) { d.Faces[0].PlaneNum = d.NumPlanes; } },
        { "face texture info", [](BspData &d) { d.Faces[0].TexInfo = -1; } },
        { "face light data", [](BspData &d) { d.Faces[0].LightOfs = 0; d.Faces[0].LightStyles[0] = 0; d.Faces[0].LightWidth = 4; d.Faces[0].LightHeight = 4; } },
        { "face light data", [](BspData &d) { d.Faces[0].LightStyles[0] = 24; } },
        { "vertex index", [](BspData &d) { d.VertIndices[0] = d.NumVertices; } },
        { "texture info texture", [](BspData &d) { d.TexInfos[0].Texture = d.NumTextures; } },
        { "texture info axes", [](BspData &d) { d.TexInfos[0].UVec = { 0, 0, 0 }; } },
        { "texture info axes", [](BspData &d) { d.TexInfos[0].DrawScaleV = 0; } },
        { "texture info axes", [](BspData &d) { d.TexInfos[0].VVec.Y = NAN; } },
        { "texture ", [](BspData &d) { d.Textures[0].Width = 1 << 20; } },
        { "texture ", [](BspData &d) { d.Textures[0].Offset = d.TexDataSize - 4; } },
        { "texture ", [](BspData &d) { memset(d.Textures[0].Name, 'x', sizeof(d.Textures[0].Name)); } },
        { "texture ", [](BspData &d) { d.Textures[0].PaletteIndex = d.NumPalettes; } },
        { "sky texture", [](BspData &d) { d.Sky.Textures[3] = d.NumTextures; } },
        { "entity", [](BspData &d) { d.EntityData[d.EntityDataSize - 1] = 'x'; } },
        { "entity", [](BspData &d) { d.EntityDataSize -= 3; } },
        { "entity count", [](BspData &d) { int32_t n = -1; memcpy(d.EntityData, &n, 4); } },
    };
    return table;
}

#endif
