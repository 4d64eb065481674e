/*
 * The file forms of paths and key lists: binary, text, and the older text
 * form with channel records.
 */
#include "Actor/Path.h"
#include "Actor/QKFrame.h"
#include "Actor/VKFrame.h"
#include "AnimTestSupport.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>

namespace {

// Fixture for the path file tests. Each test starts with an empty error log, so Logged and
// LoggedCodes see only the codes raised by that test's own reads.
class AnimPathFile : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    // Runs even when a test is cut short by a failed ASSERT, so the Ram_SetFailAfter(-1) reset and
    // the VFS registry release happen after every test.
    void TearDown() override
    {
        Ram_SetFailAfter(-1);
        VFS_ReleaseRegistry();
    }
};

// Reads a native-order 32-bit word at byte offset At. memcpy avoids an unaligned load, and there
// is no bounds check, so callers assert the data size first.
int32_t Word(const Bytes &Data, size_t At)
{
    int32_t Value;
    memcpy(&Value, Data.data() + At, 4);
    return Value;
}

// Appends Value's four bytes in native order, the same order Word reads. A word put at offset 8
// therefore reads back with Word(Data, 8).
void PutWord(Bytes &Data, int32_t Value)
{
    Data.insert(Data.end(), (uint8_t *)&Value, (uint8_t *)&Value + 4);
}

// Appends the raw bit pattern of a float, the form the binary lists use for their times and
// components.
void PutFloat(Bytes &Data, float Value)
{
    Data.insert(Data.end(), (uint8_t *)&Value, (uint8_t *)&Value + 4);
}

Path *SingleAxisPath(int Looped = 0)
{
    Path *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, Looped);
    for (int I = 0; I < 4; I++) {
        Transform R;
        Transform_SetYRotation(&R, 0.1f * (float)(I + 1));
        EXPECT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION, (float)I, &R));
    }
    return P;
}

TEST_F(AnimPathFile, SingleAxisUniformRotations)
{
    Path *P    = SingleAxisPath();
    Bytes Data = WriteToMemory([&](VFSFile *F) { return Path_WriteBinary(P, F); });
    // The list after the size word is 44 bytes. The list word and count take 8; nine floats take
    // 36: start time and step, three axis components and four angles. It holds no per-key times
    // and no quaternions.
    ASSERT_EQ(Data.size(), 4u + 4 + 44);
    // In the header word, bit 0 marks a rotation list. The rotation kind starts at bit 2: 4 here
    // for spherical, with 3 for linear and 5 for squad in EmptyPathIsItsWord. The translation kind
    // starts at bit 9 and is 0 for linear.
    EXPECT_EQ((uint32_t)Word(Data, 0), 0x10010000u | 1u | (4u << 2));
    EXPECT_EQ(Word(Data, 4), 44);
    EXPECT_EQ(Word(Data, 8), 0x00010300);        /* spherical, flags 3, not looped */
    EXPECT_EQ(Word(Data, 12), 4);
    // Axis and angles are stored instead of matrices, so the read-back rotations are rebuilt and
    // compared within 1e-6 rather than exactly.
    Path *Back = ReadFromMemory(Path_Read, Data);
    ASSERT_NE(Back, nullptr);
    for (int I = 0; I < 4; I++) {
        float     T1, T2;
        Transform A, B;
        ASSERT_TRUE(Path_GetKeyframe(P, I, PATH_ROTATION, &T1, &A));
        ASSERT_TRUE(Path_GetKeyframe(Back, I, PATH_ROTATION, &T2, &B));
        EXPECT_EQ(T1, T2);
        for (int R = 0; R < 3; R++)
            for (int C = 0; C < 3; C++)
                EXPECT_NEAR(A.M[R][C], B.M[R][C], 1e-6f);
    }
    // In the text form, "Rotation 1 4" gives presence and the header's kind. The Keys line gives
    // count 4, the list's own kind 1, flags 3 and looped 0. The absent translation still writes
    // its kind.
    EXPECT_EQ(AsText(WriteToMemory([&](VFSFile *F) { return Path_WriteText(P, F); })),
              "PATH 0.F2\nRotation 1 4\nKeys 4 1 3 0\n0.000000 1.000000 Start T,Delta T\n"
              "0.000000 1.000000 0.000000 Axis\n0.100000\n0.200000\n0.300000\n0.400000\n"
              "Translation 0 0\n");
    Path_Destroy(&Back);
    Path_Destroy(&P);
}

