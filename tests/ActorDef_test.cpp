/*
 * Actor definitions and instances: the "ACTR" file byte for byte where it
 * is fixed, round trips of generated actors, damaged files, reference
 * counts, boxes, cues with their blend curves, dropping and events, and
 * allocation failures.
 */
#include "Actor/Actor.h"
#include "ActorGen.h"
#include "ActorTestSupport.h"

#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <string.h>

namespace {

// A quarter turn in radians, as a float; the pose, box and blend tests scale it to get their
// expected rotations.
const float HalfPi = 1.5707963f;

// ActorDef_Destroy takes the address of the pointer, so this deleter passes a local copy's address
// and lets unique_ptr release definitions through the library's own call.
struct DefDeleter {
    void operator()(ActorDef *D) const { ActorDef_Destroy(&D); }
};
typedef std::unique_ptr<ActorDef, DefDeleter> DefPtr;

// Same arrangement as DefDeleter, for instances released through Actor_Destroy.
struct ActorDeleter {
    void operator()(Actor *A) const { Actor_Destroy(&A); }
};
typedef std::unique_ptr<Actor, ActorDeleter> ActorPtr;

// Starts from the default figure recipe and only switches the walk and wave motions on or off.
// With both on, the tests expect motions named "walk" and "wave", at indexes 0 and 1 in that
// order.
DefPtr Figure(bool Walk = true, bool Wave = true)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    R.Walk = Walk;
    R.Wave = Wave;
    return DefPtr(ActorGen_MakeFigureActor(&R));
}

// The lambda counts a write as done only when ActorDef_Write returns exactly 1, so any other
// return value surfaces as a failed memory write.
Bytes WriteDef(ActorDef *Def)
{
    return WriteToMemory([&](VFSFile *F) { return ActorDef_Write(Def, F) == 1; });
}

ActorDef *ReadDef(const Bytes &Data)
{
    return ReadFromMemory(ActorDef_Read, Data);
}

// Builds the fixed "Header" entry: the "ACTR" tag followed by three words for the version, the
// has-body flag and the motion count. The damaged-file cases vary each field through this helper.
Bytes Header(int32_t Version, int32_t HasBody, int32_t Motions)
{
    return Concat({ AsBytes("ACTR"), Word(Version), Word(HasBody), Word(Motions) });
}

/* One bone "b" hanging from the root one up, and one material. */
Body *OneBoneBody()
{
    // The attachment lifts bone "b" one unit above the root. The box spans (-1, 0, -1) to (1, 2,
    // 1) in the bone's frame, and the box tests below rotate and scale exactly these corners.
    Body     *B   = Body_Create();
    Transform Att;
    Transform_SetTranslation(&Att, 0, 1, 0);
    Body_AddBone(B, -1, "b", &Att, nullptr);
    Body_AddMaterial(B, "m", nullptr, 1, 1, 1, nullptr);
    Vec3 Lo = { -1, 0, -1 }, Hi = { 1, 2, 1 };
    ActorGen_AddBox(B, 0, &Lo, &Hi, 0);
    return B;
}

/* A motion turning bone "b" by Angle about Z, at every time. */
Motion *Turn(const char *Name, float Angle, const char *Bone = "b")
{
    // Two identical keyframes, at 0 and 10, make the path give the same rotation at any sampled
    // time, so tests need not care where a cue's clock is. The caller destroys the returned
    // motion; the local path is released right after it is added.
    Motion   *M = Motion_Create(1);
    Path     *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 0);
    Transform X;
    Transform_SetZRotation(&X, Angle);
    Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 0.0f, &X);
    Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, 10.0f, &X);
    Motion_AddPath(M, P, Bone, nullptr);
    Path_Destroy(&P);
    Motion_SetName(M, Name);
    return M;
}

DefPtr OneBoneDef()
{
    // The body is handed to the definition and is not destroyed here.
    DefPtr Def(ActorDef_Create());
    ActorDef_SetBody(Def.get(), OneBoneBody());
    return Def;
}

// Pins the on-disk layout: version 241, body flag 1, one motion. Each motion is stored as its own
// entry under "Motions\\<index>" and begins with the "MTNB" tag.
TEST(ActorFile, HeaderAndMotionEntriesAreFixed)
{
    DefPtr Def = OneBoneDef();
    ASSERT_EQ(ActorDef_AddMotion(Def.get(), Turn("turn", 0.5f), nullptr), 1);
    Bytes File = WriteDef(Def.get());
    EXPECT_EQ(PackedEntry(File, "Header"), Header(241, 1, 1));
    bool  Found;
    Bytes Motion0 = PackedEntry(File, "Motions\\0", &Found);
    ASSERT_TRUE(Found);
    EXPECT_EQ(Bytes(Motion0.begin(), Motion0.begin() + 4), AsBytes("MTNB"));
    PackedEntry(File, "Body", &Found);
    EXPECT_TRUE(Found);
}

