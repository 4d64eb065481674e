/*
 * Poses: joint composition against hand-computed transforms, scale, lazy
 * updates, attachment to another pose, motions by index and by name, and
 * blending.
 */
#include "Actor/Pose.h"
#include "ActorTestSupport.h"

#include <gtest/gtest.h>
#include <math.h>

namespace {

const float HalfPi = 1.5707963f;

// Pose_Destroy takes the pointer's address, so this adapter lets unique_ptr free each pose even
// when an ASSERT returns early from a test.
struct PoseDeleter {
    void operator()(Pose *P) const { Pose_Destroy(&P); }
};
typedef std::unique_ptr<Pose, PoseDeleter> PosePtr;

// Same adapter for motions, which Motion_Destroy also takes by address.
struct MotionDeleter {
    void operator()(Motion *M) const { Motion_Destroy(&M); }
};
typedef std::unique_ptr<Motion, MotionDeleter> MotionPtr;

// The tests below treat the result as a pure move; for example, Translation(0, 10, 0) is used as
// an attachment ten up.
Transform Translation(float X, float Y, float Z)
{
    Transform T;
    Transform_SetTranslation(&T, X, Y, Z);
    return T;
}

// Copies the rotation and overwrites only its translation part, so Local(RotZ(HalfPi), 0, 1, 0) is
// a quarter turn about Z placed one up.
Transform Local(const Transform &Rotation, float X, float Y, float Z)
{
    Transform T = Rotation;
    Vec3_Set(&T.T, X, Y, Z);
    return T;
}

Transform RotY(float Angle)
{
    Transform T;
    Transform_SetYRotation(&T, Angle);
    return T;
}

Transform RotZ(float Angle)
{
    Transform T;
    Transform_SetZRotation(&T, Angle);
    return T;
}

// Reads a joint's world transform, with index -1 giving the root (see the check against Root
// below). EXPECT rather than ASSERT records a failed read but still returns X.
Transform JointWorld(Pose *P, int32_t Index)
{
    Transform X;
    EXPECT_EQ(Pose_GetJointTransform(P, Index, &X), 1);
    return X;
}

/* A leaf motion keeping names, one constant path per name. */
MotionPtr ConstantMotion(std::initializer_list<std::pair<const char *, Transform>> Paths)
{
    MotionPtr M(Motion_Create(1));
    for (const auto &[Name, X] : Paths) {
        // Two identical keyframes at times 0 and 1 make the path constant, so sampling it at 0,
        // 0.5 or any time between yields X.
        Path *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 0);
        EXPECT_EQ(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 0.0f, &X), 1);
        EXPECT_EQ(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 1.0f, &X), 1);
        EXPECT_EQ(Motion_AddPath(M.get(), P, Name, nullptr), 1);
        Path_Destroy(&P);
    }
    return M;
}

// The attachment (0, 10, 0) plus the local move (1, 0, 0) gives the world position (1, 10, 0).
TEST(Pose, JointUnderUnmovedRootAddsMotionTranslation)
{
    PosePtr   P(Pose_Create());
    Transform Att = Translation(0, 10, 0);
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, "a", &Att, nullptr), 1);
    Transform Motion = Translation(1, 0, 0);
    ASSERT_EQ(Pose_SetJointLocalTransform(P.get(), 0, &Motion), 1);
    ExpectVecNear(JointWorld(P.get(), 0).T, 1, 10, 0);
}

TEST(Pose, ScaleAppliesToAttachmentsAndToMotionsButNotToLocalTransforms)
{
    PosePtr   P(Pose_Create());
    Transform Att = Translation(0, 10, 0);
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, "a", &Att, nullptr), 1);
    Vec3 Two = { 2, 2, 2 };
    // Scale 2 doubles the attachment to (0, 20, 0), but the local (1, 0, 0) set afterwards stays
    // as given, so the joint lands at (1, 20, 0).
    ASSERT_EQ(Pose_SetScale(P.get(), &Two), 1);
    Transform Motion = Translation(1, 0, 0);
    ASSERT_EQ(Pose_SetJointLocalTransform(P.get(), 0, &Motion), 1);
    ExpectVecNear(JointWorld(P.get(), 0).T, 1, 20, 0);
    MotionPtr M = ConstantMotion({ { "a", Translation(1, 0, 0) } });
    // The same (1, 0, 0) sampled from a motion is scaled to (2, 0, 0), which moves the joint to
    // (2, 20, 0).
    ASSERT_EQ(Pose_SetMotion(P.get(), M.get(), 0.5f, nullptr), 1);
    ExpectVecNear(JointWorld(P.get(), 0).T, 2, 20, 0);
}

