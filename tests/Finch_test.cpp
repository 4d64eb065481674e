/*
 * The OpenGL driver through its table: the hook, the listings, display
 * modes, opening and closing the context, and texture handles.
 */
#include "Engine/EngineRecord.h"
#include "Engine/System.h"
#include "FinchHarness.h"
#include "Support/Pool.h"

#include <gtest/gtest.h>

#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// One entry a listing callback reported, compared field by field so EXPECT_EQ can match whole
// vectors against the expected tables. Sub-driver listings reuse it with both sizes set to 0.
struct Listed {
    int32_t     Id;
    std::string Name;
    int32_t     Width, Height;
    bool operator==(const Listed &O) const
    {
        return Id == O.Id && Name == O.Name && Width == O.Width && Height == O.Height;
    }
};

// Prints an entry in the order of its aggregate initialiser, so a failed comparison reads like the
// expected tables written in the tests.
std::ostream &operator<<(std::ostream &Out, const Listed &L)
{
    return Out << "{" << L.Id << ", " << L.Name << ", " << L.Width << ", " << L.Height << "}";
}

// Collects every mode the driver's listing hands to OnMode. StopAfter keeps its default of -1 for
// a full listing, because the count is at least 1 after each push and so never equals it.
struct ModeListing {
    std::vector<Listed> Modes;
    int                 StopAfter = -1;     /* the call that answers 0 */
};

// Records the mode, then answers whether the listing should go on. It answers 0 on the call that
// brings the count to StopAfter: with StopAfter 3, calls one and two answer 1 and the third
// answers 0. The driver must then stop with three entries. The name is copied into a std::string,
// so the listing holds no pointer into the driver's storage.
int32_t OnMode(int32_t Id, const char *Name, int32_t Width, int32_t Height, void *Context)
{
    auto *L = static_cast<ModeListing *>(Context);
    L->Modes.push_back({ Id, Name, Width, Height });
    return static_cast<int>(L->Modes.size()) != L->StopAfter;
}

// Lists the modes of sub-driver 0, whose name is the one OneSubDriver reports. The listing call
// itself is expected to answer 1 even when the callback stopped it early.
ModeListing ListModes(DriverTable *Table, int StopAfter = -1)
{
    ModeListing L;
    L.StopAfter = StopAfter;
    EXPECT_EQ(Table->ListModes(0, "OpenGL Driver v100.3.", OnMode, &L), 1);
    return L;
}

/* The X server's current screen size and the mode its first lit CRTC shows. */
struct ScreenState {
    // Zero in every field when no CRTC shows a mode. The sizes are the CRTC's, not the root
    // window's.
    int    Width = 0, Height = 0;
    RRMode Mode = 0;
    bool operator==(const ScreenState &O) const { return Width == O.Width && Height == O.Height && Mode == O.Mode; }
};

// XSync first, so every request this connection sent has reached the server before the CRTCs are
// read.
ScreenState CurrentScreen(void *DisplayPointer)
{
    Display    *Dpy = static_cast<Display *>(DisplayPointer);
    ScreenState S;
    XSync(Dpy, False);
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(Dpy, DefaultRootWindow(Dpy));
    // The !S.Mode condition ends the scan at the first CRTC that shows a mode. Each info is still
    // freed, whether or not it was used.
    for (int I = 0; Res && I < Res->ncrtc && !S.Mode; I++) {
        XRRCrtcInfo *Crtc = XRRGetCrtcInfo(Dpy, Res, Res->crtcs[I]);
        if (Crtc && Crtc->mode) {
            S.Mode   = Crtc->mode;
            S.Width  = static_cast<int>(Crtc->width);
            S.Height = static_cast<int>(Crtc->height);
        }
        if (Crtc)
            XRRFreeCrtcInfo(Crtc);
    }
    if (Res)
        XRRFreeScreenResources(Res);
    return S;
}

// Members are built in declaration order and destroyed in reverse. The scratch directory is
// therefore current before the window and the driver exist, and the driver goes first at the end,
// while the window and the directory still exist.
class FinchTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp ends the test before its body runs. Table is only a shorter name for the
    // loaded driver's table.
    void SetUp() override
    {
        ASSERT_TRUE(Window.Open()) << "needs an X server with GLX (run the tests under xvfb-run)";
        ASSERT_NE(Driver.Table, nullptr);
        Table = Driver.Table;
    }

    /* Opens the driver in window mode on the test window. */
    void OpenWindowed()
    {
        // -1 x -1 asks for window mode; Init writes the client size back into W and H.
        int32_t W = -1, H = -1;
        ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    }

    ScratchDirectory Cwd;
    TestWindow       Window{ 640, 480 };
    LoadedDriver     Driver{ FINCH_DLL };
    DriverTable     *Table = nullptr;
};

// Loads a second library, FINCH_FAKEMODES, beside the base fixture's driver, and points Table at
// its table. Configure sets the display modes it pretends to have from a string of "WxHxBITS@RATE"
// entries. In these tests '+' marks the preferred mode, '*' the current one and '!' one the
// display refuses. Active reports which entry is set now, 0 when none: the expectations read it as
// a 1-based position in the configured string.
class FinchFakeModesTest : public FinchTest {
protected:
    // Replaces the base SetUp entirely, so the real driver's table is not checked here.
    void SetUp() override
    {
        ASSERT_TRUE(Window.Open()) << "needs an X server with GLX (run the tests under xvfb-run)";
        ASSERT_NE(Fake.Table, nullptr);
        Table     = Fake.Table;
        // Both entry points are looked up by name in the fake library; the ASSERT_NEs below end
        // the test when either is absent.
        Configure = reinterpret_cast<void (*)(const char *)>(
            Platform_GetProcAddress(Fake.Library, "FakeDisplayModes_Configure"));
        Active = reinterpret_cast<int (*)(void)>(Platform_GetProcAddress(Fake.Library, "FakeDisplayModes_Active"));
        ASSERT_NE(Configure, nullptr);
        ASSERT_NE(Active, nullptr);
    }

    LoadedDriver Fake{ FINCH_FAKEMODES };
    void (*Configure)(const char *) = nullptr;
    int (*Active)(void)             = nullptr;
};

// Checks the table's state straight after the hook, then a refusal and its error text, then that a
// second hook gives the same table with the error cleared.
TEST_F(FinchTest, HookTwiceGivesTheSameTableWithErrorsReset)
{
    EXPECT_STREQ(Table->Name, "OpenGL driver. v100.3.");
    EXPECT_EQ(Table->VersionMajor, 100);
    EXPECT_EQ(Table->VersionMinor, 3);
    EXPECT_EQ(Table->LastError, 0);
    EXPECT_STREQ(Table->LastErrorText, "OGL:  No error.");
    ASSERT_NE(Table->Capabilities, nullptr);
    EXPECT_EQ(Table->Capabilities->SupportFlags, 3u);
    EXPECT_EQ(Table->Capabilities->PreferenceFlags, 0u);
    EXPECT_EQ(Table->THandleSetPalette, nullptr);
    EXPECT_EQ(Table->THandleGetPalette, nullptr);
    EXPECT_EQ(Table->THandleSetAlpha, nullptr);
    EXPECT_EQ(Table->THandleGetAlpha, nullptr);
    EXPECT_EQ(Table->WorldCounterA, 0);
    EXPECT_EQ(Table->WorldCounterB, 0);
    EXPECT_EQ(Table->PolyCount, 0);
    ASSERT_NE(Table->AuxInfo, nullptr);
    EXPECT_EQ(*static_cast<uint8_t *>(Table->AuxInfo), 0);
    EXPECT_EQ(Table->WindowNotify(), 1);

    /* before DrvInit the texture limit is 0, so any 3D handle is refused */
    DriverPixelFormat Format = { 19, DPF_3D | DPF_PREFERRED_3D };
    // THandleCreate compares the width against the texture limit, which is still 0 before DrvInit.
    // Even an 8 x 8 texture fails, with error 7 and the limit in the text.
    EXPECT_EQ(Table->THandleCreate(8, 8, 1, &Format), nullptr);
    EXPECT_EQ(Table->LastError, 7);
    EXPECT_STREQ(Table->LastErrorText, "OGL_THandleCreate: Width > GL_MAX_TEXTURE_SIZE (0)");

    // DriverHook is fetched from the library by name and called again with a fresh pointer to
    // fill.
    auto         Hook = reinterpret_cast<DriverHookFunction>(Platform_GetProcAddress(Driver.Library, "DriverHook"));
    DriverTable *Again = nullptr;
    EXPECT_EQ(Hook(&Again), 1);
    EXPECT_EQ(Again, Table);
    // The second hook resets the error that the refused handle left behind.
    EXPECT_EQ(Table->LastError, 0);
    EXPECT_STREQ(Table->LastErrorText, "OGL:  No error.");
}

