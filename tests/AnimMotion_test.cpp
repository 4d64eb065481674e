/*
 * Motions: leaves and compounds, sampling, blending, events, file forms.
 */
#include "Actor/Motion.h"
#include "AnimMotionBuild.h"
#include "AnimTestSupport.h"

#include <math.h>
#include <string.h>

namespace {

// SetUp empties the error log so that LoggedCodes and Logged see only the codes of the current
// test. TearDown puts Ram_SetFailAfter back to -1 and releases the VFS registry, so a test that
// stops on a failed assertion while allocations are limited does not carry that limit into the
// next test.
class AnimMotion : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        Ram_SetFailAfter(-1);
        VFS_ReleaseRegistry();
    }
};

/* A leaf with one path per name, each holding one key: a Y turn and an X offset. */
Motion *Leaf(std::initializer_list<std::pair<const char *, float>> Bones, int Names = 1)
{
    // Each bone's single number B.second is stored twice, as the Y turn and as the X offset of the
    // key at time 0. Sampling can then check it either through TurnY(Q) or through V.X.
    // Path_Destroy drops only this function's reference, because the motion keeps its own.
    Motion *M = Motion_Create(Names);
    for (const auto &B : Bones) {
        Path     *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 0);
        Transform X;
        Transform_SetYRotation(&X, B.second);
        X.T = { B.second, 0.0f, 0.0f };
        EXPECT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 0.0f, &X));
        EXPECT_TRUE(Motion_AddPath(M, P, B.first, nullptr));
        Path_Destroy(&P);
    }
    return M;
}

float TurnY(const Quat &Q)
{
    // A pure Y turn of angle θ has Y = sin(θ/2) and W = cos(θ/2), so twice the atan2 gives θ back.
    // For example, 0.5 gives Y = sin 0.25 and W = cos 0.25, and the result is 0.5.
    return 2.0f * atan2f(Q.Y, Q.W);
}

TEST_F(AnimMotion, BinaryHeadOfANamedLeaf)
{
    Motion *M = Leaf({ { "hips", 0.1f } });
    ASSERT_TRUE(Motion_SetName(M, "walking"));
    // The checks below pin byte offsets in the binary head: the tag at 0, words at 4 and 8, the
    // name in bytes 12 to 19, and then three words at 20, 24 and 28. DamagedBinaryIsRefused
    // patches inside this same head.
    Bytes Data = WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(M, F); });
    ASSERT_GT(Data.size(), 32u);
    EXPECT_EQ(AsText(Bytes(Data.begin(), Data.begin() + 4)), "MTNB");
    int32_t Words[3];
    memcpy(Words, Data.data() + 4, 8);
    EXPECT_EQ(Words[0], 240);
    EXPECT_EQ(Words[1], 0x02010008);
    // "walking" plus its terminator fills exactly the eight bytes from 12 to 19. A longer name
    // would move the words that the next memcpy reads.
    EXPECT_EQ(AsText(Bytes(Data.begin() + 12, Data.begin() + 20)), std::string("walking\0", 8));
    memcpy(Words, Data.data() + 20, 12);
    EXPECT_EQ(Words[0], 1);
    EXPECT_EQ((uint32_t)Words[1], Motion_GetNameChecksum(M));
    EXPECT_EQ(Words[2], 2);
    Motion_Destroy(&M);
}

TEST_F(AnimMotion, PathNamesAreUnique)
{
    Motion *M = Leaf({ { "a", 0.0f } });
    Path   *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    // A second path named "a" is refused and logs only 68. The same path P is then accepted
    // without a name, at index 1, and its name reads back as "".
    EXPECT_FALSE(Motion_AddPath(M, P, "a", nullptr));
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ 68 });
    int32_t Index = -1;
    EXPECT_TRUE(Motion_AddPath(M, P, nullptr, &Index));
    EXPECT_EQ(Index, 1);
    EXPECT_STREQ(Motion_GetPathName(M, 1), "");
    EXPECT_EQ(Motion_GetPathByName(M, "a"), Motion_GetPath(M, 0));
    // Name lookup matches exactly, so "A" does not find "a".
    EXPECT_EQ(Motion_GetPathByName(M, "A"), nullptr);
    /* The motion holds its own reference to the path. */
    Path_Destroy(&P);
    EXPECT_EQ(Motion_GetPathCount(M), 2);
    EXPECT_EQ(Motion_GetNameChecksum(M), (uint32_t)(97 * 3 * 3));
    Motion_Destroy(&M);
}

