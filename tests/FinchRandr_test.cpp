/*
 * The OpenGL driver's full-screen modes on desktops the virtual X server
 * does not start with: the output shown away from the root's origin, as
 * one monitor of several is, and a CRTC that refuses its mode.
 *
 * The test program carries its own XRRSetCrtcConfig, which the driver
 * library's calls reach first (the program exports its symbols): it passes
 * every call on to XRandR unless a test asks it to fail them.
 */
#include "FinchHarness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>
#include <string>
#include <utility>

namespace {
int FailCrtcSets;       /* refuse the driver's CRTC changes */
int RefusedCrtcSets;
}

extern "C" __attribute__((visibility("default"))) Status
XRRSetCrtcConfig(Display *Dpy, XRRScreenResources *Res, RRCrtc Crtc, Time When, int X, int Y, RRMode Mode,
                 Rotation Turn, RROutput *Outputs, int OutputCount)
{
    using Real = Status (*)(Display *, XRRScreenResources *, RRCrtc, Time, int, int, RRMode, Rotation, RROutput *,
                            int);
    static Real Next = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XRRSetCrtcConfig"));
    if (FailCrtcSets) {
        RefusedCrtcSets++;
        return RRSetConfigFailed;
    }
    return Next(Dpy, Res, Crtc, When, X, Y, Mode, Turn, Outputs, OutputCount);
}

namespace {

/* What the first output's CRTC shows, and where, on a screen of what size. */
struct Shown {
    int    X = 0, Y = 0, Width = 0, Height = 0;
    RRMode Mode = 0;
    int    ScreenWidth = 0, ScreenHeight = 0;
    bool operator==(const Shown &O) const
    {
        return X == O.X && Y == O.Y && Width == O.Width && Height == O.Height && Mode == O.Mode &&
               ScreenWidth == O.ScreenWidth && ScreenHeight == O.ScreenHeight;
    }
};

std::ostream &operator<<(std::ostream &Out, const Shown &S)
{
    return Out << S.Width << "x" << S.Height << "+" << S.X << "+" << S.Y << " mode " << S.Mode << " on "
               << S.ScreenWidth << "x" << S.ScreenHeight;
}

struct CrtcOfOutput {
    RRCrtc       Crtc = 0;
    XRRCrtcInfo *Info = nullptr;
};

CrtcOfOutput FirstCrtc(Display *Dpy, XRRScreenResources *Res)
{
    CrtcOfOutput   C;
    XRROutputInfo *Out = Res->noutput ? XRRGetOutputInfo(Dpy, Res, Res->outputs[0]) : nullptr;
    if (Out && Out->crtc) {
        C.Crtc = Out->crtc;
        C.Info = XRRGetCrtcInfo(Dpy, Res, Out->crtc);
    }
    if (Out)
        XRRFreeOutputInfo(Out);
    return C;
}

Shown Now(Display *Dpy)
{
    Shown S;
    XSync(Dpy, False);
    ::Window     Root;
    int          X, Y;
    unsigned int W = 0, H = 0, Border, Depth;
    XGetGeometry(Dpy, DefaultRootWindow(Dpy), &Root, &X, &Y, &W, &H, &Border, &Depth);
    S.ScreenWidth  = static_cast<int>(W);
    S.ScreenHeight = static_cast<int>(H);
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    CrtcOfOutput        C   = Res ? FirstCrtc(Dpy, Res) : CrtcOfOutput{};
    if (C.Info) {
        S.X      = C.Info->x;
        S.Y      = C.Info->y;
        S.Width  = static_cast<int>(C.Info->width);
        S.Height = static_cast<int>(C.Info->height);
        S.Mode   = C.Info->mode;
        XRRFreeCrtcInfo(C.Info);
    }
    if (Res)
        XRRFreeScreenResources(Res);
    return S;
}

/* Sets the output's mode, its place and the screen's size; a screen
   smaller than the CRTC cannot exist, so the screen grows first and
   shrinks last. */
void Arrange(Display *Dpy, RRMode Mode, int X, int Y, int ScreenW, int ScreenH)
{
    Shown Before = Now(Dpy);
    int   MM     = DisplayWidthMM(Dpy, DefaultScreen(Dpy)), MMH = DisplayHeightMM(Dpy, DefaultScreen(Dpy));
    XRRSetScreenSize(Dpy, DefaultRootWindow(Dpy), std::max(ScreenW, Before.ScreenWidth),
                     std::max(ScreenH, Before.ScreenHeight), MM, MMH);
    XSync(Dpy, False);
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    CrtcOfOutput        C   = FirstCrtc(Dpy, Res);
    ASSERT_NE(C.Info, nullptr);
    EXPECT_EQ(XRRSetCrtcConfig(Dpy, Res, C.Crtc, CurrentTime, X, Y, Mode, C.Info->rotation, C.Info->outputs,
                               C.Info->noutput),
              RRSetConfigSuccess);
    XRRFreeCrtcInfo(C.Info);
    XRRFreeScreenResources(Res);
    XRRSetScreenSize(Dpy, DefaultRootWindow(Dpy), ScreenW, ScreenH, MM, MMH);
    XSync(Dpy, False);
}

/* A desktop arranged for one test, and the server's own put back after. */
class Desktop {
public:
    Desktop(Display *D, RRMode Mode, int X, int Y, int ScreenW, int ScreenH) : Dpy(D), Original(Now(D))
    {
        Arrange(Dpy, Mode, X, Y, ScreenW, ScreenH);
    }
    ~Desktop() { Arrange(Dpy, Original.Mode, Original.X, Original.Y, Original.ScreenWidth, Original.ScreenHeight); }

private:
    Display *Dpy;
    Shown    Original;
};

class FinchRandrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Window.Open()) << "needs an X server with GLX and RANDR (run the tests under xvfb-run)";
        ASSERT_NE(Driver.Table, nullptr);
        Dpy = static_cast<Display *>(Window.Display());
        Cwd.WriteDepth("32\n16\n");
        FailCrtcSets = RefusedCrtcSets = 0;
    }
    void TearDown() override { FailCrtcSets = 0; }

    ScratchDirectory Cwd;
    TestWindow       Window{ 320, 240 };
    LoadedDriver     Driver{ FINCH_DLL };
    Display         *Dpy = nullptr;
};