TEST(Pose, ChainMatchesHandComputedTransforms)
{
    /* Root turned a quarter about Y and moved to (5, 0, 0); the joint hangs
       one up, turned a quarter about Z, with the motion moving it one along
       its X: locally RotZ(1, 0, 0) + (0, 1, 0) = (0, 2, 0), which the root
       turns onto itself and moves to (5, 2, 0). */
    PosePtr   P(Pose_Create());
    Transform Att = Local(RotZ(HalfPi), 0, 1, 0);
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, "j", &Att, nullptr), 1);
    Transform Root = Local(RotY(HalfPi), 5, 0, 0);
    ASSERT_EQ(Pose_SetRootTransform(P.get(), &Root), 1);
    Transform Motion = Translation(1, 0, 0);
    Pose_SetJointLocalTransform(P.get(), 0, &Motion);
    Transform Expected;
    Transform R = RotY(HalfPi), Z = RotZ(HalfPi);
    // The expected rotation is RotY·RotZ: the joint's quarter turn about Z, then the root's
    // quarter turn about Y, with the translation traced above.
    Transform_Multiply(&R, &Z, &Expected);
    Vec3_Set(&Expected.T, 5, 2, 0);
    ExpectTransformNear(JointWorld(P.get(), 0), Expected);
    // Reading index -1 returns the root transform exactly as it was set.
    ExpectTransformNear(JointWorld(P.get(), -1), Root);

    /* A second joint below it, one along its parent's X: RotY.RotZ maps
       (1, 0, 0) to (0, 1, 0). */
    Transform Att2 = Translation(1, 0, 0);
    // A joint added after earlier reads must still be composed: (5, 2, 0) plus the mapped (0, 1,
    // 0) gives (5, 3, 0).
    ASSERT_EQ(Pose_AddJoint(P.get(), 0, "k", &Att2, nullptr), 1);
    ExpectVecNear(JointWorld(P.get(), 1).T, 5, 3, 0);
}

TEST(Pose, ReadingTwiceWithoutAChangeRecomputesNothing)
{
    PosePtr P(Pose_Create());
    // A parent of I - 1 makes a single chain: joint 0 is a root and each later joint hangs from
    // the one before it.
    for (int I = 0; I < 5; I++)
        ASSERT_EQ(Pose_AddJoint(P.get(), I - 1, nullptr, nullptr, nullptr), 1);
    JointWorld(P.get(), 4);
    // The first read of the deepest joint has brought the whole chain up to date, so this count is
    // the baseline.
    int64_t After = Pose_GetComputeCount(P.get());
    JointWorld(P.get(), 4);
    Pose_GetAllTransforms(P.get());
    // Neither the repeated read nor fetching all transforms may raise the count.
    EXPECT_EQ(Pose_GetComputeCount(P.get()), After);
    /* A change below the top recomputes that joint and those under it. */
    Transform Motion = Translation(0, 1, 0);
    Pose_SetJointLocalTransform(P.get(), 3, &Motion);
    JointWorld(P.get(), 0);
    // Reading joint 0 brings the changed joints up to date. Only joints 3 and 4 are recomputed, so
    // the count rises by exactly two.
    EXPECT_EQ(Pose_GetComputeCount(P.get()), After + 2);
    // All attachments are null, so joint 4 inherits only joint 3's move.
    ExpectVecNear(JointWorld(P.get(), 4).T, 0, 1, 0);
}

