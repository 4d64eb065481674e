/*
 * The virtual file interface (registry, modes, forwarding, search lists,
 * printing) and the memory file system.
 */
#include "VFile/VFile.h"
#include "VFile/MemorySystem.h"

#include "VFileTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <string.h>
#include <string>

namespace {

/* A system that only counts the calls that reach it. */
struct CallCounts {
    // Assigning CallCounts() value-initializes the struct, which zeroes every counter before each
    // check.
    int Open, Close, ReadLine, Read, Write, Seek, Reserved;
} Calls;

// Its address is the non-null handle CountOpenSystem hands back; the handle is never read.
int   Dummy;
// Each counting function records its call and reports success, so a test can see whether a call
// was forwarded.
void *CountOpenSystem(VFSFile *, const char *, const void *, uint32_t) { Calls.Open++; return &Dummy; }
int   CountClose(void *) { Calls.Close++; return 1; }
int   CountReadLine(void *, char *, int32_t) { Calls.ReadLine++; return 1; }
int   CountRead(void *, void *, int32_t) { Calls.Read++; return 1; }
int   CountWrite(void *, const void *, int32_t) { Calls.Write++; return 1; }
int   CountSeek(void *, int32_t, int32_t) { Calls.Seek++; return 1; }
// The No* functions fail, so any operation the tests do not count cannot pass by accident.
void *NoFinder(VFSFile *, void *, const char *) { return nullptr; }
int   NoHandle(void *) { return 0; }
int   NoProps(void *, VFSProperties *) { return 0; }
void  NoDestroy(void *) {}
int   NoContext(void *, void *, int32_t) { return 0; }
void *NoOpen(VFSFile *, void *, const char *, const void *, uint32_t) { return nullptr; }
int   NoName(VFSFile *, void *, const char *) { return 0; }
int   NoRename(VFSFile *, void *, const char *, const char *) { return 0; }
// It counts its calls as well, so the test can check that none of the forwarded calls reaches it.
int   NoReserved(void *, void *) { Calls.Reserved++; return 0; }
int   NoPosition(void *, int32_t *) { return 0; }
int   NoSize(void *, int32_t) { return 0; }
int   NoAttributes(void *, uint32_t) { return 0; }
int   NoTime(void *, const VFSTime *) { return 0; }
int   NoUserData(void *, const VFSUserData *) { return 0; }

// The table is filled by position, so each function must sit in its operation's slot in
// VFSSystemOps.
const VFSSystemOps CountingSystem = {
    NoFinder, NoHandle, NoProps, NoDestroy, CountOpenSystem, NoContext, NoOpen, NoName,
    NoRename, NoName, NoReserved, CountClose, CountReadLine, CountRead, CountWrite, CountSeek,
    NoHandle, NoPosition, NoPosition, NoProps, NoSize, NoAttributes, NoTime, NoUserData,
};

TEST(VFSRegistry, BuiltInTypesComeFirstAndNewOnesFollow)
{
    VFS_ReleaseRegistry();
    Bytes Data(4, 'x');
    VFSMemoryContext Context = { Data.data(), 4 };

    // Before anything is registered, type 4 is unknown, and 0 and -1 are never valid.
    EXPECT_EQ(VFS_OpenSystem(nullptr, 4, nullptr, &Context, VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, 0, nullptr, &Context, VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, -1, nullptr, &Context, VFS_MODE_READ), nullptr);

    int32_t Index = 0;
    ASSERT_EQ(VFS_RegisterSystem(&CountingSystem, &Index), 1);
    EXPECT_EQ(Index, 4);
    int32_t Second = 0;
    ASSERT_EQ(VFS_RegisterSystem(&CountingSystem, &Second), 1);
    // Registering the same table again still gets a new index: 4, then 5.
    EXPECT_EQ(Second, 5);

    // A null context is fine here because CountOpenSystem ignores it.
    VFSFile *File = VFS_OpenSystem(nullptr, Index, nullptr, nullptr, VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    VFS_Close(File);

    /* A released registry starts again with the three built-in types. */
    VFS_ReleaseRegistry();
    // Releasing drops the registered types, so type 4 is unknown again while the memory type still
    // opens.
    EXPECT_EQ(VFS_OpenSystem(nullptr, 4, nullptr, nullptr, VFS_MODE_READ), nullptr);
    File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    VFS_Close(File);
    VFS_ReleaseRegistry();
}

TEST(VFSRegistry, ModesAreCheckedBeforeAnySystemIsReached)
{
    int32_t Index = 0;
    ASSERT_EQ(VFS_RegisterSystem(&CountingSystem, &Index), 1);
    struct Case {
        uint32_t Mode;
        bool     Valid;
    } Cases[] = {
        { 0, false }, { 1, true }, { 2, true }, { 3, false }, { 4, true }, { 5, false },
        { 6, false }, { 7, false }, { 8, true }, { 9, true }, { 10, true }, { 12, true },
        { 15, true }, { 16, false }, { 0x80000001u, false },
    };
    for (const Case &C : Cases) {
        Calls = CallCounts();
        VFSFile *File = VFS_OpenSystem(nullptr, Index, nullptr, nullptr, C.Mode);
        EXPECT_EQ(File != nullptr, C.Valid) << "mode " << C.Mode;
        // An invalid mode must not call the system's open at all.
        EXPECT_EQ(Calls.Open, C.Valid ? 1 : 0) << "mode " << C.Mode;
        VFS_Close(File);
    }
    VFS_ReleaseRegistry();
}

TEST(VFSForwarding, ZeroCountsNeverReachTheSystem)
{
    int32_t Index = 0;
    ASSERT_EQ(VFS_RegisterSystem(&CountingSystem, &Index), 1);
    // Update mode lets the same handle both read and write.
    VFSFile *File = VFS_OpenSystem(nullptr, Index, nullptr, nullptr, VFS_MODE_UPDATE);
    ASSERT_NE(File, nullptr);
    char Buffer[8];

    Calls = CallCounts();
    EXPECT_EQ(VFS_Read(File, Buffer, 0), 1);
    EXPECT_EQ(VFS_Write(File, Buffer, 0), 1);
    EXPECT_EQ(VFS_Read(File, nullptr, 0), 1);
    // Unlike read and write, which accept a count of 0, ReadLine with a size of 0 answers 0.
    EXPECT_EQ(VFS_ReadLine(File, Buffer, 0), 0);
    EXPECT_EQ(Calls.Read + Calls.Write + Calls.ReadLine, 0);

    EXPECT_EQ(VFS_Read(File, Buffer, 1), 1);
    EXPECT_EQ(VFS_Write(File, Buffer, 1), 1);
    // A size of 1 is already passed on, and the result is the system's own 1.
    EXPECT_EQ(VFS_ReadLine(File, Buffer, 1), 1);
    EXPECT_EQ(VFS_Seek(File, 3, VFS_SEEK_SET), 1);
    EXPECT_EQ(Calls.Read, 1);
    EXPECT_EQ(Calls.Write, 1);
    EXPECT_EQ(Calls.ReadLine, 1);
    EXPECT_EQ(Calls.Seek, 1);
    EXPECT_EQ(Calls.Reserved, 0);

    Calls = CallCounts();
    VFS_Close(File);
    // Closing the file calls the system's close exactly once.
    EXPECT_EQ(Calls.Close, 1);
    VFS_ReleaseRegistry();
}

TEST(VFSForwarding, NullFilesFailQuietly)
{
    char           Buffer[4];
    int32_t        Value;
    VFSProperties  Props;
    VFSTime        Time = { 0, 0 };
    VFSUserData    User = { nullptr, 0 };
    // Every entry point answers 0 or null for a null file. Destroying a null finder and closing a
    // null file just return.
    EXPECT_EQ(VFS_Open(nullptr, "x", VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_Read(nullptr, Buffer, 1), 0);
    EXPECT_EQ(VFS_Write(nullptr, Buffer, 1), 0);
    EXPECT_EQ(VFS_ReadLine(nullptr, Buffer, 4), 0);
    EXPECT_EQ(VFS_Print(nullptr, "x"), 0);
    EXPECT_EQ(VFS_Seek(nullptr, 0, VFS_SEEK_SET), 0);
    EXPECT_EQ(VFS_EOF(nullptr), 0);
    EXPECT_EQ(VFS_Tell(nullptr, &Value), 0);
    EXPECT_EQ(VFS_Size(nullptr, &Value), 0);
    EXPECT_EQ(VFS_GetProperties(nullptr, &Props), 0);
    EXPECT_EQ(VFS_SetSize(nullptr, 0), 0);
    EXPECT_EQ(VFS_SetAttributes(nullptr, 0), 0);
    EXPECT_EQ(VFS_SetTime(nullptr, &Time), 0);
    EXPECT_EQ(VFS_SetUserData(nullptr, &User), 0);
    EXPECT_EQ(VFS_FileExists(nullptr, "x"), 0);
    EXPECT_EQ(VFS_DeleteFile(nullptr, "x"), 0);
    EXPECT_EQ(VFS_RenameFile(nullptr, "x", "y"), 0);
    EXPECT_EQ(VFS_GetContainer(nullptr), nullptr);
    EXPECT_EQ(VFS_GetContext(nullptr, Buffer, 4), 0);
    EXPECT_EQ(VFS_AddSearchSystem(nullptr, nullptr, 1), 0);
    EXPECT_EQ(VFS_FinderCreate(nullptr, "*"), nullptr);
    EXPECT_EQ(VFS_FinderNext(nullptr), 0);
    EXPECT_EQ(VFS_FinderGetProperties(nullptr, &Props), 0);
    VFS_FinderDestroy(nullptr);
    VFS_Close(nullptr);
    VFS_ReleaseRegistry();
}

TEST(VFSPrint, WritesExactlyTheFormattedCharacters)
{
    VFSFile *File = CreateMemory();
    ASSERT_NE(File, nullptr);
    // 0 prints as "0" and 240 as "F0", giving " 0.F0\n" (6 characters). The next call adds
    // "Width=640;1.5" (13), so the file holds 19 bytes.
    EXPECT_EQ(VFS_Print(File, " %X.%.2X\n", 0, 240), 1);
    EXPECT_EQ(VFS_Print(File, "%s=%d;%.1f", "Width", 640, 1.5), 1);
    Bytes Data = MemoryContents(File);
    EXPECT_EQ(std::string(Data.begin(), Data.end()), " 0.F0\nWidth=640;1.5");

    /* 8,095 characters fit the buffer with its terminator; one more does not. */
    std::string Long(VFS_PRINT_MAX - 1, 'a');
    EXPECT_EQ(VFS_Print(File, "%s", Long.c_str()), 1);
    int32_t Size = 0;
    ASSERT_EQ(VFS_Size(File, &Size), 1);
    EXPECT_EQ(Size, 19 + VFS_PRINT_MAX - 1);
    Long += 'b';
    // Too long to format, so nothing is written and the size stays at 19 plus the long string.
    EXPECT_EQ(VFS_Print(File, "%s", Long.c_str()), 0);
    // (VFS_PRINT_MAX - 2) characters of a, plus "b" and "7", make VFS_PRINT_MAX characters, which
    // is one too many.
    EXPECT_EQ(VFS_Print(File, "%s%d", Long.c_str() + 1, 7), 0);
    ASSERT_EQ(VFS_Size(File, &Size), 1);
    EXPECT_EQ(Size, 19 + VFS_PRINT_MAX - 1);
    VFS_Close(File);
    VFS_ReleaseRegistry();
}

TEST(VFSTime, CopiesBothWords)
{
    VFSTime     Time = { 0x89ABCDEFu, 0x01234567u };
    VFSFileTime FileTime = { 0, 0 };
    // Time is copied word by word into the low and high halves of the file time.
    VFS_TimeToFileTime(&Time, &FileTime);
    EXPECT_EQ(FileTime.LowDateTime, 0x89ABCDEFu);
    EXPECT_EQ(FileTime.HighDateTime, 0x01234567u);
}

/* ---- Memory files ---- */

TEST(MemoryFile, CallerBlockIsReadOnly)
{
    Bytes            Data = { '0', '1', '2', '3', '4', '5', '6', '7', '8', '9' };
    VFSMemoryContext Context = { Data.data(), 10 };

    // A caller's block can only be opened for reading.
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_UPDATE), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE), nullptr);
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
    ASSERT_NE(File, nullptr);

