/*
 * PackedSystem.cpp - packed trees of files inside one file.
 *
 * The whole directory lives in memory while a system is open: it is read
 * when the system is opened and written back, with the header, when a
 * system opened for writing is closed.  File data goes straight to the base
 * file.  A created file starts at the first free byte after all data and
 * claims its bytes when it is closed, so files are laid down in the order
 * they are closed.
 *
 * Trees can be deep or wide (a damaged directory can make a sibling chain
 * of any length), so every walk over a tree is a loop with an explicit
 * stack, never a recursion.
 */
#include "VFile/PackedSystem.h"
#include "VFile/LineEnd.h"

#include "Support/Ram.h"
#include "Support/Text.h"
#include "Support/Wildcard.h"

#include <stddef.h>
#include <string.h>

#define PACKED_DIRECTORY_HEADER 8           /* "DT01" and the block size */
#define PACKED_NO_ENTRY         0xFFFFFFFFu
#define PACKED_SCRAMBLE_CHUNK   4096

typedef struct PackedEntry {
    char               *Name;
    VFSTime             Time;
    uint32_t            Attributes;
    int32_t             Size;
    int32_t             Position;           /* of the data in the base file */
    uint8_t            *UserData;
    int32_t             UserDataSize;
    struct PackedEntry *Child;
    struct PackedEntry *Sibling;
} PackedEntry;

/* One record for the system root, a directory inside and a file inside. */
typedef struct PackedHandle {
    char                 Signature[4];  /* "VF01" while the record is alive */
    VFSFile             *Base;
    struct PackedHandle *Root;
    PackedEntry         *Entry;         /* none for the root */
    PackedEntry         *Tree;          /* directories only */
    int32_t              Start;         /* root: the header; file: its data */
    int32_t              Position;      /* files: relative to Start */
    int32_t              Size;
    int32_t              StoredSize;    /* files opened for update cannot grow past it */
    uint8_t              Key;
    uint32_t             Mode;
    int32_t              EndPosition;   /* root of a system read from its base */
    int                  IsRoot;
    int32_t              DataEnd;       /* root: header plus data, from Start */
    int                  Creating;      /* root: a created file is open */
    int                  Guarded;       /* root: opened for update, its old directory must survive */
    int64_t              DirectoryBytes;    /* root, guarded: what the directory will take at close */
    int64_t              Claimed;       /* root, guarded: the data end the base was found to hold */
} PackedHandle;

typedef struct PackedFinder {
    char          Signature[4];         /* "VF02" */
    PackedHandle *Dir;
    char         *NamePattern;
    char         *ExtensionPattern;
    PackedEntry  *Next;
    PackedEntry  *Current;
} PackedFinder;

/* ---- Entries ---- */

static PackedEntry *NewEntry(const char *Name, size_t Length, uint32_t Attributes)
{
    PackedEntry *Entry = (PackedEntry *)Ram_AllocateClear(sizeof(PackedEntry));

    if (!Entry)
        return NULL;
    Entry->Name = (char *)Ram_Allocate(Length + 1);
    if (!Entry->Name) {
        Ram_Free(Entry);
        return NULL;
    }
    memcpy(Entry->Name, Name, Length);
    Entry->Name[Length] = '\0';
    Entry->Attributes   = Attributes;
    return Entry;
}

static void FreeEntry(PackedEntry *Entry)
{
    Ram_Free(Entry->Name);
    Ram_Free(Entry->UserData);
    Ram_Free(Entry);
}

/* Frees a tree without recursion by turning each child up into the sibling chain. */
static void FreeTree(PackedEntry *Entry)
{
    while (Entry) {
        if (Entry->Child) {
            PackedEntry *Child = Entry->Child;
            Entry->Child       = Child->Sibling;
            Child->Sibling     = Entry;
            Entry              = Child;
        } else {
            PackedEntry *Next = Entry->Sibling;
            FreeEntry(Entry);
            Entry = Next;
        }
    }
}

/* ---- A growable stack of pointers for the tree walks ---- */

typedef struct PointerStack {
    void  **Items;
    size_t  Count;
    size_t  Capacity;
} PointerStack;

static int Push(PointerStack *Stack, void *Item)
{
    if (Stack->Count == Stack->Capacity) {
        size_t Capacity = Stack->Capacity ? Stack->Capacity * 2 : 64;
        void **Items    = (void **)Ram_Reallocate(Stack->Items, Capacity * sizeof(void *));
        if (!Items)
            return 0;
        Stack->Items    = Items;
        Stack->Capacity = Capacity;
    }
    Stack->Items[Stack->Count++] = Item;
    return 1;
}

static void *Pop(PointerStack *Stack)
{
    return Stack->Items[--Stack->Count];
}

/* ---- Paths ---- */

/*
 * Walks Path below Dir as far as it names existing entries.  Answers 1 with
 * the entry named, 0 with the deepest entry found and the rest of the path
 * that was not found, -1 for a path that is refused (a leading backslash or
 * an overlong component).  The empty path names Dir itself.
 */
