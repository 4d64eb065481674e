/*
 * Modepick - the video setup a player runs before the game.
 *
 * Takes no arguments; works on the driver libraries and the settings files
 * of the current directory.
 */
#include "Setup/SetupApplication.h"

#include <stdio.h>

int main(void)
{
    SetupApplication App = { DIALOG_BACKEND_WINDOW, NULL, 0 };

    SetupApplication_InitInstance(&App);
    if (App.Result == 0) {
        fprintf(stderr, "Modepick: the setup dialog could not be opened\n");
        return 1;
    }
    return 0;
}
