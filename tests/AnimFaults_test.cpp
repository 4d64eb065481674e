/*
 * Motions played and written as games use them: events of a motion cued
 * twice or looped fire once per cue and per cycle; the text forms refuse
 * what their readers would not take back, and key times survive a round
 * trip.
 */
#include "Actor/Motion.h"
#include "Actor/Path.h"
#include "Actor/TKEvents.h"
#include "AnimTestSupport.h"

#include <math.h>
#include <string>

namespace {

class AnimFaults : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override { VFS_ReleaseRegistry(); }
};

/* ---------------------------------------------------------------- events */

/* A leaf with one path keyed at 0 and 1 (looped or not) and events at the
   given times. */
Motion *LeafWithEvents(bool Looped, std::initializer_list<std::pair<float, const char *>> Events)
{
    Motion *M = Motion_Create(1);
    Path   *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, Looped ? 1 : 0);
    for (float Time : { 0.0f, 1.0f }) {
        Transform X;
        Transform_SetYRotation(&X, Time);
        EXPECT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, Time, &X));
    }
    EXPECT_TRUE(Motion_AddPath(M, P, "root", nullptr));
    Path_Destroy(&P);
    for (const auto &E : Events)
        EXPECT_TRUE(Motion_InsertEvent(M, E.first, E.second));
    return M;
}

/* Every event from Start to before End, one window a step. */
std::string Fired(Motion *M, float Start, float End, float Step)
{
    std::string Seen;
    int         Steps = (int)lroundf((End - Start) / Step);
    for (int K = 0; K < Steps; K++) {
        Motion_SetupEventIterator(M, Start + (float)K * Step, Start + (float)(K + 1) * Step);
        float       Time;
        const char *String;
        while (Motion_GetNextEvent(M, &Time, &String))
            Seen += std::string(String) + " ";
    }
    return Seen;
}

std::string Repeat(const std::string &Text, int Times)
{
    std::string Out;
    for (int I = 0; I < Times; I++)
        Out += Text;
    return Out;
}

TEST_F(AnimFaults, AMotionCuedTwiceFiresTheEventsOfBothCues)
{
    Motion *A = LeafWithEvents(false, { { 0.25f, "a" }, { 0.75f, "b" } });
    Motion *C = Motion_Create(1);
    /* the same motion cued at 0 and at 0.5 */
    ASSERT_TRUE(Motion_AddSubMotion(C, A, 1, 0.0f, 0, 1, 1, 1, nullptr, nullptr));
    ASSERT_TRUE(Motion_AddSubMotion(C, A, 1, 0.5f, 0, 1, 1, 1, nullptr, nullptr));
    const struct {
        float       Step;
        const char *Expected;
    } Cases[] = {
        { 2.0f, "a b a b " },           /* one window: the first cue's, then the second's */
        { 0.125f, "a b a b " },         /* a at 0.25, b and a at 0.75, b at 1.25 */
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(Case.Step);
        EXPECT_EQ(Fired(C, 0.0f, 2.0f, Case.Step), Case.Expected);
    }
    Motion_Destroy(&C);
    Motion_Destroy(&A);
}

/* The example walker's steps: a one-second looped walk with a step at 0
   and at 0.5 fires 16 steps in 8 seconds, played on its own or as a cue,
   in one window or frame by frame; a motion that does not loop fires its
   events once. */
TEST_F(AnimFaults, ALoopedMotionFiresItsEventsEveryCycle)
{
    const struct {
        bool  Looped;
        bool  Cued;
        float Step;
        int   Cycles;
    } Cases[] = {
        { true, false, 8.0f, 8 },  { true, false, 0.1f, 8 },    { true, true, 8.0f, 8 },
        { true, true, 1.0f / 30.0f, 8 }, { false, true, 0.1f, 1 }, { false, false, 8.0f, 1 },
    };
    for (const auto &Case : Cases) {
        SCOPED_TRACE(testing::Message() << (Case.Looped ? "looped" : "once") << (Case.Cued ? " cued" : " alone")
                                        << " step " << Case.Step);
        Motion *Walk = LeafWithEvents(Case.Looped, { { 0.0f, "left" }, { 0.5f, "right" } });
        Motion *C    = Motion_Create(1);
        ASSERT_TRUE(Motion_AddSubMotion(C, Walk, 1, 0.0f, 0, 1, 1, 1, nullptr, nullptr));
        EXPECT_EQ(Fired(Case.Cued ? C : Walk, 0.0f, 8.0f, Case.Step), Repeat("left right ", Case.Cycles));
        Motion_Destroy(&C);
        Motion_Destroy(&Walk);
    }
}

