/*
 * strblock.cpp - string blocks and their "SBLK" text and "SBKB" binary
 * forms.
 *
 * The block's data is an offsets table of 32-bit positions counted from
 * the table's start, then the NUL-terminated strings in index order: the
 * same bytes on every machine, so the binary form is the data as it lies
 * in memory.
 */
#include "Actor/StrBlock.h"

#include "Actor/AnimIO.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <string.h>

#define ERRORLOG_SOURCE "Actor/strblock"

struct StrBlock {
    int32_t         Count;
    int32_t         DataSize;     /* bytes of offsets and strings */
    const StrBlock *Self;
    /* the data follows */
};

static uint8_t *Data(StrBlock *Block)
{
    return (uint8_t *)Block + sizeof(StrBlock);
}

static const uint8_t *ConstData(const StrBlock *Block)
{
    return (const uint8_t *)Block + sizeof(StrBlock);
}

static int32_t Offset(const StrBlock *Block, int32_t Index)
{
    int32_t Value;
    memcpy(&Value, ConstData(Block) + 4 * (size_t)Index, 4);
    return Value;
}

static void SetOffset(StrBlock *Block, int32_t Index, int32_t Value)
{
    memcpy(Data(Block) + 4 * (size_t)Index, &Value, 4);
}

StrBlock *StrBlock_Create(void)
{
    StrBlock *Block = (StrBlock *)Ram_AllocateClear(sizeof(StrBlock));

    if (!Block) {
        ERRORLOG_ADD(91, nullptr);
        return nullptr;
    }
    Block->Self = Block;
    return Block;
}

void StrBlock_Destroy(StrBlock **Place)
{
    if (!Place || !*Place)
        return;
    (*Place)->Self = nullptr;
    Ram_Free(*Place);
    *Place = nullptr;
}

int StrBlock_IsValid(const StrBlock *Block)
{
    return Block && Block->Self == Block;
}

int32_t StrBlock_Count(const StrBlock *Block)
{
    return Block ? Block->Count : 0;
}

const char *StrBlock_Get(const StrBlock *Block, int32_t Index)
{
    if (!Block || Index < 0 || Index >= Block->Count)
        return nullptr;
    return (const char *)ConstData(Block) + Offset(Block, Index);
}

int StrBlock_Append(StrBlock **Place, const char *String)
{
    StrBlock *Block  = *Place;
    size_t    Length = strlen(String);
    int32_t   Count  = Block->Count;

    if (Length > STRBLOCK_STRING_MAX) {
        ERRORLOG_ADD(92, nullptr);
        return 0;
    }
    if (Block->DataSize > INT32_MAX - 4 - (int32_t)Length - 1) {
        ERRORLOG_ADD(91, "block too large");
        return 0;
    }
    int32_t NewSize = Block->DataSize + 4 + (int32_t)Length + 1;
    Block = (StrBlock *)Ram_Reallocate(Block, sizeof(StrBlock) + (size_t)NewSize);
    if (!Block) {
        ERRORLOG_ADD(91, nullptr);
        return 0;
    }
    uint8_t *Bytes = Data(Block);
    int32_t  Table = 4 * Count;
    /* The table grows by one offset: every string moves up four bytes. */
    memmove(Bytes + Table + 4, Bytes + Table, (size_t)(Block->DataSize - Table));
    for (int32_t I = 0; I < Count; I++)
        SetOffset(Block, I, Offset(Block, I) + 4);
    int32_t At = (Count == 0) ? 4 : Block->DataSize + 4;
    memcpy(Bytes + At, String, Length + 1);
    SetOffset(Block, Count, At);
    Block->Count    = Count + 1;
    Block->DataSize = NewSize;
    Block->Self     = Block;
    *Place = Block;
    return 1;
}

int32_t StrBlock_Remove(StrBlock **Place, int32_t Index)
{
    StrBlock *Block = *Place;
    int32_t   Count = Block->Count;

    if (Index < 0 || Index >= Count) {
        ERRORLOG_ADD(-1, "no such string");
        return Count;
    }
    uint8_t *Bytes  = Data(Block);
    int32_t  At     = Offset(Block, Index);
    int32_t  Length = (int32_t)strlen((const char *)Bytes + At) + 1;
    /* Close the string's gap, then the offset's. */
    memmove(Bytes + At, Bytes + At + Length, (size_t)(Block->DataSize - At - Length));
    for (int32_t I = 0; I < Count; I++) {
        int32_t Value = Offset(Block, I);
        SetOffset(Block, I, Value - 4 - (I > Index ? Length : 0));
    }
    memmove(Bytes + 4 * Index, Bytes + 4 * (Index + 1), (size_t)(Block->DataSize - Length - 4 * (Index + 1)));
    Block->DataSize -= Length + 4;
    Block->Count = Count - 1;
    if (Block->Count == 0)
        Block->DataSize = 0;
    StrBlock *Smaller = (StrBlock *)Ram_Reallocate(Block, sizeof(StrBlock) + (size_t)Block->DataSize);
    if (Smaller) {
        Smaller->Self = Smaller;
        *Place = Smaller;
    }
    return Count - 1;
}

