/*
 * GLContext.cpp - OpenGL contexts on GLX.
 */
#include "Platform/GLContext.h"
#include "Platform/XErrorTrap.h"

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>
#include <stdlib.h>

struct PlatformGLContext {
    Display   *Dpy;
    ::Window   Parent;
    ::Window   Drawable;        /* the application window or our child of it */
    Colormap   ChildColormap;
    int        OwnsChild;
    int        ChildWidth, ChildHeight;
    GLXContext Context;
    int        WindowGone;      /* the application destroyed its window */
};

/* Bits per colour channel for a colour depth: 8 from 24 bits up, else 5. */
static int ChannelBits(int ColorBits)
{
    return ColorBits >= 24 ? 8 : 5;
}

static int VisualSuits(Display *Dpy, XVisualInfo *Visual, int ColorBits, int DepthBits)
{
    int Value;
    int Wanted = ChannelBits(ColorBits);

    if (glXGetConfig(Dpy, Visual, GLX_USE_GL, &Value) || !Value)
        return 0;
    if (glXGetConfig(Dpy, Visual, GLX_RGBA, &Value) || !Value)
        return 0;
    if (glXGetConfig(Dpy, Visual, GLX_DOUBLEBUFFER, &Value) || !Value)
        return 0;
    if (glXGetConfig(Dpy, Visual, GLX_LEVEL, &Value) || Value != 0)
        return 0;
    const int Channels[] = { GLX_RED_SIZE, GLX_GREEN_SIZE, GLX_BLUE_SIZE };
    for (int Channel : Channels)
        if (glXGetConfig(Dpy, Visual, Channel, &Value) || Value < Wanted)
            return 0;
    if (glXGetConfig(Dpy, Visual, GLX_DEPTH_SIZE, &Value) || Value < DepthBits)
        return 0;
    return 1;
}

static XVisualInfo *WindowVisual(Display *Dpy, ::Window Window)
{
    XWindowAttributes Attributes;
    if (!XGetWindowAttributes(Dpy, Window, &Attributes))
        return nullptr;

    XVisualInfo Template = {};
    Template.visualid    = XVisualIDFromVisual(Attributes.visual);
    int Count            = 0;
    return XGetVisualInfo(Dpy, VisualIDMask, &Template, &Count);
}

static XVisualInfo *ChooseVisual(Display *Dpy, int Screen, int ColorBits, int DepthBits)
{
    int Channel = ChannelBits(ColorBits);
    int Attributes[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER,
        GLX_RED_SIZE, Channel, GLX_GREEN_SIZE, Channel, GLX_BLUE_SIZE, Channel,
        GLX_DEPTH_SIZE, DepthBits,
        None
    };
    return glXChooseVisual(Dpy, Screen, Attributes);
}

static int CreateChild(PlatformGLContext *Ctx, XVisualInfo *Visual)
{
    XWindowAttributes Parent;
    if (!XGetWindowAttributes(Ctx->Dpy, Ctx->Parent, &Parent))
        return 0;

    XSetWindowAttributes Attributes = {};
    Ctx->ChildColormap = XCreateColormap(Ctx->Dpy, Ctx->Parent, Visual->visual, AllocNone);
    Attributes.colormap     = Ctx->ChildColormap;
    Attributes.border_pixel = 0;
    Ctx->ChildWidth  = Parent.width;
    Ctx->ChildHeight = Parent.height;
    Ctx->Drawable = XCreateWindow(Ctx->Dpy, Ctx->Parent, 0, 0, Parent.width, Parent.height, 0,
                                  Visual->depth, InputOutput, Visual->visual,
                                  CWColormap | CWBorderPixel, &Attributes);
    if (!Ctx->Drawable)
        return 0;
    Ctx->OwnsChild = 1;
    XMapWindow(Ctx->Dpy, Ctx->Drawable);
    return 1;
}

/* The application may have destroyed its window first, taking our child
   window with it: what is gone already is no error. */
static void Release(PlatformGLContext *Ctx)
{
    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    if (Ctx->Context) {
        if (glXGetCurrentContext() == Ctx->Context)
            glXMakeCurrent(Ctx->Dpy, None, nullptr);
        glXDestroyContext(Ctx->Dpy, Ctx->Context);
    }
    if (Ctx->OwnsChild && !Ctx->WindowGone)
        XDestroyWindow(Ctx->Dpy, Ctx->Drawable);
    if (Ctx->ChildColormap)
        XFreeColormap(Ctx->Dpy, Ctx->ChildColormap);
    Platform_XErrorTrapEnd(&Trap, Ctx->Dpy);
    free(Ctx);
}

/* GLX hooks itself into the application's display connection, which
   outlives this library: once a context has been made, the GLX library
   stays loaded for the rest of the process, or closing the display would
   call into unmapped code. */
