/*
 * Writer.cpp - the built level as the chunks of a version-15 world file.
 *
 * Planes are written once per pair (file plane k is the builder's plane
 * 2k); nodes and leaves in depth-first order, model after model, so a
 * node's children always follow it; clip nodes mirror the nodes.  Vertex
 * colours are written only when a face uses them, for every vertex entry.
 */
#include "Level.h"

#include "VFile/VFile.h"
#include "World/Lbspfile.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace level {

namespace {

// Flattens a built level into the arrays of a BspData and serializes it. Writer collects one
// vector per array. Run writes the planes, then every model depth first, emitting each node's
// faces when the node is reached and each leaf's face list through faceIndex, then the visibility
// rows and the areas. Level_Write adds textures, entities and the motion chunk, points the BspData
// at the vectors, has Bsp_Check test it, and writes it into a memory file whose bytes are copied
// out. The BspData only points into the Writer's vectors and the motion buffer, so both must
// outlive Bsp_Write.
constexpr double WELD_GRID = 16.0;      /* vertices closer than 1/16 unit are one */

// Coordinates are narrowed to float only here; the welding in Vertex works on the double values
// before any narrowing.
Vec3 ToFloat(V3 v)
{
    return { (float)v.x, (float)v.y, (float)v.z };
}

struct Writer {
    explicit Writer(Level &l) : level(l) {}
    Level                 &level;
    std::vector<BspModel>  models;
    std::vector<BspNode>   nodes;
    std::vector<BspClipNode> clipNodes;
    std::vector<BspLeaf>   leaves;
    std::vector<int32_t>   clusters;
    std::vector<BspArea>   areas;
    std::vector<BspAreaPortal> areaPortals;
    std::vector<BspLeafSide> leafSides;
    std::vector<Plane>     planes;
    std::vector<BspFace>   faces;
    std::vector<int32_t>   leafFaces;
    std::vector<int32_t>   vertIndices;
    std::vector<Vec3>      vertices;
    std::vector<uint8_t>   entityData;
    std::vector<BspTexInfo> texInfos;
    std::vector<BspTexture> textures;
    std::vector<uint8_t>   texData;
    std::vector<uint8_t>   visData;
    std::vector<uint8_t>   lightData;
    std::vector<BspVertexColor> vertColors;    /* parallel to the vertex indices */
    // Set when any face's texture asks for vertex colours; only then is the colour array handed to
    // the file.
    bool                   anyVertexColors = false;
    std::vector<uint8_t>   palettes;
    BspSky                 sky{};
    // Keys are the three coordinates scaled by WELD_GRID and rounded; the value is the index of
    // the first vertex that fell in that cell.
    std::map<std::tuple<long long, long long, long long>, int32_t> weld;
    // The sides from the current model's root down to the node being emitted, each naming a file
    // plane and the side the subtree lies behind; EmitNode pushes and pops entries and
    // AddBoundingSides reads them.
    std::vector<BspLeafSide> path;
    // Holds -1 until the face is emitted, and keeps -1 when Face drops the face as degenerate.
    std::vector<int32_t>   faceIndex;       /* model face -> file face */
    // The model being written; EmitModel sets it before any tree method runs.
    const Model           *model = nullptr;

    // Builder planes come in adjacent pairs and only the even member is written, so builder plane
    // p becomes file plane p >> 1 and p & 1 picks the side: builder plane 7 is file plane 3, side
    // 1. The type is axial only for a normal of exactly 1 along one axis; any other normal,
    // including -1 on an axis, is written as general.
    void Planes()
    {
        for (int i = 0; i < level.planes.Count(); i += 2) {
            const PlaneD &p = level.planes[i];
            Plane         out;
            out.Normal = ToFloat(p.normal);
            out.Dist = (float)p.dist;
            out.Type = p.normal.x == 1 ? PLANE_TYPE_X : p.normal.y == 1 ? PLANE_TYPE_Y
                     : p.normal.z == 1 ? PLANE_TYPE_Z : PLANE_TYPE_GENERAL;
            planes.push_back(out);
        }
    }

