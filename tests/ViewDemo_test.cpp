/*
 * lantern-view's demo files and scripts: written and read back exactly,
 * refused with the line at fault, scripts laid out in frames, the
 * measures of a replay, the shipped demos made by their scripts, and
 * where a level's demo is found.
 */
#include "ViewDemo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

/* A directory of its own for a test, removed after it. */
struct ScratchDirectory {
    // The created directory's path, which every Path call prefixes and the destructor removes with
    // all its contents.
    std::string Dir;
    ScratchDirectory()
    {
        char Template[] = "/tmp/view-demo-XXXXXX";
        // mkdtemp replaces the X's in Template in place and returns it on success, so Dir copies
        // the new directory's name.
        Dir = mkdtemp(Template) ? Template : "/tmp";
    }
    ~ScratchDirectory() { std::filesystem::remove_all(Dir); }
    std::string Path(const std::string &Name) const { return Dir + "/" + Name; }
};

// The values test an exact round trip: a negative zero, a tiny 1e-7, a large 123456.78, float
// forms of pi, every mix of door and light, and a repeated time of 0.1, which shows that equal
// times are accepted.
ViewDemo Sample()
{
    ViewDemo D;
    D.Level = "showcase.lbsp";
    D.Frames = {
        { 0, -576, 66, -0.0f, -1.5707964f, 0, VIEW_DEMO_LIGHT },
        { 1.0 / 30, -575.25f, 66.125f, 1e-7f, 3.1415927f, -0.3f, 0 },
        { 0.1, 123456.78f, -9.5e-3f, 42, 6.2831855f, 1.25f, VIEW_DEMO_DOOR | VIEW_DEMO_LIGHT },
        { 0.1, 1, 2, 3, 4, 5, VIEW_DEMO_DOOR },     /* a frame in no time at all */
    };
    return D;
}

// The comparison is exact, not approximate, so the text form must keep every float and double
// unchanged; == treats -0.0f and 0.0f as equal, so the sign of zero is checked only by comparing
// the formatted text.
bool Same(const ViewDemoFrame &A, const ViewDemoFrame &B)
{
    return A.Seconds == B.Seconds && A.X == B.X && A.Y == B.Y && A.Z == B.Z && A.Yaw == B.Yaw && A.Pitch == B.Pitch &&
           A.Actions == B.Actions;
}

TEST(ViewDemo, WrittenAndReadBackExactly)
{
    ViewDemo    D = Sample(), Back;
    std::string Text = ViewDemo_Format(&D), Error;
    ASSERT_EQ(ViewDemo_Parse(Text.data(), Text.size(), &Back, &Error), 1) << Error << "\n" << Text;
    EXPECT_EQ(Back.Level, D.Level);
    ASSERT_EQ(Back.Frames.size(), D.Frames.size());
    for (size_t I = 0; I < D.Frames.size(); I++)
        EXPECT_TRUE(Same(Back.Frames[I], D.Frames[I])) << I;
    // Formatting the parsed demo again gives the same text, so formatting and parsing undo each
    // other both ways.
    EXPECT_EQ(ViewDemo_Format(&Back), Text);

    ScratchDirectory Dir;
    std::string      Path = Dir.Path("a.demo");
    ASSERT_EQ(ViewDemo_Save(Path.c_str(), &D, &Error), 1) << Error;
    ASSERT_EQ(ViewDemo_Load(Path.c_str(), &Back, &Error), 1) << Error;
    EXPECT_EQ(ViewDemo_Format(&Back), Text);
    // A directory that does not exist makes Save return 0 with the path in the message.
    EXPECT_EQ(ViewDemo_Save("/nonexistent/a.demo", &D, &Error), 0);
    EXPECT_NE(Error.find("/nonexistent/a.demo"), std::string::npos) << Error;
    /* an endless file is refused at the size limit, not read to its end */
    EXPECT_EQ(ViewDemo_Load("/dev/zero", &Back, &Error), 0);
    EXPECT_NE(Error.find("larger than 256 MiB"), std::string::npos) << Error;
}