static int Walk(PackedEntry *Dir, const char *Path, PackedEntry **Found, const char **Rest)
{
    PackedEntry *Current = Dir;

    if (!Path || Path[0] == '\\')
        return -1;
    while (*Path) {
        size_t       Length = strcspn(Path, "\\");
        PackedEntry *Child;

        if (Length > PACKED_COMPONENT_MAX)
            return -1;
        for (Child = Current->Child; Child; Child = Child->Sibling)
            if (Text_EqualNoCase(Child->Name, Path, Length) && Child->Name[Length] == '\0')
                break;
        if (!Child) {
            *Found = Current;
            *Rest  = Path;
            return 0;
        }
        Current = Child;
        Path += Length;
        if (*Path == '\\')
            Path++;
    }
    *Found = Current;
    *Rest  = Path;
    return 1;
}

static PackedEntry *Lookup(PackedEntry *Dir, const char *Path)
{
    PackedEntry *Found;
    const char  *Rest;

    return Walk(Dir, Path, &Found, &Rest) == 1 ? Found : NULL;
}

/* ---- Scrambling ---- */

/* Key bit K is the lowest bit of the password's character K. */
static uint8_t KeyFromPassword(const char *Password)
{
    uint8_t Key = 0;

    for (int K = 0; Password && K < 8 && Password[K]; K++)
        Key |= (uint8_t)(((uint8_t)Password[K] & 1u) << K);
    return Key;
}

static void Scramble(uint8_t Key, void *Bytes, int32_t Count)
{
    uint8_t *B = (uint8_t *)Bytes;

    if (!Key)
        return;
    for (int32_t K = 0; K < Count; K++)
        B[K] ^= Key;
}

/* ---- Reading the header and the directory ---- */

static uint32_t GetU32(const uint8_t *B)
{
    return (uint32_t)B[0] | ((uint32_t)B[1] << 8) | ((uint32_t)B[2] << 16) | ((uint32_t)B[3] << 24);
}

static void PutU32(uint8_t *B, uint32_t Value)
{
    B[0] = (uint8_t)Value;
    B[1] = (uint8_t)(Value >> 8);
    B[2] = (uint8_t)(Value >> 16);
    B[3] = (uint8_t)(Value >> 24);
}

typedef struct Reader {
    const uint8_t *Bytes;
    size_t         Left;
} Reader;

static int TakeU32(Reader *R, uint32_t *Value)
{
    if (R->Left < 4)
        return 0;
    *Value = GetU32(R->Bytes);
    R->Bytes += 4;
    R->Left -= 4;
    return 1;
}

static const uint8_t *TakeBytes(Reader *R, size_t Count)
{
    const uint8_t *Bytes = R->Bytes;

    if (R->Left < Count)
        return NULL;
    R->Bytes += Count;
    R->Left -= Count;
    return Bytes;
}

/*
 * One entry record after its presence marker.  File data must lie in the
 * data area [DataStart, DataEnd) of the system.
 */
static PackedEntry *ParseEntry(Reader *R, int64_t DataStart, int64_t DataEnd)
{
    uint32_t       NameLength, Attributes, Size, Position, UserSize, Low, High;
    const uint8_t *Name, *User;
    PackedEntry   *Entry;

    if (!TakeU32(R, &NameLength) || NameLength == 0 || !(Name = TakeBytes(R, NameLength))
        || Name[NameLength - 1] != '\0')
        return NULL;
    if (!TakeU32(R, &Low) || !TakeU32(R, &High) || !TakeU32(R, &Attributes) || !TakeU32(R, &Size)
        || !TakeU32(R, &Position) || !TakeU32(R, &UserSize) || !(User = TakeBytes(R, UserSize)))
        return NULL;
    if ((int32_t)Size < 0 || (int32_t)Position < 0 || (int32_t)UserSize < 0)
        return NULL;
    if (!(Attributes & VFS_ATTR_DIRECTORY) && Size != 0
        && ((int64_t)Position < DataStart || (int64_t)Position + Size > DataEnd))
        return NULL;

    Entry = NewEntry((const char *)Name, NameLength - 1, Attributes);
    if (!Entry)
        return NULL;
    Entry->Time.Low  = Low;
    Entry->Time.High = High;
    Entry->Size      = (int32_t)Size;
    Entry->Position  = (int32_t)Position;
    if (UserSize) {
        Entry->UserData = (uint8_t *)Ram_Allocate(UserSize);
        if (!Entry->UserData) {
            FreeEntry(Entry);
            return NULL;
        }
        memcpy(Entry->UserData, User, UserSize);
        Entry->UserDataSize = (int32_t)UserSize;
    }
    return Entry;
}

/*
 * The entry records in pre-order: each record, then its first child's
 * subtree (or the marker -1), then its next sibling's (or -1).  The stack
 * holds the places still to be filled, the child's on top.
 */
