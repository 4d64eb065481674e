/*
 * GameWindow.h - a game's window on the X display and what the player does
 * in it: keys held and pressed, mouse movement, and the window being
 * closed.
 *
 * A full-screen window covers the screen (the window manager is asked for
 * full screen, and the keyboard is taken while the window has it); a
 * windowed one has a fixed size.  While mouse look is on, the pointer is
 * hidden and kept in the middle of the window, so its movement never
 * stops at the screen edge.
 *
 * Keys are numbered by PLATFORM_KEY_*: letters and digits by their
 * lower-case character, the other keys above 255.
 */
#ifndef LANTERN_PLATFORM_GAMEWINDOW_H
#define LANTERN_PLATFORM_GAMEWINDOW_H

#include <stdint.h>

#include "Platform/Window.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_KEY_COUNT      272
#define PLATFORM_KEY_ESCAPE     256
#define PLATFORM_KEY_UP         257
#define PLATFORM_KEY_DOWN       258
#define PLATFORM_KEY_LEFT       259
#define PLATFORM_KEY_RIGHT      260
#define PLATFORM_KEY_PAGE_UP    261
#define PLATFORM_KEY_PAGE_DOWN  262
#define PLATFORM_KEY_SHIFT      263
#define PLATFORM_KEY_CONTROL    264
#define PLATFORM_KEY_TAB        265
#define PLATFORM_KEY_F1         266
#define PLATFORM_KEY_SPACE      ' '

#define PLATFORM_BUTTON_LEFT    0x1u
#define PLATFORM_BUTTON_RIGHT   0x2u

typedef struct PlatformGameWindow PlatformGameWindow;

typedef struct PlatformInput {
    uint8_t  Down[PLATFORM_KEY_COUNT];      /* held now */
    uint8_t  Pressed[PLATFORM_KEY_COUNT];   /* went down since the last poll */
    int32_t  MouseDX, MouseDY;              /* pixels moved since the last poll (mouse look) */
    uint32_t Buttons;                       /* PLATFORM_BUTTON_* held */
    uint32_t Clicked;                       /* PLATFORM_BUTTON_* pressed since the last poll */
    int32_t  Closed;                        /* the window was closed */
} PlatformInput;

/* Opens the X display named by DISPLAY and a mapped window on it; null
   without a display.  Full screen: at the screen's top-left corner. */
PlatformGameWindow *Platform_OpenGameWindow(const char *Title, int32_t Width, int32_t Height,
                                            int FullScreen);
void Platform_CloseGameWindow(PlatformGameWindow *G);
/* The record the engine and the drivers take. */
PlatformWindow *Platform_GameWindowRecord(PlatformGameWindow *G);

/* Mouse look: the pointer hidden, kept in the window and measured. */
void Platform_SetMouseLook(PlatformGameWindow *G, int On);
int  Platform_GetMouseLook(const PlatformGameWindow *G);

/* Takes every event waiting: Down keeps the held keys between polls, the
   rest of Input is what happened since the previous poll. */
void Platform_PollInput(PlatformGameWindow *G, PlatformInput *Input);

#ifdef __cplusplus
}
#endif

#endif
