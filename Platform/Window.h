/*
 * Window.h - the platform window record.
 *
 * The engine and the drivers see a window only as a pointer to this record:
 * the X display connection and the X window the application draws into.
 * Whoever creates the window owns the record.
 */
#ifndef LANTERN_PLATFORM_WINDOW_H
#define LANTERN_PLATFORM_WINDOW_H

typedef struct PlatformWindow {
    void          *Display;     /* Xlib Display * */
    unsigned long  Window;      /* Xlib Window */
} PlatformWindow;

#endif
