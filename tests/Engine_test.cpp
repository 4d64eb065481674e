/*
 * Engine creation, driver discovery and the driver walk, against real
 * driver libraries in temporary driver directories.
 */
#include "Engine/EngineRecord.h"
#include "Engine/System.h"
#include "Platform/Library.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Ram.h"
#include "TestDrivers.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct LoggedError {
    int32_t     Code;
    std::string Text;
};

// Copies every logged error, with its text, in log order.
std::vector<LoggedError> ErrorLogRecords()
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

std::vector<DriverRecord *> Drivers(Engine *E)
{
    std::vector<DriverRecord *> All;
    DriverSystem *System = Engine_GetDriverSystem(E);
    // Starts from null, asks for the driver after each one, and stops at null.
    for (DriverRecord *D = DriverSystem_GetNextDriver(System, nullptr); D;
         D = DriverSystem_GetNextDriver(System, D))
        All.push_back(D);
    return All;
}

std::vector<ModeRecord *> Modes(DriverRecord *D)
{
    std::vector<ModeRecord *> All;
    for (ModeRecord *M = Driver_GetNextMode(D, nullptr); M; M = Driver_GetNextMode(D, M))
        All.push_back(M);
    return All;
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ErrorLog_Clear(); }
    void TearDown() override
    {
        // Engine_Free accepts null, so a test that made no engine still tears down. Afterwards no
        // node pool reference may remain.
        Engine_Free(E);
        EXPECT_EQ(NodePools_GetRefCount(), 0);
    }

    Engine *Create(int32_t Version = ENGINE_VERSION)
    {
        // Creates the engine from the temporary directory, so only drivers installed by the test
        // are found.
        E = Engine_Create(nullptr, "Test", Dir.Path().c_str(), Version);
        return E;
    }

    DriverDirectory Dir;
    Engine         *E = nullptr;
};

TEST_F(EngineTest, VersionChecksInOrder)
{
    struct Case {
        int32_t     Version;
        bool        Accepted;
        const char *Context;
    } Cases[] = {
        { 0x10003, true, "" },
        { 0x10002, false, "65538 - 65539" },
        { 0x10004, false, "65540 - 65539" },
        { 0x20003, false, "" },            /* major version first: no numbers */
        { -1, false, "" },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Version);
        ErrorLog_Clear();
        // Each case gets a fresh log, so the single record checked is its own.
        Engine *Made = Engine_Create(nullptr, "", Dir.Path().c_str(), C.Version);
        EXPECT_EQ(Made != nullptr, C.Accepted);
        Engine_Free(Made);
        if (C.Accepted) {
            EXPECT_EQ(ErrorLog_GetCount(), 0);
            continue;
        }
        auto Log = ErrorLogRecords();
        ASSERT_EQ(Log.size(), 1u);
        EXPECT_EQ(Log[0].Code, -1);
        // The text starts with " Engine/System" and a number, followed by the case's context.
        // 0x10002 is 65538 and 0x10004 is 65540 in decimal, each shown against 65539. A different
        // major version, or -1, carries no numbers.
        EXPECT_TRUE(std::regex_match(Log[0].Text, std::regex(std::string(" Engine/System [0-9]+") + C.Context)))
            << Log[0].Text;
    }
}