// Uniform timing (flag 2) appears only with three keys at equal steps. A time of 2.5 breaks the
// step; two keys get no flag even though they are evenly spaced; 1.00005 still counts as a step of
// 0.5. These translations all lie on X, yet they get no single-axis flag.
TEST_F(AnimPathFile, UniformNeedsThreeEvenKeys)
{
    const struct {
        std::vector<float> Times;
        const char        *Keys;
    } Cases[] = {
        { { 0.0f, 1.0f, 2.5f }, "Keys 3 1 0 0\n" },
        { { 0.0f, 1.0f }, "Keys 2 1 0 0\n" },
        { { 0.0f, 0.5f, 1.0f }, "Keys 3 1 2 0\n0.000000 0.500000 Start T,Delta T\n" },
        { { 0.0f, 0.5f, 1.00005f }, "Keys 3 1 2 0\n0.000000 0.500000 Start T,Delta T\n" },
    };
    for (const auto &C : Cases) {
        Path *P = Path_Create(PATH_TRANSLATE_HERMITE, PATH_ROTATE_LINEAR, 0);
        for (float Time : C.Times) {
            Transform X;
            Transform_SetTranslation(&X, Time, 0, 0);
            ASSERT_TRUE(Path_InsertKeyframe(P, PATH_TRANSLATION, Time, &X));
        }
        std::string Text = AsText(WriteToMemory([&](VFSFile *F) { return Path_WriteText(P, F); }));
        EXPECT_NE(Text.find("Translation 1 1\n" + std::string(C.Keys)), std::string::npos) << Text;
        Path_Destroy(&P);
    }
}

// The text lists hold no tangents, so the Hermite kinds must build them on reading. Keys (0,0),
// (1,1) and (2,2) lie on a line, so computed tangents (kind 1) sample as X = t, the same as linear
// (kind 0). Kind 2 uses zero tangents: at t = 0.25 the weight is 3t² − 2t³ = 0.1875 − 0.03125 =
// 0.15625.
TEST_F(AnimPathFile, TangentsAreComputedAfterReading)
{
    const struct {
        int32_t Kind;
        float   Time, X;
    } Cases[] = { { 1, 0.5f, 0.5f }, { 1, 0.25f, 0.25f }, { 2, 0.25f, 0.15625f }, { 0, 0.25f, 0.25f } };
    for (const auto &C : Cases) {
        std::string Text = "PATH 0.F2\nRotation 0 3\nTranslation 1 " + std::to_string(C.Kind) + "\nKeys 3 " +
                           std::to_string(C.Kind) + " 0 0\n0 0 0 0\n1 1 0 0\n2 2 0 0\n";
        Path *P = ReadFromMemory(Path_Read, AsBytes(Text));
        ASSERT_NE(P, nullptr) << Text;
        Quat Q;
        Vec3 V;
        ASSERT_TRUE(Path_Sample(P, C.Time, &Q, &V));
        EXPECT_NEAR(V.X, C.X, 1e-6f) << C.Kind;
        Path_Destroy(&P);
    }
}

