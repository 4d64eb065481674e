/*
 * ViewSettings.cpp - the player's video choice, as the setup program wrote
 * it, turned into a driver and a mode of the ones the engine found.
 *
 * "Fablecraft.ini" names the driver kind (d3d, d3d16, opengl) and the
 * screen (one of four full-screen sizes, or an 800 x 600 window);
 * "D3D24.ini" holds the colour depth the OpenGL driver reads itself.  A
 * driver is of a kind by the same name test the setup program makes.
 * Whatever cannot be had as asked falls back to a window, and says so.
 */
#include "View.h"

#include "Setup/Settings.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

static const char *const KindNames[3] = { "d3d", "d3d16", "opengl" };

/* Screen sizes of the setup program's resolution choices 0 to 3. */
static const int32_t ScreenSizes[4][2] = { { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1280, 1024 } };

/* The setup program's driver classes: fast Direct3D, regular Direct3D,
   OpenGL; -1 for a driver of none of them. */
static int KindOf(const char *Name)
{
    if (strstr(Name, "(D3D"))
        return SETTINGS_DRIVER_FAST;
    if (strstr(Name, "D3D 16"))
        return SETTINGS_DRIVER_REGULAR;
    if (strstr(Name, "Open"))
        return SETTINGS_DRIVER_OPENGL;
    return -1;
}

static ModeRecord *FindMode(DriverRecord *Driver, int32_t Width, int32_t Height)
{
    ModeRecord *Mode = NULL;
    while ((Mode = Driver_GetNextMode(Driver, Mode)) != NULL)
        if (Mode->Width == Width && Mode->Height == Height)
            return Mode;
    return NULL;
}

static DriverRecord *FindKind(Engine *E, int Kind)
{
    DriverRecord *Driver = NULL;
    while ((Driver = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), Driver)) != NULL)
        if (KindOf(Driver->Name) == Kind && FindMode(Driver, -1, -1))
            return Driver;
    return NULL;
}

/* Without the asked kind: OpenGL, else any driver that can draw in a window. */
static DriverRecord *AnyDriver(Engine *E)
{
    DriverRecord *Driver = FindKind(E, SETTINGS_DRIVER_OPENGL);
    while (!Driver && (Driver = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), Driver)) != NULL)
        if (FindMode(Driver, -1, -1))
            break;
    return Driver;
}

int ViewSettings_WindowFallback(DriverRecord *Driver, ViewDisplayChoice *Choice)
{
    Choice->Driver     = Driver;
    Choice->Mode       = Driver ? FindMode(Driver, -1, -1) : NULL;
    Choice->Width      = VIEW_WINDOW_WIDTH;
    Choice->Height     = VIEW_WINDOW_HEIGHT;
    Choice->FullScreen = 0;
    return Choice->Mode != NULL;
}

static DriverRecord *ChooseDriver(Engine *E, int HaveSettings, int32_t Kind)
{
    DriverRecord *Driver = Kind >= 0 ? FindKind(E, Kind) : NULL;
    if (Driver)
        return Driver;
    Driver = AnyDriver(E);
    if (!HaveSettings || !Driver)
        return Driver;
    if (Kind < 0)
        fprintf(stderr, "lantern-view: \"%s\" names no driver kind this program knows (d3d, d3d16 or opengl): "
                        "using %s\n", SETTINGS_GAME_FILE, Driver->Name);
    else
        fprintf(stderr, "lantern-view: no %s driver is installed: using %s\n", KindNames[Kind], Driver->Name);
    return Driver;
}

int ViewSettings_Choose(Engine *E, ViewDisplayChoice *Choice)
{
    int32_t ColorDepth = 16, DepthBits = 16;
    if (!Settings_ReadDepth(&ColorDepth, &DepthBits))
        fprintf(stderr, "lantern-view: no \"%s\" beside the program: the driver uses %d-bit colour\n",
                SETTINGS_DEPTH_FILE, (int)ColorDepth);

    /* the setup program's reader takes regular files only (through links) */
    struct stat Info;
    int         HaveSettings = stat(SETTINGS_GAME_FILE, &Info) == 0 && S_ISREG(Info.st_mode);
    int32_t Kind = -1, Resolution = -1;
    if (HaveSettings)
        Settings_ReadGame(&Kind, &Resolution);
    else
        fprintf(stderr, "lantern-view: no \"%s\" beside the program: running in a window\n", SETTINGS_GAME_FILE);

    DriverRecord *Driver = ChooseDriver(E, HaveSettings, Kind);
    if (!Driver) {
        fprintf(stderr, "lantern-view: no driver that can draw was found beside the program\n");
        return 0;
    }
    if (HaveSettings && Resolution < 0)
        fprintf(stderr, "lantern-view: \"%s\" asks for a screen other than 640x480, 800x600, 1024x768 or "
                        "1280x1024: running in a window\n", SETTINGS_GAME_FILE);
    if (Resolution >= 0 && Resolution < SETTINGS_RES_WINDOW) {
        int32_t     Width = ScreenSizes[Resolution][0], Height = ScreenSizes[Resolution][1];
        ModeRecord *Mode  = FindMode(Driver, Width, Height);
        if (Mode) {
            Choice->Driver     = Driver;
            Choice->Mode       = Mode;
            Choice->Width      = Width;
            Choice->Height     = Height;
            Choice->FullScreen = 1;
            return 1;
        }
        fprintf(stderr, "lantern-view: %s offers no %dx%d full-screen mode on this display: running in a window\n",
                Driver->Name, (int)Width, (int)Height);
    }
    return ViewSettings_WindowFallback(Driver, Choice);
}