/* The output sits at (300, 200) of the root, as a monitor right of and
   below another would: full screen goes to that output's corner. */
TEST_F(FinchRandrTest, FullScreenOnAnOutputAwayFromTheRootOrigin)
{
    ExtraMode Desk(Dpy, 800, 600), Game(Dpy, 640, 480);
    ASSERT_TRUE(Desk.Made() && Game.Made());
    Desktop Layout(Dpy, Desk.Id(), 300, 200, 1280, 1024);
    Shown   Before = Now(Dpy);
    ASSERT_EQ(Before.Width, 800);
    ASSERT_EQ(Before.X, 300);

    int32_t W = 640, H = 480;
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    Shown During = Now(Dpy);
    EXPECT_EQ(During.Mode, Game.Id());
    EXPECT_EQ(std::make_pair(During.X, During.Y), std::make_pair(300, 200));
    EXPECT_EQ(Window.Origin(), std::make_pair(300, 200));

    EXPECT_EQ(Driver.Table->DrvReset(), 1);
    EXPECT_EQ(Driver.Table->DrvShutdown(), 1);
    Driver.Opened = false;
    EXPECT_EQ(Now(Dpy), Before);
}

/* The screen grows to hold a larger mode before the CRTC is set; when
   setting the CRTC then fails, the screen shrinks back. */
TEST_F(FinchRandrTest, RefusedCrtcLeavesTheScreenAsItWas)
{
    ExtraMode Desk(Dpy, 800, 600), Game(Dpy, 1024, 768);
    ASSERT_TRUE(Desk.Made() && Game.Made());
    Desktop Layout(Dpy, Desk.Id(), 0, 0, 800, 600);
    Shown   Before = Now(Dpy);
    ASSERT_EQ(Before.ScreenWidth, 800);

    FailCrtcSets = 1;
    int32_t W = 1024, H = 768;
    EXPECT_EQ(Driver.Init(Window.Window(), W, H), 0);
    FailCrtcSets = 0;
    EXPECT_GE(RefusedCrtcSets, 1);
    EXPECT_EQ(Now(Dpy), Before);
    EXPECT_EQ(Driver.Table->LastError, 0);

    /* and the next try, which the CRTC takes, shows the mode */
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(Now(Dpy).Mode, Game.Id());
    EXPECT_EQ(Driver.Table->DrvReset(), 1);
    EXPECT_EQ(Driver.Table->DrvShutdown(), 1);
    Driver.Opened = false;
    EXPECT_EQ(Now(Dpy), Before);
}

} // namespace