TEST_F(AnimMotion, KindsRefuseEachOther)
{
    Motion *L = Leaf({ { "a", 0.0f } }), *C = Motion_Create(1), *Other = Motion_Create(0);
    Path   *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    // Adding its first sub-motion turns C into a compound. From then on C refuses paths and logs
    // 66, while leaf L refuses sub-motions.
    ASSERT_TRUE(Motion_AddSubMotion(C, L, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    EXPECT_FALSE(Motion_AddPath(C, P, "b", nullptr));
    EXPECT_EQ(LoggedCodes().back(), 66);
    EXPECT_FALSE(Motion_AddSubMotion(L, C, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    EXPECT_FALSE(Motion_AddSubMotion(C, C, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    // Other is an empty motion, created with 0, and a compound that keeps names refuses it as a
    // sub-motion.
    EXPECT_FALSE(Motion_AddSubMotion(C, Other, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    /* A cycle through a deeper compound motion. */
    Motion *Outer = Motion_Create(1);
    ASSERT_TRUE(Motion_AddSubMotion(Outer, C, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    // Outer already contains C, so adding Outer under C would close a cycle one level deep. It is
    // refused, and C still holds one sub-motion, so a failed add leaves nothing behind.
    EXPECT_FALSE(Motion_AddSubMotion(C, Outer, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    EXPECT_EQ(Motion_GetSubMotionCount(C), 1);
    EXPECT_FALSE(Motion_InsertEvent(C, 1.0f, "x"));
    EXPECT_FALSE(Motion_DeleteEvent(C, 1.0f));
    EXPECT_FALSE(Motion_DropNames(C));
    EXPECT_FALSE(Motion_DropNames(L));      /* referenced by C */
    EXPECT_FALSE(Motion_WriteText(C, nullptr));
    // A compound has no writer. Both forms are refused before the null file is used, and the last
    // code logged is 72.
    EXPECT_FALSE(Motion_WriteBinary(C, nullptr));
    EXPECT_EQ(LoggedCodes().back(), 72);
    Motion_Destroy(&Outer);
    Motion_Destroy(&C);
    EXPECT_TRUE(Motion_DropNames(L));
    EXPECT_EQ(Motion_GetPathName(L, 0), nullptr);
    Motion_Destroy(&L);
    Motion_Destroy(&Other);
    Path_Destroy(&P);
}

TEST_F(AnimMotion, CompoundBlendsBySubMotion)
{
    Motion *A = Leaf({ { "root", 0.0f }, { "arm", 0.2f } }), *B = Leaf({ { "root", 1.0f }, { "arm", 0.6f } });
    Motion *C = Motion_Create(1);
    // The arguments after scale and offset are the blend start time, the amount at that time, the
    // blend end time and the amount at that time. Both curves here are flat from 0 to 10, at 0 for
    // A and 0.5 for B.
    ASSERT_TRUE(Motion_AddSubMotion(C, A, 1, 0, 0, 0.0f, 10, 0.0f, nullptr, nullptr));
    ASSERT_TRUE(Motion_AddSubMotion(C, B, 1, 0, 0, 0.5f, 10, 0.5f, nullptr, nullptr));
    Quat Q;
    Vec3 V;
    ASSERT_TRUE(Motion_SampleByIndex(C, 0, 3.0f, &Q, &V));
    // The amounts do not weight the sub-motions against each other. B's 0.5 moves the result
    // halfway from A's value toward B's: root goes from 0 to 1 and gives 0.5, and arm goes from
    // 0.2 to 0.6 and gives 0.4. A's amount of 0 does not zero out A's part.
    EXPECT_NEAR(TurnY(Q), 0.5f, 1e-5f);
    EXPECT_NEAR(V.X, 0.5f, 1e-6f);
    ASSERT_TRUE(Motion_SampleByName(C, "arm", 3.0f, &Q, &V));
    EXPECT_NEAR(TurnY(Q), 0.4f, 1e-5f);
    EXPECT_NEAR(Motion_GetBlendAmount(C, 1, 5.0f), 0.5f, 1e-6f);
    EXPECT_EQ(Motion_GetBlendAmount(A, 0, 5.0f), 0.0f);
    // The checksum of the compound equals its sub-motions' checksum while they all share it.
    EXPECT_EQ(Motion_GetNameChecksum(C), Motion_GetNameChecksum(A));

    /* Names no sub-motion has: false, outputs untouched. */
    Quat Before = { 9, 9, 9, 9 };
    Vec3 BeforeV = { 7, 7, 7 };
    Q = Before;
    V = BeforeV;
    EXPECT_FALSE(Motion_SampleByName(C, "tail", 3.0f, &Q, &V));
    EXPECT_EQ(memcmp(&Q, &Before, sizeof(Q)), 0);
    EXPECT_EQ(memcmp(&V, &BeforeV, sizeof(V)), 0);
    // The compound's sub-motions have only paths 0 and 1, so index 2 fails.
    EXPECT_FALSE(Motion_SampleByIndex(C, 2, 3.0f, &Q, &V));

    /* Only the second has "tail": it alone gives the result. */
    Motion *D = Leaf({ { "root", 0.0f }, { "arm", 0.2f }, { "tail", 0.9f } });
    ASSERT_TRUE(Motion_AddSubMotion(C, D, 1, 0, 0, 0.0f, 10, 0.0f, nullptr, nullptr));
    // Only D has "tail", so D's 0.9 comes back even though D's blend amount is 0. Because D's
    // paths differ from A's and B's, the compound's checksum becomes 0.
    ASSERT_TRUE(Motion_SampleByName(C, "tail", 3.0f, &Q, &V));
    EXPECT_NEAR(TurnY(Q), 0.9f, 1e-5f);
    EXPECT_EQ(Motion_GetNameChecksum(C), 0u);

    Motion *Empty = Motion_Create(1);
    EXPECT_FALSE(Motion_SampleByName(Empty, "root", 0.0f, &Q, &V));
    Motion *NoSubs = Motion_Create(1);
    ASSERT_TRUE(Motion_AddSubMotion(NoSubs, A, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    ASSERT_TRUE(Motion_RemoveSubMotion(NoSubs, 0));
    // A compound whose only sub-motion was removed still answers for any name, with the identity
    // turn W = 1. An empty motion, by contrast, answers false.
    ASSERT_TRUE(Motion_SampleByName(NoSubs, "anything", 0.0f, &Q, &V));
    EXPECT_EQ(Q.W, 1.0f);
    EXPECT_FALSE(Motion_RemoveSubMotion(NoSubs, 0));
    for (Motion *M : { A, B, C, D, Empty, NoSubs })
        Motion_Destroy(&M);
}

TEST_F(AnimMotion, SubMotionTimes)
{
    Motion *L = Motion_Create(0);
    Path   *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    for (float Time : { 0.0f, 4.0f }) {
        Transform X;
        Transform_SetTranslation(&X, Time, 0, 0);
        ASSERT_TRUE(Path_InsertKeyframe(P, PATH_TRANSLATION, Time, &X));
    }
    ASSERT_TRUE(Motion_AddPath(L, P, nullptr, nullptr));
    Path_Destroy(&P);
    Motion *C = Motion_Create(0);
    // With scale 2 and offset 1, parent time t reads the leaf at (t − 1) · 2. The leaf keys at 0
    // and 4 therefore map to parent times 1 and 3, and parent time 2 reads leaf time 2, where X is
    // 2.
    ASSERT_TRUE(Motion_AddSubMotion(C, L, 2.0f, 1.0f, 0, 1, 1, 1, nullptr, nullptr));
    float Start, End;
    ASSERT_TRUE(Motion_GetTimeExtents(C, &Start, &End));
    EXPECT_EQ(Start, 1.0f);
    EXPECT_EQ(End, 3.0f);
    Quat Q;
    Vec3 V;
    ASSERT_TRUE(Motion_SampleByIndex(C, 0, 2.0f, &Q, &V));
    EXPECT_FLOAT_EQ(V.X, 2.0f);
    // With scale −1 and offset 0, leaf times 0 to 4 land at parent times 0 to −4. The extents come
    // back ordered as −4 to 0. The setting belongs to the sub-motion, so the leaf's own scale
    // still reads 1.
    ASSERT_TRUE(Motion_SetTimeScale(C, 0, -1.0f));
    ASSERT_TRUE(Motion_SetTimeOffset(C, 0, 0.0f));
    EXPECT_EQ(Motion_GetTimeScale(C, 0), -1.0f);
    EXPECT_EQ(Motion_GetTimeOffset(C, 0), 0.0f);
    EXPECT_EQ(Motion_GetTimeScale(L, 0), 1.0f);
    ASSERT_TRUE(Motion_GetTimeExtents(C, &Start, &End));
    EXPECT_EQ(Start, -4.0f);
    EXPECT_EQ(End, 0.0f);
    // A scale of 0 maps no leaf time to any parent time, so the extents fail.
    Motion_SetTimeScale(C, 0, 0.0f);
    EXPECT_FALSE(Motion_GetTimeExtents(C, &Start, &End));
    Motion_Destroy(&C);
    Motion_Destroy(&L);
}

TEST_F(AnimMotion, RootTransformsFromBases)
{
    Motion   *A = Leaf({ { "root", 0.0f } }), *B = Leaf({ { "root", 0.0f } });
    Motion   *C = Motion_Create(1), *Outer = Motion_Create(1);
    Transform BaseA, BaseB, Root;
    Transform_SetTranslation(&BaseA, 2, 0, 0);
    Transform_SetYRotation(&BaseB, 1.0f);
    BaseB.T = { 4, 0, 0 };
    // A leaf with no sub-motions and no bases has no root transform.
    EXPECT_FALSE(Motion_GetRootTransform(A, 0.0f, &Root));
    ASSERT_TRUE(Motion_AddSubMotion(C, A, 1, 0, 0, 1, 1, 1, &BaseA, nullptr));
    ASSERT_TRUE(Motion_AddSubMotion(C, B, 1, 0, 0, 0.25f, 1, 0.25f, &BaseB, nullptr));
    // Bases blend by B's amount of 0.25. The X offset goes from 2 toward 4, giving 2.5, and the Y
    // turn goes from 0 toward 1 rad, giving 0.25, whose sine appears at M[0][2].
    ASSERT_TRUE(Motion_GetRootTransform(C, 0.5f, &Root));
    EXPECT_NEAR(Root.T.X, 2.5f, 1e-6f);
    EXPECT_NEAR(Root.M[0][2], sinf(0.25f), 1e-5f);
    /* One level up, the inner root is placed by the outer base. */
    Transform Lift;
    Transform_SetTranslation(&Lift, 0, 10, 0);
    ASSERT_TRUE(Motion_AddSubMotion(Outer, C, 1, 0, 0, 1, 1, 1, &Lift, nullptr));
    // Outer's base lifts C's whole root by 10 in Y and leaves the X of 2.5 unchanged.
    ASSERT_TRUE(Motion_GetRootTransform(Outer, 0.5f, &Root));
    EXPECT_NEAR(Root.T.X, 2.5f, 1e-5f);
    EXPECT_NEAR(Root.T.Y, 10.0f, 1e-5f);
    Transform Got;
    ASSERT_TRUE(Motion_GetBaseTransform(C, 0, &Got));
    EXPECT_EQ(Got.T.X, 2.0f);
    // Passing nullptr clears a base. Once both bases are cleared, the compound has no root
    // transform.
    ASSERT_TRUE(Motion_SetBaseTransform(C, 0, nullptr));
    EXPECT_FALSE(Motion_GetBaseTransform(C, 0, &Got));
    ASSERT_TRUE(Motion_SetBaseTransform(C, 1, nullptr));
    EXPECT_FALSE(Motion_GetRootTransform(C, 0.5f, &Root));
    for (Motion *M : { Outer, C, A, B })
        Motion_Destroy(&M);
}

TEST_F(AnimMotion, BlendPathsAreCopies)
{
    Motion *A = Leaf({ { "root", 0.0f } }), *C = Motion_Create(1);
    ASSERT_TRUE(Motion_AddSubMotion(C, A, 1, 0, 0, 0, 2, 1, nullptr, nullptr));
    // The curve runs from amount 0 at time 0 to amount 1 at time 2, so time 1 gives 0.5.
    EXPECT_NEAR(Motion_GetBlendAmount(C, 0, 1.0f), 0.5f, 1e-6f);
    Path     *Mine = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    Transform X;
    Transform_SetTranslation(&X, 0.75f, 0, 0);
    ASSERT_TRUE(Path_InsertKeyframe(Mine, PATH_TRANSLATION, 0.0f, &X));
    ASSERT_TRUE(Motion_SetBlendPath(C, 0, Mine));
    Path_Destroy(&Mine);
    // After the set, the amount comes from the X translation of the given path's key. It still
    // works after the caller's Path_Destroy, so the motion keeps a path of its own.
    EXPECT_EQ(Motion_GetBlendAmount(C, 0, 1.0f), 0.75f);
    EXPECT_NE(Motion_GetBlendPath(C, 0), nullptr);
    EXPECT_FALSE(Motion_SetBlendPath(C, 3, Motion_GetBlendPath(C, 0)));
    /* Blend times that coincide make no curve. */
    EXPECT_FALSE(Motion_AddSubMotion(C, A, 1, 0, 1, 0, 1, 1, nullptr, nullptr));
    EXPECT_EQ(Motion_GetSubMotionCount(C), 1);
    Motion_Destroy(&C);
    Motion_Destroy(&A);
}

TEST_F(AnimMotion, EventsAcrossSubMotions)
{
    Motion *A = Leaf({ { "root", 0.0f } }), *B = Leaf({ { "root", 0.0f } });
    ASSERT_TRUE(Motion_SetName(A, "first"));
    ASSERT_TRUE(Motion_SetName(B, "second"));
    for (float Time : { 0.5f, 1.5f, 2.5f })
        ASSERT_TRUE(Motion_InsertEvent(A, Time, ("a" + std::to_string((int)Time)).c_str()));
    ASSERT_TRUE(Motion_InsertEvent(B, 1.0f, "b1"));
    ASSERT_TRUE(Motion_InsertEvent(B, 3.0f, "b3"));
    // Deleting at a time with no event fails and logs 70.
    EXPECT_FALSE(Motion_DeleteEvent(B, 2.0f));
    EXPECT_EQ(LoggedCodes().back(), 70);
    Motion *C = Motion_Create(1);
    ASSERT_TRUE(Motion_AddSubMotion(C, A, 1, 0, 0, 1, 1, 1, nullptr, nullptr));
    // B runs at scale 2 and offset 1, so parent time t reads B at (t − 1) · 2.
    ASSERT_TRUE(Motion_AddSubMotion(C, B, 2, 1, 0, 1, 1, 1, nullptr, nullptr));
    EXPECT_EQ(Motion_FindSubMotion(C, "second"), B);
    EXPECT_EQ(Motion_FindSubMotion(C, "third"), nullptr);
    /* Parent 0..2: A sees 0..2, B sees -2..2. */
    Motion_SetupEventIterator(C, 0.0f, 2.0f);
    std::string Seen;
    float       Time;
    const char *String;
    while (Motion_GetNextEvent(C, &Time, &String))
        Seen += std::string(String) + "@" + std::to_string(Time).substr(0, 3) + " ";
    // Events come sub-motion by sub-motion, in the order the sub-motions were added, and each is
    // stamped with its own motion's time. a2 at 2.5 lies past the window, b3 lies past B's end of
    // 2, and b1 is reported at 1.0 even though it falls at parent time 1.5.
    EXPECT_EQ(Seen, "a0@0.5 a1@1.5 b1@1.0 ");
    float First, Last;
    ASSERT_TRUE(Motion_GetEventExtents(A, &First, &Last));
    EXPECT_EQ(First, 0.5f);
    EXPECT_EQ(Last, 2.5f);
    // Only a leaf has event extents, so the compound fails.
    EXPECT_FALSE(Motion_GetEventExtents(C, &First, &Last));
    ASSERT_TRUE(Motion_DeleteEvent(A, 1.5f));
    Motion_SetupEventIterator(A, 0.0f, 9.0f);
    Seen.clear();
    while (Motion_GetNextEvent(A, &Time, &String))
        Seen += std::string(String) + " ";
    EXPECT_EQ(Seen, "a0 a2 ");
    for (Motion *M : { C, A, B })
        Motion_Destroy(&M);
}

TEST_F(AnimMotion, EmptyMotionForms)
{
    Motion *M = Motion_Create(1);
    Bytes   Text = WriteToMemory([&](VFSFile *F) { return Motion_WriteText(M, F); });
    // The text form of an empty motion is only its head, and reading that text back fails with 71
    // and then 73. The binary form reads back as an empty motion that keeps its names flag and has
    // no name.
    EXPECT_EQ(AsText(Text), "MOTN 0.F0\nNameID \nMaintainNames 1\n");
    EXPECT_EQ(ReadFromMemory(Motion_Read, Text), nullptr);
    EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{ 71, 73 }));
    Bytes   Binary = WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(M, F); });
    Motion *Back   = ReadFromMemory(Motion_Read, Binary);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Motion_GetKind(Back), MOTION_EMPTY);
    EXPECT_EQ(Motion_GetMaintainNames(Back), 1);
    EXPECT_EQ(Motion_GetName(Back), nullptr);
    Motion_Destroy(&Back);
    Motion_Destroy(&M);
}

TEST_F(AnimMotion, TextLayout)
{
    Motion *M = Motion_Create(1);
    Path   *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    Transform X;
    Transform_SetTranslation(&X, 1, 2, 3);
    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_TRANSLATION, 0.5f, &X));
    ASSERT_TRUE(Motion_AddPath(M, P, "a", nullptr));
    ASSERT_TRUE(Motion_AddPath(M, P, "bc", nullptr));
    Path_Destroy(&P);
    ASSERT_TRUE(Motion_SetName(M, "two bones"));
    ASSERT_TRUE(Motion_InsertEvent(M, 0.25f, "go"));
    // The same path P was added under both "a" and "bc", so its text appears twice in PathArray.
    const std::string PathText = "PATH 0.F2\nRotation 0 3\nTranslation 1 0\nKeys 1 0 0 0\n0.500000 1.000000 2.000000 3.000000\n";
    const std::string Expected = "MOTN 0.F0\nNameID two bones\nMaintainNames 1\nPathCount 2\nNameChecksum 1464\nEvents 1\n"
                                 "TKEV 0.F0\nDataSize 3\nTimeKeys 1\n0.250000 0\ngo\nNameArray 1\n"
                                 "SBLK 0.F0\nStrings 2\na\nbc\nPathArray 2\n" + PathText + PathText;
    EXPECT_EQ(AsText(WriteToMemory([&](VFSFile *F) { return Motion_WriteText(M, F); })), Expected);
    // The expected string is read back on its own to show that this exact layout, with checksum
    // 1464, is accepted.
    Motion *Back = ReadFromMemory(Motion_Read, AsBytes(Expected));
    ASSERT_NE(Back, nullptr);
    EXPECT_STREQ(Motion_GetName(Back), "two bones");
    EXPECT_EQ(Motion_GetNameChecksum(Back), 1464u);
    EXPECT_STREQ(Motion_GetPathName(Back, 1), "bc");
    Motion_Destroy(&Back);
    Motion_Destroy(&M);
}

/* Seeded random leaves: text, read, binary, read, text gives the same bytes. */
TEST_F(AnimMotion, RandomRoundTrips)
{
    for (uint32_t Seed = 1; Seed <= 24; Seed++) {
        // Seeds 1 to 24 give 9 to 12 paths. Seeds not divisible by 3 keep names, even seeds carry
        // events, and Keys of 0 lets each path draw 1 to 6 keys.
        Motion *M = RandomLeaf(Seed, 9 + (int)(Seed % 4), 0, Seed % 3 != 0, Seed % 2 == 0);
        Bytes   Text = WriteToMemory([&](VFSFile *F) { return Motion_WriteText(M, F); });
        ASSERT_FALSE(Text.empty()) << Seed;
        Motion *Read = ReadFromMemory(Motion_Read, Text);
        ASSERT_NE(Read, nullptr) << Seed;
        Bytes   Binary = WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(Read, F); });
        Motion *Again  = ReadFromMemory(Motion_Read, Binary);
        ASSERT_NE(Again, nullptr) << Seed;
        // After one pass through text, both writers must reproduce their bytes exactly.
        EXPECT_EQ(AsText(WriteToMemory([&](VFSFile *F) { return Motion_WriteText(Again, F); })), AsText(Text)) << Seed;
        EXPECT_EQ(WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(Again, F); }), Binary) << Seed;
        // Reseeding with Seed makes the 200 sample times, which run from −2 to 8 and so reach past
        // the keys, and the path choices the same on every run.
        std::mt19937                          Random(Seed);
        std::uniform_real_distribution<float> Times(-2.0f, 8.0f);
        // Only the first twelve floats of each Transform are compared. The last three of them are
        // allowed 2e-3 instead of 1e-3.
        for (int K = 0; K < 200; K++) {
            float     Time  = Times(Random);
            int32_t   Index = (int32_t)(Random() % (uint32_t)Motion_GetPathCount(M));
            Transform A, B, C;
            ASSERT_TRUE(Motion_SampleTransformByIndex(M, Index, Time, &A));
            ASSERT_TRUE(Motion_SampleTransformByIndex(Read, Index, Time, &B));
            ASSERT_TRUE(Motion_SampleTransformByIndex(Again, Index, Time, &C));
            /* The binary form keeps every bit of what the text gave. */
            ASSERT_EQ(memcmp(&B, &C, sizeof(B)), 0) << Seed << " path " << Index << " at " << Time;
            /* Six decimals of text move the result by little more than their rounding. */
            for (int K = 0; K < 12; K++)
                ASSERT_NEAR((&A.M[0][0])[K], (&C.M[0][0])[K], K >= 9 ? 2e-3f : 1e-3f)
                    << Seed << " path " << Index << " at " << Time;
        }
        for (Motion *X : { M, Read, Again })
            Motion_Destroy(&X);
    }
}

/*
 * Compound motions are not stored, but those built from read-back leaves
 * sample like those built from the originals.
 */
TEST_F(AnimMotion, CompoundsOfReadBackLeavesSampleAlike)
{
    // Every sub-motion is added to both compounds with the same arguments. Seeds 40 to 43 give
    // scales 0.5, 0.75, 1.0 and 1.25 and offsets 0.1, 0.2, 0 and 0.1. The blend runs from 0.2 at
    // time 0 to 0.9 at time 4.
    Motion *Original = Motion_Create(1), *Restored = Motion_Create(1);
    for (uint32_t Seed = 40; Seed < 44; Seed++) {
        Motion *M      = RandomLeaf(Seed, 8, 0, true, true);
        Bytes   Binary = WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(M, F); });
        Motion *Back   = ReadFromMemory(Motion_Read, Binary);
        ASSERT_NE(Back, nullptr);
        float Scale = 0.5f + 0.25f * (float)(Seed % 4), Offset = 0.1f * (float)(Seed % 3);
        Transform Base;
        Transform_SetYRotation(&Base, 0.1f * (float)Seed);
        ASSERT_TRUE(Motion_AddSubMotion(Original, M, Scale, Offset, 0, 0.2f, 4, 0.9f, &Base, nullptr));
        ASSERT_TRUE(Motion_AddSubMotion(Restored, Back, Scale, Offset, 0, 0.2f, 4, 0.9f, &Base, nullptr));
        // Both leaves are destroyed once they are added, so the compounds' own references keep
        // them alive through the sampling below.
        Motion_Destroy(&M);
        Motion_Destroy(&Back);
    }
    EXPECT_EQ(Motion_GetNameChecksum(Original), Motion_GetNameChecksum(Restored));
    // Sampling every 1/16 s from −1 to 6 must give identical bits, by index and by name, and the
    // root transform must match too. Only binary leaves are used here, and the binary form keeps
    // every bit.
    for (float Time = -1.0f; Time < 6.0f; Time += 0.0625f) {
        for (int32_t Bone = 0; Bone < 8; Bone++) {
            Transform A, B;
            ASSERT_TRUE(Motion_SampleTransformByIndex(Original, Bone, Time, &A));
            ASSERT_TRUE(Motion_SampleTransformByIndex(Restored, Bone, Time, &B));
            ASSERT_EQ(memcmp(&A, &B, sizeof(A)), 0) << Bone << " at " << Time;
            char Name[16];
            snprintf(Name, sizeof(Name), "bone%02d", Bone);
            ASSERT_TRUE(Motion_SampleTransformByName(Restored, Name, Time, &B));
            ASSERT_EQ(memcmp(&A, &B, sizeof(A)), 0) << Name << " at " << Time;
        }
        Transform A, B;
        ASSERT_TRUE(Motion_GetRootTransform(Original, Time, &A));
        ASSERT_TRUE(Motion_GetRootTransform(Restored, Time, &B));
        ASSERT_EQ(memcmp(&A, &B, sizeof(A)), 0);
    }
    Motion_Destroy(&Original);
    Motion_Destroy(&Restored);
}

TEST_F(AnimMotion, DamagedTextIsRefused)
{
    const std::string Head = "MOTN 0.F0\nNameID x\nMaintainNames 0\nPathCount 1\nNameChecksum 0\nEvents 0\nNameArray 0\n";
    const std::string OnePath = "PATH 0.F2\nRotation 0 3\nTranslation 0 0\n";
    // Head followed by a one-path PathArray is accepted, which shows that each refused case below
    // fails because of its own change.
    Motion *Good = ReadFromMemory(Motion_Read, AsBytes(Head + "PathArray 1\n" + OnePath));
    ASSERT_NE(Good, nullptr);
    Motion_Destroy(&Good);
    const struct {
        std::string          Text;
        std::vector<int32_t> Codes;
    } Cases[] = {
        { Head, { 71, 73 } },
        { Head + "PathArray 2\n" + OnePath, { 61, 71, 73 } },
        { Head + "PathArray 1\n", { 71, 73 } },
        { Head + "PathArray 0\n", { 73 } },
        { Head + "PathArray -1\n", { 71, 73 } },
        { Head + "PathArray 999999\n" + OnePath, { 71, 73 } },
        { Head + "PathArray x\n", { 71, 73 } },
        { "MOTN zz\n", { 71 } },
        { "MOTN", { 71 } },
        { "MOTX 0.F0\n", { 73 } },
        { "MOTN 0.F0\nNameID x\nMaintainNames 1\nPathCount 1\nNameChecksum 0\nEvents 0\nNameArray 0\nPathArray 1\n" + OnePath, { 73 } },
        { "MOTN 0.F0\nNameID x\nMaintainNames 1\nPathCount 1\nNameChecksum 0\nEvents 0\nNameArray 1\nSBLK 0.F0\nStrings 2\na\nb\nPathArray 1\n" + OnePath, { 73 } },
        { "MOTN 0.F0\nMaintainNames 0\nPathCount 0\nNameChecksum 0\nEvents 1\nTKEV 0.F0\nDataSize 9\n", { 87, 71, 73 } },
        { "MOTN 0.F0\nMaintainNames 0\nPathCount 0\nNameChecksum 0\nEvents 0\nNameArray 1\nSBLK", { 93, 71, 73 } },
    };
    // The log is cleared for each case because the codes are compared as a whole list, in order.
    // Every case logs 73 except the two whose first line is broken, which log only 71.
    for (const auto &C : Cases) {
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(Motion_Read, AsBytes(C.Text)), nullptr) << C.Text;
        EXPECT_EQ(LoggedCodes(), C.Codes) << C.Text;
    }
    /* Other keywords are passed over; an older version is an empty leaf. */
    Motion *M = ReadFromMemory(Motion_Read, AsBytes("MOTN 0.F0\nFrames 30\nMaintainNames 0\nPathCount 0\n"
                                                    "NameChecksum 0\nEvents 0\nNameArray 0\nPathArray 0\n"));
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(Motion_GetKind(M), MOTION_LEAF);
    Motion_Destroy(&M);
    // Version 0.EF reads as a motion with no paths, even though nothing follows the tag line.
    M = ReadFromMemory(Motion_Read, AsBytes("MOTN 0.EF\n"));
    ASSERT_NE(M, nullptr);
    EXPECT_EQ(Motion_GetPathCount(M), 0);
    Motion_Destroy(&M);
}

