/*
 * Worlds that stay sound on real levels and on damaged files: the world
 * box of a turned model, removing a fog the frame still lists, trees too
 * deep for recursion, texture axes and faces far from the origin, and
 * entity sets of many entities.
 */
#include "DeepLevels.h"
#include "WorldTestSupport.h"

#include "Support/Pool.h"
#include "World/Fog.h"
#include "World/Light.h"
#include "World/Surface.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

class WorldSoundTest : public BuiltWorldTest {
public:
    void SetUp() override { ErrorLog_Clear(); }
};

/* A door hung on an origin brush at one end, in the simple room. */
std::string HingedDoorRoom()
{
    std::string door = "{\n\"classname\" \"func_door\"\n\"%Name%\" \"door1\"\n" +
                       BoxBrush(-4, -32, 0, 4, 32, 96, "door") + BoxBrush(-4, 24, 0, 4, 32, 8, "origin") + "}\n";
    return SimpleRoom("", door);
}

/* Turned about its origin, the door's world box holds every turned corner
   of its box, and a ray meets it where it is drawn. */
TEST_F(WorldSoundTest, ATurnedModelsWorldBoxHoldsItWhereItIsDrawn)
{
    Load(HingedDoorRoom());
    ASSERT_GE(w->NumModels, 2);
    WorldModel *door = &w->Models[1];
    ASSERT_GT(fabsf(door->Origin.Z - door->Center.Z), 20) << "the hinge is off the door's middle";
    for (float degrees : { 90.0f, 45.0f, -90.0f, 180.0f }) {
        Transform x;
        Transform_SetYRotation(&x, degrees * (float)M_PI / 180.0f);
        x.T = { 3, 5, -7 };
        Model_SetXForm(w, door, &x);
        for (int corner = 0; corner < 8; corner++) {
            Vec3 p = { (corner & 1 ? door->Maxs.X : door->Mins.X) - door->Origin.X,
                       (corner & 2 ? door->Maxs.Y : door->Mins.Y) - door->Origin.Y,
                       (corner & 4 ? door->Maxs.Z : door->Mins.Z) - door->Origin.Z }, q;
            Transform_Point(&x, &p, &q);
            q = { q.X + door->Origin.X, q.Y + door->Origin.Y, q.Z + door->Origin.Z };
            EXPECT_GE(q.X, door->WorldMins.X) << degrees;
            EXPECT_GE(q.Y, door->WorldMins.Y) << degrees;
            EXPECT_GE(q.Z, door->WorldMins.Z) << degrees;
            EXPECT_LE(q.X, door->WorldMaxs.X) << degrees;
            EXPECT_LE(q.Y, door->WorldMaxs.Y) << degrees;
            EXPECT_LE(q.Z, door->WorldMaxs.Z) << degrees;
        }
    }
    /* a quarter turn swings the door out along the room's X axis from its
       hinge; a ray across that stretch meets it */
    Transform x;
    Transform_SetYRotation(&x, (float)M_PI / 2);
    Model_SetXForm(w, door, &x);
    Vec3 hinge = door->Origin, toMiddle = { 0, 0, door->Center.Z - hinge.Z }, mid, across[2];
    Transform_Point(&x, &toMiddle, &mid);
    mid = { mid.X + hinge.X, 40, mid.Z + hinge.Z };
    across[0] = { mid.X, 40, mid.Z - 60 };
    across[1] = { mid.X, 40, mid.Z + 60 };
    CollisionResult r;
    ASSERT_TRUE(World_Collision(w, nullptr, nullptr, &across[0], &across[1], WORLD_CONTENTS_SOLID,
                                WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &r));
    EXPECT_EQ(r.Model, door);
    /* the identity keeps the box one unit outside the model's own */
    Transform_SetIdentity(&x);
    Model_SetXForm(w, door, &x);
    EXPECT_FLOAT_EQ(door->WorldMins.X, door->Mins.X - 1);
    EXPECT_FLOAT_EQ(door->WorldMaxs.Z, door->Maxs.Z + 1);
}

/* A fog removed while the frame still lists it as visible is gone from
   that list: the next lightmap build does not read it. */