// Without a body, the has-body word is 0 and no "Body" entry is written, yet the "Motions"
// directory is still present. Reading that file and writing it again must give identical bytes.
TEST(ActorFile, EmptyDefinitionWritesHeaderAndEmptyMotions)
{
    DefPtr Def(ActorDef_Create());
    Bytes  File = WriteDef(Def.get());
    EXPECT_EQ(PackedEntry(File, "Header"), Header(241, 0, 0));
    bool Found;
    PackedEntry(File, "Body", &Found);
    EXPECT_FALSE(Found);
    EXPECT_TRUE(PackedHasDirectory(File, "Motions"));
    DefPtr Back(ReadDef(File));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(ActorDef_GetBody(Back.get()), nullptr);
    EXPECT_EQ(ActorDef_GetMotionCount(Back.get()), 0);
    EXPECT_EQ(WriteDef(Back.get()), File);
}

TEST(ActorFile, GeneratedFigureRoundTrips)
{
    DefPtr Def  = Figure();
    Bytes  File = WriteDef(Def.get());
    DefPtr Back(ReadDef(File));
    ASSERT_NE(Back, nullptr);
    ASSERT_EQ(ActorDef_GetMotionCount(Back.get()), 2);
    EXPECT_STREQ(ActorDef_GetMotionName(Back.get(), 0), "walk");
    EXPECT_STREQ(ActorDef_GetMotionName(Back.get(), 1), "wave");
    EXPECT_TRUE(ActorDef_HasBoneNamed(Back.get(), "forearm_r"));
    EXPECT_FALSE(ActorDef_HasBoneNamed(Back.get(), "tail"));
    /* The bitmap comes back with four mip levels; from then on the file is stable. */
    Bytes  Again = WriteDef(Back.get());
    DefPtr Third(ReadDef(Again));
    EXPECT_EQ(WriteDef(Third.get()), Again);
    /* Both definitions pose an instance the same way. */
    ActorPtr A(Actor_Create(Def.get())), B(Actor_Create(Back.get()));
    // Poses are compared at the start and at two times in between, bone by bone, within 1e-6.
    for (float Time : { 0.0f, 0.3f, 0.77f }) {
        Actor_SetPose(A.get(), ActorDef_GetMotionByName(Def.get(), "walk"), Time, nullptr);
        Actor_SetPose(B.get(), ActorDef_GetMotionByName(Back.get(), "walk"), Time, nullptr);
        for (const char *Bone : { "pelvis", "shin_l", "forearm_r" }) {
            Transform X, Y;
            ASSERT_EQ(Actor_GetBoneTransform(A.get(), Bone, &X), 1);
            ASSERT_EQ(Actor_GetBoneTransform(B.get(), Bone, &Y), 1);
            ExpectTransformNear(X, Y, 1e-6f);
        }
    }
}

// Every structural fault must make ActorDef_Read return null and log code 114. The cases cover
// versions one either side of 241, a wrong tag, a header cut to 12 bytes, missing entries, a
// motion count larger than the motions stored, a bad body or motion, and a negative count.
TEST(ActorFile, DamagedFilesAreRefusedWith114)
{
    DefPtr Def  = OneBoneDef();
    ActorDef_AddMotion(Def.get(), Turn("turn", 0.5f), nullptr);
    Bytes Good = WriteDef(Def.get());
    Bytes Body = PackedEntry(Good, "Body");
    Bytes Mot  = PackedEntry(Good, "Motions\\0");
    Bytes Full = Header(241, 1, 1), Short(Full.begin(), Full.begin() + 12);
    struct Case {
        const char   *What;
        PackedEntries Entries;
    } Cases[] = {
        { "version 240", { { "Header", Header(240, 1, 1) }, { "Body", Body }, { "Motions\\0", Mot } } },
        { "version 242", { { "Header", Header(242, 1, 1) }, { "Body", Body }, { "Motions\\0", Mot } } },
        { "tag", { { "Header", Concat({ AsBytes("ACTX"), Word(241), Word(1), Word(1) }) }, { "Body", Body },
                   { "Motions\\0", Mot } } },
        { "short header", { { "Header", Short },
                            { "Body", Body }, { "Motions\\0", Mot } } },
        { "no header", { { "Body", Body }, { "Motions\\0", Mot } } },
        { "no body", { { "Header", Header(241, 1, 1) }, { "Motions\\0", Mot } } },
        { "body damaged", { { "Header", Header(241, 1, 1) }, { "Body", AsBytes("VF00 but no more") },
                            { "Motions\\0", Mot } } },
        { "a motion missing", { { "Header", Header(241, 1, 2) }, { "Body", Body }, { "Motions\\0", Mot } } },
        { "no motions directory", { { "Header", Header(241, 1, 0) }, { "Body", Body } } },
        { "a motion damaged", { { "Header", Header(241, 1, 1) }, { "Body", Body }, { "Motions\\0", AsBytes("MTNB") } } },
        { "negative motion count", { { "Header", Header(241, 0, -1) }, { "Motions\\", Bytes() } } },
    };
    // Comparing the live definition count before and after the cases shows that no refused read
    // leaves a definition alive.
    int32_t Definitions, Before;
    Actor_GetLiveCounts(&Before, nullptr);
    for (const Case &C : Cases) {
        ErrorLog_Clear();
        EXPECT_EQ(ReadDef(BuildPacked(C.Entries)), nullptr) << C.What;
        EXPECT_TRUE(Logged(114)) << C.What;
    }
    Actor_GetLiveCounts(&Definitions, nullptr);
    EXPECT_EQ(Definitions, Before);
    /* Cut short or with bytes changed anywhere: refused or read, never more. */
    std::mt19937 Random(7);
    // Takes prefixes every 13 bytes, starting with the empty file. Every prefix shorter than the
    // whole file must be refused.
    for (size_t Length = 0; Length < Good.size(); Length += 13) {
        ActorDef *D = ReadDef(Bytes(Good.begin(), Good.begin() + (ptrdiff_t)Length));
        EXPECT_EQ(D, nullptr) << Length;
        ActorDef_Destroy(&D);
    }
    // Seed 7 keeps the 400 flips repeatable. The XOR value is 1 to 255, so the chosen byte always
    // changes. Either outcome is accepted, and destroying the result covers both null and a read
    // definition.
    for (int I = 0; I < 400; I++) {
        Bytes Bad = Good;
        Bad[Random() % Bad.size()] ^= (uint8_t)(1 + Random() % 255);
        ActorDef *D = ReadDef(Bad);
        ActorDef_Destroy(&D);
    }
}

