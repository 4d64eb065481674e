/*
 * FinchEngine.cpp - the engine on a test window with Finch.dll bound.
 */
#include "FinchEngine.h"
#include "FinchHarness.h"

#include "Engine/engine.h"
#include "Support/ErrorLog.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

::testing::AssertionResult StartFinchTest(const TestWindow &Window, ScratchDirectory &Cwd)
{
    // Without a display no test can run, so the failure message says how to get one.
    if (!Window.Open())
        return ::testing::AssertionFailure() << "needs an X server with GLX (run the tests under xvfb-run)";
    // The handle is not kept: with RTLD_NODELETE the library stays mapped even after every dlclose
    // has run.
    dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
    // Cleared so that the log a test checks holds only what this test produced.
    ErrorLog_Clear();
    Cwd.WriteDepth("32\n16\n");
    return ::testing::AssertionSuccess();
}

bool FindFinchMode(Engine *E, int32_t Width, int32_t Height, DriverRecord **Driver, ModeRecord **Mode)
{
    *Driver = nullptr;
    *Mode   = nullptr;
    // Every driver is visited and the last one whose library name matches is kept.
    for (DriverRecord *D = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), nullptr); D;
         D = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), D))
        if (strcmp(D->LibraryName, "Finch.dll") == 0)
            *Driver = D;
    if (!*Driver)
        return false;
    // Modes work the same way: the last match wins, and -1 x -1 matches only a mode whose stored
    // size is -1.
    for (ModeRecord *M = Driver_GetNextMode(*Driver, nullptr); M; M = Driver_GetNextMode(*Driver, M))
        if (M->Width == Width && M->Height == Height)
            *Mode = M;
    return *Mode != nullptr;
}

Engine *BindFinchMode(PlatformWindow *Window, const char *AppName, const char *Directory, int32_t Width,
                      int32_t Height)
{
    Engine *E = Engine_Create(Window, AppName, Directory, ENGINE_VERSION);
    if (!E)
        return nullptr;
    DriverRecord *Driver;
    ModeRecord   *Mode;
    // Whether the mode is missing or the bind fails, the engine is freed, so the caller gets null
    // and has nothing to release.
    if (!FindFinchMode(E, Width, Height, &Driver, &Mode) || !Engine_SetDriverAndModeNoLogo(E, Driver, Mode)) {
        Engine_Free(E);
        return nullptr;
    }
    // This comes after binding, because RTLD_NOLOAD can only hold modules that the driver has
    // already brought in.
    KeepGLModulesLoaded();
    return E;
}

Tga ReadScreenShot(Engine *E, const std::string &Path, const char *Keep)
{
    Tga Picture;
    EXPECT_EQ(Engine_ScreenShot(E, Path.c_str()), 1);
    EXPECT_TRUE(Picture.Read(Path));
    if (getenv(Keep)) {
        // The counter runs for the whole process, so several shots in one test get separate names,
        // such as Draw_0.tga and then Draw_1.tga.
        static int  Number = 0;
        std::string Copy = std::string(getenv(Keep)) + "/" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(Number++) + ".tga";
        EXPECT_EQ(system(("cp " + Path + " " + Copy).c_str()), 0);
    }
    return Picture;
}