    // Snaps the point to the weld grid and reuses the index of the first vertex in the same cell,
    // whose float value is the one kept. For example, x = 10.02 scales to 160.32 and rounds to
    // 160, and 10.025 gives 160.4 and also 160, so those two merge; 10.04 gives 160.64 and rounds
    // to 161, so it stays apart from them.
    int32_t Vertex(V3 v)
    {
        auto key = std::make_tuple(llround(v.x * WELD_GRID), llround(v.y * WELD_GRID), llround(v.z * WELD_GRID));
        auto it = weld.find(key);
        if (it != weld.end())
            return it->second;
        vertices.push_back(ToFloat(v));
        weld.emplace(key, (int32_t)vertices.size() - 1);
        return (int32_t)vertices.size() - 1;
    }

    // Appends the face's corners as welded vertex indices and returns the new file face index. It
    // returns -1 when fewer than three distinct corners remain; in that case the index array is
    // rolled back and no face or colours are added. EmitNodeOnly stores the result in faceIndex.
    int32_t Face(const level::Face &f)
    {
        BspFace out;
        memset(&out, 0, sizeof(out));
        out.FirstVert = (int32_t)vertIndices.size();
        /* The file keeps a face clockwise seen from its front: the engine
           builds the view volumes of mirrors and sky portals from the
           corners in that order. */
        for (auto corner = f.winding.rbegin(); corner != f.winding.rend(); ++corner) {
            const V3 &v = *corner;
            int32_t index = Vertex(v);
            /* Corners that weld together would leave a degenerate edge. */
            if ((int32_t)vertIndices.size() > out.FirstVert && vertIndices.back() == index)
                continue;
            vertIndices.push_back(index);
        }
        // A last corner that welds to the first would close the loop with a zero-length edge, so
        // trailing copies of the first index are dropped while at least two entries remain.
        while ((int32_t)vertIndices.size() - out.FirstVert > 1 && vertIndices.back() == vertIndices[(size_t)out.FirstVert])
            vertIndices.pop_back();
        out.NumVerts = (int32_t)vertIndices.size() - out.FirstVert;
        if (out.NumVerts < 3) {
            vertIndices.resize((size_t)out.FirstVert);
            return -1;
        }
        // The file plane is the pair's index; the side bit records which member of the pair the
        // face lies on.
        out.PlaneNum = f.plane >> 1;
        out.PlaneSide = f.side;
        out.TexInfo = f.texinfo;
        out.LightOfs = -1;
        // Every style slot starts as the end marker, then the face's styles fill the first slots
        // in order.
        memset(out.LightStyles, BSP_STYLE_END, sizeof(out.LightStyles));
        out.LightWidth = f.lightWidth;
        out.LightHeight = f.lightHeight;
        if (!f.styles.empty()) {
            // LightOfs points at the skipped byte, so the face's luxels begin one byte after it.
            out.LightOfs = (int32_t)lightData.size();
            lightData.push_back(0);         /* the byte the engine skips */
            lightData.insert(lightData.end(), f.light.begin(), f.light.end());
            for (size_t i = 0; i < f.styles.size(); i++)
                out.LightStyles[i] = (uint8_t)f.styles[i];
        }
        const TexInfo &ti = level.textures.Infos()[(size_t)f.texinfo];
        if (ti.flags & (BSP_TEX_VERTEX_COLORS | BSP_TEX_FILE_COLORS))
            anyVertexColors = true;
        // f.plane | f.side selects the member of the plane pair on the face's side; its normal is
        // what Level_LightAt receives with each corner.
        V3 normal = level.planes[f.plane | f.side].normal;
        // One colour is added for every index entry just written, white when the texture has no
        // vertex colours, so vertColors stays parallel to vertIndices. The early return above adds
        // to neither array, which keeps them in step.
        for (int32_t i = out.FirstVert; i < (int32_t)vertIndices.size(); i++) {
            const Vec3 &v = vertices[(size_t)vertIndices[(size_t)i]];
            V3 c = (ti.flags & (BSP_TEX_VERTEX_COLORS | BSP_TEX_FILE_COLORS))
                       ? Level_LightAt(level, { v.X, v.Y, v.Z }, normal) : V3{ 255, 255, 255 };
            vertColors.push_back({ (float)c.x, (float)c.y, (float)c.z });
        }
        faces.push_back(out);
        return (int32_t)faces.size() - 1;
    }

