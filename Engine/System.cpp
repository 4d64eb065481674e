/*
 * System.cpp - the engine object and driver discovery.
 *
 * Discovery loads each library of DriverLibraryNames from the driver
 * directory only for as long as it takes to ask it for its sub-drivers and
 * their modes; the answers are copied into the engine's records and the
 * library is unloaded again.
 */
#include "Engine/System.h"
#include "Engine/EngineRecord.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "Engine/BitmapList.h"
#include "Engine/DebugText.h"

#include "Platform/Library.h"
#include "Platform/Timer.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Ram.h"
#include "World/Light.h"

#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "Engine/System"

const char DriverLibraryNames[ENGINE_LIBRARY_SLOTS][ENGINE_LIBRARY_NAME_MAX] = {
    "Kestrel.dll",      /* Direct3D 7 */
    "Heron.dll",        /* Direct3D */
    "Plover.dll",       /* Glide */
    "Wren.dll",         /* software */
    "Linnet.dll",       /* second software driver */
    "Finch.dll",        /* OpenGL */
    "Starling.dll",     /* wire frame */
    "",
};

/* Copies Src into Dest of DestSize bytes, cutting it and keeping the terminator. */
static void CopyText(char *Dest, const char *Src, size_t DestSize)
{
    size_t Len = Src ? strlen(Src) : 0;

    if (Len >= DestSize)
        Len = DestSize - 1;
    if (Len)
        memcpy(Dest, Src, Len);
    Dest[Len] = '\0';
}

static int CheckVersion(int32_t Version)
{
    char Context[48];

    if (((uint32_t)Version >> 16) != ((uint32_t)ENGINE_VERSION >> 16)) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (Version > ENGINE_VERSION || Version < ENGINE_VERSION_MIN) {
        snprintf(Context, sizeof(Context), "%d - %d", (int)Version, (int)ENGINE_VERSION);
        ERRORLOG_ADD(-1, Context);
        return 0;
    }
    return 1;
}

static void FillWaveTable(Engine *E)
{
    for (int K = 0; K < ENGINE_WAVE_COUNT; K++) {
        E->WaveTable[K]  = (int16_t)(((65 * K) % 200) + 50);
        E->WaveRising[K] = 0;
    }
}

PlatformLibrary *Engine_LoadDriverLibrary(const char *FileName, const char *Directory)
{
    char   Path[ENGINE_PATH_MAX];
    size_t DirLen, NameLen;
    int    NeedsSeparator;
    char   Last;

    /* An empty directory has no defined separator, and a path that does not
       fit the buffer would name some other file: refuse both. */
    if (!FileName || !Directory || !Directory[0] || !FileName[0])
        return NULL;

    DirLen  = strlen(Directory);
    NameLen = strlen(FileName);
    Last    = Directory[DirLen - 1];
    NeedsSeparator = Last != '\\' && Last != '/' && Last != ':';
    if (DirLen + (size_t)NeedsSeparator + NameLen >= sizeof(Path))
        return NULL;

    memcpy(Path, Directory, DirLen);
    if (NeedsSeparator)
        Path[DirLen++] = '\\';
    memcpy(Path + DirLen, FileName, NameLen + 1);
    return Platform_LoadLibrary(Path);
}

int32_t Engine_OnMode(int32_t Id, const char *Name, int32_t Width, int32_t Height, void *Context)
{
    Engine       *E = (Engine *)Context;
    DriverRecord *Driver = E->CurrentDriver;
    ModeRecord   *Mode;

    if (!Name || strlen(Name) >= ENGINE_NAME_MAX)
        return 1;
    if (Driver->ModeCount + 1 >= MAX_MODES)
        return 0;

    Mode = &Driver->Modes[Driver->ModeCount];
    Mode->Id     = Id;
    CopyText(Mode->Name, Name, sizeof(Mode->Name));
    Mode->Width  = Width;
    Mode->Height = Height;
    Driver->ModeCount++;
    return 1;
}

int32_t Engine_OnSubDriver(int32_t Id, const char *Name, void *Context)
{
    Engine       *E = (Engine *)Context;
    DriverRecord *Driver;

    if (!Name || strlen(Name) >= ENGINE_NAME_MAX)
        return 1;
    if (E->DriverCount + 1 >= MAX_DRIVERS)
        return 0;

    /* The slot may hold what a failed ListModes left behind. */
    Driver = &E->Drivers[E->DriverCount];
    memset(Driver, 0, sizeof(*Driver));
    Driver->Id = Id;
    CopyText(Driver->Name, Name, sizeof(Driver->Name));
    CopyText(Driver->LibraryName, E->EnumLibraryName, sizeof(Driver->LibraryName));

    E->CurrentDriver = Driver;
    if (!E->DriverTable->ListModes(Id, Driver->Name, Engine_OnMode, E))
        return 0;
    E->DriverCount++;
    return 1;
}

