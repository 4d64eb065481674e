/*
 * SetupDialog.cpp - finding the drivers, setting the controls, and
 * keeping colour depth and resolution consistent with the chosen driver.
 */
#include "Setup/SetupDialog.h"

#include "Setup/Resources.h"
#include "Setup/Settings.h"
#include "Support/Ram.h"
#include "VFile/VFile.h"

#include <string.h>

/* The button controls the data exchange reads back. */
static const int32_t BoundButtons[SETUP_BUTTON_COUNT] = {
    SETUP_ID_ADVANCED, SETUP_ID_COLOR32, SETUP_ID_COLOR16, SETUP_ID_WINDOWED, SETUP_ID_RES1280,
    SETUP_ID_RES800, SETUP_ID_RES640, SETUP_ID_RES1024, SETUP_ID_OPENGL, SETUP_ID_FAST, SETUP_ID_REGULAR,
};

// Indexed by driver class and also by DriverChoice, so the class order and the SETTINGS_DRIVER
// values must stay in step.
static const int32_t DriverButtons[SETUP_CLASS_COUNT] = { SETUP_ID_FAST, SETUP_ID_REGULAR, SETUP_ID_OPENGL };

// Indexed by ResolutionChoice, so the order must match the SETTINGS_RES values and the Sizes table
// in ResolutionSlot.
static const int32_t ResolutionButtons[SETUP_SLOT_COUNT] = {
    SETUP_ID_RES640, SETUP_ID_RES800, SETUP_ID_RES1024, SETUP_ID_RES1280, SETUP_ID_WINDOWED,
};

// The tests run in order, so a name containing both "(D3D" and "Open" counts as fast. "D3D 16"
// counts only in the 16-bit walk. Any other name gives -1.
int SetupDialog_ClassifyDriver(const char *Name, int ThirtyTwoBit)
{
    if (strstr(Name, "(D3D"))
        return SETUP_CLASS_FAST;
    if (!ThirtyTwoBit && strstr(Name, "D3D 16"))
        return SETUP_CLASS_REGULAR;
    if (strstr(Name, "Open"))
        return SETUP_CLASS_OPENGL;
    return -1;
}

// Maps a mode size to its slot, for example 1024 by 768 to 2 and 1152 by 864 to -1. The last row
// can only be matched by a mode that reports -1 by -1.
static int ResolutionSlot(int32_t Width, int32_t Height)
{
    static const int32_t Sizes[SETUP_SLOT_COUNT][2] = {
        { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1280, 1024 }, { -1, -1 },
    };
    for (int Slot = 0; Slot < SETUP_SLOT_COUNT; Slot++)
        if (Width == Sizes[Slot][0] && Height == Sizes[Slot][1])
            return Slot;
    return -1;
}

/* Records which driver classes the current engine found, and their resolutions. */
static void WalkDrivers(SetupDialog *S, int ThirtyTwoBit)
{
    // These arrays are only ever set to true here, so OnInitDialog must clear them before
    // FindDrivers runs.
    bool *Present = ThirtyTwoBit ? S->DriverPresent32 : S->DriverPresent16;
    bool (*Modes)[SETUP_SLOT_COUNT] = ThirtyTwoBit ? S->Modes32 : S->Modes16;

    // If the engine could not be created, no class is marked present for this colour depth.
    if (!S->Engine)
        return;
    S->DriverSystem = Engine_GetDriverSystem(S->Engine);
    // The walk starts from NULL and passes the previous driver to get the next one; NULL ends it.
    // The cursor lives in the dialog and is cleared after the loop.
    for (S->CurrentDriver = DriverSystem_GetNextDriver(S->DriverSystem, NULL); S->CurrentDriver;
         S->CurrentDriver = DriverSystem_GetNextDriver(S->DriverSystem, S->CurrentDriver)) {
        const char *Name;
        Driver_GetName(S->CurrentDriver, &Name);
        int Class = SetupDialog_ClassifyDriver(Name, ThirtyTwoBit);
        // An unclassified driver is skipped without looking at its modes.
        if (Class < 0)
            continue;
        Present[Class] = true;
        for (S->CurrentMode = Driver_GetNextMode(S->CurrentDriver, NULL); S->CurrentMode;
             S->CurrentMode = Driver_GetNextMode(S->CurrentDriver, S->CurrentMode)) {
            int32_t Width, Height;
            Mode_GetWidthHeight(S->CurrentMode, &Width, &Height);
            int Slot = ResolutionSlot(Width, Height);
            if (Slot >= 0)
                Modes[Class][Slot] = true;
        }
    }
    // Cleared because the caller frees the engine right after each walk, so these pointers would
    // otherwise be left dangling.
    S->CurrentDriver = NULL;
    S->CurrentMode   = NULL;
}

