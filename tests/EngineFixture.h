/*
 * EngineFixture.h - an engine created on a driver directory holding the
 * forwarding library as "Finch.dll", so that it discovers and binds the
 * in-process test driver through the real library loader.
 */
#ifndef LANTERN_TESTS_ENGINEFIXTURE_H
#define LANTERN_TESTS_ENGINEFIXTURE_H

#include "Engine/BitmapList.h"
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/System.h"
#include "Engine/engine.h"
#include "EngineTestDriver.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "TestDrivers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/* The OpenGL driver's list: 3D with alpha, 2D with a colour key, lightmaps. */
inline const std::vector<DriverPixelFormat> FinchLikeFormats = {
    { 19, DPF_3D | DPF_PREFERRED_3D },
    { 9, DPF_2D | DPF_CAN_COLORKEY },
    { 9, DPF_LIGHTMAP },
};

/* One error log entry, with its text copied into a std::string so it stays valid after
   ErrorLog_Clear. */
struct LoggedError {
    int32_t     Code;
    std::string Text;
};

/* Reads the log in order from index 0. */
inline std::vector<LoggedError> ErrorLogRecords()
{
    std::vector<LoggedError> Records;
    for (int I = 0; I < ErrorLog_GetCount(); I++) {
        int32_t     Code;
        const char *Text;
        ErrorLog_GetError(I, &Code, &Text);
        Records.push_back({ Code, Text });
    }
    return Records;
}

inline std::vector<int32_t> ErrorCodes()
{
    std::vector<int32_t> Codes;
    for (const LoggedError &R : ErrorLogRecords())
        Codes.push_back(R.Code);
    return Codes;
}

/* Each test gets a fresh engine on its own driver directory. The test driver is reset to
   FinchLikeFormats before the engine is created and discovers it. */
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ErrorLog_Clear();
        EngineTestDriver::Reset(FinchLikeFormats);
        Dir.Install("fake_forward", "Finch.dll");
        E = Engine_Create(nullptr, "Engine test", Dir.Path().c_str(), ENGINE_VERSION);
        ASSERT_NE(E, nullptr);
        /* The first driver found is the test driver, and it has exactly two modes. */
        Driver = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), nullptr);
        ASSERT_NE(Driver, nullptr);
        ASSERT_EQ(Driver->ModeCount, 2);
        /* Modes[0] is the full-screen mode and Modes[1] the window mode; Bind uses the window mode
           unless given another. */
        FullScreen = &Driver->Modes[0];
        Window     = &Driver->Modes[1];
    }
    void TearDown() override
    {
        /* Checks that freeing the engine unmapped the library, released every node pool and left
           no test-driver handle alive. */
        Engine_Free(E);
        EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
        EXPECT_EQ(NodePools_GetRefCount(), 0);
        EXPECT_EQ(TestDriver::LiveHandles(), 0);
    }
    void Bind(ModeRecord *Mode = nullptr)
    {
        ASSERT_EQ(Engine_SetDriverAndModeNoLogo(E, Driver, Mode ? Mode : Window), 1);
    }
    EngineTestDriver::State &Drv() { return EngineTestDriver::Get(); }

    DriverDirectory Dir;
    Engine         *E = nullptr;
    DriverRecord   *Driver = nullptr;
    ModeRecord     *FullScreen = nullptr, *Window = nullptr;
};

#endif