static PackedEntry *ParseTree(Reader *R, int64_t DataStart, int64_t DataEnd)
{
    PackedEntry *Root = NULL;
    PointerStack Slots = { NULL, 0, 0 };
    int          Ok    = Push(&Slots, &Root);

    while (Ok && Slots.Count) {
        PackedEntry **Slot = (PackedEntry **)Pop(&Slots);
        uint32_t      Marker;

        if (!TakeU32(R, &Marker)) {
            Ok = 0;
        } else if (Marker != PACKED_NO_ENTRY) {
            *Slot = ParseEntry(R, DataStart, DataEnd);
            Ok    = *Slot && Push(&Slots, &(*Slot)->Sibling) && Push(&Slots, &(*Slot)->Child);
        } else if (Slot == &Root) {
            Ok = 0;                     /* a system always has its root */
        }
    }
    Ram_Free(Slots.Items);
    /* The root stands alone. */
    if (!Ok || R->Left != 0 || (Root && Root->Sibling)) {
        FreeTree(Root);
        return NULL;
    }
    return Root;
}

/* The header at the start of the system; the directory must follow the data. */
static int ReadHeader(PackedHandle *Root, uint32_t *DirectoryPosition, uint32_t *DataEnd,
                      uint32_t *EndPosition)
{
    uint8_t Header[PACKED_HEADER_SIZE];

    if (!VFS_Read(Root->Base, Header, sizeof(Header)))
        return 0;
    if (memcmp(Header, "VF00", 4) != 0 && memcmp(Header, "CF00", 4) != 0)
        return 0;
    if ((Header[4] | (Header[5] << 8)) != 0 || GetU32(Header + 8) == 1)
        return 0;
    *DirectoryPosition = GetU32(Header + 12);
    *DataEnd           = GetU32(Header + 16);
    *EndPosition       = GetU32(Header + 20);
    return *DataEnd >= PACKED_HEADER_SIZE && *DataEnd <= INT32_MAX && *DirectoryPosition <= INT32_MAX
           && *EndPosition <= INT32_MAX && (int64_t)Root->Start + *DataEnd == (int64_t)*DirectoryPosition;
}

/* The "DT01" block at DirectoryPosition, which must end the system at EndPosition. */
static PackedEntry *ReadDirectory(PackedHandle *Root, uint32_t DirectoryPosition, uint32_t EndPosition)
{
    uint8_t      BlockHeader[PACKED_DIRECTORY_HEADER];
    uint8_t     *Block;
    uint32_t     BlockSize;
    int32_t      BaseSize;
    PackedEntry *Tree = NULL;
    Reader       R;

    if (!VFS_Size(Root->Base, &BaseSize) || !VFS_Seek(Root->Base, (int32_t)DirectoryPosition, VFS_SEEK_SET)
        || !VFS_Read(Root->Base, BlockHeader, sizeof(BlockHeader)) || memcmp(BlockHeader, "DT01", 4) != 0)
        return NULL;
    BlockSize = GetU32(BlockHeader + 4);
    if (BlockSize < PACKED_DIRECTORY_HEADER || (int64_t)DirectoryPosition + BlockSize > BaseSize
        || (int64_t)DirectoryPosition + BlockSize != (int64_t)EndPosition)
        return NULL;

    Block = (uint8_t *)Ram_Allocate(BlockSize - PACKED_DIRECTORY_HEADER + 1);
    if (!Block)
        return NULL;
    if (VFS_Read(Root->Base, Block, (int32_t)(BlockSize - PACKED_DIRECTORY_HEADER))) {
        R.Bytes = Block;
        R.Left  = BlockSize - PACKED_DIRECTORY_HEADER;
        Tree    = ParseTree(&R, (int64_t)Root->Start + PACKED_HEADER_SIZE, DirectoryPosition);
    }
    Ram_Free(Block);
    return Tree;
}

static int ReadSystem(PackedHandle *Root)
{
    uint32_t DirectoryPosition, DataEnd, EndPosition;

    if (!ReadHeader(Root, &DirectoryPosition, &DataEnd, &EndPosition))
        return 0;
    Root->Tree = ReadDirectory(Root, DirectoryPosition, EndPosition);
    if (!Root->Tree)
        return 0;
    Root->DataEnd        = (int32_t)DataEnd;
    Root->EndPosition    = (int32_t)EndPosition;
    Root->DirectoryBytes = (int64_t)EndPosition - DirectoryPosition;
    return 1;
}

/* ---- Writing the directory and the header ---- */

typedef struct Writer {
    uint8_t *Bytes;
    size_t   Length;
    size_t   Capacity;
    int      Failed;
} Writer;

static void PutBytes(Writer *W, const void *Bytes, size_t Count)
{
    if (W->Failed)
        return;
    if (W->Length + Count > W->Capacity) {
        size_t   Capacity = W->Capacity ? W->Capacity : 4096;
        uint8_t *Grown;
        while (Capacity < W->Length + Count)
            Capacity *= 2;
        Grown = (uint8_t *)Ram_Reallocate(W->Bytes, Capacity);
        if (!Grown) {
            W->Failed = 1;
            return;
        }
        W->Bytes    = Grown;
        W->Capacity = Capacity;
    }
    if (Count)
        memcpy(W->Bytes + W->Length, Bytes, Count);
    W->Length += Count;
}

