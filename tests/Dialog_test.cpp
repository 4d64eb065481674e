/*
 * The dialog layer: dialog units, the template's layout in pixels, controls
 * by id and the dialog's own Accept and Cancel; then the setup dialog in a
 * real window on the X display.
 */
#include "Platform/Dialog.h"
#include "Setup/Resources.h"
#include "Setup/SetupDialog.h"
#include "SetupFiles.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <filesystem>
#include <stdlib.h>
#include <string>

namespace {

// Each value is rounded to the nearest pixel, halves away from zero. Across is units times 6/4, so
// 333 gives 499.5 and then 500, and -3 gives -4.5 and then -5. Down is units times 13/8, so 4
// gives 6.5 and then 7, and 334 gives 542.75 and then 543.
TEST(DialogUnits, SixQuartersAcrossAndThirteenEighthsDown)
{
    struct Case {
        int32_t Units, X, Y;
    } Cases[] = {
        { 0, 0, 0 }, { 1, 2, 2 }, { 2, 3, 3 }, { 4, 6, 7 }, { 8, 12, 13 }, { 19, 29, 31 },
        { 155, 233, 252 }, { 163, 245, 265 }, { 333, 500, 541 }, { 334, 501, 543 },
        { 409, 614, 665 }, { -1, -2, -2 }, { -3, -5, -5 },
    };
    for (const Case &C : Cases) {
        EXPECT_EQ(Dialog_MapUnitsX(C.Units), C.X) << C.Units;
        EXPECT_EQ(Dialog_MapUnitsY(C.Units), C.Y) << C.Units;
    }
    // The rect is mapped edge by edge, not by origin and size. Left 27 gives 40.5 and so 41, Right
    // 225 gives 337.5 and so 338, Top 28 gives 45.5 and so 46, and Bottom 44 gives 71.5 and so 72.
    DialogRect R = { 27, 28, 27 + 198, 28 + 16 };
    Dialog_MapDialogRect(&R);
    EXPECT_EQ(R.Left, 41);
    EXPECT_EQ(R.Top, 46);
    EXPECT_EQ(R.Right, 338);
    EXPECT_EQ(R.Bottom, 72);
}

// Each test gets a fresh headless dialog built from the setup template. The fixture itself is the
// handler context, so the static callbacks can record into Commands and Exchanges.
class HeadlessDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The context pointer comes first and is handed back to both callbacks; the slot after it
        // stays null, and images load from the setup resources.
        DialogHandlers Handlers = { this, nullptr, OnCommand, OnExchange, SetupResources_LoadImage };
        D = Dialog_Create(&SetupTemplate, DIALOG_BACKEND_HEADLESS, &Handlers);
        ASSERT_NE(D, nullptr);
        // Open must succeed before any control query, so a failure stops the test here instead of
        // letting later checks read a layout that was never made.
        ASSERT_EQ(Dialog_Open(D), 1);
    }
    void TearDown() override { Dialog_Free(D); }

    // Each command is appended as "id " so a test can compare the whole sequence as one string. A
    // nonzero return tells the dialog the application handled the id, and here only 1010 is
    // handled.
    static int OnCommand(Dialog *, int32_t Id, void *Context)
    {
        static_cast<HeadlessDialogTest *>(Context)->Commands += std::to_string(Id) + " ";
        return Id == 1010;
    }
    // Counts read-backs: the tests expect one after Accept and none after Cancel.
    static void OnExchange(Dialog *, void *Context) { static_cast<HeadlessDialogTest *>(Context)->Exchanges++; }

    Dialog     *D = nullptr;
    std::string Commands;
    int         Exchanges = 0;
};

