/*
 * lantern-view as a player or a machine runs it, on the X server with the
 * real OpenGL driver: every example level flown without a person with its
 * screenshots read back, the settings files as the setup program leaves
 * them (or does not), an actor placed in a level, and files it cannot
 * read.
 *
 * Each run gets a program directory of its own: links to the program and
 * the driver, and the settings files of the case.  The program finds its
 * settings and drivers where it was started from, and its example levels
 * beside its own file.
 */
#include "FinchHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

/* after the test framework, whose names the X headers' macros would take */
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

/* The X server starts afresh whenever its last client leaves, and a
   program connecting meanwhile finds no server: this test holds a
   connection for as long as it runs, so the programs it starts one after
   the other always find one. */
[[maybe_unused]] const bool Held = HoldXServer();

/* A program directory: the program and the driver linked in, settings
   files written on demand. */
class ProgramDir {
public:
    ProgramDir()
    {
        EXPECT_EQ(symlink(LANTERN_VIEW, Scratch.Path("lantern-view").c_str()), 0);
        EXPECT_EQ(symlink(FINCH_DLL, Scratch.Path("Finch.dll").c_str()), 0);
    }
    void Write(const std::string &Name, const std::string &Content)
    {
        std::ofstream(Scratch.Path(Name), std::ios::binary) << Content;
    }
    std::string Path(const std::string &Name) const { return Scratch.Path(Name); }

    /* Mesa keeps allocations past the display's closing in modules it
       unloads then; the leak check at exit could only name them unknown. */
    /* Runs skip the start-up logo but where a test asks for it. */
    Outcome Start(const std::string &Arguments, bool Logo = false)
    {
        std::string Command = "ASAN_OPTIONS=detect_leaks=0 " + Scratch.Path("lantern-view") + " " + Arguments +
                              (Logo ? "" : " --no-logo") + " 2>&1";
        return RunCommand(Command);
    }

private:
    ScratchDirectory Scratch;
};