/* Asks one driver library what it offers.  Failures skip the library. */
static void AskDriverLibrary(Engine *E, const char *LibraryName)
{
    PlatformLibrary   *Library;
    DriverHookFunction Hook;
    DriverTable       *Table = NULL;
    int                Usable;

    Library = Engine_LoadDriverLibrary(LibraryName, E->DriverDirectory);
    if (!Library)
        return;
    E->EnumLibraryName = LibraryName;

    Hook = (DriverHookFunction)Platform_GetProcAddress(Library, DRIVER_HOOK_NAME);
    if (!Hook || !Hook(&Table) || !Table) {
        Platform_FreeLibrary(Library);
        return;
    }

    /* A table without its two listing operations cannot be asked anything;
       it is refused like a table of the wrong version. */
    Usable = Table->VersionMajor == DRIVER_VERSION_MAJOR && Table->VersionMinor == DRIVER_VERSION_MINOR
             && Table->ListSubDrivers && Table->ListModes;
    if (Usable) {
        E->DriverTable = Table;
        Table->ListSubDrivers(Engine_OnSubDriver, E);
        E->DriverTable = NULL;
    }
    Platform_FreeLibrary(Library);
    if (!Usable)
        ERRORLOG_ADD(-1, LibraryName);
}

static void DiscoverDrivers(Engine *E)
{
    E->DriverCount = 0;
    for (int Slot = 0; Slot < ENGINE_LIBRARY_SLOTS && DriverLibraryNames[Slot][0]; Slot++)
        AskDriverLibrary(E, DriverLibraryNames[Slot]);
    E->EnumLibraryName = NULL;
    E->CurrentDriver   = NULL;
    E->DriverTable     = NULL;
}

/*
 * The start-up steps of the engine's other modules, in order: the bitmap
 * registry, the lighting tables, the user-polygon list and the debug font.
 * A failing step reports itself and ends creation.
 */
static int StartModules(Engine *E)
{
    E->Bitmaps = BitmapRegistry_Create();
    if (!E->Bitmaps) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    Light_StartEngine(E);
    /* the user-polygon list starts here with its module */
    return Engine_CreateDebugFont(E);
}

/* Releases what creation made, in the reverse order of creation.  Each step
   is safe on a module that never started. */
static void ReleaseAll(Engine *E)
{
    /* the worlds left at the top of Engine_Free; the user polygons are
       released here by their module */
    Light_StopEngine(E);
    if (E->Bitmaps)
        Engine_FreeDebugFont(E);
    Engine_ReleaseDriver(E);
    BitmapRegistry_Destroy(E->Bitmaps);
    E->Bitmaps = NULL;
    Ram_Free(E->DriverDirectory);
    E->DriverDirectory = NULL;
}

Engine *Engine_Create(PlatformWindow *Window, const char *AppName, const char *DriverDirectory,
                      int32_t Version)
{
    Engine *E;
    int64_t Frequency;
    size_t  DirLen;

    if (!CheckVersion(Version))
        return NULL;

    E = (Engine *)Ram_AllocateClear(sizeof(Engine));
    if (!E) {
        ERRORLOG_ADD(52, NULL);
        return NULL;
    }
    if (!NodePools_Startup()) {
        ERRORLOG_ADD(52, NULL);
        Ram_Free(E);
        return NULL;
    }

    if (!DriverDirectory)
        DriverDirectory = "";
    DirLen = strlen(DriverDirectory);
    E->DriverDirectory = (char *)Ram_Allocate(DirLen + 1);
    if (!E->DriverDirectory)
        goto fail;
    memcpy(E->DriverDirectory, DriverDirectory, DirLen + 1);
    E->Window = Window;
    CopyText(E->AppName, AppName, sizeof(E->AppName));

    if (!Platform_QueryPerformanceFrequency(&Frequency)) {
        ERRORLOG_ADD(13, NULL);
        goto fail;
    }
    E->TimerFrequency = (int32_t)(uint32_t)(Frequency & 0xFFFFFFFF);

    FillWaveTable(E);
    DiscoverDrivers(E);

    if (!StartModules(E))
        goto fail;

    E->Changed   = 1;
    E->ShowStats = 1;
    E->Gamma     = 1.0f;
    E->AppliedGamma = 1.0f;     /* what bitmaps are prepared with before any driver */
    Engine_SetFog(E, 0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    return E;

fail:
    ReleaseAll(E);
    NodePools_Shutdown();
    Ram_Free(E);
    return NULL;
}

void Engine_Free(Engine *E)
{
    if (!E)
        return;
    /* worlds go first, while the driver still holds their textures */
    Engine_RemoveAllWorlds(E);
    ReleaseAll(E);
    NodePools_Shutdown();
    Ram_Free(E);
}

DriverSystem *Engine_GetDriverSystem(Engine *E)
{
    return E;
}

DriverRecord *DriverSystem_GetNextDriver(DriverSystem *System, DriverRecord *Previous)
{
    DriverRecord *Last;

    if (!System || System->DriverCount == 0)
        return NULL;
    Last = &System->Drivers[System->DriverCount - 1];
    if (!Previous)
        return &System->Drivers[0];
    return Previous < Last ? Previous + 1 : NULL;
}

ModeRecord *Driver_GetNextMode(DriverRecord *Driver, ModeRecord *Previous)
{
    ModeRecord *Last;

    if (!Driver || Driver->ModeCount <= 0)
        return NULL;
    Last = &Driver->Modes[Driver->ModeCount - 1];
    if (!Previous)
        return &Driver->Modes[0];
    return Previous < Last ? Previous + 1 : NULL;
}

int Driver_GetName(DriverRecord *Driver, const char **Name)
{
    *Name = Driver->Name;
    return 1;
}

int Mode_GetName(ModeRecord *Mode, const char **Name)
{
    *Name = Mode->Name;
    return 1;
}

int Mode_GetWidthHeight(ModeRecord *Mode, int32_t *Width, int32_t *Height)
{
    *Width  = Mode->Width;
    *Height = Mode->Height;
    return 1;
}
