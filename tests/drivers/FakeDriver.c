/*
 * FakeDriver.c - a small driver library for discovery tests.
 *
 * Built several times with different definitions into shared objects that
 * the tests copy under the engine's driver library names:
 *   FAKE_NO_HOOK          export no DriverHook at all
 *   FAKE_HOOK_FAILS       DriverHook returns 0
 *   FAKE_NULL_LISTING     the table has no ListSubDrivers
 *   FAKE_VERSION_MAJOR/MINOR   the table's version (100.3 by default)
 *   FAKE_SUBDRIVERS       number of sub-drivers (1)
 *   FAKE_MODES            full-screen modes per sub-driver (3), plus a window mode
 *   FAKE_NO_WINDOW_MODE   no window mode
 *   FAKE_LONG_NAMES       the first sub-driver and the first mode have 512-character names
 *   FAKE_FAIL_MODES_OF    ListModes fails for this sub-driver id
 *   FAKE_NAME             the sub-drivers' name prefix
 *   FAKE_MASK16/MASK32    modes by the colour depth in "D3D24.ini" (16 when it
 *                         is missing): bit k offers 640x480, 800x600, 1024x768,
 *                         1280x1024, the window mode; a 512x384 mode always
 */
#include "DriverInterface/DriverInterface.h"

#include <stdio.h>
#include <string.h>

#ifndef FAKE_VERSION_MAJOR
#define FAKE_VERSION_MAJOR 100
#endif
#ifndef FAKE_VERSION_MINOR
#define FAKE_VERSION_MINOR 3
#endif
#ifndef FAKE_SUBDRIVERS
#define FAKE_SUBDRIVERS 1
#endif
#ifndef FAKE_MODES
#define FAKE_MODES 3
#endif
#ifndef FAKE_FAIL_MODES_OF
#define FAKE_FAIL_MODES_OF -1
#endif
#ifndef FAKE_NAME
#define FAKE_NAME "Fake Driver"
#endif

#ifdef FAKE_LONG_NAMES
static char LongName[513];

static const char *LongText(void)
{
    memset(LongName, 'x', 512);
    LongName[512] = '\0';
    return LongName;
}
#endif

static int32_t ListSubDrivers(SubDriverCallback Cb, void *Context)
{
    char Name[64];
    int  Id;

#ifdef FAKE_LONG_NAMES
    if (!Cb(100, LongText(), Context))
        return 1;
#endif
    for (Id = 0; Id < FAKE_SUBDRIVERS; Id++) {
        snprintf(Name, sizeof(Name), "%s %d", FAKE_NAME, Id);
        if (!Cb(Id, Name, Context))
            break;
    }
    return 1;
}

#ifdef FAKE_MASK16
static int ReadColorDepth(void)
{
    int   Depth = 16;
    FILE *File = fopen("D3D24.ini", "r");

    if (File) {
        if (fscanf(File, "%d", &Depth) != 1)
            Depth = 16;
        fclose(File);
    }
    return Depth;
}

static int32_t ListModes(int32_t SubDriverId, const char *SubDriverName, ModeCallback Cb, void *Context)
{
    static const int32_t Sizes[5][2] = { { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1280, 1024 }, { -1, -1 } };
    int  Mask = ReadColorDepth() == 32 ? FAKE_MASK32 : FAKE_MASK16;
    char Name[32];

    (void)SubDriverId;
    (void)SubDriverName;
    if (!Cb(0, "512x384", 512, 384, Context))
        return 1;
    for (int Slot = 0; Slot < 5; Slot++) {
        if (!(Mask & (1 << Slot)))
            continue;
        snprintf(Name, sizeof(Name), "%dx%d", Sizes[Slot][0], Sizes[Slot][1]);
        if (!Cb(Slot + 1, Name, Sizes[Slot][0], Sizes[Slot][1], Context))
            return 1;
    }
    return 1;
}
#else
static int32_t ListModes(int32_t SubDriverId, const char *SubDriverName, ModeCallback Cb, void *Context)
{
    static const int32_t Sizes[][2] = { { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1280, 1024 } };
    char Name[32];
    int  Mode;

    (void)SubDriverName;
    if (SubDriverId == FAKE_FAIL_MODES_OF)
        return 0;
#ifdef FAKE_LONG_NAMES
    if (!Cb(100, LongText(), 320, 200, Context))
        return 1;
#endif
    for (Mode = 0; Mode < FAKE_MODES; Mode++) {
        int32_t W = Sizes[Mode % 4][0] + 8 * (Mode / 4);
        int32_t H = Sizes[Mode % 4][1];
        snprintf(Name, sizeof(Name), "%dx%d", W, H);
        if (!Cb(Mode, Name, W, H, Context))
            return 1;
    }
#ifndef FAKE_NO_WINDOW_MODE
    Cb(FAKE_MODES, "WindowMode", -1, -1, Context);
#endif
    return 1;
}
#endif

static DriverCapabilities Capabilities;
static DriverTable        Table;

#ifndef FAKE_NO_HOOK
DRIVER_EXPORT int32_t DriverHook(DriverTable **Out)
{
    Table.Name           = FAKE_NAME;
    Table.VersionMajor   = FAKE_VERSION_MAJOR;
    Table.VersionMinor   = FAKE_VERSION_MINOR;
    Table.LastError      = 0;
    Table.LastErrorText  = "No error.";
#ifndef FAKE_NULL_LISTING
    Table.ListSubDrivers = ListSubDrivers;
#else
    (void)ListSubDrivers;
#endif
    Table.ListModes      = ListModes;
    Table.Capabilities   = &Capabilities;
    *Out = &Table;
#ifdef FAKE_HOOK_FAILS
    return 0;
#else
    return 1;
#endif
}
#else
DRIVER_EXPORT int32_t NotTheHook(DriverTable **Out)
{
    (void)ListSubDrivers;
    (void)ListModes;
    Table.Capabilities = &Capabilities;
    *Out = &Table;
    return 1;
}
#endif
