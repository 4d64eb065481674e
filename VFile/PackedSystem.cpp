/*
 * PackedSystem.cpp - packed trees of files inside one file.
 */
#include "VFile/PackedSystem.h"

#include <stddef.h>

static void *Packed_FinderCreate(VFSFile *, void *, const char *) { return NULL; }
static int   Packed_FinderNext(void *) { return 0; }
static int   Packed_FinderGetProperties(void *, VFSProperties *) { return 0; }
static void  Packed_FinderDestroy(void *) {}
static void *Packed_OpenSystem(VFSFile *, const char *, const void *, uint32_t) { return NULL; }
static int   Packed_GetContext(void *, void *, int32_t) { return 0; }
static void *Packed_Open(VFSFile *, void *, const char *, const void *, uint32_t) { return NULL; }
static int   Packed_DeleteFile(VFSFile *, void *, const char *) { return 0; }
static int   Packed_RenameFile(VFSFile *, void *, const char *, const char *) { return 0; }
static int   Packed_FileExists(VFSFile *, void *, const char *) { return 0; }
static int   Packed_Reserved(void *, void *) { return 0; }
static void  Packed_Close(void *) {}
static int   Packed_ReadLine(void *, char *, int32_t) { return 0; }
static int   Packed_Read(void *, void *, int32_t) { return 0; }
static int   Packed_Write(void *, const void *, int32_t) { return 0; }
static int   Packed_Seek(void *, int32_t, int32_t) { return 0; }
static int   Packed_AtEnd(void *) { return 0; }
static int   Packed_Tell(void *, int32_t *) { return 0; }
static int   Packed_Size(void *, int32_t *) { return 0; }
static int   Packed_GetProperties(void *, VFSProperties *) { return 0; }
static int   Packed_SetSize(void *, int32_t) { return 0; }
static int   Packed_SetAttributes(void *, uint32_t) { return 0; }
static int   Packed_SetTime(void *, const VFSTime *) { return 0; }
static int   Packed_SetUserData(void *, const VFSUserData *) { return 0; }

const VFSSystemOps VFS_PackedSystem = {
    Packed_FinderCreate, Packed_FinderNext, Packed_FinderGetProperties, Packed_FinderDestroy,
    Packed_OpenSystem, Packed_GetContext, Packed_Open, Packed_DeleteFile, Packed_RenameFile,
    Packed_FileExists, Packed_Reserved, Packed_Close, Packed_ReadLine, Packed_Read,
    Packed_Write, Packed_Seek, Packed_AtEnd, Packed_Tell, Packed_Size, Packed_GetProperties,
    Packed_SetSize, Packed_SetAttributes, Packed_SetTime, Packed_SetUserData,
};