// A path with no keys writes only its header word, and reading it back must keep both kinds. For
// example, 0x10010414 is squad (5 << 2 = 0x14) with translation kind 2 << 9 = 0x400 and neither
// list bit set.
TEST_F(AnimPathFile, EmptyPathIsItsWord)
{
    const struct {
        int32_t  Translation, Rotation;
        uint32_t Word;
    } Cases[] = { { PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0x1001000Cu },
                  { PATH_TRANSLATE_HERMITE_ZERO, PATH_ROTATE_SQUAD, 0x10010414u },
                  { PATH_TRANSLATE_HERMITE, PATH_ROTATE_SPHERICAL, 0x10010210u } };
    for (const auto &C : Cases) {
        Path *P    = Path_Create(C.Translation, C.Rotation, 0);
        Bytes Data = WriteToMemory([&](VFSFile *F) { return Path_WriteBinary(P, F); });
        ASSERT_EQ(Data.size(), 4u);
        EXPECT_EQ((uint32_t)Word(Data, 0), C.Word);
        Path *Back = ReadFromMemory(Path_Read, Data);
        ASSERT_NE(Back, nullptr);
        int32_t T, R;
        Path_GetKinds(Back, &T, &R);
        int32_t OT, OR;
        Path_GetKinds(P, &OT, &OR);
        EXPECT_EQ(T, OT);
        EXPECT_EQ(R, OR);
        Path_Destroy(&Back);
        Path_Destroy(&P);
    }
}

/* The logo motion's first path: spherical rotations only, two keys. */
TEST_F(AnimPathFile, LogoPathReadsAndWritesBack)
{
    // Header 0x10010211 sets the rotation list bit, spherical kind 4 << 2 = 0x10 and translation
    // kind 1 << 9 = 0x200. The size 48 covers list word and count, two times and two four-float
    // quaternions: 8 + 8 + 32.
    Bytes Data;
    PutWord(Data, 0x10010211);
    PutWord(Data, 48);
    PutWord(Data, 0x00010000);
    PutWord(Data, 2);
    PutFloat(Data, 0.0f);
    PutFloat(Data, 3.0f);
    // The first quaternion is identity with W first. The second is a quarter turn about Y, since W
    // = Y = cos 45°.
    const float Quats[] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.70710677f, 0.0f, 0.70710677f, 0.0f };
    for (float F : Quats)
        PutFloat(Data, F);
    Path *P = ReadFromMemory(Path_Read, Data);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Path_GetKeyframeCount(P, PATH_ROTATION), 2);
    EXPECT_EQ(Path_GetKeyframeCount(P, PATH_TRANSLATION), 0);
    EXPECT_FALSE(Path_IsLooped(P));
    Quat Q;
    Vec3 V;
    // For this rotation-only path Path_Sample returns false, yet Q is still filled. Halfway
    // between 0° and 90° about Y, 2·atan2(Y, W) gives 45° = 0.785398 rad.
    EXPECT_FALSE(Path_Sample(P, 1.5f, &Q, &V));
    EXPECT_NEAR(2.0f * atan2f(Q.Y, Q.W), 0.785398f, 1e-5f);
    // The two keys at times 0 and 3 carry flags 0, so the rewrite reproduces the input bytes
    // exactly.
    EXPECT_EQ(WriteToMemory([&](VFSFile *F) { return Path_WriteBinary(P, F); }), Data);
    Path_Destroy(&P);
}

