/*
 * FinchModeHelper - opens the OpenGL driver full screen and ends in a
 * chosen way, for the tests of putting the desktop mode back.
 *
 *   finch_mode_helper DRIVER WIDTH HEIGHT shutdown|exit|signal|abort
 *
 * Reads "D3D24.ini" from the current directory like any game; prints the
 * size the screen shows after DrvInit ("shown WxH") and, for shutdown,
 * after DrvShutdown ("after WxH").
 */
#include "FinchHarness.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
    int32_t W = atoi(argv[2]), H = atoi(argv[3]);
    if (!Driver.Init(Window.Window(), W, H))
        return 4;
    Display *Dpy = static_cast<Display *>(Window.Display());
    PrintShown("shown", Dpy);

    const char *End = argv[4];
    if (strcmp(End, "shutdown") == 0) {
        Driver.Table->DrvReset();
        Driver.Table->DrvShutdown();
        Driver.Opened = false;
        PrintShown("after", Dpy);
        return 0;
    }
    if (strcmp(End, "exit") == 0)
        exit(0);                /* no DrvShutdown */
    if (strcmp(End, "signal") == 0)
        raise(SIGTERM);
    if (strcmp(End, "abort") == 0)
        abort();
    return 5;
}
