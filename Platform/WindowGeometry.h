/*
 * WindowGeometry.h - size and placement of a platform window (Xlib).
 */
#ifndef LANTERN_PLATFORM_WINDOWGEOMETRY_H
#define LANTERN_PLATFORM_WINDOWGEOMETRY_H

#include <stdint.h>

#include "Platform/Window.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The size of the window's drawing area, as the X server knows it. */
int Platform_GetClientSize(const PlatformWindow *Window, int32_t *Width, int32_t *Height);
/* Moves the window's top-left corner to (X, Y) of the root window and maps
   it raised. */
int Platform_ShowWindowAt(const PlatformWindow *Window, int32_t X, int32_t Y);

#ifdef __cplusplus
}
#endif

#endif