    /* The planes above a leaf that bound it: those its portals lie on.
       The others hold it too but never touch it, and a deep tree would
       give every leaf hundreds of them to test. */
    void AddBoundingSides(const level::Node &node)
    {
        // Collects the file plane numbers of the nodes this leaf's portals lie on; a portal whose
        // onNode is below zero adds nothing. When no plane is collected, every side on the path is
        // kept.
        std::vector<int32_t> bounding;
        for (int p : node.portals) {
            int on = model->tree.portals[(size_t)p].onNode;
            if (on >= 0)
                bounding.push_back(model->tree.nodes[(size_t)on].plane >> 1);
        }
        for (const BspLeafSide &side : path)
            if (bounding.empty() || std::find(bounding.begin(), bounding.end(), side.PlaneNum) != bounding.end())
                leafSides.push_back(side);
    }

    // Writes leaf n and returns its file index. The leaf's sides are the bounding path sides
    // followed by its bevels, in one contiguous run of leafSides.
    int32_t EmitLeaf(int n, bool world)
    {
        const level::Node &node = model->tree.nodes[(size_t)n];
        BspLeaf     out;
        memset(&out, 0, sizeof(out));
        out.Contents = node.contents & ~CONTENTS_BUILDER_ONLY;
        out.Mins = ToFloat(node.mins);
        out.Maxs = ToFloat(node.maxs);
        out.FirstLeafFace = (int32_t)leafFaces.size();
        // Faces whose faceIndex is still -1 are skipped, so a dropped face never appears in a
        // leaf's list.
        for (int f : node.leafFaces)
            if (faceIndex[(size_t)f] >= 0)
                leafFaces.push_back(faceIndex[(size_t)f]);
        out.NumLeafFaces = (int32_t)leafFaces.size() - out.FirstLeafFace;
        // Only the world's leaves keep a cluster and an area; the leaves of other models get
        // cluster -1 and area 0.
        out.Cluster = world ? node.cluster : -1;
        out.Area = world ? node.area : 0;
        out.FirstSide = (int32_t)leafSides.size();
        AddBoundingSides(node);
        // A bevel keeps the builder's plane parity as its side: builder plane 9 becomes file plane
        // 4, side 1.
        for (int plane : node.bevels)
            leafSides.push_back({ plane >> 1, plane & 1 });
        out.NumSides = (int32_t)leafSides.size() - out.FirstSide;
        leaves.push_back(out);
        return (int32_t)leaves.size() - 1;
    }

    /* A node and its faces; its children are filled in later. */
    int32_t EmitNodeOnly(int n)
    {
        const level::Node &node = model->tree.nodes[(size_t)n];
        int32_t index = (int32_t)nodes.size();
        BspNode out;
        memset(&out, 0, sizeof(out));
        out.PlaneNum = node.plane >> 1;
        out.Mins = ToFloat(node.mins);
        out.Maxs = ToFloat(node.maxs);
        // Faces are emitted here, when their node is reached, so a node's faces form one run from
        // FirstFace. A dropped face is not counted, because NumFaces is measured from how much
        // faces grew.
        out.FirstFace = (int32_t)faces.size();
        for (int f : node.faces)
            faceIndex[(size_t)f] = Face(model->tree.faces[(size_t)f]);
        out.NumFaces = (int32_t)faces.size() - out.FirstFace;
        nodes.push_back(out);
        // The clip node starts with both children 0; EmitNode later writes the same child codes
        // into it as into the node.
        clipNodes.push_back({ { 0, 0 }, out.PlaneNum });
        return index;
    }

