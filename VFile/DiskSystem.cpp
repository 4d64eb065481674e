/*
 * DiskSystem.cpp - the disk file system.
 *
 * One handle record serves files and directories.  A directory handle holds
 * only its path, so any number of files can be opened inside it; a file
 * handle holds the platform's open file as well.  Paths are built with the
 * backslash, as engine callers and data files write them; the platform
 * layer turns it into the system's separator.
 */
#include "VFile/DiskSystem.h"
#include "VFile/LineEnd.h"

#include "Platform/Files.h"
#include "Support/Ram.h"

#include <string.h>

// One record per open disk file or directory, made by Disk_Open and freed by FreeHandle. FullPath
// is owned by the record and NamePart points into it, so NamePart lives exactly as long as
// FullPath. IsDirectory, not File, tells the two kinds apart.
typedef struct DiskHandle {
    char        Signature[4];   /* "DF01" while the record is alive */
    int         File;           /* PLATFORM_INVALID_FILE for a directory */
    char       *FullPath;
    const char *NamePart;       /* the caller's name within FullPath */
    int         IsDirectory;
} DiskHandle;

// Platform_FindFirstFile already fills Data with the first match when the finder is made, so First
// tells Disk_FinderNext to hand that entry out before asking the platform for another. HasCurrent
// says whether Data describes an entry the caller may query.
typedef struct DiskFinder {
    char             Signature[4];  /* "DF02" */
    PlatformFind    *Find;
    PlatformFindData Data;
    int              First;         /* the entry found at creation is still to come */
    int              HasCurrent;
} DiskFinder;

// The file operations go through this, so a directory handle or a null one makes them fail instead
// of using a File that is PLATFORM_INVALID_FILE.
static DiskHandle *AsFile(void *Handle)
{
    DiskHandle *File = (DiskHandle *)Handle;
    return File && !File->IsDirectory ? File : NULL;
}

/*
 * The path of Name inside Dir (or Name itself without Dir), allocated, and
 * where the caller's name starts in it; null when Dir is a file.  The
 * result and its terminator fit DISK_PATH_MAX characters.
 */
static char *BuildPath(DiskHandle *Dir, const char *Name, const char **NamePart)
{
    size_t NameLength, DirLength;
    char  *Path;

    // A null name yields no path, which every caller treats as failure.
    if (!Name)
        return NULL;
    NameLength = strlen(Name);

    if (Dir) {
        if (!Dir->IsDirectory)
            return NULL;
        DirLength = strlen(Dir->FullPath);
        // Two extra bytes hold the separator and the terminator: a directory "Data" and the name
        // "a.txt" need 4 + 5 + 2 = 11 bytes.
        if (DirLength + NameLength + 2 > DISK_PATH_MAX)
            return NULL;
        Path = (char *)Ram_Allocate(DirLength + NameLength + 2);
        if (!Path)
            return NULL;
        memcpy(Path, Dir->FullPath, DirLength);
        // When Dir is the root its FullPath is stored empty, so the result starts with the
        // separator, as in "\a.txt".
        Path[DirLength] = '\\';
        memcpy(Path + DirLength + 1, Name, NameLength + 1);
        if (NamePart)
            *NamePart = Path + DirLength + 1;
        return Path;
    }

    // The limit is checked with the same two extra bytes, so a name standing alone may have at
    // most 258 characters.
    if (NameLength + 2 > DISK_PATH_MAX)
        return NULL;
    // An empty name passes the length check and is then replaced by a dot and a backslash, the
    // current directory.
    if (NameLength == 0) {
        Name       = ".\\";
        NameLength = 2;
    }
    Path = (char *)Ram_Allocate(NameLength + 1);
    if (!Path)
        return NULL;
    memcpy(Path, Name, NameLength + 1);
    if (NamePart)
        *NamePart = Path;
    return Path;
}

static int IsSeparator(char C)
{
    return C == '\\' || C == '/';
}

