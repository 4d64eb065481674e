/*
 * FinchModeHelper - opens the OpenGL driver full screen and ends in a
 * chosen way, for the tests of putting the desktop mode back.
 *
 *   finch_mode_helper DRIVER WIDTH HEIGHT END
 *
 * END is shutdown, exit, signal or abort, or one of the ways a game owns
 * its signals:
 *   ignored    SIGHUP and SIGINT ignored before DrvInit; SIGHUP raised
 *              while full screen, then shutdown
 *   displaced  the game's own SIGINT handler installed after DrvInit,
 *              then shutdown
 *   chained    the game's own SIGTERM handler installed before DrvInit,
 *              which ends the game with 7; SIGTERM raised while full screen
 *   unloaded   the game's SIGTERM handler installed after DrvInit, then
 *              shutdown and the driver unloaded; the game puts back the
 *              action it had replaced and raises SIGTERM
 *
 * Reads "D3D24.ini" from the current directory like any game; prints the
 * size the screen shows after DrvInit ("shown WxH") and, where the game
 * goes on, after DrvShutdown ("after WxH"), and what it found of its
 * signals.
 */
#include "FinchHarness.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void GameHandler(int)
{
}

static void GameExit(int)
{
    static const char Text[] = "game handler\n";
    if (write(1, Text, sizeof(Text) - 1) < 0)
        _exit(8);
    _exit(7);
}

/* "ignored", "ours" (a handler of the driver), "game" or "default". */
static const char *Disposition(int Signal)
{
    struct sigaction Now;
    sigaction(Signal, nullptr, &Now);
    if (!(Now.sa_flags & SA_SIGINFO) && Now.sa_handler == SIG_IGN)
        return "ignored";
    if (!(Now.sa_flags & SA_SIGINFO) && Now.sa_handler == SIG_DFL)
        return "default";
    return !(Now.sa_flags & SA_SIGINFO) && Now.sa_handler == GameHandler ? "game" : "ours";
}

static void PrintDisposition(const char *When, int Signal)
{
    printf("%s %s %s\n", When, strsignal(Signal), Disposition(Signal));
    fflush(stdout);
}

static void InstallGameHandler(int Signal, struct sigaction *Replaced)
{
    struct sigaction Action = {};
    Action.sa_handler = GameHandler;
    sigemptyset(&Action.sa_mask);
    sigaction(Signal, &Action, Replaced);
}

static void PrintShown(const char *What, Display *Dpy)
{
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    for (int I = 0; Res && I < Res->ncrtc; I++) {
        XRRCrtcInfo *Crtc = XRRGetCrtcInfo(Dpy, Res, Res->crtcs[I]);
        if (Crtc && Crtc->mode) {
            printf("%s %ux%u\n", What, Crtc->width, Crtc->height);
            fflush(stdout);
            XRRFreeCrtcInfo(Crtc);
            break;
        }
        if (Crtc)
            XRRFreeCrtcInfo(Crtc);
    }
    if (Res)
        XRRFreeScreenResources(Res);
}

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    TestWindow   Window(320, 240);
    LoadedDriver Driver(argv[1]);
    if (!Window.Open() || !Driver.Table)
        return 3;
    const char *End = argv[4];
    if (strcmp(End, "ignored") == 0) {
        signal(SIGHUP, SIG_IGN);
        signal(SIGINT, SIG_IGN);
    }
    if (strcmp(End, "chained") == 0)
        signal(SIGTERM, GameExit);
    int32_t W = atoi(argv[2]), H = atoi(argv[3]);
    if (!Driver.Init(Window.Window(), W, H))
        return 4;
    Display *Dpy = static_cast<Display *>(Window.Display());
    PrintShown("shown", Dpy);

    struct sigaction Replaced;
    if (strcmp(End, "ignored") == 0) {
        PrintDisposition("open", SIGHUP);
        PrintDisposition("open", SIGINT);
        raise(SIGHUP);
        PrintShown("raised", Dpy);
    } else if (strcmp(End, "displaced") == 0) {
        InstallGameHandler(SIGINT, &Replaced);
    } else if (strcmp(End, "unloaded") == 0) {
        InstallGameHandler(SIGTERM, &Replaced);
    }
    if (strcmp(End, "ignored") == 0 || strcmp(End, "displaced") == 0 || strcmp(End, "unloaded") == 0) {
        Driver.Table->DrvReset();
        Driver.Table->DrvShutdown();
        Driver.Opened = false;
        PrintShown("after", Dpy);
        PrintDisposition("closed", SIGHUP);
        PrintDisposition("closed", SIGINT);
        if (strcmp(End, "unloaded") != 0)
            return 0;
        Platform_FreeLibrary(Driver.Library);
        Driver.Library = nullptr;
        printf("unloaded\n");
        fflush(stdout);
        sigaction(SIGTERM, &Replaced, nullptr);
        raise(SIGTERM);
        return 6;
    }

    if (strcmp(End, "shutdown") == 0) {
        Driver.Table->DrvReset();
        Driver.Table->DrvShutdown();
        Driver.Opened = false;
        PrintShown("after", Dpy);
        return 0;
    }
    if (strcmp(End, "exit") == 0)
        exit(0);                /* no DrvShutdown */
    if (strcmp(End, "signal") == 0 || strcmp(End, "chained") == 0)
        raise(SIGTERM);
    if (strcmp(End, "abort") == 0)
        abort();
    return 5;
}