// FailEverywhere passes in an allocation allowance, and Starved applies it only inside its scope.
// Opening and closing the memory file happen outside that scope, so only ActorDef_Read itself is
// starved. The lambda returns whether the read succeeded.
TEST(ActorFile, ReadAndCreateSurviveEveryAllocationFailure)
{
    DefPtr Def  = Figure();
    Bytes  File = WriteDef(Def.get());
    int    Failed = FailEverywhere([&](int32_t Allowed) {
        VFSFile  *Source = OpenMemory(File);
        ActorDef *Read;
        ErrorLog_Clear();
        {
            Starved S(Allowed);
            Read = ActorDef_Read(Source);
        }
        VFS_Close(Source);
        // Each read that fails from lack of memory must still log at least one code.
        if (!Read) {
            EXPECT_FALSE(LoggedCodes().empty());
        }
        bool Done = Read != nullptr;
        ActorDef_Destroy(&Read);
        return Done;
    });
    EXPECT_GT(Failed, 10);
    Failed = FailEverywhere([&](int32_t Allowed) {
        Actor *A;
        {
            Starved S(Allowed);
            A = Actor_Create(Def.get());
        }
        bool Done = A != nullptr;
        Actor_Destroy(&A);
        return Done;
    });
    // Once all starved instances are destroyed, releasing the last handle must return 1. That
    // shows no instance created in the loop kept a reference to the definition.
    EXPECT_GT(Failed, 5);
    ActorDef *Raw = Def.release();
    EXPECT_EQ(ActorDef_Destroy(&Raw), 1) << "no instance kept a reference";
}

// Each instance holds the definition, so destroying the definition's own handle returns 0 while A
// and B live. The body cannot be replaced then either: the call logs -1 and the caller keeps the
// spare body.
TEST(ActorDef, ReferencesAndBodies)
{
    int32_t   Before;
    Actor_GetLiveCounts(&Before, nullptr);
    ActorDef *Def  = OneBoneDef().release();
    ActorDef *Copy = Def;
    Actor    *A = Actor_Create(Def), *B = Actor_Create(Def);
    ASSERT_NE(A, nullptr);
    ErrorLog_Clear();
    Body *Spare = OneBoneBody();
    EXPECT_EQ(ActorDef_SetBody(Copy, Spare), 0) << "instances exist";
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ -1 });
    Body_Destroy(&Spare);
    EXPECT_EQ(ActorDef_Destroy(&Def), 0);
    EXPECT_EQ(Actor_Destroy(&A), 1);
    int32_t Live;
    Actor_GetLiveCounts(&Live, nullptr);
    EXPECT_EQ(Live, Before + 1) << "two releases so far, the definition lives";
    EXPECT_EQ(Actor_Destroy(&B), 1);
    Actor_GetLiveCounts(&Live, nullptr);
    EXPECT_EQ(Live, Before);
    // A definition with no body cannot produce an instance; creation returns null and logs -1.
    DefPtr Empty(ActorDef_Create());
    ErrorLog_Clear();
    EXPECT_EQ(Actor_Create(Empty.get()), nullptr);
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ -1 });
}