TEST_F(WorldSoundTest, ARemovedFogLeavesTheFramesVisibleFogs)
{
    Load(SimpleRoom());
    Fog *kept = World_AddFog(w), *removed = World_AddFog(w);
    ASSERT_TRUE(kept && removed);
    for (Fog *f : { kept, removed }) {
        Vec3 centre = MapPoint(0, 0, 8);
        const float colour[3] = { 200, 200, 200 };
        Fog_SetAttributes(f, &centre, colour, 100, 1000, 64);
    }
    /* as the visibility pass lists them */
    w->VisibleFogs[0] = removed;
    w->VisibleFogs[1] = kept;
    w->NumVisibleFogs = 2;
    ASSERT_TRUE(World_RemoveFog(w, removed));
    ASSERT_EQ(w->NumVisibleFogs, 1);
    EXPECT_EQ(w->VisibleFogs[0], kept);
    /* a lightmap rebuild (any re-attach) reads the list */
    Vec3 camera = MapPoint(0, 0, 64);
    Light_SetCurrent(nullptr, w, &camera);
    int32_t rebuilt = 0;
    for (int32_t f = 0; f < w->Bsp.NumFaces; f++) {
        LightmapInfo *info = Surface_GetLightmap(w, f);
        if (!info)
            continue;
        int32_t changed = 0;
        Lightmap_Setup(info, &changed);
        rebuilt++;
    }
    EXPECT_GT(rebuilt, 0);
    ASSERT_TRUE(World_RemoveFog(w, kept));
    EXPECT_EQ(w->NumVisibleFogs, 0);
    Light_SetCurrent(nullptr, nullptr, nullptr);
}

/* 300,000 nodes deep and 50,000 sides to a leaf: the world is made and
   every walk of its trees works (rays, boxes, contents, light marking,
   parents). */
TEST_F(WorldSoundTest, TreesFarTooDeepForRecursionLoadAndAnswer)
{
    std::vector<uint8_t> level = BuildLevelBytes(SimpleRoom());
    std::vector<uint8_t> deep = Deepened(level, 300000, 50000);
    ASSERT_FALSE(deep.empty());
    w = CreateWorldFromBytes(deep);
    ASSERT_NE(w, nullptr) << "the deep level loads";
    EXPECT_EQ(w->NodeParents[w->Bsp.Models[0].RootNode], -1);
    CollisionResult r;
    Vec3 above = MapPoint(-40, 20, 60), below = MapPoint(-40, 20, -60);
    ASSERT_TRUE(World_Collision(w, nullptr, nullptr, &above, &below, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0,
                                nullptr, nullptr, &r));
    EXPECT_NEAR(r.Impact.Y, 0, 1e-3);
    EXPECT_TRUE(World_RayBlocked(w, &above, &below));
    Vec3 mins = { -8, -8, -8 }, maxs = { 8, 8, 8 };
    ASSERT_TRUE(World_Collision(w, &mins, &maxs, &above, &below, WORLD_CONTENTS_SOLID, WORLD_COLLIDE_MODELS, 0,
                                nullptr, nullptr, &r));
    EXPECT_NEAR(r.Impact.Y, 8.1f, 1e-3);
    ContentsResult c;
    Vec3 inFloor = MapPoint(-40, 20, -8);
    EXPECT_TRUE(World_GetContents(w, &inFloor, &mins, &maxs, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &c));
    /* a light near the floor marks the floor's faces */
    DynamicLight *light = Light_AddDynamic(w);
    ASSERT_NE(light, nullptr);
    const LightColor white = { 255, 255, 255, 0 };
    Vec3 lamp = MapPoint(-40, 20, 20);
    Light_SetPoint(light, &lamp, &white, 100, 0);
    w->Models[0].VisFrame = w->Frame;
    Light_MarkDynamic(w);
    int32_t marked = 0;
    for (int32_t f = 0; f < w->Bsp.NumFaces; f++)
        marked += w->Surfaces[f].DLightFrame == w->Frame && w->Surfaces[f].DLightMask != 0;
    EXPECT_GT(marked, 0);
}

/* Every face of the map text given Valve-form texture axes Scale times as
   long as the original form's (so texture coordinates grow with them). */
std::string LongAxes(const std::string &map, double scale)
{
    std::string out;
    size_t      at = 0, end;
    while ((end = map.find('\n', at)) != std::string::npos) {
        std::string line = map.substr(at, end - at);
        at = end + 1;
        double p[9];
        char   texture[64];
        if (sscanf(line.c_str(), "( %lf %lf %lf ) ( %lf %lf %lf ) ( %lf %lf %lf ) %63s 0 0 0 1 1", &p[0], &p[1],
                   &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], texture) == 10) {
            char axes[160];
            snprintf(axes, sizeof(axes), " [ %g %g %g 0 ] [ %g %g %g 0 ] 0 1 1", (p[0] - p[3]) / 64 * scale,
                     (p[1] - p[4]) / 64 * scale, (p[2] - p[5]) / 64 * scale, (p[6] - p[3]) / 64 * scale,
                     (p[7] - p[4]) / 64 * scale, (p[8] - p[5]) / 64 * scale);
            line = line.substr(0, line.find(texture) + strlen(texture)) + axes;
        }
        out += line + "\n";
    }
    return out;
}