static Engine *CreateEngine(SetupDialog *S)
{
    return Engine_Create(Dialog_GetPlatformWindow(S->Dialog), "", ".", ENGINE_VERSION);
}

/*
 * Walks the installed drivers in 16-bit and then in 32-bit colour, reading
 * the player's colour depth on the way.  The drivers list the modes of the
 * colour depth in "D3D24.ini", so the file is set for each walk and
 * restored afterwards.
 */
static void FindDrivers(SetupDialog *S)
{
    // Returns 0 when the file cannot be opened. Numbers the file lacks leave the 16 and 16 that
    // OnInitDialog set.
    int DepthFileExisted = Settings_ReadDepth(&S->ColorDepth, &S->DepthBits);

    // The file must be written before the engine is created, because the drivers list their modes
    // for the depth it holds.
    Settings_WriteDepth(16, 16);
    S->Engine = CreateEngine(S);
    WalkDrivers(S, 0);

    Settings_WriteDepth(32, 16);
    // The 16-bit engine is freed before the 32-bit one is created.
    Engine_Free(S->Engine);
    S->Engine = CreateEngine(S);
    WalkDrivers(S, 1);

    Engine_Free(S->Engine);
    S->Engine       = NULL;
    S->DriverSystem = NULL;
    VFS_ReleaseRegistry();
    // Puts back the player's values, or 16 and 16 when there was no file, so the 32-bit value
    // written for the walk is not left behind.
    if (DepthFileExisted)
        Settings_WriteDepth(S->ColorDepth, S->DepthBits);
    else
        Settings_WriteDepth(16, 16);
}

int SetupDialog_OnInitDialog(SetupDialog *S)
{
    Dialog *D = S->Dialog;

    DialogExpander_Init(&S->Expander, D, 0, SETUP_ID_ADVANCED, SETUP_ID_COLLAPSED, SETUP_ID_CLOSE_LABEL);
    Dialog_SetIcon(D, S->Icon);

    // Cleared because WalkDrivers only ever sets entries.
    memset(S->DriverPresent16, 0, sizeof(S->DriverPresent16));
    memset(S->DriverPresent32, 0, sizeof(S->DriverPresent32));
    memset(S->Modes16, 0, sizeof(S->Modes16));
    memset(S->Modes32, 0, sizeof(S->Modes32));
    // These defaults hold whenever a settings file is missing or names nothing.
    S->ColorDepth       = 16;
    S->DepthBits        = 16;
    S->DriverChoice     = SETTINGS_DRIVER_REGULAR;
    S->ResolutionChoice = SETTINGS_RES_640;
    FindDrivers(S);

    // Driver buttons are greyed only by what the 16-bit walk found; a driver found only in 32 bits
    // stays greyed.
    for (int Class = 0; Class < SETUP_CLASS_COUNT; Class++)
        if (!S->DriverPresent16[Class])
            Dialog_EnableControl(D, DriverButtons[Class], 0);

    // ReadGame only changes choices the file names, so DriverChoice keeps the regular default
    // otherwise.
    Settings_ReadGame(&S->DriverChoice, &S->ResolutionChoice);
    Dialog_CheckButton(D, DriverButtons[S->DriverChoice], 1);
    // The same rule the driver handlers keep: Advanced is enabled only for fast and OpenGL.
    Dialog_EnableControl(D, SETUP_ID_ADVANCED, S->DriverChoice != SETTINGS_DRIVER_REGULAR);

    // The colour depth is synced first because SyncResolution picks its mode table by ColorDepth,
    // which this call may drop from 32 to 16.
    SetupDialog_SyncColorDepth(S);
    SetupDialog_SyncResolution(S);
    Dialog_UpdateData(D);
    return 1;
}

