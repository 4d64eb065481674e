/*
 * EngineTestDriver.h - the in-process driver of the engine-core tests.
 *
 * The texture handles are those of the bitmap test driver; this adds the
 * rest of the table (enumeration, DrvInit, frame brackets, drawing,
 * screenshot, fog, gamma), records every call the engine makes and can be
 * told to fail.  The test program exports EngineTestDriver_Hook; the
 * library "fake_forward" (tests/drivers/ForwardDriver.c) installed under a
 * driver library name hands the engine this table when it is loaded.
 */
#ifndef LANTERN_TESTS_ENGINETESTDRIVER_H
#define LANTERN_TESTS_ENGINETESTDRIVER_H

#include "BitmapTestDriver.h"
#include "DriverInterface/DriverInterface.h"

#include <stdint.h>
#include <string>
#include <vector>

extern "C" __attribute__((visibility("default"))) int32_t EngineTestDriver_Hook(DriverTable **Out);

namespace EngineTestDriver {

struct Draw {
    enum Kind { Gouraud, Textured, Screen, World } What;
    std::vector<TLVertex> Vertices;
    THandle               Handle = nullptr;
    uint32_t              Flags = 0;
    bool                  HasRect = false;
    DriverRect            Rect = {};
    int32_t               X = 0, Y = 0;
    /* World faces: the texture record, the lightmap record and the
       engine's current-face record as they were at the call. */
    PolyTexInfo           Tex = {};
    LightmapInfo         *Lightmap = nullptr;
    FaceTexInfo           Face = {};
};

struct State {
    /* What the driver answers. */
    int32_t  HookResult = 1;
    int32_t  VersionMinor = DRIVER_VERSION_MINOR;
    int32_t  DrvInitResult = 1;
    int32_t  DrvResetResult = 1;
    int32_t  SceneBeginResult = 1;
    int32_t  SceneEndResult = 1;
    int32_t  ScreenBitmapResult = 1;
    bool     NoSetRendering = false;
    std::string FailBracket;                /* this bracket entry answers 0 */
    bool     Record = true;                 /* false: draws are counted and lit, not kept */

    /* What the engine did. */
    std::vector<std::string> Calls;        /* entry names in call order */
    DriverInitInfo           Init = {};
    int32_t                  SceneClear = -1, SceneClearDepth = -1;
    bool                     SceneHasRect = false;
    DriverRect               SceneRect = {};
    std::vector<Draw>        Draws;
    std::vector<float>       Fog;          /* enable, r, g, b, start, end of the last SetFog */
    float                    Gamma = 1.0f;
    int32_t                  Rendering = 1;
    std::string              Screenshot;
    bool                     Open = false;
};

/* Starts over with these formats and gamma capability; returns the state. */
State &Reset(const std::vector<DriverPixelFormat> &Formats, bool Gamma = false);
State &Get();
/* The driver's preference flags (PREF_NO_MIRRORS). */
void   SetPreferences(uint32_t Flags);
int    CountCalls(const std::string &Name);

} // namespace EngineTestDriver

#endif
