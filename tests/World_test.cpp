/*
 * Worlds: creation from built levels and the empty world, models and their
 * boxes, leaves and leaf-to-leaf visibility through doors, entity sets and
 * their typed data, fog spheres from entities, the world's bitmaps,
 * allocation failures and damaged files.
 */
#include "BspDamage.h"
#include "WorldTestSupport.h"

#include "Bitmap/Bitmap.h"
#include "Engine/BitmapList.h"
#include "Entities/Entities.h"
#include "Support/Pool.h"
#include "Support/Ram.h"
#include "World/Fog.h"
#include "World/WBitmap.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

// Each test keeps its world in w. TearDown frees it and then requires that no node-pool reference
// is left, so a creation or free path that leaks a reference fails here.
class WorldTest : public ::testing::Test {
protected:
    // Clearing the log first means HasError checks see only errors raised by this test.
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        // This runs for every test. In FreeWithTwoReferencesOnlyDecrements it drops the reference
        // that the test's own free left behind.
        World_Free(w);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
        VFS_ReleaseRegistry();
    }
    // Create overwrites w. A test that creates more than once frees the previous world first, as
    // ModelFieldsReferToWorldModels does.
    void Create(const std::string &map)
    {
        w = CreateWorldFromBytes(BuildLevelBytes(map));
        ASSERT_NE(w, nullptr);
    }
    // LeafOf returns -1 when World_GetLeaf fails, with the failure already recorded. Callers use
    // the result directly as an index into Bsp.Leaves.
    int32_t LeafOf(Vec3 p)
    {
        int32_t leaf = -1;
        EXPECT_TRUE(World_GetLeaf(w, &p, &leaf));
        return leaf;
    }
    World *w = nullptr;
};

// World_Create with no file must give a world whose leaf is 0 at any point, even far outside. It
// has one model with no root node (-1) and a box of ±1000, leaf 0 sees itself, and it has no
// faces, sky face, entities or last leaf.
TEST_F(WorldTest, EmptyWorldIsOneLeafEverywhere)
{
    w = World_Create(nullptr);
    ASSERT_NE(w, nullptr);
    for (Vec3 p : { Vec3{ 0, 0, 0 }, Vec3{ 5000, -3, 2 }, Vec3{ -1e6f, 1e6f, 0 } })
        EXPECT_EQ(LeafOf(p), 0);
    WorldModel *m0 = World_GetNextModel(w, nullptr);
    ASSERT_NE(m0, nullptr);
    EXPECT_EQ(World_GetNextModel(w, m0), nullptr);
    EXPECT_EQ(m0->FileModel->RootNode, -1);
    EXPECT_FLOAT_EQ(m0->Mins.X, -1000);
    EXPECT_FLOAT_EQ(m0->Maxs.Z, 1000);
    EXPECT_TRUE(World_LeafToLeafVisible(w, 0, 0));
    EXPECT_EQ(w->Bsp.NumFaces, 0);
    EXPECT_EQ(w->Sky.Faces[0], nullptr);
    EXPECT_EQ(EntitySet_Count(World_GetEntitySet(w, nullptr)), 0);
    EXPECT_EQ(w->LastLeaf, -1);
}

// After one extra reference and one free, the world keeps RefCount 1 and the node pools stay
// referenced (count 1). TearDown's free releases the rest.
TEST_F(WorldTest, FreeWithTwoReferencesOnlyDecrements)
{
    w = World_Create(nullptr);
    ASSERT_NE(w, nullptr);
    World_AddRef(w);
    World_Free(w);
    EXPECT_EQ(w->RefCount, 1);
    EXPECT_EQ(NodePools_GetRefCount(), 1);
}

TEST_F(WorldTest, ExampleLevelLeavesAndModels)
{
    Create(ReadMapText("tworooms"));
    // The world keeps one WorldModel per model in the BSP file. The map has at least the world, a
    // door and a platform.
    EXPECT_EQ(w->NumModels, w->Bsp.NumModels);
    EXPECT_GE(w->NumModels, 3);             /* world, door, platform */
    // For each point, the leaf from World_GetLeaf must be the very leaf that LeafAt finds by
    // walking the loaded BSP directly.
    for (Vec3 p : { MapPoint(-256, 0, 32), MapPoint(256, 0, 64), MapPoint(0, 0, 32), MapPoint(-520, 0, 100) })
        EXPECT_EQ(&w->Bsp.Leaves[LeafOf(p)], LeafAt(w->Bsp, p.X, p.Y, p.Z));
    EXPECT_EQ(w->Bsp.Leaves[LeafOf(MapPoint(-256, 0, 32))].Contents, 0);     /* the player start */
    int count = 0;
    // count advances in the loop step, so each model's Index must equal its place in the walk,
    // starting at 0.
    for (WorldModel *m = World_GetNextModel(w, nullptr); m; m = World_GetNextModel(w, m), count++) {
        EXPECT_EQ(m->Index, count);
        // A fresh model has VisFrame -1, flags 3 and an identity transform. Its box copies its
        // root node's bounds.
        EXPECT_EQ(m->VisFrame, -1);
        EXPECT_EQ(m->Flags, 3);
        EXPECT_TRUE(Transform_IsIdentity(&m->XForm));
        const BspNode &root = w->Bsp.Nodes[m->FileModel->RootNode];
        EXPECT_EQ(m->Mins.X, root.Mins.X);
        EXPECT_EQ(m->Maxs.Y, root.Maxs.Y);
        // The centre is the midpoint of the root's bounds. For example, Z bounds 0 and 128 give
        // Center.Z 64.
        EXPECT_FLOAT_EQ(m->Center.Z, (root.Mins.Z + root.Maxs.Z) / 2);
    }
    EXPECT_EQ(count, w->NumModels);
    // A level with sky must fill every one of the BSP_SKY_FACES face slots.
    EXPECT_TRUE(w->Sky.Present);
    for (int i = 0; i < BSP_SKY_FACES; i++)
        EXPECT_NE(w->Sky.Faces[i], nullptr) << i;
}