// A depth other than 16 or 32, such as one read from the file, changes no button.
void SetupDialog_SyncColorDepth(SetupDialog *S)
{
    Dialog *D = S->Dialog;

    if (S->ColorDepth == 16) {
        Dialog_CheckButton(D, SETUP_ID_COLOR16, 1);
        Dialog_CheckButton(D, SETUP_ID_COLOR32, 0);
        // The 32-bit button is offered only if the chosen driver was found in the 32-bit walk.
        Dialog_EnableControl(D, SETUP_ID_COLOR32, S->DriverPresent32[S->DriverChoice]);
    } else if (S->ColorDepth == 32) {
        if (S->DriverPresent32[S->DriverChoice]) {
            Dialog_CheckButton(D, SETUP_ID_COLOR32, 1);
            Dialog_CheckButton(D, SETUP_ID_COLOR16, 0);
            return;
        }
        // With 32 bits unavailable for this driver, the choice falls back to 16-bit colour and 16
        // depth bits.
        S->ColorDepth = 16;
        S->DepthBits  = 16;
        Dialog_CheckButton(D, SETUP_ID_COLOR16, 1);
        Dialog_CheckButton(D, SETUP_ID_COLOR32, 0);
        Dialog_EnableControl(D, SETUP_ID_COLOR32, 0);
    }
}

void SetupDialog_SyncResolution(SetupDialog *S)
{
    Dialog     *D = S->Dialog;
    // The row of offered slots for the current depth and driver.
    const bool *Offered = S->ColorDepth == 16 ? S->Modes16[S->DriverChoice] : S->Modes32[S->DriverChoice];

    /* 640x480 stays the fallback choice even when it is itself greyed. */
    Dialog_EnableControl(D, ResolutionButtons[0], Offered[0]);
    // A choice whose slot is greyed falls back to 640x480; for example, choice 3 with Offered[3]
    // false becomes 0. Slot 0 never moves the choice.
    for (int Slot = 1; Slot < SETUP_SLOT_COUNT; Slot++) {
        Dialog_EnableControl(D, ResolutionButtons[Slot], Offered[Slot]);
        if (!Offered[Slot] && S->ResolutionChoice == Slot)
            S->ResolutionChoice = SETTINGS_RES_640;
    }
    // Checks exactly the chosen slot's button; a choice outside 0 to 4 leaves all of them
    // unchecked.
    for (int Slot = 0; Slot < SETUP_SLOT_COUNT; Slot++)
        Dialog_CheckButton(D, ResolutionButtons[Slot], S->ResolutionChoice == Slot);
}

// Records the check and enable state of each bound control in BoundButtons order. The controls
// themselves are not changed.
void SetupDialog_ExchangeData(SetupDialog *S)
{
    for (int I = 0; I < SETUP_BUTTON_COUNT; I++) {
        S->Buttons[I].Id      = BoundButtons[I];
        S->Buttons[I].Checked = Dialog_IsButtonChecked(S->Dialog, BoundButtons[I]) != 0;
        S->Buttons[I].Enabled = Dialog_IsControlEnabled(S->Dialog, BoundButtons[I]) != 0;
    }
}

// Unchecks the other driver buttons, then re-syncs depth before resolution, because the resolution
// table depends on the synced depth.
static void ChooseDriver(SetupDialog *S, int32_t Choice)
{
    S->DriverChoice = Choice;
    for (int Class = 0; Class < SETUP_CLASS_COUNT; Class++)
        Dialog_CheckButton(S->Dialog, DriverButtons[Class], Class == Choice);
    SetupDialog_SyncColorDepth(S);
    SetupDialog_SyncResolution(S);
}

void SetupDialog_OnFastDriver(SetupDialog *S)
{
    ChooseDriver(S, SETTINGS_DRIVER_FAST);
    Dialog_EnableControl(S->Dialog, SETUP_ID_ADVANCED, 1);
    Dialog_UpdateData(S->Dialog);
}

void SetupDialog_OnRegularDriver(SetupDialog *S)
{
    ChooseDriver(S, SETTINGS_DRIVER_REGULAR);
    // Collapses the advanced part before Advanced is greyed; otherwise the button that folds it
    // back would be disabled.
    if (S->Expander.Expanded)
        DialogExpander_Toggle(&S->Expander);
    Dialog_EnableControl(S->Dialog, SETUP_ID_ADVANCED, 0);
    Dialog_UpdateData(S->Dialog);
}