/* A path of separators only names the root. */
static int IsRootPath(const char *Path)
{
    // An empty string does not count as the root.
    if (!*Path)
        return 0;
    for (; *Path; Path++)
        if (!IsSeparator(*Path))
            return 0;
    return 1;
}

static void FreeHandle(DiskHandle *Handle)
{
    Ram_Free(Handle->FullPath);
    // The signature is cleared before the record is freed, so a stale pointer to it no longer
    // reads as a live handle.
    memset(Handle->Signature, 0, sizeof(Handle->Signature));
    Ram_Free(Handle);
}

static int OpenDirectory(DiskHandle *Handle, uint32_t Mode)
{
    // Only a directory counts as existing; a plain file at the path counts as missing.
    uint32_t Attributes = Platform_GetFileAttributes(Handle->FullPath);
    int      Exists     = Attributes != PLATFORM_INVALID_ATTRIBUTES
                          && (Attributes & PLATFORM_ATTR_DIRECTORY);

    if (IsRootPath(Handle->FullPath)) {
        /* Stored empty, so that a name inside becomes separator + name. */
        Handle->FullPath[0] = '\0';
        Handle->NamePart    = Handle->FullPath;
        Exists              = 1;
    }
    Handle->IsDirectory = 1;
    // Without VFS_MODE_CREATE the open succeeds only for an existing directory, the root included.
    // With it, only a directory that did not exist and was then created succeeds, so creating the
    // root or any existing directory fails.
    if (!(Mode & VFS_MODE_CREATE))
        return Exists;
    return !Exists && Platform_CreateDirectory(Handle->FullPath);
}

static int OpenFile(DiskHandle *Handle, uint32_t Mode)
{
    int Access;

    // VFS_MODE_CREATE wins over VFS_MODE_UPDATE, which wins over VFS_MODE_READ; a mode with none
    // of the three fails before the platform is asked.
    if (Mode & VFS_MODE_CREATE)
        Access = PLATFORM_OPEN_CREATE;
    else if (Mode & VFS_MODE_UPDATE)
        Access = PLATFORM_OPEN_UPDATE;
    else if (Mode & VFS_MODE_READ)
        Access = PLATFORM_OPEN_READ;
    else
        return 0;
    Handle->File = Platform_OpenFile(Handle->FullPath, Access);
    return Handle->File != PLATFORM_INVALID_FILE;
}

static void *Disk_Open(VFSFile *Dir, void *DirHandle, const char *Name, const void *Context,
                       uint32_t Mode)
{
    DiskHandle *Container = (DiskHandle *)DirHandle;
    DiskHandle *Handle;
    int         Opened;

    (void)Dir;
    (void)Context;
    // A null container means Name is a whole path; a file handle cannot contain anything.
    if (Container && !Container->IsDirectory)
        return NULL;
    Handle = (DiskHandle *)Ram_AllocateClear(sizeof(DiskHandle));
    if (!Handle)
        return NULL;
    memcpy(Handle->Signature, "DF01", 4);
    // A directory handle keeps this value for good, and Disk_Close still hands it to
    // Platform_CloseFile.
    Handle->File     = PLATFORM_INVALID_FILE;
    Handle->FullPath = BuildPath(Container, Name, &Handle->NamePart);
    if (!Handle->FullPath) {
        FreeHandle(Handle);
        return NULL;
    }
    Opened = (Mode & VFS_MODE_DIRECTORY) ? OpenDirectory(Handle, Mode) : OpenFile(Handle, Mode);
    // A handle whose open failed is freed here and never returned, whether it was meant as a file
    // or a directory.
    if (!Opened) {
        FreeHandle(Handle);
        return NULL;
    }
    return Handle;
}

/* A disk system lies on no other file: any base is ignored. */
static void *Disk_OpenSystem(VFSFile *Base, const char *Name, const void *Context, uint32_t Mode)
{
    (void)Base;
    return Disk_Open(NULL, NULL, Name, Context, Mode);
}

