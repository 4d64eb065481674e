/*
 * Paths and their key-frame lists: insertion, preparation, sampling.
 */
#include "Actor/Path.h"
#include "Actor/QKFrame.h"
#include "Actor/VKFrame.h"
#include "AnimTestSupport.h"

#include <math.h>
#include <random>

namespace {

// Each test starts from an empty error log, so LoggedCodes sees only what that test caused.
// TearDown lifts any allocation limit that a failed assertion may have left set.
class AnimPath : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override { Ram_SetFailAfter(-1); }
};

// Builds a transform with no rotation and the given translation, for use as a key value.
Transform Translation(float X, float Y, float Z)
{
    Transform T;
    Transform_SetTranslation(&T, X, Y, Z);
    return T;
}

// Builds a pure rotation of Angle radians about Y, with zero translation.
Transform RotationY(float Angle)
{
    Transform T;
    Transform_SetYRotation(&T, Angle);
    return T;
}

// Makes a path of the given translation kind, with spherical rotation and keys only in the
// translation channel. Each pair is (time, X), with Y and Z zero. A refused insert fails the
// calling test, but the path is still returned.
Path *TranslationPath(int32_t Code, int Looped, std::initializer_list<std::pair<float, float>> Keys)
{
    Path *P = Path_Create(Code, PATH_ROTATE_SPHERICAL, Looped);
    for (const auto &K : Keys) {
        Transform T = Translation(K.second, 0.0f, 0.0f);
        EXPECT_TRUE(Path_InsertKeyframe(P, PATH_TRANSLATION, K.first, &T));
    }
    return P;
}

// Samples P at Time and returns the X of the translation. The sample must report success, which
// needs at least one translation key.
float SampleX(Path *P, float Time)
{
    Quat Q;
    Vec3 V;
    EXPECT_TRUE(Path_Sample(P, Time, &Q, &V));
    return V.X;
}

TEST_F(AnimPath, HermiteTranslations)
{
    // Keys (0,0), (1,1) and (2,2) lie on a line, so hermite with neighbour tangents and linear
    // both give X equal to the time. The zero-tangent kind eases in and out: at t = 0.25 in the
    // first span, X = 3t² − 2t³ = 0.1875 − 0.03125 = 0.15625. An unlooped path clamps, so −1 gives
    // the first key's 0 and 9 gives the last key's 2.
    const struct {
        int32_t Code;
        float   Time, X;
    } Cases[] = {
        { PATH_TRANSLATE_HERMITE, 0.5f, 0.5f },       { PATH_TRANSLATE_HERMITE, 1.5f, 1.5f },
        { PATH_TRANSLATE_HERMITE, 0.25f, 0.25f },     { PATH_TRANSLATE_HERMITE_ZERO, 0.5f, 0.5f },
        { PATH_TRANSLATE_HERMITE_ZERO, 0.25f, 0.15625f }, { PATH_TRANSLATE_LINEAR, 0.25f, 0.25f },
        { PATH_TRANSLATE_HERMITE, -1.0f, 0.0f },      { PATH_TRANSLATE_HERMITE, 9.0f, 2.0f },
        { PATH_TRANSLATE_HERMITE, 2.0f, 2.0f },
    };
    for (const auto &C : Cases) {
        Path *P = TranslationPath(C.Code, 0, { { 0.0f, 0.0f }, { 1.0f, 1.0f }, { 2.0f, 2.0f } });
        EXPECT_NEAR(SampleX(P, C.Time), C.X, 1e-6f) << C.Code << " at " << C.Time;
        Path_Destroy(&P);
    }
}

TEST_F(AnimPath, HermiteTangentsFollowTheNeighbours)
{
    TKArray *Keys = VKFrame_CreateList(VKFRAME_HERMITE);
    const Vec3 Points[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } };
    for (int I = 0; I < 3; I++)
        ASSERT_TRUE(VKFrame_Insert(&Keys, (float)I, &Points[I], nullptr));
    // Unlooped, each tangent is the slope across the neighbouring keys. The middle key gets (2 −
    // 0) / 2 s = 1. Each end has one neighbour and gets (1 − 0) / 1 s = 1.
    VKFrame_Prepare(Keys, VKFRAME_HERMITE, 0);
    for (int I = 0; I < 3; I++) {
        const VKFrameHermiteKey *K = (const VKFrameHermiteKey *)TKArray_Element(Keys, I);
        EXPECT_FLOAT_EQ(K->In.X, 1.0f) << I;
        EXPECT_FLOAT_EQ(K->Out.X, 1.0f) << I;
    }
    /* Looped: key 0 looks back to key 1 through the end, so its tangent is
       the span from key 1 to key 1 again over two seconds: zero. */
    VKFrame_Prepare(Keys, VKFRAME_HERMITE, 1);
    const VKFrameHermiteKey *First = (const VKFrameHermiteKey *)TKArray_Element(Keys, 0);
    EXPECT_FLOAT_EQ(First->Out.X, 0.0f);
    // The zero kind sets every tangent to zero whatever the neighbours are, even right after the
    // looped preparation above.
    VKFrame_Prepare(Keys, VKFRAME_HERMITE_ZERO, 0);
    const VKFrameHermiteKey *Middle = (const VKFrameHermiteKey *)TKArray_Element(Keys, 1);
    EXPECT_EQ(Middle->In.X, 0.0f);
    EXPECT_EQ(Middle->Out.X, 0.0f);
    TKArray_Destroy(&Keys);
}

