/*
 * DisplayModes.cpp - display modes on XRandR.
 *
 * The module keeps a connection of its own to the X server named by
 * DISPLAY: listing happens before any window exists, and the desktop mode
 * must be put back even when the application's connection is gone.
 */
#include "Platform/DisplayModes.h"
#include "Platform/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>
#include <signal.h>
#include <vector>

namespace {

#define RANDR_MAX_OUTPUTS 16

/* Plain data only: it is still read by the restore at exit, after the
   library's C++ objects may have been destroyed. */
struct SavedCrtc {
    RRCrtc               Crtc;
    RRMode               Mode;
    int                  X, Y;
    ::Rotation           Turn;
    RROutput             Outputs[RANDR_MAX_OUTPUTS];
    int                  OutputCount;
    int                  ScreenWidth, ScreenHeight;
    int                  ScreenWidthMM, ScreenHeightMM;
};

struct RandrState {
    Display  *Dpy;
    bool      Changed;
    SavedCrtc Desktop;
};

RandrState                       Randr;
std::vector<PlatformDisplayMode> Modes;     /* as read at index 0 of the listing */

const int FatalSignals[] = { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGTERM };
#define FATAL_SIGNAL_COUNT (sizeof(FatalSignals) / sizeof(FatalSignals[0]))
struct sigaction PreviousActions[FATAL_SIGNAL_COUNT];
bool             Watching[FATAL_SIGNAL_COUNT];  /* our handler was installed over PreviousActions */

} // namespace

static Display *RandrDisplay(void)
{
    if (Randr.Dpy)
        return Randr.Dpy;
    Display *Dpy = XOpenDisplay(nullptr);
    if (!Dpy)
        return nullptr;
    int EventBase, ErrorBase, Major = 0, Minor = 0;
    if (!XRRQueryExtension(Dpy, &EventBase, &ErrorBase) || !XRRQueryVersion(Dpy, &Major, &Minor) ||
        Major < 1 || (Major == 1 && Minor < 2)) {
        XCloseDisplay(Dpy);
        return nullptr;
    }
    Randr.Dpy = Dpy;
    return Dpy;
}

/* The output the desktop is shown on: the primary one, else the first lit one. */
static RROutput MainOutput(Display *Dpy, XRRScreenResources *Res)
{
    RROutput Primary = XRRGetOutputPrimary(Dpy, DefaultRootWindow(Dpy));
    RROutput Found   = 0;
    for (int I = 0; I < Res->noutput; I++) {
        XRROutputInfo *Info = XRRGetOutputInfo(Dpy, Res, Res->outputs[I]);
        if (!Info)
            continue;
        bool Lit = Info->connection == RR_Connected && Info->crtc;
        XRRFreeOutputInfo(Info);
        if (Lit && Res->outputs[I] == Primary)
            return Primary;
        if (Lit && !Found)
            Found = Res->outputs[I];
    }
    return Found;
}

static int ScreenBitsPerPixel(Display *Dpy)
{
    int Depth = DefaultDepth(Dpy, DefaultScreen(Dpy));
    int Count = 0;
    int Bits  = Depth;
    XPixmapFormatValues *Formats = XListPixmapFormats(Dpy, &Count);
    for (int I = 0; I < Count; I++)
        if (Formats[I].depth == Depth)
            Bits = Formats[I].bits_per_pixel;
    if (Formats)
        XFree(Formats);
    return Bits;
}

static PlatformDisplayMode ToPlatformMode(const XRRModeInfo &M, int Bits)
{
    PlatformDisplayMode Mode = {};
    Mode.Width        = static_cast<int32_t>(M.width);
    Mode.Height       = static_cast<int32_t>(M.height);
    Mode.BitsPerPixel = Bits;
    if (M.hTotal && M.vTotal)
        Mode.RefreshMilliHertz = static_cast<int32_t>(
            static_cast<double>(M.dotClock) * 1000.0 / (static_cast<double>(M.hTotal) * M.vTotal));
    Mode.Id = M.id;
    return Mode;
}