// The trailing comments give each control's template rect in dialog units as x, y, width, height.
// The expected pixels are the mapped edges, so control 1's right edge is (333 + 50) * 6/4 = 574.5,
// rounded to 575.
TEST_F(HeadlessDialogTest, TemplateLaidOutInPixels)
{
    struct Case {
        int32_t    Id;
        DialogRect Pixels;
    } Cases[] = {
        { 1, { 500, 31, 575, 54 } },            /* 333, 19, 50, 14 */
        { 2, { 500, 68, 575, 91 } },            /* 333, 42, 50, 14 */
        { 1001, { 41, 75, 348, 102 } },         /* 27, 46, 205, 17 */
        { 1003, { 386, 41, 477, 62 } },         /* 257, 25, 61, 13 */
        { 1010, { 500, 221, 575, 247 } },       /* 333, 136, 50, 16 */
        { 1011, { 281, 252, 354, 265 } },       /* 187, 155, 49, 8 */
        { 1012, { 206, 518, 263, 531 } },       /* 137, 319, 38, 8 */
    };
    for (const Case &C : Cases) {
        DialogRect R;
        ASSERT_EQ(Dialog_GetControlRect(D, C.Id, &R), 1) << C.Id;
        EXPECT_EQ(R.Left, C.Pixels.Left) << C.Id;
        EXPECT_EQ(R.Top, C.Pixels.Top) << C.Id;
        EXPECT_EQ(R.Right, C.Pixels.Right) << C.Id;
        EXPECT_EQ(R.Bottom, C.Pixels.Bottom) << C.Id;
    }
    // The client area is the template size mapped: 409 units across is 613.5 and so 614, and 334
    // units down is 543. The window rect adds a border on each side and a caption on top.
    DialogRect Client, Window;
    Dialog_GetClientRect(D, &Client);
    EXPECT_EQ(Client.Left, 0);
    EXPECT_EQ(Client.Right, 614);
    EXPECT_EQ(Client.Bottom, 543);
    Dialog_GetWindowRect(D, &Window);
    EXPECT_EQ(Window.Right - Window.Left, 614 + 2 * DIALOG_HEADLESS_BORDER);
    EXPECT_EQ(Window.Bottom - Window.Top, 543 + DIALOG_HEADLESS_CAPTION + 2 * DIALOG_HEADLESS_BORDER);
}

TEST_F(HeadlessDialogTest, TextsAreTheTemplatesOwn)
{
    // The padding spaces inside these strings belong to the template text and must match exactly.
    EXPECT_STREQ(Dialog_GetControlText(D, 1005), "Standard    - 640x480");
    EXPECT_STREQ(Dialog_GetControlText(D, 1007), "Large         - 1024x768");
    EXPECT_STREQ(Dialog_GetControlText(D, 1012), "<< Close");
    EXPECT_STREQ(SetupTemplate.Caption, "Modepick ");
    Dialog_SetControlText(D, 1010, "<< Close");
    EXPECT_STREQ(Dialog_GetControlText(D, 1010), "<< Close");
}

// Lookups of absent ids fail quietly: no rect, an empty string and unchecked. Neither CheckButton
// nor Click reaches the command handler.
TEST_F(HeadlessDialogTest, UnknownIdsAnswerNothing)
{
    DialogRect R;
    EXPECT_EQ(Dialog_GetControlRect(D, 4242, &R), 0);
    EXPECT_EQ(Dialog_GetControlRect(D, DIALOG_NO_ID, &R), 0);
    EXPECT_STREQ(Dialog_GetControlText(D, 4242), "");
    EXPECT_FALSE(Dialog_IsButtonChecked(D, 4242));
    Dialog_CheckButton(D, 4242, 1);
    Dialog_Click(D, 4242);
    EXPECT_EQ(Commands, "");
}

// Only the two clicks on 1005 reach the handler. The disabled, hidden and static controls are
// dropped before any command is sent, and none of these clicks ends the dialog.
TEST_F(HeadlessDialogTest, ClicksReachOnlyEnabledVisibleButtons)
{
    Dialog_Click(D, 1005);
    EXPECT_TRUE(Dialog_IsButtonChecked(D, 1005));          /* an automatic radio button */
    Dialog_Click(D, 1005);
    EXPECT_TRUE(Dialog_IsButtonChecked(D, 1005));          /* clicking again keeps it */
    Dialog_EnableControl(D, 1006, 0);
    Dialog_Click(D, 1006);
    EXPECT_FALSE(Dialog_IsButtonChecked(D, 1006));
    Dialog_ShowControl(D, 1007, 0);
    Dialog_Click(D, 1007);
    Dialog_Click(D, 1011);                                  /* static text */
    EXPECT_EQ(Commands, "1005 1005 ");
    EXPECT_FALSE(Dialog_IsEnded(D));
}

