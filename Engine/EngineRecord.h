/*
 * EngineRecord.h - the layout of the Engine record, shared by the engine's
 * own modules (discovery, binding, frame cycle, statistics, bitmap
 * registry).  Applications treat Engine as opaque.
 */
#ifndef LANTERN_ENGINE_ENGINERECORD_H
#define LANTERN_ENGINE_ENGINERECORD_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"
#include "Engine/System.h"

/* One counter for each of the ten ENGINE_STAT indices 0 to 9. */
#define ENGINE_FRAME_STATS      10
/* Capacity of DebugTexts; Engine_DebugPrint refuses lines beyond it. */
#define ENGINE_DEBUG_LINES      20
/* Includes the terminator, so a line holds at most 79 characters. */
#define ENGINE_DEBUG_TEXT_MAX   80
#define ENGINE_WAVE_COUNT       20
#define ENGINE_MAX_WORLDS       8
#define ENGINE_TEXTURE_PURPOSES 7

struct Bitmap;
struct BitmapRegistry;
struct World;

typedef struct EngineDebugText {
    /* Screen position in pixels of the line's first glyph, passed to DrawScreenBitmap. */
    int32_t X, Y;
    char    Text[ENGINE_DEBUG_TEXT_MAX];
} EngineDebugText;

typedef struct EngineWorldSlot {
    struct World *World;
    int32_t       RefCount;
} EngineWorldSlot;

typedef struct EngineFog {
    int32_t Enable;
    float   R, G, B;
    float   Start, End;
} EngineFog;

struct Engine {
    DriverRecord            Drivers[MAX_DRIVERS];
    int32_t                 DriverCount;
    const char             *EnumLibraryName;    /* during discovery */
    int32_t                 DriverActive;
    struct PlatformLibrary *DriverLibrary;
    DriverRecord           *CurrentDriver;
    ModeRecord             *CurrentMode;
    struct DriverTable     *DriverTable;
    int32_t                 TimerFrequency;
    int32_t                 FrameStats[ENGINE_FRAME_STATS];
    int64_t                 FrameStart;
    struct Bitmap          *DebugFont;
    /* Indexed by the character as an unsigned byte and holding X << 16 | Y of its cell in the font
       image; FillGlyphs fills only codes 0 to 127. */
    uint32_t                DebugGlyphs[256];
    EngineDebugText         DebugTexts[ENGINE_DEBUG_LINES];
    /* The number of queued lines at the front of DebugTexts, from 0 to 20. */
    int32_t                 DebugTextCount;
    void                   *UserPolys;
    struct PlatformWindow  *Window;
    char                    AppName[ENGINE_APPNAME_MAX];
    int16_t                 WaveTable[ENGINE_WAVE_COUNT];
    int16_t                 WaveRising[ENGINE_WAVE_COUNT];
    EngineWorldSlot         WorldSlots[ENGINE_MAX_WORLDS];
    int32_t                 ActiveWorldCount;
    struct World           *ActiveWorlds[ENGINE_MAX_WORLDS];
    uint8_t                 LightScaleTable[64][256];
    /* Raised when a new screen bitmap is registered or the debug font's entry is removed. */
    int32_t                 Changed;
    int32_t                 ShowStats;
    char                   *DriverDirectory;
    /* The engine's screen-bitmap registry, holding the debug font and bitmaps added through
       Engine_AddBitmap. */
    struct BitmapRegistry  *Bitmaps;
    int32_t                 FormatAvailable[ENGINE_TEXTURE_PURPOSES];
    DriverPixelFormat       Formats[ENGINE_TEXTURE_PURPOSES];
    float                   Gamma;
    float                   AppliedGamma;
    EngineFog               Fog;
    int32_t                 InFrame;
    FaceTexInfo             FaceTex;            /* the driver's current-face record */
};

/* Unbinds for Engine_Free: the driver is closed and its library unloaded
   even when a texture cannot be detached. */
void Engine_ReleaseDriver(struct Engine *E);

#endif