TEST_F(EngineTest, FreshEngineWithNoDrivers)
{
    std::string LongName(300, 'n');
    E = Engine_Create(nullptr, LongName.c_str(), Dir.Path().c_str(), ENGINE_VERSION);
    ASSERT_NE(E, nullptr);

    EXPECT_EQ(DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), nullptr), nullptr);
    EXPECT_EQ(E->DriverCount, 0);
    EXPECT_EQ(E->DriverTable, nullptr);
    EXPECT_EQ(E->DriverActive, 0);
    EXPECT_EQ(E->Gamma, 1.0f);
    EXPECT_EQ(E->ShowStats, 1);
    EXPECT_EQ(E->Changed, 1);
    EXPECT_EQ(E->Fog.Enable, 0);
    EXPECT_EQ(E->Fog.End, 0.0f);
    // Without a scripted counter, the frequency is 1000000000.
    EXPECT_EQ(E->TimerFrequency, 1000000000);
    // The 300-character name is cut to its first 199 characters.
    EXPECT_EQ(std::string(E->AppName), LongName.substr(0, 199));
    EXPECT_STREQ(E->DriverDirectory, Dir.Path().c_str());
    // One engine holds one node pool reference.
    EXPECT_EQ(NodePools_GetRefCount(), 1);

    // Each entry is 65 above the one before, less 200 once it passes 255; for example, 245 + 65 -
    // 200 = 110. Every entry starts falling.
    const int16_t Wave[20] = { 50,  115, 180, 245, 110, 175, 240, 105, 170, 235,
                               100, 165, 230, 95,  160, 225, 90,  155, 220, 85 };
    for (int K = 0; K < 20; K++) {
        EXPECT_EQ(E->WaveTable[K], Wave[K]);
        EXPECT_EQ(E->WaveRising[K], 0);
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

TEST_F(EngineTest, DiscoversDriverAndUnloadsIt)
{
    Dir.Install("fake_good", "Finch.dll");
    ASSERT_NE(Create(), nullptr);

    // Libraries are unloaded once discovery ends, and no driver is bound yet.
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
    EXPECT_EQ(E->DriverTable, nullptr);

    auto All = Drivers(E);
    ASSERT_EQ(All.size(), 1u);
    const char *Name;
    EXPECT_EQ(Driver_GetName(All[0], &Name), 1);
    EXPECT_STREQ(Name, "Fake Driver 0");
    EXPECT_STREQ(All[0]->LibraryName, "Finch.dll");
    EXPECT_EQ(All[0]->Id, 0);

    struct { int32_t Id; const char *Name; int32_t W, H; } Expected[] = {
        { 0, "640x480", 640, 480 }, { 1, "800x600", 800, 600 },
        { 2, "1024x768", 1024, 768 }, { 3, "WindowMode", -1, -1 },
    };
    auto Listed = Modes(All[0]);
    ASSERT_EQ(Listed.size(), 4u);
    for (size_t I = 0; I < Listed.size(); I++) {
        const char *ModeName;
        int32_t     W, H;
        EXPECT_EQ(Mode_GetName(Listed[I], &ModeName), 1);
        EXPECT_EQ(Mode_GetWidthHeight(Listed[I], &W, &H), 1);
        EXPECT_EQ(Listed[I]->Id, Expected[I].Id);
        EXPECT_STREQ(ModeName, Expected[I].Name);
        EXPECT_EQ(W, Expected[I].W);
        EXPECT_EQ(H, Expected[I].H);
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
}

TEST_F(EngineTest, LibrariesAreAskedInTableOrder)
{
    Dir.Install("fake_good", "Starling.dll");
    Dir.Install("fake_nomodes", "Kestrel.dll");
    Dir.Install("fake_good", "Finch.dll");
    ASSERT_NE(Create(), nullptr);

    auto All = Drivers(E);
    ASSERT_EQ(All.size(), 3u);
    // Discovery follows the engine's library order, not installation order: Kestrel, then Finch,
    // then Starling.
    EXPECT_STREQ(All[0]->LibraryName, "Kestrel.dll");
    EXPECT_STREQ(All[1]->LibraryName, "Finch.dll");
    EXPECT_STREQ(All[2]->LibraryName, "Starling.dll");

    /* a sub-driver without modes is recorded and walks no modes */
    EXPECT_EQ(All[0]->ModeCount, 0);
    // A sub-driver without modes is still recorded, and its mode walk is empty.
    EXPECT_EQ(Driver_GetNextMode(All[0], nullptr), nullptr);
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
}

TEST_F(EngineTest, ElevenSubDriversCountedAcrossLibraries)
{
    Dir.Install("fake_six", "Kestrel.dll");
    Dir.Install("fake_six", "Heron.dll");
    Dir.Install("fake_good", "Finch.dll");
    ASSERT_NE(Create(), nullptr);

    auto All = Drivers(E);
    // Discovery stops at 11 sub-drivers: Kestrel's six and five of Heron's six, with none from
    // Finch.
    ASSERT_EQ(All.size(), 11u);
    for (int I = 0; I < 6; I++)
        EXPECT_STREQ(All[I]->LibraryName, "Kestrel.dll");
    for (int I = 6; I < 11; I++) {
        EXPECT_STREQ(All[I]->LibraryName, "Heron.dll");
        // Ids restart at 0 in each library.
        EXPECT_EQ(All[I]->Id, I - 6);
    }
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
}

TEST_F(EngineTest, ThirtyOneModesPerSubDriver)
{
    Dir.Install("fake_forty", "Wren.dll");
    ASSERT_NE(Create(), nullptr);

    auto All = Drivers(E);
    ASSERT_EQ(All.size(), 1u);
    auto Listed = Modes(All[0]);
    // Only ids 0 to 30 are kept; any later modes the library offers are dropped.
    ASSERT_EQ(Listed.size(), 31u);
    EXPECT_EQ(Listed.front()->Id, 0);
    EXPECT_EQ(Listed.back()->Id, 30);
    EXPECT_EQ(Driver_GetNextMode(All[0], Listed.back()), nullptr);
}

TEST_F(EngineTest, RefusedTablesAreNamedAndLaterLibrariesStillAsked)
{
    Dir.Install("fake_v100_2", "Kestrel.dll");
    Dir.Install("fake_v101_3", "Heron.dll");
    Dir.Install("fake_nulllisting", "Plover.dll");
    Dir.Install("fake_good", "Finch.dll");
    ASSERT_NE(Create(), nullptr);

    auto Log = ErrorLogRecords();
    // There is one -1 record per refused table, naming its library in that order, and the good
    // library after them is still enumerated.
    ASSERT_EQ(Log.size(), 3u);
    const char *Named[] = { "Kestrel.dll", "Heron.dll", "Plover.dll" };
    for (int I = 0; I < 3; I++) {
        EXPECT_EQ(Log[I].Code, -1);
        EXPECT_TRUE(std::regex_match(Log[I].Text, std::regex(std::string(" Engine/System [0-9]+") + Named[I])))
            << Log[I].Text;
    }
    auto All = Drivers(E);
    ASSERT_EQ(All.size(), 1u);
    EXPECT_STREQ(All[0]->LibraryName, "Finch.dll");
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
}

TEST_F(EngineTest, BrokenLibrariesAreSkippedSilently)
{
    Dir.Install("fake_nohook", "Kestrel.dll");
    Dir.Install("fake_hookfails", "Heron.dll");
    Dir.Install("fake_good", "Finch.dll");
    Dir.Install("fake_good", "Linnet.dll");
    /* not a shared object at all */
    FILE *Junk = fopen((Dir.Path() + "/Wren.dll").c_str(), "w");
    fputs("not a library", Junk);
    fclose(Junk);
    ASSERT_NE(Create(), nullptr);

    // A missing hook, a failing hook and a file that is not a library are all skipped without
    // logging anything.
    EXPECT_EQ(ErrorLog_GetCount(), 0);
    auto All = Drivers(E);
    ASSERT_EQ(All.size(), 2u);
    // Linnet comes before Finch because of table order.
    EXPECT_STREQ(All[0]->LibraryName, "Linnet.dll");
    EXPECT_STREQ(All[1]->LibraryName, "Finch.dll");
    EXPECT_FALSE(IsAnyLibraryMappedFrom(Dir.Path()));
}

TEST_F(EngineTest, LongNamesAreSkipped)
{
    Dir.Install("fake_longnames", "Finch.dll");
    ASSERT_NE(Create(), nullptr);

    auto All = Drivers(E);
    ASSERT_EQ(All.size(), 1u);
    // Over-long names are skipped, so the one driver and four modes kept all have ordinary names.
    EXPECT_STREQ(All[0]->Name, "Fake Driver 0");
    auto Listed = Modes(All[0]);
    ASSERT_EQ(Listed.size(), 4u);
    EXPECT_STREQ(Listed[0]->Name, "640x480");
}

TEST_F(EngineTest, FailingListModesStopsThatLibrary)
{
    Dir.Install("fake_failmodes", "Kestrel.dll");
    Dir.Install("fake_good", "Finch.dll");
    ASSERT_NE(Create(), nullptr);

    auto All = Drivers(E);
    ASSERT_EQ(All.size(), 2u);
    EXPECT_STREQ(All[0]->LibraryName, "Kestrel.dll");
    // Kestrel's sub-driver stays, with Id 0; its failed mode listing ends only that library.
    EXPECT_EQ(All[0]->Id, 0);
    /* the slot the failed sub-driver used is clean for the next library */
    EXPECT_STREQ(All[1]->LibraryName, "Finch.dll");
    EXPECT_STREQ(All[1]->Name, "Fake Driver 0");
    EXPECT_EQ(All[1]->ModeCount, 4);
}

TEST_F(EngineTest, LoadDriverLibraryJoinsPaths)
{
    Dir.Install("fake_good", "Finch.dll");
    // The colon case needs a file literally named "pre:Finch.dll" in the directory.
    Dir.Install("fake_good", "pre:Finch.dll");
    const std::string D = Dir.Path();

    struct Case {
        std::string Directory;
        bool        Loads;
    } Cases[] = {
        { D, true },                      /* backslash appended, turned into '/' */
        { D + "/", true },                /* no separator added */
        { D + "\\", true },
        { D + "/pre:", true },            /* a colon needs no separator */
        { D + "/pre", false },
        { "", false },                    /* empty directory: refused */
        { std::string(300, 'x'), false }, /* longer than the path buffer: refused */
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Directory);
        // Joins the directory and the library name; a successful load is confirmed by finding
        // DriverHook.
        PlatformLibrary *Lib = Engine_LoadDriverLibrary("Finch.dll", C.Directory.c_str());
        EXPECT_EQ(Lib != nullptr, C.Loads);
        if (Lib) {
            EXPECT_NE(Platform_GetProcAddress(Lib, "DriverHook"), nullptr);
            Platform_FreeLibrary(Lib);
        }
    }
    EXPECT_FALSE(IsAnyLibraryMappedFrom(D));
}

TEST_F(EngineTest, DotIsTheCurrentDirectory)
{
    Dir.Install("fake_good", "Finch.dll");
    char Previous[4096];
    ASSERT_NE(getcwd(Previous, sizeof(Previous)), nullptr);
    // Relative directories resolve against the working directory, so the test moves into the
    // driver directory first.
    ASSERT_EQ(chdir(Dir.Path().c_str()), 0);

    E = Engine_Create(nullptr, "", ".", ENGINE_VERSION);
    /* a directory ending in a colon names a file here, never a library
       on the system's search path */
    Dir.Install("fake_good", "abc:Finch.dll");
    PlatformLibrary *Lib = Engine_LoadDriverLibrary("Finch.dll", "abc:");
    // The working directory is restored before any ASSERT can return early, so later tests never
    // run from the driver directory.
    ASSERT_EQ(chdir(Previous), 0);
    ASSERT_NE(Lib, nullptr);
    Platform_FreeLibrary(Lib);
    ASSERT_NE(E, nullptr);
    // Creating the engine with "." found Finch.dll as its one driver.
    EXPECT_EQ(E->DriverCount, 1);
}

TEST(EngineFree, NullIsAccepted)
{
    Engine_Free(nullptr);
}

} // namespace