TEST_F(AnimPath, LoopedChannelsWrap)
{
    // Looped, time wraps by the span of the keys, 3 − 1 = 2 s. So 4, 0, 6 and −2 all land on 2.
    // 3.5 lands on 1.5, halfway from 10 to 20, giving 15, and 0.5 lands on 2.5, giving 25.
    Path *P = TranslationPath(PATH_TRANSLATE_LINEAR, 1, { { 1.0f, 10.0f }, { 2.0f, 20.0f }, { 3.0f, 30.0f } });
    const float Expected2 = SampleX(P, 2.0f);
    for (float Time : { 4.0f, 0.0f, 6.0f, -2.0f })
        EXPECT_FLOAT_EQ(SampleX(P, Time), Expected2) << Time;
    EXPECT_FLOAT_EQ(SampleX(P, 3.5f), 15.0f);
    EXPECT_FLOAT_EQ(SampleX(P, 0.5f), 25.0f);
    Path_Destroy(&P);
    /* A looped path with one key holds it at every time. */
    P = TranslationPath(PATH_TRANSLATE_HERMITE, 1, { { 2.0f, 7.0f } });
    for (float Time : { -3.0f, 0.0f, 2.0f, 5.0f })
        EXPECT_EQ(SampleX(P, Time), 7.0f) << Time;
    Path_Destroy(&P);
}

TEST_F(AnimPath, ALoneKeyHoldsEverywhere)
{
    Path *P = TranslationPath(PATH_TRANSLATE_HERMITE, 0, { { 2.0f, 4.0f } });
    for (float Time : { 0.0f, 2.0f, 5.0f })
        EXPECT_EQ(SampleX(P, Time), 4.0f);
    Quat Q;
    Vec3 V;
    // With no rotation keys the sampled rotation is the identity, W = 1.
    Path_Sample(P, 1.0f, &Q, &V);
    EXPECT_EQ(Q.W, 1.0f);
    Path_Destroy(&P);
    /* No translation keys: no translation, and the answer says so. */
    P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    Transform R = RotationY(0.5f);
    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION, 0.0f, &R));
    // Sample answers false when the translation channel is empty, yet it still fills V with zero
    // and Q from the rotation key. A 0.5 rad turn about Y gives Y = sin(0.25), from half the
    // angle.
    EXPECT_FALSE(Path_Sample(P, 0.0f, &Q, &V));
    EXPECT_EQ(V.X, 0.0f);
    EXPECT_NEAR(Q.Y, sinf(0.25f), 1e-6f);
    Path_Destroy(&P);
}

TEST_F(AnimPath, SphericalKeysAreAligned)
{
    TKArray *Keys = QKFrame_CreateList(QKFRAME_SPHERICAL);
    Quat     Q, Minus, Out;
    Quat_Set(&Q, 0.8f, 0.0f, 0.6f, 0.0f);
    // Minus is −Q: the same rotation on the far side of the quaternion sphere.
    Quat_Scale(&Q, &Minus, -1.0f);
    ASSERT_TRUE(QKFrame_Insert(&Keys, 0.0f, &Q, nullptr));
    ASSERT_TRUE(QKFrame_Insert(&Keys, 1.0f, &Minus, nullptr));
    // Preparation flips the second key into the first key's hemisphere, so it is stored as Q again
    // and halfway between the two keys comes out as Q itself.
    QKFrame_Prepare(Keys, QKFRAME_SPHERICAL, 0);
    EXPECT_EQ(QKFrame_Value(Keys, 1)->W, 0.8f);
    EXPECT_EQ(QKFrame_Value(Keys, 1)->Y, 0.6f);
    QKFrame_Interpolate(Keys, QKFRAME_SPHERICAL, 0, 1, 0.5f, &Out);
    EXPECT_NEAR(Out.W, 0.8f, 1e-6f);
    EXPECT_NEAR(Out.Y, 0.6f, 1e-6f);
    TKArray_Destroy(&Keys);
}