// Stores each sub-driver with zero sizes so it can reuse Listed.
int32_t OnSubDriver(int32_t Id, const char *Name, void *Context)
{
    auto *Seen = static_cast<std::vector<Listed> *>(Context);
    Seen->push_back({ Id, Name, 0, 0 });
    return 0;   /* asking to stop changes nothing: there is one */
}

TEST_F(FinchTest, OneSubDriver)
{
    std::vector<Listed> Seen;
    EXPECT_EQ(Table->ListSubDrivers(OnSubDriver, &Seen), 1);
    ASSERT_EQ(Seen.size(), 1u);
    EXPECT_EQ(Seen[0].Id, 0);
    EXPECT_EQ(Seen[0].Name, "OpenGL Driver v100.3.");
}

// StopAfter 0 never matches, because the size is at least 1 after each push.
struct FormatListing {
    std::vector<DriverPixelFormat> Formats;
    size_t                         StopAfter;
};

// The format is copied by value into the vector, so the listing keeps nothing that points back
// into the driver.
int32_t OnFormat(DriverPixelFormat *Format, void *Context)
{
    auto *L = static_cast<FormatListing *>(Context);
    L->Formats.push_back(*Format);
    return L->Formats.size() != L->StopAfter;
}

// Three formats, in this order: a 3D texture format, a 2D colour-keyed bitmap and a lightmap, the
// last two sharing format number 9.
TEST_F(FinchTest, PixelFormatsInOrder)
{
    FormatListing All = { {}, 0 };
    EXPECT_EQ(Table->ListPixelFormats(OnFormat, &All), 1);
    ASSERT_EQ(All.Formats.size(), 3u);
    EXPECT_EQ(All.Formats[0].Format, 19);
    EXPECT_EQ(All.Formats[0].Flags, DPF_3D | DPF_PREFERRED_3D);
    EXPECT_EQ(All.Formats[1].Format, 9);
    EXPECT_EQ(All.Formats[1].Flags, DPF_2D | DPF_CAN_COLORKEY);
    EXPECT_EQ(All.Formats[2].Format, 9);
    EXPECT_EQ(All.Formats[2].Flags, DPF_LIGHTMAP);

    // With StopAfter 1 the callback answers 0 at once. The listing still answers 1 and hands over
    // just one format.
    FormatListing First = { {}, 1 };
    EXPECT_EQ(Table->ListPixelFormats(OnFormat, &First), 1);
    EXPECT_EQ(First.Formats.size(), 1u);
}

// Mode ids are the entry's index in the configured string plus 2, and the window mode's id is the
// entry count plus 2. With seven entries, 640x480x16@60 at index 4 gets 6, 800x600x16@60 at index
// 0 gets 2 (its @75 and @85 entries fold into it), and the window mode gets 9. At 32 bits,
// 640x480x32 at index 3 gets 5 and 1024x768x32 at index 6 gets 8. The refused 1024x768x16 is left
// out, sizes come smallest first, and unreadable files fall back to 16 bits.
TEST_F(FinchFakeModesTest, ModeListingFoldsSizesAndKeepsIdsApart)
{
    /* 800x600 at three rates, a 32-bit mode, one the display refuses */
    const char *System = "800x600x16@60 800x600x16@75 800x600x16@85 640x480x32@60 "
                         "640x480x16@60 1024x768x16@60! 1024x768x32@60";
    struct Case {
        const char         *Depth;      /* "D3D24.ini", or null for none */
        std::vector<Listed> Expected;
    } Cases[] = {
        { nullptr, { { 6, "640x480", 640, 480 }, { 2, "800x600", 800, 600 }, { 9, "WindowMode", -1, -1 } } },
        { "16\n16\n", { { 6, "640x480", 640, 480 }, { 2, "800x600", 800, 600 }, { 9, "WindowMode", -1, -1 } } },
        { "32\n16\n", { { 5, "640x480", 640, 480 }, { 8, "1024x768", 1024, 768 }, { 9, "WindowMode", -1, -1 } } },
        { "32 24", { { 5, "640x480", 640, 480 }, { 8, "1024x768", 1024, 768 }, { 9, "WindowMode", -1, -1 } } },
        { "24\n", { { 9, "WindowMode", -1, -1 } } },
        { "junk", { { 6, "640x480", 640, 480 }, { 2, "800x600", 800, 600 }, { 9, "WindowMode", -1, -1 } } },
        { "fifo", { { 6, "640x480", 640, 480 }, { 2, "800x600", 800, 600 }, { 9, "WindowMode", -1, -1 } } },
    };
    // The same seven entries serve every case; only "D3D24.ini" changes between them.
    Configure(System);
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Depth ? C.Depth : "no file");
        // Removes the previous case's file or fifo, since mkfifo fails on an existing name and
        // WriteDepth would otherwise write into the fifo.
        remove("D3D24.ini");
        if (C.Depth && strcmp(C.Depth, "fifo") == 0)
            ASSERT_EQ(mkfifo("D3D24.ini", 0600), 0);    /* must not block: read as no file */
        else if (C.Depth)
            Cwd.WriteDepth(C.Depth);
        // The listing must match the expected ids, names and sizes exactly, in order.
        EXPECT_EQ(ListModes(Table).Modes, C.Expected);
        EXPECT_EQ(Active(), 0);     /* listing only tests modes */
    }
}

/* 40 sizes the way an X output lists them: the preferred one first, then
   larger before smaller, some at several rates. */
std::string FortySizes()
{
    std::string Modes = "1920x1200x16@60 ";
    // Counts down, so larger sizes come first: I = 39 gives 1888x1182 and I = 0 gives 640x480.
    // Each size appears at 75 Hz, then at 60 Hz.
    for (int I = 39; I >= 0; I--) {
        int W = 640 + 32 * I, H = 480 + 18 * I;
        std::string Size = std::to_string(W) + "x" + std::to_string(H) + "x16@";
        Modes += Size + "75 " + Size + "60 ";
    }
    return Modes;
}

/* The engine keeps 31 modes a driver: what a screen with more sizes loses
   is its largest sizes, never 640 x 480 or the window mode. */