static void PutWord(Writer *W, uint32_t Value)
{
    uint8_t B[4];
    PutU32(B, Value);
    PutBytes(W, B, 4);
}

static void PutEntry(Writer *W, const PackedEntry *Entry)
{
    size_t NameLength = strlen(Entry->Name) + 1;

    PutWord(W, 0);
    PutWord(W, (uint32_t)NameLength);
    PutBytes(W, Entry->Name, NameLength);
    PutWord(W, Entry->Time.Low);
    PutWord(W, Entry->Time.High);
    PutWord(W, Entry->Attributes);
    PutWord(W, (uint32_t)Entry->Size);
    PutWord(W, (uint32_t)Entry->Position);
    PutWord(W, (uint32_t)Entry->UserDataSize);
    PutBytes(W, Entry->UserData, (size_t)Entry->UserDataSize);
}

/* The "DT01" block: the tag, its size, and the records in pre-order. */
static void PutDirectory(Writer *W, PackedEntry *Tree)
{
    PointerStack Pending = { NULL, 0, 0 };

    PutBytes(W, "DT01", 4);
    PutWord(W, 0);
    if (!Push(&Pending, Tree))
        W->Failed = 1;
    while (!W->Failed && Pending.Count) {
        PackedEntry *Entry = (PackedEntry *)Pop(&Pending);
        if (!Entry) {
            PutWord(W, PACKED_NO_ENTRY);
            continue;
        }
        PutEntry(W, Entry);
        if (!Push(&Pending, Entry->Sibling) || !Push(&Pending, Entry->Child))
            W->Failed = 1;
    }
    Ram_Free(Pending.Items);
    if (!W->Failed && W->Length > INT32_MAX)
        W->Failed = 1;
    if (!W->Failed)
        PutU32(W->Bytes + 4, (uint32_t)W->Length);
}

/* The directory, then the header that points at it; 0 when either could not be written. */
static int WriteSystem(PackedHandle *Root)
{
    Writer  W = { NULL, 0, 0, 0 };
    uint8_t Header[PACKED_HEADER_SIZE];
    int64_t DirectoryPosition = (int64_t)Root->Start + Root->DataEnd;
    int64_t EndPosition;
    int     Written = 0;

    PutDirectory(&W, Root->Tree);
    EndPosition = DirectoryPosition + (int64_t)W.Length;
    if (!W.Failed && EndPosition <= INT32_MAX
        && VFS_Seek(Root->Base, (int32_t)DirectoryPosition, VFS_SEEK_SET)
        && VFS_Write(Root->Base, W.Bytes, (int32_t)W.Length)) {
        memset(Header, 0, sizeof(Header));
        memcpy(Header, Root->Key ? "CF00" : "VF00", 4);
        PutU32(Header + 12, (uint32_t)DirectoryPosition);
        PutU32(Header + 16, (uint32_t)Root->DataEnd);
        PutU32(Header + 20, (uint32_t)EndPosition);
        Written = VFS_Seek(Root->Base, Root->Start, VFS_SEEK_SET) && VFS_Write(Root->Base, Header, sizeof(Header))
                  && VFS_Seek(Root->Base, (int32_t)EndPosition, VFS_SEEK_SET);
    }
    Ram_Free(W.Bytes);
    return Written;
}

/* ---- Handles ---- */

static PackedHandle *NewHandle(void)
{
    PackedHandle *Handle = (PackedHandle *)Ram_AllocateClear(sizeof(PackedHandle));

    if (Handle)
        memcpy(Handle->Signature, "VF01", 4);
    return Handle;
}

static void FreeHandle(PackedHandle *Handle)
{
    memset(Handle->Signature, 0, sizeof(Handle->Signature));
    Ram_Free(Handle);
}

static PackedHandle *AsDirectory(void *Handle)
{
    PackedHandle *Dir = (PackedHandle *)Handle;
    return Dir && Dir->Tree ? Dir : NULL;
}

static PackedHandle *AsFile(void *Handle)
{
    PackedHandle *File = (PackedHandle *)Handle;
    return File && !File->Tree ? File : NULL;
}

static int RootIsWritable(const PackedHandle *Root)
{
    return (Root->Mode & (VFS_MODE_UPDATE | VFS_MODE_CREATE)) != 0;
}

/* A new system: its root alone, and nothing written until it is closed. */
static int StartSystem(PackedHandle *Root)
{
    Root->Tree    = NewEntry("", 0, VFS_ATTR_DIRECTORY);
    Root->DataEnd = PACKED_HEADER_SIZE;
    return Root->Tree != NULL;
}

static void *Packed_OpenSystem(VFSFile *Base, const char *Name, const void *Context, uint32_t Mode)
{
    PackedHandle *Root;

    (void)Name;
    if (!Base || !(Mode & VFS_MODE_DIRECTORY))
        return NULL;
    Root = NewHandle();
    if (!Root)
        return NULL;
    Root->Base   = Base;
    Root->Root   = Root;
    Root->Key    = KeyFromPassword((const char *)Context);
    Root->Mode    = Mode;
    Root->IsRoot  = 1;
    Root->Guarded = (Mode & VFS_MODE_UPDATE) && !(Mode & VFS_MODE_CREATE);
    if (!VFS_Tell(Base, &Root->Start)
        || !((Mode & VFS_MODE_CREATE) ? StartSystem(Root) : ReadSystem(Root))) {
        FreeHandle(Root);
        return NULL;
    }
    return Root;
}