/* Rotations about one axis interpolate to rotations about it, every kind. */
TEST_F(AnimPath, RotationKinds)
{
    // Four keys about Y with rising angles. For each kind, every sample from 0 to 3 in steps of
    // 1/8 must stay a unit quaternion about Y, never turn back, and meet the key angle at whole
    // seconds. The angle is recovered as 2·atan2(Y, W).
    for (int32_t Code : { PATH_ROTATE_LINEAR, PATH_ROTATE_SPHERICAL, PATH_ROTATE_SQUAD }) {
        Path *P = Path_Create(PATH_TRANSLATE_LINEAR, Code, 0);
        const float Angles[] = { 0.0f, 0.4f, 1.0f, 1.2f };
        for (int I = 0; I < 4; I++) {
            Transform R = RotationY(Angles[I]);
            ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION, (float)I, &R));
        }
        float Previous = -1.0f;
        for (float Time = 0.0f; Time <= 3.0f; Time += 0.125f) {
            Quat Q;
            Vec3 V;
            Path_Sample(P, Time, &Q, &V);
            EXPECT_NEAR(Quat_MagnitudeSquared(&Q), 1.0f, 1e-5f);
            EXPECT_NEAR(Q.X, 0.0f, 1e-6f);
            EXPECT_NEAR(Q.Z, 0.0f, 1e-6f);
            float Angle = 2.0f * atan2f(Q.Y, Q.W);
            EXPECT_GE(Angle, Previous - 1e-5f) << Code << " " << Time;
            if (Time == floorf(Time)) {
                EXPECT_NEAR(Angle, Angles[(int)Time], 1e-5f) << Code << " " << Time;
            }
            Previous = Angle;
        }
        Path_Destroy(&P);
    }
}

TEST_F(AnimPath, SquadEndsAreTheirOwnControls)
{
    TKArray *Keys = QKFrame_CreateList(QKFRAME_SQUAD);
    for (int I = 0; I < 3; I++) {
        Quat Q;
        Vec3 Axis = { 0.0f, 0.0f, 1.0f };
        // The angles are 0.3·I²: 0, 0.3 and 1.2 rad, so the first span turns 0.3 rad and the
        // second 0.9 rad.
        Quat_SetFromAxisAngle(&Q, &Axis, 0.3f * (float)(I * I));
        ASSERT_TRUE(QKFrame_Insert(&Keys, (float)I, &Q, nullptr));
    }
    QKFrame_Prepare(Keys, QKFRAME_SQUAD, 0);
    const QKFrameSquadKey *First = (const QKFrameSquadKey *)TKArray_Element(Keys, 0);
    const QKFrameSquadKey *Middle = (const QKFrameSquadKey *)TKArray_Element(Keys, 1);
    // An end key has no neighbour on one side, so its control quaternion equals its own value.
    EXPECT_EQ(First->Control.W, First->Q.W);
    EXPECT_EQ(First->Control.Z, First->Q.Z);
    /* The middle key bends towards the faster second span. */
    EXPECT_FALSE(Quat_Compare(&Middle->Control, &Middle->Q, 1e-4f));
    TKArray_Destroy(&Keys);
}

TEST_F(AnimPath, InsertionKeepsKeysApartAndChannelsTogether)
{
    Path     *P = Path_Create(PATH_TRANSLATE_HERMITE, PATH_ROTATE_SQUAD, 0);
    Transform X = Translation(1, 2, 3);
    // One call inserts at time 1 into both channels.
    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 1.0f, &X));
    // A time within the key tolerance of an existing key is refused as a duplicate. Each refusal
    // logs three codes, and the last code differs by channel.
    EXPECT_FALSE(Path_InsertKeyframe(P, PATH_TRANSLATION, 1.000005f, &X));
    EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{ 74, 79, 58 }));
    ErrorLog_Clear();
    EXPECT_FALSE(Path_InsertKeyframe(P, PATH_ROTATION, 0.999995f, &X));
    EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{ 74, 80, 57 }));
    /* A translation already at 2: the rotation key made first goes again. */
    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_TRANSLATION, 2.0f, &X));
    EXPECT_FALSE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 2.0f, &X));
    EXPECT_EQ(Path_GetKeyframeCount(P, PATH_ROTATION), 1);
    EXPECT_EQ(Path_GetKeyframeCount(P, PATH_TRANSLATION), 2);
    // A mask naming both channels counts as 0, not as a sum of the two.
    EXPECT_EQ(Path_GetKeyframeCount(P, 3), 0);
    Path_Destroy(&P);
}