TEST(ViewDemo, CommentsBlankLinesAndCarriageReturnsAreAllowed)
{
    // Comment and blank lines may come before the header, fields may be split by tabs or several
    // spaces, "-" means no actions and "ld" means door and light; with no level line, Level stays
    // empty.
    const char Text[] = "# made by hand\r\nLANTERN-DEMO 1\r\n\r\n  # a note\nframe 0 1 2 3 0.5 -0.25 -\n"
                        "\tframe   0.5 1 2 3 0.5 -0.25 ld\n";
    ViewDemo    D;
    std::string Error;
    ASSERT_EQ(ViewDemo_Parse(Text, sizeof(Text) - 1, &D, &Error), 1) << Error;
    ASSERT_EQ(D.Frames.size(), 2u);
    EXPECT_EQ(D.Frames[1].Actions, VIEW_DEMO_DOOR | VIEW_DEMO_LIGHT);
    EXPECT_EQ(D.Frames[1].Seconds, 0.5);
    EXPECT_TRUE(D.Level.empty());
}

TEST(ViewDemo, MistakesAreRefusedWithTheirLine)
{
    const struct {
        const char *Text, *Message;
    } Cases[] = {
        { "", "not a demo" },
        { "LANTERN-DEMO\nframe 0 0 0 0 0 0 -\n", "not a demo" },
        { "LANTERN-DEMO 2\nframe 0 0 0 0 0 0 -\n", "line 1: demo version 2" },
        { "LANTERN-DEMO 1\n", "no frames" },
        { "LANTERN-DEMO 1\nlevel a.lbsp\n", "no frames" },
        { "LANTERN-DEMO 1\nframe 0 0 0 0 0 0\n", "line 2: a frame is" },
        { "LANTERN-DEMO 1\nframe 0 0 0 0 0 0 - extra\n", "line 2: a frame is" },
        { "LANTERN-DEMO 1\nframe 0 0,5 0 0 0 0 -\n", "line 2: a frame is" },
        { "LANTERN-DEMO 1\nframe 0 nan 0 0 0 0 -\n", "line 2: a frame is" },
        { "LANTERN-DEMO 1\nframe 0 1e39 0 0 0 0 -\n", "line 2: a frame is" },
        { "LANTERN-DEMO 1\nframe 0 0 0 0 0 0 x\n", "line 2: a frame is" },
        { "LANTERN-DEMO 1\nframe 0 0 0 0 0 0 dd\n", "line 2: a frame is" },
        { "LANTERN-DEMO 1\n\nframe 1 0 0 0 0 0 -\nframe 0.5 0 0 0 0 0 -\n", "line 4: the time goes back" },
        { "LANTERN-DEMO 1\nframe -1 0 0 0 0 0 -\n", "line 2: the time goes back" },
        { "LANTERN-DEMO 1\nwalk 0 0 0\n", "line 2: \"walk\" is neither" },
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Text);
        ViewDemo    D;
        std::string Error;
        EXPECT_EQ(ViewDemo_Parse(C.Text, strlen(C.Text), &D, &Error), 0);
        EXPECT_NE(Error.find(C.Message), std::string::npos) << Error;
    }
}