TEST_F(HeadlessDialogTest, AcceptReadsTheControlsBackAndEnds)
{
    // The handler returns nonzero for 1010, so the dialog adds no action of its own and stays
    // open.
    Dialog_Click(D, 1010);                                  /* handled by the application */
    EXPECT_FALSE(Dialog_IsEnded(D));
    // The handler does not claim OK, so the dialog runs its own Accept: one exchange, then it ends
    // with OK as its result.
    Dialog_Click(D, DIALOG_ID_OK);
    EXPECT_EQ(Exchanges, 1);
    EXPECT_TRUE(Dialog_IsEnded(D));
    EXPECT_EQ(Dialog_GetResult(D), DIALOG_ID_OK);
    // Run on a dialog that has already ended returns the stored result at once.
    EXPECT_EQ(Dialog_Run(D), DIALOG_ID_OK);
}

TEST_F(HeadlessDialogTest, CancelEndsWithoutReadingBack)
{
    // Cancel goes through the command path alone and never calls the exchange callback.
    Dialog_Command(D, DIALOG_ID_CANCEL);
    EXPECT_EQ(Exchanges, 0);
    EXPECT_EQ(Dialog_GetResult(D), DIALOG_ID_CANCEL);
}

// Each case builds its own dialog, so an earlier press cannot leave it ended. The handler is a
// captureless lambda, which converts to the plain function pointer the handler table holds.
TEST(HeadlessDialogEnter, PressesTheFocusedPushButtonOrElseTheDefaultOne)
{
    struct Case {
        int32_t     FocusId;
        const char *Commands;
        int32_t     Result;                 /* 0: still open */
    } Cases[] = {
        { DIALOG_ID_CANCEL, "2 ", DIALOG_ID_CANCEL },
        { 1010, "1010 ", 0 },                   /* "Advanced >>" is pressed, not "Accept" */
        { DIALOG_ID_OK, "1 ", DIALOG_ID_OK },
        { 1005, "1 ", DIALOG_ID_OK },           /* a radio button: the default push button */
        { 1011, "1 ", DIALOG_ID_OK },           /* static text */
        { DIALOG_NO_ID, "1 ", DIALOG_ID_OK },
    };
    for (const Case &C : Cases) {
        std::string    Commands;
        DialogHandlers Handlers = { &Commands, nullptr,
                                    [](Dialog *, int32_t Id, void *Context) {
                                        *static_cast<std::string *>(Context) += std::to_string(Id) + " ";
                                        return (int)(Id == 1010);
                                    },
                                    nullptr, nullptr };
        // The exchange slot is null here, and the OK cases still end with OK.
        Dialog *D = Dialog_Create(&SetupTemplate, DIALOG_BACKEND_HEADLESS, &Handlers);
        ASSERT_EQ(Dialog_Open(D), 1);
        // A focused push button is pressed itself. Any other focus, or none, falls to the default
        // push button, id 1.
        Dialog_PressEnter(D, C.FocusId);
        EXPECT_EQ(Commands, C.Commands) << C.FocusId;
        EXPECT_EQ(Dialog_GetResult(D), C.Result) << C.FocusId;
        Dialog_Free(D);
    }
}