TEST(Pose, AttachmentCyclesAreRefused)
{
    PosePtr A(Pose_Create()), B(Pose_Create()), C(Pose_Create());
    // A hangs from B from here on.
    ASSERT_EQ(Pose_Attach(A.get(), -1, B.get(), -1, nullptr), 1);
    ErrorLog_Clear();
    // The log is cleared first, so the single code -1 comes from this refused call.
    EXPECT_EQ(Pose_Attach(B.get(), -1, A.get(), -1, nullptr), 0);
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ -1 });
    ASSERT_EQ(Pose_Attach(B.get(), -1, C.get(), -1, nullptr), 1);
    EXPECT_EQ(Pose_Attach(C.get(), -1, A.get(), -1, nullptr), 0) << "A hangs from B which hangs from C";
    // A pose may not hang from itself.
    EXPECT_EQ(Pose_Attach(A.get(), -1, A.get(), -1, nullptr), 0);
    Pose_Detach(A.get());
    EXPECT_EQ(Pose_GetMaster(A.get()), nullptr);
    EXPECT_EQ(Pose_Attach(C.get(), -1, A.get(), -1, nullptr), 1) << "no cycle after the detach";
    // Both remaining attachments are undone before the poses are destroyed at the end of the
    // scope.
    Pose_Detach(C.get());
    Pose_Detach(B.get());
}

TEST(Pose, SlaveByRootFollowsTheMasterBone)
{
    PosePtr   Master(Pose_Create()), Slave(Pose_Create());
    Transform Hand = Translation(0, 2, 0);
    ASSERT_EQ(Pose_AddJoint(Master.get(), -1, "hand", &Hand, nullptr), 1);
    Transform Blade = Translation(0, 0, 1);
    ASSERT_EQ(Pose_AddJoint(Slave.get(), -1, "blade", &Blade, nullptr), 1);
    Transform Grip = Translation(1, 0, 0);
    // The slave's root hangs from master joint 0 with a grip offset: hand (0, 2, 0) plus grip (1,
    // 0, 0) gives (1, 2, 0), and the blade adds (0, 0, 1).
    ASSERT_EQ(Pose_Attach(Slave.get(), -1, Master.get(), 0, &Grip), 1);
    ExpectVecNear(JointWorld(Slave.get(), -1).T, 1, 2, 0);
    ExpectVecNear(JointWorld(Slave.get(), 0).T, 1, 2, 1);
    /* The master's root turns a quarter about Y: (x, y, z) -> (z, y, -x). */
    Transform Root = Local(RotY(HalfPi), 10, 0, 0);
    Pose_SetRootTransform(Master.get(), &Root);
    // The blade's offset (1, 2, 1) from the master's root turns to (1, 2, -1) and moves by (10, 0,
    // 0), giving (11, 2, -1).
    ExpectVecNear(JointWorld(Slave.get(), 0).T, 11, 2, -1);
    /* Only the master's bone moves: the slave follows as well. */
    Transform Raise = Translation(0, 1, 0);
    Pose_SetJointLocalTransform(Master.get(), 0, &Raise);
    // The raise happens on the master alone, yet the slave's cached transforms must reflect it: y
    // goes from 2 to 3.
    ExpectVecNear(JointWorld(Slave.get(), 0).T, 11, 3, -1);
}

TEST(Pose, SlaveByBoneLiesAtTheMasterBone)
{
    PosePtr   Master(Pose_Create()), Slave(Pose_Create());
    Transform Hand = Local(RotZ(HalfPi), 0, 2, 0);
    ASSERT_EQ(Pose_AddJoint(Master.get(), -1, "hand", &Hand, nullptr), 1);
    Transform Handle = Translation(0, -1, 0), Tip = Translation(0, 3, 0);
    ASSERT_EQ(Pose_AddJoint(Slave.get(), -1, "handle", &Handle, nullptr), 1);
    ASSERT_EQ(Pose_AddJoint(Slave.get(), 0, "tip", &Tip, nullptr), 1);
    Transform Grip = Translation(0.5f, 0, 0);
    // Attaching by slave joint 0 puts that joint at master bone · grip; the handle's own
    // attachment (0, -1, 0) plays no part in that placement.
    ASSERT_EQ(Pose_Attach(Slave.get(), 0, Master.get(), 0, &Grip), 1);
    Transform M = JointWorld(Master.get(), 0), Expected;
    Transform_Multiply(&M, &Grip, &Expected);
    // The second round reads the cached result and must match the first.
    for (int Round = 0; Round < 2; Round++) {
        ExpectTransformNear(JointWorld(Slave.get(), 0), Expected);
        /* The tip is three along the handle's Y, which the hand turned onto -X. */
        ExpectVecNear(JointWorld(Slave.get(), 1).T, Expected.T.X - 3, Expected.T.Y, 0);
    }
}