TEST_F(AnimPathFile, TextAndBinaryRoundTrips)
{
    // Covers all nine kind pairs, with and without looping: 18 paths in all.
    for (int32_t T : { PATH_TRANSLATE_LINEAR, PATH_TRANSLATE_HERMITE, PATH_TRANSLATE_HERMITE_ZERO })
        for (int32_t R : { PATH_ROTATE_LINEAR, PATH_ROTATE_SPHERICAL, PATH_ROTATE_SQUAD })
            for (int Looped = 0; Looped < 2; Looped++) {
                Path *P = Path_Create(T, R, Looped);
                for (int I = 0; I < 5; I++) {
                    Transform X;
                    Transform_SetXRotation(&X, 0.7f * (float)I);
                    Transform_RotateZ(&X, 0.2f * (float)(I * I));
                    X.T = { (float)I * 0.5f, -(float)I, 3.0f };
                    // Times of 0.25·I² give 0, 0.25, 1, 2.25 and 4, which are uneven, so no
                    // uniform form is used. Each rotation mixes X and Z turns, so no single-axis
                    // form is used either.
                    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 0.25f * (float)(I * I), &X));
                }
                // Text is read, written as binary and read again, then both forms are written once
                // more. Each must match its first writing, so neither form drops what the other
                // keeps.
                Bytes Text   = WriteToMemory([&](VFSFile *F) { return Path_WriteText(P, F); });
                Path *Read   = ReadFromMemory(Path_Read, Text);
                ASSERT_NE(Read, nullptr) << AsText(Text);
                Bytes Binary = WriteToMemory([&](VFSFile *F) { return Path_WriteBinary(Read, F); });
                Path *Again  = ReadFromMemory(Path_Read, Binary);
                ASSERT_NE(Again, nullptr);
                EXPECT_EQ(AsText(WriteToMemory([&](VFSFile *F) { return Path_WriteText(Again, F); })), AsText(Text));
                EXPECT_EQ(WriteToMemory([&](VFSFile *F) { return Path_WriteBinary(Again, F); }), Binary);
                EXPECT_EQ(Path_IsLooped(Again), Looped);
                // Sampling runs from −1 to past 8, covering times before the first key and after
                // the last key at 4. The looped cases are therefore compared outside the keyed
                // range too.
                for (float Time = -1.0f; Time < 8.0f; Time += 0.07f) {
                    Transform A, B;
                    Path_SampleTransform(P, Time, &A);
                    Path_SampleTransform(Again, Time, &B);
                    for (int K = 0; K < 12; K++)
                        ASSERT_NEAR((&A.M[0][0])[K], (&B.M[0][0])[K], 2e-5f) << T << R << Looped << " " << Time;
                }
                Path_Destroy(&Again);
                Path_Destroy(&Read);
                Path_Destroy(&P);
            }
}

/* Numbers of a text form, in order. */
std::vector<double> Numbers(const std::string &Text)
{
    std::vector<double> Out;
    const char         *C = Text.c_str();
    while (*C) {
        char  *End;
        double Value = strtod(C, &End);
        if (End != C && (End[0] == ' ' || End[0] == '\n')) {
            Out.push_back(Value);
            C = End;
        } else {
            C++;
        }
    }
    return Out;
}

/*
 * Single-axis lists store an axis and angles, not the quaternions: what is
 * read back writes the same numbers again within a few units of their last
 * decimal (the quaternions are rebuilt from them).
 */
TEST_F(AnimPathFile, SingleAxisListsRoundTripClosely)
{
    // A fixed seed makes the 100 trials repeatable.
    std::mt19937                          Random(3);
    std::uniform_real_distribution<float> Unit(-1.0f, 1.0f);
    for (int Trial = 0; Trial < 100; Trial++) {
        Vec3 Axis = { Unit(Random), Unit(Random), Unit(Random) };
        Vec3_Normalize(&Axis);
        // Uses squad rotations, looped on odd trials.
        Path *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SQUAD, Trial % 2);
        for (int I = 0; I < 6; I++) {
            Quat      Q;
            Transform X;
            // Angles fall between 0.05 and 3.05 radians, all positive about the same axis. The six
            // keys are 0.25 apart, so the text takes the single-axis uniform form that the next
            // check requires.
            Quat_SetFromAxisAngle(&Q, &Axis, 0.05f + 1.5f * (Unit(Random) + 1.0f));
            Quat_ToMatrix(&Q, &X);
            ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION, (float)I * 0.25f, &X));
        }
        Bytes Text   = WriteToMemory([&](VFSFile *F) { return Path_WriteText(P, F); });
        ASSERT_NE(AsText(Text).find(" Axis\n"), std::string::npos);
        Path *Read   = ReadFromMemory(Path_Read, Text);
        Bytes Binary = WriteToMemory([&](VFSFile *F) { return Path_WriteBinary(Read, F); });
        Path *Again  = ReadFromMemory(Path_Read, Binary);
        ASSERT_NE(Again, nullptr);
        std::vector<double> Before = Numbers(AsText(Text));
        std::vector<double> After  = Numbers(AsText(WriteToMemory([&](VFSFile *F) { return Path_WriteText(Again, F); })));
        // Rebuilding quaternions can move a printed angle or axis component by a few millionths.
        // The numbers are therefore compared within 4e-6 rather than as text, though their count
        // must match.
        ASSERT_EQ(Before.size(), After.size());
        for (size_t K = 0; K < Before.size(); K++)
            EXPECT_NEAR(Before[K], After[K], 4e-6) << Trial << " number " << K;
        for (Path *X : { P, Read, Again })
            Path_Destroy(&X);
    }
}