/* Adds the entry the last component of Rest names below Parent. */
static PackedEntry *CreateEntry(PackedEntry *Parent, const char *Rest, uint32_t Mode)
{
    size_t       Length = strcspn(Rest, "\\");
    PackedEntry *Entry;

    /* Only the last component may be missing; a trailing backslash is allowed. */
    if (Length == 0 || Length > PACKED_COMPONENT_MAX || !(Parent->Attributes & VFS_ATTR_DIRECTORY))
        return NULL;
    if (Rest[Length] == '\\' && Rest[Length + 1] != '\0')
        return NULL;
    Entry = NewEntry(Rest, Length, (Mode & VFS_MODE_DIRECTORY) ? VFS_ATTR_DIRECTORY : 0);
    if (!Entry)
        return NULL;
    Entry->Sibling = Parent->Child;
    Parent->Child  = Entry;
    return Entry;
}

/*
 * Opens refused before the path is looked at: whatever is created in a
 * system opened for reading would overwrite its directory, which is never
 * written back, and two files created at once would share the bytes after
 * the data.
 */
static int MayOpen(const PackedHandle *Root, uint32_t Mode)
{
    if ((Mode & VFS_MODE_UPDATE) && !(Mode & (VFS_MODE_CREATE | VFS_MODE_DIRECTORY))
        && !(Root->Mode & VFS_MODE_CREATE))
        return 0;
    if (!(Mode & VFS_MODE_CREATE))
        return 1;
    if (!RootIsWritable(Root))
        return 0;
    return (Mode & VFS_MODE_DIRECTORY)
           || (!Root->Creating && (int64_t)Root->Start + Root->DataEnd <= INT32_MAX);
}

/*
 * In a system opened for update, the directory read from the base lies
 * right after the data, where a new file's bytes go; it is written again,
 * larger, only when the system is closed.  A base that cannot grow far
 * enough (a file opened for update inside another packed system cannot
 * grow at all) could never take that directory, so every step that adds
 * to such a system first asks the base whether it can hold the data and
 * the directory behind it: a create, each write or seek that extends the
 * created file, and user data that grows.  What the base refuses is refused before any byte of
 * the old directory is overwritten.  Seeking there asks without writing.
 */
static int BaseHolds(PackedHandle *Root, int64_t DataEnd)
{
    int64_t Target = (int64_t)Root->Start + DataEnd + Root->DirectoryBytes;

    if (!Root->Guarded)
        return 1;
    return Target <= INT32_MAX && VFS_Seek(Root->Base, (int32_t)Target, VFS_SEEK_SET);
}

/* What one more entry adds to the directory: its marker, record and empty child slot. */
static int64_t RecordBytes(const PackedEntry *Entry)
{
    return 4 + 4 + (int64_t)strlen(Entry->Name) + 1 + 6 * 4 + Entry->UserDataSize + 4;
}

/* The directory grows or shrinks by Delta bytes; growing must still fit the base. */
static int ResizeDirectory(PackedHandle *Root, int64_t Delta)
{
    if (!Root->Guarded)
        return 1;
    Root->DirectoryBytes += Delta;
    if (Delta <= 0 || BaseHolds(Root, Root->Claimed > Root->DataEnd ? Root->Claimed : Root->DataEnd))
        return 1;
    Root->DirectoryBytes -= Delta;
    return 0;
}

/* Takes back an entry just created below Parent (its first child); Counted: it was added to the directory's size. */
static void Withdraw(PackedHandle *Root, PackedEntry *Parent, PackedEntry *Entry, int Counted)
{
    if (Counted)
        ResizeDirectory(Root, -RecordBytes(Entry));
    Parent->Child = Entry->Sibling;
    FreeEntry(Entry);
}

/* The entry Path names below Tree; with VFS_MODE_CREATE a new one, and its parent in *Parent. */
static PackedEntry *FindEntry(PackedEntry *Tree, const char *Path, uint32_t Mode, PackedEntry **Parent)
{
    PackedEntry *Entry;
    const char  *Rest;
    int          Found = Walk(Tree, Path, &Entry, &Rest);

    if (Found < 0)
        return NULL;
    if (!(Mode & VFS_MODE_CREATE))
        return Found ? Entry : NULL;
    if (Found)
        return NULL;
    *Parent = Entry;
    return CreateEntry(Entry, Rest, Mode);
}