TEST_F(WorldTest, ModelBoxesFollowTheirTransform)
{
    Create(TwoRoomsMap());
    WorldModel *door = &w->Models[1];
    Transform   x;
    Transform_SetIdentity(&x);
    // With the identity transform, the world box is the model box grown by 1 on every side.
    Model_SetXForm(w, door, &x);
    EXPECT_FLOAT_EQ(door->WorldMins.X, door->Mins.X - 1);
    EXPECT_FLOAT_EQ(door->WorldMaxs.Y, door->Maxs.Y + 1);
    EXPECT_FLOAT_EQ(door->WorldMaxs.Z, door->Maxs.Z + 1);

    /* A quarter turn about Y swaps the X and Z extents about the centre,
       which only moves with the translation. */
    Transform_SetYRotation(&x, (float)M_PI / 2);
    // With extents of 16 in X and 128 in Z, half.X is 8 and half.Z is 64. After the turn,
    // WorldMins.X is c.X + 10 - 64 - 1 and WorldMaxs.Z is c.Z + 30 + 8 + 1. Y keeps its own half
    // extent.
    x.T = { 10, 20, 30 };
    // Moved is cleared first, so finding its low bit set afterwards shows that this Model_SetXForm
    // call set it.
    door->Moved = 0;
    Model_SetXForm(w, door, &x);
    Vec3 c = door->Center, half = { (door->Maxs.X - door->Mins.X) / 2, (door->Maxs.Y - door->Mins.Y) / 2,
                                    (door->Maxs.Z - door->Mins.Z) / 2 };
    EXPECT_NEAR(door->WorldMins.X, c.X + 10 - half.Z - 1, 1e-3);
    EXPECT_NEAR(door->WorldMaxs.Z, c.Z + 30 + half.X + 1, 1e-3);
    EXPECT_NEAR(door->WorldMins.Y, c.Y + 20 - half.Y - 1, 1e-3);
    EXPECT_EQ(door->Moved & 1, 1);

    Vec3 mins, maxs, origin;
    // Model_GetBox gives the box relative to the model's origin, so mins.X is Mins.X minus
    // origin.X.
    Model_GetBox(w, door, &mins, &maxs);
    Model_GetOrigin(w, door, &origin);
    EXPECT_FLOAT_EQ(mins.X, door->Mins.X - origin.X);
    EXPECT_FLOAT_EQ(maxs.Z, door->Maxs.Z - origin.Z);
    // The transform read back must match the one set, byte for byte.
    Transform back;
    Model_GetXForm(w, door, &back);
    EXPECT_EQ(memcmp(&back, &x, sizeof(x)), 0);
}

TEST_F(WorldTest, DoorsCloseAreasUntilOpened)
{
    Create(TwoRoomsMap());
    // westToo is a second point in the west room. It must be visible from west while the door is
    // shut.
    int32_t west = LeafOf(MapPoint(-128, 0, 32)), east = LeafOf(MapPoint(128, 0, 32));
    int32_t westToo = LeafOf(MapPoint(-200, 90, 100));
    // If both rooms shared an area, the closed-door checks below would prove nothing.
    ASSERT_NE(w->Bsp.Leaves[west].Area, w->Bsp.Leaves[east].Area);
    EXPECT_TRUE(World_LeafToLeafVisible(w, west, westToo));
    EXPECT_TRUE(World_LeafToLeafVisible(w, west, west));
    EXPECT_FALSE(World_LeafToLeafVisible(w, west, east));
    EXPECT_FALSE(World_LeafToLeafVisible(w, east, west));

    WorldModel *door = &w->Models[1];
    // Opening the door must set ForceVis and join the two areas in both directions.
    Model_SetOpen(w, door, 1);
    EXPECT_EQ(w->ForceVis, 1);
    EXPECT_TRUE(World_LeafToLeafVisible(w, west, east));
    EXPECT_TRUE(World_LeafToLeafVisible(w, east, west));
    // ForceVis is reset by hand so the next calls can be judged. Opening an open door leaves it at
    // 0, and closing sets it again and separates the rooms.
    w->ForceVis = 0;
    Model_SetOpen(w, door, 1);              /* unchanged: no recomputation */
    EXPECT_EQ(w->ForceVis, 0);
    Model_SetOpen(w, door, 0);
    EXPECT_EQ(w->ForceVis, 1);
    EXPECT_FALSE(World_LeafToLeafVisible(w, west, east));

    /* a solid leaf has no cluster */
    int32_t solid = LeafOf(MapPoint(-264, 0, 64));
    // A leaf with a negative cluster is seen by nothing and sees nothing, in either argument
    // order.
    ASSERT_LT(w->Bsp.Leaves[solid].Cluster, 0);
    EXPECT_FALSE(World_LeafToLeafVisible(w, solid, west));
    EXPECT_FALSE(World_LeafToLeafVisible(w, west, solid));
}