static void KeepGLXLoaded(void)
{
    static int Kept;
    Dl_info    Info;
    if (Kept || !dladdr(reinterpret_cast<void *>(&glXCreateContext), &Info) || !Info.dli_fname)
        return;
    Kept = dlopen(Info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

/* The depth bits to ask for: as many as asked when some visual of the
   screen has them, else the most any suitable visual has, so that a
   settings file asking for more than the hardware offers still opens. */
static int AvailableDepthBits(Display *Dpy, int Screen, int ColorBits, int DepthBits)
{
    XVisualInfo Template = {};
    Template.screen      = Screen;
    int          Count   = 0, Most = -1;
    XVisualInfo *All     = XGetVisualInfo(Dpy, VisualScreenMask, &Template, &Count);
    for (int I = 0; I < Count; I++) {
        int Depth;
        if (VisualSuits(Dpy, &All[I], ColorBits, 0) && !glXGetConfig(Dpy, &All[I], GLX_DEPTH_SIZE, &Depth) &&
            Depth > Most)
            Most = Depth;
    }
    if (All)
        XFree(All);
    return Most >= 0 && Most < DepthBits ? Most : DepthBits;
}

/* The application window's visual when it suits; otherwise a suitable one
   on a child window made for it.  Null when neither works. */
static XVisualInfo *DrawableVisual(PlatformGLContext *Ctx, int ColorBits, int DepthBits)
{
    XVisualInfo *Visual = WindowVisual(Ctx->Dpy, Ctx->Parent);
    DepthBits = AvailableDepthBits(Ctx->Dpy, Visual ? Visual->screen : DefaultScreen(Ctx->Dpy), ColorBits,
                                   DepthBits);
    if (Visual && VisualSuits(Ctx->Dpy, Visual, ColorBits, DepthBits))
        return Visual;
    int Screen = Visual ? Visual->screen : DefaultScreen(Ctx->Dpy);
    if (Visual)
        XFree(Visual);
    Visual = ChooseVisual(Ctx->Dpy, Screen, ColorBits, DepthBits);
    if (Visual && !CreateChild(Ctx, Visual)) {
        XFree(Visual);
        Visual = nullptr;
    }
    return Visual;
}

PlatformGLContext *Platform_GLCreateContext(const PlatformWindow *Window, int ColorBits, int DepthBits)
{
    if (!Window || !Window->Display || !Window->Window)
        return nullptr;
    Display *Dpy = static_cast<Display *>(Window->Display);

    auto *Ctx = static_cast<PlatformGLContext *>(calloc(1, sizeof(PlatformGLContext)));
    if (!Ctx)
        return nullptr;
    KeepGLXLoaded();
    Ctx->Dpy      = Dpy;
    Ctx->Parent   = Window->Window;
    Ctx->Drawable = Window->Window;

    /* A window that is gone already gives no context rather than an X error. */
    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    XVisualInfo *Visual = DrawableVisual(Ctx, ColorBits, DepthBits);
    if (Visual) {
        Ctx->Context = glXCreateContext(Dpy, Visual, nullptr, True);
        XFree(Visual);
    }
    int Current = Ctx->Context && glXMakeCurrent(Dpy, Ctx->Drawable, Ctx->Context);
    if (!Platform_XErrorTrapEnd(&Trap, Dpy) || !Current) {
        Release(Ctx);
        return nullptr;
    }
    return Ctx;
}

void Platform_GLDeleteContext(PlatformGLContext *Context)
{
    if (Context)
        Release(Context);
}

/* Once the application's window is gone the context lets go of it, so
   that GL calls go nowhere instead of asking the server about a window it
   no longer has. */
static void LoseWindow(PlatformGLContext *Ctx)
{
    Ctx->WindowGone = 1;
    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    if (glXGetCurrentContext() == Ctx->Context)
        glXMakeCurrent(Ctx->Dpy, None, nullptr);
    Platform_XErrorTrapEnd(&Trap, Ctx->Dpy);
}

/* The application window's size, or 0 once the window is gone. */
static int ParentSize(PlatformGLContext *Ctx, unsigned int *W, unsigned int *H)
{
    ::Window           Root;
    int                X, Y;
    unsigned int       Border, Depth;
    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    Status Found = XGetGeometry(Ctx->Dpy, Ctx->Parent, &Root, &X, &Y, W, H, &Border, &Depth);
    return Platform_XErrorTrapEnd(&Trap, Ctx->Dpy) && Found;
}

int Platform_GLCheckWindow(PlatformGLContext *Context)
{
    if (!Context || Context->WindowGone)
        return 0;
    unsigned int W, H;
    if (ParentSize(Context, &W, &H))
        return 1;
    LoseWindow(Context);
    return 0;
}

/* The child window follows the application window's size; checked once a
   frame, since the application owns the event loop. */
static void FollowParentSize(PlatformGLContext *Ctx)
{
    unsigned int W, H;
    if (!ParentSize(Ctx, &W, &H)) {
        LoseWindow(Ctx);
        return;
    }
    if (static_cast<int>(W) == Ctx->ChildWidth && static_cast<int>(H) == Ctx->ChildHeight)
        return;
    Ctx->ChildWidth  = static_cast<int>(W);
    Ctx->ChildHeight = static_cast<int>(H);
    XResizeWindow(Ctx->Dpy, Ctx->Drawable, W, H);
}

int Platform_GLSwapBuffers(PlatformGLContext *Context)
{
    if (!Context || Context->WindowGone)
        return 0;
    PlatformXErrorTrap Trap;
    Platform_XErrorTrapBegin(&Trap);
    glXSwapBuffers(Context->Dpy, Context->Drawable);
    int Clean = Platform_XErrorTrapEnd(&Trap, Context->Dpy);
    if (Context->OwnsChild)
        FollowParentSize(Context);
    else if (!Clean)
        Platform_GLCheckWindow(Context);
    return !Context->WindowGone;
}

int Platform_GLUsesChildWindow(const PlatformGLContext *Context)
{
    return Context && Context->OwnsChild;
}
