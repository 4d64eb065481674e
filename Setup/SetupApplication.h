/*
 * SetupApplication.h - the setup program: one modal dialog, then the end.
 */
#ifndef LANTERN_SETUP_SETUPAPPLICATION_H
#define LANTERN_SETUP_SETUPAPPLICATION_H

#include "Setup/SetupDialog.h"

typedef struct SetupApplication {
    int32_t      Backend;           /* DIALOG_BACKEND_WINDOW, or _HEADLESS for tests */
    SetupDialog *MainWindow;        /* while the dialog runs */
    int32_t      Result;            /* how the dialog ended; 0 if it could not open */
} SetupApplication;

/*
 * Runs the setup dialog and, when it ends with "Accept", writes the choice
 * into "D3D24.ini" and "Fablecraft.ini".  Returns 0: the program ends when
 * the dialog closes.
 */
int SetupApplication_InitInstance(SetupApplication *App);

#endif
