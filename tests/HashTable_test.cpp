/*
 * The hash table under the bitmap registries: bucket rule, list order,
 * removal at every position, and agreement with a reference map.
 */
#include "Support/HashTable.h"
#include "Support/Pool.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

/* Every table lives inside a reference on the shared node pools. */
class HashTable_ : public ::testing::Test {
protected:
    // Each test takes a reference on the node pools, expecting 1 from the start call. TearDown
    // checks the count returns to 0, so a test that leaves a reference behind fails there.
    void SetUp() override { ASSERT_EQ(NodePools_Startup(), 1); }
    void TearDown() override
    {
        NodePools_Shutdown();
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }
};

// Walks the table's own order: HashTable_Next from nullptr gives the first node, and nullptr ends
// the walk.
std::vector<uintptr_t> Keys(HashTable *T)
{
    std::vector<uintptr_t> All;
    for (HashNode *N = HashTable_Next(T, nullptr); N; N = HashTable_Next(T, N))
        All.push_back(HashNode_GetKey(N));
    return All;
}

TEST(HashTableBuckets, Rule)
{
    // The bucket is (low32 ^ (low32 >> 15)) % 1009. For 0x8000 the shift gives 1, 0x8000 ^ 1 =
    // 32769, and 32769 - 32 * 1009 = 481. Keys 1009 and 0 both land in bucket 0.
    struct Case {
        uintptr_t Key;
        uint32_t  Bucket;
    } Cases[] = {
        { 0, 0 }, { 1009, 0 }, { 1, 1 }, { 1008, 1008 },
        { 0x8000, (0x8000u ^ 1u) % 1009 },
        { 0xFFFFFFFFu, (0xFFFFFFFFu ^ 0x1FFFFu) % 1009 },
        /* Only the low 32 bits decide the bucket. */
        { (uintptr_t)0x12345678u | (uintptr_t)(sizeof(uintptr_t) > 4 ? (uint64_t)0xABCD << 32 : 0), (0x12345678u ^ (0x12345678u >> 15)) % 1009 },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Key);
        EXPECT_EQ(HashTable_Bucket(C.Key), C.Bucket);
    }
}

TEST_F(HashTable_, BucketsAscendAndNewestFirstInABucket)
{
    HashTable *T = HashTable_Create();
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(HashTable_Next(T, nullptr), nullptr);
    ASSERT_NE(HashTable_Add(T, 5, 50), nullptr);
    ASSERT_NE(HashTable_Add(T, 0, 1), nullptr);
    ASSERT_NE(HashTable_Add(T, 1009, 2), nullptr);      /* bucket 0 as well */
    ASSERT_NE(HashTable_Add(T, 3, 30), nullptr);
    ASSERT_NE(HashTable_Add(T, 1008, 9), nullptr);
    // Iteration runs through buckets in ascending order and, within one bucket, newest first: 1009
    // was added after 0, so it comes first.
    EXPECT_EQ(Keys(T), (std::vector<uintptr_t>{ 1009, 0, 3, 5, 1008 }));
    EXPECT_EQ(HashTable_Count(T), 5);

    int32_t Value = 0;
    HashNode *N = HashTable_Find(T, 0, &Value);
    ASSERT_NE(N, nullptr);
    EXPECT_EQ(Value, 1);
    HashNode_SetValue(N, 7);
    uintptr_t Key = 99;
    HashNode_GetKeyValue(N, &Key, &Value);
    EXPECT_EQ(Key, 0u);
    EXPECT_EQ(Value, 7);
    // 2018 = 2 * 1009 falls in bucket 0 but is not found, so Find compares the whole key.
    EXPECT_EQ(HashTable_Find(T, 2018, nullptr), nullptr);  /* bucket 0, absent */
    EXPECT_EQ(HashTable_Find(T, 4, nullptr), nullptr);
    HashTable_Destroy(T);
    EXPECT_EQ(NodePools_GetHashPool()->LiveCount, 0);
}