std::vector<std::string> FilesIn(const std::string &Dir, const std::string &Suffix)
{
    std::vector<std::string> Names;
    if (DIR *D = opendir(Dir.c_str())) {
        while (struct dirent *E = readdir(D)) {
            std::string Name = E->d_name;
            if (Name.size() > Suffix.size() && Name.compare(Name.size() - Suffix.size(), Suffix.size(), Suffix) == 0)
                Names.push_back(Dir + "/" + Name);
        }
        closedir(D);
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

/* Below the statistics lines: the level itself. */
const int TextBottom = 100;

/* Share of the picture below the statistics that is lit (not black). */
double LitShare(const Tga &T)
{
    long Lit = 0, All = 0;
    for (int Y = TextBottom; Y < T.Height; Y += 2)
        for (int X = 0; X < T.Width; X += 2) {
            Rgb C = T.At(X, Y);
            Lit += C.R + C.G + C.B > 45;
            All++;
        }
    return All ? (double)Lit / All : 0;
}

/* Distinct colours, coarsely: a picture of one flat colour has one. */
int Colours(const Tga &T)
{
    std::vector<bool> Seen(4096, false);
    int               Count = 0;
    for (int Y = TextBottom; Y < T.Height; Y += 3)
        for (int X = 0; X < T.Width; X += 3) {
            Rgb C = T.At(X, Y);
            int Key = (C.R >> 4) << 8 | (C.G >> 4) << 4 | (C.B >> 4);
            Count += !Seen[Key];
            Seen[Key] = true;
        }
    return Count;
}

int PixelsDiffering(const Tga &A, const Tga &B, int X0, int Y0, int X1, int Y1)
{
    int Count = 0;
    for (int Y = Y0; Y < Y1; Y++)
        for (int X = X0; X < X1; X++) {
            Rgb P = A.At(X, Y), Q = B.At(X, Y);
            Count += abs(P.R - Q.R) + abs(P.G - Q.G) + abs(P.B - Q.B) > 30;
        }
    return Count;
}

std::vector<Tga> ReadShots(const std::string &Dir)
{
    std::vector<Tga> Shots;
    for (const std::string &File : FilesIn(Dir, ".tga")) {
        Tga T;
        EXPECT_TRUE(T.Read(File)) << File;
        Shots.push_back(T);
    }
    return Shots;
}

bool Has(const Outcome &R, const std::string &Text)
{
    return R.Output.find(Text) != std::string::npos;
}

TEST(View, FliesThroughEveryExampleLevelAndShootsIt)
{
    std::vector<std::string> Levels = FilesIn(LANTERN_LEVELS_DIR, ".lbsp");
    ASSERT_GE(Levels.size(), 2u);
    for (const std::string &Level : Levels) {
        SCOPED_TRACE(Level);
        ProgramDir P;
        P.Write("D3D24.ini", "32\n16\n");
        P.Write("Fablecraft.ini", "Width=800\nHeight=600\nFullScreen=false\nDriver=opengl\n");
        Outcome R = P.Start(Level + " --frames 24 --shots " + P.Path("shots"));
        ASSERT_EQ(R.Code, 0) << R.Output;
        EXPECT_TRUE(Has(R, "Frames: 24 in ")) << R.Output;
        EXPECT_TRUE(Has(R, "frames per second at 800x600")) << R.Output;
        EXPECT_TRUE(Has(R, "Statistics of the last frame: faces ")) << R.Output;
        std::vector<Tga> Shots = ReadShots(P.Path("shots"));
        ASSERT_EQ(Shots.size(), 8u);
        int Showing = 0;
        for (const Tga &T : Shots) {
            ASSERT_EQ(T.Width, 800);
            ASSERT_EQ(T.Height, 600);
            EXPECT_GT(LitShare(T), 0.01) << "a blank picture";
            Showing += LitShare(T) > 0.2 && Colours(T) > 8;
        }
        EXPECT_GE(Showing, 4) << "most pictures show the lit level";
        EXPECT_GT(PixelsDiffering(Shots.front(), Shots.back(), 0, TextBottom, 800, 600), 800 * 500 / 10)
            << "the flight moved";
    }
}

/* Binding plays the engine's logo first; the level follows it. */
TEST(View, TheStartUpLogoPlaysBeforeTheLevel)
{
    ProgramDir P;
    P.Write("D3D24.ini", "32\n16\n");
    P.Write("Fablecraft.ini", "Width=800\nHeight=600\nFullScreen=false\nDriver=opengl\n");
    Outcome R = P.Start("--frames 2 --shots " + P.Path("shots"), true);
    ASSERT_EQ(R.Code, 0) << R.Output;
    EXPECT_FALSE(Has(R, "logo could not be played")) << R.Output;
    EXPECT_EQ(ReadShots(P.Path("shots")).size(), 2u);
}

/* The settings files of a program directory and what becomes of them. */
struct SettingsCase {
    const char *Name;
    const char *Fablecraft;     /* null: no file */
    const char *Depth;          /* null: no file */
    const char *Driver;         /* the line of the choice made */
    const char *Message;        /* said about it, or null for nothing */
    int         Width, Height;  /* the screenshots */
};

const SettingsCase SettingsCases[] = {
    { "no settings files", nullptr, nullptr, "(Finch.dll), window 800x600",
      "no \"Fablecraft.ini\" beside the program: running in a window", 800, 600 },
    { "the window choice", "; Fablecraft\nWidth=800\nHeight=600\nFullScreen=false\nDriver=opengl\nSound=on\n",
      "16\n16\n", "(Finch.dll), window 800x600", nullptr, 800, 600 },
    { "full screen in the screen's own size",
      "Width=1280\nHeight=1024\nFullScreen=true\nDriver=opengl\nRenderer=hardware\n", "32\n16\n",
      "(Finch.dll), full screen 1280x1024", nullptr, 1280, 1024 },
    { "full screen in a size the display lacks", "width=1024\nheight=768\nFullScreen=true\nDriver=OpenGL\n",
      "32\n16\n", "(Finch.dll), window 800x600",
      "offers no 1024x768 full-screen mode on this display: running in a window", 800, 600 },
    { "a screen size the setup program never writes", "Width=1600\nHeight=1200\nFullScreen=true\nDriver=opengl\n",
      "32\n16\n", "(Finch.dll), window 800x600", "asks for a screen other than", 800, 600 },
    { "a driver kind that is not installed", "Width=800\nHeight=600\nFullScreen=false\nDriver=d3d\n", "32\n16\n",
      "(Finch.dll), window 800x600", "no d3d driver is installed: using OpenGL", 800, 600 },
    { "an unknown driver kind", "Width=800\nHeight=600\nFullScreen=false\nDriver=glide\n", "32\n16\n",
      "(Finch.dll), window 800x600", "names no driver kind this program knows", 800, 600 },
};

TEST(View, PlaysWhatTheSettingsFilesChoose)
{
    for (const SettingsCase &C : SettingsCases) {
        SCOPED_TRACE(C.Name);
        ProgramDir P;
        if (C.Fablecraft)
            P.Write("Fablecraft.ini", C.Fablecraft);
        if (C.Depth)
            P.Write("D3D24.ini", C.Depth);
        /* no level named: the example level installed beside the program */
        Outcome R = P.Start("--frames 2 --shots " + P.Path("shots"));
        ASSERT_EQ(R.Code, 0) << R.Output;
        EXPECT_TRUE(Has(R, std::string("Driver: OpenGL Driver")) && Has(R, C.Driver)) << R.Output;
        EXPECT_TRUE(Has(R, "Level: ")) << R.Output;
        if (C.Message)
            EXPECT_TRUE(Has(R, C.Message)) << R.Output;
        else
            EXPECT_FALSE(Has(R, "running in a window")) << R.Output;
        std::vector<Tga> Shots = ReadShots(P.Path("shots"));
        ASSERT_EQ(Shots.size(), 2u);
        EXPECT_EQ(Shots[0].Width, C.Width);
        EXPECT_EQ(Shots[0].Height, C.Height);
        EXPECT_GT(LitShare(Shots[1]), 0.01);
    }
}

TEST(View, AnActorStandsBeforeThePlayerAndPlaysItsMotions)
{
    std::string Level = std::string(LANTERN_LEVELS_DIR) + "/boxroom.lbsp";
    std::string Actor = std::string(LANTERN_ACTORS_DIR) + "/walker.actr";
    ProgramDir  P;
    P.Write("Fablecraft.ini", "Width=800\nHeight=600\nFullScreen=false\nDriver=opengl\n");
    Outcome With = P.Start(Level + " --actor " + Actor + " --frames 12 --shots " + P.Path("with"));
    ASSERT_EQ(With.Code, 0) << With.Output;
    EXPECT_TRUE(Has(With, "Actor: motion \"walk\"")) << With.Output;
    EXPECT_TRUE(Has(With, "Actor: motion \"wave\"")) << "the next motion cued later" << With.Output;
    EXPECT_TRUE(Has(With, "actors 1;")) << With.Output;
    Outcome Without = P.Start(Level + " --frames 12 --shots " + P.Path("without"));
    ASSERT_EQ(Without.Code, 0) << Without.Output;
    EXPECT_TRUE(Has(Without, "actors 0;")) << Without.Output;

    /* the first picture looks from the start at the actor: in the middle
       of the picture, it stands where the level showed before */
    std::vector<Tga> A = ReadShots(P.Path("with")), B = ReadShots(P.Path("without"));
    ASSERT_EQ(A.size(), 8u);
    ASSERT_EQ(B.size(), 8u);
    int Middle = PixelsDiffering(A[0], B[0], 300, 150, 500, 600);
    int Sides = PixelsDiffering(A[0], B[0], 0, 150, 150, 600) + PixelsDiffering(A[0], B[0], 650, 150, 800, 600);
    EXPECT_GT(Middle, 2000) << "the figure in front";
    EXPECT_LT(Sides, Middle / 10) << "and nothing else changed";
}

TEST(View, RefusesFilesItCannotRead)
{
    ProgramDir P;
    P.Write("Fablecraft.ini", "Width=800\nHeight=600\nFullScreen=false\nDriver=opengl\n");
    P.Write("broken.lbsp", std::string(64, '\x7f'));
    P.Write("broken.actr", "ACTR but not an actor file");
    const struct {
        std::string Arguments, Message;
    } Cases[] = {
        { P.Path("broken.lbsp") + " --frames 2", "broken.lbsp is not a level this program can read" },
        /* the error log in words: code, source, line and context apart */
        { P.Path("broken.lbsp") + " --frames 2", "\n  error 18 at World/World line " },
        { P.Path("missing.lbsp") + " --frames 2", "cannot open " + P.Path("missing.lbsp") },
        { "--actor " + P.Path("broken.actr") + " --frames 2",
          "broken.actr is not an actor file this program can read" },
        { "--frames none", "--frames wants a number of frames" },
        { "--shots " + P.Path("shots"), "--shots needs --frames" },
        { "--sideways", "unexpected argument \"--sideways\"" },
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Arguments);
        Outcome R = P.Start(C.Arguments);
        EXPECT_NE(R.Code, 0) << R.Output;
        EXPECT_GT(R.Code, 0) << "a clean exit, not a crash: " << R.Output;
        EXPECT_FALSE(Has(R, "Sanitizer")) << R.Output;
        EXPECT_TRUE(Has(R, C.Message)) << R.Output;
        EXPECT_FALSE(Has(R, "Frames:")) << R.Output;
    }
    /* an option given last without its value names what is missing (no
       --no-logo after it) */
    const struct {
        const char *Arguments, *Message;
    } Missing[] = {
        { "--frames", "lantern-view: --frames needs a value: the number of frames\n" },
        { "--no-logo --shots", "lantern-view: --shots needs a value: the directory for the screenshots\n" },
        { "--no-logo --actor", "lantern-view: --actor needs a value: the actor file\n" },
    };
    for (const auto &C : Missing) {
        SCOPED_TRACE(C.Arguments);
        Outcome R = P.Start(C.Arguments, true);
        EXPECT_GT(R.Code, 0) << R.Output;
        EXPECT_EQ(R.Output, C.Message);
    }
    Outcome Help = P.Start("--help");
    EXPECT_EQ(Help.Code, 0);
    EXPECT_TRUE(Has(Help, "usage: lantern-view [LEVEL.lbsp]")) << Help.Output;
    EXPECT_TRUE(Has(Help, "Escape quits")) << Help.Output;
}

}

