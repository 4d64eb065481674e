/*
 * Files.cpp - files, directories and directory searches on POSIX.
 */
#include "Platform/Files.h"
#include "Support/Wildcard.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Ticks are 100-nanosecond units, so one second holds ten million of them.
#define TICKS_PER_SECOND    10000000LL
// The seconds between the 1601 epoch of the ticks and the 1970 epoch of POSIX times.
#define SECONDS_1601_TO_1970 11644473600LL
// Positions and sizes must fit a signed 32-bit value: 2^31 - 1 is the largest either may reach.
#define POSITION_MAX        0x7FFFFFFFLL

// One directory search: FindFirstFile opens the stream and fills this, FindNextFile keeps reading
// the same stream from where it stopped, and FindClose closes the stream and frees it.
struct PlatformFind {
    DIR        *Directory;
    std::string Pattern;
    std::string BarePattern;    /* Pattern without its final ".*"; empty if it has none */
};

// Null becomes an empty path, so callers may convert before checking for null.
static std::string SystemPath(const char *Path)
{
    std::string Result(Path ? Path : "");
    for (char &C : Result)
        if (C == '\\')
            C = '/';
    return Result;
}

// Example: tv_sec 0 (the 1970 epoch) gives 11644473600 * 10000000 = 116444736000000000 ticks;
// times before 1601 clamp to 0, and nanoseconds below 100 are dropped.
static uint64_t TicksFromTimespec(const struct timespec &Time)
{
    long long Seconds = (long long)Time.tv_sec + SECONDS_1601_TO_1970;

    if (Seconds < 0)
        return 0;
    return (uint64_t)Seconds * TICKS_PER_SECOND + (uint64_t)(Time.tv_nsec / 100);
}

static void FillInfo(const struct stat &Status, PlatformFileInfo *Info)
{
    Info->Attributes = 0;
    if (S_ISDIR(Status.st_mode))
        Info->Attributes |= PLATFORM_ATTR_DIRECTORY;
    // Only the owner's write bit counts; write permission for group or others does not clear
    // read-only.
    if (!(Status.st_mode & S_IWUSR))
        Info->Attributes |= PLATFORM_ATTR_READONLY;
    Info->LastWriteTime = TicksFromTimespec(Status.st_mtim);
    /* A directory has no size of its own. */
    Info->Size = S_ISDIR(Status.st_mode) || Status.st_size < 0 ? 0 : (uint64_t)Status.st_size;
}

int Platform_OpenFile(const char *Path, int Access)
{
    struct stat Status;
    int         Flags;
    int         File;

    switch (Access) {
    case PLATFORM_OPEN_READ:   Flags = O_RDONLY; break;
    case PLATFORM_OPEN_UPDATE: Flags = O_RDWR; break;
    case PLATFORM_OPEN_CREATE: Flags = O_RDWR | O_CREAT | O_TRUNC; break;
    default: return PLATFORM_INVALID_FILE;
    }
    // The access is checked first, so an unknown access fails even when the path is also missing.
    if (!Path || !Path[0])
        return PLATFORM_INVALID_FILE;

    // An open interrupted by a signal is retried; O_CLOEXEC keeps the descriptor out of programs
    // started with exec, and 0666 (less the umask) applies only when the file is created.
    do
        File = open(SystemPath(Path).c_str(), Flags | O_CLOEXEC, 0666);
    while (File < 0 && errno == EINTR);
    if (File < 0)
        return PLATFORM_INVALID_FILE;

    /* A directory is no file, and a file whose size does not fit the 32-bit
       positions would be misread. */
    if (fstat(File, &Status) != 0 || S_ISDIR(Status.st_mode) || Status.st_size > POSITION_MAX) {
        close(File);
        return PLATFORM_INVALID_FILE;
    }
    return File;
}

int Platform_CloseFile(int File)
{
    if (File < 0)
        return 1;
    return close(File) == 0;
}

// Reads until Count bytes arrive or the file ends, so a success with *Done below Count means end
// of file; on a read error *Done still tells how many bytes came before it.
int Platform_ReadFile(int File, void *Buffer, int32_t Count, int32_t *Done)
{
    char   *Bytes = (char *)Buffer;
    int32_t Total = 0;

    while (Total < Count) {
        ssize_t Got = read(File, Bytes + Total, (size_t)(Count - Total));
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0) {
            *Done = Total;
            return 0;
        }
        if (Got == 0)
            break;
        Total += (int32_t)Got;
    }
    *Done = Total;
    return 1;
}