    /* Depth first, with a stack of its own (trees may be thousands of
       levels deep); returns the child code of node Root.  A leaf lies
       behind each of its sides, as the engine's box traces read them: the
       front child's side is the flipped plane. */
    int32_t EmitNode(int root, bool world)
    {
        // A leaf gets the child code -(index + 1): leaf 0 becomes -1 and leaf 4 becomes -5, so no
        // leaf code can equal a node index, which is 0 or more.
        if (model->tree.nodes[(size_t)root].IsLeaf())
            return -(EmitLeaf(root, world) + 1);
        struct Frame {
            int     n;
            int32_t index;
            int     next;           /* the child to emit next; 2: done */
        };
        std::vector<Frame> stack{ { root, EmitNodeOnly(root), 0 } };
        int32_t rootIndex = stack[0].index;
        while (!stack.empty()) {
            // The reference is used only before the push_back below, which may move the stack's
            // storage.
            Frame &f = stack.back();
            if (f.next == 2) {
                stack.pop_back();
                // Every frame except the root's was entered through a side pushed by its parent,
                // so that side is popped when the frame finishes.
                if (!stack.empty())
                    path.pop_back();
                continue;
            }
            int     c = f.next++;
            int     child = model->tree.nodes[(size_t)f.n].children[c];
            int32_t index = f.index;
            BspNode &out = nodes[(size_t)index];
            // Child 0 (front) is recorded with side 1 and child 1 (back) with side 0, so the
            // subtree lies behind each recorded side.
            path.push_back({ out.PlaneNum, 1 - c });
            // A leaf child needs no frame: its side is pushed only so AddBoundingSides can read
            // it, then popped at once.
            if (model->tree.nodes[(size_t)child].IsLeaf()) {
                int32_t code = -(EmitLeaf(child, world) + 1);
                nodes[(size_t)index].Children[c] = code;
                clipNodes[(size_t)index].Children[c] = code;
                path.pop_back();
                continue;
            }
            // Each node is written before its children, and the front subtree before the back one,
            // so every child's index is greater than its parent's.
            int32_t code = EmitNodeOnly(child);
            nodes[(size_t)index].Children[c] = code;
            clipNodes[(size_t)index].Children[c] = code;
            stack.push_back({ child, code, 0 });
        }
        return rootIndex;
    }

    void EmitModel(const level::Model &m, bool world)
    {
        model = &m;
        // Face numbers are local to each model's tree, so faceIndex is reset for every model.
        faceIndex.assign(m.tree.faces.size(), -1);
        BspModel out;
        memset(&out, 0, sizeof(out));
        // Leaves are written contiguously per model, so FirstLeaf and the growth of leaves give
        // the model's range.
        out.FirstLeaf = (int32_t)leaves.size();
        out.RootNode = EmitNode(m.tree.root, world);
        out.NumLeaves = (int32_t)leaves.size() - out.FirstLeaf;
        V3 mins, maxs;
        ClearBounds(mins, maxs);
        // The bounds come from the model's brushes, not its tree; a model with no brushes gets
        // zero bounds instead of whatever ClearBounds left.
        for (const Brush &b : m.brushes)
            AddBounds({ b.mins, b.maxs }, mins, maxs);
        if (m.brushes.empty())
            mins = maxs = V3();
        out.Mins = ToFloat(mins);
        out.Maxs = ToFloat(maxs);
        out.Origin = ToFloat(m.origin);
        models.push_back(out);
    }

    /* Uncompressed rows, one per cluster, in cluster order. */
    void Visibility()
    {
        for (const auto &row : level.visRows) {
            // clusters holds each row's offset into visData; row i starts where the rows before it
            // end.
            clusters.push_back((int32_t)visData.size());
            visData.insert(visData.end(), row.begin(), row.end());
        }
        // Run emits the world first, so models[0] is the world and takes the cluster count.
        models[0].NumClusters = level.clusters;
    }

    void Areas()
    {
        const AreaSet &a = level.areas;
        for (int i = 0; i < a.count; i++) {
            // An area whose number lies beyond the end of a.portals gets an empty run of portals.
            BspArea area = { 0, (int32_t)areaPortals.size() };
            if (i < (int)a.portals.size())
                for (const auto &p : a.portals[(size_t)i])
                    areaPortals.push_back({ p.first, p.second });
            area.NumAreaPortals = (int32_t)areaPortals.size() - area.FirstAreaPortal;
            areas.push_back(area);
        }
        // Area pairs are copied only for models present in both lists.
        for (size_t m = 0; m < models.size() && m < a.modelAreas.size(); m++) {
            models[m].Areas[0] = a.modelAreas[m].first;
            models[m].Areas[1] = a.modelAreas[m].second;
        }
    }