static int Disk_Close(void *Handle)
{
    DiskHandle *Disk = (DiskHandle *)Handle;
    int         Closed;

    if (!Disk)
        return 0;
    // The record is freed whatever the platform answers; only the answer is passed back.
    Closed = Platform_CloseFile(Disk->File);
    FreeHandle(Disk);
    return Closed;
}

static void *Disk_FinderCreate(VFSFile *Dir, void *DirHandle, const char *Pattern)
{
    DiskFinder *Finder;
    char       *Path;

    (void)Dir;
    // The pattern is joined to the directory path as a name would be, so "Data" and "*.txt" search
    // "Data\*.txt"; the path is only needed to start the search and is freed right after.
    Path = BuildPath((DiskHandle *)DirHandle, Pattern, NULL);
    if (!Path)
        return NULL;
    Finder = (DiskFinder *)Ram_AllocateClear(sizeof(DiskFinder));
    if (Finder) {
        memcpy(Finder->Signature, "DF02", 4);
        // A null Find, when nothing matched or the search could not start, still yields a finder,
        // and Disk_FinderNext then answers 0 at once.
        Finder->Find  = Platform_FindFirstFile(Path, &Finder->Data);
        Finder->First = 1;
    }
    Ram_Free(Path);
    return Finder;
}

static int Disk_FinderNext(void *Handle)
{
    DiskFinder *Finder = (DiskFinder *)Handle;

    // Cleared first, so after the last entry Disk_FinderGetProperties fails instead of repeating
    // the previous one.
    Finder->HasCurrent = 0;
    for (;;) {
        if (!Finder->Find)
            return 0;
        if (Finder->First)
            Finder->First = 0;
        else if (!Platform_FindNextFile(Finder->Find, &Finder->Data))
            return 0;
        /* Skips "." and ".." and every hidden name. */
        if (Finder->Data.Name[0] != '.') {
            Finder->HasCurrent = 1;
            return 1;
        }
    }
}

static uint32_t MapAttributes(uint32_t PlatformAttributes)
{
    // Only the read-only and directory bits carry over; every other platform attribute is dropped.
    uint32_t Attributes = 0;

    if (PlatformAttributes & PLATFORM_ATTR_READONLY)
        Attributes |= VFS_ATTR_READONLY;
    if (PlatformAttributes & PLATFORM_ATTR_DIRECTORY)
        Attributes |= VFS_ATTR_DIRECTORY;
    return Attributes;
}

static int FillProperties(VFSProperties *Props, const PlatformFileInfo *Info, const char *Name)
{
    size_t Length = strlen(Name);

    // A name that would not fit with its terminator fails before Props is touched.
    if (Length >= VFS_NAME_MAX)
        return 0;
    memset(Props, 0, sizeof(*Props));
    if (Info) {
        // The 64-bit write time is split into halves, which Disk_SetTime joins the same way.
        Props->Time.Low   = (uint32_t)Info->LastWriteTime;
        Props->Time.High  = (uint32_t)(Info->LastWriteTime >> 32);
        Props->Attributes = MapAttributes(Info->Attributes);
        // Only the low 32 bits of the size are kept, read as a signed value.
        Props->Size       = (int32_t)(uint32_t)Info->Size;
    } else {
        // Without platform information the entry is a directory, with the zero time and size left
        // by the memset above.
        Props->Attributes = VFS_ATTR_DIRECTORY;
    }
    memcpy(Props->Name, Name, Length + 1);
    return 1;
}

static int Disk_FinderGetProperties(void *Handle, VFSProperties *Props)
{
    DiskFinder *Finder = (DiskFinder *)Handle;

    if (!Finder->HasCurrent)
        return 0;
    return FillProperties(Props, &Finder->Data.Info, Finder->Data.Name);
}

static void Disk_FinderDestroy(void *Handle)
{
    DiskFinder *Finder = (DiskFinder *)Handle;

    if (!Finder)
        return;
    Platform_FindClose(Finder->Find);
    memset(Finder->Signature, 0, sizeof(Finder->Signature));
    Ram_Free(Finder);
}