TEST(Pose, MotionsApplyByIndexOrByName)
{
    PosePtr P(Pose_Create());
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, "a", nullptr, nullptr), 1);
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, "b", nullptr, nullptr), 1);
    MotionPtr Same = ConstantMotion({ { "a", Translation(1, 0, 0) }, { "b", Translation(2, 0, 0) } });
    // Every pose joint name appears in Same's paths.
    EXPECT_TRUE(Pose_MatchesMotion(P.get(), Same.get()));
    MotionPtr Swapped = ConstantMotion({ { "b", Translation(3, 0, 0) }, { "x", Translation(9, 9, 9) } });
    // Swapped lacks a path for a and has one for x, which the pose does not have.
    EXPECT_FALSE(Pose_MatchesMotion(P.get(), Swapped.get()));
    ASSERT_EQ(Pose_SetMotion(P.get(), Same.get(), 0.0f, nullptr), 1);
    // A motion that does not match still applies, joint by joint, where the names agree.
    ASSERT_EQ(Pose_SetMotion(P.get(), Swapped.get(), 0.0f, nullptr), 1);
    /* No path is named a: a keeps its value. */
    ExpectVecNear(JointWorld(P.get(), 0).T, 1, 0, 0);
    ExpectVecNear(JointWorld(P.get(), 1).T, 3, 0, 0);
    /* The caller's transform places the root when the motion has none. */
    Transform Place = Translation(0, 0, 7);
    // Place moves the root by (0, 0, 7), so joint b's (2, 0, 0) becomes (2, 0, 7).
    ASSERT_EQ(Pose_SetMotion(P.get(), Same.get(), 0.0f, &Place), 1);
    ExpectVecNear(JointWorld(P.get(), 1).T, 2, 0, 7);
}

TEST(Pose, MotionForOneJointPosesItsAncestorsOnly)
{
    PosePtr P(Pose_Create());
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, "a", nullptr, nullptr), 1);
    ASSERT_EQ(Pose_AddJoint(P.get(), 0, "b", nullptr, nullptr), 1);
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, "c", nullptr, nullptr), 1);
    MotionPtr M = ConstantMotion(
        { { "a", Translation(1, 0, 0) }, { "b", Translation(0, 1, 0) }, { "c", Translation(0, 0, 1) } });
    // Posing joint 1 (b) also poses its parent a: (1, 0, 0) + (0, 1, 0) = (1, 1, 0). Joint c is
    // not on that path.
    ASSERT_EQ(Pose_SetMotionForJoint(P.get(), 1, M.get(), 0.0f, nullptr), 1);
    ExpectVecNear(JointWorld(P.get(), 1).T, 1, 1, 0);
    Transform X;
    ASSERT_EQ(Pose_GetJointLocalTransform(P.get(), 2, &X), 1);
    ExpectVecNear(X.T, 0, 0, 0);
    // Index -1 is accepted and returns success.
    ASSERT_EQ(Pose_SetMotionForJoint(P.get(), -1, M.get(), 0.0f, nullptr), 1) << "poses nothing";
    ASSERT_EQ(Pose_SetMotion(P.get(), M.get(), 0.0f, nullptr), 1);
    // The full motion finally reaches c.
    ExpectVecNear(JointWorld(P.get(), 2).T, 0, 0, 1);
}

TEST(Pose, BlendingLinearAndSmooth)
{
    struct Case {
        float Amount;
        int   Smooth;
        float Expected;
    } Cases[] = {
        { 0.5f, 0, 0.5f }, { 0.25f, 0, 0.25f }, { 0.25f, 1, 0.15625f }, { 0.5f, 1, 0.5f }, { 1.0f, 1, 1.0f },
        { 0.0f, 1, 0.0f },
    };
    MotionPtr M = ConstantMotion({ { "a", Local(RotZ(HalfPi), 4, 0, 0) } });
    for (const Case &C : Cases) {
        // A fresh pose per case blends from the same starting joint each time, so one case's
        // result never carries into the next.
        PosePtr P(Pose_Create());
        ASSERT_EQ(Pose_AddJoint(P.get(), -1, "a", nullptr, nullptr), 1);
        ASSERT_EQ(Pose_BlendMotion(P.get(), M.get(), 0.0f, nullptr, C.Amount, C.Smooth), 1);
        Transform X = JointWorld(P.get(), 0);
        ExpectVecNear(X.T, 4 * C.Expected, 0, 0, 1e-5f);
        // The rotation is blended by the same eased fraction as the translation.
        ExpectTransformNear(X, Local(RotZ(HalfPi * C.Expected), 4 * C.Expected, 0, 0), 1e-5f);
    }
}