TEST_F(FinchFakeModesTest, ManySizesLoseTheLargestNeverTheWindowMode)
{
    Configure(FortySizes().c_str());
    auto L = ListModes(Table).Modes;
    // 41 sizes plus the window mode would make 42. Only the 30 smallest sizes and the window mode
    // remain, so sizes I = 30 to 39 and 1920x1200 are dropped.
    ASSERT_EQ(L.size(), 31u);
    for (int I = 0; I < 30; I++) {
        int W = 640 + 32 * I, H = 480 + 18 * I;
        EXPECT_EQ(L[I].Name, std::to_string(W) + "x" + std::to_string(H)) << I;
        EXPECT_EQ(L[I].Width, W);
        EXPECT_EQ(L[I].Height, H);
        // Worked example: I = 0 (640x480) has its @75 entry at index 79, so its id is 79 + 2 = 81.
        EXPECT_EQ(L[I].Id, 2 + 1 + 2 * (39 - I)) << I;     /* the first of its rates in the output's list */
    }
    // 81 entries give the window mode id 81 + 2 = 83.
    EXPECT_EQ(L[30], (Listed{ 2 + 81, "WindowMode", -1, -1 }));

    /* and the engine keeps them all, the window mode last */
    ASSERT_EQ(symlink(FINCH_FAKEMODES, Cwd.Path("Finch.dll").c_str()), 0);
    // The symlink makes the fake library appear as "Finch.dll" in the scratch directory, which
    // Engine_Create is pointed at with ".". The engine's own listing therefore goes through the
    // same forty sizes.
    Engine *E = Engine_Create(nullptr, "", ".", ENGINE_VERSION);
    ASSERT_NE(E, nullptr);
    DriverSystem *System = Engine_GetDriverSystem(E);
    DriverRecord *Finch  = DriverSystem_GetNextDriver(System, nullptr);
    ASSERT_NE(Finch, nullptr);
    std::vector<Listed> Kept;
    // Walks the engine's mode records in order to compare them with what the driver listed
    // directly.
    for (ModeRecord *M = Driver_GetNextMode(Finch, nullptr); M; M = Driver_GetNextMode(Finch, M))
        Kept.push_back({ M->Id, M->Name, M->Width, M->Height });
    // Equal vectors show the engine kept all 31 entries in the driver's order, the window mode
    // last.
    EXPECT_EQ(Kept, L);
    Engine_Free(E);
}

TEST_F(FinchFakeModesTest, ACallbackThatStopsEndsTheListing)
{
    // Stopping after one mode gives the smallest, 640x480, with id 0 + 2 = 2.
    Configure("640x480x16@60 800x600x16@60 1024x768x16@60 1280x1024x16@60");
    auto First = ListModes(Table, 1);
    ASSERT_EQ(First.Modes.size(), 1u);
    EXPECT_EQ(First.Modes[0], (Listed{ 2, "640x480", 640, 480 }));

    // Stopping after three gives the three smallest sizes, so the third is 1024x768.
    auto Three = ListModes(Table, 3);
    ASSERT_EQ(Three.Modes.size(), 3u);
    EXPECT_EQ(Three.Modes[2].Name, "1024x768");

    // An empty list leaves only the window mode, whose id is 0 entries + 2.
    Configure("");
    EXPECT_EQ(ListModes(Table).Modes, (std::vector<Listed>{ { 2, "WindowMode", -1, -1 } }));
}

TEST_F(FinchFakeModesTest, FullScreenModeStaysUntilShutdown)
{
    // No "D3D24.ini" is written here, so the listing rules give 16 bits and 800x600x32 does not
    // count. Of the two 16-bit 800x600 timings, the 75 Hz one is entry 2.
    Configure("800x600x16@60 800x600x16@75 800x600x32@60 640x480x16@60");
    int32_t W = 800, H = 600;
    ASSERT_EQ(Fake.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(W, 800);
    EXPECT_EQ(H, 600);
    // Init has switched to entry 2, the higher refresh.
    EXPECT_EQ(Active(), 2);

    EXPECT_EQ(Table->DrvReset(), 1);
    EXPECT_EQ(Table->DrvShutdown(), 1);
    Fake.Opened = false;
    EXPECT_EQ(Active(), 0);
}

/* Of several timings of the asked size: none at all when the screen shows
   that size already, else the output's preferred timing, else the highest
   refresh ('+' marks the preferred mode, '*' the current one). */
TEST_F(FinchFakeModesTest, FullScreenTimingOfTheAskedSize)
{
    // Each case is traced through the rule above it. Case 1: no preferred entry, so 85 Hz at
    // position 2. Case 2: the preferred 60 Hz is position 2. Cases 3 and 5: the current mode
    // already has the asked size, so 0. Case 6: the preferred entry is refused, so the highest
    // refresh, 75 Hz, at position 2. Case 7: identical timings give the first.
    struct Case {
        const char *Modes;
        int32_t     W, H;
        int         Active;     /* 0: no switch */
    } Cases[] = {
        { "800x600x16@75 800x600x16@85 800x600x16@60 640x480x16@60", 800, 600, 2 },
        { "1024x768x16@60 800x600x16@60+ 800x600x16@85 800x600x16@56", 800, 600, 2 },
        { "1024x768x16@60+ 800x600x16@60* 800x600x16@75", 800, 600, 0 },
        { "1024x768x16@60+ 800x600x16@60* 800x600x16@75", 1024, 768, 1 },
        { "1024x768x16@60* 1024x768x16@75 800x600x16@60", 1024, 768, 0 },
        { "800x600x16@60+! 800x600x16@75 800x600x16@72 800x600x16@70", 800, 600, 2 },
        { "800x600x16@60 800x600x16@60 800x600x16@60", 800, 600, 1 },
    };
    // Each case opens and shuts the fake driver fully, so that no mode is still set when the next
    // Configure runs.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Modes);
        Configure(C.Modes);
        int32_t W = C.W, H = C.H;
        ASSERT_EQ(Fake.Init(Window.Window(), W, H), 1);
        EXPECT_EQ(W, C.W);
        EXPECT_EQ(Active(), C.Active);
        EXPECT_EQ(Table->DrvReset(), 1);
        EXPECT_EQ(Table->DrvShutdown(), 1);
        Fake.Opened = false;
        EXPECT_EQ(Active(), 0);
    }
}

/* One monitor of several: the window goes to the corner of the output
   whose mode is set, wherever that lies on the root window. */
TEST_F(FinchFakeModesTest, FullScreenWindowAtTheOutputsCorner)
{
    // SetOrigin is fetched from the fake library and places the pretended output at a point of the
    // root window.
    auto SetOrigin = reinterpret_cast<void (*)(int32_t, int32_t)>(
        Platform_GetProcAddress(Fake.Library, "FakeDisplayModes_SetOrigin"));
    ASSERT_NE(SetOrigin, nullptr);
    const std::pair<int, int> Origins[] = { { 0, 0 }, { 1280, 0 }, { 300, 200 }, { 0, 1024 } };
    // The origins include offsets on x alone, on y alone and on both, so that neither coordinate
    // can be dropped unnoticed.
    for (auto [X, Y] : Origins) {
        Configure("800x600x16@60 640x480x16@60");
        SetOrigin(X, Y);
        int32_t W = 640, H = 480;
        ASSERT_EQ(Fake.Init(Window.Window(), W, H), 1);
        EXPECT_EQ(Window.Origin(), std::make_pair(X, Y));
        EXPECT_EQ(Table->DrvReset(), 1);
        EXPECT_EQ(Table->DrvShutdown(), 1);
        Fake.Opened = false;
    }
}

TEST_F(FinchFakeModesTest, RefusedFullScreenModeFailsQuietly)
{
    // The only 800x600 timing is refused, so there is nothing to switch to.
    Configure("800x600x16@60! 640x480x16@60");
    int32_t W = 800, H = 600;
    // A refused mode fails DrvInit and leaves no mode set and no error recorded.
    EXPECT_EQ(Fake.Init(Window.Window(), W, H), 0);
    EXPECT_EQ(Active(), 0);
    EXPECT_EQ(Table->LastError, 0);
}

