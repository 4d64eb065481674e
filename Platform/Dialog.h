/*
 * Dialog.h - modal dialogs built from template tables.
 *
 * A dialog is described once, as data: a template with the caption, the
 * size and one item per control (id, kind, text, position and size in
 * dialog units, style).  Dialog units are those of the classic 8-point
 * dialog font: one horizontal unit is 6/4 pixel and one vertical unit
 * 13/8 pixel, each edge rounded to the nearest pixel, so a layout comes out
 * the same on every display.
 *
 * The application reaches the controls only by their ids and is called
 * back when the dialog opens, for every command (a click on a button) and
 * when the control states are read back.  Ids 1 ("Accept"/OK) and 2
 * (Cancel) end the dialog when the application leaves them unhandled;
 * closing the window or pressing Escape is Cancel.  Enter presses the push
 * button that has the keyboard focus, and the default push button when the
 * focus is on any other control.
 *
 * Two back ends run the same application code: a real window on the X
 * display (FLTK), and a headless one without any display, which keeps the
 * control states, records every change and is driven by its caller.
 *
 * Radio buttons are automatic (a click checks the clicked one) and each is
 * a group of its own: checking one never clears another.
 *
 * On X the frame around a window (title bar, borders) belongs to the window
 * manager and lies outside the application's window, so there the window
 * rectangle is the client area moved to its place on the screen.  The
 * headless back end draws an imaginary frame, so that code keeping the two
 * rectangles apart is exercised.
 */
#ifndef LANTERN_PLATFORM_DIALOG_H
#define LANTERN_PLATFORM_DIALOG_H

#include <stddef.h>
#include <stdint.h>

#include "Platform/Window.h"

/* Control kinds */
#define DIALOG_DEFPUSHBUTTON    1       /* pressed by Enter when no push button has the focus */
#define DIALOG_PUSHBUTTON       2
#define DIALOG_RADIOBUTTON      3
#define DIALOG_GROUPBOX         4       /* a frame with a caption; holds nothing */
#define DIALOG_STATIC           5       /* left-aligned text */
#define DIALOG_PICTURE          6       /* an image resource, drawn at the top-left */

/* Control styles */
#define DIALOG_STYLE_GROUP      0x00020000u     /* starts a group */
#define DIALOG_STYLE_TABSTOP    0x00010000u

/* Dialog styles */
#define DIALOG_STYLE_POPUP      0x80000000u
#define DIALOG_STYLE_VISIBLE    0x10000000u
#define DIALOG_STYLE_CAPTION    0x00C00000u
#define DIALOG_STYLE_SYSMENU    0x00080000u
#define DIALOG_STYLE_MODALFRAME 0x00000080u
#define DIALOG_STYLE_SETFONT    0x00000040u
#define DIALOG_EXSTYLE_APPWINDOW 0x00040000u

#define DIALOG_NO_ID            (-1)    /* controls that are never addressed */
#define DIALOG_ID_OK            1
#define DIALOG_ID_CANCEL        2

/* Back ends */
#define DIALOG_BACKEND_WINDOW   0
#define DIALOG_BACKEND_HEADLESS 1

/* The headless back end's imaginary window frame, in pixels. */
#define DIALOG_HEADLESS_BORDER  3
#define DIALOG_HEADLESS_CAPTION 19
#define DIALOG_HEADLESS_LEFT    100     /* its window's top-left corner on the screen */
#define DIALOG_HEADLESS_TOP     80

typedef struct DialogRect {
    int32_t Left, Top, Right, Bottom;
} DialogRect;

/* An image resource: 8-bit colour indices into a palette of RGB triples. */
typedef struct DialogImage {
    int32_t        Width, Height;
    const uint8_t *Indices;             /* Width * Height, top row first */
    const uint8_t *Palette;             /* 256 * 3 */
} DialogImage;

typedef struct DialogItem {
    int32_t     Id;
    int32_t     Kind;
    const char *Text;
    int16_t     X, Y, Width, Height;    /* dialog units */
    uint32_t    Style;
    int32_t     ImageId;                /* pictures: the image resource */
} DialogItem;

typedef struct DialogTemplate {
    int32_t           Id;
    uint32_t          Style, ExStyle;
    const char       *Caption;
    const char       *FontName;         /* the design font; text is drawn in a sans-serif face */
    int32_t           FontPoints;
    int16_t           Width, Height;    /* client area, dialog units */
    const DialogItem *Items;
    int32_t           ItemCount;
} DialogTemplate;

