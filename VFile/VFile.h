/*
 * VFile.h - the virtual file interface.
 *
 * Every file the engine reads or writes is a VFSFile opened inside a file
 * system: a disk directory, a memory block, or a packed tree of files lying
 * in another VFSFile.  Each system type is a table of 24 operations; the
 * interface forwards every call to one slot of the file's table and adds
 * only the registry of system types, the search list used when a file is
 * opened by name, and the base file a packed system opened by name owns.
 *
 * The interface never reports to the error log: failures are null or 0,
 * and callers that care report their own codes.
 *
 * Positions, sizes and counts are signed 32-bit values throughout.
 */
#ifndef LANTERN_VFILE_VFILE_H
#define LANTERN_VFILE_VFILE_H

#include <stdint.h>

/* System types: indices into the registry, the first three fixed. */
#define VFS_TYPE_DISK       1
#define VFS_TYPE_MEMORY     2
#define VFS_TYPE_PACKED     3

/* Open modes.  Valid: exactly one of READ, UPDATE, CREATE; or DIRECTORY
   with any combination of the other three. */
#define VFS_MODE_READ       1u      /* an existing file, reading only */
#define VFS_MODE_UPDATE     2u      /* an existing file, reading and writing */
#define VFS_MODE_CREATE     4u      /* a new file or directory, writing and reading */
#define VFS_MODE_DIRECTORY  8u      /* a directory (a file system) rather than a file */

/* Seek modes. */
#define VFS_SEEK_CURRENT    0
#define VFS_SEEK_END        1
#define VFS_SEEK_SET        2

/* Attributes. */
#define VFS_ATTR_READONLY   1u
#define VFS_ATTR_DIRECTORY  2u

#define VFS_NAME_MAX        1024    /* characters of VFSProperties.Name, terminator included */
#define VFS_PRINT_MAX       8096    /* VFS_Print's buffer, terminator included */

typedef struct VFSFile   VFSFile;
typedef struct VFSFinder VFSFinder;

/* 100-nanosecond units since 1 January 1601. */
typedef struct VFSTime {
    uint32_t Low;
    uint32_t High;
} VFSTime;

/* The platform's file-time record: the same two words. */
typedef struct VFSFileTime {
    uint32_t LowDateTime;
    uint32_t HighDateTime;
} VFSFileTime;

typedef struct VFSUserData {
    void   *Data;
    int32_t Size;
} VFSUserData;

/* The context a memory file is opened with: a caller's block (read only)
   or no block (the file allocates and grows its own). */
typedef struct VFSMemoryContext {
    void   *Data;
    int32_t Size;
} VFSMemoryContext;

typedef struct VFSProperties {
    VFSTime     Time;           /* last write time */
    uint32_t    Attributes;     /* VFS_ATTR_* */
    int32_t     Size;
    VFSUserData UserData;       /* null and 0 where there is none */
    char        Name[VFS_NAME_MAX];
} VFSProperties;

/*
 * The table every file system provides, in slot order.  Directory-level
 * operations get the VFSFile of the directory and its handle; the others
 * get the handle only.
 */