TEST(ViewDemo, ScriptsBecomeFramesAtThirtyASecond)
{
    // Each line holds a duration and then keys: 1 s of w and shift, 0.1 s of e, l and left, then
    // 0.5 s with no keys.
    const char Text[] = "# walk, open, wait\n1 w shift\n0.1 e l left\n0.5\n";
    std::vector<ViewScriptLine> Lines;
    std::string                 Error;
    ASSERT_EQ(ViewScript_Parse(Text, sizeof(Text) - 1, &Lines, &Error), 1) << Error;
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0].Keys, VIEW_KEY_FORWARD | VIEW_KEY_RUN);
    std::vector<uint32_t> Frames = ViewScript_Frames(Lines);
    // At 30 frames a second, 1 s gives 30 frames, 0.1 s gives 3 and 0.5 s gives 15, so 48 in all.
    ASSERT_EQ(Frames.size(), 30u + 3u + 15u);
    EXPECT_EQ(Frames[29], VIEW_KEY_FORWARD | VIEW_KEY_RUN);
    // Frame 30 is the first frame of the second line, where e and l are pressed once; frame 33
    // starts the third line, which has no keys.
    EXPECT_EQ(Frames[30], VIEW_KEY_USE | VIEW_KEY_LIGHT | VIEW_KEY_TURN_LEFT) << "pressed in the line's first frame";
    EXPECT_EQ(Frames[31], VIEW_KEY_TURN_LEFT) << "and held keys only after";
    EXPECT_EQ(Frames[33], 0u);

    for (const char *Bad : { "w\n", "1 jump\n", "-1 w\n", "1e9 w\n" }) {
        SCOPED_TRACE(Bad);
        EXPECT_EQ(ViewScript_Parse(Bad, strlen(Bad), &Lines, &Error), 0);
        EXPECT_NE(Error.find("line 1"), std::string::npos) << Error;
    }
}

TEST(ViewDemo, MeasuresOfAReplay)
{
    // 199 frames of 0.01 s plus 0.1 s and 0.05 s make 201 frames in 2.14 s; the slowest is 100 ms,
    // and the slowest 1% is the 2 slowest frames, 0.15 s, giving 2 / 0.15 ≈ 13.3 fps.
    std::vector<double> Times(199, 0.01);
    Times.push_back(0.1);
    Times.push_back(0.05);
    ViewDemoTiming T = ViewDemo_Measure(Times);
    EXPECT_EQ(T.Frames, 201);
    EXPECT_NEAR(T.Seconds, 2.14, 1e-9);
    EXPECT_NEAR(T.AverageFps, 201 / 2.14, 1e-9);
    EXPECT_NEAR(T.SlowestMs, 100, 1e-9);
    EXPECT_NEAR(T.LowFps, 2 / 0.15, 1e-9) << "the slowest 1%: two frames of 201";
    EXPECT_EQ(ViewDemo_Measure({}).Frames, 0);
}

/* Each example level's demo reads, and has the frames its script makes. */
TEST(ViewDemo, TheShippedDemosAreTheirScripts)
{
    // Each demo's level is named after the file, and its frame count matches the frames its script
    // makes.
    for (const char *Name : { "showcase", "tworooms", "boxroom" }) {
        SCOPED_TRACE(Name);
        std::string Base = std::string(LANTERN_DEMOS_DIR) + "/" + Name, Error;
        ViewDemo    D;
        ASSERT_EQ(ViewDemo_Load((Base + ".demo").c_str(), &D, &Error), 1) << Error;
        EXPECT_EQ(D.Level, std::string(Name) + ".lbsp");
        std::vector<ViewScriptLine> Lines;
        ASSERT_EQ(ViewScript_Load((Base + ".script").c_str(), &Lines, &Error), 1) << Error;
        EXPECT_EQ(D.Frames.size(), ViewScript_Frames(Lines).size());
        EXPECT_EQ(D.Frames.front().Actions, VIEW_DEMO_LIGHT) << "the light is carried from the start";
    }
}

TEST(ViewDemo, ALevelsDemoBesideItOrInTheDemosDirectory)
{
    ScratchDirectory Dir;
    ASSERT_EQ(mkdir(Dir.Path("maps").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(Dir.Path("demos").c_str(), 0777), 0);
    std::ofstream(Dir.Path("demos/a.demo")) << "x";
    std::ofstream(Dir.Path("maps/b.demo")) << "x";
    // A level's demo is found in the demos directory beside the level's own directory, as a path
    // through "..", or next to the level itself; with neither, the result is an empty string.
    EXPECT_EQ(ViewDemo_ForLevel(Dir.Path("maps/a.lbsp")), Dir.Path("maps/../demos/a.demo"));
    EXPECT_EQ(ViewDemo_ForLevel(Dir.Path("maps/b.lbsp")), Dir.Path("maps/b.demo"));
    EXPECT_EQ(ViewDemo_ForLevel(Dir.Path("maps/c.lbsp")), "");
}

} // namespace