TEST_F(AnimPathFile, OlderForms)
{
    // In the 0.F0 form, a Looped line comes first. Each channel then has a CHNL record with
    // interpolation type, start and end times, and a key list. Its records are tagged QKFS for
    // these spherical rotations and VKFH for the Hermite translation.
    const char *Old =
        "PATH 0.F0\nLooped 1\nRotation 1\nCHNL 0.F0\nInterpolationType 2\nStartTime 0\nEndTime 1\nKeyList 2\n"
        "0.0\nQKFS1 0 0 0\n1.0\nQKFS0.8 0 0.6 0\n"
        "Translation 1\nCHNL 0.F0\nInterpolationType 7\nStartTime 5\nEndTime 6\nKeyList 2\n"
        "0\nVKFH0 0 0 9 9 9 9 9 9\n2\nVKFH2 0 0 9 9 9 9 9 9\n";
    Path *P = ReadFromMemory(Path_Read, AsBytes(Old));
    ASSERT_NE(P, nullptr) << LoggedCodes().size();
    EXPECT_TRUE(Path_IsLooped(P));
    int32_t T, R;
    Path_GetKinds(P, &T, &R);
    EXPECT_EQ(T, VKFRAME_HERMITE_ZERO);
    EXPECT_EQ(R, QKFRAME_SPHERICAL);
    Quat Q;
    Vec3 V;
    ASSERT_TRUE(Path_Sample(P, 0.5f, &Q, &V));
    // The translation keys sit at times 0 and 2 with X of 0 and 2. At 0.5, a quarter of the way,
    // zero tangents give 2 × 0.15625 = 0.3125. So the keys' own times are used, and the 9s are
    // not.
    EXPECT_NEAR(V.X, 0.3125f, 1e-6f);   /* the tangents read are replaced by zeros */
    Path_Destroy(&P);

    // The 0.F1 form has no Looped line and single-number channel lines. Looping comes from the
    // last field of "Keys 2 0 0 1", and linear keys with X of 1 and 3 at times 0 and 1 give 2 at
    // 0.5.
    const char *Named = "PATH 0.F1\nRotation 0\nTranslation 1\nKeys 2 0 0 1\n0 1 2 3\n1 3 2 1\n";
    P = ReadFromMemory(Path_Read, AsBytes(Named));
    ASSERT_NE(P, nullptr);
    EXPECT_TRUE(Path_IsLooped(P));
    ASSERT_TRUE(Path_Sample(P, 0.5f, &Q, &V));
    EXPECT_FLOAT_EQ(V.X, 2.0f);
    Path_Destroy(&P);

    /* A channel record of an older version holds no keys. */
    P = ReadFromMemory(Path_Read, AsBytes("PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.EF\nTranslation 0\n"));
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Path_GetKeyframeCount(P, PATH_ROTATION), 0);
    Path_Destroy(&P);
}

