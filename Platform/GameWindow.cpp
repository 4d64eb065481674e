/*
 * GameWindow.cpp - a game's window and its input on Xlib.
 */
#include "Platform/GameWindow.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <stdlib.h>
#include <string.h>

struct PlatformGameWindow {
    PlatformWindow Record;
    int32_t        Width, Height;
    int            FullScreen;
    int            MouseLook;
    int            Focused;
    int            Grabbed;
    Cursor         Blank;
    Atom           DeleteWindow;
};

static Display *DisplayOf(const PlatformGameWindow *G)
{
    return static_cast<Display *>(G->Record.Display);
}

/* A cursor of no pixels: the pointer disappears while mouse look is on. */
static Cursor MakeBlankCursor(Display *Dpy, ::Window Win)
{
    static const char Bits[1] = { 0 };
    XColor            Black;
    memset(&Black, 0, sizeof(Black));
    Pixmap Empty = XCreateBitmapFromData(Dpy, Win, Bits, 1, 1);
    Cursor C     = XCreatePixmapCursor(Dpy, Empty, Empty, &Black, &Black, 0, 0);
    XFreePixmap(Dpy, Empty);
    return C;
}

/* Full screen: the window manager (if there is one) is asked to show the
   window without its frame over the whole screen.  Windowed: a fixed size,
   since the driver draws at the size the window had when it was bound. */
