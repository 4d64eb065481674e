/*
 * Writes a few small packed systems into the directory given as the
 * argument: the fuzz target's starting corpus.
 */
#include "VFile/VFile.h"

#include <stdio.h>
#include <string.h>
#include <string>

// Counts entries or systems that could not be created or closed; any count makes the program exit
// with 1.
static int Failures;

/* Closes what was written; a seed that did not reach its file counts as a failure. */
static void Close(VFSFile *File)
{
    if (!VFS_Close(File))
        Failures++;
}

// A failed create counts one failure and writes nothing; otherwise the text is written and the
// close decides success.
static void PutFile(VFSFile *System, const char *Path, const char *Text)
{
    VFSFile *File = VFS_Open(System, Path, VFS_MODE_CREATE);
    if (!File) {
        Failures++;
        return;
    }
    VFS_Write(File, Text, (int32_t)strlen(Text));
    Close(File);
}

static void PutDirectory(VFSFile *System, const char *Path)
{
    // The open result goes straight to Close, so a failed create counts through the close.
    Close(VFS_Open(System, Path, VFS_MODE_CREATE | VFS_MODE_DIRECTORY));
}

// Creates a new packed system file at Path, scrambled when a password is given.
static VFSFile *Create(const std::string &Path, const char *Password)
{
    return VFS_OpenSystem(NULL, VFS_TYPE_PACKED, Path.c_str(), Password,
                          VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 1;
    }
    std::string Dir = argv[1];

    // A system with no entries at all.
    Close(Create(Dir + "/empty.vfs", NULL));

    VFSFile *System = Create(Dir + "/actor.vfs", NULL);
    if (System) {
        // Paths use backslash separators, and each directory is created before the files under it;
        // one file is left empty.
        PutFile(System, "Header", "ACTR 0.F0\nBody\n");
        PutDirectory(System, "Motions");
        PutFile(System, "Motions\\0", "MOTN\r\nwalk\r\n");
        PutFile(System, "Motions\\1.txt", "");
        // Header is reopened to set user data, time and the read-only attribute; these calls and
        // this close are not counted as failures.
        VFSFile    *File = VFS_Open(System, "Header", VFS_MODE_READ);
        VFSUserData User = { (void *)"user", 4 };
        VFSTime     Time = { 0x12345678u, 0x01D9ABCDu };
        VFS_SetUserData(File, &User);
        VFS_SetTime(File, &Time);
        VFS_SetAttributes(File, VFS_ATTR_READONLY);
        VFS_Close(File);
        Close(System);
    }

    // Written with the same password the fuzz target tries at odd nesting levels, so its reader
    // can open it.
    System = Create(Dir + "/scrambled.vfs", "aaaaaaaa");
    if (System) {
        PutDirectory(System, "a");
        PutDirectory(System, "a\\b");
        PutFile(System, "a\\b\\c.dat", "scrambled bytes\n");
        Close(System);
    }

    /* A packed system in a file of a packed system. */
    System = Create(Dir + "/nested.vfs", NULL);
    if (System) {
        PutFile(System, "before", "b");
        // The inner system is opened over a file of the outer one and closed in reverse order:
        // inner system, then its file, then the outer system.
        VFSFile *BodyFile = VFS_Open(System, "Body", VFS_MODE_CREATE);
        VFSFile *Body     = VFS_OpenSystem(BodyFile, VFS_TYPE_PACKED, NULL, NULL,
                                           VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
        if (Body) {
            PutFile(Body, "Geometry", "triangles\n");
            PutDirectory(Body, "Bitmaps");
            PutFile(Body, "Bitmaps\\0", "pixels");
            Close(Body);
        }
        Close(BodyFile);
        Close(System);
    }
    VFS_ReleaseRegistry();
    if (Failures)
        fprintf(stderr, "%s: %d seeds could not be written\n", argv[0], Failures);
    return Failures ? 1 : 0;
}