int StrBlock_Find(const StrBlock *Block, const char *String, int32_t *Index)
{
    for (int32_t I = 0; I < StrBlock_Count(Block); I++)
        if (strcmp(StrBlock_Get(Block, I), String) == 0) {
            if (Index)
                *Index = I;
            return 1;
        }
    return 0;
}

uint32_t StrBlock_Checksum(const StrBlock *Block)
{
    uint32_t Sum = 0;

    /* The sum runs modulo 2^32; it is taken in 64 bits and cut explicitly
       so that the fuzzers' integer checks see no wrapping. */
    for (int32_t I = 0; I < StrBlock_Count(Block); I++) {
        for (const char *C = StrBlock_Get(Block, I); *C; C++)
            Sum = (uint32_t)(((uint64_t)Sum + (uint32_t)(int32_t)(signed char)*C) & 0xFFFFFFFFu);
        Sum = (uint32_t)(((uint64_t)Sum * 3u) & 0xFFFFFFFFu);
    }
    return Sum;
}

/*
 * Stored data must be what Append builds: the table, then each string in
 * index order right after the one before, every one ending inside the
 * data, the last at its end.  Offsets that point anywhere else would send
 * later edits outside the block.
 */
static int IsConsistent(const StrBlock *Block)
{
    const uint8_t *Bytes = ConstData(Block);
    int32_t        At    = 4 * Block->Count;

    if (Block->Count == 0)
        return Block->DataSize == 0;
    for (int32_t I = 0; I < Block->Count; I++) {
        if (Offset(Block, I) != At || At >= Block->DataSize)
            return 0;
        const void *End = memchr(Bytes + At, '\0', (size_t)(Block->DataSize - At));
        if (!End || (const uint8_t *)End - (Bytes + At) > STRBLOCK_STRING_MAX)
            return 0;
        At = (int32_t)((const uint8_t *)End - Bytes) + 1;
    }
    return At == Block->DataSize;
}

static StrBlock *ReadBinary(VFSFile *File)
{
    int32_t   Count, Size, Left = 0;
    StrBlock *Block;

    if (!AnimIO_ReadInt(File, &Count) || !AnimIO_ReadInt(File, &Size) || !AnimIO_Remaining(File, &Left)) {
        ERRORLOG_ADD(93, nullptr);
        return nullptr;
    }
    if (Count < 0 || Size < 0 || Size > Left || Count > Size / 4) {
        ERRORLOG_ADD(95, "sizes");
        return nullptr;
    }
    Block = (StrBlock *)Ram_Allocate(sizeof(StrBlock) + (size_t)Size);
    if (!Block) {
        ERRORLOG_ADD(91, nullptr);
        return nullptr;
    }
    Block->Count    = Count;
    Block->DataSize = Size;
    Block->Self     = Block;
    if (!VFS_Read(File, Data(Block), Size)) {
        StrBlock_Destroy(&Block);
        ERRORLOG_ADD(93, nullptr);
        return nullptr;
    }
    if (!IsConsistent(Block)) {
        StrBlock_Destroy(&Block);
        ERRORLOG_ADD(95, "offsets");
        return nullptr;
    }
    return Block;
}

/* Adds a string to the text being gathered, doubling its room as needed. */
static int Gather(char **Text, int32_t *Size, int32_t *Room, const char *String)
{
    int32_t Length = (int32_t)strlen(String) + 1;

    if (Length - 1 > STRBLOCK_STRING_MAX) {
        ERRORLOG_ADD(92, nullptr);
        return 0;
    }
    if (*Size + Length > *Room) {
        int32_t Wanted = *Room < 256 ? 256 : *Room;
        while (Wanted < *Size + Length)
            Wanted *= 2;
        char *Bigger = (char *)Ram_Reallocate(*Text, (size_t)Wanted);
        if (!Bigger) {
            ERRORLOG_ADD(91, nullptr);
            return 0;
        }
        *Text = Bigger;
        *Room = Wanted;
    }
    memcpy(*Text + *Size, String, (size_t)Length);
    *Size += Length;
    return 1;
}