TEST_F(FinchTest, ModesOfTheRealScreen)
{
    // The real screen's size must appear among the listed modes under its "WxH" name.
    int ScreenW = DisplayWidth(static_cast<Display *>(Window.Display()), 0);
    int ScreenH = DisplayHeight(static_cast<Display *>(Window.Display()), 0);
    std::string Size = std::to_string(ScreenW) + "x" + std::to_string(ScreenH);

    /* a 24-bit screen keeps 32 bits per pixel */
    Cwd.WriteDepth("32\n16\n");
    auto L = ListModes(Table).Modes;
    ASSERT_GE(L.size(), 2u);
    bool Found = false;
    // Checks every mode except the last, which must be the window mode. Real modes have ids of 2
    // or more, and none shares the window mode's id.
    for (size_t I = 0; I + 1 < L.size(); I++) {
        EXPECT_GE(L[I].Id, 2);
        EXPECT_NE(L[I].Id, L.back().Id);
        Found = Found || (L[I].Name == Size && L[I].Width == ScreenW && L[I].Height == ScreenH);
    }
    EXPECT_TRUE(Found) << Size;
    EXPECT_EQ(L.back().Name, "WindowMode");
    EXPECT_EQ(L.back().Width, -1);
    EXPECT_EQ(L.back().Height, -1);

    // At 16 bits no mode of the real screen is listed, leaving the window mode alone.
    Cwd.WriteDepth("16\n16\n");
    L = ListModes(Table).Modes;
    ASSERT_EQ(L.size(), 1u);
    EXPECT_EQ(L[0].Name, "WindowMode");
}

TEST_F(FinchTest, WindowModeWritesTheClientSizeBack)
{
    // -1 x -1 opens in window mode and writes back the window's 640 x 480.
    int32_t W = -1, H = -1;
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(W, 640);
    EXPECT_EQ(H, 480);
    EXPECT_EQ(Table->LastError, 0);
    // The fixture's window sits at (100, 100), and window mode leaves it there.
    EXPECT_EQ(Window.Origin(), std::make_pair(100, 100));     /* a window stays where it is */

    EXPECT_EQ(Table->DrvReset(), 1);
    EXPECT_EQ(Table->DrvShutdown(), 1);
    Driver.Opened = false;

    /* and opens again on the same window */
    W = H = -1;
    // A second DrvInit after DrvShutdown must work on the same window.
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(W, 640);
}

TEST_F(FinchTest, MissingFullScreenModeFailsAndLeavesTheDisplay)
{
    // At 32 bits, a 1024 x 768 mode is missing from the screen.
    Cwd.WriteDepth("32\n16\n");
    ScreenState Before = CurrentScreen(Window.Display());
    EXPECT_EQ(Window.Origin(), std::make_pair(100, 100));
    int32_t     W = 1024, H = 768;
    // A missing mode fails DrvInit without an error code and without touching the screen's mode.
    // The window has still been moved to the corner.
    EXPECT_EQ(Driver.Init(Window.Window(), W, H), 0);
    EXPECT_EQ(Window.Origin(), std::make_pair(0, 0));     /* moved all the same */
    EXPECT_EQ(Table->LastError, 0);
    EXPECT_STREQ(Table->LastErrorText, "OGL:  No error.");
    EXPECT_EQ(CurrentScreen(Window.Display()), Before);

    /* the right size at the wrong depth is missing too */
    Cwd.WriteDepth("16\n16\n");
    // The screen's own size asked at 16 bits fails too, because depth is part of the match.
    W = Before.Width;
    H = Before.Height;
    EXPECT_EQ(Driver.Init(Window.Window(), W, H), 0);
    EXPECT_EQ(CurrentScreen(Window.Display()), Before);
}

TEST_F(FinchTest, FullScreenInTheDesktopModeAndBack)
{
    // The desktop's own size at 32 bits is found, so DrvInit succeeds without a mode switch.
    Cwd.WriteDepth("32\n24\n");
    ScreenState Before = CurrentScreen(Window.Display());
    int32_t     W = Before.Width, H = Before.Height;
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(W, Before.Width);
    EXPECT_EQ(CurrentScreen(Window.Display()), Before);
    EXPECT_EQ(Table->DrvReset(), 1);
    EXPECT_EQ(Table->DrvShutdown(), 1);
    Driver.Opened = false;
    EXPECT_EQ(CurrentScreen(Window.Display()), Before);
}

/* The screen offers a second timing of the desktop's size: full screen at
   that size keeps the desktop mode, no switch at all. */
TEST_F(FinchTest, FullScreenAtTheDesktopSizeKeepsTheDesktopTiming)
{
    // Adds a second mode of the desktop's size. A switch to it would change ScreenState.Mode,
    // which the equalities below would catch.
    ScreenState Desktop = CurrentScreen(Window.Display());
    ExtraMode   Other(Window.Display(), static_cast<unsigned>(Desktop.Width), static_cast<unsigned>(Desktop.Height));
    ASSERT_TRUE(Other.Made());
    Cwd.WriteDepth("32\n16\n");
    int32_t W = Desktop.Width, H = Desktop.Height;
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(CurrentScreen(Window.Display()), Desktop);
    EXPECT_EQ(Table->DrvReset(), 1);
    EXPECT_EQ(Table->DrvShutdown(), 1);
    Driver.Opened = false;
    EXPECT_EQ(CurrentScreen(Window.Display()), Desktop);
}

/* Runs the helper with the driver full screen at 800 x 600: its output,
   and how it ended as the shell tells (128 + the signal when killed). */
std::string RunModeHelper(const char *End, int &ExitCode)
{
    // Leak detection is turned off for the child, and its standard error is discarded, so Out
    // holds only what the helper prints on standard output.
    std::string Command = std::string("ASAN_OPTIONS=detect_leaks=0 ") + FINCH_MODE_HELPER + " " + FINCH_DLL +
                          " 800 600 " + End + " 2>/dev/null";
    FILE       *Pipe = popen(Command.c_str(), "r");
    std::string Out;
    char        Line[256];
    while (Pipe && fgets(Line, sizeof(Line), Pipe))
        Out += Line;
    // ExitCode is -1 when popen failed or the status is not a normal exit.
    int Ended = Pipe ? pclose(Pipe) : -1;
    ExitCode  = Ended != -1 && WIFEXITED(Ended) ? WEXITSTATUS(Ended) : -1;
    return Out;
}

TEST_F(FinchTest, DesktopModeComesBackHoweverTheGameEnds)
{
    // The extra 800 x 600 mode gives the helper a mode to switch to. The ASSERT below makes sure
    // 800 x 600 is not the desktop already, so a real switch happens.
    ExtraMode Extra(Window.Display(), 800, 600);
    ASSERT_TRUE(Extra.Made());
    Cwd.WriteDepth("32\n16\n");
    ScreenState Desktop = CurrentScreen(Window.Display());
    ASSERT_NE(Desktop.Width, 800);
    std::string DesktopSize = std::to_string(Desktop.Width) + "x" + std::to_string(Desktop.Height);

    struct Case {
        const char *End;
        int         ExitCode;
    } Cases[] = { { "shutdown", 0 }, { "exit", 0 }, { "signal", 128 + SIGTERM }, { "abort", 128 + SIGABRT },
                  { "chained", 7 } };     /* the game's own handler runs after the desktop is back */
    // Each ending runs in its own process, and afterwards this process's connection must see the
    // desktop mode again, whether the helper shut down, exited, was killed or aborted.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.End);
        int         ExitCode;
        std::string Out = RunModeHelper(C.End, ExitCode);
        EXPECT_NE(Out.find("shown 800x600\n"), std::string::npos) << Out;
        EXPECT_EQ(ExitCode, C.ExitCode);
        // Only a helper that shuts down goes on to print its "after" line.
        if (std::string(C.End) == "shutdown") {
            EXPECT_NE(Out.find("after " + DesktopSize), std::string::npos) << Out;
        }
        EXPECT_EQ(CurrentScreen(Window.Display()), Desktop);
    }
}

/* The driver watches fatal signals to put the desktop back, but what the
   game owns stays the game's: signals it ignores, handlers it installs
   later, and handlers of ours it saved and puts back after the driver is
   gone. */
