/*
 * Opens a packed system on a memory file of the input, walks the tree with
 * finders and reads every file, by blocks and by lines.  Files that hold
 * packed systems themselves are opened in turn, with a password.
 */
#include "VFile/VFile.h"

#include <stdint.h>
#include <string.h>

// The walk depth limits recursion into directories; the nest depth limits packed systems opened
// inside files, counted separately.
#define WALK_DEPTH_MAX  48
#define NEST_DEPTH_MAX  3

// Counts entries across one whole input and is reset for each input, so a wide or cyclic tree
// stops after 4000 entries.
static int Visited;

static void WalkSystem(VFSFile *Dir, int Depth, int Nesting);

static void ReadFile(VFSFile *File, int Nesting)
{
    char    Block[512];
    char    Line[64];
    int32_t Size = 0, Position = 0;

    VFS_Size(File, &Size);
    // Reads one byte and then a block until end of file or until a block read returns nothing.
    while (!VFS_EOF(File) && VFS_Read(File, Block, 1))
        if (VFS_Read(File, Block, sizeof(Block)) == 0)
            break;
    VFS_Seek(File, 0, VFS_SEEK_SET);
    // Rewinds first, then reads at most 16 lines into a 64-byte buffer.
    for (int K = 0; K < 16 && VFS_ReadLine(File, Line, sizeof(Line)); K++)
        ;
    VFS_Seek(File, -4, VFS_SEEK_END);
    VFS_Tell(File, &Position);
    VFS_Seek(File, Size / 2, VFS_SEEK_SET);
    // Reads the second half only when it fits the 512-byte block: Size 600 leaves 300, which is
    // read; Size 2000 leaves 1000, so one byte is read.
    VFS_Read(File, Block, Size - Size / 2 < (int32_t)sizeof(Block) ? Size - Size / 2 : 1);

    /* A packed system inside the file. */
    if (Nesting < NEST_DEPTH_MAX && VFS_Seek(File, 0, VFS_SEEK_SET)) {
        // Odd nesting levels try the password the scrambled seed was written with, even levels
        // none: level 0 opens without one, level 1 with it.
        VFSFile *Inner = VFS_OpenSystem(File, VFS_TYPE_PACKED, NULL, Nesting % 2 ? "aaaaaaaa" : NULL,
                                        VFS_MODE_READ | VFS_MODE_DIRECTORY);
        if (Inner) {
            // Depth restarts at zero inside the inner system while Nesting rises, so both limits
            // apply independently.
            WalkSystem(Inner, 0, Nesting + 1);
            VFS_Close(Inner);
        }
    }
}

static void WalkSystem(VFSFile *Dir, int Depth, int Nesting)
{
    VFSFinder    *Finder;
    VFSProperties Props;

    if (Depth > WALK_DEPTH_MAX)
        return;
    Finder = VFS_FinderCreate(Dir, "*.*");
    if (!Finder)
        return;
    // Visited advances only after the finder yields an entry, because of the short-circuit.
    while (VFS_FinderNext(Finder) && Visited++ < 4000) {
        if (!VFS_FinderGetProperties(Finder, &Props))
            continue;
        // Directories must be opened with the directory mode to be walked again.
        uint32_t Mode = (Props.Attributes & VFS_ATTR_DIRECTORY) ? VFS_MODE_READ | VFS_MODE_DIRECTORY
                                                                : VFS_MODE_READ;
        VFSFile *Entry = VFS_Open(Dir, Props.Name, Mode);
        if (!Entry)
            continue;
        VFSProperties Own;
        VFS_GetProperties(Entry, &Own);
        if (Mode & VFS_MODE_DIRECTORY)
            WalkSystem(Entry, Depth + 1, Nesting);
        else
            ReadFile(Entry, Nesting);
        VFS_Close(Entry);
    }
    VFS_FinderDestroy(Finder);

    /* Patterns with directory parts and wildcards. */
    Finder = VFS_FinderCreate(Dir, "?*\\*");
    // The pattern with a backslash part is only created and destroyed, and the nested path only
    // checked, to exercise their parsing on the fuzzed tree.
    VFS_FinderDestroy(Finder);
    VFS_FileExists(Dir, "a\\b");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    VFSMemoryContext Context = { (void *)Data, (int32_t)Size };
    VFSFile         *Memory, *System;

    // Empty inputs and inputs over 1 MiB are skipped; the cap also keeps Size within the int32_t
    // of the context.
    if (Size == 0 || Size > 0x100000)
        return 0;
    Memory = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Context, VFS_MODE_READ);
    if (!Memory)
        return 0;
    System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, NULL, NULL, VFS_MODE_READ | VFS_MODE_DIRECTORY);
    if (System) {
        // Reset per input so each input gets the full entry budget.
        Visited = 0;
        WalkSystem(System, 0, 0);
        VFS_Close(System);
    }
    VFS_Close(Memory);
    return 0;
}