/* The mode the output's CRTC shows, 0 if none. */
static RRMode ShownMode(Display *Dpy, XRRScreenResources *Res, XRROutputInfo *Info)
{
    XRRCrtcInfo *Crtc = Info->crtc ? XRRGetCrtcInfo(Dpy, Res, Info->crtc) : nullptr;
    RRMode       Mode = Crtc ? Crtc->mode : 0;
    if (Crtc)
        XRRFreeCrtcInfo(Crtc);
    return Mode;
}

/* The main output's modes, in the output's order: its preferred modes
   first, the rest larger before smaller. */
static void ReadModes(void)
{
    Modes.clear();
    Display *Dpy = RandrDisplay();
    if (!Dpy)
        return;
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    if (!Res)
        return;
    RROutput Output = MainOutput(Dpy, Res);
    XRROutputInfo *Info = Output ? XRRGetOutputInfo(Dpy, Res, Output) : nullptr;
    int    Bits  = ScreenBitsPerPixel(Dpy);
    RRMode Shown = Info ? ShownMode(Dpy, Res, Info) : 0;
    for (int I = 0; Info && I < Info->nmode; I++)
        for (int K = 0; K < Res->nmode; K++)
            if (Res->modes[K].id == Info->modes[I]) {
                PlatformDisplayMode Mode = ToPlatformMode(Res->modes[K], Bits);
                if (I < Info->npreferred)
                    Mode.Flags |= PLATFORM_MODE_PREFERRED;
                if (Mode.Id == Shown)
                    Mode.Flags |= PLATFORM_MODE_CURRENT;
                Modes.push_back(Mode);
            }
    if (Info)
        XRRFreeOutputInfo(Info);
    XRRFreeScreenResources(Res);
}

static int RandrEnum(int Index, PlatformDisplayMode *Mode)
{
    if (Index == 0)
        ReadModes();
    if (Index < 0 || static_cast<size_t>(Index) >= Modes.size())
        return 0;
    *Mode = Modes[Index];
    return 1;
}

static int RandrTest(const PlatformDisplayMode *Mode)
{
    if (Modes.empty())
        ReadModes();
    for (const PlatformDisplayMode &Offered : Modes)
        if (Offered.Id == Mode->Id && Offered.Width == Mode->Width && Offered.Height == Mode->Height &&
            Offered.BitsPerPixel == Mode->BitsPerPixel)
            return 1;
    return 0;
}

/* A refused configuration arrives as an X error, which by default ends the
   process: requests that may be refused run inside a trap. */
static int SetCrtc(Display *Dpy, XRRScreenResources *Res, const SavedCrtc &To, RRMode Mode)
{
    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    Status Result = XRRSetCrtcConfig(Dpy, Res, To.Crtc, CurrentTime, To.X, To.Y, Mode, To.Turn,
                                     const_cast<RROutput *>(To.Outputs), To.OutputCount);
    int Clean = Platform_XErrorTrapEnd(&Trap, Dpy);
    return Result == RRSetConfigSuccess && Clean;
}

static void SetScreenSize(Display *Dpy, int Width, int Height, int WidthMM, int HeightMM)
{
    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    XRRSetScreenSize(Dpy, DefaultRootWindow(Dpy), Width, Height, WidthMM, HeightMM);
    Platform_XErrorTrapEnd(&Trap, Dpy);
}

/* The root window's size as the server has it now; the connection's own
   record of it is not kept up to date. */
static void ScreenSize(Display *Dpy, int *Width, int *Height)
{
    ::Window     Root;
    int          X, Y;
    unsigned int W = 0, H = 0, Border, Depth;
    XGetGeometry(Dpy, DefaultRootWindow(Dpy), &Root, &X, &Y, &W, &H, &Border, &Depth);
    *Width  = static_cast<int>(W);
    *Height = static_cast<int>(H);
}

static void RestoreOnSignal(int Signal);

static bool IsOurs(const struct sigaction &Action)
{
    return !(Action.sa_flags & SA_SIGINFO) && Action.sa_handler == RestoreOnSignal;
}

static bool IsIgnored(const struct sigaction &Action)
{
    return !(Action.sa_flags & SA_SIGINFO) && Action.sa_handler == SIG_IGN;
}

/* Once a handler of ours has been installed, the application may have
   saved it to put back later, after the library could be unloaded: the
   library holding this module then stays loaded for the rest of the
   process. */