// After Actor_AddRef the first Actor_Destroy only drops a reference: it returns 0 and clears the
// caller's pointer. Actor_DestroyWithDefinition then frees the instance and one definition
// reference, so both live counts fall by one. The definition is gone, so Def is released without a
// destroy.
TEST(ActorDef, InstanceReferencesAndDefinitionOwners)
{
    DefPtr Def = OneBoneDef();
    Actor *A   = Actor_Create(Def.get());
    Actor_AddRef(A);
    Actor *Other = A;
    EXPECT_EQ(Actor_Destroy(&Other), 0);
    EXPECT_EQ(Other, nullptr);
    int32_t Defs, Instances;
    Actor_GetLiveCounts(&Defs, &Instances);
    EXPECT_EQ(Actor_DestroyWithDefinition(&A), 1);
    int32_t Defs2, Instances2;
    Actor_GetLiveCounts(&Defs2, &Instances2);
    EXPECT_EQ(Defs2, Defs - 1);
    EXPECT_EQ(Instances2, Instances - 1);
    (void)Def.release();
}

// Lookup by name is case-sensitive: "Walk" and "walk" find different motions, and "WALK" finds
// none.
TEST(ActorDef, MotionsByNameDistinguishCase)
{
    DefPtr Def = OneBoneDef();
    ActorDef_AddMotion(Def.get(), Turn("Walk", 0.1f), nullptr);
    ActorDef_AddMotion(Def.get(), Turn("walk", 0.2f), nullptr);
    EXPECT_EQ(ActorDef_GetMotionByName(Def.get(), "walk"), ActorDef_GetMotionByIndex(Def.get(), 1));
    EXPECT_EQ(ActorDef_GetMotionByName(Def.get(), "Walk"), ActorDef_GetMotionByIndex(Def.get(), 0));
    EXPECT_EQ(ActorDef_GetMotionByName(Def.get(), "WALK"), nullptr);
}

// Uses EXPECT rather than ASSERT, so a failed lookup is recorded and the test goes on with
// whatever X holds.
Transform BoneOf(Actor *A, const char *Bone)
{
    Transform X;
    EXPECT_EQ(Actor_GetBoneTransform(A, Bone, &X), 1);
    return X;
}

TEST(Actor, PoseBonesAndBoxes)
{
    DefPtr   Def = OneBoneDef();
    ActorPtr A(Actor_Create(Def.get()));
    Motion  *M = Turn("turn", HalfPi);
    Transform Place;
    Transform_SetTranslation(&Place, 10, 0, 0);
    // Time 0.5 falls between the motion's equal keyframes, so bone "b" gets the full quarter turn.
    // Place moves the root to (10, 0, 0).
    ASSERT_EQ(Actor_SetPose(A.get(), M, 0.5f, &Place), 1);
    /* Bone b: one up from the root at (10, 0, 0), turned a quarter about Z. */
    Transform Expected;
    Transform_SetZRotation(&Expected, HalfPi);
    Vec3_Set(&Expected.T, 10, 1, 0);
    ExpectTransformNear(BoneOf(A.get(), "b"), Expected);
    // A null bone name returns the root transform.
    ExpectVecNear(BoneOf(A.get(), nullptr).T, 10, 0, 0);
    ErrorLog_Clear();
    Transform X;
    EXPECT_EQ(Actor_GetBoneTransform(A.get(), "nope", &X), 0);
    EXPECT_EQ(LoggedCodes(), (std::vector<int32_t>{ -1, -1 })) << "the lookup and the operation";
    /* The bone's box (-1, 0, -1)..(1, 2, 1), turned: X spans -2..0 about 10, Y -1..1 about 1. */
    Box3 Box;
    // A quarter turn about Z maps (x, y) to (-y, x). The box's x range -1..1 becomes y -1..1 and
    // its y range 0..2 becomes x -2..0. Adding the bone position (10, 1, 0) gives x 8..10 and y
    // 0..2.
    ASSERT_EQ(Actor_GetBoneExtBox(A.get(), "b", &Box), 1);
    ExpectVecNear(Box.Min, 8, 0, -1, 1e-5f);
    ExpectVecNear(Box.Max, 10, 2, 1, 1e-5f);
    Vec3 Corner, DX, DY, DZ;
    // The same turn carries the box's edges: the 2-unit X edge now points along +Y, and the 2-unit
    // Y edge along -X.
    ASSERT_EQ(Actor_GetBoneBoundingBox(A.get(), "b", &Corner, &DX, &DY, &DZ), 1);
    ExpectVecNear(DX, 0, 2, 0);
    ExpectVecNear(DY, -2, 0, 0);
    ASSERT_EQ(Actor_GetDynamicExtBox(A.get(), &Box), 1);
    ExpectVecNear(Box.Max, 10, 2, 1, 1e-5f);
    /* Scaled by two: the box doubles, the bone's attachment too. */
    Actor_SetScale(A.get(), 2, 2, 2);
    ASSERT_EQ(Actor_GetBoneExtBox(A.get(), "b", &Box), 1);
    ExpectVecNear(Box.Min, 6, 0, -2, 1e-5f);
    ExpectVecNear(Box.Max, 10, 4, 2, 1e-5f);
    /* Extent and hint boxes move with their bone's position only. */
    Box3 Ext = { { -1, -1, -1 }, { 1, 1, 1 } };
    // Attached to "b" at (10, 2, 0), the unit box is only moved, not turned: its minimum is (9, 1,
    // -1).
    ASSERT_EQ(Actor_SetExtBox(A.get(), &Ext, "b"), 1);
    ASSERT_EQ(Actor_GetExtBox(A.get(), &Box), 1);
    ExpectVecNear(Box.Min, 9, 1, -1, 1e-5f);
    int  Enabled = 1;
    Box3 Zero    = { { 0, 0, 0 }, { 0, 0, 0 } };
    // An all-zero hint box reads back as disabled.
    ASSERT_EQ(Actor_SetRenderHintBox(A.get(), &Zero, nullptr), 1);
    ASSERT_EQ(Actor_GetRenderHintBox(A.get(), &Box, &Enabled), 1);
    EXPECT_EQ(Enabled, 0);
    // With no bone named, the hint box follows the root at (10, 0, 0), so its maximum is (11, 1,
    // 1).
    ASSERT_EQ(Actor_SetRenderHintBox(A.get(), &Ext, nullptr), 1);
    ASSERT_EQ(Actor_GetRenderHintBox(A.get(), &Box, &Enabled), 1);
    EXPECT_EQ(Enabled, 1);
    ExpectVecNear(Box.Max, 11, 1, 1, 1e-5f);
    /* Clearing puts the bone back at its (scaled) attachment. */
    Transform Origin;
    Transform_SetIdentity(&Origin);
    // The scale of 2 is still in force, so the rest position of "b" is (0, 2, 0) rather than (0,
    // 1, 0).
    ASSERT_EQ(Actor_ClearPose(A.get(), &Origin), 1);
    Transform Rest;
    Transform_SetTranslation(&Rest, 0, 2, 0);
    ExpectTransformNear(BoneOf(A.get(), "b"), Rest);
    Motion_Destroy(&M);
}