void SetupDialog_OnOpenGLDriver(SetupDialog *S)
{
    ChooseDriver(S, SETTINGS_DRIVER_OPENGL);
    Dialog_EnableControl(S->Dialog, SETUP_ID_ADVANCED, 1);
    Dialog_UpdateData(S->Dialog);
}

static void ChooseColorDepth(SetupDialog *S, int32_t Depth)
{
    // Any depth choice resets the depth bits to 16. There is no presence check here, because the
    // 32 button is greyed when unavailable.
    S->ColorDepth = Depth;
    S->DepthBits  = 16;
    Dialog_CheckButton(S->Dialog, SETUP_ID_COLOR32, Depth == 32);
    Dialog_CheckButton(S->Dialog, SETUP_ID_COLOR16, Depth == 16);
    SetupDialog_SyncResolution(S);
    Dialog_UpdateData(S->Dialog);
}

void SetupDialog_OnColor32(SetupDialog *S) { ChooseColorDepth(S, 32); }
void SetupDialog_OnColor16(SetupDialog *S) { ChooseColorDepth(S, 16); }

void SetupDialog_OnResolution(SetupDialog *S, int32_t Slot)
{
    // Slot comes from OnCommand and is 0 to 4; the sync may still move it back to 640x480 if it is
    // greyed.
    S->ResolutionChoice = Slot;
    SetupDialog_SyncResolution(S);
    Dialog_UpdateData(S->Dialog);
}

void SetupDialog_OnAdvanced(SetupDialog *S)
{
    DialogExpander_Toggle(&S->Expander);
}

/* ---- the dialog's hooks ---- */

static int OnInit(Dialog *, void *Context)
{
    return SetupDialog_OnInitDialog(static_cast<SetupDialog *>(Context));
}

static int OnCommand(Dialog *, int32_t Id, void *Context)
{
    SetupDialog *S = static_cast<SetupDialog *>(Context);

    switch (Id) {
    case SETUP_ID_FAST:     SetupDialog_OnFastDriver(S); return 1;
    case SETUP_ID_REGULAR:  SetupDialog_OnRegularDriver(S); return 1;
    case SETUP_ID_OPENGL:   SetupDialog_OnOpenGLDriver(S); return 1;
    case SETUP_ID_COLOR32:  SetupDialog_OnColor32(S); return 1;
    case SETUP_ID_COLOR16:  SetupDialog_OnColor16(S); return 1;
    case SETUP_ID_ADVANCED: SetupDialog_OnAdvanced(S); return 1;
    default:
        // Any other id is looked up among the resolution buttons.
        for (int Slot = 0; Slot < SETUP_SLOT_COUNT; Slot++)
            if (Id == ResolutionButtons[Slot]) {
                SetupDialog_OnResolution(S, Slot);
                return 1;
            }
        return 0;           /* "Accept" and "Cancel": the dialog's own handling */
    }
}

static void OnExchangeData(Dialog *, void *Context)
{
    SetupDialog_ExchangeData(static_cast<SetupDialog *>(Context));
}

SetupDialog *SetupDialog_Create(int32_t Backend)
{
    // Handlers captures S before the null check, but it is not used unless S is non-null.
    SetupDialog   *S = static_cast<SetupDialog *>(Ram_AllocateClear(sizeof(SetupDialog)));
    DialogHandlers Handlers = { S, OnInit, OnCommand, OnExchangeData, SetupResources_LoadImage };

    if (!S)
        return NULL;
    // These defaults are set again in OnInitDialog.
    S->ColorDepth       = 16;
    S->DepthBits        = 16;
    S->DriverChoice     = SETTINGS_DRIVER_REGULAR;
    S->ResolutionChoice = SETTINGS_RES_640;
    S->Icon             = SetupResources_LoadImage(SETUP_ICON_ID);
    S->Dialog           = Dialog_Create(&SetupTemplate, Backend, &Handlers);
    // If the dialog cannot be created, the struct is freed and the caller sees null.
    if (!S->Dialog) {
        Ram_Free(S);
        return NULL;
    }
    return S;
}

void SetupDialog_Free(SetupDialog *S)
{
    if (!S)
        return;
    // The dialog is freed before the struct that holds it.
    Dialog_Free(S->Dialog);
    Ram_Free(S);
}

int32_t SetupDialog_DoModal(SetupDialog *S)
{
    // InitInstance compares this result with DIALOG_ID_OK to decide whether to save.
    return Dialog_DoModal(S->Dialog);
}
