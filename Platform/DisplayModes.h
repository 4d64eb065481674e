/*
 * DisplayModes.h - the screen's display modes: listing, testing, setting
 * and putting back the desktop mode.
 *
 * The modes are those the screen's output offers, each with the bits per
 * pixel of the screen's pixmap format (32 for a depth of 24).  Index 0 of
 * Platform_EnumDisplayMode reads the list afresh; higher indices walk the
 * list read then.
 *
 * Setting a mode remembers the configuration that was active before; the
 * restore puts it back.  A mode left set is also put back when the process
 * exits or dies of a fatal signal, so a crashed game never strands the
 * player in its resolution.  The signal handlers leave what the process
 * owns alone: ignored signals stay ignored, a handler installed after ours
 * stays installed, and the library holding this module stays loaded once
 * a handler of ours may have been saved by someone else.
 *
 * The source of the modes is replaceable: tests install a source of their
 * own, since a virtual X server offers a single mode.
 */
#ifndef LANTERN_PLATFORM_DISPLAYMODES_H
#define LANTERN_PLATFORM_DISPLAYMODES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_MODE_CURRENT   1u      /* the mode the screen shows now */
#define PLATFORM_MODE_PREFERRED 2u      /* the output's preferred timing */

typedef struct PlatformDisplayMode {
    int32_t       Width;
    int32_t       Height;
    int32_t       BitsPerPixel;
    int32_t       RefreshMilliHertz;
    unsigned long Id;               /* the source's own name for the mode */
    uint32_t      Flags;            /* PLATFORM_MODE_... */
} PlatformDisplayMode;

typedef struct PlatformDisplayModeSource {
    int (*Enum)(int Index, PlatformDisplayMode *Mode);  /* 0 past the last mode */
    int (*Test)(const PlatformDisplayMode *Mode);       /* 1 if the mode could be set */
    int (*Set)(const PlatformDisplayMode *Mode);
    int (*Restore)(void);                               /* back to the desktop mode */
    int (*Origin)(int32_t *X, int32_t *Y);              /* where the output lies on the root */
} PlatformDisplayModeSource;

int  Platform_EnumDisplayMode(int Index, PlatformDisplayMode *Mode);
int  Platform_TestDisplayMode(const PlatformDisplayMode *Mode);
int  Platform_SetDisplayMode(const PlatformDisplayMode *Mode);
int  Platform_RestoreDisplayMode(void);
/* The top-left corner, on the root window, of the output whose mode is set:
   full screen goes there.  (0, 0) and 0 when it cannot be told. */
int  Platform_DisplayModeOrigin(int32_t *X, int32_t *Y);

/* Null puts back the screen's own modes (XRandR). */
void Platform_SetDisplayModeSource(const PlatformDisplayModeSource *Source);

#ifdef __cplusplus
}
#endif

#endif
