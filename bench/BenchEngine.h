/*
 * BenchEngine.h - an engine drawing a level through a driver, as the frame
 * benchmarks measure it.
 */
#ifndef LANTERN_BENCH_BENCHENGINE_H
#define LANTERN_BENCH_BENCHENGINE_H

#include "BenchLevels.h"
#include "Engine/EngineRecord.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "World/Camera.h"

#include <string.h>

#include <vector>

/* An engine with a level added, a camera on the whole screen and a driver
   bound in the window mode, freed together. */
struct BoundLevel {
    Engine *E = nullptr;
    World  *W = nullptr;
    Camera *C = nullptr;

    /* On E, made by the caller: the driver of Library and the level of
       Bytes; false on any failure. */
    bool Attach(const char *Library, const std::vector<uint8_t> &Bytes, int Width, int Height)
    {
        DriverRecord *Driver = nullptr;
        ModeRecord   *Mode = nullptr;
        for (DriverRecord *D = DriverSystem_GetNextDriver(E, nullptr); D; D = DriverSystem_GetNextDriver(E, D))
            if (strcmp(D->LibraryName, Library) == 0)
                Driver = D;
        for (ModeRecord *M = Driver ? Driver_GetNextMode(Driver, nullptr) : nullptr; M;
             M = Driver_GetNextMode(Driver, M))
            if (M->Width == -1)
                Mode = M;
        W = CreateBenchWorld(Bytes);
        EngineRect Whole = { 0, Width - 1, 0, Height - 1 };
        C = Camera_Create(2.0f, &Whole);
        if (!Mode || !W || !C || !Engine_AddWorld(E, W) || !Engine_SetDriverAndModeNoLogo(E, Driver, Mode))
            return false;
        Engine_EnableFrameRateCounter(E, 0);
        return true;
    }
    /* Frees the camera, the engine and the level (before a window the
       engine draws on is closed). */
    void Release()
    {
        Camera_Destroy(&C);
        if (E)
            Engine_Free(E);
        E = nullptr;
        if (W)
            World_Free(W);
        W = nullptr;
    }
    ~BoundLevel() { Release(); }
};

#endif