namespace {

/* Every allocation failure during creation gives null, leaks nothing (the
   leak checker watches) and releases the node pools. */
TEST(EngineCreate, AllocationFailuresReleaseEverything)
{
    DriverDirectory Dir;
    Dir.Install("fake_good", "Finch.dll");
    Engine *E = nullptr;
    int     Failures = 0;
    // Allowed rises from 0, letting one more allocation succeed on each run, until creation
    // succeeds; the cap of 1000 ends the loop if it never does.
    for (int32_t Allowed = 0; !E && Allowed < 1000; Allowed++) {
        ErrorLog_Clear();
        Ram_SetFailAfter(Allowed);
        E = Engine_Create(nullptr, "", Dir.Path().c_str(), ENGINE_VERSION);
        // Turned off right after the call, so the test's own checks never hit a failed allocation.
        Ram_SetFailAfter(-1);
        if (!E) {
            Failures++;
            // Every failed creation must have released the node pools.
            EXPECT_EQ(NodePools_GetRefCount(), 0);
        }
    }
    ASSERT_NE(E, nullptr);
    // More than two failing points show that creation made several allocations and handled each
    // failure.
    EXPECT_GT(Failures, 2);
    Engine_Free(E);
    EXPECT_EQ(NodePools_GetRefCount(), 0);
}

} // namespace