/* Runs Operation on the path of Name in the directory; 0 if it cannot be built. */
static int WithPath(void *DirHandle, const char *Name, int (*Operation)(const char *))
{
    char *Path;
    int   Result;

    // The path is freed whether Operation succeeds or not, and its answer is passed back
    // unchanged.
    Path = BuildPath((DiskHandle *)DirHandle, Name, NULL);
    if (!Path)
        return 0;
    Result = Operation(Path);
    Ram_Free(Path);
    return Result;
}

static int PathExists(const char *Path)
{
    // Any attributes at all count, so a directory of that name exists too.
    return Platform_GetFileAttributes(Path) != PLATFORM_INVALID_ATTRIBUTES;
}

static int Disk_DeleteFile(VFSFile *Dir, void *DirHandle, const char *Name)
{
    (void)Dir;
    return WithPath(DirHandle, Name, Platform_DeleteFile);
}

static int Disk_FileExists(VFSFile *Dir, void *DirHandle, const char *Name)
{
    (void)Dir;
    return WithPath(DirHandle, Name, PathExists);
}

static int Disk_RenameFile(VFSFile *Dir, void *DirHandle, const char *OldName, const char *NewName)
{
    char *OldPath, *NewPath;
    int   Result = 0;

    (void)Dir;
    OldPath = BuildPath((DiskHandle *)DirHandle, OldName, NULL);
    NewPath = BuildPath((DiskHandle *)DirHandle, NewName, NULL);
    // Both names are taken in the same directory; if either path cannot be built nothing is moved,
    // and both are freed whichever was built.
    if (OldPath && NewPath)
        Result = Platform_MoveFile(OldPath, NewPath);
    Ram_Free(OldPath);
    Ram_Free(NewPath);
    return Result;
}

static int Disk_Tell(void *Handle, int32_t *Position)
{
    DiskHandle *File = AsFile(Handle);

    // A move of 0 bytes from the current position reports that position without changing it.
    return File && Platform_SetFilePointer(File->File, 0, PLATFORM_SEEK_CURRENT, Position);
}

/*
 * One line of at most Size - 1 bytes: a carriage return, a line feed or
 * both together end it and come back as one line feed.  Fails when nothing
 * is left or no line end lies within reach.
 */
static int Disk_ReadLine(void *Handle, char *Buffer, int32_t Size)
{
    DiskHandle *File = AsFile(Handle);
    int32_t     Start, Got, Extra, Used;
    int         SplitPair;
    char        Next;

    // Size must leave room for at least one byte and the terminator; the start is kept so the file
    // pointer can be put back right after the line.
    if (!File || Size < 2 || !Disk_Tell(File, &Start))
        return 0;
    // At most Size - 1 bytes, because LineEnd_Terminate writes its terminator one byte past the
    // bytes it is given.
    if (!Platform_ReadFile(File->File, Buffer, Size - 1, &Got) || Got == 0)
        return 0;
    Used = LineEnd_Terminate(Buffer, Got, &SplitPair);
    if (!Used)
        return 0;
    // With a file holding "ab", a carriage return, a line feed and "cd", and a Size of 4, three
    // bytes come in, Used is 3 and SplitPair is set; the line feed read here makes Used 4, so the
    // next call starts at "cd". Any other byte read here is not counted and is read again.
    if (SplitPair && Platform_ReadFile(File->File, &Next, 1, &Extra) && Extra == 1 && Next == '\n')
        Used++;
    /* The bytes read beyond the line are read again by the next call. */
    return Platform_SetFilePointer(File->File, Start + Used, PLATFORM_SEEK_BEGIN, NULL);
}

static int Disk_Read(void *Handle, void *Buffer, int32_t Count)
{
    DiskHandle *File = AsFile(Handle);
    int32_t     Done;

    // A short transfer counts as failure, even when some bytes were moved.
    return File && Platform_ReadFile(File->File, Buffer, Count, &Done) && Done == Count;
}