TEST_F(FinchTest, SignalsTheGameOwnsStayItsOwn)
{
    // The same 800 x 600 switch, for the endings where the game handles its own signals.
    ExtraMode Extra(Window.Display(), 800, 600);
    ASSERT_TRUE(Extra.Made());
    Cwd.WriteDepth("32\n16\n");
    ScreenState Desktop = CurrentScreen(Window.Display());
    std::string DesktopSize = std::to_string(Desktop.Width) + "x" + std::to_string(Desktop.Height);

    // "ignored": both signals stay ignored while full screen and after, and raising SIGHUP does
    // not leave full screen. "displaced": SIGINT still runs the game's handler after DrvShutdown.
    // "unloaded": after unloading, the action saved under the game's handler is put back and
    // SIGTERM ends the helper with 128 + SIGTERM.
    struct Case {
        const char              *End;
        int                      ExitCode;
        std::vector<std::string> Lines;     /* expected in the output */
    } Cases[] = {
        { "ignored", 0, { "open Hangup ignored\n", "open Interrupt ignored\n", "raised 800x600\n",
                          "after " + DesktopSize, "closed Hangup ignored\n", "closed Interrupt ignored\n" } },
        { "displaced", 0, { "after " + DesktopSize, "closed Hangup default\n", "closed Interrupt game\n" } },
        { "unloaded", 128 + SIGTERM, { "after " + DesktopSize, "unloaded\n" } },
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.End);
        int         ExitCode;
        std::string Out = RunModeHelper(C.End, ExitCode);
        EXPECT_NE(Out.find("shown 800x600\n"), std::string::npos) << Out;
        // Only presence is checked for each expected line, not their order.
        for (const std::string &Line : C.Lines)
            EXPECT_NE(Out.find(Line), std::string::npos) << Line << " in\n" << Out;
        EXPECT_EQ(ExitCode, C.ExitCode) << Out;
        EXPECT_EQ(CurrentScreen(Window.Display()), Desktop);
    }
}

// After DrvShutdown the calls still answer 1, but PolyCount stays 0 and SaveScreenshot answers 0.
TEST_F(FinchTest, ShutdownSwitchesRenderingOff)
{
    OpenWindowed();
    EXPECT_EQ(Table->DrvReset(), 1);
    EXPECT_EQ(Table->DrvShutdown(), 1);
    Driver.Opened = false;
    /* nothing left to draw on: drawing and presenting do nothing */
    auto Poly = Rect(0, 0, 10, 10, 1, { 255, 0, 0 });
    EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, 0), 1);
    EXPECT_EQ(Table->PolyCount, 0);
    EXPECT_EQ(Table->SceneEnd(), 1);
    EXPECT_EQ(Table->SaveScreenshot(Cwd.Path("closed.tga").c_str()), 0);
}

/* The largest texture, read from the driver's own refusal text. */
int32_t MaxTextureSize(DriverTable *Table)
{
    // A width of 1 << 30 is above any limit, so the refusal text carries the driver's limit.
    DriverPixelFormat Format = { 19, DPF_3D };
    EXPECT_EQ(Table->THandleCreate(1 << 30, 1, 1, &Format), nullptr);
    int32_t Max = 0;
    // Depends on the refusal text keeping exactly this wording.
    EXPECT_EQ(sscanf(Table->LastErrorText, "OGL_THandleCreate: Width > GL_MAX_TEXTURE_SIZE (%d)", &Max), 1);
    return Max;
}

// The largest texture, Max x Max, must be accepted and freed.
TEST_F(FinchTest, HandleSizeLimitsAndTexts)
{
    OpenWindowed();
    int32_t Max = MaxTextureSize(Table);
    ASSERT_GE(Max, 64);
    char Width[128], Height[128];
    snprintf(Width, sizeof(Width), "OGL_THandleCreate: Width > GL_MAX_TEXTURE_SIZE (%d)", Max);
    snprintf(Height, sizeof(Height), "OGL_THandleCreate: Height > GL_MAX_TEXTURE_SIZE (%d)", Max);

    DriverPixelFormat Texture = { 19, DPF_3D | DPF_PREFERRED_3D };
    THandle Largest = Table->THandleCreate(Max, Max, 1, &Texture);
    EXPECT_NE(Largest, nullptr);
    EXPECT_EQ(Table->THandleDestroy(Largest), 1);

    // When both sides are too large, the width is named, so the width is checked first.
    struct Case {
        int32_t     W, H;
        const char *Text;
    } Cases[] = { { Max + 1, Max, Width }, { Max, Max + 1, Height }, { Max + 1, Max + 1, Width } };
    for (const Case &C : Cases) {
        Table->LastError = 0;
        EXPECT_EQ(Table->THandleCreate(C.W, C.H, 1, &Texture), nullptr);
        EXPECT_EQ(Table->LastError, 7);
        EXPECT_STREQ(Table->LastErrorText, C.Text);
    }

    /* 2D bitmaps and lightmaps are not size-checked */
    DriverPixelFormat Bitmap = { 9, DPF_2D | DPF_CAN_COLORKEY }, Light = { 9, DPF_LIGHTMAP };
    // A width one above the limit is still accepted for a bitmap and for a lightmap.
    THandle Wide = Table->THandleCreate(Max + 1, 2, 1, &Bitmap);
    THandle Lit  = Table->THandleCreate(Max + 1, 2, 1, &Light);
    EXPECT_NE(Wide, nullptr);
    EXPECT_NE(Lit, nullptr);
    EXPECT_EQ(Table->THandleDestroy(Wide), 1);
    EXPECT_EQ(Table->THandleDestroy(Lit), 1);

    /* a refused handle leaves its slot free: the next handle takes the first slot */
    THandle First = Table->THandleCreate(4, 4, 1, &Bitmap);
    // Freeing First leaves its slot free. The refused texture must not take that slot, so the next
    // bitmap gets the same handle back.
    EXPECT_EQ(Table->THandleDestroy(First), 1);
    EXPECT_EQ(Table->THandleCreate(Max + 1, 4, 1, &Texture), nullptr);
    EXPECT_EQ(Table->THandleCreate(4, 4, 1, &Bitmap), First);

    /* sizes below one pixel and a missing format are refused */
    EXPECT_EQ(Table->THandleCreate(0, 4, 1, &Bitmap), nullptr);
    EXPECT_EQ(Table->THandleCreate(4, -1, 1, &Bitmap), nullptr);
    EXPECT_EQ(Table->THandleCreate(4, 4, 1, nullptr), nullptr);
}

TEST_F(FinchTest, TableOfTwentyThousandHandles)
{
    OpenWindowed();
    DriverPixelFormat    Bitmap = { 9, DPF_2D | DPF_CAN_COLORKEY };
    std::vector<THandle> All;
    // Fills the handle table; ASSERT ends the test at the first failure, reporting its index.
    for (int I = 0; I < 20000; I++) {
        THandle H = Table->THandleCreate(2, 2, 1, &Bitmap);
        ASSERT_NE(H, nullptr) << I;
        All.push_back(H);
    }
    // Handle 20001 is refused with error 7 and the "No more handles" text.
    EXPECT_EQ(Table->THandleCreate(2, 2, 1, &Bitmap), nullptr);
    EXPECT_EQ(Table->LastError, 7);
    EXPECT_STREQ(Table->LastErrorText, "OGL_THandleCreate: No more handles left.");

    /* freeing one makes room for exactly one */
    EXPECT_EQ(Table->THandleDestroy(All[123]), 1);
    // Destroying one handle frees its slot, and the next create takes exactly that handle.
    EXPECT_EQ(Table->THandleCreate(2, 2, 1, &Bitmap), All[123]);

    void *Buffer;
    // A lock is left open before DrvReset, to show that reset drops it too.
    EXPECT_EQ(Table->THandleLock(All[5], 0, &Buffer), 1);
    // After DrvReset every old handle is unknown: GetInfo and Destroy answer 0, and creating a new
    // one works.
    EXPECT_EQ(Table->DrvReset(), 1);
    THandleInfo Info;
    for (THandle H : All)
        ASSERT_EQ(Table->THandleGetInfo(H, 0, &Info), 0);
    EXPECT_EQ(Table->THandleDestroy(All[0]), 0);
    EXPECT_NE(Table->THandleCreate(2, 2, 1, &Bitmap), nullptr);
}

