/*
 * Any bytes as the settings files: the numbers read from "D3D24.ini" are
 * written back and read again unchanged, reading "Fablecraft.ini" yields a
 * valid choice, and every rewrite replaces its file and leaves no temporary
 * file behind.
 * Each rewrite waits for the disk, so runs are slow; the reading is cheap.
 */
#include "Setup/Settings.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void WriteBytes(const char *Name, const uint8_t *Data, size_t Size)
{
    FILE *File = fopen(Name, "wb");
    if (!File)
        abort();
    fwrite(Data, 1, Size, File);
    fclose(File);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char Dir[] = "/tmp/lantern-settings-fuzz-XXXXXX";
    if (!mkdtemp(Dir) || chdir(Dir) != 0)
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    int32_t Depth = 16, Bits = 16, Driver = 1, Resolution = 0;

    WriteBytes(SETTINGS_DEPTH_FILE, Data, Size);
    Settings_ReadDepth(&Depth, &Bits);
    int32_t Written[2] = { Depth, Bits };
    Settings_WriteDepth(Depth, Bits);
    if (Settings_ReadDepth(&Depth, &Bits) != 1 || Depth != Written[0] || Bits != Written[1]
        || access(SETTINGS_DEPTH_TEMP_FILE, F_OK) == 0)
        abort();

    WriteBytes(SETTINGS_GAME_FILE, Data, Size);
    Settings_ReadGame(&Driver, &Resolution);
    if (Driver < 0 || Driver > 2 || Resolution < 0 || Resolution > 4)
        abort();

    int32_t NewDriver = (int32_t)(Size % 3), NewResolution = (int32_t)(Size % 5);
    if (Settings_WriteGame(NewDriver, NewResolution) != 1 || access(SETTINGS_TEMP_FILE, F_OK) == 0)
        abort();
    return 0;
}
