/*
 * Files.h - files, directories and directory searches for the disk file
 * system.
 *
 * Paths may use the backslash or the forward slash as separator; every
 * backslash is handed to the system as a forward slash.  Names are compared
 * by the system (case-sensitively).  Positions and sizes keep 32-bit
 * widths: a file of 2 GiB or more is refused when opened, and no position
 * beyond 2 GiB - 1 is reached.  Times are 100-nanosecond units since
 * 1 January 1601.
 */
#ifndef LANTERN_PLATFORM_FILES_H
#define LANTERN_PLATFORM_FILES_H

#include <stdint.h>

#define PLATFORM_INVALID_FILE       (-1)
#define PLATFORM_INVALID_ATTRIBUTES 0xFFFFFFFFu

/* Attribute bits as the disk system maps them. */
#define PLATFORM_ATTR_READONLY      0x01u   /* no write permission for the owner */
#define PLATFORM_ATTR_DIRECTORY     0x10u

/* Open access. */
#define PLATFORM_OPEN_READ          1       /* existing file, reading */
#define PLATFORM_OPEN_UPDATE        2       /* existing file, reading and writing */
#define PLATFORM_OPEN_CREATE        3       /* created or truncated, reading and writing */

/* Seek methods. */
#define PLATFORM_SEEK_BEGIN         0
#define PLATFORM_SEEK_CURRENT       1
#define PLATFORM_SEEK_END           2

#define PLATFORM_NAME_MAX           256     /* a directory entry's name with its terminator */

typedef struct PlatformFileInfo {
    uint32_t Attributes;
    uint64_t LastWriteTime;
    uint64_t Size;
} PlatformFileInfo;

typedef struct PlatformFindData {
    PlatformFileInfo Info;
    char             Name[PLATFORM_NAME_MAX];
} PlatformFindData;

typedef struct PlatformFind PlatformFind;

int  Platform_OpenFile(const char *Path, int Access);      /* file or PLATFORM_INVALID_FILE */
int  Platform_CloseFile(int File);    /* 0 when the system reports a failure (data not written) */
int  Platform_ReadFile(int File, void *Buffer, int32_t Count, int32_t *Done);
int  Platform_WriteFile(int File, const void *Buffer, int32_t Count, int32_t *Done);
int  Platform_SetFilePointer(int File, int32_t Offset, int Method, int32_t *Position);
int  Platform_GetFileSize(int File, int32_t *Size);
int  Platform_GetFileInformation(int File, PlatformFileInfo *Info);
int  Platform_SetFileTime(int File, uint64_t Time);        /* last access and last write */

uint32_t Platform_GetFileAttributes(const char *Path);    /* PLATFORM_INVALID_ATTRIBUTES if absent */
int      Platform_SetFileAttributes(const char *Path, uint32_t Attributes);
int      Platform_CreateDirectory(const char *Path);
int      Platform_DeleteFile(const char *Path);
int      Platform_MoveFile(const char *OldPath, const char *NewPath);   /* never replaces */

/*
 * Directory searches: Pattern is a directory path, a separator and a name
 * pattern with the wildcards '*' (any run of characters) and '?' (one
 * character); a pattern ending in ".*" also matches names without a dot,
 * so "*.*" matches every name.  Without a separator the current directory
 * is searched.
 * FindFirst answers null when nothing matches.
 */
PlatformFind *Platform_FindFirstFile(const char *Pattern, PlatformFindData *Data);
int           Platform_FindNextFile(PlatformFind *Find, PlatformFindData *Data);
void          Platform_FindClose(PlatformFind *Find);

#endif