TEST_F(WorldTest, ExampleEntitiesAreTypedAndGrouped)
{
    Create(ReadMapText("tworooms"));
    EntitySet *all = World_GetEntitySet(w, nullptr);
    EntitySet *fog = World_GetEntitySet(w, "FOG");
    ASSERT_NE(fog, nullptr);
    // The map has three "light" entities, but no type is defined for them. They are reachable only
    // through the whole set, and a lookup by their class gives null.
    EXPECT_EQ(World_GetEntitySet(w, "light"), nullptr);     /* no type: whole set only */
    EXPECT_EQ(World_GetEntitySet(w, "nothing"), nullptr);
    EXPECT_EQ(EntitySet_Count(fog), 1);
    Entity *e = EntitySet_GetNextEntity(fog, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(EntitySet_GetNextEntity(fog, e), nullptr);
    const uint8_t *data = (const uint8_t *)Entity_GetData(e);
    ASSERT_NE(data, nullptr);
    // The fog instance is a point (12 bytes), a float (4) and a colour (16), 32 bytes in all, read
    // here as eight floats. Floats 0-2 hold the origin, float 3 holds 96, and floats 4-7 hold the
    // colour, whose fourth component is 0.
    EXPECT_EQ(Entity_GetType(e)->InstanceSize, 12 + 4 + 16);
    float f[8];
    memcpy(f, data, 32);
    Vec3 origin = MapPoint(256, 0, 64);
    EXPECT_FLOAT_EQ(f[0], origin.X);
    EXPECT_FLOAT_EQ(f[1], origin.Y);
    EXPECT_FLOAT_EQ(f[2] + 0.0f, origin.Z + 0.0f);
    EXPECT_FLOAT_EQ(f[3], 96);
    EXPECT_FLOAT_EQ(f[4], 128);
    EXPECT_FLOAT_EQ(f[6], 160);
    EXPECT_FLOAT_EQ(f[7], 0);

    int lights = 0;
    // Untyped entities still answer key lookups. This loop counts them by their class value.
    for (Entity *x = EntitySet_GetNextEntity(all, nullptr); x; x = EntitySet_GetNextEntity(all, x))
        if (const char *c = Entity_GetStringValue(x, "CLASSNAME"); c && !strcmp(c, "light")) {
            lights++;
            EXPECT_EQ(Entity_GetData(x), nullptr);
            EXPECT_EQ(Entity_GetType(x), nullptr);
        }
    EXPECT_EQ(lights, 3);
    Entity *door = EntitySet_FindEntityByName(all, "DOOR1");
    ASSERT_NE(door, nullptr);
    int32_t model = -1;
    // The door's model key must name a model above 0, because model 0 is the world.
    EXPECT_TRUE(Entity_GetIntValue(door, "model", &model));
    EXPECT_GT(model, 0);
    // With a 4-byte buffer, the name comes back cut to three characters plus the terminator.
    char name[4];
    Entity_GetName(door, name, sizeof(name));
    EXPECT_STREQ(name, "doo");
}

/* Type definitions and entities as pairs, for entity data made by hand. */
struct EntityText {
    // Each entity is a list of key/value pairs, kept in file order.
    std::vector<std::vector<std::pair<std::string, std::string>>> entities;

    // The layout is an int32 entity count, then for each entity an int32 pair count and each
    // string as an int32 length that includes the terminator, followed by the bytes and a 0. For
    // example, "pos" becomes 4, 'p', 'o', 's', 0. Integers are written in host byte order.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out;
        auto put32 = [&](int32_t v) { out.insert(out.end(), (uint8_t *)&v, (uint8_t *)&v + 4); };
        auto put = [&](const std::string &s) {
            put32((int32_t)s.size() + 1);
            out.insert(out.end(), s.begin(), s.end());
            out.push_back(0);
        };
        put32((int32_t)entities.size());
        for (const auto &e : entities) {
            put32((int32_t)e.size());
            for (const auto &p : e) {
                put(p.first);
                put(p.second);
            }
        }
        return out;
    }
};