TEST_F(AnimPath, KeyframeIndexLookup)
{
    Path *P = TranslationPath(PATH_TRANSLATE_LINEAR, 0, { { 1.0f, 0.0f }, { 2.0f, 0.0f } });
    // These cases bound the match tolerance: a time 5e-6 from a key still finds it, while 2e-5
    // does not. A time past every key gives −1, and so does a channel with no keys.
    const struct {
        float   Time;
        int32_t Index;
    } Cases[] = { { 1.0f, 0 }, { 1.000005f, 0 }, { 0.999995f, 0 }, { 1.00002f, -1 }, { 0.99998f, -1 },
                  { 2.0f, 1 }, { 1.999995f, 1 }, { 5.0f, -1 } };
    for (const auto &C : Cases)
        EXPECT_EQ(Path_GetKeyframeIndex(P, PATH_TRANSLATION, C.Time), C.Index) << C.Time;
    EXPECT_EQ(Path_GetKeyframeIndex(P, PATH_ROTATION, 1.0f), -1);
    Path_Destroy(&P);
}

TEST_F(AnimPath, KeyEditing)
{
    Path     *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 0);
    Transform X = RotationY(0.5f);
    // X carries both a rotation and the translation (1,2,3); each channel keeps only its own part.
    X.T = { 1, 2, 3 };
    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 0.5f, &X));
    ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 1.5f, &X));
    float     Time;
    Transform Got;
    // Reading the rotation key gives back its rotation with zero translation. M[0][2] holds
    // sin(0.5) for the 0.5 rad turn about Y.
    ASSERT_TRUE(Path_GetKeyframe(P, 1, PATH_ROTATION, &Time, &Got));
    EXPECT_EQ(Time, 1.5f);
    EXPECT_NEAR(Got.M[0][2], sinf(0.5f), 1e-6f);
    EXPECT_EQ(Got.T.X, 0.0f);
    ASSERT_TRUE(Path_GetKeyframe(P, 0, PATH_TRANSLATION, &Time, &Got));
    EXPECT_EQ(Got.T.Z, 3.0f);
    // The translation key reads back with an identity rotation: once its translation is zeroed,
    // Got is the identity.
    EXPECT_TRUE(Transform_IsIdentity(&(Got.T = Vec3{ 0, 0, 0 }, Got)));
    // Index 2 is past the two keys.
    EXPECT_FALSE(Path_GetKeyframe(P, 2, PATH_TRANSLATION, &Time, &Got));

    Transform Y = RotationY(-0.25f);
    Y.T = { 9, 9, 9 };
    // Key 1 changes in both channels, and sampling exactly at its time 1.5 returns the new values.
    ASSERT_TRUE(Path_ModifyKeyframe(P, 1, PATH_ROTATION | PATH_TRANSLATION, &Y));
    Transform Sampled;
    ASSERT_TRUE(Path_SampleTransform(P, 1.5f, &Sampled));
    EXPECT_NEAR(Sampled.M[0][2], sinf(-0.25f), 1e-6f);
    EXPECT_EQ(Sampled.T.Y, 9.0f);

    float Start, End;
    // The extents are the earliest and latest key times over both channels.
    ASSERT_TRUE(Path_GetTimeExtents(P, &Start, &End));
    EXPECT_EQ(Start, 0.5f);
    EXPECT_EQ(End, 1.5f);
    EXPECT_TRUE(Path_DeleteKeyframe(P, 0, PATH_ROTATION));
    // With one rotation key left there is no rotation index 1, so this combined delete fails and
    // logs one code.
    EXPECT_FALSE(Path_DeleteKeyframe(P, 1, PATH_ROTATION | PATH_TRANSLATION));
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ 59 });
    EXPECT_EQ(Path_GetKeyframeCount(P, PATH_TRANSLATION), 1);
    // The extents still run from 0.5 to 1.5, because the keys left across the two channels still
    // cover both times.
    ASSERT_TRUE(Path_GetTimeExtents(P, &Start, &End));
    EXPECT_EQ(Start, 0.5f);
    EXPECT_EQ(End, 1.5f);
    Path_DeleteKeyframe(P, 0, PATH_ROTATION | PATH_TRANSLATION);
    // Deleting index 0 of both channels empties the path, and an empty path has no extents.
    EXPECT_FALSE(Path_GetTimeExtents(P, &Start, &End));
    Path_Destroy(&P);
}