// The size set is the outer window size. The client area shrinks by the borders and the caption,
// and the resize is logged as the dialog's last event.
TEST_F(HeadlessDialogTest, ResizingKeepsTheTopLeftCorner)
{
    DialogRect Before, After, Client;
    Dialog_GetWindowRect(D, &Before);
    Dialog_SetWindowSize(D, 300, 200);
    Dialog_GetWindowRect(D, &After);
    Dialog_GetClientRect(D, &Client);
    EXPECT_EQ(After.Left, Before.Left);
    EXPECT_EQ(After.Top, Before.Top);
    EXPECT_EQ(After.Right - After.Left, 300);
    EXPECT_EQ(After.Bottom - After.Top, 200);
    EXPECT_EQ(Client.Right, 300 - 2 * DIALOG_HEADLESS_BORDER);
    EXPECT_EQ(Client.Bottom, 200 - DIALOG_HEADLESS_CAPTION - 2 * DIALOG_HEADLESS_BORDER);
    EXPECT_STREQ(Dialog_GetEvent(D, Dialog_GetEventCount(D) - 1), "size 300x200");
}

TEST(DialogResources, PictureAndIconAreOurs)
{
    // An id absent from the resources returns null, as 130 shows further down.
    const DialogImage *Picture = SetupResources_LoadImage(SETUP_PICTURE_ID);
    const DialogImage *Icon    = SetupResources_LoadImage(SETUP_ICON_ID);
    ASSERT_NE(Picture, nullptr);
    ASSERT_NE(Icon, nullptr);
    EXPECT_EQ(Picture->Width, 98);
    EXPECT_EQ(Picture->Height, 128);
    EXPECT_EQ(Icon->Width, 32);
    EXPECT_EQ(Icon->Height, 32);
    EXPECT_EQ(SetupResources_LoadImage(130), nullptr);
    // Counts distinct palette indices over all 98 x 128 pixels, with one slot for each index of a
    // 256-colour palette.
    bool Used[256] = {};
    int  Colours = 0;
    for (int I = 0; I < 98 * 128; I++)
        if (!Used[Picture->Indices[I]]) {
            Used[Picture->Indices[I]] = true;
            Colours++;
        }
    EXPECT_GT(Colours, 64);                                 /* a 256-colour picture, not a flat box */
}

/* ---- a real window ---- */

class WindowDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without DISPLAY there is no X server to open, so the fixture is skipped before any file
        // is written.
        if (!getenv("DISPLAY"))
            GTEST_SKIP() << "no X display";
        // Three fake driver libraries are copied by relative name into the working directory, each
        // taken from the variant that Variant picks for that name.
        for (const char *Name : { "Kestrel.dll", "Heron.dll", "Finch.dll" })
            std::filesystem::copy_file(std::string(FAKE_DRIVER_DIR) + "/" + Variant(Name) + ".so", Name);
        // With the driver set to opengl, the dialog opens with the OpenGL choice checked, as the
        // last test checks.
        WriteFile("Fablecraft.ini", "Driver=opengl\n");
        Setup = SetupDialog_Create(DIALOG_BACKEND_WINDOW);
        ASSERT_NE(Setup, nullptr);
        // The platform window exists only after Open, so its display and window handles are
        // checked before any X call uses them.
        ASSERT_EQ(Dialog_Open(Setup->Dialog), 1);
        Window = Dialog_GetPlatformWindow(Setup->Dialog);
        ASSERT_NE(Window->Display, nullptr);
        ASSERT_NE(Window->Window, 0u);
        WaitUntilViewable();
    }
    void TearDown() override { SetupDialog_Free(Setup); }

    static std::string Variant(const std::string &Name)
    {
        // Any name other than the first two maps to the opengl variant.
        return Name == "Kestrel.dll" ? "fake_fast" : Name == "Heron.dll" ? "fake_regular" : "fake_opengl";
    }

    Display *XDisplay() { return static_cast<Display *>(Window->Display); }

    // Mapping happens asynchronously on X. The loop pumps the dialog and polls the map state for
    // up to 200 rounds, blocking between rounds for the next event instead of spinning.
    void WaitUntilViewable()
    {
        XWindowAttributes Attributes = {};
        for (int Round = 0; Round < 200; Round++) {
            Dialog_Pump(Setup->Dialog);
            XGetWindowAttributes(XDisplay(), Window->Window, &Attributes);
            if (Attributes.map_state == IsViewable)
                return;
            XEvent Event;
            XPeekEvent(XDisplay(), &Event);                 /* blocks until the server answers */
        }
        FAIL() << "the dialog never mapped";
    }

    void Geometry(unsigned *Width, unsigned *Height)
    {
        ::Window Root;
        int      X, Y;
        unsigned Border, Depth;
        // Pumping first lets the dialog handle pending events, such as a resize, before the server
        // is asked for the geometry.
        Dialog_Pump(Setup->Dialog);
        XGetGeometry(XDisplay(), Window->Window, &Root, &X, &Y, Width, Height, &Border, &Depth);
    }

    // Constructed with the fixture, before SetUp copies the files.
    WorkingDirectory Work;
    SetupDialog     *Setup  = nullptr;
    PlatformWindow  *Window = nullptr;
};