TEST(Actor, BlendPoseUsesTheBlendingType)
{
    DefPtr    Def = OneBoneDef();
    ActorPtr  A(Actor_Create(Def.get()));
    Motion   *M = Turn("turn", HalfPi);
    // Each pass clears to the rest pose first, so the blend always starts from no rotation. At
    // weight 0.25, the smooth setting expects 3t²-2t³ = 0.1875 - 0.03125 = 0.15625 of the turn,
    // and the other setting the plain 0.25.
    for (int Smooth : { 1, 0 }) {
        Actor_ClearPose(A.get(), nullptr);
        Actor_SetBlendingType(A.get(), Smooth);
        ASSERT_EQ(Actor_BlendPose(A.get(), M, 0.0f, nullptr, 0.25f), 1);
        Transform Expected;
        Transform_SetZRotation(&Expected, HalfPi * (Smooth ? 0.15625f : 0.25f));
        Vec3_Set(&Expected.T, 0, 1, 0);
        ExpectTransformNear(BoneOf(A.get(), "b"), Expected);
    }
    Motion_Destroy(&M);
}

TEST(Actor, AttachmentCyclesAreRefused)
{
    DefPtr   Def = OneBoneDef();
    ActorPtr A(Actor_Create(Def.get())), B(Actor_Create(Def.get()));
    Transform Grip;
    Transform_SetTranslation(&Grip, 0, 0, 1);
    // A is hung from B's bone "b" with a grip one unit along Z.
    ASSERT_EQ(Actor_Attach(A.get(), nullptr, B.get(), "b", &Grip), 1);
    ErrorLog_Clear();
    // Hanging B from A would close a loop, so it is refused with -1, and the earlier attachment
    // stays.
    EXPECT_EQ(Actor_Attach(B.get(), nullptr, A.get(), "b", nullptr), 0);
    EXPECT_TRUE(Logged(-1));
    EXPECT_EQ(Actor_Attach(A.get(), "nope", B.get(), nullptr, nullptr), 0);
    // A's root is at B's bone (0, 1, 0) plus the grip, which gives (0, 1, 1). A's own bone sits
    // one unit higher, at (0, 2, 1). After detaching, it is back at (0, 1, 0).
    ExpectVecNear(BoneOf(A.get(), nullptr).T, 0, 1, 1);
    ExpectVecNear(BoneOf(A.get(), "b").T, 0, 2, 1);
    ASSERT_EQ(Actor_Detach(A.get()), 1);
    ExpectVecNear(BoneOf(A.get(), "b").T, 0, 1, 0);
}