namespace {

/* The size of the mode the screen's first CRTC shows. */
std::pair<int, int> ScreenSize(Display *Dpy)
{
    std::pair<int, int> Size(0, 0);
    XSync(Dpy, False);
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    for (int I = 0; Res && I < Res->ncrtc && !Size.first; I++) {
        XRRCrtcInfo *Crtc = XRRGetCrtcInfo(Dpy, Res, Res->crtcs[I]);
        if (Crtc && Crtc->mode)
            Size = { (int)Crtc->width, (int)Crtc->height };
        if (Crtc)
            XRRFreeCrtcInfo(Crtc);
    }
    if (Res)
        XRRFreeScreenResources(Res);
    return Size;
}

std::string FileText(const std::string &Path)
{
    std::ifstream In(Path);
    return std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
}

/* Polls (a tenth of a second apart, up to a minute: a sanitized build on a
   software renderer starts slowly) until Ready says so. */
template <typename Check> bool WaitFor(Check Ready)
{
    for (int Tries = 0; Tries < 600; Tries++) {
        if (Ready())
            return true;
        usleep(100000);
    }
    return false;
}

}

/* A person at the keyboard: full screen in a mode the screen is not in,
   a walk forward, the door opened, the light and the statistics switched,
   Escape; and the screen shows its own mode again. */
