/*
 * The setup dialog's logic on the headless dialog back end, with real
 * driver libraries in the working directory (the engine's driver
 * directory ".") and real settings files.
 */
#include "Platform/Dialog.h"
#include "Setup/Resources.h"
#include "Setup/SetupApplication.h"
#include "Setup/SetupDialog.h"
#include "Setup/Settings.h"
#include "SetupFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

/* Installs a fake driver library into the working directory. */
void InstallDriver(const std::string &Variant, const std::string &FileName)
{
    // FAKE_DRIVER_DIR names the build's directory of fake libraries; overwrite_existing lets a
    // test install over a file already there instead of throwing.
    std::filesystem::copy_file(std::string(FAKE_DRIVER_DIR) + "/" + Variant + ".so", FileName,
                               std::filesystem::copy_options::overwrite_existing);
}

/* The three driver kinds: fast and regular Direct3D and OpenGL. */
void InstallAllKinds()
{
    // Each of the three variants goes under its own file name, so all can be found in the same
    // directory at once.
    InstallDriver("fake_fast", "Kestrel.dll");
    InstallDriver("fake_regular", "Heron.dll");
    InstallDriver("fake_opengl", "Finch.dll");
}

class SetupDialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The headless script hook is reset as well, so no test's clicks carry into the next one.
        SetupDialog_Free(Setup);
        Dialog_SetHeadlessScript(nullptr, nullptr);
    }

    /* Builds the dialog headless and runs its start-up. */
    void Open()
    {
        // Call this only after the InstallDriver and WriteFile calls, since the tests show that
        // start-up, run inside Dialog_Open, is what scans the libraries and reads both settings
        // files.
        Setup = SetupDialog_Create(DIALOG_BACKEND_HEADLESS);
        ASSERT_NE(Setup, nullptr);
        ASSERT_EQ(Dialog_Open(Setup->Dialog), 1);
    }

    bool Checked(int32_t Id) { return Dialog_IsButtonChecked(Setup->Dialog, Id) != 0; }
    bool Enabled(int32_t Id) { return Dialog_IsControlEnabled(Setup->Dialog, Id) != 0; }
    // Clicks go through the dialog logic, so a greyed control ignores them, unlike
    // Dialog_CheckButton.
    void Click(int32_t Id) { Dialog_Click(Setup->Dialog, Id); }

    // The window rectangle includes the caption and borders, which the checks add back with
    // NonClientHeight.
    int32_t WindowHeight()
    {
        DialogRect R;
        Dialog_GetWindowRect(Setup->Dialog, &R);
        return R.Bottom - R.Top;
    }

    /* The checked resolution buttons, as slots. */
    std::vector<int> CheckedResolutions()
    {
        // Resolution ids are consecutive from SETUP_ID_RES640, so slot k is that id plus k. More
        // than one slot may come back, because the buttons do not clear each other.
        std::vector<int> Slots;
        for (int Slot = 0; Slot < SETUP_SLOT_COUNT; Slot++)
            if (Checked(SETUP_ID_RES640 + Slot))
                Slots.push_back(Slot);
        return Slots;
    }

    WorkingDirectory Work;
    SetupDialog     *Setup = nullptr;
};

// The caption once plus a border above and below: the difference between the headless window's
// height and its client area's height.
const int32_t NonClientHeight = DIALOG_HEADLESS_CAPTION + 2 * DIALOG_HEADLESS_BORDER;

TEST(SetupClassification, ByCaseSensitiveSubstrings)
{
    // The second argument selects 32-bit colour. The results are 0 to 2 for the three kinds and -1
    // for none; matching uses exact-case substrings, so lower-case names give -1.
    struct Case {
        const char *Name;
        int         Class16, Class32;
    } Cases[] = {
        { "Direct3D 7 (D3D HAL)", 0, 0 },
        { "Direct3D HAL (D3D 16)", 0, 0 },      /* "(D3D" comes first */
        { "Direct3D D3D 16 HAL", 1, -1 },       /* never a 32-bit class */
        { "OpenGL Driver v100.3.", 2, 2 },
        { "Open D3D 16", 1, 2 },
        { "opengl driver", -1, -1 },
        { "direct3d (d3d hal)", -1, -1 },
        { "Software", -1, -1 },
        { "", -1, -1 },
    };
    // "(D3D" is tried first and wins over "D3D 16". "D3D 16" counts only in 16-bit colour, so
    // "Open D3D 16" is 1 there but falls through to class 2 in 32-bit.
    for (const Case &C : Cases) {
        EXPECT_EQ(SetupDialog_ClassifyDriver(C.Name, 0), C.Class16) << C.Name;
        EXPECT_EQ(SetupDialog_ClassifyDriver(C.Name, 1), C.Class32) << C.Name;
    }
}