TEST(ActorCues, ZeroBlendTimeGivesAFlatCurve)
{
    DefPtr   Def = OneBoneDef();
    ActorPtr A(Actor_Create(Def.get()));
    Motion  *M = Turn("turn", HalfPi);
    // The third to fifth floats are the blend time and the amounts to blend from and to, read from
    // the later cue tests. Here the blend time is 0 and the amount 0.5, and the first cue gets
    // index 0.
    int32_t  Cue = Actor_CueMotion(A.get(), M, 1.0f, 2.0f, 0.0f, 0.0f, 0.5f, nullptr);
    ASSERT_EQ(Cue, 0);
    /* With one cue, sampling gives the cued motion itself whatever its
       blend amount. */
    ASSERT_EQ(Actor_TestStepCues(A.get(), 0.0f), 1);
    Transform Expected;
    Transform_SetZRotation(&Expected, HalfPi);
    Vec3_Set(&Expected.T, 0, 1, 0);
    ExpectTransformNear(BoneOf(A.get(), "b"), Expected);
    EXPECT_EQ(Actor_GetCueCount(A.get()), 1);
    // The first removal takes the only cue; the second finds the queue empty and returns 0.
    EXPECT_EQ(Actor_RemoveLastCue(A.get()), 1);
    EXPECT_EQ(Actor_RemoveLastCue(A.get()), 0);
    Motion_Destroy(&M);
}

/* The cue queue's blend amounts, read through a compound motion built the
   way a cue is. */
TEST(ActorCues, BlendCurves)
{
    DefPtr   Def = OneBoneDef();
    ActorPtr A(Actor_Create(Def.get()));
    Motion  *Base = Turn("base", 0.0f), *Top = Turn("top", HalfPi);
    // A full-strength base cue holding the bone at no rotation, so the top cue's amount shows
    // directly as a fraction of the quarter turn.
    ASSERT_EQ(Actor_CueMotion(A.get(), Base, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, nullptr), 0);
    /* Blend time 0 with blend to 0.5: a flat 0.5 at every time. */
    ASSERT_EQ(Actor_CueMotion(A.get(), Top, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, nullptr), 1);
    // The times include one before zero and one well past any blend, to show the amount stays 0.5
    // throughout when the blend time is 0.
    for (float Time : { -3.0f, 0.0f, 0.5f, 7.0f }) {
        ASSERT_EQ(Actor_TestStepCues(A.get(), Time), 1);
        Transform Expected;
        Transform_SetZRotation(&Expected, HalfPi * 0.5f);
        Vec3_Set(&Expected.T, 0, 1, 0);
        ExpectTransformNear(BoneOf(A.get(), "b"), Expected, 1e-4f);
    }
    // Removing the top cue leaves the base at index 0, so the next cue again gets index 1.
    Actor_RemoveLastCue(A.get());
    /* Blend from 0 to 1 over two seconds: halfway after one. */
    ASSERT_EQ(Actor_CueMotion(A.get(), Top, 1.0f, 0.0f, 2.0f, 0.0f, 1.0f, nullptr), 1);
    // One second into a two-second blend from 0 to 1 gives an amount of 0.5, and so half the
    // quarter turn, the same pose as above.
    ASSERT_EQ(Actor_TestStepCues(A.get(), 1.0f), 1);
    Transform Expected;
    Transform_SetZRotation(&Expected, HalfPi * 0.5f);
    Vec3_Set(&Expected.T, 0, 1, 0);
    ExpectTransformNear(BoneOf(A.get(), "b"), Expected, 1e-4f);
    Motion_Destroy(&Base);
    Motion_Destroy(&Top);
}

TEST(ActorCues, FadedCuesAndHiddenCuesAreDropped)
{
    DefPtr   Def = OneBoneDef();
    ActorPtr A(Actor_Create(Def.get()));
    Motion  *M = Turn("turn", HalfPi);
    /* Fades from 1 to 0 over half a second. */
    ASSERT_EQ(Actor_CueMotion(A.get(), M, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, nullptr), 0);
    // After 0.2 seconds the half-second fade is still running, so the cue stays.
    ASSERT_EQ(Actor_StepCues(A.get(), 0.2f), 1);
    EXPECT_EQ(Actor_GetCueCount(A.get()), 1);
    ASSERT_EQ(Actor_StepCues(A.get(), 1.0f), 1);
    EXPECT_EQ(Actor_GetCueCount(A.get()), 0) << "past the end of its fade";

    /* A cue under an opaque cue covering all its joints goes at the next step. */
    ASSERT_EQ(Actor_CueMotion(A.get(), M, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, nullptr), 0);
    ASSERT_EQ(Actor_CueMotion(A.get(), M, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, nullptr), 1);
    ASSERT_EQ(Actor_StepCues(A.get(), 0.1f), 1);
    EXPECT_EQ(Actor_GetCueCount(A.get()), 1);

    /* A half-transparent cue on top hides nothing. */
    ASSERT_EQ(Actor_CueMotion(A.get(), M, 1.0f, 0.0f, 0.0f, 0.0f, 0.5f, nullptr), 1);
    ASSERT_EQ(Actor_StepCues(A.get(), 0.1f), 1);
    EXPECT_EQ(Actor_GetCueCount(A.get()), 2);
    while (Actor_RemoveLastCue(A.get()))
        ;
    /* A cue that reaches no joint of this actor is dropped at once. */
    Motion *Elsewhere = Turn("elsewhere", 1.0f, "tail");
    ASSERT_EQ(Actor_CueMotion(A.get(), Elsewhere, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, nullptr), 0);
    ASSERT_EQ(Actor_StepCues(A.get(), 0.1f), 1);
    EXPECT_EQ(Actor_GetCueCount(A.get()), 0);
    Motion_Destroy(&Elsewhere);
    Motion_Destroy(&M);
}

