/*
 * XErrorTrap.h - X requests that may be refused: a configuration the
 * screen does not take, a window the application has already destroyed.
 *
 * An X error ends the process under Xlib's default handler.  Requests that
 * may fail run between Platform_XErrorTrapBegin and Platform_XErrorTrapEnd,
 * where an error is counted instead; the handler that was installed before
 * is put back at the end.  Traps may nest.
 */
#ifndef LANTERN_PLATFORM_XERRORTRAP_H
#define LANTERN_PLATFORM_XERRORTRAP_H

#include <X11/Xlib.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlatformXErrorTrap {
    XErrorHandler Previous;
    unsigned long ErrorsBefore;
} PlatformXErrorTrap;

void Platform_XErrorTrapBegin(PlatformXErrorTrap *Trap);
/* Waits for the server's answers to everything sent on Dpy; 1 if no error
   arrived since the trap began. */
int  Platform_XErrorTrapEnd(PlatformXErrorTrap *Trap, Display *Dpy);

#ifdef __cplusplus
}
#endif

#endif