    EXPECT_EQ(VFS_Write(File, "x", 1), 0);
    // A read-only file cannot grow, so seeking past its 10 bytes fails. Growing files allow it
    // instead.
    EXPECT_EQ(VFS_Seek(File, 11, VFS_SEEK_SET), 0);
    EXPECT_EQ(VFS_Seek(File, 1, VFS_SEEK_END), 0);
    EXPECT_EQ(VFS_Seek(File, -1, VFS_SEEK_SET), 0);
    ASSERT_EQ(VFS_Seek(File, 10, VFS_SEEK_SET), 1);
    EXPECT_EQ(VFS_EOF(File), 1);
    // 10 - 4 = 6.
    ASSERT_EQ(VFS_Seek(File, -4, VFS_SEEK_END), 1);
    int32_t Position = -1;
    ASSERT_EQ(VFS_Tell(File, &Position), 1);
    EXPECT_EQ(Position, 6);
    EXPECT_EQ(VFS_EOF(File), 0);

    char Buffer[8] = {};
    // The read asks for more than remains, so it fails as a whole instead of returning a part.
    EXPECT_EQ(VFS_Read(File, Buffer, 5), 0);      /* only 4 left */
    ASSERT_EQ(VFS_Read(File, Buffer, 4), 1);
    EXPECT_EQ(std::string(Buffer, 4), "6789");
    EXPECT_EQ(Data[0], '0');