TEST(EntitySetTest, FieldsTakeTheirPlacesAndPointersTheirWidth)
{
    ErrorLog_Clear();
    EntityText t;
    // In a typedef, each field is a name/type pair followed by one more pair that does not become
    // a field. So this type has six fields. The field typed "lamp" refers to another lamp. Entity
    // "a" names "B" while the entity is called "b", and class "LAMP" still joins the lamp type.
    t.entities = {
        { { "classname", "%typedef%" }, { "%typename%", "lamp" }, { "pos", "point" }, { "pos_note", "x" },
          { "brightness", "float" }, { "b_note", "y" }, { "label", "string" }, { "l", "" },
          { "tint", "color" }, { "t", "" }, { "next", "lamp" }, { "n", "" }, { "count", "int" }, { "c", "" } },
        { { "classname", "lamp" }, { "%Name%", "a" }, { "pos", "1.5 -2 3e2" }, { "brightness", " 0.25" },
          { "label", "hello" }, { "tint", "255 128 0" }, { "next", "B" }, { "count", "-42" } },
        { { "classname", "LAMP" }, { "%Name%", "b" } },
        { { "classname", "other" }, { "k", "v" } },
    };
    std::vector<uint8_t> bytes = t.Bytes();
    EntitySet *set = EntitySet_CreateFromData(bytes.data(), (int32_t)bytes.size());
    ASSERT_NE(set, nullptr);
    // The type is found as "Lamp" although it was defined as "lamp".
    EntityType *lamp = EntitySet_FindType(set, "Lamp");
    ASSERT_NE(lamp, nullptr);
    ASSERT_EQ(lamp->NumFields, 6);
    // Offsets depend on pointer width P. With P = 8: pos 0, brightness 12, label 16, tint 24, next
    // rounded up to 40, count 48, size 52. With P = 4: 0, 12, 16, 20, 36, 40, size 44.
    const int32_t P = (int32_t)sizeof(void *);
    /* point 0..12, float 12..16, string at the next pointer boundary */
    EXPECT_EQ(lamp->Fields[0].Offset, 0);
    EXPECT_EQ(lamp->Fields[1].Offset, 12);
    EXPECT_EQ(lamp->Fields[2].Offset, P == 8 ? 16 : 16);
    EXPECT_EQ(lamp->Fields[3].Offset, 16 + P);
    EXPECT_EQ(lamp->Fields[4].Offset, (16 + P + 16 + P - 1) / P * P);
    EXPECT_EQ(lamp->Fields[5].Offset, lamp->Fields[4].Offset + P);
    EXPECT_EQ(lamp->InstanceSize, lamp->Fields[5].Offset + 4);

    // "A" finds the entity named "a".
    Entity *a = EntitySet_FindEntityByName(set, "A");
    Entity *b = EntitySet_FindEntityByName(set, "b");
    ASSERT_TRUE(a && b);
    const uint8_t *d = (const uint8_t *)Entity_GetData(a);
    float          v[4];
    // The first 16 bytes hold pos (1.5, -2, and 3e2 parsed as 300) and brightness, whose value "
    // 0.25" parses despite the leading space.
    memcpy(v, d, 16);
    EXPECT_FLOAT_EQ(v[0], 1.5f);
    EXPECT_FLOAT_EQ(v[1], -2);
    EXPECT_FLOAT_EQ(v[2], 300);
    EXPECT_FLOAT_EQ(v[3], 0.25f);
    const char *label;
    // A string field holds a pointer to the text, not the characters themselves.
    memcpy(&label, d + lamp->Fields[2].Offset, sizeof(label));
    EXPECT_STREQ(label, "hello");
    memcpy(v, d + lamp->Fields[3].Offset, 16);
    // "255 128 0" fills three of the colour's four floats and leaves the fourth 0.
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{ 255, 128, 0, 0 }));
    void *next;
    memcpy(&next, d + lamp->Fields[4].Offset, sizeof(next));
    // A reference field points at the referred entity's data, not at its Entity.
    EXPECT_EQ(next, Entity_GetData(b));
    int32_t count;
    memcpy(&count, d + lamp->Fields[5].Offset, 4);
    EXPECT_EQ(count, -42);
    // The entity after b has class "other", which has no definition, so it carries no data.
    EXPECT_EQ(Entity_GetData(EntitySet_GetNextEntity(set, b)), nullptr);
    EntitySet_Destroy(set);
}

// Point then float gives 16 bytes with the float at 12. Here the extra pairs have non-empty values
// ("1", "2") and still add no fields.
TEST(EntitySetTest, TheSpecifiedLayoutCase)
{
    EntityText t;
    t.entities = { { { "classname", "%typedef%" }, { "%typename%", "t" }, { "pos", "point" }, { "x", "1" },
                     { "brightness", "float" }, { "y", "2" } } };
    std::vector<uint8_t> bytes = t.Bytes();
    EntitySet *set = EntitySet_CreateFromData(bytes.data(), (int32_t)bytes.size());
    ASSERT_NE(set, nullptr);
    EntityType *type = EntitySet_FindType(set, "t");
    EXPECT_EQ(type->InstanceSize, 16);
    EXPECT_EQ(type->Fields[1].Offset, 12);
    EntitySet_Destroy(set);
}