int Platform_WriteFile(int File, const void *Buffer, int32_t Count, int32_t *Done)
{
    const char *Bytes = (const char *)Buffer;
    int32_t     Total = 0;
    off_t       Position;

    *Done    = 0;
    Position = lseek(File, 0, SEEK_CUR);
    // The whole write is refused before any byte goes out if it would pass the limit: at position
    // 0x7FFFFFF0, a count of 0x20 would end at 0x80000010, so nothing is written and *Done stays
    // 0.
    if (Position < 0 || (long long)Position + Count > POSITION_MAX)
        return 0;
    while (Total < Count) {
        ssize_t Put = write(File, Bytes + Total, (size_t)(Count - Total));
        if (Put < 0 && errno == EINTR)
            continue;
        // A write that puts no bytes is taken as failure, so the loop cannot spin forever.
        if (Put <= 0) {
            *Done = Total;
            return 0;
        }
        Total += (int32_t)Put;
    }
    *Done = Total;
    return 1;
}

// The target is computed in 64 bits and checked before the pointer moves, so a failed seek leaves
// the position as it was; with a size of 100, SEEK_END and offset -10 give 90.
int Platform_SetFilePointer(int File, int32_t Offset, int Method, int32_t *Position)
{
    struct stat Status;
    long long   Target;
    off_t       Current;

    switch (Method) {
    case PLATFORM_SEEK_BEGIN:
        Target = Offset;
        break;
    case PLATFORM_SEEK_CURRENT:
        Current = lseek(File, 0, SEEK_CUR);
        if (Current < 0)
            return 0;
        Target = (long long)Current + Offset;
        break;
    case PLATFORM_SEEK_END:
        if (fstat(File, &Status) != 0)
            return 0;
        Target = (long long)Status.st_size + Offset;
        break;
    default:
        return 0;
    }
    if (Target < 0 || Target > POSITION_MAX || lseek(File, (off_t)Target, SEEK_SET) < 0)
        return 0;
    if (Position)
        *Position = (int32_t)Target;
    return 1;
}

int Platform_GetFileSize(int File, int32_t *Size)
{
    struct stat Status;

    if (fstat(File, &Status) != 0 || Status.st_size > POSITION_MAX)
        return 0;
    *Size = (int32_t)Status.st_size;
    return 1;
}

int Platform_GetFileInformation(int File, PlatformFileInfo *Info)
{
    struct stat Status;

    if (fstat(File, &Status) != 0)
        return 0;
    FillInfo(Status, Info);
    return 1;
}

int Platform_SetFileTime(int File, uint64_t Time)
{
    struct timespec Times[2];
    // The reverse of TicksFromTimespec: 116444736000000000 ticks give second 0 and nanosecond 0 of
    // 1970.
    long long       Seconds = (long long)(Time / TICKS_PER_SECOND) - SECONDS_1601_TO_1970;

    Times[0].tv_sec  = (time_t)Seconds;
    Times[0].tv_nsec = (long)(Time % TICKS_PER_SECOND) * 100;
    // Access and modification times both get the same value.
    Times[1]         = Times[0];
    return futimens(File, Times) == 0;
}

uint32_t Platform_GetFileAttributes(const char *Path)
{
    struct stat      Status;
    PlatformFileInfo Info;

    if (!Path || !Path[0] || stat(SystemPath(Path).c_str(), &Status) != 0)
        return PLATFORM_INVALID_ATTRIBUTES;
    FillInfo(Status, &Info);
    return Info.Attributes;
}

int Platform_SetFileAttributes(const char *Path, uint32_t Attributes)
{
    std::string Name = SystemPath(Path);
    struct stat Status;
    mode_t      Mode;

    if (!Path || !Path[0] || stat(Name.c_str(), &Status) != 0)
        return 0;
    // Keeps the permission, setuid, setgid and sticky bits, and drops the file type bits that
    // chmod does not take.
    Mode = Status.st_mode & 07777;
    // Setting read-only removes write permission for everyone, while clearing it gives write
    // permission back to the owner only.
    if (Attributes & PLATFORM_ATTR_READONLY)
        Mode &= ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        Mode |= S_IWUSR;
    return chmod(Name.c_str(), Mode) == 0;
}

