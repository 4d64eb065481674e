/*
 * WindowGeometry.cpp - window size and placement on Xlib.
 */
#include "Platform/WindowGeometry.h"
#include "Platform/XErrorTrap.h"

#include <X11/Xlib.h>

// Null when the record, its display or its window is missing, so both functions return 0 before
// sending any X request.
static Display *DisplayOf(const PlatformWindow *Window)
{
    if (!Window || !Window->Display || !Window->Window)
        return nullptr;
    return static_cast<Display *>(Window->Display);
}

int Platform_GetClientSize(const PlatformWindow *Window, int32_t *Width, int32_t *Height)
{
    Display *Dpy = DisplayOf(Window);
    if (!Dpy || !Width || !Height)
        return 0;

    ::Window           Root;
    int                X, Y;
    unsigned int       W, H, Border, Depth;
    PlatformXErrorTrap Trap;    /* the window may be gone */
    // If the window is already destroyed, its error is counted here instead of ending the process.
    // The trap's end syncs, so the error has arrived before the check.
    Platform_XErrorTrapBegin(&Trap);
    Status Found = XGetGeometry(Dpy, Window->Window, &Root, &X, &Y, &W, &H, &Border, &Depth);
    // Both tests are needed: after an error, or a zero Status, W and H were never filled in.
    if (!Platform_XErrorTrapEnd(&Trap, Dpy) || !Found)
        return 0;
    *Width  = static_cast<int32_t>(W);
    *Height = static_cast<int32_t>(H);
    return 1;
}

int Platform_ShowWindowAt(const PlatformWindow *Window, int32_t X, int32_t Y)
{
    Display *Dpy = DisplayOf(Window);
    if (!Dpy)
        return 0;

    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    XMoveWindow(Dpy, Window->Window, X, Y);
    XMapRaised(Dpy, Window->Window);
    // Returns 1 only if neither the move nor the map drew an error. The sync in the trap's end
    // waits for the server to answer both.
    return Platform_XErrorTrapEnd(&Trap, Dpy);
}