TEST_F(AnimPathFile, DamagedTextIsRefused)
{
    // Squad rotations carry header kind 5 on the Rotation line and list kind 2 on the Keys line.
    // Each key line is a time followed by four quaternion components.
    const std::string Good = "PATH 0.F2\nRotation 1 5\nKeys 2 2 0 0\n0 1 0 0 0\n1 0 1 0 0\nTranslation 0 1\n";
    Path *P = ReadFromMemory(Path_Read, AsBytes(Good));
    ASSERT_NE(P, nullptr);
    Path_Destroy(&P);
    // The refused cases include: unknown versions and tags; kinds 6 and 3; key lines with too few
    // or too many numbers; equal, descending or NaN times; flag 4; counts of 99999999 and −1;
    // uniform lists with one key or with lines that don't fit. In 0.F0 they cover fields out of
    // order or unknown, a QKFS record under type 0, short records, unmet key counts and a missing
    // Looped line.
    const struct {
        std::string Text;
        int32_t     Code;
    } Cases[] = {
        { "PATH 0.F3\n", 63 },
        { "PATH 0.EF\n", 63 },
        { "PATH zz\n", 61 },
        { "PATX", 63 },
        { "PA", 61 },
        { "PATH 0.F2\nRotate 1 5\n", 61 },
        { "PATH 0.F2\nRotation 1 6\n", 63 },
        { "PATH 0.F2\nRotation 1\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 2 3 0 0\n0 1 0 0 0\n1 0 1 0 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 2 2 0 0\n0 1 0 0 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 2 2 0 0\n0 1 0 0 0\n1 0 1 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 2 2 0 0\n1 1 0 0 0\n0 0 1 0 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 2 2 0 0\n1 1 0 0 0\n1 0 1 0 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 2 2 0 0\nnan 1 0 0 0\n1 0 1 0 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 2 2 4 0\n0 1 0 0 0\n1 0 1 0 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys 99999999 2 0 0\n0 1 0 0 0\n", 61 },
        { "PATH 0.F2\nRotation 1 5\nKeys -1 2 0 0\n", 61 },
        { "PATH 0.F2\nRotation 0 5\nTranslation 1 1\nKeys 3 1 2 0\n0 0 Start T,Delta T\n0 0 0\n1 1 1\n2 2 2\n", 61 },
        { "PATH 0.F2\nRotation 0 5\nTranslation 1 1\nKeys 1 1 1 0\n0 0 0 0\n", 61 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNX", 62 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nInterpolationType 1\nStartTime 0\nEndTime 1\nKeyList 1\n", 63 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nKeyList 1\nInterpolationType 0\nStartTime 0\nEndTime 1\n", 63 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nInterpolationType 0\nStartTime 0\nColour 1\nKeyList 1\n", 63 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nInterpolationType 0\nStartTime 0\nEndTime 1\nKeyList 1\n0\nQKFS1 0 0 0\n", 62 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nInterpolationType 0\nStartTime 0\nEndTime 1\nKeyList 1\n0\nQKFL1 0 0\n", 61 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nInterpolationType 0\nStartTime 0\nEndTime 1\nKeyList 2\n0\nQKFL1 0 0 0\n", 61 },
        { "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nInterpolationType 0\nStartTime 0\nEndTime 1\nKeyList 2\n0\nQKFL1 0 0 0\n0\nQKFL1 0 0 0\n", 61 },
        { "PATH 0.F0\nLooped 0\nRotation 0\nTranslation 1\nCHNL 0.F0\nInterpolationType 2\nStartTime 0\nEndTime 1\nKeyList 0\n", 63 },
        { "PATH 0.F0\nRotation 0\n", 61 },
    };
    for (const auto &C : Cases) {
        // The log is cleared for each case, so a code left by an earlier case cannot satisfy
        // Logged.
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(Path_Read, AsBytes(C.Text)), nullptr) << C.Text;
        ASSERT_FALSE(LoggedCodes().empty()) << C.Text;
        EXPECT_TRUE(Logged(C.Code)) << C.Text << " logged " << LoggedCodes().back();
    }
}