typedef struct Dialog Dialog;

typedef struct DialogHandlers {
    void *Context;
    /* The window and its controls exist and nothing has been drawn yet; returns 1. */
    int  (*OnInit)(Dialog *D, void *Context);
    /* A command from control Id; returns 1 when handled. */
    int  (*OnCommand)(Dialog *D, int32_t Id, void *Context);
    /* Reads the control states back into the application's variables. */
    void (*OnExchangeData)(Dialog *D, void *Context);
    /* The image resource Id, or null. */
    const DialogImage *(*LoadImage)(int32_t Id);
} DialogHandlers;

Dialog *Dialog_Create(const DialogTemplate *Template, int32_t Backend, const DialogHandlers *Handlers);
void    Dialog_Free(Dialog *D);

/* Builds the window and its controls, maps it and calls OnInit before anything is drawn. */
int     Dialog_Open(Dialog *D);
/* Processes events until the dialog ends; returns its result. */
int32_t Dialog_Run(Dialog *D);
/* Open, run and close: the result, or 0 when the dialog could not open. */
int32_t Dialog_DoModal(Dialog *D);
void    Dialog_Close(Dialog *D);
/* Handles whatever events are pending, without waiting. */
void    Dialog_Pump(Dialog *D);

void    Dialog_End(Dialog *D, int32_t Result);
int     Dialog_IsEnded(Dialog *D);
int32_t Dialog_GetResult(Dialog *D);

/* A user's click on control Id: nothing when it is disabled or hidden. */
void    Dialog_Click(Dialog *D, int32_t Id);
/* A command as if sent by control Id, whatever its state. */
void    Dialog_Command(Dialog *D, int32_t Id);
/* The Enter key with the keyboard focus on control FocusId (DIALOG_NO_ID for
   none): a focused push button is clicked, otherwise the default push button. */
void    Dialog_PressEnter(Dialog *D, int32_t FocusId);
/* The data exchange step: calls OnExchangeData; returns 1. */
int     Dialog_UpdateData(Dialog *D);

void        Dialog_CheckButton(Dialog *D, int32_t Id, int Checked);
int         Dialog_IsButtonChecked(Dialog *D, int32_t Id);
void        Dialog_EnableControl(Dialog *D, int32_t Id, int Enabled);
int         Dialog_IsControlEnabled(Dialog *D, int32_t Id);
void        Dialog_ShowControl(Dialog *D, int32_t Id, int Visible);
int         Dialog_IsControlVisible(Dialog *D, int32_t Id);
void        Dialog_SetControlText(Dialog *D, int32_t Id, const char *Text);
/* The control's text, valid until it changes; "" for an unknown id. */
const char *Dialog_GetControlText(Dialog *D, int32_t Id);
/* The control's rectangle in client coordinates, pixels; 0 for an unknown id. */
int         Dialog_GetControlRect(Dialog *D, int32_t Id, DialogRect *Rect);

/* The window's rectangle on the screen, frame included. */
void    Dialog_GetWindowRect(Dialog *D, DialogRect *Rect);
/* The client area: Left and Top are 0. */
void    Dialog_GetClientRect(Dialog *D, DialogRect *Rect);
/* Resizes the window, frame included, keeping its top-left corner. */
void    Dialog_SetWindowSize(Dialog *D, int32_t Width, int32_t Height);
void    Dialog_SetIcon(Dialog *D, const DialogImage *Icon);

/* Dialog units to pixels, edge by edge. */
void    Dialog_MapDialogRect(DialogRect *Rect);
int32_t Dialog_MapUnitsX(int32_t Units);
int32_t Dialog_MapUnitsY(int32_t Units);

/* The window the engine is given; its fields are zero on the headless back end. */
PlatformWindow *Dialog_GetPlatformWindow(Dialog *D);

/* The headless back end's record of every change, oldest first. */
int         Dialog_GetEventCount(Dialog *D);
const char *Dialog_GetEvent(Dialog *D, int Index);

/*
 * The headless back end has no user: while it runs a dialog (Dialog_Run,
 * Dialog_DoModal), this script stands in for one.  A dialog the script
 * leaves open ends with Cancel.
 */
typedef void (*DialogScript)(Dialog *D, void *Context);
void    Dialog_SetHeadlessScript(DialogScript Script, void *Context);

#endif