TEST_F(AnimMotion, DamagedBinaryIsRefused)
{
    // The source is a leaf of 3 paths with 3 keys each, names and events. Its binary bytes serve
    // as the base for every damaged copy below.
    Motion *Source = RandomLeaf(5, 3, 3, true, true);
    Bytes   Good   = WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(Source, F); });
    Motion_Destroy(&Source);
    /* Every truncation fails cleanly. */
    for (size_t Length = 0; Length < Good.size(); Length++) {
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(Motion_Read, Bytes(Good.begin(), Good.begin() + (long)Length)), nullptr) << Length;
        EXPECT_FALSE(LoggedCodes().empty()) << Length;
    }
    const struct {
        size_t  At;
        int32_t Value;
    } Patches[] = { { 4, 241 }, { 8, 0x01010009 }, { 8, 0x0201FFFF }, { 8, 0x02010003 },
                    { 21, 4 }, { 21, -1 }, { 21, 0x7FFFFFFF }, { 29, 1 } };
    // Each patch writes one 4-byte word at the given offset in a fresh copy of the good bytes, and
    // each must be refused with 71 logged. Offsets 21 and 29 straddle the words that
    // BinaryHeadOfANamedLeaf reads at 20, 24 and 28.
    for (const auto &P : Patches) {
        Bytes Data = Good;
        memcpy(Data.data() + P.At, &P.Value, 4);
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(Motion_Read, Data), nullptr) << P.At << " " << P.Value;
        EXPECT_TRUE(Logged(71)) << P.At;
    }
    /* Kinds other than leaf and compound carry only the name. */
    Bytes Other = Good;
    // Replacing the word at offset 8 with this value gives a MOTION_EMPTY that still carries the
    // name RandomLeaf set for seed 5.
    int32_t Word = 0x03010009;
    memcpy(Other.data() + 8, &Word, 4);
    Motion *M = ReadFromMemory(Motion_Read, Other);
    ASSERT_NE(M, nullptr);
    EXPECT_STREQ(Motion_GetName(M), "motion 5");
    EXPECT_EQ(Motion_GetKind(M), MOTION_EMPTY);
    Motion_Destroy(&M);
}