    void Run()
    {
        Planes();
        for (size_t i = 0; i < level.models.size(); i++)
            EmitModel(level.models[i], i == 0);
        // Visibility and Areas write into entries of models, so they must run after every model
        // has been emitted.
        Visibility();
        Areas();
    }
};

}

void Level_WriteTextures(Level &level, const LevelOptions &options, std::vector<BspTexInfo> &infos,
                         std::vector<BspTexture> &textures, std::vector<uint8_t> &data,
                         std::vector<uint8_t> &palettes, BspSky &sky, bool &hasSky);
void Level_WriteEntities(Level &level, std::vector<uint8_t> &data);

bool Level_Write(Level &level, const LevelOptions &options, std::vector<uint8_t> &bytes, std::string &error)
{
    Writer w(level);
    w.Run();
    bool hasSky = false;
    Level_WriteTextures(level, options, w.texInfos, w.textures, w.texData, w.palettes, w.sky, hasSky);
    Level_WriteEntities(level, w.entityData);

    BspData d;
    memset(&d, 0, sizeof(d));
    // Points a BspData array at a vector's storage, or at null when the vector is empty, and sets
    // the element count.
    auto set = [](auto &vec, auto *&ptr, int32_t &count) {
        ptr = vec.empty() ? nullptr : vec.data();
        count = (int32_t)vec.size();
    };
    set(w.models, d.Models, d.NumModels);
    set(w.nodes, d.Nodes, d.NumNodes);
    set(w.clipNodes, d.ClipNodes, d.NumClipNodes);
    set(w.leaves, d.Leaves, d.NumLeaves);
    set(w.clusters, d.Clusters, d.NumClusters);
    set(w.areas, d.Areas, d.NumAreas);
    set(w.areaPortals, d.AreaPortals, d.NumAreaPortals);
    set(w.leafSides, d.LeafSides, d.NumLeafSides);
    set(w.planes, d.Planes, d.NumPlanes);
    set(w.faces, d.Faces, d.NumFaces);
    set(w.leafFaces, d.LeafFaces, d.NumLeafFaces);
    set(w.vertIndices, d.VertIndices, d.NumVertIndices);
    set(w.vertices, d.Vertices, d.NumVertices);
    set(w.entityData, d.EntityData, d.EntityDataSize);
    set(w.texInfos, d.TexInfos, d.NumTexInfos);
    set(w.textures, d.Textures, d.NumTextures);
    set(w.texData, d.TexData, d.TexDataSize);
    set(w.visData, d.VisData, d.VisDataSize);
    set(w.lightData, d.LightData, d.LightDataSize);
    // Without a vertex-coloured face, the colour array stays null with count 0, as the memset left
    // it.
    if (w.anyVertexColors)
        set(w.vertColors, d.VertColors, d.NumVertColors);
    d.Palettes = w.palettes.data();
    // Palettes are counted in whole blocks of BSP_PALETTE_BYTES.
    d.NumPalettes = (int32_t)(w.palettes.size() / BSP_PALETTE_BYTES);
    d.HasSky = hasSky;
    d.Sky = w.sky;
    std::vector<uint8_t> motions;
    // When the motion chunk cannot be built, the function returns with the error Level_MotionChunk
    // set.
    if (!Level_MotionChunk(level, options, motions, error))
        return false;
    d.MotionChunk = motions.empty() ? nullptr : motions.data();
    d.MotionChunkSize = (int32_t)motions.size();
    if (!Bsp_Check(&d)) {
        error = "the level's data does not hold together (an error of the builder)";
        return false;
    }

    // The memory file starts empty; after Bsp_Write, VFS_GetContext returns its buffer, whose
    // bytes are copied out before the file is closed.
    VFSMemoryContext empty = { nullptr, 0 }, now;
    VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &empty, VFS_MODE_CREATE);
    bool     ok = file && Bsp_Write(file, &d) && VFS_GetContext(file, &now, sizeof(now));
    if (ok)
        bytes.assign((uint8_t *)now.Data, (uint8_t *)now.Data + now.Size);
    if (file)
        VFS_Close(file);
    if (!ok)
        error = "out of memory writing the level";
    return ok;
}

}