    int32_t Size = 0;
    ASSERT_EQ(VFS_Size(File, &Size), 1);
    EXPECT_EQ(Size, 10);
    VFSMemoryContext Now = { nullptr, 0 };
    ASSERT_EQ(VFS_GetContext(File, &Now, sizeof(Now)), 1);
    // The context reports the caller's own pointer and size.
    EXPECT_EQ(Now.Data, Data.data());
    EXPECT_EQ(Now.Size, 10);
    VFS_Close(File);
    EXPECT_EQ(Data[9], '9');                      /* the caller's block stays */
    VFS_ReleaseRegistry();
}

TEST(MemoryFile, RefusesBadContexts)
{
    Bytes            Data(4, 'x');
    VFSMemoryContext Block = { Data.data(), 4 };
    VFSMemoryContext Negative = { Data.data(), -1 };
    VFSMemoryContext Nowhere = { nullptr, 16 };
    VFSFile         *Base = CreateMemory();
    ASSERT_NE(Base, nullptr);

    // Refused: no context, directory mode, a name, a containing file (Base), a negative size and a
    // null block with a size.
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, nullptr, VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ | VFS_MODE_DIRECTORY), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, "name", &Block, VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_OpenSystem(Base, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Negative, VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Nowhere, VFS_MODE_READ), nullptr);
    VFS_Close(Base);
    VFS_ReleaseRegistry();
}