TEST_F(AnimPath, CopiesAndReferences)
{
    Path *P = TranslationPath(PATH_TRANSLATE_HERMITE, 1, { { 0.0f, 0.0f }, { 1.0f, 3.0f }, { 2.0f, 1.0f } });
    // The copy keeps the loop flag and the keys, so it samples identically from −1 to 4, across
    // the wrap.
    Path *Copy = Path_Copy(P);
    ASSERT_NE(Copy, nullptr);
    EXPECT_TRUE(Path_IsLooped(Copy));
    for (float Time = -1.0f; Time < 4.0f; Time += 0.1f)
        EXPECT_EQ(SampleX(Copy, Time), SampleX(P, Time)) << Time;
    Path *Shared = P;
    // With a reference added, Destroy only drops that reference and nulls the caller's pointer. P
    // stays usable and still gives 3 at its key time 1.
    Path_AddRef(Shared);
    Path_Destroy(&Shared);
    EXPECT_EQ(Shared, nullptr);
    EXPECT_EQ(SampleX(P, 1.0f), 3.0f);
    Path_Destroy(&P);
    Path_Destroy(&Copy);
    // A translation code of 2 and a rotation code of 1 are both refused with no path, and each
    // refusal logs code 56.
    EXPECT_EQ(Path_Create(2, PATH_ROTATE_LINEAR, 0), nullptr);
    EXPECT_EQ(Path_Create(PATH_TRANSLATE_LINEAR, 1, 0), nullptr);
    EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{ 56, 56 }));
}

/* The interval cache must never change an answer, whatever the order of times. */
TEST_F(AnimPath, SamplingOrderDoesNotMatter)
{
    // A fixed seed keeps the random times the same on every run.
    std::mt19937 Random(7);
    std::uniform_real_distribution<float> Uniform(-2.0f, 12.0f);
    for (int Looped = 0; Looped < 2; Looped++) {
        Path *P = Path_Create(PATH_TRANSLATE_HERMITE, PATH_ROTATE_SQUAD, Looped);
        for (int I = 0; I < 10; I++) {
            Transform X = RotationY(0.3f * (float)I);
            X.T = { (float)(I % 3), (float)I, 0.0f };
            // Ten keys in both channels, at 0, 1.1 … 9.9 s.
            ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, (float)I * 1.1f, &X));
        }
        std::vector<float> Times;
        // The first 100 times sweep from −1 to 9.89 in steps of 0.11, in rising order. The other
        // 100 are random in [−2, 12), jumping about and beyond the keys.
        for (int I = 0; I < 200; I++)
            Times.push_back(I < 100 ? (float)I * 0.11f - 1.0f : Uniform(Random));
        for (float Time : Times) {
            // P has already been sampled at every earlier time, while each copy samples for the
            // first time. So the two differ only if what P keeps between samples alters the
            // answer. The comparison is byte for byte.
            Path     *Fresh = Path_Copy(P);
            Transform A, B;
            Path_SampleTransform(P, Time, &A);
            Path_SampleTransform(Fresh, Time, &B);
            EXPECT_EQ(memcmp(&A, &B, sizeof(A)), 0) << Time;
            Path_Destroy(&Fresh);
        }
        Path_Destroy(&P);
    }
}

TEST_F(AnimPath, EditingSurvivesAllocationFailure)
{
    // Allowed is how many allocations may succeed. FailEverywhere raises it until the whole
    // sequence succeeds: creation, four inserts and a copy.
    int Failures = FailEverywhere([](int32_t Allowed) {
        Path *P = nullptr;
        bool  Ok;
        {
            // The limit lasts only to the end of this block, so the final Path_Destroy runs
            // without it.
            Starved S(Allowed);
            P  = Path_Create(PATH_TRANSLATE_HERMITE, PATH_ROTATE_SQUAD, 0);
            Ok = P != nullptr;
            for (int I = 0; Ok && I < 4; I++) {
                Transform X = RotationY((float)I);
                Ok = Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, (float)I, &X);
            }
            if (P) {
                /* Whatever failed, both channels hold the same keys. */
                EXPECT_EQ(Path_GetKeyframeCount(P, PATH_ROTATION), Path_GetKeyframeCount(P, PATH_TRANSLATION));
            }
            Path *Copy = Ok ? Path_Copy(P) : nullptr;
            Ok = Ok && Copy;
            Path_Destroy(&Copy);
        }
        Path_Destroy(&P);
        return Ok;
    });
    // At least five budgets must prove too small, so failures were met at several points along the
    // sequence; −1, meaning no budget ever succeeded, also fails this check.
    EXPECT_GT(Failures, 4);
}

} // namespace
