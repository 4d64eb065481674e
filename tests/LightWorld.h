/*
 * LightWorld.h - worlds for the lighting tests: a hand-made one-face world
 * whose every luxel can be worked out by hand, and worlds made from
 * lantern-level's output.  Only the parts lighting reads are filled in.
 */
#ifndef LANTERN_TESTS_LIGHTWORLD_H
#define LANTERN_TESTS_LIGHTWORLD_H

#include "LevelMaps.h"
#include "World/Light.h"
#include "World/Surface.h"
#include "World/WorldRecord.h"

#include <stdlib.h>

#include <vector>

/* The floor square (0..Size, 0, 0..Size), facing +Y, U = X and V = Z; one
   node on its plane with empty space above and solid below. */
struct HandWorld {
    std::vector<Plane>      planes;
    std::vector<Vec3>       vertices;
    std::vector<int32_t>    vertIndices;
    std::vector<BspFace>    faces;
    std::vector<BspTexInfo> texInfos;
    std::vector<BspTexture> textures;
    std::vector<uint8_t>    light;
    std::vector<BspNode>    nodes;
    std::vector<BspLeaf>    leaves;
    std::vector<BspModel>   models;
    World                  *w = nullptr;

    /* Size in world units; Styles the face's four style bytes; LightData
       one image of Width x Height luxels per style (made to fit). */
    explicit HandWorld(float size = 256, const uint8_t styles[4] = nullptr, int32_t lightOfs = 0)
    {
        static const uint8_t plain[4] = { 0, 255, 255, 255 };
        if (!styles)
            styles = plain;
        planes.push_back({ { 0, 1, 0 }, 0, PLANE_TYPE_Y });
        vertices = { { 0, 0, 0 }, { size, 0, 0 }, { size, 0, size }, { 0, 0, size } };
        vertIndices = { 0, 1, 2, 3 };
        int32_t luxels = (int32_t)ceilf(size / 16) + 1;
        BspFace f = {};
        f.NumVerts = 4;
        f.LightOfs = lightOfs;
        f.LightWidth = f.LightHeight = luxels;
        memcpy(f.LightStyles, styles, 4);
        faces.push_back(f);
        BspTexInfo t = {};
        t.UVec = { 1, 0, 0 };
        t.VVec = { 0, 0, 1 };
        t.DrawScaleU = t.DrawScaleV = 1;
        texInfos.push_back(t);
        BspTexture tex = {};
        tex.Width = tex.Height = 64;
        textures.push_back(tex);
        int styleCount = 0;
        while (styleCount < 4 && styles[styleCount] != 255)
            styleCount++;
        light.assign(1 + (size_t)styleCount * luxels * luxels * 3, 0);
        BspNode n = {};
        n.Children[0] = -1;
        n.Children[1] = -2;
        n.NumFaces = 1;
        n.Maxs = { size, 0, size };
        nodes.push_back(n);
        BspLeaf empty = {}, solid = {};
        solid.Contents = 1;
        leaves = { empty, solid };
        BspModel m = {};
        m.NumLeaves = 2;
        models.push_back(m);
    }
    ~HandWorld() { Release(); }

    int32_t Luxels() const { return faces[0].LightWidth; }
    /* The byte of channel C of luxel (S, T) in style image Slot. */
    uint8_t &Texel(int slot, int s, int t, int c)
    {
        return light[1 + ((size_t)slot * Luxels() * Luxels() + (size_t)t * Luxels() + s) * 3 + c];
    }

    /* Makes the world record and its light state; false when surfaces fail. */
    bool Make()
    {
        w = (World *)calloc(1, sizeof(World));
        BspData &d = w->Bsp;
        d.Planes = planes.data();           d.NumPlanes = (int32_t)planes.size();
        d.Vertices = vertices.data();       d.NumVertices = (int32_t)vertices.size();
        d.VertIndices = vertIndices.data(); d.NumVertIndices = (int32_t)vertIndices.size();
        d.Faces = faces.data();             d.NumFaces = (int32_t)faces.size();
        d.TexInfos = texInfos.data();       d.NumTexInfos = (int32_t)texInfos.size();
        d.Textures = textures.data();       d.NumTextures = (int32_t)textures.size();
        d.LightData = light.data();         d.LightDataSize = (int32_t)light.size();
        d.Nodes = nodes.data();             d.NumNodes = (int32_t)nodes.size();
        d.Leaves = leaves.data();           d.NumLeaves = (int32_t)leaves.size();
        d.Models = models.data();           d.NumModels = (int32_t)models.size();
        SetUpModels(w);
        return Light_Create(w) && Surface_CreateAll(w);
    }

    void Release()
    {
        if (!w)
            return;
        Surface_DestroyAll(w);
        Light_Destroy(w);
        free(w);
        w = nullptr;
    }

    static void SetUpModels(World *w)
    {
        w->NumModels = w->Bsp.NumModels;
        for (int32_t i = 0; i < w->NumModels; i++) {
            WorldModel &m = w->Models[i];
            m.Index = i;
            Transform_SetIdentity(&m.XForm);
            m.FileModel = &w->Bsp.Models[i];
            m.Origin = w->Bsp.Models[i].Origin;
            m.VisFrame = w->Frame;
        }
    }
};

/* A world from a built level, loaded through the world file reader. */
struct LevelWorld {
    World *w = nullptr;

    bool Make(const std::string &mapText)
    {
        level::LevelResult r;
        if (!level::Level_Build(mapText, {}, r))
            return false;
        w = (World *)calloc(1, sizeof(World));
        if (!LoadBytes(r.bytes, w->Bsp))
            return false;
        HandWorld::SetUpModels(w);
        return Light_Create(w) && Surface_CreateAll(w);
    }
    ~LevelWorld()
    {
        if (!w)
            return;
        Surface_DestroyAll(w);
        Light_Destroy(w);
        Bsp_Free(&w->Bsp);
        free(w);
    }
};

#endif