/* Texture coordinates beyond 99,999: a room 60,000 units out with texture
   axes of length 2.  The builder keeps its faces' lightmaps, and a level
   whose faces lie 150,000 units out is made with its lightmaps. */
TEST_F(WorldSoundTest, FacesFarFromTheOriginKeepTheirLightmaps)
{
    const double x = 60000;
    std::string map = LongAxes(WorldSpawn(RoomBrushes(x - 128, -128, 0, x + 128, 128, 128)), 2) +
                      PointEntity("info_player_start", x - 96, 96, 32);
    ASSERT_NE(map.find("[ 2 0 0 0 ]"), std::string::npos) << map;
    std::vector<uint8_t> far = BuildLevelBytes(map);
    ASSERT_FALSE(far.empty());
    BspData d;
    ASSERT_TRUE(LoadBytes(far, d));
    int32_t lit = 0;
    for (int32_t f = 0; f < d.NumFaces; f++)
        lit += d.Faces[f].LightWidth > 0 && !(d.TexInfos[d.Faces[f].TexInfo].Flags & BSP_TEX_NO_LIGHTMAP);
    EXPECT_EQ(lit, d.NumFaces) << "the builder keeps every far face's lightmap";
    Bsp_Free(&d);
    w = CreateWorldFromBytes(far);
    ASSERT_NE(w, nullptr) << "no error 29 for far faces";
    World_Free(w);
    w = nullptr;

    /* the simple room with every corner moved 150,000 units along X */
    std::vector<uint8_t> level = BuildLevelBytes(SimpleRoom());
    ASSERT_TRUE(LoadBytes(level, d));
    std::vector<Vec3> moved(d.Vertices, d.Vertices + d.NumVertices);
    for (Vec3 &v : moved)
        v.X += 150000;
    BspData out = d;
    out.Vertices = moved.data();
    bytes = WriteBytes(out);
    Bsp_Free(&d);
    w = CreateWorldFromBytes(bytes);
    ASSERT_NE(w, nullptr) << "no error 29 for far faces";
    int32_t beyond = 0;
    for (int32_t f = 0; f < w->Bsp.NumFaces; f++)
        if (const LightmapInfo *info = Surface_GetLightmap(w, f)) {
            EXPECT_LE(info->Width, 36);
            beyond += info->MinU > 99999 || info->MinV > 99999 || -info->MinU > 99999 || -info->MinV > 99999;
        }
    EXPECT_GT(beyond, 0);
}

/* Texture axes a little longer than the file check's least length: the
   luxel steps saturate instead of wrapping to a negative number. */
TEST_F(WorldSoundTest, TinyTextureAxesGiveSaturatedLuxelSteps)
{
    std::vector<uint8_t> level = BuildLevelBytes(SimpleRoom());
    BspData d;
    ASSERT_TRUE(LoadBytes(level, d));
    std::vector<BspTexInfo> infos(d.TexInfos, d.TexInfos + d.NumTexInfos);
    for (BspTexInfo &t : infos) {
        for (Vec3 *axis : { &t.UVec, &t.VVec }) {
            float length = sqrtf(axis->X * axis->X + axis->Y * axis->Y + axis->Z * axis->Z);
            *axis = { axis->X * 3e-6f / length, axis->Y * 3e-6f / length, axis->Z * 3e-6f / length };
        }
    }
    BspData out = d;
    out.TexInfos = infos.data();
    std::vector<uint8_t> tiny = WriteBytes(out);
    Bsp_Free(&d);
    w = CreateWorldFromBytes(tiny);
    ASSERT_NE(w, nullptr);
    for (int32_t f = 0; f < w->Bsp.NumFaces; f++) {
        const Surface *s = &w->Surfaces[f];
        EXPECT_EQ(s->LuxelStepU, INT32_MAX) << f;
        EXPECT_EQ(s->LuxelStepV, INT32_MAX) << f;
        EXPECT_GT(s->InvLenU, 0) << f;
    }
    /* a light over the floor builds its lightmaps without wrapping */
    DynamicLight *light = Light_AddDynamic(w);
    ASSERT_NE(light, nullptr);
    const LightColor white = { 255, 255, 255, 0 };
    Vec3 lamp = MapPoint(0, 0, 20);
    Light_SetPoint(light, &lamp, &white, 100, 0);
    w->Models[0].VisFrame = w->Frame;
    Light_MarkDynamic(w);
    Light_SetCurrent(nullptr, w, &lamp);
    for (int32_t f = 0; f < w->Bsp.NumFaces; f++) {
        LightmapInfo *info = Surface_GetLightmap(w, f);
        int32_t changed = 0;
        if (info)
            Lightmap_Setup(info, &changed);
    }
    Light_SetCurrent(nullptr, nullptr, nullptr);
}

}