TEST(Pose, AttachmentsAndNames)
{
    PosePtr   P(Pose_Create());
    Transform Att = Local(RotZ(0.3f), 1, 2, 3);
    int32_t   Index;
    ASSERT_EQ(Pose_AddJoint(P.get(), -1, nullptr, &Att, &Index), 1);
    // A joint added without a name reports an empty name, and looking up a null name fails.
    EXPECT_STREQ(Pose_GetJointName(P.get(), 0), "");
    EXPECT_EQ(Pose_FindJoint(P.get(), nullptr, &Index), 0);
    // Parent 3 does not exist yet, so the joint is refused.
    EXPECT_EQ(Pose_AddJoint(P.get(), 3, "late", nullptr, nullptr), 0) << "parents come first";
    Vec3 Half = { 0.5f, 0.5f, 0.5f };
    Pose_SetScale(P.get(), &Half);
    Transform Got;
    Pose_GetJointAttachment(P.get(), 0, &Got);
    // Scale 0.5 halves the attachment's translation (1, 2, 3) to (0.5, 1, 1.5).
    ExpectVecNear(Got.T, 0.5f, 1, 1.5f);
    /* A new attachment keeps its translation until the next scale. */
    Transform Other = Translation(4, 0, 0);
    Pose_SetJointAttachment(P.get(), 0, &Other);
    ExpectVecNear(JointWorld(P.get(), 0).T, 4, 0, 0);
    Pose_SetScale(P.get(), &Half);
    // The next SetScale halves whatever attachment is current: 4 becomes 2.
    ExpectVecNear(JointWorld(P.get(), 0).T, 2, 0, 0);
}

TEST(Pose, CreationSurvivesEveryAllocationFailure)
{
    int Failed = FailEverywhere([](int32_t Allowed) {
        Pose *P;
        bool  Done;
        {
            // Creating the pose and adding both joints happen inside this scope. Pose_Destroy runs
            // after the scope ends and is handed P even when creation returned null.
            Starved S(Allowed);
            P    = Pose_Create();
            // The && chain stops at the first failure, so a failed creation never reaches
            // Pose_AddJoint.
            Done = P && Pose_AddJoint(P, -1, "a", nullptr, nullptr) && Pose_AddJoint(P, 0, "b", nullptr, nullptr);
        }
        Pose_Destroy(&P);
        return Done;
    });
    EXPECT_GT(Failed, 2);
}

} // namespace

namespace {

TEST(Pose, DeepChainUpdatedForOneJoint)
{
    /* 200 joints in one chain, each one up and turned a little about Z:
       joint k lies at the sum of the turned unit steps before it. */
    PosePtr   P(Pose_Create());
    // Each step is one up and turned 0.01 about Z. RotZ(a) maps (0, 1, 0) to (−sin a, cos a),
    // which the loop below sums for a = 0, 0.01, …, 1.99.
    Transform Step = Local(RotZ(0.01f), 0, 1, 0);
    for (int I = 0; I < 200; I++)
        ASSERT_EQ(Pose_AddJoint(P.get(), I - 1, nullptr, &Step, nullptr), 1);
    // No paths are added, so applying this motion changes no joint's local transform.
    MotionPtr Empty(Motion_Create(1));
    float     X = 0, Y = 0;
    for (int I = 0; I < 200; I++) {
        X -= sinf(0.01f * (float)I);
        Y += cosf(0.01f * (float)I);
    }
    // Posing the deepest joint walks all 199 of its ancestors.
    ASSERT_EQ(Pose_SetMotionForJoint(P.get(), 199, Empty.get(), 0.0f, nullptr), 1);
    // The 2e-3 tolerance allows for float error built up over 200 compositions.
    ExpectVecNear(JointWorld(P.get(), 199).T, X, Y, 0, 2e-3f);
    ASSERT_EQ(Pose_SetMotion(P.get(), Empty.get(), 0.0f, nullptr), 1);
    ExpectVecNear(JointWorld(P.get(), 199).T, X, Y, 0, 2e-3f);
}

} // namespace