TEST_F(FinchTest, LockUnlockAndInfo)
{
    OpenWindowed();
    DriverPixelFormat Texture = { 19, DPF_3D | DPF_PREFERRED_3D }, Bitmap = { 9, DPF_2D | DPF_CAN_COLORKEY };
    // Format 19 uses 4 bytes a pixel, as the memset sizes show.
    THandle T = Table->THandleCreate(64, 32, 3, &Texture);
    THandle B = Table->THandleCreate(100, 50, 1, &Bitmap);
    ASSERT_NE(T, nullptr);
    ASSERT_NE(B, nullptr);

    void *First = nullptr, *Second = nullptr;
    // Two locks of the same level give the same buffer. A single unlock then ends the lock, and
    // the second unlock answers 0, so locks are not counted.
    EXPECT_EQ(Table->THandleLock(T, 0, &First), 1);
    EXPECT_EQ(Table->THandleLock(T, 0, &Second), 1);
    EXPECT_NE(First, nullptr);
    EXPECT_EQ(First, Second);
    memset(First, 0xAB, 64 * 32 * 4);      /* the whole level-0 buffer is there */
    EXPECT_EQ(Table->THandleUnlock(T, 0), 1);
    EXPECT_EQ(Table->THandleUnlock(T, 0), 0);
    // Level 2 was never locked, so unlocking it answers 0.
    EXPECT_EQ(Table->THandleUnlock(T, 2), 0);

    void *Level2 = nullptr;
    EXPECT_EQ(Table->THandleLock(T, 2, &Level2), 1);
    EXPECT_NE(Level2, First);
    // Level 2 of 64 x 32 is 64 >> 2 by 32 >> 2, that is 16 x 8, at 4 bytes a pixel.
    memset(Level2, 0xCD, 16 * 8 * 4);
    EXPECT_EQ(Table->THandleUnlock(T, 2), 1);

    /* level 1 of a 24-bit handle has the full size */
    void *Bits = nullptr;
    EXPECT_EQ(Table->THandleLock(B, 1, &Bits), 1);
    // Level 1 of the bitmap is the full 100 x 50 at 3 bytes a pixel.
    memset(Bits, 0x11, 100 * 50 * 3);
    EXPECT_EQ(Table->THandleUnlock(B, 1), 1);

    THandleInfo Info;
    // Level 1 of 64 x 32 is 32 x 16, and its stride is in pixels (32).
    ASSERT_EQ(Table->THandleGetInfo(T, 1, &Info), 1);
    EXPECT_EQ(Info.Width, 32);
    EXPECT_EQ(Info.Height, 16);
    EXPECT_EQ(Info.Stride, 32);
    EXPECT_EQ(Info.Flags, 0u);
    EXPECT_EQ(Info.ColorKey, 0u);
    EXPECT_EQ(Info.PixelFormat.Format, 19);
    EXPECT_EQ(Info.PixelFormat.Flags, DPF_3D | DPF_PREFERRED_3D);
    ASSERT_EQ(Table->THandleGetInfo(B, 0, &Info), 1);
    EXPECT_EQ(Info.Width, 100);
    EXPECT_EQ(Info.Height, 50);
    EXPECT_EQ(Info.Stride, 100);
    // The colour-keyed bitmap reports a colour key of 1.
    EXPECT_EQ(Info.Flags, THINFO_HAS_COLORKEY);
    EXPECT_EQ(Info.ColorKey, 1u);

    /* a format without a buffer layout cannot be locked */
    DriverPixelFormat Other = { 5, DPF_3D };
    // Format 5 can be created but has no buffer layout.
    THandle O = Table->THandleCreate(8, 8, 1, &Other);
    ASSERT_NE(O, nullptr);
    void *Nothing = First;
    // The refused lock sets the pointer to null and records no error.
    EXPECT_EQ(Table->THandleLock(O, 0, &Nothing), 0);
    EXPECT_EQ(Nothing, nullptr);
    EXPECT_EQ(Table->LastError, 0);

    /* levels outside the handle's sixteen, and things that are not handles */
    EXPECT_EQ(Table->THandleLock(T, 16, &Nothing), 0);
    EXPECT_EQ(Table->THandleLock(T, -1, &Nothing), 0);
    int NotAHandle = 0;
    // Neither a pointer to something else nor null is taken for a handle.
    EXPECT_EQ(Table->THandleGetInfo(reinterpret_cast<THandle>(&NotAHandle), 0, &Info), 0);
    EXPECT_EQ(Table->THandleGetInfo(nullptr, 0, &Info), 0);
    // A pointer one byte past a real handle is refused too.
    EXPECT_EQ(Table->THandleDestroy(reinterpret_cast<THandle>(reinterpret_cast<char *>(T) + 1)), 0);

    EXPECT_EQ(Table->THandleDestroy(T), 1);
    // A handle destroyed once is unknown after: Destroy, GetInfo and Unlock all answer 0.
    EXPECT_EQ(Table->THandleDestroy(T), 0);
    EXPECT_EQ(Table->THandleGetInfo(T, 0, &Info), 0);
    EXPECT_EQ(Table->THandleUnlock(T, 0), 0);
}

TEST_F(FinchTest, GammaIsKept)
{
    OpenWindowed();
    float Gamma = 0;
    // Gamma starts at 1.0 after DrvInit.
    EXPECT_EQ(Table->GetGamma(&Gamma), 1);
    EXPECT_EQ(Gamma, 1.0f);
    EXPECT_EQ(Table->SetGamma(1.5f), 1);
    EXPECT_EQ(Table->GetGamma(&Gamma), 1);
    EXPECT_EQ(Gamma, 1.5f);
    // Zero and negative values are refused and leave 1.5 in place.
    EXPECT_EQ(Table->SetGamma(0.0f), 0);
    EXPECT_EQ(Table->SetGamma(-2.0f), 0);
    EXPECT_EQ(Table->GetGamma(&Gamma), 1);
    EXPECT_EQ(Gamma, 1.5f);
    // Puts gamma back to 1.0 before the fixture shuts the driver down.
    EXPECT_EQ(Table->SetGamma(1.0f), 1);
}

/* A visual GLX can draw to, but without double buffering. */
unsigned long SingleBufferedVisual(Display *Dpy)
{
    // Double starts at 1, so a visual whose double-buffer query fails is not taken as
    // single-buffered. The visual must have the screen's default depth. Returns 0 when none
    // qualifies.
    XVisualInfo   Template = {};
    int           Count    = 0;
    XVisualInfo  *All      = XGetVisualInfo(Dpy, VisualNoMask, &Template, &Count);
    unsigned long Found    = 0;
    for (int I = 0; I < Count && !Found; I++) {
        int Gl = 0, Rgba = 0, Double = 1;
        glXGetConfig(Dpy, &All[I], GLX_USE_GL, &Gl);
        glXGetConfig(Dpy, &All[I], GLX_RGBA, &Rgba);
        glXGetConfig(Dpy, &All[I], GLX_DOUBLEBUFFER, &Double);
        if (Gl && Rgba && !Double && All[I].depth == DefaultDepth(Dpy, DefaultScreen(Dpy)))
            Found = All[I].visualid;
    }
    if (All)
        XFree(All);
    return Found;
}