TEST_F(HashTable_, WideKeysSharingLowBitsStayApart)
{
    if (sizeof(uintptr_t) < 8)
        GTEST_SKIP() << "32-bit addresses";
    HashTable *T = HashTable_Create();
    // The two keys differ only above bit 32, so they share a bucket; Find must still tell them
    // apart.
    uintptr_t  Low = 0x1234, High = Low | ((uintptr_t)1 << 40);
    HashTable_Add(T, Low, 1);
    HashTable_Add(T, High, 2);
    int32_t Value = 0;
    ASSERT_NE(HashTable_Find(T, Low, &Value), nullptr);
    EXPECT_EQ(Value, 1);
    ASSERT_NE(HashTable_Find(T, High, &Value), nullptr);
    EXPECT_EQ(Value, 2);
    HashTable_Destroy(T);
}

TEST_F(HashTable_, RemovingFirstMiddleAndLastOfABucket)
{
    // Bucket 0 holds 2018, 1009 and 0, newest first. Each pass removes a different position, and
    // 3027 = 3 * 1009 then lands at the front.
    for (int Victim = 0; Victim < 3; Victim++) {
        SCOPED_TRACE(Victim);
        HashTable *T = HashTable_Create();
        HashTable_Add(T, 7, 0);
        uintptr_t Same[3] = { 0, 1009, 2018 };
        for (uintptr_t K : Same)
            HashTable_Add(T, K, 0);
        HashTable_Add(T, 1, 0);
        /* List: 2018 1009 0 1 7 */
        uintptr_t Order[3] = { 2018, 1009, 0 };
        HashTable_Remove(T, HashTable_Find(T, Order[Victim], nullptr));
        std::vector<uintptr_t> Expected;
        for (uintptr_t K : Order)
            if (K != Order[Victim])
                Expected.push_back(K);
        Expected.push_back(1);
        Expected.push_back(7);
        EXPECT_EQ(Keys(T), Expected);
        for (uintptr_t K : Same)
            EXPECT_EQ(HashTable_Find(T, K, nullptr) != nullptr, K != Order[Victim]);
        HashTable_Add(T, 3027, 0);                      /* bucket 0 again: first */
        EXPECT_EQ(Keys(T).front(), 3027u);
        HashTable_Destroy(T);
    }
}

TEST_F(HashTable_, AgreesWithAReferenceMap)
{
    HashTable *T = HashTable_Create();
    std::map<uintptr_t, int32_t> Reference;
    std::mt19937 Random(11);
    for (int Step = 0; Step < 20000; Step++) {
        // Keys are (0..2999) * 1009 / 7, so many share buckets, and the fixed seed makes the run
        // repeatable. Found keys are removed half the time; missing keys are always added.
        uintptr_t Key = (uintptr_t)(Random() % 3000) * 1009 / 7;
        HashNode *Found = HashTable_Find(T, Key, nullptr);
        ASSERT_EQ(Found != nullptr, Reference.count(Key) == 1);
        if (Found && Random() % 2) {
            HashTable_Remove(T, Found);
            Reference.erase(Key);
        } else if (!Found) {
            ASSERT_NE(HashTable_Add(T, Key, (int32_t)Step), nullptr);
            Reference[Key] = Step;
        }
    }
    EXPECT_EQ(HashTable_Count(T), (int32_t)Reference.size());
    // Iteration must visit every live key once, with buckets never decreasing, and each value must
    // match the reference.
    uint32_t Previous = 0;
    size_t   Visited = 0;
    for (HashNode *N = HashTable_Next(T, nullptr); N; N = HashTable_Next(T, N), Visited++) {
        uint32_t Bucket = HashTable_Bucket(HashNode_GetKey(N));
        EXPECT_GE(Bucket, Previous);
        Previous = Bucket;
        EXPECT_EQ(HashNode_GetValue(N), Reference[HashNode_GetKey(N)]);
    }
    EXPECT_EQ(Visited, Reference.size());
    HashTable_Destroy(T);
    EXPECT_EQ(NodePools_GetHashPool()->LiveCount, 0);
}

// Outside the fixture no pool reference is held, so HashTable_Create refuses with nullptr.
TEST(HashTableWithoutPools, IsRefused)
{
    ASSERT_EQ(NodePools_GetRefCount(), 0);
    EXPECT_EQ(HashTable_Create(), nullptr);
}

} // namespace
