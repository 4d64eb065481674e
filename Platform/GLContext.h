/*
 * GLContext.h - an OpenGL context on a platform window (GLX).
 *
 * The context draws into the application's window when the window's visual
 * takes a double-buffered RGBA configuration with the asked colour and
 * depth bits.  An X window's visual is fixed when it is created, so when it
 * does not, the context draws into a child window that covers the
 * application window's client area and follows its size.  Asked for more
 * depth bits than any visual of the screen has, it takes the most there are.
 */
#ifndef LANTERN_PLATFORM_GLCONTEXT_H
#define LANTERN_PLATFORM_GLCONTEXT_H

#include "Platform/Window.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlatformGLContext PlatformGLContext;

/* Creates the context and makes it current; null if the window cannot take one. */
PlatformGLContext *Platform_GLCreateContext(const PlatformWindow *Window, int ColorBits, int DepthBits);
/* Releases the context, and the child window if one was made. */
void  Platform_GLDeleteContext(PlatformGLContext *Context);
/* 0 once the window is gone. */
int   Platform_GLSwapBuffers(PlatformGLContext *Context);
/* 1 while the application's window exists.  Once it is gone the context is
   no longer current, so that drawing goes nowhere instead of ending the
   process with an X error; checked at the start of every frame. */
int   Platform_GLCheckWindow(PlatformGLContext *Context);
/* Whether the context draws into a child window of the application's. */
int   Platform_GLUsesChildWindow(const PlatformGLContext *Context);
void *Platform_GLGetProcAddress(const char *Name);

#ifdef __cplusplus
}
#endif

#endif