/* The most depth bits of any double-buffered RGBA visual with at least
   Channel bits per colour. */
int MostDepthBits(Display *Dpy, int Channel)
{
    // Double starts at 0 and Level at 1, so a failed query leaves a visual out. Level 0 keeps to
    // the main plane. Returns -1 when no visual qualifies.
    XVisualInfo  Template = {};
    int          Count    = 0, Most = -1;
    XVisualInfo *All      = XGetVisualInfo(Dpy, VisualNoMask, &Template, &Count);
    for (int I = 0; I < Count; I++) {
        int Gl = 0, Rgba = 0, Double = 0, Level = 1, Depth = 0, R = 0, G = 0, B = 0;
        glXGetConfig(Dpy, &All[I], GLX_USE_GL, &Gl);
        glXGetConfig(Dpy, &All[I], GLX_RGBA, &Rgba);
        glXGetConfig(Dpy, &All[I], GLX_DOUBLEBUFFER, &Double);
        glXGetConfig(Dpy, &All[I], GLX_LEVEL, &Level);
        glXGetConfig(Dpy, &All[I], GLX_DEPTH_SIZE, &Depth);
        glXGetConfig(Dpy, &All[I], GLX_RED_SIZE, &R);
        glXGetConfig(Dpy, &All[I], GLX_GREEN_SIZE, &G);
        glXGetConfig(Dpy, &All[I], GLX_BLUE_SIZE, &B);
        if (Gl && Rgba && Double && Level == 0 && R >= Channel && G >= Channel && B >= Channel && Depth > Most)
            Most = Depth;
    }
    if (All)
        XFree(All);
    return Most;
}

/* A "D3D24.ini" asking for more depth bits than any visual has gets the
   most there are, not a failed DrvInit. */
TEST_F(FinchTest, DepthBitsBeyondEveryVisualFallBackToTheMost)
{
    // The first number asks for colour bits and picks the channel size (32 gives 8 bits a channel,
    // 16 gives 5). The second asks for more depth bits than any visual offers, up to the largest
    // int32_t.
    Display *Dpy = static_cast<Display *>(Window.Display());
    struct Case {
        const char *Settings;
        int         Channel;
    } Cases[] = { { "32\n64\n", 8 }, { "32\n1000\n", 8 }, { "16\n33\n", 5 }, { "32 2147483647", 8 } };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Settings);
        int Most = MostDepthBits(Dpy, C.Channel);
        ASSERT_GT(Most, 0);
        Cwd.WriteDepth(C.Settings);
        // Each case opens and closes the driver so the next case reads its own file.
        OpenWindowed();
        GLint Depth = 0;
        // glGetIntegerv reads the context current on this thread, which the test takes to be the
        // one the driver just made.
        glGetIntegerv(GL_DEPTH_BITS, &Depth);
        EXPECT_EQ(Depth, Most);
        EXPECT_EQ(Table->LastError, 0);
        EXPECT_EQ(Table->DrvReset(), 1);
        EXPECT_EQ(Table->DrvShutdown(), 1);
        Driver.Opened = false;
    }
}

// Count starts at 0, so a failed XQueryTree reports no children.
int ChildCount(Display *Dpy, Window W)
{
    Window       Root, Parent, *Children = nullptr;
    unsigned int Count = 0;
    XQueryTree(Dpy, W, &Root, &Parent, &Children, &Count);
    if (Children)
        XFree(Children);
    return static_cast<int>(Count);
}

// Reads one pixel from the server. A failed read gives -1 in each channel, which matches no colour
// at tolerance 0.
Rgb WindowPixel(Display *Dpy, Window W, int X, int Y)
{
    XImage *Image = XGetImage(Dpy, W, X, Y, 1, 1, AllPlanes, ZPixmap);
    if (!Image)
        return { -1, -1, -1 };
    unsigned long P = XGetPixel(Image, 0, 0);
    XDestroyImage(Image);
    // Takes the pixel value as 8 bits a channel, red in the highest bits.
    return { static_cast<int>((P >> 16) & 255), static_cast<int>((P >> 8) & 255), static_cast<int>(P & 255) };
}

/* The window's visual has no back buffer: the driver draws into a child
   window that covers it and follows its size. */
TEST(FinchWindow, ChildWindowWhenTheVisualCannotTakeTheContext)
{
    // The probe window is there only to open a display for the visual search.
    ScratchDirectory Cwd;
    TestWindow       Probe(8, 8);
    ASSERT_TRUE(Probe.Open()) << "needs an X server with GLX (run the tests under xvfb-run)";
    unsigned long Visual = SingleBufferedVisual(static_cast<Display *>(Probe.Display()));
    if (!Visual)
        GTEST_SKIP() << "the X server offers no single-buffered GLX visual";

    TestWindow   Window(320, 200, Visual);
    LoadedDriver Driver(FINCH_DLL);
    ASSERT_TRUE(Window.Open());
    ASSERT_NE(Driver.Table, nullptr);
    Display *Dpy = static_cast<Display *>(Window.Display());
    // The window starts without children, and DrvInit adds exactly one.
    EXPECT_EQ(ChildCount(Dpy, Window.Window()->Window), 0);

    int32_t W = -1, H = -1;
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    EXPECT_EQ(W, 320);
    EXPECT_EQ(H, 200);
    EXPECT_EQ(ChildCount(Dpy, Window.Window()->Window), 1);

    DriverTable *Table = Driver.Table;
    auto         Poly  = Rect(0, 0, 320, 200, 2, { 255, 0, 0 });
    EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, 0), 1);
    // The screenshot is taken after drawing and before SceneEnd.
    EXPECT_EQ(Table->SaveScreenshot(Cwd.Path("child.tga").c_str()), 1);
    EXPECT_EQ(Table->SceneEnd(), 1);
    Tga Shot;
    ASSERT_TRUE(Shot.Read(Cwd.Path("child.tga")));
    EXPECT_EQ(Shot.Width, 320);
    // The screenshot holds the red rectangle in the child's full 320 width.
    EXPECT_PRED3(Near, Shot.At(160, 100), (Rgb{ 255, 0, 0 }), 0);
    /* presented on the screen inside the application's window */
    EXPECT_PRED3(Near, WindowPixel(Dpy, Window.Window()->Window, 160, 100), (Rgb{ 255, 0, 0 }), 0);

    /* the child follows the window's size from the next frame on */
    XResizeWindow(Dpy, Window.Window()->Window, 400, 300);
    XSync(Dpy, False);
    EXPECT_EQ(Table->SceneEnd(), 1);
    ::Window     Root, Parent, *Children = nullptr;
    unsigned int Count = 0;
    XQueryTree(Dpy, Window.Window()->Window, &Root, &Parent, &Children, &Count);
    // Still exactly one child after the resize, and it takes the new 400 x 300.
    ASSERT_EQ(Count, 1u);
    int          X, Y;
    unsigned int CW = 0, CH = 0, Border, Depth;
    XGetGeometry(Dpy, Children[0], &Root, &X, &Y, &CW, &CH, &Border, &Depth);
    XFree(Children);
    EXPECT_EQ(CW, 400u);
    EXPECT_EQ(CH, 300u);

    EXPECT_EQ(Table->DrvReset(), 1);
    EXPECT_EQ(Table->DrvShutdown(), 1);
    Driver.Opened = false;
    // DrvShutdown removes the child again.
    EXPECT_EQ(ChildCount(Dpy, Window.Window()->Window), 0);
}

/* A game may destroy its window before it shuts the driver down: frames,
   DrvShutdown and unloading the driver must not end the process with an X
   error, whether the context drew into the window or into a child of it. */
