/*
 * WindowSize.cpp - the window's size through XGetGeometry, found among
 * the process's loaded libraries.
 */
#include "Platform/WindowSize.h"

#include <dlfcn.h>

/* XGetGeometry(Display *, Drawable, Window *Root, int *X, int *Y,
   unsigned *Width, unsigned *Height, unsigned *Border, unsigned *Depth). */
typedef int (*GetGeometryFunction)(void *, unsigned long, unsigned long *, int *, int *, unsigned *, unsigned *,
                                   unsigned *, unsigned *);

int Platform_GetClientSize(const PlatformWindow *Window, int32_t *Width, int32_t *Height)
{
    GetGeometryFunction GetGeometry;
    unsigned long       Root;
    int                 X, Y;
    unsigned            W, H, Border, Depth;

    if (!Window || !Window->Display || !Window->Window)
        return 0;
    GetGeometry = (GetGeometryFunction)dlsym(RTLD_DEFAULT, "XGetGeometry");
    if (!GetGeometry || !GetGeometry(Window->Display, Window->Window, &Root, &X, &Y, &W, &H, &Border, &Depth))
        return 0;
    *Width  = (int32_t)W;
    *Height = (int32_t)H;
    return 1;
}