static int Disk_Write(void *Handle, const void *Buffer, int32_t Count)
{
    DiskHandle *File = AsFile(Handle);
    int32_t     Done;

    return File && Platform_WriteFile(File->File, Buffer, Count, &Done) && Done == Count;
}

static int Disk_Seek(void *Handle, int32_t Offset, int32_t SeekMode)
{
    DiskHandle *File = AsFile(Handle);
    int         Method;

    if (!File)
        return 0;
    switch (SeekMode) {
    case VFS_SEEK_CURRENT: Method = PLATFORM_SEEK_CURRENT; break;
    case VFS_SEEK_END:     Method = PLATFORM_SEEK_END; break;
    case VFS_SEEK_SET:     Method = PLATFORM_SEEK_BEGIN; break;
    default: return 0;
    }
    return Platform_SetFilePointer(File->File, Offset, Method, NULL);
}

static int Disk_Size(void *Handle, int32_t *Size)
{
    DiskHandle *File = AsFile(Handle);

    return File && Platform_GetFileSize(File->File, Size);
}

static int Disk_AtEnd(void *Handle)
{
    int32_t Position, Size;

    // Fails for a directory, whose Tell fails, and whenever either query fails.
    return Disk_Tell(Handle, &Position) && Disk_Size(Handle, &Size) && Position == Size;
}

static int Disk_GetProperties(void *Handle, VFSProperties *Props)
{
    DiskHandle      *Disk = (DiskHandle *)Handle;
    PlatformFileInfo Info;

    if (!Disk)
        return 0;
    // A directory's properties come from its name alone, without asking the platform, and the
    // root's NamePart is empty. NamePart is the name given to Disk_Open, so a file opened as
    // "a.txt" in a directory reports "a.txt", while one opened by a whole path reports that whole
    // path.
    if (Disk->IsDirectory)
        return FillProperties(Props, NULL, Disk->NamePart);
    if (!Platform_GetFileInformation(Disk->File, &Info))
        return 0;
    return FillProperties(Props, &Info, Disk->NamePart);
}

static int Disk_SetAttributes(void *Handle, uint32_t Attributes)
{
    DiskHandle *File = AsFile(Handle);

    // Only the read-only bit is passed on, and it is set through the path, not through the open
    // file.
    return File && Platform_SetFileAttributes(File->FullPath, (Attributes & VFS_ATTR_READONLY)
                                                                  ? PLATFORM_ATTR_READONLY : 0);
}

static int Disk_SetTime(void *Handle, const VFSTime *Time)
{
    DiskHandle *File = AsFile(Handle);

    // Rejoins the two halves that FillProperties split.
    return File && Platform_SetFileTime(File->File, ((uint64_t)Time->High << 32) | Time->Low);
}

/* ---- Operations a disk system does not have ---- */

static int Disk_GetContext(void *, void *, int32_t) { return 0; }
static int Disk_Reserved(void *, void *) { return 0; }
static int Disk_SetSize(void *, int32_t) { return 0; }
static int Disk_SetUserData(void *, const VFSUserData *) { return 0; }

// Positional: the order must follow the fields of VFSSystemOps, and the stubs keep every slot
// filled.
const VFSSystemOps VFS_DiskSystem = {
    Disk_FinderCreate,
    Disk_FinderNext,
    Disk_FinderGetProperties,
    Disk_FinderDestroy,
    Disk_OpenSystem,
    Disk_GetContext,
    Disk_Open,
    Disk_DeleteFile,
    Disk_RenameFile,
    Disk_FileExists,
    Disk_Reserved,
    Disk_Close,
    Disk_ReadLine,
    Disk_Read,
    Disk_Write,
    Disk_Seek,
    Disk_AtEnd,
    Disk_Tell,
    Disk_Size,
    Disk_GetProperties,
    Disk_SetSize,
    Disk_SetAttributes,
    Disk_SetTime,
    Disk_SetUserData,
};
