/*
 * Demos with lantern-view itself on the X server and the real OpenGL
 * driver: a script played and recorded, the demo replayed twice with the
 * same pictures, what --timedemo prints, and --frames following the
 * level's shipped demo.
 */
#include "FinchHarness.h"
#include "ViewDemo.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

/* The programs started one after the other always find the X server. */
[[maybe_unused]] const bool Held = HoldXServer();

/* A program directory with the program, the driver and settings for an
   800x600 window. */
class ViewRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(symlink(LANTERN_VIEW, Scratch.Path("lantern-view").c_str()), 0);
        ASSERT_EQ(symlink(FINCH_DLL, Scratch.Path("Finch.dll").c_str()), 0);
        std::ofstream(Scratch.Path("D3D24.ini")) << "32\n16\n";
        std::ofstream(Scratch.Path("Fablecraft.ini")) << "Width=800\nHeight=600\nFullScreen=false\nDriver=opengl\n";
    }

    Outcome Start(const std::string &Arguments)
    {
        std::string Command =
            "ASAN_OPTIONS=detect_leaks=0 " + Scratch.Path("lantern-view") + " " + Arguments + " --no-logo 2>&1";
        return RunCommand(Command);
    }

    std::string Path(const std::string &Name) const { return Scratch.Path(Name); }

    ScratchDirectory Scratch;
};

std::string ReadAll(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

bool Has(const Outcome &R, const std::string &Text)
{
    return R.Output.find(Text) != std::string::npos;
}

const std::string Level = std::string(LANTERN_LEVELS_DIR) + "/showcase.lbsp";

/* Recorded from a script, the demo is the one shipped; replayed twice it
   draws the same pictures byte for byte. */
TEST_F(ViewRun, AScriptsDemoReplaysToTheSamePictures)
{
    std::string Script = std::string(LANTERN_DEMOS_DIR) + "/showcase.script";
    Outcome     R = Start(Level + " --script " + Script + " --record " + Path("made.demo"));
    ASSERT_EQ(R.Code, 0) << R.Output;
    EXPECT_TRUE(Has(R, "Demo: 439 frames written to")) << R.Output;
    /* the script makes the shipped demo: the same frames and actions, the
       same way through the level (to within what a change in how boxes
       stop at surfaces moves it) */
    ViewDemo    Made, Shipped;
    std::string Error;
    ASSERT_EQ(ViewDemo_Load(Path("made.demo").c_str(), &Made, &Error), 1) << Error;
    ASSERT_EQ(ViewDemo_Load((std::string(LANTERN_DEMOS_DIR) + "/showcase.demo").c_str(), &Shipped, &Error), 1)
        << Error;
    ASSERT_EQ(Made.Frames.size(), Shipped.Frames.size());
    for (size_t I = 0; I < Made.Frames.size(); I++) {
        const ViewDemoFrame &A = Made.Frames[I], &B = Shipped.Frames[I];
        EXPECT_EQ(A.Actions, B.Actions) << "frame " << I;
        EXPECT_NEAR(A.Seconds, B.Seconds, 1e-9) << "frame " << I;
        EXPECT_LT(fabsf(A.X - B.X) + fabsf(A.Y - B.Y) + fabsf(A.Z - B.Z), 2.0f) << "frame " << I;
        EXPECT_NEAR(A.Yaw, B.Yaw, 1e-4) << "frame " << I;
    }

    for (const char *Run : { "one", "two" }) {
        R = Start(Level + " --timedemo " + Path("made.demo") + " --shots " + Path(Run));
        ASSERT_EQ(R.Code, 0) << R.Output;
        EXPECT_TRUE(Has(R, "Timedemo: 439 frames in ")) << R.Output;
        EXPECT_TRUE(Has(R, "frames per second average at 800x600; slowest frame ")) << R.Output;
        EXPECT_TRUE(Has(R, " ms; 1% low ")) << R.Output;
        EXPECT_TRUE(Has(R, "Averages a frame: faces ")) << R.Output;
        EXPECT_TRUE(Has(R, "Screenshots: 8 in")) << R.Output;
    }
    int Shots = 0;
    for (const auto &Entry : std::filesystem::directory_iterator(Path("one"))) {
        std::string Name = Entry.path().filename().string();
        std::string One = ReadAll(Path("one/") + Name), Two = ReadAll(Path("two/") + Name);
        EXPECT_GT(One.size(), 800u * 600u * 3u) << Name;
        EXPECT_TRUE(One == Two) << Name << " differs between the two replays";
        Shots++;
    }
    EXPECT_EQ(Shots, 8);
}

/* A run without a person follows the level's demo, as many frames as asked. */
TEST_F(ViewRun, FramesFollowTheLevelsDemo)
{
    Outcome R = Start(Level + " --frames 30");
    ASSERT_EQ(R.Code, 0) << R.Output;
    EXPECT_TRUE(Has(R, "Following the level's demo ")) << R.Output;
    EXPECT_TRUE(Has(R, "showcase.demo")) << R.Output;
    EXPECT_TRUE(Has(R, "Frames: 30 in ")) << R.Output;
    EXPECT_TRUE(Has(R, "Timedemo: 30 frames in ")) << R.Output;
}

TEST_F(ViewRun, ADemoItCannotReadIsNamed)
{
    std::ofstream(Path("bad.demo")) << "LANTERN-DEMO 1\nframe 0 1 2\n";
    Outcome R = Start(Level + " --timedemo " + Path("bad.demo"));
    EXPECT_EQ(R.Code, 1) << R.Output;
    EXPECT_TRUE(Has(R, "bad.demo: line 2: a frame is")) << R.Output;
    R = Start(Level + " --timedemo " + Path("bad.demo") + " --frames 3");
    EXPECT_EQ(R.Code, 2) << R.Output;
}

} // namespace