TEST_F(SetupDialogTest, FindsEachKindAndItsResolutionsPerColourDepth)
{
    InstallAllKinds();
    // The software library belongs to no offered class, so the checks below see only the three
    // kinds.
    InstallDriver("fake_software", "Wren.dll");     /* a kind the dialog does not offer */
    Open();
    for (int Class = 0; Class < 3; Class++)
        EXPECT_TRUE(Setup->DriverPresent16[Class]) << Class;
    // Only the regular kind lacks 32-bit modes, which is why choosing it later greys 32-bit
    // colour.
    EXPECT_TRUE(Setup->DriverPresent32[SETUP_CLASS_FAST]);
    EXPECT_FALSE(Setup->DriverPresent32[SETUP_CLASS_REGULAR]);
    EXPECT_TRUE(Setup->DriverPresent32[SETUP_CLASS_OPENGL]);

    /* The drivers list by the depth in "D3D24.ini": bit k is slot k. */
    struct Expect {
        int Class, Mask16, Mask32;
    } Expected[] = { { 0, 0x1F, 0x07 }, { 1, 0x07, 0x00 }, { 2, 0x1B, 0x1D } };
    // For example, OpenGL's 16-bit mask 0x1B is binary 11011, slots 0, 1, 3 and 4, so slot 2
    // (1024x768) is the one missing; its 32-bit mask 0x1D is 11101, lacking slot 1. The fast kind
    // has every slot in 16-bit but only slots 0 to 2 in 32-bit.
    for (const Expect &E : Expected)
        for (int Slot = 0; Slot < SETUP_SLOT_COUNT; Slot++) {
            EXPECT_EQ(Setup->Modes16[E.Class][Slot], ((E.Mask16 >> Slot) & 1) != 0) << E.Class << Slot;
            EXPECT_EQ(Setup->Modes32[E.Class][Slot], ((E.Mask32 >> Slot) & 1) != 0) << E.Class << Slot;
        }
    // No engine is left held once start-up has scanned the drivers.
    EXPECT_EQ(Setup->Engine, nullptr);
    EXPECT_TRUE(Enabled(SETUP_ID_FAST) && Enabled(SETUP_ID_REGULAR) && Enabled(SETUP_ID_OPENGL));
}

TEST_F(SetupDialogTest, StartsWithDefaultsWhenNoSettingsFileExists)
{
    InstallAllKinds();
    Open();
    // With no settings file the choice starts at the regular driver, slot 0 and 16-bit colour;
    // 32-bit colour and Advanced are greyed for the regular kind.
    EXPECT_EQ(Setup->DriverChoice, 1);
    EXPECT_EQ(Setup->ResolutionChoice, 0);
    EXPECT_EQ(Setup->ColorDepth, 16);
    EXPECT_TRUE(Checked(SETUP_ID_REGULAR));
    EXPECT_FALSE(Checked(SETUP_ID_FAST) || Checked(SETUP_ID_OPENGL));
    EXPECT_TRUE(Checked(SETUP_ID_COLOR16));
    EXPECT_FALSE(Enabled(SETUP_ID_COLOR32));
    EXPECT_FALSE(Enabled(SETUP_ID_ADVANCED));
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 0 });
    // Start-up writes the depth file when it is missing, with 16 and 16.
    EXPECT_EQ(ReadFile(SETTINGS_DEPTH_FILE), "16\n16\n");   /* it did not exist */
}

TEST_F(SetupDialogTest, OnlyOpenGLPresentGreysBothDirect3DDrivers)
{
    InstallDriver("fake_opengl", "Finch.dll");
    // 1280x1024 is slot 3, which is in OpenGL's 16-bit mask, so it stays chosen.
    WriteFile(SETTINGS_GAME_FILE, "Driver=opengl\nWidth=1280\nHeight=1024\n");
    Open();
    EXPECT_FALSE(Enabled(SETUP_ID_FAST));
    EXPECT_FALSE(Enabled(SETUP_ID_REGULAR));
    EXPECT_TRUE(Enabled(SETUP_ID_OPENGL));
    EXPECT_TRUE(Checked(SETUP_ID_OPENGL));
    EXPECT_TRUE(Enabled(SETUP_ID_ADVANCED));
    EXPECT_TRUE(Enabled(SETUP_ID_COLOR32));
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 3 });
    EXPECT_FALSE(Enabled(SETUP_ID_RES1024));                /* not offered in 16-bit colour */
}

