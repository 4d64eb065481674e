/*
 * lantern-info - shows what the engine finds in a driver directory.
 *
 *   lantern-info [DIRECTORY]
 *
 * Creates an engine on DIRECTORY (default "."), lists each discovered
 * driver with its display modes, then the error log, and frees the engine.
 * Exits 0 when the engine was created.
 */
#include "Lantern.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

static int UseColor;

static const char *Bold(void)  { return UseColor ? "\033[1m" : ""; }
static const char *Plain(void) { return UseColor ? "\033[0m" : ""; }

static void PrintModes(DriverRecord *Driver)
{
    ModeRecord *Mode = NULL;
    int         Count = 0;

    while ((Mode = Driver_GetNextMode(Driver, Mode)) != NULL) {
        const char *Name;
        int32_t     Width, Height;
        char        Size[32];

        Mode_GetName(Mode, &Name);
        Mode_GetWidthHeight(Mode, &Width, &Height);
        if (Width == -1 && Height == -1)
            snprintf(Size, sizeof(Size), "window");
        else
            snprintf(Size, sizeof(Size), "%d x %d", (int)Width, (int)Height);
        printf("    mode %4d  %-24s %s\n", (int)Mode->Id, Name, Size);
        Count++;
    }
    if (Count == 0)
        printf("    (no modes)\n");
}

static void PrintDrivers(Engine *E)
{
    DriverSystem *System = Engine_GetDriverSystem(E);
    DriverRecord *Driver = NULL;
    int           Count = 0;

    while ((Driver = DriverSystem_GetNextDriver(System, Driver)) != NULL) {
        const char *Name;

        Driver_GetName(Driver, &Name);
        printf("%s%-16s%s driver %4d  %s\n", Bold(), Driver->LibraryName, Plain(), (int)Driver->Id, Name);
        PrintModes(Driver);
        Count++;
    }
    if (Count == 0)
        printf("No drivers found.\n");
}

static void PrintErrorLog(void)
{
    int Count = ErrorLog_GetCount();

    printf("%sError log%s: %d record%s\n", Bold(), Plain(), Count, Count == 1 ? "" : "s");
    for (int Index = 0; Index < Count; Index++) {
        int32_t     Code;
        const char *Text;

        ErrorLog_GetError(Index, &Code, &Text);
        printf("  %5d %s\n", (int)Code, Text);
    }
}

int main(int argc, char **argv)
{
    const char *Directory = ".";
    Engine     *E;
    int         Created;

    if (argc > 2 || (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")))) {
        fprintf(stderr, "usage: lantern-info [DIRECTORY]\n");
        return 2;
    }
    if (argc == 2)
        Directory = argv[1];
    UseColor = isatty(STDOUT_FILENO);

    printf("Driver directory: %s\n", Directory);
    E = Engine_Create(NULL, "lantern-info", Directory, ENGINE_VERSION);
    if (E)
        PrintDrivers(E);
    else
        printf("The engine could not be created.\n");
    PrintErrorLog();
    Created = E != NULL;
    Engine_Free(E);
    return Created ? 0 : 1;
}