TEST(View, APlayerWalksOpensTheDoorAndEscapePutsTheScreenBack)
{
    Display *Dpy = XOpenDisplay(nullptr);
    ASSERT_NE(Dpy, nullptr) << "needs an X server (run the tests under xvfb-run)";
    std::pair<int, int> Desktop = ScreenSize(Dpy);
    {
        ExtraMode Game(Dpy, 1024, 768);
        ASSERT_TRUE(Game.Made());
        ASSERT_NE(Desktop, std::make_pair(1024, 768));
        ProgramDir P;
        P.Write("D3D24.ini", "32\n16\n");
        P.Write("Fablecraft.ini", "Width=1024\nHeight=768\nFullScreen=true\nDriver=opengl\n");
        std::string Log = P.Path("log.txt");
        std::string Level = std::string(LANTERN_LEVELS_DIR) + "/tworooms.lbsp";
        pid_t Child = fork();
        ASSERT_GE(Child, 0);
        if (Child == 0) {
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            if (!freopen(Log.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0)
                _exit(100);
            std::string Program = P.Path("lantern-view");
            execl(Program.c_str(), Program.c_str(), Level.c_str(), (char *)nullptr);
            _exit(101);
        }
        bool Playing = WaitFor([&] { return FileText(Log).find("Playing.") != std::string::npos; });
        EXPECT_TRUE(Playing) << FileText(Log);
        EXPECT_EQ(ScreenSize(Dpy), std::make_pair(1024, 768)) << "the game's mode is shown";
        /* keys through the X server's test extension, to the focused game */
        EXPECT_EQ(system("xdotool search --name '^lantern-view$' windowfocus"), 0);
        /* forward until the door is in reach (P tells where the player is) */
        EXPECT_EQ(system("xdotool sleep 0.3 keydown w"), 0);
        bool Near = WaitFor([&] {
            if (system("xdotool key p") != 0)
                return false;
            std::string Text = FileText(Log);
            size_t      At = Text.rfind("At ");
            float       X = -1000;
            return At != std::string::npos && sscanf(Text.c_str() + At, "At %f", &X) == 1 && X > -140.0f;
        });
        EXPECT_EQ(system("xdotool keyup w"), 0);
        EXPECT_TRUE(Near) << FileText(Log);
        int Keys = system("xdotool key e sleep 0.2 key l key Tab mousemove_relative 40 0 sleep 0.2 key Escape");
        EXPECT_EQ(Keys, 0);
        int  Code = 0;
        bool Ended = WaitFor([&] { return waitpid(Child, &Code, WNOHANG) == Child; });
        if (!Ended) {
            kill(Child, SIGKILL);
            waitpid(Child, &Code, 0);
        }
        std::string Out = FileText(Log);
        ASSERT_TRUE(Ended) << "Escape did not end it: " << Out;
        EXPECT_TRUE(WIFEXITED(Code) && WEXITSTATUS(Code) == 0) << Out;
        EXPECT_NE(Out.find("(Finch.dll), full screen 1024x768"), std::string::npos) << Out;
        EXPECT_NE(Out.find("Door opening"), std::string::npos) << Out;
        EXPECT_NE(Out.find("Light on"), std::string::npos) << Out;
        float X, Y, Z, SX, SY, SZ;
        size_t At = Out.find("Quit after ");
        ASSERT_NE(At, std::string::npos) << Out;
        ASSERT_EQ(sscanf(Out.c_str() + At, "Quit after %*d frames at %f %f %f (started at %f %f %f)", &X, &Y, &Z, &SX,
                         &SY, &SZ), 6) << Out;
        EXPECT_GT(X - SX, 100.0f) << "walked forward, along +X from the start of the two rooms";
        EXPECT_EQ(ScreenSize(Dpy), Desktop) << "the screen's own mode is back";
    }
    XCloseDisplay(Dpy);
}