TEST_F(SetupDialogTest, AskingForAnAbsentRegularDriverChecksItsGreyedButton)
{
    InstallDriver("fake_opengl", "Finch.dll");
    // The file asks for the regular driver, which is absent. Its button is checked though greyed,
    // every resolution greys because no regular modes were found, and 800x600 falls back to slot
    // 0.
    WriteFile(SETTINGS_GAME_FILE, "Driver=d3d16\nWidth=800\nHeight=600\n");
    Open();
    EXPECT_TRUE(Checked(SETUP_ID_REGULAR));
    EXPECT_FALSE(Enabled(SETUP_ID_REGULAR));
    EXPECT_FALSE(Enabled(SETUP_ID_ADVANCED));
    for (int Slot = 0; Slot < SETUP_SLOT_COUNT; Slot++)
        EXPECT_FALSE(Enabled(SETUP_ID_RES640 + Slot)) << Slot;
    EXPECT_EQ(Setup->ResolutionChoice, 0);
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 0 });  /* the fallback, though greyed */
}

TEST_F(SetupDialogTest, RegularDriverTurns32BitColourInto16)
{
    InstallAllKinds();
    // A 32-bit depth with the regular driver, which has no 32-bit modes, is shown as 16 while the
    // file keeps its numbers.
    WriteFile(SETTINGS_DEPTH_FILE, "32\n16\n");
    WriteFile(SETTINGS_GAME_FILE, "Driver=d3d16\n");
    Open();
    EXPECT_EQ(Setup->ColorDepth, 16);
    EXPECT_EQ(Setup->DepthBits, 16);
    EXPECT_TRUE(Checked(SETUP_ID_COLOR16));
    EXPECT_FALSE(Checked(SETUP_ID_COLOR32));
    EXPECT_FALSE(Enabled(SETUP_ID_COLOR32));
    EXPECT_EQ(ReadFile(SETTINGS_DEPTH_FILE), "32\n16\n");   /* restored as it was */

    Click(SETUP_ID_COLOR32);                                /* greyed: nothing happens */
    EXPECT_EQ(Setup->ColorDepth, 16);

    // Switching to the fast kind enables 32-bit colour; switching back to regular forces 16 again
    // and greys it.
    Click(SETUP_ID_FAST);
    EXPECT_TRUE(Enabled(SETUP_ID_COLOR32));
    Click(SETUP_ID_COLOR32);
    EXPECT_EQ(Setup->ColorDepth, 32);
    EXPECT_TRUE(Checked(SETUP_ID_COLOR32));
    EXPECT_FALSE(Checked(SETUP_ID_COLOR16));
    Click(SETUP_ID_REGULAR);
    EXPECT_EQ(Setup->ColorDepth, 16);
    EXPECT_FALSE(Enabled(SETUP_ID_COLOR32));
}

TEST_F(SetupDialogTest, SwitchingToADriverWithoutTheResolutionFallsBackTo640)
{
    InstallAllKinds();
    // 1280x1024 is slot 3, which the fast kind offers; the regular kind's 16-bit mask 0x07 lacks
    // it, so the switch moves the choice to slot 0.
    WriteFile(SETTINGS_GAME_FILE, "Driver=d3d\nWidth=1280\nHeight=1024\n");
    Open();
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 3 });
    Click(SETUP_ID_REGULAR);
    EXPECT_EQ(Setup->ResolutionChoice, 0);
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 0 });
    EXPECT_FALSE(Enabled(SETUP_ID_RES1280));
    EXPECT_TRUE(Checked(SETUP_ID_REGULAR));
    EXPECT_FALSE(Checked(SETUP_ID_FAST));
}