static void SetWindowManagerHints(PlatformGameWindow *G, const char *Title)
{
    Display *Dpy = DisplayOf(G);
    ::Window Win = G->Record.Window;
    XStoreName(Dpy, Win, Title);
    G->DeleteWindow = XInternAtom(Dpy, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(Dpy, Win, &G->DeleteWindow, 1);
    if (G->FullScreen) {
        Atom State = XInternAtom(Dpy, "_NET_WM_STATE", False);
        Atom Full  = XInternAtom(Dpy, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(Dpy, Win, State, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&Full), 1);
        return;
    }
    XSizeHints *Hints = XAllocSizeHints();
    if (!Hints)
        return;
    Hints->flags      = PMinSize | PMaxSize;
    Hints->min_width  = Hints->max_width = G->Width;
    Hints->min_height = Hints->max_height = G->Height;
    XSetWMNormalHints(Dpy, Win, Hints);
    XFree(Hints);
}

PlatformGameWindow *Platform_OpenGameWindow(const char *Title, int32_t Width, int32_t Height, int FullScreen)
{
    if (Width <= 0 || Height <= 0)
        return nullptr;
    Display *Dpy = XOpenDisplay(nullptr);
    if (!Dpy)
        return nullptr;
    PlatformGameWindow *G = static_cast<PlatformGameWindow *>(calloc(1, sizeof(PlatformGameWindow)));
    if (!G) {
        XCloseDisplay(Dpy);
        return nullptr;
    }
    G->Record.Display = Dpy;
    G->Width          = Width;
    G->Height         = Height;
    G->FullScreen     = FullScreen;
    ::Window Win = XCreateSimpleWindow(Dpy, DefaultRootWindow(Dpy), 0, 0, (unsigned)Width, (unsigned)Height, 0, 0, 0);
    G->Record.Window = Win;
    XSelectInput(Dpy, Win, StructureNotifyMask | KeyPressMask | KeyReleaseMask | PointerMotionMask |
                               ButtonPressMask | ButtonReleaseMask | FocusChangeMask);
    SetWindowManagerHints(G, Title ? Title : "");
    G->Blank = MakeBlankCursor(Dpy, Win);
    /* held keys repeat as presses only, never as release-press pairs */
    XkbSetDetectableAutoRepeat(Dpy, True, nullptr);
    XMapRaised(Dpy, Win);
    XEvent Event;
    do
        XWindowEvent(Dpy, Win, StructureNotifyMask, &Event);
    while (Event.type != MapNotify);
    return G;
}

static void Ungrab(PlatformGameWindow *G)
{
    if (!G->Grabbed)
        return;
    Display *Dpy = DisplayOf(G);
    XUngrabPointer(Dpy, CurrentTime);
    XUngrabKeyboard(Dpy, CurrentTime);
    XUndefineCursor(Dpy, G->Record.Window);
    G->Grabbed = 0;
}

/* The pointer (and, full screen, the keyboard) belong to the game while it
   has the focus and mouse look is on. */
static void UpdateGrab(PlatformGameWindow *G)
{
    Display *Dpy = DisplayOf(G);
    ::Window Win = G->Record.Window;
    int      Want = G->MouseLook && G->Focused;
    if (!Want) {
        Ungrab(G);
        return;
    }
    if (G->Grabbed)
        return;
    XDefineCursor(Dpy, Win, G->Blank);
    XGrabPointer(Dpy, Win, True, PointerMotionMask | ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                 GrabModeAsync, Win, G->Blank, CurrentTime);
    if (G->FullScreen)
        XGrabKeyboard(Dpy, Win, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    XWarpPointer(Dpy, None, Win, 0, 0, 0, 0, G->Width / 2, G->Height / 2);
    G->Grabbed = 1;
}

void Platform_CloseGameWindow(PlatformGameWindow *G)
{
    if (!G)
        return;
    Display *Dpy = DisplayOf(G);
    Ungrab(G);
    XFreeCursor(Dpy, G->Blank);
    XDestroyWindow(Dpy, G->Record.Window);
    XCloseDisplay(Dpy);
    free(G);
}

PlatformWindow *Platform_GameWindowRecord(PlatformGameWindow *G)
{
    return G ? &G->Record : nullptr;
}

void Platform_SetMouseLook(PlatformGameWindow *G, int On)
{
    if (!G)
        return;
    G->MouseLook = On != 0;
    UpdateGrab(G);
}

int Platform_GetMouseLook(const PlatformGameWindow *G)
{
    return G && G->MouseLook;
}

static int KeyOf(KeySym Sym)
{
    if (Sym >= XK_a && Sym <= XK_z)
        return 'a' + (int)(Sym - XK_a);
    if (Sym >= XK_A && Sym <= XK_Z)
        return 'a' + (int)(Sym - XK_A);
    if (Sym >= XK_0 && Sym <= XK_9)
        return '0' + (int)(Sym - XK_0);
    switch (Sym) {
    case XK_space:     return PLATFORM_KEY_SPACE;
    case XK_Escape:    return PLATFORM_KEY_ESCAPE;
    case XK_Up:        return PLATFORM_KEY_UP;
    case XK_Down:      return PLATFORM_KEY_DOWN;
    case XK_Left:      return PLATFORM_KEY_LEFT;
    case XK_Right:     return PLATFORM_KEY_RIGHT;
    case XK_Prior:     return PLATFORM_KEY_PAGE_UP;
    case XK_Next:      return PLATFORM_KEY_PAGE_DOWN;
    case XK_Shift_L:
    case XK_Shift_R:   return PLATFORM_KEY_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return PLATFORM_KEY_CONTROL;
    case XK_Tab:       return PLATFORM_KEY_TAB;
    case XK_F1:        return PLATFORM_KEY_F1;
    default:           return -1;
    }
}

static void OnKey(PlatformInput *Input, XKeyEvent *Event, int Down)
{
    int Key = KeyOf(XLookupKeysym(Event, 0));
    if (Key < 0)
        return;
    if (Down && !Input->Down[Key])
        Input->Pressed[Key] = 1;
    Input->Down[Key] = (uint8_t)Down;
}

static uint32_t ButtonBit(unsigned int Button)
{
    return Button == Button1 ? PLATFORM_BUTTON_LEFT : Button == Button3 ? PLATFORM_BUTTON_RIGHT : 0;
}

/* Mouse look keeps the pointer in the middle: each movement away from it
   is measured and undone.  The warp's own event lands in the middle and
   measures nothing. */
static void OnMotion(PlatformGameWindow *G, PlatformInput *Input, const XMotionEvent *Event)
{
    if (!G->Grabbed)
        return;
    int DX = Event->x - G->Width / 2, DY = Event->y - G->Height / 2;
    if (!DX && !DY)
        return;
    Input->MouseDX += DX;
    Input->MouseDY += DY;
    XWarpPointer(DisplayOf(G), None, G->Record.Window, 0, 0, 0, 0, G->Width / 2, G->Height / 2);
}

static void OnEvent(PlatformGameWindow *G, PlatformInput *Input, XEvent *Event)
{
    switch (Event->type) {
    case KeyPress:      OnKey(Input, &Event->xkey, 1); break;
    case KeyRelease:    OnKey(Input, &Event->xkey, 0); break;
    case MotionNotify:  OnMotion(G, Input, &Event->xmotion); break;
    case ButtonPress:
        Input->Buttons |= ButtonBit(Event->xbutton.button);
        Input->Clicked |= ButtonBit(Event->xbutton.button);
        break;
    case ButtonRelease: Input->Buttons &= ~ButtonBit(Event->xbutton.button); break;
    case FocusIn:
    case FocusOut:
        /* taking and releasing the keyboard moves the focus too: those
           moves are our own and change nothing */
        if (Event->xfocus.mode == NotifyGrab || Event->xfocus.mode == NotifyUngrab)
            break;
        if (Event->type == FocusIn) {
            G->Focused = 1;
            UpdateGrab(G);
            break;
        }
        /* into a window inside ours (the driver's drawing window) is no loss */
        if (Event->xfocus.detail == NotifyInferior)
            break;
        /* keys released elsewhere are never seen: none is held any more */
        G->Focused = 0;
        memset(Input->Down, 0, sizeof(Input->Down));
        Input->Buttons = 0;
        UpdateGrab(G);
        break;
    case ClientMessage:
        if ((Atom)Event->xclient.data.l[0] == G->DeleteWindow)
            Input->Closed = 1;
        break;
    case DestroyNotify: Input->Closed = 1; break;
    default: break;
    }
}

void Platform_PollInput(PlatformGameWindow *G, PlatformInput *Input)
{
    if (!G || !Input)
        return;
    memset(Input->Pressed, 0, sizeof(Input->Pressed));
    Input->MouseDX = Input->MouseDY = 0;
    Input->Clicked = 0;
    Display *Dpy = DisplayOf(G);
    while (XPending(Dpy)) {
        XEvent Event;
        XNextEvent(Dpy, &Event);
        OnEvent(G, Input, &Event);
    }
}