static void AttachEntry(PackedHandle *Handle, const PackedHandle *Dir, PackedEntry *Entry, uint32_t Mode)
{
    PackedHandle *Root = Dir->Root;

    Handle->Base  = Dir->Base;
    Handle->Root  = Root;
    Handle->Key   = Dir->Key;
    Handle->Entry = Entry;
    Handle->Mode  = Mode;
    if (Mode & VFS_MODE_DIRECTORY) {
        Handle->Tree = Entry;
    } else if (Mode & VFS_MODE_CREATE) {
        /* The first free byte after all data; the bytes are claimed at close. */
        Handle->Start   = Root->Start + Root->DataEnd;
        Entry->Position = Handle->Start;
        Entry->Size     = 0;
        Root->Creating  = 1;
    } else {
        Handle->Start      = Entry->Position;
        Handle->Size       = Entry->Size;
        Handle->StoredSize = Entry->Size;
    }
}

static void *Packed_Open(VFSFile *DirFile, void *DirHandle, const char *Path, const void *Context,
                         uint32_t Mode)
{
    PackedHandle *Dir = AsDirectory(DirHandle);
    PackedHandle *Handle;
    PackedEntry  *Entry, *Parent = NULL;
    int           IsDirectory = (Mode & VFS_MODE_DIRECTORY) != 0;

    (void)DirFile;
    (void)Context;
    if (!Dir || !MayOpen(Dir->Root, Mode))
        return NULL;
    Entry = FindEntry(Dir->Tree, Path, Mode, &Parent);
    if (!Entry || IsDirectory != ((Entry->Attributes & VFS_ATTR_DIRECTORY) != 0))
        return NULL;
    if (Parent && !ResizeDirectory(Dir->Root, RecordBytes(Entry))) {
        Withdraw(Dir->Root, Parent, Entry, 0);
        return NULL;
    }
    Handle = NewHandle();
    if (!Handle) {
        if (Parent)
            Withdraw(Dir->Root, Parent, Entry, 1);
        return NULL;
    }
    AttachEntry(Handle, Dir, Entry, Mode);
    return Handle;
}

static int Packed_Close(void *Handle)
{
    PackedHandle *P = (PackedHandle *)Handle;
    int           Result = 1;

    if (!P)
        return 0;
    if (P->IsRoot) {
        if (RootIsWritable(P))
            Result = WriteSystem(P);
        else
            VFS_Seek(P->Base, P->EndPosition, VFS_SEEK_SET);
        FreeTree(P->Tree);
    } else if (!P->Tree && (P->Mode & VFS_MODE_CREATE)) {
        /* The created file claims its bytes; the next one starts after them. */
        P->Root->DataEnd += P->Size;
        P->Entry->Size    = P->Size;
        P->Root->Creating = 0;
    } else if (!P->Tree && (P->Mode & VFS_MODE_UPDATE)) {
        P->Entry->Size = P->Size;
    }
    FreeHandle(P);
    return Result;
}

static int Packed_FileExists(VFSFile *DirFile, void *DirHandle, const char *Path)
{
    PackedHandle *Dir = AsDirectory(DirHandle);

    (void)DirFile;
    return Dir && Lookup(Dir->Tree, Path) != NULL;
}

/* Positions the base file at the file's current position. */
static int SeekBase(PackedHandle *File)
{
    int64_t Target = (int64_t)File->Start + File->Position;

    return Target <= INT32_MAX && VFS_Seek(File->Base, (int32_t)Target, VFS_SEEK_SET);
}

static int Packed_Read(void *Handle, void *Buffer, int32_t Count)
{
    PackedHandle *File = AsFile(Handle);

    if (!File || Count < 0 || File->Size - File->Position < Count)
        return 0;
    if (!SeekBase(File) || !VFS_Read(File->Base, Buffer, Count))
        return 0;
    Scramble(File->Key, Buffer, Count);
    File->Position += Count;
    return 1;
}

/*
 * One line of at most Size - 1 bytes of the file: a carriage return, a line
 * feed or both together end it and come back as one line feed.  The key is
 * undone before the line end is sought.
 */
static int Packed_ReadLine(void *Handle, char *Buffer, int32_t Size)
{
    PackedHandle *File = AsFile(Handle);
    int32_t       Left, Want, Used;
    int           SplitPair;
    char          Next;

    if (!File)
        return 0;
    Left = File->Size - File->Position;
    Want = Size - 1 < Left ? Size - 1 : Left;
    if (Want <= 0 || !SeekBase(File) || !VFS_Read(File->Base, Buffer, Want))
        return 0;
    Scramble(File->Key, Buffer, Want);
    Used = LineEnd_Terminate(Buffer, Want, &SplitPair);
    if (!Used) {
        File->Position += Want;
        return 0;
    }
    if (SplitPair && Want < Left && VFS_Read(File->Base, &Next, 1)) {
        Scramble(File->Key, &Next, 1);
        Used += Next == '\n';
    }
    File->Position += Used;
    return 1;
}

/* Files opened for reading never grow; files opened for update not past their stored size. */
static int MayReach(const PackedHandle *File, int64_t Position)
{
    if (Position <= File->Size || (File->Mode & VFS_MODE_CREATE))
        return 1;
    if (File->Mode & VFS_MODE_UPDATE)
        return Position <= File->StoredSize;
    return 0;
}