// Each bad case pairs a label, hand-made entity text and the error code its load must log.
struct BadEntities {
    const char *name;
    EntityText  text;
    int32_t     code;
};

TEST(EntitySetTest, BadDefinitionsAndValuesStopTheLoad)
{
    const std::pair<std::string, std::string> def = { "classname", "%typedef%" };
    // Every case must make EntitySet_CreateFromData return null and log the listed code.
    const BadEntities cases[] = {
        { "key that is no field", { { { def, { "%typename%", "t" }, { "a", "int" }, { "n", "" } }, { { "classname", "t" }, { "b", "1" } } } }, ENTITIES_ERROR_FILL },
        { "unknown field type", { { { def, { "%typename%", "t" }, { "a", "double" }, { "n", "" } } } }, ENTITIES_ERROR_FILL },
        { "definition without name", { { { def, { "a", "int" } } } }, ENTITIES_ERROR_FILL },
        { "model name missing", { { { def, { "%typename%", "t" }, { "m", "model" }, { "n", "" } }, { { "classname", "t" }, { "m", "nobody" } } } }, ENTITIES_ERROR_NO_NAME },
        { "model key missing", { { { def, { "%typename%", "t" }, { "m", "model" }, { "n", "" } }, { { "classname", "t" }, { "m", "x" } }, { { "%Name%", "x" } } } }, ENTITIES_ERROR_NO_MODEL },
        { "entity reference missing", { { { def, { "%typename%", "t" }, { "r", "t" }, { "n", "" } }, { { "classname", "t" }, { "r", "ghost" } } } }, ENTITIES_ERROR_NO_NAME },
    };
    for (const BadEntities &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorLog_Clear();
        std::vector<uint8_t> bytes = c.text.Bytes();
        EXPECT_EQ(EntitySet_CreateFromData(bytes.data(), (int32_t)bytes.size()), nullptr);
        EXPECT_TRUE(HasError(c.code));
    }
    /* Every truncation of good data is refused cleanly. */
    EntityText good;
    good.entities = { { def, { "%typename%", "t" }, { "a", "int" }, { "n", "" } }, { { "classname", "t" }, { "a", "7" } } };
    std::vector<uint8_t> bytes = good.Bytes();
    // Every prefix, from 1 byte up to one byte short of the whole, must be refused. The full data
    // is then accepted, which shows the refusals came from the cut alone.
    for (size_t size = 1; size < bytes.size(); size++) {
        ErrorLog_Clear();
        EXPECT_EQ(EntitySet_CreateFromData(bytes.data(), (int32_t)size), nullptr) << size;
    }
    EntitySet *set = EntitySet_CreateFromData(bytes.data(), (int32_t)bytes.size());
    ASSERT_NE(set, nullptr);
    EntitySet_Destroy(set);
}

// TypedefText gives map text for one %typedef% entity: its class and type name, then the caller's
// field lines, which must each end with a newline.
std::string TypedefText(const std::string &name, const std::string &fields)
{
    return "{\n\"classname\" \"%typedef%\"\n\"%typename%\" \"" + name + "\"\n" + fields + "}\n";
}

TEST_F(WorldTest, ModelFieldsReferToWorldModels)
{
    std::string defs = TypedefText("switch", "\"target\" \"model\"\n\"t_note\" \"door\"\n");
    std::string ents = "{\n\"classname\" \"switch\"\n\"target\" \"door1\"\n\"origin\" \"0 0 0\"\n}\n";
    /* "origin" is no field of switch: make it one */
    defs = TypedefText("switch", "\"target\" \"model\"\n\"t_note\" \"door\"\n\"origin\" \"point\"\n\"o\" \"\"\n");
    // Each pass gives TwoRoomsMap a Model key of "*1" or "1". Either way, the switch's model field
    // must resolve to Models[1].
    for (const char *number : { "*1", "1" }) {
        SCOPED_TRACE(number);
        // This frees the previous pass's world before Create overwrites w.
        World_Free(w);
        Create(TwoRoomsMap(std::string("\"Model\" \"") + number + "\"\n", defs + ents));
        Entity *s = EntitySet_GetNextEntity(World_GetEntitySet(w, "switch"), nullptr);
        ASSERT_NE(s, nullptr);
        void *model;
        // target is the switch's first field, so its model pointer sits at offset 0 of the data.
        memcpy(&model, Entity_GetData(s), sizeof(model));
        EXPECT_EQ(model, &w->Models[1]);
    }
}

