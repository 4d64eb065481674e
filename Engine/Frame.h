/*
 * Frame.h - the frame cycle and the engine's drawing.
 *
 * Everything drawn through the engine lies between Engine_BeginFrame and
 * Engine_EndFrame.  The frame start brings the bound driver's textures up
 * to date when something changed and starts the driver's frame; the frame
 * end draws the queued debug text, presents the frame, measures the frame
 * rate and advances the wave table.
 *
 * Engine rectangles (EngineRect) are Left, Right, Top, Bottom; every one
 * handed to the driver is reordered to the driver's Left, Top, Right,
 * Bottom.
 */
#ifndef LANTERN_ENGINE_FRAME_H
#define LANTERN_ENGINE_FRAME_H

#include <stdint.h>

#include "Bitmap/Bitmap.h"
#include "DriverInterface/DriverInterface.h"
#include "Engine/System.h"
#include "Support/Rect.h"
#include "World/Camera.h"

/* The render flags of the engine's own 2D overlays. */
#define ENGINE_OVERLAY_FLAGS    (RF_HINT_2 | RF_NO_DEPTH_TEST | RF_HINT_8 | RF_HINT_16)

struct World;

/* Error codes of Engine_RenderWorld (source "Engine/Frame"). */
#define ENGINE_ERROR_NO_WORLD       19      /* world or camera missing */
#define ENGINE_ERROR_CAMERA_SIZE    20      /* camera larger than the full-screen mode */

int Engine_BeginFrame(Engine *E, Camera *C, int32_t ClearScreen);
int Engine_EndFrame(Engine *E);

/* Frames per second from a counter difference: Frequency / the lower 32
   bits of Ticks, or 100 when they are 0. */
float Engine_FrameRate(int32_t TimerFrequency, int64_t Ticks);
/* One step of the wave table, as at every frame end. */
void  Engine_AdvanceWaves(Engine *E);

/* Draws the world as the camera sees it, between the frame start and end. */
int Engine_RenderWorld(Engine *E, struct World *W, Camera *C);

int Engine_RenderPoly(Engine *E, TLVertex *Points, int32_t Count, Bitmap *B, uint32_t Flags);
int Engine_RenderPolyArray(Engine *E, TLVertex **PointLists, const int32_t *Counts, int32_t PolyCount, Bitmap *B,
                           uint32_t Flags);
int Engine_DrawBitmap(Engine *E, Bitmap *B, const EngineRect *SourceRect, int32_t X, int32_t Y);

/*
 * One screen-aligned quadrilateral inside the camera's rectangle.  UVs:
 * four entries of (U, V, unused), Colors: four of (R, G, B, A), corners
 * top-left, top-right, bottom-right, bottom-left; null for the whole
 * texture in white with Alpha.  PixelRect is relative to the camera's
 * top-left corner; PercentRect moves each camera edge by a percentage of
 * the camera's size; neither: the camera's rectangle.
 */
int Engine_DrawAlphaBitmap(Engine *E, Bitmap *B, const float *UVs, Camera *C, const EngineRect *PixelRect,
                           const EngineRect *PercentRect, float Alpha, const float *Colors);

#endif
