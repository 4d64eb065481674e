/*
 * MemorySystem.cpp - one block of memory as a single file.
 *
 * A file on a caller's block is read only: writing, and seeking beyond the
 * block, fail instead of growing it.  A file without a block grows its own
 * in steps of MEMORY_GROW_STEP bytes.
 */
#include "VFile/MemorySystem.h"

#include "Support/Ram.h"

#include <string.h>

// Position never exceeds Length and Length never exceeds Capacity: writes raise Length to
// Position, and seeks past the end first grow the block and then zero-fill up to Position.
// ReadOnly and OwnsBuffer are opposites fixed at open, so a caller's block is read only and never
// freed here.
typedef struct MemoryHandle {
    char     Signature[4];  /* "MF01" while the record is alive */
    uint8_t *Data;
    int32_t  Length;
    int32_t  Capacity;
    int32_t  Position;
    int      OwnsBuffer;
    int      ReadOnly;
} MemoryHandle;

static void *Memory_OpenSystem(VFSFile *Base, const char *Name, const void *Context, uint32_t Mode)
{
    const VFSMemoryContext *Block = (const VFSMemoryContext *)Context;
    MemoryHandle           *File;

    // A memory file lies on no base and has no name; its block comes only through Context.
    if (Base || Name || !Block || (Mode & VFS_MODE_DIRECTORY))
        return NULL;
    if (Block->Data && (Mode & (VFS_MODE_UPDATE | VFS_MODE_CREATE)))
        return NULL;
    /* A length without a block would be read from nowhere. */
    if (Block->Size < 0 || (!Block->Data && Block->Size != 0))
        return NULL;

    File = (MemoryHandle *)Ram_AllocateClear(sizeof(MemoryHandle));
    if (!File)
        return NULL;
    memcpy(File->Signature, "MF01", 4);
    // Without a block Data stays null and Capacity 0, so the first write or seek past the start
    // grows the block.
    File->Data       = (uint8_t *)Block->Data;
    File->Length     = Block->Size;
    File->Capacity   = Block->Size;
    File->ReadOnly   = Block->Data != NULL;
    File->OwnsBuffer = Block->Data == NULL;
    return File;
}

static int Memory_Close(void *Handle)
{
    MemoryHandle *File = (MemoryHandle *)Handle;

    if (!File)
        return 0;
    // Only a block grown here is freed; a caller's block is left to the caller.
    if (File->OwnsBuffer)
        Ram_Free(File->Data);
    memset(File->Signature, 0, sizeof(File->Signature));
    Ram_Free(File);
    return 1;
}

/* Grows the capacity by Extra bytes, rounded up to the next whole step. */
static int Grow(MemoryHandle *File, int64_t Extra)
{
    // Rounds up to a multiple of MEMORY_GROW_STEP: from Capacity 0 with Extra 100, (0 + 100 +
    // 8191) / 8192 * 8192 = 8192; from 8192 with Extra 10000, 26383 / 8192 = 3, so 24576. Computed
    // in 64 bits so the sum cannot overflow before the INT32_MAX check.
    int64_t  Capacity = (File->Capacity + Extra + MEMORY_GROW_STEP - 1)
                        / MEMORY_GROW_STEP * MEMORY_GROW_STEP;
    uint8_t *Data;

    if (File->ReadOnly || Capacity > INT32_MAX)
        return 0;
    Data = (uint8_t *)Ram_Reallocate(File->Data, (size_t)Capacity);
    if (!Data)
        return 0;
    // Data takes whatever Ram_Reallocate returns, so a pointer fetched earlier through
    // Memory_GetContext describes the block only as it was then.
    File->Data     = Data;
    File->Capacity = (int32_t)Capacity;
    return 1;
}

static int Memory_GetContext(void *Handle, void *Buffer, int32_t Size)
{
    MemoryHandle     *File = (MemoryHandle *)Handle;
    VFSMemoryContext  Context;

    // The buffer must be exactly one VFSMemoryContext; the Data handed out stays owned by the
    // handle.
    if (!File || !Buffer || Size != (int32_t)sizeof(VFSMemoryContext))
        return 0;
    Context.Data = File->Data;
    Context.Size = File->Length;
    memcpy(Buffer, &Context, sizeof(Context));
    return 1;
}

/*
 * Copies up to a line feed (included) or Size - 1 bytes, whichever comes
 * first, and a terminator; a longer line comes back in pieces.
 */
static int Memory_ReadLine(void *Handle, char *Buffer, int32_t Size)
{
    // Unlike the disk and packed systems, carriage returns pass through unchanged and a last line
    // without a line feed still succeeds. With "ab", a line feed and "cd" and a Size of 10, the
    // first call gives "ab" and its line feed, the second "cd", the third fails. A Size of 1
    // copies nothing and answers 1 with the position unchanged.
    MemoryHandle *File = (MemoryHandle *)Handle;
    int32_t       Left = File->Length - File->Position;
    int32_t       Copied = 0;

    if (Left <= 0)
        return 0;
    while (Copied < Size - 1 && Copied < Left) {
        char C = (char)File->Data[File->Position + Copied];
        Buffer[Copied++] = C;
        if (C == '\n')
            break;
    }
    Buffer[Copied] = '\0';
    File->Position += Copied;
    return 1;
}

