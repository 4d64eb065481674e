/*
 * DebugText.h - debug text and per-frame statistics over the picture.
 *
 * Lines of text are queued during a frame and drawn with the engine's
 * built-in 8 x 14 font at the next frame end, just before the frame is
 * presented.  With statistics on, every frame end queues six lines (frame
 * rate, polygons, mirrors, actors and models, dynamic lights, fog) that
 * the following frame end draws.
 */
#ifndef LANTERN_ENGINE_DEBUGTEXT_H
#define LANTERN_ENGINE_DEBUGTEXT_H

#include <stdint.h>

#include "Engine/System.h"

/* The FrameStats counters, zeroed at every frame start. */
#define ENGINE_STAT_POLYS_A         0   /* world faces walked */
#define ENGINE_STAT_POLYS_B         1   /* world faces drawn */
#define ENGINE_STAT_DRIVER_POLYS    2   /* the driver's PolyCount at frame end */
#define ENGINE_STAT_MODELS          3
#define ENGINE_STAT_MIRRORS         4
#define ENGINE_STAT_ACTORS          5
#define ENGINE_STAT_DLIGHTS         6
#define ENGINE_STAT_FOG             7
#define ENGINE_STAT_LIGHTMAPS       8
#define ENGINE_STAT_FOGMAPS         9

#define ENGINE_GLYPH_WIDTH          8
#define ENGINE_GLYPH_HEIGHT         14
#define ENGINE_FRAME_HISTORY        20
#define ENGINE_DEBUG_FORMAT_MAX     1024

/* 0 when Text has more than 79 characters or 20 lines are queued. */
int Engine_DebugPrint(Engine *E, int32_t X, int32_t Y, const char *Text);
int Engine_DebugPrintf(Engine *E, int32_t X, int32_t Y, const char *Format, ...)
    __attribute__((format(printf, 4, 5)));
void Engine_EnableFrameRateCounter(Engine *E, int32_t On);

int  Engine_CreateDebugFont(Engine *E);
int  Engine_FreeDebugFont(Engine *E);
void Engine_DrawDebugText(Engine *E);
void Engine_QueueStatistics(Engine *E, float FrameRate);

/* The process-wide frame-rate history: the last 20 rates (slot
   frame number mod 20) and the number of frames counted. */
void Engine_GetFrameRateHistory(float *Rates, int32_t *FrameNumber);

#endif
