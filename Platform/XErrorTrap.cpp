/*
 * XErrorTrap.cpp - counting X errors instead of dying of them.
 */
#include "Platform/XErrorTrap.h"

/* Errors seen by any trap; a trap compares the count at its ends, which
   lets traps nest. */
static unsigned long ErrorsSeen;

static int CountXError(Display *, XErrorEvent *)
{
    ErrorsSeen++;
    return 0;
}

void Platform_XErrorTrapBegin(PlatformXErrorTrap *Trap)
{
    Trap->ErrorsBefore = ErrorsSeen;
    Trap->Previous     = XSetErrorHandler(CountXError);
}

int Platform_XErrorTrapEnd(PlatformXErrorTrap *Trap, Display *Dpy)
{
    if (Dpy)
        XSync(Dpy, False);
    XSetErrorHandler(Trap->Previous);
    return ErrorsSeen == Trap->ErrorsBefore;
}
