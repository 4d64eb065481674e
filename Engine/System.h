/*
 * System.h - the engine object, driver discovery and the driver walk.
 *
 * Engine_Create checks the caller's interface version, asks every driver
 * library of the engine's table what it offers (sub-drivers and display
 * modes), unloads it again and starts the engine's modules.  The records
 * of what was found stay in the engine until Engine_Free and are walked
 * with DriverSystem_GetNextDriver and Driver_GetNextMode.
 */
#ifndef LANTERN_ENGINE_SYSTEM_H
#define LANTERN_ENGINE_SYSTEM_H

#include <stdint.h>

#include "DriverInterface/DriverInterface.h"

#define ENGINE_VERSION          0x10003
#define ENGINE_VERSION_MIN      0x10003

#define MAX_DRIVERS             12      /* slots; at most 11 are filled */
#define MAX_MODES               32      /* slots per driver; at most 31 are filled */
#define ENGINE_NAME_MAX         512     /* driver and mode names, with the terminator */
#define ENGINE_LIBNAME_MAX      256
#define ENGINE_APPNAME_MAX      200
#define ENGINE_PATH_MAX         260     /* a joined driver library path */

#define ENGINE_LIBRARY_SLOTS    8
#define ENGINE_LIBRARY_NAME_MAX 200

typedef struct ModeRecord {
    int32_t Id;
    char    Name[ENGINE_NAME_MAX];
    int32_t Width;                      /* -1 for the window mode */
    int32_t Height;
} ModeRecord;

typedef struct DriverRecord {
    int32_t    Id;
    char       Name[ENGINE_NAME_MAX];
    char       LibraryName[ENGINE_LIBNAME_MAX];
    ModeRecord Modes[MAX_MODES];
    int32_t    ModeCount;
} DriverRecord;

typedef struct Engine Engine;
typedef Engine DriverSystem;            /* the engine seen as its list of drivers */
struct PlatformWindow;
struct PlatformLibrary;

/* The driver libraries asked at discovery, in order, up to the first "". */
extern const char DriverLibraryNames[ENGINE_LIBRARY_SLOTS][ENGINE_LIBRARY_NAME_MAX];

Engine *Engine_Create(struct PlatformWindow *Window, const char *AppName,
                      const char *DriverDirectory, int32_t Version);
void    Engine_Free(Engine *E);

DriverSystem *Engine_GetDriverSystem(Engine *E);
struct PlatformLibrary *Engine_LoadDriverLibrary(const char *FileName, const char *Directory);

int32_t Engine_OnSubDriver(int32_t Id, const char *Name, void *Context);
int32_t Engine_OnMode(int32_t Id, const char *Name, int32_t Width, int32_t Height, void *Context);

DriverRecord *DriverSystem_GetNextDriver(DriverSystem *System, DriverRecord *Previous);
ModeRecord   *Driver_GetNextMode(DriverRecord *Driver, ModeRecord *Previous);
int           Driver_GetName(DriverRecord *Driver, const char **Name);
int           Mode_GetName(ModeRecord *Mode, const char **Name);
int           Mode_GetWidthHeight(ModeRecord *Mode, int32_t *Width, int32_t *Height);

#endif