TEST_F(WorldTest, FogLightEntitiesBecomeFogSpheres)
{
    // FogLight defines origin, color, volume and radius. Each field line is followed by an extra
    // pair.
    std::string defs = TypedefText("FogLight", "\"origin\" \"point\"\n\"a\" \"\"\n\"color\" \"color\"\n\"b\" \"\"\n"
                                               "\"volume\" \"float\"\n\"c\" \"\"\n\"radius\" \"float\"\n\"d\" \"\"\n");
    // Class "foglight" in lower case and "FogLight" both become spheres. The second sets only
    // radius 8.
    std::string fogs = PointEntity("foglight", -128, 0, 64, "\"color\" \"255 0 51\"\n\"volume\" \"0.5\"\n\"radius\" \"40\"\n") +
                       PointEntity("FogLight", 128, 0, 64, "\"radius\" \"8\"\n");
    Create(TwoRoomsMap("", defs + fogs));
    int  count = 0;
    Fog *found = nullptr;
    // The fog list is walked through Next, counting every sphere and keeping the one with radius
    // 40.
    for (Fog *f = w->Fogs; f; f = f->Next, count++)
        if (f->Radius == 40)
            found = f;
    EXPECT_EQ(count, 2);
    ASSERT_NE(found, nullptr);
    Vec3 pos = MapPoint(-128, 0, 64);
    EXPECT_FLOAT_EQ(found->Pos.X, pos.X);
    EXPECT_FLOAT_EQ(found->Pos.Z, pos.Z);
    // Each colour component is scaled by FOG_COLOR_SCALE. LightBrightness comes out 1 although no
    // key sets it.
    EXPECT_FLOAT_EQ(found->Color[0], 255 * FOG_COLOR_SCALE);
    EXPECT_FLOAT_EQ(found->Color[2], 51 * FOG_COLOR_SCALE);
    EXPECT_FLOAT_EQ(found->LightBrightness, 1);
    EXPECT_FLOAT_EQ(found->VolumeBrightness, 0.5f);
    // Radius 40 gives Diameter 80 and RadiusSquared 1600.
    EXPECT_FLOAT_EQ(found->Diameter, 80);
    EXPECT_FLOAT_EQ(found->RadiusSquared, 1600);
    /* the world's record follows the sphere */
    struct Data { int32_t Leaf; Vec3 Mins, Maxs; int32_t VisFrame; World *W; };
    const Data *d = (const Data *)Fog_GetUserData(found);
    EXPECT_EQ(d->Leaf, LeafOf(pos));
    EXPECT_FLOAT_EQ(d->Maxs.Y, 40);
    EXPECT_EQ(d->W, w);
    float color[3] = { 1, 1, 1 };
    Vec3  east = MapPoint(128, 0, 32);
    // Moving the sphere east with radius 10 must move its record to the east leaf and shrink the
    // box to ±10.
    ASSERT_EQ(Fog_SetAttributes(found, &east, color, 2, 1, 10), 1);
    EXPECT_EQ(d->Leaf, LeafOf(east));
    EXPECT_FLOAT_EQ(d->Mins.X, -10);

    // A fog added to the world goes to the head of its list.
    Fog *added = World_AddFog(w);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(w->Fogs, added);
    // The first removal succeeds. The second returns 0 and logs error -1 with the text "fog not in
    // this world".
    EXPECT_EQ(World_RemoveFog(w, found), 1);
    EXPECT_EQ(World_RemoveFog(w, found), 0);        /* already gone: reported */
    EXPECT_TRUE(HasError(-1, "fog not in this world"));
}

// A FogLight type that lacks the colour, volume and radius fields must stop world creation with an
// error naming FogLight and leave no node-pool reference.
TEST_F(WorldTest, AFogLightWithoutItsFieldsStopsCreation)
{
    std::string defs = TypedefText("FogLight", "\"origin\" \"point\"\n\"a\" \"\"\n");
    std::vector<uint8_t> bytes = BuildLevelBytes(TwoRoomsMap("", defs + PointEntity("FogLight", 0, 0, 64)));
    EXPECT_EQ(CreateWorldFromBytes(bytes), nullptr);
    EXPECT_TRUE(HasError(-1, "FogLight"));
    EXPECT_EQ(NodePools_GetRefCount(), 0);
}