TEST_F(AnimMotion, TextIgnoresADecimalCommaLocale)
{
    Motion *M    = RandomLeaf(11, 6, 4, true, true);
    // Text is written before the locale changes. Under a decimal-comma locale, writing again and
    // writing the read-back copy must both produce the same bytes.
    Bytes   Text = WriteToMemory([&](VFSFile *F) { return Motion_WriteText(M, F); });
    DecimalCommaLocale German;
    if (!German.Active)
        GTEST_SKIP() << "no German locale could be built";
    EXPECT_EQ(WriteToMemory([&](VFSFile *F) { return Motion_WriteText(M, F); }), Text);
    Motion *Back = ReadFromMemory(Motion_Read, Text);
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(WriteToMemory([&](VFSFile *F) { return Motion_WriteText(Back, F); }), Text);
    Motion_Destroy(&Back);
    Motion_Destroy(&M);
}

TEST_F(AnimMotion, SurvivesAllocationFailure)
{
    Motion *Source = RandomLeaf(3, 4, 4, true, true);
    const Bytes Inputs[] = {
        WriteToMemory([&](VFSFile *F) { return Motion_WriteText(Source, F); }),
        WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(Source, F); }),
    };
    for (const Bytes &Input : Inputs) {
        // Starved covers only Motion_Read, so opening and closing the memory file are never
        // refused. The test expects more than 10 of the runs, in both forms, to fail cleanly.
        int Failures = FailEverywhere([&](int32_t Allowed) {
            VFSFile *File = OpenMemory(Input);
            Motion  *Read;
            {
                Starved S(Allowed);
                Read = Motion_Read(File);
            }
            VFS_Close(File);
            bool Ok = Read != nullptr;
            Motion_Destroy(&Read);
            return Ok;
        });
        EXPECT_GT(Failures, 10);
    }
    int Failures = FailEverywhere([&](int32_t Allowed) {
        Starved S(Allowed);
        // Leaf starts as nullptr so that Motion_Destroy has a defined value when the && chain
        // stops before RandomLeaf runs. RandomLeaf ignores failed AddPath calls, so the path count
        // of 3 is checked before Ok can be true.
        Motion *C = Motion_Create(1), *Leaf = nullptr;
        bool    Ok = C && (Leaf = RandomLeaf(9, 3, 3, true, true)) != nullptr &&
                  Motion_GetPathCount(Leaf) == 3 && Motion_AddSubMotion(C, Leaf, 1, 0, 0, 1, 1, 1, nullptr, nullptr) &&
                  Motion_AddSubMotion(C, Source, 1, 0, 0, 1, 1, 1, nullptr, nullptr);
        // Source was built outside the starved scope and is shared by every run. Only the
        // compound's reference to it goes away here.
        Motion_Destroy(&Leaf);
        Motion_Destroy(&C);
        return Ok;
    });
    EXPECT_GT(Failures, 3);
    Motion_Destroy(&Source);
}

} // namespace