// Builds a list chunk to follow the header. The size word counts every byte after itself: for one
// translation key that is 24, the list word and count (8) plus time and X, Y, Z (16). Size and
// count are used as given, so cases can state values that disagree with the floats.
Bytes ListBinary(int32_t Size, int32_t ListWord, int32_t Count, std::vector<float> Floats)
{
    Bytes Data;
    PutWord(Data, Size);
    PutWord(Data, ListWord);
    PutWord(Data, Count);
    for (float F : Floats)
        PutFloat(Data, F);
    return Data;
}

// Each case prefixes its header word. The list words follow the layout seen earlier: kind from bit
// 16, single-axis and uniform flags at 0x100 and 0x200, and looping in the low byte. Every case
// must return null and log at least one code.
TEST_F(AnimPathFile, DamagedBinaryIsRefused)
{
    const struct {
        uint32_t Word;
        Bytes    List;
    } Cases[] = {
        { 0x10010002, ListBinary(20, 0x00000000, 1, { 0, 1, 2, 3 }) },          /* one float short */
        { 0x10010002, ListBinary(24, 0x00000000, 1, { 0, 1, 2, 3, 4 }) },       /* size beyond the count */
        { 0x10010002, ListBinary(20, 0x00030000, 1, { 0, 1, 2 }) },             /* kind 3 */
        { 0x10010002, ListBinary(20, 0x00000100, 1, { 0, 1, 2 }) },             /* single axis translation */
        { 0x10010002, ListBinary(20, 0x00000002, 1, { 0, 1, 2 }) },             /* looped 2 */
        { 0x10010002, ListBinary(0x7FFFFFF0, 0, 1, { 0, 1, 2 }) },
        { 0x10010002, ListBinary(4, 0, 1, {}) },
        { 0x10010002, ListBinary(20 + 12, 0, 0x20000000, { 0, 1, 2, 3, 4 }) },   /* huge count */
        { 0x10010002, ListBinary(-8, 0, 1, {}) },
        { 0x10010002, ListBinary(40, 0, 2, { 1, 0, 0, 0, 0, 0, 0, 0 }) },       /* times out of order */
        { 0x10010002, ListBinary(36, 0x00000200, 2, { 0, 0, 0, 0, 0, 0, 0 }) }, /* uniform with no step */
        { 0x10010001, ListBinary(36, 0x00000000, 1, { 0, 1, 0, 0, 0 }) },       /* rotation list too long */
        { 0x10010001, ListBinary(24, 0x00000100, 1, { 0, 0, 1, 0 }) },          /* single axis, no angle */
        { 0x10010003, ListBinary(20, 0, 1, { 0, 1, 2 }) },                      /* rotation list missing */
        { 0x10010000 | (7 << 2), {} },                                          /* rotation kind 7 */
        { 0x10010000 | (3 << 2) | (3 << 9), {} },                               /* translation kind 3 */
        { 0x10020000, {} },
    };
    for (const auto &C : Cases) {
        Bytes Data;
        PutWord(Data, (int32_t)C.Word);
        Data.insert(Data.end(), C.List.begin(), C.List.end());
        ErrorLog_Clear();
        EXPECT_EQ(ReadFromMemory(Path_Read, Data), nullptr) << (&C - Cases);
        EXPECT_FALSE(LoggedCodes().empty()) << (&C - Cases);
    }
    Bytes Good;
    // The header sets the translation list bit, linear rotation kind 3 << 2 and linear translation
    // kind 0. Its single key uses the 24-byte list built below.
    PutWord(Good, 0x10010000 | 2 | (3 << 2));
    Bytes List = ListBinary(24, 0, 1, { 0, 1, 2, 3 });
    Good.insert(Good.end(), List.begin(), List.end());
    Path *P = ReadFromMemory(Path_Read, Good);
    EXPECT_NE(P, nullptr);
    Path_Destroy(&P);
    /* The word's kind of a channel with keys is not used: the list's is. */
    Bytes Odd;
    // Translation kind 3 with no list was refused above. Kind 9 here passes because the list is
    // present and supplies kind 0.
    PutWord(Odd, 0x10010000 | 2 | (3 << 2) | (9 << 9));
    Odd.insert(Odd.end(), List.begin(), List.end());
    P = ReadFromMemory(Path_Read, Odd);
    ASSERT_NE(P, nullptr);
    int32_t T, R;
    Path_GetKinds(P, &T, &R);
    EXPECT_EQ(T, VKFRAME_LINEAR);
    Path_Destroy(&P);
}