TEST(MemoryFile, GrowsInStepsOf8KiB)
{
    VFSFile *File = CreateMemory();
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(VFS_Write(File, "x", 1), 1);

    VFSMemoryContext Now = { nullptr, 0 };
    // A buffer smaller than VFSMemoryContext is refused.
    EXPECT_EQ(VFS_GetContext(File, &Now, 8), 0);  /* only a whole context */
    ASSERT_EQ(VFS_GetContext(File, &Now, sizeof(Now)), 1);
    EXPECT_EQ(Now.Size, 1);
    ASSERT_NE(Now.Data, nullptr);
    EXPECT_GE(malloc_usable_size(Now.Data), (size_t)MEMORY_GROW_STEP);

    /* 8,192 bytes fill the first step exactly; the next byte moves the block. */
    Bytes More(MEMORY_GROW_STEP - 1, 'y');
    // 1 + (MEMORY_GROW_STEP - 1) fills the first step exactly.
    ASSERT_EQ(VFS_Write(File, More.data(), (int32_t)More.size()), 1);
    ASSERT_EQ(VFS_GetContext(File, &Now, sizeof(Now)), 1);
    EXPECT_EQ(Now.Size, MEMORY_GROW_STEP);
    ASSERT_EQ(VFS_Write(File, "z", 1), 1);
    ASSERT_EQ(VFS_GetContext(File, &Now, sizeof(Now)), 1);
    EXPECT_EQ(Now.Size, MEMORY_GROW_STEP + 1);
    // The 8,193rd byte needs a second step, so at least two steps are usable now.
    EXPECT_GE(malloc_usable_size(Now.Data), (size_t)(2 * MEMORY_GROW_STEP));

    /* Reading back from the start. */
    ASSERT_EQ(VFS_Seek(File, 0, VFS_SEEK_SET), 1);
    Bytes Back(MEMORY_GROW_STEP + 1);
    ASSERT_EQ(VFS_Read(File, Back.data(), (int32_t)Back.size()), 1);
    EXPECT_EQ(Back.front(), 'x');
    EXPECT_EQ(Back[1], 'y');
    EXPECT_EQ(Back.back(), 'z');
    // All 8,193 bytes were read, so the position is at the end.
    EXPECT_EQ(VFS_EOF(File), 1);
    VFS_Close(File);
    VFS_ReleaseRegistry();
}