/* A created file in a system opened for update grows only as far as the base can also hold the directory. */
static int MayExtend(PackedHandle *File, int64_t End)
{
    PackedHandle *Root = File->Root;

    if (End <= File->Size || !(File->Mode & VFS_MODE_CREATE) || !Root->Guarded)
        return 1;
    if (!BaseHolds(Root, (int64_t)Root->DataEnd + End))
        return 0;
    if ((int64_t)Root->DataEnd + End > Root->Claimed)
        Root->Claimed = (int64_t)Root->DataEnd + End;
    return 1;
}

static int Packed_Write(void *Handle, const void *Buffer, int32_t Count)
{
    PackedHandle *File = AsFile(Handle);
    uint8_t       Chunk[PACKED_SCRAMBLE_CHUNK];
    int64_t       End;

    if (!File || Count < 0 || (File->Mode & VFS_MODE_READ))
        return 0;
    End = (int64_t)File->Position + Count;
    if (!MayReach(File, End) || (int64_t)File->Start + End > INT32_MAX || !MayExtend(File, End) || !SeekBase(File))
        return 0;

    if (!File->Key) {
        if (!VFS_Write(File->Base, Buffer, Count))
            return 0;
    } else {
        /* The caller's bytes stay as they are. */
        for (int32_t Done = 0; Done < Count;) {
            int32_t Piece = Count - Done < PACKED_SCRAMBLE_CHUNK ? Count - Done : PACKED_SCRAMBLE_CHUNK;
            memcpy(Chunk, (const uint8_t *)Buffer + Done, (size_t)Piece);
            Scramble(File->Key, Chunk, Piece);
            if (!VFS_Write(File->Base, Chunk, Piece))
                return 0;
            Done += Piece;
        }
    }
    File->Position = (int32_t)End;
    if (File->Position > File->Size)
        File->Size = File->Position;
    return 1;
}

static int Packed_Seek(void *Handle, int32_t Offset, int32_t SeekMode)
{
    PackedHandle *File = AsFile(Handle);
    int64_t       Target;

    if (!File)
        return 0;
    switch (SeekMode) {
    case VFS_SEEK_CURRENT: Target = (int64_t)File->Position + Offset; break;
    case VFS_SEEK_END:     Target = (int64_t)File->Size + Offset; break;
    case VFS_SEEK_SET:     Target = Offset; break;
    default: return 0;
    }
    if (Target < 0 || !MayReach(File, Target) || File->Start + Target > INT32_MAX || !MayExtend(File, Target))
        return 0;
    if (!VFS_Seek(File->Base, (int32_t)(File->Start + Target), VFS_SEEK_SET))
        return 0;
    File->Position = (int32_t)Target;
    if (File->Position > File->Size)
        File->Size = File->Position;
    return 1;
}

static int Packed_AtEnd(void *Handle)
{
    PackedHandle *File = AsFile(Handle);
    return File && File->Position == File->Size;
}

static int Packed_Tell(void *Handle, int32_t *Position)
{
    PackedHandle *File = AsFile(Handle);

    if (!File)
        return 0;
    *Position = File->Position;
    return 1;
}

static int Packed_Size(void *Handle, int32_t *Size)
{
    PackedHandle *File = AsFile(Handle);

    if (!File)
        return 0;
    *Size = File->Size;
    return 1;
}

static int FillProperties(const PackedEntry *Entry, VFSProperties *Props)
{
    size_t Length = strlen(Entry->Name);

    if (Length >= VFS_NAME_MAX)
        return 0;
    memset(Props, 0, sizeof(*Props));
    Props->Time          = Entry->Time;
    Props->Attributes    = Entry->Attributes;
    Props->Size          = Entry->Size;
    Props->UserData.Data = Entry->UserData;
    Props->UserData.Size = Entry->UserDataSize;
    memcpy(Props->Name, Entry->Name, Length + 1);
    return 1;
}

static int Packed_GetProperties(void *Handle, VFSProperties *Props)
{
    PackedHandle *P = (PackedHandle *)Handle;

    return P && P->Entry && FillProperties(P->Entry, Props);
}

static int Packed_SetAttributes(void *Handle, uint32_t Attributes)
{
    PackedHandle *P = (PackedHandle *)Handle;

    if (!P || !P->Entry || Attributes > VFS_ATTR_READONLY)
        return 0;
    P->Entry->Attributes = (P->Entry->Attributes & ~VFS_ATTR_READONLY) | Attributes;
    return 1;
}

static int Packed_SetTime(void *Handle, const VFSTime *Time)
{
    PackedHandle *P = (PackedHandle *)Handle;

    if (!P || !P->Entry)
        return 0;
    P->Entry->Time = *Time;
    return 1;
}