TEST(ActorCues, OpaqueCueOverPartOfTheBodyKeepsTheOneBelow)
{
    DefPtr   Def = Figure();
    ActorPtr A(Actor_Create(Def.get()));
    Motion  *Walk = ActorDef_GetMotionByName(Def.get(), "walk"), *Wave = ActorDef_GetMotionByName(Def.get(), "wave");
    // Walk and wave are both queued at full strength with no blend. The stepped pose is then
    // compared with direct samples at 0.25, the time one step of 0.25 from the start reaches.
    ASSERT_EQ(Actor_CueMotion(A.get(), Walk, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, nullptr), 0);
    ASSERT_EQ(Actor_CueMotion(A.get(), Wave, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, nullptr), 1);
    ASSERT_EQ(Actor_StepCues(A.get(), 0.25f), 1);
    EXPECT_EQ(Actor_GetCueCount(A.get()), 2) << "the walk still moves the legs";
    /* The arm follows the wave, the legs the walk. */
    Transform WaveArm, WalkThigh;
    Motion_SampleTransformByName(Wave, "arm_r", 0.25f, &WaveArm);
    Motion_SampleTransformByName(Walk, "thigh_l", 0.25f, &WalkThigh);
    Transform Local;
    Pose_GetJointLocalTransform(Actor_GetPose(A.get()), 5, &Local);
    ExpectTransformNear(Local, WaveArm, 1e-4f);
    Pose_GetJointLocalTransform(Actor_GetPose(A.get()), 7, &Local);
    ExpectTransformNear(Local, WalkThigh, 1e-4f);
}

TEST(ActorCues, StepsReportTheEventsTheyPassed)
{
    DefPtr   Def = Figure();
    ActorPtr A(Actor_Create(Def.get()));
    ASSERT_EQ(Actor_CueMotion(A.get(), ActorDef_GetMotionByName(Def.get(), "walk"), 1.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                              nullptr),
              0);
    // Both step events of the walk fall within its first 0.6 seconds. The loop drains the queue
    // until Actor_GetNextCueEvent returns 0.
    ASSERT_EQ(Actor_StepCues(A.get(), 0.6f), 1);
    std::vector<std::string> Events;
    float                    Time;
    const char              *String;
    while (Actor_GetNextCueEvent(A.get(), &Time, &String))
        Events.push_back(String);
    EXPECT_EQ(Events, (std::vector<std::string>{ "step_left", "step_right" }));
    ASSERT_EQ(Actor_StepCues(A.get(), 0.2f), 1);
    // The next step covers only 0.6 to 0.8, and the queue was already emptied, so nothing is
    // returned.
    EXPECT_EQ(Actor_GetNextCueEvent(A.get(), &Time, &String), 0) << "0.6 to 0.8 holds no event";
}

TEST(ActorCues, StepForBonePosesItsChainOnly)
{
    DefPtr   Def = Figure();
    ActorPtr A(Actor_Create(Def.get()));
    Motion  *Walk = ActorDef_GetMotionByName(Def.get(), "walk");
    ASSERT_EQ(Actor_CueMotion(A.get(), Walk, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, nullptr), 0);
    // Poses only the chain leading to "shin_l". The second call passes no bone change and a zero
    // step.
    ASSERT_EQ(Actor_StepCuesForBone(A.get(), "shin_l", 0.25f), 1);
    ASSERT_EQ(Actor_StepCuesForBone(A.get(), "shin_l", 0.0f), 1) << "the name is remembered";
    Transform Local, Expected;
    Pose_GetJointLocalTransform(Actor_GetPose(A.get()), 7, &Local);
    Motion_SampleTransformByName(Walk, "thigh_l", 0.25f, &Expected);
    ExpectTransformNear(Local, Expected, 1e-4f);
    // This joint is off the chain, so it must still hold the identity it had when the instance was
    // created.
    Pose_GetJointLocalTransform(Actor_GetPose(A.get()), 9, &Local);
    Transform Identity;
    Transform_SetIdentity(&Identity);
    /* The right thigh is not on the chain. */
    ExpectTransformNear(Local, Identity);
    ErrorLog_Clear();
    // An unknown bone name fails and logs -1.
    EXPECT_EQ(Actor_StepCuesForBone(A.get(), "tail", 0.1f), 0);
    EXPECT_TRUE(Logged(-1));
}