// The window opens collapsed to 265 pixels, the mapped bottom of control 1011 at 163 units down.
// The advanced button switches it to the full 543.
TEST_F(WindowDialogTest, OpensCollapsedAndExpandsToTheTemplateSize)
{
    unsigned Width, Height;
    Geometry(&Width, &Height);
    EXPECT_EQ(Width, 614u);
    EXPECT_EQ(Height, 265u);                                /* the bottom of "Collapsed" */

    Dialog_Click(Setup->Dialog, SETUP_ID_ADVANCED);
    Geometry(&Width, &Height);
    EXPECT_EQ(Width, 614u);
    EXPECT_EQ(Height, 543u);
    EXPECT_STREQ(Dialog_GetControlText(Setup->Dialog, SETUP_ID_ADVANCED), "<< Close");

    // Clicking SETUP_ID_REGULAR brings the height back to the collapsed 265.
    Dialog_Click(Setup->Dialog, SETUP_ID_REGULAR);
    Geometry(&Width, &Height);
    EXPECT_EQ(Height, 265u);
}

TEST_F(WindowDialogTest, CarriesItsCaptionAndIcon)
{
    char *Name = nullptr;
    ASSERT_TRUE(XFetchName(XDisplay(), Window->Window, &Name));
    EXPECT_STREQ(Name, "Modepick ");
    XFree(Name);

    Atom           Type;
    int            Format;
    unsigned long  Count, After;
    unsigned char *Data = nullptr;
    // _NET_WM_ICON holds width, height, then one value per pixel, so a 32 x 32 icon is 2 + 1024
    // items. Xlib returns format-32 data as an array of long.
    Atom Icon = XInternAtom(XDisplay(), "_NET_WM_ICON", False);
    ASSERT_EQ(XGetWindowProperty(XDisplay(), Window->Window, Icon, 0, 1 << 16, False, XA_CARDINAL, &Type,
                                 &Format, &Count, &After, &Data), Success);
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Count, 2u + 32u * 32u);
    // The first item is the icon width.
    EXPECT_EQ(reinterpret_cast<unsigned long *>(Data)[0], 32u);
    XFree(Data);
}

TEST_F(WindowDialogTest, GreysWhatTheDriversCannotDoAndAccepts)
{
    // The 1024 choice stays greyed until 32-bit colour is picked. After Accept, the setup record
    // holds depth 32 and resolution choice 2 for the 1024 button.
    EXPECT_TRUE(Dialog_IsButtonChecked(Setup->Dialog, SETUP_ID_OPENGL));
    EXPECT_FALSE(Dialog_IsControlEnabled(Setup->Dialog, SETUP_ID_RES1024));
    Dialog_Click(Setup->Dialog, SETUP_ID_COLOR32);
    EXPECT_TRUE(Dialog_IsControlEnabled(Setup->Dialog, SETUP_ID_RES1024));
    Dialog_Click(Setup->Dialog, SETUP_ID_RES1024);
    Dialog_Click(Setup->Dialog, SETUP_ID_ACCEPT);
    // Accept already ended the dialog, so Run returns OK at once.
    EXPECT_EQ(Dialog_Run(Setup->Dialog), DIALOG_ID_OK);
    EXPECT_EQ(Setup->ColorDepth, 32);
    EXPECT_EQ(Setup->ResolutionChoice, 2);
}

} // namespace
