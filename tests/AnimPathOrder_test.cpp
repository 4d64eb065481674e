/*
 * The older text form of paths names a channel's interpolation before its
 * key list is made: a type that comes after the list would describe keys
 * of another size than those the list holds, so it is refused.
 */
#include "Actor/Path.h"
#include "AnimTestSupport.h"

namespace {

class AnimPathOrder : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override { VFS_ReleaseRegistry(); }
};

TEST_F(AnimPathOrder, AnInterpolationTypeAfterTheKeyListIsRefused)
{
    const struct {
        const char *What;
        const char *Text;
    } Cases[] = {
        { "rotation: linear keys, then squad",
          "PATH 0.F0\nLooped 0\nRotation 1\nCHNL 0.F0\nInterpolationType 0\nStartTime 0\nKeyList 2\n"
          "InterpolationType 3\n0.0\nQKFQ1 0 0 0 1 0 0 0\n1.0\nQKFQ0.8 0 0.6 0 1 0 0 0\nTranslation 0\n" },
        { "translation: linear keys, then hermite",
          "PATH 0.F0\nLooped 0\nRotation 0\nTranslation 1\nCHNL 0.F0\nInterpolationType 0\nStartTime 0\nKeyList 2\n"
          "InterpolationType 1\n0\nVKFH0 0 0 9 9 9 9 9 9\n2\nVKFH2 0 0 9 9 9 9 9 9\n" },
    };
    for (const auto &C : Cases) {
        ErrorLog_Clear();
        Path *P = ReadFromMemory(Path_Read, AsBytes(C.Text));
        if (P) {
            /* what the damaged file did: sampling wrote past the keys */
            Quat Q;
            Vec3 V;
            Path_Sample(P, 0.5f, &Q, &V);
            Path_Destroy(&P);
            ADD_FAILURE() << C.What << ": read";
            continue;
        }
        EXPECT_TRUE(Logged(63)) << C.What;
    }
    /* the same type before the list reads as always */
    Path *P = ReadFromMemory(Path_Read, AsBytes("PATH 0.F0\nLooped 0\nRotation 0\nTranslation 1\nCHNL 0.F0\n"
                                                "InterpolationType 1\nStartTime 0\nEndTime 2\nKeyList 2\n"
                                                "0\nVKFH0 0 0 9 9 9 9 9 9\n2\nVKFH2 0 0 9 9 9 9 9 9\n"));
    ASSERT_NE(P, nullptr);
    Quat Q;
    Vec3 V;
    EXPECT_TRUE(Path_Sample(P, 1.0f, &Q, &V));
    Path_Destroy(&P);
}

}