TEST(MemoryFile, SeekingPastTheEndExtendsWithZeros)
{
    struct Case {
        int32_t Offset;
        int32_t Mode;
        int32_t Position;
    } Cases[] = {
        { 20000, VFS_SEEK_SET, 20000 },
        { 12000, VFS_SEEK_CURRENT, 12003 },
        { 30000, VFS_SEEK_END, 30003 },     /* beyond the capacity too */
        { -3, VFS_SEEK_END, 0 },
        { -4, VFS_SEEK_END, -1 },
        { -4, VFS_SEEK_CURRENT, -1 },
    };
    for (const Case &C : Cases) {
        VFSFile *File = CreateMemory();
        ASSERT_NE(File, nullptr);
        ASSERT_EQ(VFS_Write(File, "abc", 3), 1);
        EXPECT_EQ(VFS_Seek(File, C.Offset, C.Mode), C.Position >= 0 ? 1 : 0) << C.Offset;
        if (C.Position >= 0) {
            int32_t Position = -1, Size = -1;
            ASSERT_EQ(VFS_Tell(File, &Position), 1);
            ASSERT_EQ(VFS_Size(File, &Size), 1);
            EXPECT_EQ(Position, C.Position);
            // The size grows to the new position only when that position lies past 3.
            EXPECT_EQ(Size, C.Position > 3 ? C.Position : 3);
            ASSERT_EQ(VFS_Write(File, "!", 1), 1);
            Bytes Data = MemoryContents(File);
            // Writing "!" at 0 overwrites "a" and keeps the size at 3. Past the end it makes the
            // size Position + 1.
            ASSERT_EQ(Data.size(), (size_t)(C.Position > 3 ? C.Position + 1 : 3));
            // The bytes between the old end and the new position are zeros.
            for (int32_t K = 3; K < C.Position; K++)
                ASSERT_EQ(Data[K], 0) << K;
            EXPECT_EQ(Data[C.Position], '!');
        }
        VFS_Close(File);
    }
    VFS_ReleaseRegistry();
}

TEST(MemoryFile, ReadLineReturnsLinesAndPieces)
{
    std::string Text = "abc\nd";
    Bytes       Data(Text.begin(), Text.end());
    VFSFile    *File = OpenMemory(Data);
    ASSERT_NE(File, nullptr);
    char Line[16];
    ASSERT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 1);
    // The newline stays in the line, and a last line without one comes back as it is.
    EXPECT_STREQ(Line, "abc\n");
    ASSERT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 1);
    EXPECT_STREQ(Line, "d");
    // At the end of the data it answers 0.
    EXPECT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 0);
    VFS_Close(File);

    /* A line longer than the buffer comes back in pieces. */
    Text = "abcdefg\nh\r\n";
    Data.assign(Text.begin(), Text.end());
    File = OpenMemory(Data);
    ASSERT_NE(File, nullptr);
    // A buffer of 4 holds three characters and the terminator. A piece also ends after a newline,
    // as with "g\n", and "\r" is kept.
    const char *Pieces[] = { "abc", "def", "g\n", "h\r\n" };
    for (const char *Piece : Pieces) {
        ASSERT_EQ(VFS_ReadLine(File, Line, 4), 1);
        EXPECT_STREQ(Line, Piece);
    }
    EXPECT_EQ(VFS_ReadLine(File, Line, 4), 0);
    VFS_Close(File);
    VFS_ReleaseRegistry();
}

TEST(MemoryFile, HasNoDirectoryOperations)
{
    VFSFile *File = CreateMemory();
    ASSERT_NE(File, nullptr);
    VFSProperties Props;
    VFSTime       Time = { 1, 2 };
    VFSUserData   User = { nullptr, 0 };
    // A memory file is not a directory, so opening inside it, the entry operations and the
    // property setters all fail.
    EXPECT_EQ(VFS_Open(File, "x", VFS_MODE_CREATE), nullptr);
    EXPECT_EQ(VFS_Open(File, "x", VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_FileExists(File, "x"), 0);
    EXPECT_EQ(VFS_DeleteFile(File, "x"), 0);
    EXPECT_EQ(VFS_RenameFile(File, "x", "y"), 0);
    EXPECT_EQ(VFS_FinderCreate(File, "*"), nullptr);
    EXPECT_EQ(VFS_GetProperties(File, &Props), 0);
    EXPECT_EQ(VFS_SetSize(File, 0), 0);
    EXPECT_EQ(VFS_SetAttributes(File, 0), 0);
    EXPECT_EQ(VFS_SetTime(File, &Time), 0);
    EXPECT_EQ(VFS_SetUserData(File, &User), 0);
    VFS_Close(File);
    VFS_ReleaseRegistry();
}

} // namespace
