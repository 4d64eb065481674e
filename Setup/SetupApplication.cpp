/*
 * SetupApplication.cpp - runs the setup dialog and saves an accepted choice.
 */
#include "Setup/SetupApplication.h"

#include "Setup/Settings.h"

// Creates the setup dialog and runs it modally. Only when it ends with DIALOG_ID_OK are the
// dialog's colour depth, depth bits, driver and resolution written to both settings files. The
// dialog is then freed, and 0 is returned whatever happened; Result stays 0 if the dialog could
// not be created.
int SetupApplication_InitInstance(SetupApplication *App)
{
    SetupDialog *Setup = SetupDialog_Create(App->Backend);

    App->Result = 0;
    if (!Setup)
        return 0;
    App->MainWindow = Setup;
    App->Result     = SetupDialog_DoModal(Setup);
    if (App->Result == DIALOG_ID_OK) {
        Settings_WriteDepth(Setup->ColorDepth, Setup->DepthBits);
        Settings_WriteGame(Setup->DriverChoice, Setup->ResolutionChoice);
    }
    App->MainWindow = NULL;
    SetupDialog_Free(Setup);
    return 0;
}