TEST(FinchWindow, ShutdownAfterTheWindowIsGone)
{
    ScratchDirectory Cwd;
    TestWindow       Probe(8, 8);
    ASSERT_TRUE(Probe.Open()) << "needs an X server with GLX (run the tests under xvfb-run)";
    unsigned long SingleBuffered = SingleBufferedVisual(static_cast<Display *>(Probe.Display()));
    struct Case {
        const char   *Name;
        unsigned long Visual;
        bool          Child;
    } Cases[] = { { "the window's own visual", 0, false }, { "a child window", SingleBuffered, true } };
    // The child-window case is skipped when the server has no single-buffered visual, since Visual
    // 0 would give the default visual.
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Child && !C.Visual)
            continue;   /* no single-buffered GLX visual on this server */
        TestWindow   Window(320, 200, C.Visual);
        LoadedDriver Driver(FINCH_DLL);
        ASSERT_TRUE(Window.Open());
        ASSERT_NE(Driver.Table, nullptr);
        DriverTable *Table = Driver.Table;
        int32_t      W = -1, H = -1;
        ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
        Display *Dpy = static_cast<Display *>(Window.Display());
        EXPECT_EQ(ChildCount(Dpy, Window.Window()->Window), C.Child ? 1 : 0);

        DriverPixelFormat Texture = { 19, DPF_3D | DPF_PREFERRED_3D };
        THandle           Handle  = Table->THandleCreate(8, 8, 1, &Texture);
        EXPECT_NE(Handle, nullptr);
        auto Poly = Rect(0, 0, 100, 100, 2, { 0, 0, 255 });
        EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
        EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, 0), 1);
        EXPECT_EQ(Table->SceneEnd(), 1);

        // From here on the driver's window no longer exists, but frames and shutdown must still
        // answer 1.
        Window.Destroy();
        EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
        EXPECT_EQ(Table->DrawTexturedPoly(Poly.data(), 4, Handle, 0), 1);
        EXPECT_EQ(Table->SceneEnd(), 1);
        EXPECT_EQ(Table->SceneEnd(), 1);
        EXPECT_EQ(Table->DrvReset(), 1);
        EXPECT_EQ(Table->DrvShutdown(), 1);
        Driver.Opened = false;
        // XSync makes the server answer every request sent so far. An X error is then reported
        // now, under Xlib's default handler, which ends the process.
        XSync(Dpy, False);

        /* and the driver opens again on a window that exists */
        TestWindow Next(200, 100, C.Visual);
        ASSERT_TRUE(Next.Open());
        W = H = -1;
        // The same loaded driver opens again, and the blue rectangle must show on the new window.
        ASSERT_EQ(Driver.Init(Next.Window(), W, H), 1);
        EXPECT_EQ(W, 200);
        EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
        EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, 0), 1);
        EXPECT_EQ(Table->SceneEnd(), 1);
        XSync(static_cast<Display *>(Next.Display()), False);
        EXPECT_PRED3(Near, WindowPixel(static_cast<Display *>(Next.Display()), Next.Window()->Window, 50, 50),
                     (Rgb{ 0, 0, 255 }), 0);
        EXPECT_EQ(Table->DrvReset(), 1);
        EXPECT_EQ(Table->DrvShutdown(), 1);     /* while Next's display is open */
        Driver.Opened = false;
    }

    /* a window that is gone before DrvInit gives no context, and no X error */
    TestWindow   Gone(64, 64);
    LoadedDriver Driver(FINCH_DLL);
    ASSERT_NE(Driver.Table, nullptr);
    // A copy of the record taken before Destroy still names the window that is now gone.
    PlatformWindow Record = *Gone.Window();
    Gone.Destroy();
    for (int32_t Size : { -1, 64 }) {
        int32_t W = Size, H = Size;
        // Both window mode and a 64 x 64 size fail with error 7.
        EXPECT_EQ(Driver.Init(&Record, W, H), 0);
        EXPECT_EQ(Driver.Table->LastError, 7);
    }
}

TEST(FinchWindow, FramesArePresentedOnTheWindow)
{
    ScratchDirectory Cwd;
    TestWindow       Window(200, 100);
    LoadedDriver     Driver(FINCH_DLL);
    ASSERT_TRUE(Window.Open()) << "needs an X server with GLX (run the tests under xvfb-run)";
    ASSERT_NE(Driver.Table, nullptr);
    int32_t W = -1, H = -1;
    ASSERT_EQ(Driver.Init(Window.Window(), W, H), 1);
    Display *Dpy = static_cast<Display *>(Window.Display());
    EXPECT_EQ(ChildCount(Dpy, Window.Window()->Window), 0);

    DriverTable *Table = Driver.Table;
    auto         Poly  = Rect(0, 0, 100, 100, 2, { 0, 0, 255 });
    EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    EXPECT_EQ(Table->DrawGouraudPoly(Poly.data(), 4, 0), 1);
    EXPECT_EQ(Table->SceneEnd(), 1);
    XSync(Dpy, False);
    // The blue rectangle covers x below 100; the rest of the window is black.
    EXPECT_PRED3(Near, WindowPixel(Dpy, Window.Window()->Window, 50, 50), (Rgb{ 0, 0, 255 }), 0);
    EXPECT_PRED3(Near, WindowPixel(Dpy, Window.Window()->Window, 150, 50), (Rgb{ 0, 0, 0 }), 0);

    /* while rendering is off, nothing is presented */
    EXPECT_EQ(Table->SetRendering(0), 1);
    EXPECT_EQ(Table->SceneBegin(1, 1, nullptr), 1);
    EXPECT_EQ(Table->SceneEnd(), 1);
    XSync(Dpy, False);
    EXPECT_PRED3(Near, WindowPixel(Dpy, Window.Window()->Window, 50, 50), (Rgb{ 0, 0, 255 }), 0);
}

/* The engine finds the driver beside the programs, with the screen's size. */
TEST(FinchEngine, DiscoversTheOpenGLDriver)
{
    TestWindow Window(64, 64);
    ASSERT_TRUE(Window.Open()) << "needs an X server (run the tests under xvfb-run)";
    int ScreenW = DisplayWidth(static_cast<Display *>(Window.Display()), 0);
    int ScreenH = DisplayHeight(static_cast<Display *>(Window.Display()), 0);

    ScratchDirectory Cwd;
    Cwd.WriteDepth("32\n16\n");
    // The engine is pointed at FINCH_DIR, where the real driver library lies.
    Engine *E = Engine_Create(nullptr, "", FINCH_DIR, ENGINE_VERSION);
    ASSERT_NE(E, nullptr);

    DriverRecord *Finch = nullptr;
    DriverSystem *System = Engine_GetDriverSystem(E);
    // The loop keeps the last driver whose library is named "Finch.dll".
    for (DriverRecord *D = DriverSystem_GetNextDriver(System, nullptr); D; D = DriverSystem_GetNextDriver(System, D))
        if (std::string(D->LibraryName) == "Finch.dll")
            Finch = D;
    ASSERT_NE(Finch, nullptr);
    EXPECT_STREQ(Finch->Name, "OpenGL Driver v100.3.");
    EXPECT_EQ(Finch->Id, 0);

    // The real screen's size and the window mode must both be among the engine's modes for the
    // driver.
    bool Screen = false, Windowed = false;
    for (ModeRecord *M = Driver_GetNextMode(Finch, nullptr); M; M = Driver_GetNextMode(Finch, M)) {
        Screen   = Screen || (M->Width == ScreenW && M->Height == ScreenH &&
                            std::string(M->Name) == std::to_string(ScreenW) + "x" + std::to_string(ScreenH));
        Windowed = Windowed || (M->Width == -1 && M->Height == -1 && std::string(M->Name) == "WindowMode");
    }
    EXPECT_TRUE(Screen);
    EXPECT_TRUE(Windowed);
    Engine_Free(E);
    // Once the engine is freed, no node pool may still be referenced.
    EXPECT_EQ(NodePools_GetRefCount(), 0);
}

} // namespace