TEST_F(AnimPathFile, TextIgnoresADecimalCommaLocale)
{
    // The times and coordinates are exact in binary and at six decimals. The written text can
    // therefore be matched character for character, and the read values compared with EXPECT_EQ.
    Path *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    for (float Time : { 0.5f, 1.75f }) {
        Transform X;
        Transform_SetTranslation(&X, Time * 2.0f, -Time, 0.125f);
        ASSERT_TRUE(Path_InsertKeyframe(P, PATH_TRANSLATION, Time, &X));
    }
    const std::string Expected = "PATH 0.F2\nRotation 0 3\nTranslation 1 0\nKeys 2 0 0 0\n"
                                 "0.500000 1.000000 -0.500000 0.125000\n1.750000 3.500000 -1.750000 0.125000\n";
    // The path is built before the locale changes. Writing and reading under that locale must
    // still use '.' as in Expected, and the test is skipped when no such locale can be built.
    DecimalCommaLocale German;
    if (!German.Active)
        GTEST_SKIP() << "no German locale could be built";
    Bytes Text = WriteToMemory([&](VFSFile *F) { return Path_WriteText(P, F); });
    EXPECT_EQ(AsText(Text), Expected);
    Path *Back = ReadFromMemory(Path_Read, Text);
    ASSERT_NE(Back, nullptr);
    Quat Q;
    Vec3 V;
    ASSERT_TRUE(Path_Sample(Back, 1.75f, &Q, &V));
    EXPECT_EQ(V.X, 3.5f);
    EXPECT_EQ(V.Y, -1.75f);
    Path_Destroy(&Back);
    Path_Destroy(&P);
}

TEST_F(AnimPathFile, ReadersSurviveAllocationFailure)
{
    // Looped single-axis rotations plus one translation key give the text and binary inputs both
    // channels. The third input is 0.F0 text with QKFQ records under interpolation type 3.
    Path *P = SingleAxisPath(1);
    Transform X;
    Transform_SetTranslation(&X, 1, 2, 3);
    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_TRANSLATION, 0.5f, &X));
    const Bytes Inputs[] = {
        WriteToMemory([&](VFSFile *F) { return Path_WriteText(P, F); }),
        WriteToMemory([&](VFSFile *F) { return Path_WriteBinary(P, F); }),
        AsBytes("PATH 0.F0\nLooped 1\nRotation 1\nCHNL 0.F0\nInterpolationType 3\nStartTime 0\nEndTime 1\nKeyList 2\n"
                "0.0\nQKFQ1 0 0 0 1 0 0 0\n1.0\nQKFQ0.8 0 0.6 0 1 0 0 0\nTranslation 0\n"),
    };
    for (const Bytes &Input : Inputs) {
        // Each run starves only Path_Read. The Starved scope ends before VFS_Close and
        // Path_Destroy, so their allocations are not limited. The lambda reports whether the read
        // produced a path.
        int Failures = FailEverywhere([&](int32_t Allowed) {
            VFSFile *File = OpenMemory(Input);
            Path    *Read;
            {
                Starved S(Allowed);
                Read = Path_Read(File);
            }
            VFS_Close(File);
            bool Ok = Read != nullptr;
            Path_Destroy(&Read);
            return Ok;
        });
        EXPECT_GT(Failures, 1);
    }
    Path_Destroy(&P);
}

} // namespace