static int Packed_SetUserData(void *Handle, const VFSUserData *UserData)
{
    PackedHandle *P = (PackedHandle *)Handle;
    uint8_t      *Copy = NULL;
    int32_t       Size = UserData->Data ? UserData->Size : 0;

    if (!P || !P->Entry || Size < 0 || !ResizeDirectory(P->Root, (int64_t)Size - P->Entry->UserDataSize))
        return 0;
    if (Size) {
        Copy = (uint8_t *)Ram_Allocate((size_t)Size);
        if (!Copy) {
            ResizeDirectory(P->Root, (int64_t)P->Entry->UserDataSize - Size);
            return 0;
        }
        memcpy(Copy, UserData->Data, (size_t)Size);
    }
    Ram_Free(P->Entry->UserData);
    P->Entry->UserData     = Copy;
    P->Entry->UserDataSize = Size;
    return 1;
}

/* ---- Finders ---- */

/* Splits a name at the last dot: the name part and the extension after the dot. */
static void SplitName(const char *Name, size_t *NameLength, const char **Extension)
{
    const char *Dot = strrchr(Name, '.');

    *NameLength = Dot ? (size_t)(Dot - Name) : strlen(Name);
    *Extension  = Dot ? Dot + 1 : Name + strlen(Name);
}

static char *CopyText(const char *Text, size_t Length)
{
    char *Copy = (char *)Ram_Allocate(Length + 1);

    if (Copy) {
        memcpy(Copy, Text, Length);
        Copy[Length] = '\0';
    }
    return Copy;
}

static void Packed_FinderDestroy(void *Handle)
{
    PackedFinder *Finder = (PackedFinder *)Handle;

    if (!Finder)
        return;
    Ram_Free(Finder->NamePattern);
    Ram_Free(Finder->ExtensionPattern);
    memset(Finder->Signature, 0, sizeof(Finder->Signature));
    Ram_Free(Finder);
}

static void *Packed_FinderCreate(VFSFile *DirFile, void *DirHandle, const char *Pattern)
{
    PackedHandle *Dir = AsDirectory(DirHandle);
    PackedFinder *Finder;
    PackedEntry  *Searched;
    const char   *Last, *Extension;
    size_t        NameLength;
    char         *DirectoryPart;

    (void)DirFile;
    if (!Dir || !Pattern || Pattern[0] == '\\')
        return NULL;
    Last = strrchr(Pattern, '\\');
    Last = Last ? Last + 1 : Pattern;

    DirectoryPart = CopyText(Pattern, (size_t)(Last - Pattern));
    if (!DirectoryPart)
        return NULL;
    Searched = Lookup(Dir->Tree, DirectoryPart);
    Ram_Free(DirectoryPart);
    if (!Searched)
        return NULL;

    Finder = (PackedFinder *)Ram_AllocateClear(sizeof(PackedFinder));
    if (!Finder)
        return NULL;
    memcpy(Finder->Signature, "VF02", 4);
    SplitName(Last, &NameLength, &Extension);
    Finder->Dir              = Dir;
    Finder->NamePattern      = CopyText(Last, NameLength);
    Finder->ExtensionPattern = CopyText(Extension, strlen(Extension));
    Finder->Next             = Searched->Child;
    if (!Finder->NamePattern || !Finder->ExtensionPattern) {
        Packed_FinderDestroy(Finder);
        return NULL;
    }
    return Finder;
}

static int Packed_FinderNext(void *Handle)
{
    PackedFinder *Finder = (PackedFinder *)Handle;

    Finder->Current = NULL;
    while (Finder->Next) {
        PackedEntry *Entry = Finder->Next;
        const char  *Extension;
        size_t       NameLength;

        Finder->Next = Entry->Sibling;
        SplitName(Entry->Name, &NameLength, &Extension);
        if (Wildcard_Match(Finder->NamePattern, Entry->Name, NameLength)
            && Wildcard_Match(Finder->ExtensionPattern, Extension, strlen(Extension))) {
            Finder->Current = Entry;
            return 1;
        }
    }
    return 0;
}

static int Packed_FinderGetProperties(void *Handle, VFSProperties *Props)
{
    PackedFinder *Finder = (PackedFinder *)Handle;

    return Finder->Current && FillProperties(Finder->Current, Props);
}

/* ---- Operations a packed system does not have ---- */

static int Packed_GetContext(void *, void *, int32_t) { return 0; }
static int Packed_DeleteFile(VFSFile *, void *, const char *) { return 0; }
static int Packed_RenameFile(VFSFile *, void *, const char *, const char *) { return 0; }
static int Packed_Reserved(void *, void *) { return 0; }
static int Packed_SetSize(void *, int32_t) { return 0; }

const VFSSystemOps VFS_PackedSystem = {
    Packed_FinderCreate,
    Packed_FinderNext,
    Packed_FinderGetProperties,
    Packed_FinderDestroy,
    Packed_OpenSystem,
    Packed_GetContext,
    Packed_Open,
    Packed_DeleteFile,
    Packed_RenameFile,
    Packed_FileExists,
    Packed_Reserved,
    Packed_Close,
    Packed_ReadLine,
    Packed_Read,
    Packed_Write,
    Packed_Seek,
    Packed_AtEnd,
    Packed_Tell,
    Packed_Size,
    Packed_GetProperties,
    Packed_SetSize,
    Packed_SetAttributes,
    Packed_SetTime,
    Packed_SetUserData,
};