TEST_F(SetupDialogTest, ColourDepthDecidesTheOfferedResolutions)
{
    InstallAllKinds();
    // FullScreen=false selects slot 4, the window mode. In 32-bit colour the fast kind's mask 0x07
    // holds only slots 0 to 2, so slot 4 falls back to 0 and 1280x1024 greys. Slot 2, chosen
    // there, survives the return to 16-bit, whose mask 0x1F includes it.
    WriteFile(SETTINGS_GAME_FILE, "Driver=d3d\nFullScreen=false\n");
    Open();
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 4 });
    Click(SETUP_ID_COLOR32);                                /* no window mode in 32-bit colour */
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 0 });
    EXPECT_FALSE(Enabled(SETUP_ID_WINDOWED));
    EXPECT_FALSE(Enabled(SETUP_ID_RES1280));
    EXPECT_TRUE(Enabled(SETUP_ID_RES1024));
    Click(SETUP_ID_RES1024);
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 2 });
    Click(SETUP_ID_COLOR16);
    EXPECT_TRUE(Enabled(SETUP_ID_WINDOWED));
    EXPECT_EQ(CheckedResolutions(), std::vector<int>{ 2 });
}

TEST_F(SetupDialogTest, RadioButtonsNeverClearEachOther)
{
    InstallAllKinds();
    Open();
    // Dialog_CheckButton sets a state directly, bypassing the setup logic, and checking one button
    // leaves the others in its group as they were.
    Dialog_CheckButton(Setup->Dialog, SETUP_ID_RES800, 1);
    Dialog_CheckButton(Setup->Dialog, SETUP_ID_COLOR32, 1);
    EXPECT_EQ(CheckedResolutions(), (std::vector<int>{ 0, 1 }));
    EXPECT_TRUE(Checked(SETUP_ID_COLOR16) && Checked(SETUP_ID_COLOR32));
}

TEST_F(SetupDialogTest, ExpanderCollapsesToTheMarkerAndGrowsBack)
{
    InstallAllKinds();
    WriteFile(SETTINGS_GAME_FILE, "Driver=opengl\n");
    Open();
    DialogRect Marker, Window, Client;
    // Neither 2119 / 8 = 264.875 nor, after expanding, 4342 / 8 = 542.75 is truncated: they give
    // 265 and 543, the collapsed and expanded client heights.
    Dialog_GetControlRect(Setup->Dialog, SETUP_ID_COLLAPSED, &Marker);
    EXPECT_EQ(Marker.Bottom, 265);                          /* (155 + 8) * 13 / 8 */
    EXPECT_FALSE(Dialog_IsControlVisible(Setup->Dialog, SETUP_ID_COLLAPSED));
    EXPECT_FALSE(Dialog_IsControlVisible(Setup->Dialog, SETUP_ID_CLOSE_LABEL));
    EXPECT_FALSE(Setup->Expander.Expanded);
    EXPECT_EQ(WindowHeight(), 265 + NonClientHeight);
    Dialog_GetClientRect(Setup->Dialog, &Client);
    EXPECT_EQ(Client.Bottom, 265);
    EXPECT_STREQ(Dialog_GetControlText(Setup->Dialog, SETUP_ID_ADVANCED), "Advanced >>");

    // Expanding grows only the height, keeping the top-left corner and the 614-pixel client width,
    // and switches the button text; a second click restores the collapsed size and text.
    Click(SETUP_ID_ADVANCED);
    EXPECT_TRUE(Setup->Expander.Expanded);
    EXPECT_EQ(WindowHeight(), 543 + NonClientHeight);       /* 334 * 13 / 8 */
    EXPECT_STREQ(Dialog_GetControlText(Setup->Dialog, SETUP_ID_ADVANCED), "<< Close");
    Dialog_GetWindowRect(Setup->Dialog, &Window);
    EXPECT_EQ(Window.Left, DIALOG_HEADLESS_LEFT);           /* the top-left corner stays */
    EXPECT_EQ(Window.Top, DIALOG_HEADLESS_TOP);
    EXPECT_EQ(Window.Right - Window.Left, 614 + 2 * DIALOG_HEADLESS_BORDER);

    Click(SETUP_ID_ADVANCED);
    EXPECT_EQ(WindowHeight(), 265 + NonClientHeight);
    EXPECT_STREQ(Dialog_GetControlText(Setup->Dialog, SETUP_ID_ADVANCED), "Advanced >>");

    Click(SETUP_ID_ADVANCED);
    // Choosing the regular driver while expanded collapses the dialog and greys Advanced; going
    // back to OpenGL enables the button but leaves the dialog collapsed.
    Click(SETUP_ID_REGULAR);                                /* collapses and greys the button */
    EXPECT_FALSE(Setup->Expander.Expanded);
    EXPECT_EQ(WindowHeight(), 265 + NonClientHeight);
    EXPECT_FALSE(Enabled(SETUP_ID_ADVANCED));
    Click(SETUP_ID_OPENGL);
    EXPECT_TRUE(Enabled(SETUP_ID_ADVANCED));
    EXPECT_FALSE(Setup->Expander.Expanded);
}