static void KeepHandlerLoaded(void)
{
    static bool Kept;
    Dl_info     Info;
    if (Kept || !dladdr(reinterpret_cast<void *>(&RestoreOnSignal), &Info) || !Info.dli_fname)
        return;
    Kept = dlopen(Info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

/* Signals the process ignores stay ignored: a game started with SIGHUP
   ignored must not die of one, nor lose its screen mode to one. */
static void WatchFatalSignals(void)
{
    KeepHandlerLoaded();
    for (size_t I = 0; I < FATAL_SIGNAL_COUNT; I++) {
        struct sigaction Now;
        if (Watching[I] || sigaction(FatalSignals[I], nullptr, &Now) != 0 || IsIgnored(Now))
            continue;
        struct sigaction Action = {};
        Action.sa_handler = RestoreOnSignal;
        sigemptyset(&Action.sa_mask);
        Action.sa_flags = SA_RESETHAND;
        Watching[I] = sigaction(FatalSignals[I], &Action, &PreviousActions[I]) == 0;
    }
}

/* What was there before comes back only where our handler is still the
   one installed; a handler the application installed since stays. */
static void StopWatchingFatalSignals(void)
{
    for (size_t I = 0; I < FATAL_SIGNAL_COUNT; I++) {
        struct sigaction Now;
        if (Watching[I] && sigaction(FatalSignals[I], nullptr, &Now) == 0 && IsOurs(Now))
            sigaction(FatalSignals[I], &PreviousActions[I], nullptr);
        Watching[I] = false;
    }
}

static int RandrRestore(void)
{
    if (!Randr.Changed)
        return 1;
    Randr.Changed = false;
    StopWatchingFatalSignals();
    Display *Dpy = Randr.Dpy;
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    if (!Res)
        return 0;
    const SavedCrtc &D = Randr.Desktop;
    int Done = SetCrtc(Dpy, Res, D, D.Mode);
    XRRFreeScreenResources(Res);
    int Width, Height;
    ScreenSize(Dpy, &Width, &Height);
    if (Width != D.ScreenWidth || Height != D.ScreenHeight)
        SetScreenSize(Dpy, D.ScreenWidth, D.ScreenHeight, D.ScreenWidthMM, D.ScreenHeightMM);
    return Done;
}

/* The CRTC showing Output, and the screen around it, as they are now. */
static int ReadCrtc(Display *Dpy, XRRScreenResources *Res, RROutput Output, SavedCrtc *Now)
{
    XRROutputInfo *Out  = Output ? XRRGetOutputInfo(Dpy, Res, Output) : nullptr;
    XRRCrtcInfo   *Crtc = Out ? XRRGetCrtcInfo(Dpy, Res, Out->crtc) : nullptr;
    if (Crtc) {
        *Now = SavedCrtc{};
        Now->Crtc = Out->crtc;
        Now->Mode = Crtc->mode;
        Now->X    = Crtc->x;
        Now->Y    = Crtc->y;
        Now->Turn = Crtc->rotation;
        for (int I = 0; I < Crtc->noutput && I < RANDR_MAX_OUTPUTS; I++)
            Now->Outputs[Now->OutputCount++] = Crtc->outputs[I];
        int Screen          = DefaultScreen(Dpy);
        ScreenSize(Dpy, &Now->ScreenWidth, &Now->ScreenHeight);
        Now->ScreenWidthMM  = DisplayWidthMM(Dpy, Screen);
        Now->ScreenHeightMM = DisplayHeightMM(Dpy, Screen);
        XRRFreeCrtcInfo(Crtc);
    }
    if (Out)
        XRRFreeOutputInfo(Out);
    return Crtc != nullptr;
}

/* The CRTC keeps its place on the screen, which must hold the mode there
   before the CRTC can show it; a refused mode leaves the screen's size as
   it was. */
static int ShowMode(Display *Dpy, XRRScreenResources *Res, const SavedCrtc &Now,
                    const PlatformDisplayMode *Mode)
{
    if (Now.Mode == Mode->Id)
        return 1;       /* already showing it */
    int Right = Now.X + Mode->Width, Bottom = Now.Y + Mode->Height;
    bool Grow = Right > Now.ScreenWidth || Bottom > Now.ScreenHeight;
    if (Grow)
        SetScreenSize(Dpy, Right > Now.ScreenWidth ? Right : Now.ScreenWidth,
                      Bottom > Now.ScreenHeight ? Bottom : Now.ScreenHeight, Now.ScreenWidthMM, Now.ScreenHeightMM);
    if (SetCrtc(Dpy, Res, Now, static_cast<RRMode>(Mode->Id)))
        return 1;
    if (Grow)
        SetScreenSize(Dpy, Now.ScreenWidth, Now.ScreenHeight, Now.ScreenWidthMM, Now.ScreenHeightMM);
    return 0;
}

/* The first mode set remembers the desktop's configuration for the restore. */
static int RandrSet(const PlatformDisplayMode *Mode)
{
    if (!RandrTest(Mode))
        return 0;
    Display *Dpy = Randr.Dpy;
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    if (!Res)
        return 0;
    SavedCrtc Now;
    int Done = ReadCrtc(Dpy, Res, MainOutput(Dpy, Res), &Now) && ShowMode(Dpy, Res, Now, Mode);
    if (Done && !Randr.Changed) {
        Randr.Desktop = Now;
        Randr.Changed = true;
        WatchFatalSignals();
    }
    XRRFreeScreenResources(Res);
    return Done;
}

/* A dying process puts the desktop back on its own connection before it
   goes; this is best effort, as Xlib is not made for signal handlers.
   Installed with SA_RESETHAND, the handler finds the default action in
   place when it was the one installed: it puts back the action it had
   replaced and raises the signal again for that to act.  Called by
   another handler that saved it, it only puts the desktop back. */
static void RestoreOnSignal(int Signal)
{
    struct sigaction Now;
    bool Installed = sigaction(Signal, nullptr, &Now) == 0 && !(Now.sa_flags & SA_SIGINFO) &&
                     Now.sa_handler == SIG_DFL;
    for (size_t I = 0; I < FATAL_SIGNAL_COUNT; I++)
        if (FatalSignals[I] == Signal && Watching[I] && Installed) {
            sigaction(Signal, &PreviousActions[I], nullptr);
            Watching[I] = false;
        }
    RandrRestore();
    if (Installed)
        raise(Signal);
}

/* Runs at normal exit and when the library holding this module is unloaded. */
__attribute__((destructor)) static void RestoreAtExit(void)
{
    RandrRestore();
    StopWatchingFatalSignals();
    if (Randr.Dpy)
        XCloseDisplay(Randr.Dpy);
    Randr.Dpy = nullptr;
}

/* Where the output whose mode is set lies on the root window: not at
   (0, 0) when it is one monitor of several. */
static int RandrOrigin(int32_t *X, int32_t *Y)
{
    Display *Dpy = RandrDisplay();
    XRRScreenResources *Res = Dpy ? XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy)) : nullptr;
    if (!Res)
        return 0;
    SavedCrtc Now;
    int Found = ReadCrtc(Dpy, Res, MainOutput(Dpy, Res), &Now);
    XRRFreeScreenResources(Res);
    if (Found) {
        *X = Now.X;
        *Y = Now.Y;
    }
    return Found;
}

static const PlatformDisplayModeSource RandrSource = { RandrEnum, RandrTest, RandrSet, RandrRestore, RandrOrigin };
static const PlatformDisplayModeSource *Source = &RandrSource;

void Platform_SetDisplayModeSource(const PlatformDisplayModeSource *NewSource)
{
    Source = NewSource ? NewSource : &RandrSource;
}

int Platform_EnumDisplayMode(int Index, PlatformDisplayMode *Mode)
{
    return Mode ? Source->Enum(Index, Mode) : 0;
}

int Platform_TestDisplayMode(const PlatformDisplayMode *Mode)
{
    return Mode ? Source->Test(Mode) : 0;
}

int Platform_SetDisplayMode(const PlatformDisplayMode *Mode)
{
    return Mode ? Source->Set(Mode) : 0;
}

int Platform_RestoreDisplayMode(void)
{
    return Source->Restore();
}

int Platform_DisplayModeOrigin(int32_t *X, int32_t *Y)
{
    if (!X || !Y)
        return 0;
    *X = *Y = 0;
    return Source->Origin ? Source->Origin(X, Y) : 0;
}