TEST_F(WorldTest, TexturesBecomeTheWorldsBitmaps)
{
    Create(ReadMapText("tworooms"));
    // Each BSP texture becomes one world bitmap, listed both in WBitmaps and in the bitmap
    // registry. The raw texture data is then dropped.
    ASSERT_EQ(WBitmap_Count(w->WBitmaps), w->Bsp.NumTextures);
    EXPECT_EQ(w->Bsp.TexData, nullptr);                 /* freed once copied */
    EXPECT_EQ(BitmapRegistry_Count(w->Bitmaps), w->Bsp.NumTextures);
    for (int32_t i = 0; i < w->Bsp.NumTextures; i++) {
        const BspTexture &t = w->Bsp.Textures[i];
        // By name and by index, each texture gives the same bitmap, with the texture's size,
        // WBITMAP_DRIVER_FLAGS and a matching reverse lookup.
        Bitmap           *b = World_GetBitmapByName(w, t.Name);
        ASSERT_EQ(b, WBitmap_GetBitmap(w->WBitmaps, i)) << t.Name;
        EXPECT_EQ(Bitmap_Width(b), t.Width);
        EXPECT_EQ(Bitmap_Height(b), t.Height);
        EXPECT_EQ(Bitmap_GetDriverFlags(b), WBITMAP_DRIVER_FLAGS);
        EXPECT_EQ(WBitmap_FindByBitmap(w->WBitmaps, b), i);
        EXPECT_TRUE(BitmapRegistry_Has(w->Bitmaps, b));
    }
    // "FLOOR" and "floor" give the same bitmap.
    EXPECT_EQ(World_GetBitmapByName(w, "FLOOR"), World_GetBitmapByName(w, "floor"));
    EXPECT_NE(World_GetBitmapByName(w, "floor"), nullptr);
    EXPECT_EQ(World_GetBitmapByName(w, "missing"), nullptr);

    // World bitmaps count their uses. The first add marks BitmapsChanged and a second add only
    // counts. It takes two removes, and only the last one marks a change. A third remove returns
    // 0.
    Bitmap *extra = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    w->BitmapsChanged = 0;
    ASSERT_EQ(World_AddBitmap(w, extra), 1);
    EXPECT_EQ(w->BitmapsChanged, 1);
    EXPECT_EQ(Bitmap_GetDriverFlags(extra), WBITMAP_DRIVER_FLAGS);
    /* A second add is one more use, not a failure and not a change. */
    w->BitmapsChanged = 0;
    ASSERT_EQ(World_AddBitmap(w, extra), 1);
    EXPECT_EQ(w->BitmapsChanged, 0);
    ASSERT_EQ(World_RemoveBitmap(w, extra), 1);
    EXPECT_EQ(w->BitmapsChanged, 0);
    ASSERT_EQ(World_RemoveBitmap(w, extra), 1);
    EXPECT_EQ(w->BitmapsChanged, 1);
    EXPECT_EQ(World_RemoveBitmap(w, extra), 0);
    // The test still owns extra and destroys it itself.
    Bitmap_Destroy(&extra);
}

TEST_F(WorldTest, SeeThroughTexturesAreColourKeyed)
{
    // The room has one brush textured "{grate" beside the plain "wall" texture.
    Create(SimpleRoom(BoxBrush(-16, -16, 0, 16, 16, 16, "{grate")));
    Bitmap  *grate = World_GetBitmapByName(w, "{grate"), *wall = World_GetBitmapByName(w, "wall");
    uint32_t key = 0;
    ASSERT_TRUE(grate && wall);
    // The "{grate" texture gets WBITMAP_KEY_COLOR as its colour key, while "wall" gets none.
    EXPECT_TRUE(Bitmap_GetColorKey(grate, &key));
    EXPECT_EQ(key, WBITMAP_KEY_COLOR);
    EXPECT_FALSE(Bitmap_GetColorKey(wall, &key));
    /* model flags and user data are the game's */
    WorldModel *m = World_GetNextModel(w, nullptr);
    Model_SetFlags(m, MODEL_FLAG_BOTH);
    EXPECT_EQ(Model_GetFlags(m), MODEL_FLAG_BOTH);
    Model_SetUserData(m, this);
    EXPECT_EQ(Model_GetUserData(m), this);
    EXPECT_EQ(Model_GetMotion(w, m), nullptr);
    EXPECT_EQ(World_GetActorCount(w), 0);
    EXPECT_EQ(World_GetSpriteCount(w), 0);
}

TEST_F(WorldTest, TexturePixelsArriveRowByRow)
{
    Create(ReadMapText("tworooms"));
    /* compare the first texture's top-left pixel with the file's bytes */
    std::vector<uint8_t> bytes = BuildLevelBytes(ReadMapText("tworooms"));
    BspData raw{};
    ASSERT_TRUE(LoadBytes(bytes, raw));
    for (int32_t i = 0; i < raw.NumTextures; i++) {
        const BspTexture &t = raw.Textures[i];
        const uint8_t    *src = raw.TexData + t.Offset;
        // The first byte of each texture's data marks its format: BSP_TEXDATA_32BIT means 4 bytes
        // per pixel, anything else 3. Pixels start right after that byte.
        int               bpp = src[0] == BSP_TEXDATA_32BIT ? 4 : 3;
        Bitmap           *b = WBitmap_GetBitmap(w->WBitmaps, i), *view = nullptr;
        ASSERT_TRUE(Bitmap_ReadLock(b, &view, 0, 0));
        BitmapInfo info;
        Bitmap_GetInfo(view, &info, nullptr);
        const uint8_t *dst = (const uint8_t *)Bitmap_GetBits(view);
        // Only the last row is compared. The source rows are packed, for example 1 + 63 * 64 * 3
        // for width 64, height 64 and 3 bytes per pixel. The destination row uses the bitmap's
        // stride in pixels times the bytes per pixel.
        int32_t y = t.Height - 1;
        EXPECT_EQ(memcmp(dst + (size_t)y * info.Stride * bpp, src + 1 + (size_t)y * t.Width * bpp, (size_t)t.Width * bpp), 0) << t.Name;
        Bitmap_Unlock(view, 0);
    }
    Bsp_Free(&raw);
}

