/*
 * Entity sets of many entities, types and fields: loading stays close to
 * linear (the iteration keeps its place, names and types are looked up
 * through indexes, arrays grow by doubling), and lookups still find the
 * first entity or type of a name, without regard to case.
 */
#include "Entities/Entities.h"
#include "EntityListWriter.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <utility>
#include <vector>

namespace {

EntitySet *Create(const EntityList &list)
{
    return EntitySet_CreateFromData(list.bytes.data(), (int32_t)list.bytes.size());
}

/* The fewest allocations with which the list loads. */
int32_t AllocationsToLoad(const EntityList &list)
{
    int32_t low = 0, high = 1 << 22;
    while (low < high) {
        int32_t mid = low + (high - low) / 2;
        Ram_SetFailAfter(mid);
        EntitySet *set = Create(list);
        Ram_SetFailAfter(-1);
        if (set)
            high = mid;
        else
            low = mid + 1;
        EntitySet_Destroy(set);
    }
    ErrorLog_Clear();
    return low;
}

class EntitiesScale : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override { Ram_SetFailAfter(-1); }
};

/* Building a type of N fields, or N types, costs about one allocation per
   field or type beyond reading the pairs: the type and field arrays grow
   by doubling, not by one entry at a time. */
TEST_F(EntitiesScale, TypeAndFieldArraysGrowByDoubling)
{
    const int n = 3000;
    Pairs fields = { { "classname", "%typedef%" }, { "%typename%", "wide" } };
    Pairs plain = { { "classname", "plain" }, { "%typename%", "wide" } };
    for (int i = 0; i < n; i++) {
        fields.push_back({ "f" + std::to_string(i), "int" });
        fields.push_back({ "after", "x" });
        plain.push_back({ "f" + std::to_string(i), "int" });
        plain.push_back({ "after", "x" });
    }
    EntityList wide, unread;
    wide.Add(fields);
    unread.Add(plain);
    int32_t typeCost = AllocationsToLoad(wide) - AllocationsToLoad(unread);
    EXPECT_GT(typeCost, n) << "one name per field";
    EXPECT_LT(typeCost, n + 100) << "the field array grows by doubling";

    EntityList many, none;
    for (int i = 0; i < n; i++) {
        many.Add({ { "classname", "%typedef%" }, { "%typename%", "t" + std::to_string(i) } });
        none.Add({ { "classname", "%typedeX%" }, { "%typename%", "t" + std::to_string(i) } });
    }
    int32_t typesCost = AllocationsToLoad(many) - AllocationsToLoad(none);
    EXPECT_GT(typesCost, 2 * n) << "a record and a name per type";
    EXPECT_LT(typesCost, 2 * n + 100) << "the type array grows by doubling";
}

/* 200,000 entities walked in order, and 20,000 entities that each refer to
   another by name. */
TEST_F(EntitiesScale, ManyEntitiesAndNamedReferencesLoad)
{
    EntityList empty;
    for (int i = 0; i < 200000; i++)
        empty.Add({});
    EntitySet *set = Create(empty);
    ASSERT_NE(set, nullptr);
    int32_t walked = 0;
    for (Entity *e = EntitySet_GetNextEntity(set, nullptr); e; e = EntitySet_GetNextEntity(set, e))
        walked++;
    EXPECT_EQ(walked, 200000);
    EntitySet_Destroy(set);

    const int n = 20000;
    EntityList linked;
    linked.Add({ { "classname", "%typedef%" }, { "%typename%", "node" }, { "next", "node" }, { "x", "" },
                 { "weight", "int" }, { "y", "" } });
    for (int i = 0; i < n; i++)
        linked.Add({ { "classname", "node" }, { "%Name%", "n" + std::to_string(i) },
                     { "next", "N" + std::to_string((i + 1) % n) }, { "weight", std::to_string(i) } });
    set = Create(linked);
    ASSERT_NE(set, nullptr);
    Entity *e = EntitySet_FindEntityByName(set, "n0");
    ASSERT_NE(e, nullptr);
    for (int i = 0; i < n; i++) {
        const uint8_t *data = (const uint8_t *)Entity_GetData(e);
        ASSERT_NE(data, nullptr);
        int32_t weight;
        memcpy(&weight, data + sizeof(void *), 4);
        ASSERT_EQ(weight, i);
        void *next;
        memcpy(&next, data, sizeof(next));
        Entity *following = EntitySet_FindEntityByName(set, ("N" + std::to_string((i + 1) % n)).c_str());
        ASSERT_NE(following, nullptr);
        ASSERT_EQ(next, Entity_GetData(following));
        e = following;
    }
    EntitySet_Destroy(set);
}

/* Lookups keep their meaning: the first entity of a name, the first type
   of a name ("float" is "lnFloat"), the next entity after any entity,
   also in a set that entities are added to after it was walked. */
TEST_F(EntitiesScale, LookupsFindTheFirstOfANameWithoutRegardToCase)
{
    EntityList list;
    list.Add({ { "classname", "%typedef%" }, { "%typename%", "Lamp" }, { "power", "float" }, { "x", "" } });
    list.Add({ { "classname", "%typedef%" }, { "%typename%", "LAMP" }, { "other", "int" }, { "x", "" } });
    list.Add({ { "classname", "lamp" }, { "%Name%", "Hall" }, { "power", "2.5" } });
    list.Add({ { "classname", "lamp" }, { "%Name%", "hall" }, { "power", "7" } });
    list.Add({ { "classname", "info" } });
    EntitySet *set = Create(list);
    ASSERT_NE(set, nullptr);
    EntityType *lamp = EntitySet_FindType(set, "lAmP");
    ASSERT_NE(lamp, nullptr);
    EXPECT_STREQ(lamp->Name, "Lamp");
    EXPECT_STREQ(EntitySet_FindType(set, "FLOAT")->Name, "lnFloat");
    EXPECT_EQ(EntitySet_FindType(set, "lamps"), nullptr);
    Entity *hall = EntitySet_FindEntityByName(set, "HALL");
    ASSERT_NE(hall, nullptr);
    EXPECT_STREQ(Entity_GetStringValue(hall, "power"), "2.5");
    EXPECT_EQ(EntitySet_FindEntityByName(set, "kitchen"), nullptr);
    /* the entity after each, asked out of order */
    Entity *all[5];
    all[0] = EntitySet_GetNextEntity(set, nullptr);
    for (int i = 1; i < 5; i++)
        all[i] = EntitySet_GetNextEntity(set, all[i - 1]);
    EXPECT_EQ(EntitySet_GetNextEntity(set, all[4]), nullptr);
    EXPECT_EQ(EntitySet_GetNextEntity(set, all[1]), all[2]);
    EXPECT_EQ(EntitySet_GetNextEntity(set, all[0]), all[1]);
    EXPECT_EQ(EntitySet_GetNextEntity(set, all[3]), all[4]);
    /* a view filled afterwards finds by name too */
    EntitySet *view = EntitySet_CreateView();
    ASSERT_NE(view, nullptr);
    for (int i = 4; i >= 0; i--)
        ASSERT_TRUE(EntitySet_AddEntity(view, all[i]));
    EXPECT_EQ(EntitySet_FindEntityByName(view, "hALL"), all[3]) << "the first added of that name";
    EXPECT_EQ(EntitySet_GetNextEntity(view, all[3]), all[2]);
    EntitySet_Destroy(view);
    EntitySet_Destroy(set);
}

}