static int Memory_Read(void *Handle, void *Buffer, int32_t Count)
{
    MemoryHandle *File = (MemoryHandle *)Handle;

    // All or nothing: a Count beyond the bytes left fails without moving.
    if (Count < 0 || File->Length - File->Position < Count)
        return 0;
    memcpy(Buffer, File->Data + File->Position, (size_t)Count);
    File->Position += Count;
    return 1;
}

/* Bytes between the old end and a new end beyond it read as zero. */
static void RaiseLength(MemoryHandle *File)
{
    // Relies on Memory_Seek having grown the block far enough to hold Position.
    if (File->Position <= File->Length)
        return;
    memset(File->Data + File->Length, 0, (size_t)(File->Position - File->Length));
    File->Length = File->Position;
}

static int Memory_Write(void *Handle, const void *Buffer, int32_t Count)
{
    MemoryHandle *File = (MemoryHandle *)Handle;

    if (File->ReadOnly || Count < 0)
        return 0;
    // Grow adds Count to Capacity, and Capacity is at least Position, so the grown block holds
    // Position + Count.
    if (File->Capacity - File->Position < Count && !Grow(File, Count))
        return 0;
    memcpy(File->Data + File->Position, Buffer, (size_t)Count);
    File->Position += Count;
    if (File->Position > File->Length)
        File->Length = File->Position;
    return 1;
}

static int Memory_Seek(void *Handle, int32_t Offset, int32_t SeekMode)
{
    MemoryHandle *File = (MemoryHandle *)Handle;
    int64_t       Target;

    switch (SeekMode) {
    // Targets are computed in 64 bits so Position + Offset cannot overflow.
    case VFS_SEEK_CURRENT: Target = (int64_t)File->Position + Offset; break;
    case VFS_SEEK_END:     Target = (int64_t)File->Length + Offset; break;
    case VFS_SEEK_SET:     Target = Offset; break;
    default: return 0;
    }
    if (Target < 0)
        return 0;
    // Growing by Target - Position is enough because Capacity is at least Position. In an empty
    // writable file, seeking to 10 grows the block to 8192 and makes the file 10 zero bytes long;
    // a read-only block has Capacity equal to Length, so any seek beyond its end fails.
    if (Target > File->Capacity && !Grow(File, Target - File->Position))
        return 0;
    File->Position = (int32_t)Target;
    RaiseLength(File);
    return 1;
}

static int Memory_AtEnd(void *Handle)
{
    MemoryHandle *File = (MemoryHandle *)Handle;
    return File->Position == File->Length;
}

static int Memory_Tell(void *Handle, int32_t *Position)
{
    *Position = ((MemoryHandle *)Handle)->Position;
    return 1;
}

static int Memory_Size(void *Handle, int32_t *Size)
{
    *Size = ((MemoryHandle *)Handle)->Length;
    return 1;
}

/* A memory file holds no other files and keeps no properties. */
static void *Memory_FinderCreate(VFSFile *, void *, const char *) { return NULL; }
static int   Memory_FinderNext(void *) { return 0; }
static int   Memory_FinderGetProperties(void *, VFSProperties *) { return 0; }
static void  Memory_FinderDestroy(void *) {}
static void *Memory_Open(VFSFile *, void *, const char *, const void *, uint32_t) { return NULL; }
static int   Memory_DeleteFile(VFSFile *, void *, const char *) { return 0; }
static int   Memory_RenameFile(VFSFile *, void *, const char *, const char *) { return 0; }
static int   Memory_FileExists(VFSFile *, void *, const char *) { return 0; }
static int   Memory_Reserved(void *, void *) { return 0; }
static int   Memory_GetProperties(void *, VFSProperties *) { return 0; }
static int   Memory_SetSize(void *, int32_t) { return 0; }
static int   Memory_SetAttributes(void *, uint32_t) { return 0; }
static int   Memory_SetTime(void *, const VFSTime *) { return 0; }
static int   Memory_SetUserData(void *, const VFSUserData *) { return 0; }

// Positional, in the field order of VFSSystemOps.
const VFSSystemOps VFS_MemorySystem = {
    Memory_FinderCreate,
    Memory_FinderNext,
    Memory_FinderGetProperties,
    Memory_FinderDestroy,
    Memory_OpenSystem,
    Memory_GetContext,
    Memory_Open,
    Memory_DeleteFile,
    Memory_RenameFile,
    Memory_FileExists,
    Memory_Reserved,
    Memory_Close,
    Memory_ReadLine,
    Memory_Read,
    Memory_Write,
    Memory_Seek,
    Memory_AtEnd,
    Memory_Tell,
    Memory_Size,
    Memory_GetProperties,
    Memory_SetSize,
    Memory_SetAttributes,
    Memory_SetTime,
    Memory_SetUserData,
};