TEST_F(SetupDialogTest, StartUpRunsInTheDialogsOrder)
{
    // No drivers are installed, since only the order of the start-up events recorded by the
    // headless back end is checked.
    Open();
    std::vector<std::string> Events;
    for (int I = 0; I < Dialog_GetEventCount(Setup->Dialog); I++)
        Events.push_back(Dialog_GetEvent(Setup->Dialog, I));
    /* Collapsed first, then the icon, then the controls, last the data exchange. */
    ASSERT_GE(Events.size(), 8u);
    // The ids are checked raw: two controls hidden, the collapsed size, the button text, then the
    // icon; the exchange and the final show end the list whatever comes between.
    EXPECT_EQ(Events[0], "open");
    EXPECT_EQ(Events[1], "show 1011 0");
    EXPECT_EQ(Events[2], "show 1012 0");
    EXPECT_EQ(Events[3], "size " + std::to_string(614 + 2 * DIALOG_HEADLESS_BORDER) + "x" +
                             std::to_string(265 + NonClientHeight));
    EXPECT_EQ(Events[4], "text 1010 Advanced >>");
    EXPECT_EQ(Events[5], "icon 32x32");
    EXPECT_EQ(Events[Events.size() - 2], "exchange");
    EXPECT_EQ(Events.back(), "show");
}

TEST_F(SetupDialogTest, DataExchangeReadsTheElevenButtonsBack)
{
    InstallAllKinds();
    WriteFile(SETTINGS_GAME_FILE, "Driver=opengl\nWidth=800\nHeight=600\n");
    Open();
    // This is the order of Buttons, which the data exchange fills from the controls, given by id.
    const int32_t Ids[SETUP_BUTTON_COUNT] = { 1010, 1003, 1004, 1009, 1008, 1006, 1005, 1007, 1002, 1000, 1001 };
    for (int I = 0; I < SETUP_BUTTON_COUNT; I++) {
        EXPECT_EQ(Setup->Buttons[I].Id, Ids[I]);
        // Each entry's Checked and Enabled must match what the controls report after start-up's
        // exchange.
        EXPECT_EQ(Setup->Buttons[I].Checked, Checked(Ids[I])) << Ids[I];
        EXPECT_EQ(Setup->Buttons[I].Enabled, Enabled(Ids[I])) << Ids[I];
    }
    EXPECT_TRUE(Setup->Buttons[5].Checked);                 /* 1006, 800x600 */
}

/* ---- the whole program, with a script for a player ---- */

struct Clicks {
    // The ids a scripted player clicks, in order.
    std::vector<int32_t> Ids;
};

void ClickAll(Dialog *D, void *Context)
{
    // Called by the headless back end with the context given to Dialog_SetHeadlessScript.
    for (int32_t Id : static_cast<Clicks *>(Context)->Ids)
        Dialog_Click(D, Id);
}

class SetupApplicationTest : public ::testing::Test {
protected:
    void TearDown() override { Dialog_SetHeadlessScript(nullptr, nullptr); }

    int32_t Run(std::vector<int32_t> Ids)
    {
        // Script lives in this frame while InitInstance runs the dialog; the hook still points at
        // it after Run returns, which is why TearDown clears it.
        Clicks           Script{ std::move(Ids) };
        // Only the back end is chosen; MainWindow starts null and Result 0, and Result receives
        // the id the dialog ended with.
        SetupApplication App = { DIALOG_BACKEND_HEADLESS, nullptr, 0 };
        Dialog_SetHeadlessScript(ClickAll, &Script);
        // InitInstance returns 0 and sets no main window once the dialog has ended.
        EXPECT_EQ(SetupApplication_InitInstance(&App), 0);
        EXPECT_EQ(App.MainWindow, nullptr);
        return App.Result;
    }

    WorkingDirectory Work;
};

// Renderer=software and the Name line let the tests see Renderer rewritten and other lines kept.
const char *const PlayerSettings = "; Fablecraft\nWidth=640\nHeight=480\nFullScreen=true\nDriver=d3d16\n"
                                   "Renderer=software\nName=Ash\n";