/* ---------------------------------------------------------------- text forms */

TEST_F(AnimFaults, TheEventTextFormWritesOnlyWhatItReadsBack)
{
    const struct {
        int  Events;
        int  Length;    /* characters per event */
        bool Fits;
    } Cases[] = {
        { 1, 200, true }, { 4, 62, true }, { 2, 200, false }, { 5, 60, false }, { 1, 255, false },
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(testing::Message() << C.Events << " events of " << C.Length);
        Motion *M = Motion_Create(0);
        Path   *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
        ASSERT_TRUE(Motion_AddPath(M, P, "root", nullptr));
        Path_Destroy(&P);
        for (int I = 0; I < C.Events; I++)
            ASSERT_TRUE(Motion_InsertEvent(M, (float)I, std::string((size_t)C.Length, (char)('a' + I)).c_str()));
        bool  Written = false;
        Bytes Data    = WriteToMemory([&](VFSFile *F) { return Motion_WriteText(M, F); }, &Written);
        EXPECT_EQ(Written, C.Fits);
        if (Written) {
            Motion *Back = ReadFromMemory(Motion_Read, Data);
            EXPECT_NE(Back, nullptr) << "what is written reads back";
            Motion_Destroy(&Back);
        } else {
            EXPECT_TRUE(Logged(72));
        }
        /* the binary form has no such limit */
        Bytes Binary = WriteToMemory([&](VFSFile *F) { return Motion_WriteBinary(M, F); });
        Motion *Back = ReadFromMemory(Motion_Read, Binary);
        ASSERT_NE(Back, nullptr);
        float First, Last;
        EXPECT_TRUE(Motion_GetEventExtents(Back, &First, &Last));
        EXPECT_EQ(Last, (float)(C.Events - 1));
        Motion_Destroy(&Back);
        Motion_Destroy(&M);
        ErrorLog_Clear();
    }
}

/* Key times of 1,000 keys whose gaps each differ from the first by less
   than the uniform tolerance but add up: every time comes back in both
   forms (they would drift by 0.09 s if stored as a start and a step). */
TEST_F(AnimFaults, NearlyEvenKeyTimesSurviveARoundTrip)
{
    const struct {
        const char *Name;
        float       Extra;      /* added to every gap after the first */
    } Cases[] = { { "drifting", 0.00009f }, { "even", 0.0f } };
    for (const auto &C : Cases) {
        Path *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
        std::vector<float> Times;
        float Time = 0.0f;
        for (int I = 0; I < 1000; I++) {
            Transform X;
            Transform_SetYRotation(&X, 0.001f * (float)I);
            X.T = { (float)I, 0.0f, 0.0f };
            ASSERT_TRUE(Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, Time, &X));
            Times.push_back(Time);
            Time += 0.1f + (I > 0 ? C.Extra : 0.0f);
        }
        for (int Text = 0; Text < 2; Text++) {
            SCOPED_TRACE(testing::Message() << C.Name << (Text ? " text" : " binary"));
            Bytes Data = WriteToMemory([&](VFSFile *F) { return Text ? Path_WriteText(P, F) : Path_WriteBinary(P, F); });
            ASSERT_FALSE(Data.empty());
            Path *Back = ReadFromMemory(Path_Read, Data);
            ASSERT_NE(Back, nullptr);
            for (int32_t Channel : { PATH_ROTATION, PATH_TRANSLATION }) {
                ASSERT_EQ(Path_GetKeyframeCount(Back, Channel), 1000);
                float     Worst = 0.0f;
                Transform X;
                for (int32_t I = 0; I < 1000; I++) {
                    float Read;
                    ASSERT_TRUE(Path_GetKeyframe(Back, I, Channel, &Read, &X));
                    Worst = fmaxf(Worst, fabsf(Read - Times[(size_t)I]));
                }
                EXPECT_LE(Worst, 0.0002f) << "channel " << Channel;
            }
            Path_Destroy(&Back);
        }
        Path_Destroy(&P);
    }
}

} // namespace
