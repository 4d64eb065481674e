/*
 * SetupDialog.h - the video-setup dialog (template 102).
 *
 * At start the dialog asks the engine which kinds of video driver are
 * installed and which resolutions each offers in 16-bit and in 32-bit
 * colour, then shows the player's choice from the settings files and greys
 * out whatever the installed drivers cannot do.
 */
#ifndef LANTERN_SETUP_SETUPDIALOG_H
#define LANTERN_SETUP_SETUPDIALOG_H

#include "Engine/System.h"
#include "Platform/Dialog.h"
#include "Setup/DialogExpander.h"

/* Driver classes, by the sub-driver's name */
#define SETUP_CLASS_FAST        0       /* contains "(D3D" */
#define SETUP_CLASS_REGULAR     1       /* contains "D3D 16"; 16-bit colour only */
#define SETUP_CLASS_OPENGL      2       /* contains "Open" */
#define SETUP_CLASS_COUNT       3

#define SETUP_SLOT_COUNT        5       /* 640x480, 800x600, 1024x768, 1280x1024, window */
#define SETUP_BUTTON_COUNT      11

/* A button control as the data exchange reads it back. */
typedef struct SetupButton {
    int32_t Id;
    bool    Checked;
    bool    Enabled;
} SetupButton;

typedef struct SetupDialog {
    int32_t            ColorDepth;
    int32_t            DepthBits;
    int32_t            DriverChoice;
    int32_t            ResolutionChoice;
    bool               DriverPresent16[SETUP_CLASS_COUNT];
    bool               DriverPresent32[SETUP_CLASS_COUNT];
    bool               Modes16[SETUP_CLASS_COUNT][SETUP_SLOT_COUNT];
    bool               Modes32[SETUP_CLASS_COUNT][SETUP_SLOT_COUNT];
    struct Engine     *Engine;              /* these four only while the dialog starts */
    struct Engine     *DriverSystem;        /* the engine seen as its drivers */
    DriverRecord      *CurrentDriver;
    ModeRecord        *CurrentMode;
    SetupButton        Buttons[SETUP_BUTTON_COUNT];
    const DialogImage *Icon;
    DialogExpander     Expander;
    struct Dialog     *Dialog;
} SetupDialog;

/* Builds the dialog on a back end (DIALOG_BACKEND_WINDOW or _HEADLESS); nothing is shown yet. */
SetupDialog *SetupDialog_Create(int32_t Backend);
void         SetupDialog_Free(SetupDialog *S);
/* Runs the dialog; DIALOG_ID_OK after "Accept", DIALOG_ID_CANCEL after "Cancel", 0 if it could not open. */
int32_t      SetupDialog_DoModal(SetupDialog *S);

int  SetupDialog_OnInitDialog(SetupDialog *S);
void SetupDialog_SyncColorDepth(SetupDialog *S);
void SetupDialog_SyncResolution(SetupDialog *S);
void SetupDialog_ExchangeData(SetupDialog *S);

/* Click handlers */
void SetupDialog_OnFastDriver(SetupDialog *S);          /* 1000 */
void SetupDialog_OnRegularDriver(SetupDialog *S);       /* 1001 */
void SetupDialog_OnOpenGLDriver(SetupDialog *S);        /* 1002 */
void SetupDialog_OnColor32(SetupDialog *S);             /* 1003 */
void SetupDialog_OnColor16(SetupDialog *S);             /* 1004 */
void SetupDialog_OnResolution(SetupDialog *S, int32_t Slot);   /* 1005-1009 */
void SetupDialog_OnAdvanced(SetupDialog *S);            /* 1010 */

/* The driver class of a sub-driver name; -1 when the walk ignores it. */
int  SetupDialog_ClassifyDriver(const char *Name, int ThirtyTwoBit);

#endif