TEST(ActorCues, NudgeMovesBaseTransforms)
{
    DefPtr    Def = OneBoneDef();
    ActorPtr  A(Actor_Create(Def.get()));
    Motion   *M = Turn("turn", 0.0f);
    Transform Base, Nudge;
    Transform_SetTranslation(&Base, 1, 0, 0);
    Transform_SetTranslation(&Nudge, 0, 0, 3);
    // The cue's base transform puts the root at (1, 0, 0), and the motion adds no rotation.
    ASSERT_EQ(Actor_CueMotion(A.get(), M, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, &Base), 0);
    // The nudge adds (0, 0, 3) to the queued cues' base, so after a zero step the root is at (1,
    // 0, 3).
    ASSERT_EQ(Actor_NudgeCues(A.get(), &Nudge), 1);
    ASSERT_EQ(Actor_StepCues(A.get(), 0.0f), 1);
    ExpectVecNear(BoneOf(A.get(), nullptr).T, 1, 0, 3);
    Motion_Destroy(&M);
}

} // namespace

namespace {

/* The example actors the build wrote with lantern-actorgen. */
TEST(ActorFile, ExampleActorsReadAndPose)
{
    int Read = 0;
    for (const char *Name : { "walker.actr", "guard.actr" }) {
        // The directory comes from the LANTERN_EXAMPLE_ACTORS build definition. An empty read
        // means the file is missing, and the loop stops there.
        Bytes File = ReadWholeFile(std::string(LANTERN_EXAMPLE_ACTORS) + "/" + Name);
        ASSERT_FALSE(File.empty()) << Name;
        DefPtr Def(ReadDef(File));
        ASSERT_NE(Def, nullptr) << Name;
        EXPECT_EQ(Body_GetBoneCount(ActorDef_GetBody(Def.get())), ACTORGEN_FIGURE_BONES);
        Motion *Walk = ActorDef_GetMotionByName(Def.get(), "walk");
        ASSERT_NE(Walk, nullptr) << Name;
        ActorPtr A(Actor_Create(Def.get()));
        // A 0.2-second blend from 0 to 1 has finished by the time the 0.5-second step ends, so the
        // box is measured on a fully walking figure.
        ASSERT_EQ(Actor_CueMotion(A.get(), Walk, 1.0f, 0.0f, 0.2f, 0.0f, 1.0f, nullptr), 0);
        ASSERT_EQ(Actor_StepCues(A.get(), 0.5f), 1);
        Box3 Box;
        ASSERT_EQ(Actor_GetDynamicExtBox(A.get(), &Box), 1);
        EXPECT_GT(Box.Max.Y - Box.Min.Y, 1.5f) << "a standing figure";
        EXPECT_LT(Box.Min.Y, 0.2f) << "feet near the ground";
        Read++;
    }
    // The ASSERTs end the test early on any failure, so this count confirms that both files got
    // through every check.
    EXPECT_EQ(Read, 2);
}

} // namespace

namespace {

TEST(ActorDef, MotionCountStopsAt65535)
{
    DefPtr  Def(ActorDef_Create());
    Motion *M = Turn("shared", 0.1f);
    // Each add is preceded by Motion_AddRef, so every entry gets a reference of its own. The test
    // keeps the original reference and drops it at the end.
    for (int32_t I = 0; I < ACTOR_MOTION_MAX; I++) {
        Motion_AddRef(M);
        ASSERT_EQ(ActorDef_AddMotion(Def.get(), M, nullptr), 1) << I;
    }
    ErrorLog_Clear();
    // Once the count reaches ACTOR_MOTION_MAX, one more add fails, logs 113 and leaves the count
    // unchanged.
    EXPECT_EQ(ActorDef_AddMotion(Def.get(), M, nullptr), 0);
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ 113 });
    EXPECT_EQ(ActorDef_GetMotionCount(Def.get()), ACTOR_MOTION_MAX);
    Motion_Destroy(&M);
}

TEST(ActorFile, WritersReportFilesThatCannotTakeThem)
{
    DefPtr Def = OneBoneDef();
    // Sixty-four zero bytes opened through OpenMemory make the target that both writers must
    // report failure on.
    Bytes  Some(64, 0);
    struct Case {
        const char *What;
        int32_t     Code;
    } Cases[] = { { "body", 99 }, { "actor", 116 } };
    for (const Case &C : Cases) {
        VFSFile *ReadOnly = OpenMemory(Some);
        ErrorLog_Clear();
        // Choosing the writer by its expected code: 99 calls the body writer and expects code 99,
        // while the full definition writer must log 116.
        int Written = C.Code == 99 ? Body_Write(ActorDef_GetBody(Def.get()), ReadOnly)
                                   : ActorDef_Write(Def.get(), ReadOnly);
        EXPECT_EQ(Written, 0) << C.What;
        EXPECT_TRUE(Logged(C.Code)) << C.What;
        VFS_Close(ReadOnly);
    }
}

} // namespace
