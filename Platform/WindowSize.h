/*
 * WindowSize.h - the size of the application's window, asked of the X
 * library the application itself uses.  The engine links no X library:
 * whoever hands it a window has one loaded in the process already.
 */
#ifndef LANTERN_PLATFORM_WINDOWSIZE_H
#define LANTERN_PLATFORM_WINDOWSIZE_H

#include <stdint.h>

#include "Platform/Window.h"

/* The window's drawing area: 1 and its width and height, or 0 when there
   is no window or no X library in the process to ask. */
int Platform_GetClientSize(const PlatformWindow *Window, int32_t *Width, int32_t *Height);

#endif