/*
 * The strings are gathered first and the block made once: appending them
 * one by one would move every string already there for each new one.
 */
static StrBlock *BuildBlock(int32_t Count, const char *Text, int32_t Size)
{
    StrBlock *Block = (StrBlock *)Ram_Allocate(sizeof(StrBlock) + 4 * (size_t)Count + (size_t)Size);
    int32_t   At    = 4 * Count;

    if (!Block) {
        ERRORLOG_ADD(91, nullptr);
        return nullptr;
    }
    Block->Count    = Count;
    Block->DataSize = Count ? At + Size : 0;
    Block->Self     = Block;
    memcpy(Data(Block) + At, Text, (size_t)Size);
    for (int32_t I = 0; I < Count; I++) {
        SetOffset(Block, I, At);
        At += (int32_t)strlen((const char *)Data(Block) + At) + 1;
    }
    return Block;
}

static StrBlock *ReadStrings(VFSFile *File)
{
    char        Line[STRBLOCK_STRING_MAX + 4];
    const char *Cursor = nullptr;
    char       *Text   = nullptr;
    int32_t     Count, Size = 0, Room = 0, Left = 0;
    StrBlock   *Block  = nullptr;

    while (!Cursor) {
        if (!VFS_ReadLine(File, Line, sizeof(Line)))
            return nullptr;
        Cursor = AnimScan_Keyword(Line, "Strings");
    }
    /* Every string takes a line of at least its line feed. */
    if (!AnimScan_Int(&Cursor, &Count) || Count < 0 || !AnimIO_Remaining(File, &Left) || Count > Left)
        return nullptr;
    int32_t I;
    for (I = 0; I < Count; I++) {
        if (!VFS_ReadLine(File, Line, sizeof(Line)))
            break;
        AnimScan_StripLine(Line);
        if (!Gather(&Text, &Size, &Room, Line))
            break;
    }
    if (I == Count)
        Block = BuildBlock(Count, Text, Size);
    Ram_Free(Text);
    return Block;
}

static StrBlock *ReadText(VFSFile *File)
{
    int32_t   Version;
    StrBlock *Block;

    if (!AnimIO_ReadVersion(File, 32, &Version)) {
        ERRORLOG_ADD(93, nullptr);
        return nullptr;
    }
    if (Version < ANIM_VERSION)
        return StrBlock_Create();
    Block = ReadStrings(File);
    if (!Block)
        ERRORLOG_ADD(95, nullptr);
    return Block;
}

StrBlock *StrBlock_Read(VFSFile *File)
{
    char Tag[4];

    if (!VFS_Read(File, Tag, 4)) {
        ERRORLOG_ADD(93, nullptr);
        return nullptr;
    }
    if (memcmp(Tag, "SBLK", 4) == 0)
        return ReadText(File);
    if (memcmp(Tag, "SBKB", 4) == 0)
        return ReadBinary(File);
    ERRORLOG_ADD(95, "unknown tag");
    return nullptr;
}

int StrBlock_WriteText(const StrBlock *Block, VFSFile *File)
{
    AnimLine Line;

    AnimLine_Start(&Line);
    AnimLine_Text(&Line, "Strings ");
    AnimLine_Int(&Line, Block->Count);
    AnimLine_Text(&Line, "\n");
    if (!VFS_Write(File, "SBLK", 4) || !AnimIO_WriteVersion(File, ANIM_VERSION) ||
        !AnimLine_Write(&Line, File)) {
        ERRORLOG_ADD(94, nullptr);
        return 0;
    }
    for (int32_t I = 0; I < Block->Count; I++) {
        const char *String = StrBlock_Get(Block, I);
        /* A line break inside a string would read back as two strings. */
        AnimLine_Start(&Line);
        AnimLine_Text(&Line, String);
        AnimLine_Text(&Line, "\n");
        if (strpbrk(String, "\r\n") || !AnimLine_Write(&Line, File)) {
            ERRORLOG_ADD(94, nullptr);
            return 0;
        }
    }
    return 1;
}

int StrBlock_WriteBinary(const StrBlock *Block, VFSFile *File)
{
    if (!VFS_Write(File, "SBKB", 4) || !AnimIO_WriteInt(File, Block->Count) ||
        !AnimIO_WriteInt(File, Block->DataSize) || !VFS_Write(File, ConstData(Block), Block->DataSize)) {
        ERRORLOG_ADD(94, nullptr);
        return 0;
    }
    return 1;
}