int Platform_CreateDirectory(const char *Path)
{
    if (!Path || !Path[0])
        return 0;
    return mkdir(SystemPath(Path).c_str(), 0777) == 0;
}

int Platform_DeleteFile(const char *Path)
{
    if (!Path || !Path[0])
        return 0;
    return unlink(SystemPath(Path).c_str()) == 0;
}

int Platform_MoveFile(const char *OldPath, const char *NewPath)
{
    struct stat Status;

    if (!OldPath || !OldPath[0] || !NewPath || !NewPath[0])
        return 0;
    std::string From = SystemPath(OldPath), To = SystemPath(NewPath);
    // RENAME_NOREPLACE makes the rename fail when the destination exists, so no file is ever
    // replaced.
    if (renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0)
        return 1;
    /* Some file systems cannot refuse to replace; ask first there. */
    if (errno != EINVAL || lstat(To.c_str(), &Status) == 0)
        return 0;
    return rename(From.c_str(), To.c_str()) == 0;
}

// Tries the whole pattern first, then the pattern without its ".*": "Makefile" fails "*.*" for
// lacking a dot but matches the bare "*".
static int MatchSearchPattern(const PlatformFind *Find, const char *Name)
{
    size_t Length = strlen(Name);

    if (Wildcard_Match(Find->Pattern.c_str(), Name, Length))
        return 1;
    return !Find->BarePattern.empty() && Wildcard_Match(Find->BarePattern.c_str(), Name, Length);
}

/* Fills Data with the next matching entry; 0 when there is none. */
static int FindMatch(PlatformFind *Find, PlatformFindData *Data)
{
    struct dirent *Entry;
    struct stat    Status;
    int            Directory = dirfd(Find->Directory);

    // readdir also yields "." and "..", which are listed whenever the pattern matches them.
    while ((Entry = readdir(Find->Directory)) != NULL) {
        if (!MatchSearchPattern(Find, Entry->d_name))
            continue;
        /* A dangling link is still listed, with the link's own details. */
        if (fstatat(Directory, Entry->d_name, &Status, 0) != 0
            && fstatat(Directory, Entry->d_name, &Status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        FillInfo(Status, &Data->Info);
        // A name too long for Data->Name is cut short, still terminated.
        snprintf(Data->Name, sizeof(Data->Name), "%s", Entry->d_name);
        return 1;
    }
    return 0;
}

/*
 * A pattern ending in ".*" also matches names without an extension, as
 * Windows directory searches do and as engine code written for them
 * expects: "*.*" lists every entry, and "Header.*" finds "Header".
 */
static std::string BarePattern(const std::string &Pattern)
{
    size_t Length = Pattern.size();

    if (Length >= 2 && Pattern.compare(Length - 2, 2, ".*") == 0)
        return Pattern.substr(0, Length - 2);
    return std::string();
}

PlatformFind *Platform_FindFirstFile(const char *Pattern, PlatformFindData *Data)
{
    if (!Pattern || !Data)
        return nullptr;
    std::string Path      = SystemPath(Pattern);
    size_t      Separator = Path.rfind('/');
    // The directory part keeps its trailing slash: "Data\*.txt" searches "Data/" for "*.txt", and
    // a pattern ending in a separator has an empty name and fails.
    std::string Directory = Separator == std::string::npos ? "." : Path.substr(0, Separator + 1);
    std::string Name      = Separator == std::string::npos ? Path : Path.substr(Separator + 1);
    if (Name.empty())
        return nullptr;

    PlatformFind *Find = new (std::nothrow) PlatformFind;
    if (!Find)
        return nullptr;
    Find->Directory   = opendir(Directory.c_str());
    Find->Pattern     = Name;
    Find->BarePattern = BarePattern(Name);
    // When nothing matches, the search is closed here and null returned, so only a non-null result
    // needs FindClose.
    if (!Find->Directory || !FindMatch(Find, Data)) {
        Platform_FindClose(Find);
        return nullptr;
    }
    return Find;
}

int Platform_FindNextFile(PlatformFind *Find, PlatformFindData *Data)
{
    if (!Find || !Data)
        return 0;
    return FindMatch(Find, Data);
}

void Platform_FindClose(PlatformFind *Find)
{
    if (!Find)
        return;
    // A search whose directory could not be opened reaches here with a null stream.
    if (Find->Directory)
        closedir(Find->Directory);
    delete Find;
}