typedef struct VFSSystemOps {
    void *(*FinderCreate)(VFSFile *Dir, void *DirHandle, const char *Pattern);
    int   (*FinderNext)(void *Finder);
    int   (*FinderGetProperties)(void *Finder, VFSProperties *Props);
    void  (*FinderDestroy)(void *Finder);
    void *(*OpenSystem)(VFSFile *Base, const char *Name, const void *Context, uint32_t Mode);
    int   (*GetContext)(void *Handle, void *Buffer, int32_t Size);
    void *(*Open)(VFSFile *Dir, void *DirHandle, const char *Name, const void *Context,
                  uint32_t Mode);
    int   (*DeleteFile)(VFSFile *Dir, void *DirHandle, const char *Name);
    int   (*RenameFile)(VFSFile *Dir, void *DirHandle, const char *OldName, const char *NewName);
    int   (*FileExists)(VFSFile *Dir, void *DirHandle, const char *Name);
    int   (*Reserved)(void *Handle, void *Argument);
    int   (*Close)(void *Handle);          /* 0 when something could not be written */
    int   (*ReadLine)(void *Handle, char *Buffer, int32_t Size);
    int   (*Read)(void *Handle, void *Buffer, int32_t Count);
    int   (*Write)(void *Handle, const void *Buffer, int32_t Count);
    int   (*Seek)(void *Handle, int32_t Offset, int32_t SeekMode);
    int   (*AtEnd)(void *Handle);
    int   (*Tell)(void *Handle, int32_t *Position);
    int   (*Size)(void *Handle, int32_t *Size);
    int   (*GetProperties)(void *Handle, VFSProperties *Props);
    int   (*SetSize)(void *Handle, int32_t Size);
    int   (*SetAttributes)(void *Handle, uint32_t Attributes);
    int   (*SetTime)(void *Handle, const VFSTime *Time);
    int   (*SetUserData)(void *Handle, const VFSUserData *UserData);
} VFSSystemOps;

/* Registry. */
int  VFS_RegisterSystem(const VFSSystemOps *Ops, int32_t *Index);
void VFS_ReleaseRegistry(void);

/*
 * Opening and closing.  Context is a VFSMemoryContext for memory files and
 * an optional password string for packed systems.  A packed system opened
 * with no base opens Name as a disk file first and closes it with itself.
 *
 * VFS_Close always releases the file (and a base it owns) and answers 1
 * when everything written through it reached its system: 0 when a write
 * through the file failed, or the close itself could not write (a packed
 * system's directory and header, a disk file the platform could not
 * finish).  Whoever writes a file checks the result of closing it.
 */
VFSFile *VFS_OpenSystem(VFSFile *Base, int32_t Type, const char *Name, const void *Context,
                        uint32_t Mode);
VFSFile *VFS_Open(VFSFile *System, const char *Name, uint32_t Mode);
int      VFS_Close(VFSFile *File);
VFSFile *VFS_GetContainer(VFSFile *File);
int      VFS_GetContext(VFSFile *File, void *Buffer, int32_t Size);
int      VFS_AddSearchSystem(VFSFile *File, VFSFile *Other, int Append);

/* Directory-level operations. */
int VFS_FileExists(VFSFile *System, const char *Name);
int VFS_DeleteFile(VFSFile *System, const char *Name);
int VFS_RenameFile(VFSFile *System, const char *OldName, const char *NewName);

/* File operations.  Zero-count reads and writes succeed without reaching
   the system; a ReadLine buffer of size 0 fails. */
int VFS_ReadLine(VFSFile *File, char *Buffer, int32_t Size);
int VFS_Read(VFSFile *File, void *Buffer, int32_t Count);
int VFS_Write(VFSFile *File, const void *Buffer, int32_t Count);
int VFS_Print(VFSFile *File, const char *Format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int VFS_Seek(VFSFile *File, int32_t Offset, int32_t SeekMode);
int VFS_EOF(VFSFile *File);
int VFS_Tell(VFSFile *File, int32_t *Position);
int VFS_Size(VFSFile *File, int32_t *Size);
int VFS_GetProperties(VFSFile *File, VFSProperties *Props);
int VFS_SetSize(VFSFile *File, int32_t Size);
int VFS_SetAttributes(VFSFile *File, uint32_t Attributes);
int VFS_SetTime(VFSFile *File, const VFSTime *Time);
int VFS_SetUserData(VFSFile *File, const VFSUserData *UserData);

/* Finders: create, then VFS_FinderNext until it answers 0, reading the
   properties of each entry found. */
VFSFinder *VFS_FinderCreate(VFSFile *System, const char *Pattern);
int        VFS_FinderNext(VFSFinder *Finder);
int        VFS_FinderGetProperties(VFSFinder *Finder, VFSProperties *Props);
void       VFS_FinderDestroy(VFSFinder *Finder);

void VFS_TimeToFileTime(const VFSTime *Time, VFSFileTime *FileTime);

#endif