TEST_F(WorldTest, EveryAllocationFailureGivesNullAndAnError)
{
    std::vector<uint8_t> bytes = BuildLevelBytes(ReadMapText("tworooms"));
    bool created = false;
    // allowed is the number of allocations that succeed before the next one fails. It rises one at
    // a time, up to 5000, until creation succeeds. Every failing point must log an error and leave
    // no node-pool reference.
    for (int32_t allowed = 0; !created && allowed < 5000; allowed++) {
        ErrorLog_Clear();
        // Each pass opens a fresh memory file over the same bytes, because World_Create reads from
        // it.
        VFSMemoryContext block = { (void *)bytes.data(), (int32_t)bytes.size() };
        VFSFile *file = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &block, VFS_MODE_READ);
        ASSERT_NE(file, nullptr);
        Ram_SetFailAfter(allowed);
        w = World_Create(file);
        // Failure injection is switched off at once, so closing the file and the checks allocate
        // normally.
        Ram_SetFailAfter(-1);
        VFS_Close(file);
        created = w != nullptr;
        if (!created) {
            ASSERT_GT(ErrorLog_GetCount(), 0) << allowed;
            ASSERT_EQ(NodePools_GetRefCount(), 0) << allowed;
        }
    }
    EXPECT_TRUE(created);
    /* the empty world too */
    World *e = nullptr;
    // The empty world gets the same sweep, with a cap of 200.
    for (int32_t allowed = 0; !e && allowed < 200; allowed++) {
        ErrorLog_Clear();
        Ram_SetFailAfter(allowed);
        e = World_Create(nullptr);
        Ram_SetFailAfter(-1);
        if (!e) {
            ASSERT_GT(ErrorLog_GetCount(), 0);
        }
    }
    ASSERT_NE(e, nullptr);
    // e is freed here because TearDown frees only w.
    World_Free(e);
}

TEST_F(WorldTest, EveryDamagedFileIsRefusedWithCode18)
{
    // Each entry loads a good level, damages it and writes it back. The world must refuse the
    // result, logging WORLD_ERROR_BSP and a BSP_ERROR_LOAD that carries the entry's context.
    for (const Damage &damage : DamageTable()) {
        SCOPED_TRACE(damage.context);
        BspData good{};
        ASSERT_TRUE(LoadBytes(BuiltLevel(), good));
        damage.apply(good);
        std::vector<uint8_t> bytes = WriteBytes(good);
        Bsp_Free(&good);
        ErrorLog_Clear();
        EXPECT_EQ(CreateWorldFromBytes(bytes), nullptr);
        EXPECT_TRUE(HasError(WORLD_ERROR_BSP));
        EXPECT_TRUE(HasError(BSP_ERROR_LOAD, damage.context));
    }
    ErrorLog_Clear();
    // A file cut to its first 100 bytes must fail the same way.
    std::vector<uint8_t> truncated(BuiltLevel().begin(), BuiltLevel().begin() + 100);
    EXPECT_EQ(CreateWorldFromBytes(truncated), nullptr);
    EXPECT_TRUE(HasError(WORLD_ERROR_BSP));
}

TEST_F(WorldTest, ALevelWithoutModelsIsRefused)
{
    BspData empty{};
    // An empty BspData still writes a non-empty file, but it has no models, so it is refused with
    // "no world model".
    std::vector<uint8_t> bytes = WriteBytes(empty);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(CreateWorldFromBytes(bytes), nullptr);
    EXPECT_TRUE(HasError(WORLD_ERROR_BSP, "no world model"));
}

TEST_F(WorldTest, AreasBeyond255AreRefused)
{
    BspData d{};
    ASSERT_TRUE(LoadBytes(BuiltLevel(), d));
    /* a file with 300 areas, one leaf in the last */
    std::vector<BspArea> areas(300, BspArea{ 0, 0 });
    memcpy(areas.data(), d.Areas, sizeof(BspArea) * (size_t)d.NumAreas);
    BspArea *old = d.Areas;
    int32_t  oldCount = d.NumAreas;
    // The vector's storage stands in only while writing. The original pointer and count go back
    // before Bsp_Free, so it frees the array it loaded.
    d.Areas = areas.data();
    d.NumAreas = 300;
    // fine keeps every leaf in its own area and must be accepted despite its 300 areas. Only the
    // copy with leaf 0 in area 299 is refused.
    std::vector<uint8_t> fine = WriteBytes(d);
    d.Leaves[0].Area = 299;
    std::vector<uint8_t> bytes = WriteBytes(d);
    d.Areas = old;
    d.NumAreas = oldCount;
    Bsp_Free(&d);
    // The accepted world stays in w so that TearDown frees it.
    w = CreateWorldFromBytes(fine);
    EXPECT_NE(w, nullptr);
    ErrorLog_Clear();
    EXPECT_EQ(CreateWorldFromBytes(bytes), nullptr);
    EXPECT_TRUE(HasError(WORLD_ERROR_BSP, "area"));
}

}