TEST_F(SetupApplicationTest, AcceptWritesBothFiles)
{
    InstallAllKinds();
    WriteFile(SETTINGS_GAME_FILE, PlayerSettings);
    // OpenGL offers 1280x1024, slot 3, in 32-bit colour (mask 0x1D), so Accept writes 32 to the
    // depth file and 1280x1024 with FullScreen=true to the game file.
    EXPECT_EQ(Run({ SETUP_ID_OPENGL, SETUP_ID_COLOR32, SETUP_ID_RES1280, SETUP_ID_ACCEPT }), DIALOG_ID_OK);
    EXPECT_EQ(ReadFile(SETTINGS_DEPTH_FILE), "32\n16\n");
    EXPECT_EQ(ReadFile(SETTINGS_GAME_FILE), "; Fablecraft\nWidth=1280\n\nHeight=1024\n\nFullScreen=true\n\n"
                                            "Driver=opengl\n\nRenderer=hardware\n\nName=Ash\n");
}

TEST_F(SetupApplicationTest, AcceptKeepsAGreyedChoiceOutOfTheFiles)
{
    InstallAllKinds();
    WriteFile(SETTINGS_GAME_FILE, PlayerSettings);
    /* 1024x768 is not offered by OpenGL in 16-bit colour; the click does nothing. */
    EXPECT_EQ(Run({ SETUP_ID_OPENGL, SETUP_ID_WINDOWED, SETUP_ID_RES1024, SETUP_ID_ACCEPT }), DIALOG_ID_OK);
    // Windowed is slot 4, written as 800x600 with FullScreen=false, and the colour depth stays 16.
    EXPECT_EQ(ReadFile(SETTINGS_DEPTH_FILE), "16\n16\n");
    EXPECT_EQ(ReadFile(SETTINGS_GAME_FILE), "; Fablecraft\nWidth=800\n\nHeight=600\n\nFullScreen=false\n\n"
                                            "Driver=opengl\n\nRenderer=hardware\n\nName=Ash\n");
}

TEST_F(SetupApplicationTest, CancelLeavesBothFilesAsTheyWere)
{
    InstallAllKinds();
    struct Case {
        const char *Depth;      /* null: no "D3D24.ini" before */
        const char *After;
    } Cases[] = { { "32\n16\n", "32\n16\n" }, { "24\n8\n", "24\n8\n" }, { nullptr, "16\n16\n" } };
    // Each round rewrites the game file and prepares the depth file. Cancel must restore the depth
    // file's bytes or, when there was none, leave the 16 and 16 that start-up wrote.
    for (const Case &C : Cases) {
        WriteFile(SETTINGS_GAME_FILE, PlayerSettings);
        if (C.Depth)
            WriteFile(SETTINGS_DEPTH_FILE, C.Depth);
        else
            std::filesystem::remove(SETTINGS_DEPTH_FILE);
        EXPECT_EQ(Run({ SETUP_ID_FAST, SETUP_ID_COLOR32, SETUP_ID_RES1024, SETUP_ID_CANCEL }), DIALOG_ID_CANCEL);
        EXPECT_EQ(ReadFile(SETTINGS_DEPTH_FILE), C.After);
        EXPECT_EQ(ReadFile(SETTINGS_GAME_FILE), PlayerSettings);
    }
}

TEST_F(SetupApplicationTest, ALeftOpenDialogIsCancelled)
{
    WriteFile(SETTINGS_GAME_FILE, PlayerSettings);
    // A script that ends without Accept or Cancel leaves the dialog open; the run ends as Cancel
    // with the game file untouched.
    EXPECT_EQ(Run({ SETUP_ID_OPENGL }), DIALOG_ID_CANCEL);
    EXPECT_EQ(ReadFile(SETTINGS_GAME_FILE), PlayerSettings);
}

TEST_F(SetupApplicationTest, NoDriversAtAllStillRuns)
{
    WriteFile(SETTINGS_GAME_FILE, PlayerSettings);
    // With no drivers every choice button is greyed, so the clicks on fast and 800x600 do nothing.
    // Accept writes the defaults: regular driver, 640x480 full screen, depth 16, and Renderer
    // still becomes hardware.
    EXPECT_EQ(Run({ SETUP_ID_FAST, SETUP_ID_RES800, SETUP_ID_ACCEPT }), DIALOG_ID_OK);
    EXPECT_EQ(ReadFile(SETTINGS_DEPTH_FILE), "16\n16\n");
    EXPECT_EQ(ReadFile(SETTINGS_GAME_FILE), "; Fablecraft\nWidth=640\n\nHeight=480\n\nFullScreen=true\n\n"
                                            "Driver=d3d16\n\nRenderer=hardware\n\nName=Ash\n");
}

} // namespace
