/*
 * engine.h - binding a driver, the textures it holds for the engine, and
 * the engine settings that reach it (gamma, fog).
 *
 * Binding loads the chosen sub-driver's library again, opens it on the
 * engine's window in the chosen mode and picks the driver texture format
 * for each texture purpose.  While a driver is bound, every bitmap of the
 * engine's registry is attached to it at the next frame start after a
 * change.
 */
#ifndef LANTERN_ENGINE_ENGINE_H
#define LANTERN_ENGINE_ENGINE_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Engine/System.h"

/* Texture purposes: the index of a chosen driver format. */
#define ENGINE_PURPOSE_PREFERRED_3D 0
#define ENGINE_PURPOSE_LIGHTMAP     1
#define ENGINE_PURPOSE_3D           2
#define ENGINE_PURPOSE_3D_ALPHA     3
#define ENGINE_PURPOSE_2D           4
#define ENGINE_PURPOSE_PALETTE      5
#define ENGINE_PURPOSE_ALPHA_MAP    6
#define ENGINE_PURPOSE_COUNT        7

#define ENGINE_MAX_PIXEL_FORMATS    100     /* formats of a driver considered */

int Engine_BindDriver(Engine *E, DriverRecord *Driver, ModeRecord *Mode);
/* Binds, brings every texture and setting to the driver and plays the
   start-up logo; the logo's result. */
int Engine_SetDriverAndMode(Engine *E, DriverRecord *Driver, ModeRecord *Mode);
int Engine_SetDriverAndModeNoLogo(Engine *E, DriverRecord *Driver, ModeRecord *Mode);
int Engine_ShutdownDriver(Engine *E);       /* 1 when no driver is bound */
int Engine_IsDriverBound(const Engine *E);

int Engine_DetachAll(Engine *E);
int Engine_AttachAll(Engine *E);

/* The driver format chosen for a purpose: 1 and the format, or 0 when the
   bound driver offers none. */
int     Engine_GetTextureFormat(const Engine *E, int32_t Purpose, DriverPixelFormat *Format);
/* Chooses a format for each purpose from a driver's list (Chosen and
   Available have ENGINE_PURPOSE_COUNT entries). */
void    Engine_ChooseTextureFormats(const DriverPixelFormat *Formats, int32_t Count,
                                    DriverPixelFormat *Chosen, int32_t *Available);
THandle Engine_CreateTextureHandle(Engine *E, int32_t Width, int32_t Height, int32_t MipCount,
                                   int32_t Purpose);
int     Engine_DestroyTextureHandle(Engine *E, THandle Handle);

int Engine_SetGamma(Engine *E, float Gamma);
int Engine_GetGamma(Engine *E, float *Gamma);
int Engine_ApplyGamma(Engine *E);

/* Stores the fog parameters and hands them to a present driver table. */
int Engine_SetFog(Engine *E, int32_t Enable, float R, float G, float B, float Start, float End);

int Engine_Activate(Engine *E, int32_t On);
int Engine_UpdateWindow(Engine *E);
int Engine_ScreenShot(Engine *E, const char *FileName);

#endif
