/*
 * Packed file systems: the format byte for byte, paths, creating and
 * reading, scrambling, finders, nesting, random round trips through every
 * way of opening, and damaged input.
 */
#include "VFile/VFile.h"
#include "VFile/PackedSystem.h"

#include "VFileTestSupport.h"

#include <gtest/gtest.h>

#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Every system open in these tests passes VFS_MODE_DIRECTORY along with create, read or update.
// CREATE_SYSTEM builds a new packed system on its base, and READ_SYSTEM reads one back.
const uint32_t CREATE_SYSTEM = VFS_MODE_CREATE | VFS_MODE_DIRECTORY;
const uint32_t READ_SYSTEM   = VFS_MODE_READ | VFS_MODE_DIRECTORY;

// Reads a little-endian 32-bit value whose lowest byte is at At. For example, bytes 24,0,0,0 give
// 24, which is how the tests read the header's directory, data-end and end fields. The index is
// not checked, so At + 3 must lie inside B.
uint32_t Word(const Bytes &B, size_t At)
{
    return (uint32_t)B[At] | ((uint32_t)B[At + 1] << 8) | ((uint32_t)B[At + 2] << 16)
           | ((uint32_t)B[At + 3] << 24);
}

// Does the reverse of Word: writes Value low byte first into B[At..At+3]. For example, 0x7FFFFFF0
// becomes F0 FF FF 7F. It plants oversized fields in otherwise valid systems.
void SetWord(Bytes &B, size_t At, uint32_t Value)
{
    for (int K = 0; K < 4; K++)
        B[At + K] = (uint8_t)(Value >> (8 * K));
}

/* Writes one file of Text in System (created). */
void PutFile(VFSFile *System, const char *Path, const std::string &Text)
{
    // An ASSERT failing here returns only from this helper, so the calling test carries on with
    // the failure recorded. The whole text goes out in one VFS_Write call, which must report 1.
    VFSFile *File = VFS_Open(System, Path, VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr) << Path;
    ASSERT_EQ(VFS_Write(File, Text.data(), (int32_t)Text.size()), 1) << Path;
    VFS_Close(File);
}

void PutDirectory(VFSFile *System, const char *Path)
{
    // Creating a directory needs no writes. Opening it with create plus directory mode and closing
    // it at once leaves an entry that later lookups and finders see.
    VFSFile *Dir = VFS_Open(System, Path, VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    ASSERT_NE(Dir, nullptr) << Path;
    VFS_Close(Dir);
}

// Returns "<missing>" when the open fails, so an expected-content comparison fails visibly instead
// of dereferencing a null handle.
std::string GetFile(VFSFile *System, const char *Path)
{
    VFSFile *File = VFS_Open(System, Path, VFS_MODE_READ);
    if (!File)
        return "<missing>";
    std::string Text = ReadAll(File);
    VFS_Close(File);
    return Text;
}

/* A packed system built in memory by Build, returned as its bytes. */
template <typename Builder>
Bytes MakeSystem(const char *Password, Builder Build)
{
    // The order matters. The system is closed before MemoryContents is taken because the directory
    // block is written at close and sits after the data. The memory base is closed only after its
    // bytes are copied out.
    VFSFile *Memory = CreateMemory();
    EXPECT_NE(Memory, nullptr);
    // The name is null because an open base file is given. A null or all-even-character password
    // gives an unscrambled system with the "VF00" tag, as the key test shows.
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, Password, CREATE_SYSTEM);
    EXPECT_NE(System, nullptr);
    // If the open failed, Build is skipped. The VFS_Close(nullptr) that follows just returns 0, as
    // ClosingReportsWhatCouldNotBeWritten checks.
    if (System)
        Build(System);
    VFS_Close(System);
    Bytes Data = MemoryContents(Memory);
    VFS_Close(Memory);
    return Data;
}

/* A packed system read back from its bytes in memory; closed on scope exit. */
struct PackedReader {
    // Members are initialised in declaration order, Memory before System, and the system open
    // needs the memory base to exist already. Reordering the fields would pass an uninitialised
    // base. No password is used, so only unscrambled systems read back correctly through this
    // helper.
    explicit PackedReader(const Bytes &Data)
        : Memory(OpenMemory(Data)),
          System(VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM)) {}
    // Closes the system before the base it reads from, keeping the rule that files inside a system
    // close before it.
    ~PackedReader()
    {
        VFS_Close(System);
        VFS_Close(Memory);
    }
    // Copying is deleted so that two readers can never close the same pair of handles twice.
    PackedReader(const PackedReader &) = delete;
    PackedReader &operator=(const PackedReader &) = delete;

    VFSFile *Memory;
    VFSFile *System;
};

// Each test in this fixture ends with VFS_ReleaseRegistry, so registry state from one test does
// not carry into the next.
class PackedTest : public ::testing::Test {
protected:
    void TearDown() override { VFS_ReleaseRegistry(); }
};

/* ---- The format ---- */

TEST_F(PackedTest, EmptySystemIs73Bytes)
{
    // The 73 bytes are: a 24-byte header, an 8-byte "DT01" block header, then a 41-byte root
    // record. The root record holds a marker, a name length of 1, the empty name's terminator, 8
    // time bytes, four words and two 0xFFFFFFFF words. The block size 49 is 8 + 41. The header
    // words give directory 24, data end 24 and end 73.
    Bytes Data = MakeSystem(nullptr, [](VFSFile *) {});
    ASSERT_EQ(Data.size(), 73u);
    const uint8_t Expected[73] = {
        'V', 'F', '0', '0', 0, 0, 0, 0, 0, 0, 0, 0,     /* tag, version, reserved, flag */
        24, 0, 0, 0, 24, 0, 0, 0, 73, 0, 0, 0,          /* directory, data end, end */
        'D', 'T', '0', '1', 49, 0, 0, 0,                /* block tag and size */
        0, 0, 0, 0, 1, 0, 0, 0, 0,                      /* root: marker, name "" */
        0, 0, 0, 0, 0, 0, 0, 0,                         /* time */
        2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, /* attributes, size, position, user */
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, /* no child, no sibling */
    };
    EXPECT_EQ(Data, Bytes(Expected, Expected + 73));

    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    // On an empty root, "*.*" still yields a finder, and its first VFS_FinderNext reports nothing.
    VFSFinder *Finder = VFS_FinderCreate(System, "*.*");
    ASSERT_NE(Finder, nullptr);
    EXPECT_EQ(VFS_FinderNext(Finder), 0);
    VFS_FinderDestroy(Finder);
    VFSProperties Props;
    EXPECT_EQ(VFS_GetProperties(System, &Props), 0);     /* a root has no entry */
}

TEST_F(PackedTest, RecordsArePreOrderNewestFirstWithDataInClosingOrder)
{
    // The files are written in creation order, one at a time. So the data area from byte 24 holds
    // their bytes back to back in the order each file was closed. The directory follows at 24 + 7
    // = 31.
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        PutFile(System, "Header", "HH");
        PutDirectory(System, "Motions");
        PutFile(System, "Motions\\0", "M0");
        PutFile(System, "Body", "BBB");
    });
    /* Data: header, "HH", "M0", "BBB", then the directory. */
    EXPECT_EQ(std::string(Data.begin() + 24, Data.begin() + 31), "HHM0BBB");
    // With no gap, the directory position and the data end are both 31. The end word equals the
    // total size because nothing follows the directory.
    EXPECT_EQ(Word(Data, 12), 31u);
    EXPECT_EQ(Word(Data, 16), 31u);
    EXPECT_EQ(Word(Data, 20), (uint32_t)Data.size());
    // The block size at 31 + 4 counts the whole block from its "DT01" tag to the end of the
    // system.
    EXPECT_EQ(Word(Data, 31 + 4), (uint32_t)Data.size() - 31);

    /* Walk the records: name, then its subtree markers. */
    std::vector<std::string> Order;
    // Each record is a marker word, a name length that includes the terminator, the name, 8 time
    // bytes, three words, then a user-data length and that many bytes. Each sibling list,
    // including the top-level list holding only the root, ends with one 0xFFFFFFFF word. So every
    // leaf is followed by the marker closing its own empty child list.
    size_t                   At = 31 + 8;
    while (At < Data.size()) {
        if (Word(Data, At) == 0xFFFFFFFFu) {
            Order.push_back("-");
            At += 4;
            continue;
        }
        uint32_t NameLength = Word(Data, At + 4);
        // The name is read as a C string from At + 8, which relies on its stored terminator. The
        // root's name is empty with a length of 1.
        Order.push_back(std::string((const char *)&Data[At + 8]));
        At += 8 + NameLength + 8 + 4 + 4 + 4;
        At += 4 + Word(Data, At);
    }
    // Newest first: Body, made last, comes first among the root's children and Header last. Trace:
    // root, Body and its empty list, Motions with child 0 and their two ends, Header and its end,
    // the root's list end, then the top-level end.
    std::vector<std::string> Expected = { "", "Body", "-", "Motions", "0", "-", "-",
                                          "Header", "-", "-", "-" };
    EXPECT_EQ(Order, Expected);
    // The walk must end exactly on the last byte. This shows that the end word, the block size and
    // the record layout all agree.
    EXPECT_EQ(At, Data.size());

    // Reading back checks that the position and size fields in the records point at the right
    // slices of the shared data area.
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    EXPECT_EQ(GetFile(System, "Header"), "HH");
    EXPECT_EQ(GetFile(System, "Motions\\0"), "M0");
    EXPECT_EQ(GetFile(System, "Body"), "BBB");
}

/* ---- Paths ---- */

TEST_F(PackedTest, PathsIgnoreCaseAndRefuseLeadingBackslash)
{
    // The backslash is the only separator here. The "Motions/0" case below shows that a forward
    // slash is just part of a name.
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        PutDirectory(System, "Motions");
        PutFile(System, "Motions\\0", "walk");
    });
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    struct Case {
        const char *Path;
        bool        Exists;
    } Cases[] = {
        { "Motions\\0", true }, { "motions\\0", true }, { "MOTIONS\\0", true },
        { "\\Motions\\0", false }, { "Motions\\1", false }, { "Motions/0", false },
        { "Motions", true }, { "Motions\\", true }, { "", true }, { "Motions\\0\\x", false },
        { "Motion", false }, { "Motionss", false },
    };
    // Lookups ignore case but match whole components, so "Motion" and "Motionss" fail. A trailing
    // backslash and the empty path resolve to a directory and the root. A leading backslash, or a
    // path continuing past a file, is refused.
    for (const Case &C : Cases)
        EXPECT_EQ(VFS_FileExists(System, C.Path), C.Exists ? 1 : 0) << C.Path;
    EXPECT_EQ(GetFile(System, "motions\\0"), "walk");
    EXPECT_EQ(VFS_Open(System, "\\Motions\\0", VFS_MODE_READ), nullptr);
    // A single component one character longer than PACKED_COMPONENT_MAX is refused when opening.
    EXPECT_EQ(VFS_Open(System, std::string(PACKED_COMPONENT_MAX + 1, 'a').c_str(), VFS_MODE_READ), nullptr);

    /* Files and directories open only as what they are. */
    EXPECT_EQ(VFS_Open(System, "Motions", VFS_MODE_READ), nullptr);
    EXPECT_EQ(VFS_Open(System, "Motions\\0", VFS_MODE_DIRECTORY), nullptr);
    // The lookup ignores case, but the properties return the name as stored ("Motions"). Its
    // attributes are exactly VFS_ATTR_DIRECTORY.
    VFSFile *Dir = VFS_Open(System, "MOTIONS", VFS_MODE_READ | VFS_MODE_DIRECTORY);
    ASSERT_NE(Dir, nullptr);
    // An opened directory serves as the root for relative lookups, so "0" resolves inside Motions.
    EXPECT_EQ(GetFile(Dir, "0"), "walk");
    VFSProperties Props;
    ASSERT_EQ(VFS_GetProperties(Dir, &Props), 1);
    EXPECT_STREQ(Props.Name, "Motions");
    EXPECT_EQ(Props.Attributes, VFS_ATTR_DIRECTORY);
    char    Buffer[4];
    int32_t Value;
    // A directory handle holds no bytes, so read, tell and seek all report failure on it.
    EXPECT_EQ(VFS_Read(Dir, Buffer, 1), 0);
    EXPECT_EQ(VFS_Tell(Dir, &Value), 0);
    EXPECT_EQ(VFS_Seek(Dir, 0, VFS_SEEK_SET), 0);
    VFS_Close(Dir);
}

TEST_F(PackedTest, CreatingNeedsTheParentAndANewName)
{
    // Creating inside a missing parent is refused, so the first "Bitmaps\\3" open fails until
    // Bitmaps exists.
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        EXPECT_EQ(VFS_Open(System, "Bitmaps\\3", VFS_MODE_CREATE), nullptr);
        PutDirectory(System, "Bitmaps");
        PutFile(System, "Bitmaps\\3", "bm");
        // Creating over an existing name is refused, even when only the case differs, and so is
        // making an existing directory again.
        EXPECT_EQ(VFS_Open(System, "Bitmaps\\3", VFS_MODE_CREATE), nullptr);
        EXPECT_EQ(VFS_Open(System, "BITMAPS\\3", VFS_MODE_CREATE), nullptr);
        EXPECT_EQ(VFS_Open(System, "Bitmaps", VFS_MODE_CREATE | VFS_MODE_DIRECTORY), nullptr);
        // These are refused too: "a\\b\\c", which would need missing parents; a path through a
        // file; the empty path, which is the root; and a leading backslash.
        EXPECT_EQ(VFS_Open(System, "a\\b\\c", VFS_MODE_CREATE), nullptr);
        EXPECT_EQ(VFS_Open(System, "Bitmaps\\3\\x", VFS_MODE_CREATE), nullptr);  /* inside a file */
        EXPECT_EQ(VFS_Open(System, "", VFS_MODE_CREATE), nullptr);
        EXPECT_EQ(VFS_Open(System, "\\x", VFS_MODE_CREATE), nullptr);
        // Delete and rename both report failure, and the later read shows that "Bitmaps\\3" is
        // still there unchanged.
        EXPECT_EQ(VFS_DeleteFile(System, "Bitmaps\\3"), 0);
        EXPECT_EQ(VFS_RenameFile(System, "Bitmaps\\3", "4"), 0);

        /* Creating through a directory opened inside. */
        VFSFile *Dir = VFS_Open(System, "Bitmaps", VFS_MODE_DIRECTORY);
        ASSERT_NE(Dir, nullptr);
        PutFile(Dir, "4", "four");
        PutDirectory(Dir, "deeper\\");
        PutFile(Dir, "deeper\\5", "five");
        VFS_Close(Dir);
    });
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    EXPECT_EQ(GetFile(System, "Bitmaps\\3"), "bm");
    EXPECT_EQ(GetFile(System, "Bitmaps\\4"), "four");
    EXPECT_EQ(GetFile(System, "bitmaps\\Deeper\\5"), "five");
}

/* ---- Files ---- */

TEST_F(PackedTest, SeekTellAndEndOfFile)
{
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        // The text is 100 letters, 'a' to 'z' repeated, so each position is easy to check.
        VFSFile *File = VFS_Open(System, "hundred", VFS_MODE_CREATE);
        ASSERT_NE(File, nullptr);
        std::string Text;
        for (int K = 0; K < 100; K++)
            Text += (char)('a' + K % 26);
        ASSERT_EQ(VFS_Write(File, Text.data(), 100), 1);
        // Seeking 18 bytes back from the end of 100 bytes gives position 82.
        ASSERT_EQ(VFS_Seek(File, -18, VFS_SEEK_END), 1);
        int32_t Position = 0;
        ASSERT_EQ(VFS_Tell(File, &Position), 1);
        EXPECT_EQ(Position, 82);
        char Tail[18];
        // Reading exactly the remaining 18 bytes sets EOF, and any further read reports 0.
        ASSERT_EQ(VFS_Read(File, Tail, 18), 1);
        EXPECT_EQ(std::string(Tail, 18), Text.substr(82));
        EXPECT_EQ(VFS_EOF(File), 1);
        EXPECT_EQ(VFS_Read(File, Tail, 1), 0);
        // Seeking before the start (100 - 101 = -1) is refused, and so is an unknown origin such
        // as 9.
        EXPECT_EQ(VFS_Seek(File, -101, VFS_SEEK_END), 0);
        EXPECT_EQ(VFS_Seek(File, 0, 9), 0);
        /* Seeking past the end of a created file extends it. */
        ASSERT_EQ(VFS_Seek(File, 10, VFS_SEEK_CURRENT), 1);
        ASSERT_EQ(VFS_Write(File, "!", 1), 1);
        int32_t Size = 0;
        ASSERT_EQ(VFS_Size(File, &Size), 1);
        EXPECT_EQ(Size, 111);
        VFS_Close(File);
    });
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    VFSFile *File = VFS_Open(System, "hundred", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    int32_t Size = 0;
    ASSERT_EQ(VFS_Size(File, &Size), 1);
    EXPECT_EQ(Size, 111);
    // Seeking -1 from the end of 111 bytes lands on 110, which holds the '!' written after the
    // gap.
    ASSERT_EQ(VFS_Seek(File, -1, VFS_SEEK_END), 1);
    char Last = 0;
    ASSERT_EQ(VFS_Read(File, &Last, 1), 1);
    EXPECT_EQ(Last, '!');
    /* A file opened for reading neither grows nor takes writes. */
    EXPECT_EQ(VFS_Seek(File, 1, VFS_SEEK_END), 0);
    EXPECT_EQ(VFS_Seek(File, 112, VFS_SEEK_SET), 0);
    ASSERT_EQ(VFS_Seek(File, 0, VFS_SEEK_SET), 1);
    EXPECT_EQ(VFS_Write(File, "x", 1), 0);
    VFS_Close(File);
}

TEST_F(PackedTest, ReadLineUnscramblesBeforeLooking)
{
    // The null password gives key 0. "aaaaaaaa" gives key 0xFF. "k" has an odd code, so its key is
    // 0x01. Line ends are therefore found only if the bytes are unscrambled before scanning.
    for (const char *Password : { (const char *)nullptr, "aaaaaaaa", "k" }) {
        Bytes Data = MakeSystem(Password, [](VFSFile *System) {
            PutFile(System, "text", "ab\r\ncd\nlast");
            PutFile(System, "one", "x\n");
        });
        VFSFile *Memory = OpenMemory(Data);
        VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, Password, READ_SYSTEM);
        ASSERT_NE(System, nullptr);
        VFSFile *File = VFS_Open(System, "text", VFS_MODE_READ);
        ASSERT_NE(File, nullptr);
        char Line[32];
        // ReadLine turns "\r\n" into a single '\n' and returns the line with its terminator.
        ASSERT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 1);
        EXPECT_STREQ(Line, "ab\n");
        ASSERT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 1);
        EXPECT_STREQ(Line, "cd\n");
        // The fragment "last" has no line end, so ReadLine reports 0. The file is nonetheless at
        // EOF afterwards.
        EXPECT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 0);     /* no line end after "last" */
        EXPECT_EQ(VFS_EOF(File), 1);
        EXPECT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 0);
        VFS_Close(File);

        /* A line that ends with the file, and a carriage return split by the buffer. */
        File = VFS_Open(System, "one", VFS_MODE_READ);
        ASSERT_NE(File, nullptr);
        // A buffer of 3 holds "x", the newline and the terminator exactly, so a line ending at the
        // end of the file still fits.
        ASSERT_EQ(VFS_ReadLine(File, Line, 3), 1);
        EXPECT_STREQ(Line, "x\n");
        VFS_Close(File);
        File = VFS_Open(System, "text", VFS_MODE_READ);
        ASSERT_NE(File, nullptr);
        // With 4 bytes, "ab\r\n" arrives with the carriage return at the buffer's edge. The result
        // is still "ab\n", and the next call starts at "cd".
        ASSERT_EQ(VFS_ReadLine(File, Line, 4), 1);
        EXPECT_STREQ(Line, "ab\n");
        ASSERT_EQ(VFS_ReadLine(File, Line, 4), 1);
        EXPECT_STREQ(Line, "cd\n");
        VFS_Close(File);
        VFS_Close(System);
        VFS_Close(Memory);
    }
}

TEST_F(PackedTest, PropertiesTimesAttributesAndUserData)
{
    // The time is two 32-bit halves, Low and High. The test checks only that they come back
    // unchanged.
    const VFSTime Time = { 0x11223344u, 0x01D00000u };
    Bytes Data = MakeSystem(nullptr, [&](VFSFile *System) {
        PutDirectory(System, "dir");
        VFSFile *File = VFS_Open(System, "dir\\file.dat", VFS_MODE_CREATE);
        ASSERT_NE(File, nullptr);
        ASSERT_EQ(VFS_Write(File, "12345", 5), 1);
        // For a file, attribute values 2 and 3 are refused and VFS_ATTR_READONLY is accepted.
        EXPECT_EQ(VFS_SetAttributes(File, 2), 0);
        EXPECT_EQ(VFS_SetAttributes(File, 3), 0);
        ASSERT_EQ(VFS_SetAttributes(File, VFS_ATTR_READONLY), 1);
        ASSERT_EQ(VFS_SetTime(File, &Time), 1);
        uint8_t     Block[3] = { 7, 8, 9 };
        VFSUserData User     = { Block, 3 };
        ASSERT_EQ(VFS_SetUserData(File, &User), 1);
        // The source block is changed after the call, but the later read still returns 7, 8, 9.
        Block[0] = 0;                               /* the entry keeps a copy */
        // Both calls are refused. The stored size stays 5, as the read-back shows.
        EXPECT_EQ(VFS_SetSize(File, 1), 0);
        EXPECT_EQ(VFS_GetContext(File, Block, 3), 0);
        VFS_Close(File);

        VFSFile *Dir = VFS_Open(System, "dir", VFS_MODE_DIRECTORY);
        ASSERT_NE(Dir, nullptr);
        ASSERT_EQ(VFS_SetAttributes(Dir, VFS_ATTR_READONLY), 1);
        // A directory's attributes can be set to 0 here, yet the finder still reports it with
        // exactly VFS_ATTR_DIRECTORY.
        ASSERT_EQ(VFS_SetAttributes(Dir, 0), 1);    /* the directory bit stays */
        // A null data pointer with a nonzero size is accepted and leaves the directory with no
        // user data (null pointer and size 0) when read back.
        VFSUserData None = { nullptr, 5 };
        ASSERT_EQ(VFS_SetUserData(Dir, &None), 1);
        VFS_Close(Dir);
        EXPECT_EQ(VFS_SetTime(System, &Time), 0);   /* the root has no entry */

        /* No block at all clears what a file had. */
        VFSFile *Cleared = VFS_Open(System, "dir\\cleared", VFS_MODE_CREATE);
        ASSERT_NE(Cleared, nullptr);
        ASSERT_EQ(VFS_SetUserData(Cleared, &User), 1);
        // Passing no block at all succeeds and clears the earlier three bytes. The properties then
        // report a null pointer and size 0, both at once and after reopening.
        EXPECT_EQ(VFS_SetUserData(Cleared, nullptr), 1);
        VFSProperties Props;
        ASSERT_EQ(VFS_GetProperties(Cleared, &Props), 1);
        EXPECT_EQ(Props.UserData.Data, nullptr);
        EXPECT_EQ(Props.UserData.Size, 0);
        VFS_Close(Cleared);
    });
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    // The uppercase lookup finds the entry. The properties report the stored lowercase name, the 5
    // written bytes, read-only, the set time and the copied user bytes.
    VFSFile *File = VFS_Open(System, "DIR\\FILE.DAT", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    VFSProperties Props;
    ASSERT_EQ(VFS_GetProperties(File, &Props), 1);
    EXPECT_STREQ(Props.Name, "file.dat");
    EXPECT_EQ(Props.Size, 5);
    EXPECT_EQ(Props.Attributes, VFS_ATTR_READONLY);
    EXPECT_EQ(Props.Time.Low, Time.Low);
    EXPECT_EQ(Props.Time.High, Time.High);
    ASSERT_EQ(Props.UserData.Size, 3);
    EXPECT_EQ(Bytes((uint8_t *)Props.UserData.Data, (uint8_t *)Props.UserData.Data + 3), Bytes({ 7, 8, 9 }));
    VFS_Close(File);

    VFSFinder *Finder = VFS_FinderCreate(System, "*");
    ASSERT_NE(Finder, nullptr);
    ASSERT_EQ(VFS_FinderNext(Finder), 1);
    ASSERT_EQ(VFS_FinderGetProperties(Finder, &Props), 1);
    EXPECT_STREQ(Props.Name, "dir");
    EXPECT_EQ(Props.Attributes, VFS_ATTR_DIRECTORY);
    EXPECT_EQ(Props.UserData.Data, nullptr);
    EXPECT_EQ(Props.UserData.Size, 0);
    VFS_FinderDestroy(Finder);

    File = VFS_Open(System, "dir\\cleared", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(VFS_GetProperties(File, &Props), 1);
    EXPECT_EQ(Props.UserData.Size, 0);
    VFS_Close(File);
}

/* ---- Scrambling ---- */

TEST_F(PackedTest, KeyTakesTheLowBitOfEachOfTheFirstEightCharacters)
{
    // Bit K of the key is the low bit of password character K, for K below 8. Worked cases: "ba"
    // gives 0x02. "abcdefgh" gives 0x55 from a, c, e, g. "1234567" gives 0x55 from its odd digits.
    // Characters past the eighth are ignored, so "bbbbbbbbaaaa" gives 0.
    struct Case {
        const char *Password;
        uint8_t     Key;
    } Cases[] = {
        { nullptr, 0x00 }, { "", 0x00 }, { "bbbbbbbb", 0x00 }, { "a", 0x01 }, { "ba", 0x02 },
        { "bbbbbbba", 0x80 }, { "abcdefgh", 0x55 }, { "aaaaaaaa", 0xFF },
        { "aaaaaaaaaaaa", 0xFF }, { "bbbbbbbbaaaa", 0x00 }, { "1234567", 0x55 },
    };
    for (const Case &C : Cases) {
        // The length is given explicitly because the text contains a NUL. The 0x00, 0x01 and 0xFF
        // bytes show that every byte value is simply XORed with the key.
        const std::string Plain = std::string("\0\x01\xFFpacked", 9);
        Bytes Data = MakeSystem(C.Password, [&](VFSFile *System) { PutFile(System, "f", Plain); });
        // 33 is the 24-byte header plus the 9 data bytes, which is all the loop below indexes.
        ASSERT_GE(Data.size(), 33u);
        // Only a nonzero key changes the tag to "CF00". A password whose first eight characters
        // all have even codes leaves the system unscrambled.
        EXPECT_EQ(std::string(Data.begin(), Data.begin() + 4), C.Key ? "CF00" : "VF00") << C.Password;
        for (size_t K = 0; K < Plain.size(); K++)
            EXPECT_EQ(Data[24 + K], (uint8_t)(Plain[K] ^ C.Key)) << C.Password;

        /* The right password reads the bytes back; reading never checks it. */
        VFSFile *Memory = OpenMemory(Data);
        VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, C.Password, READ_SYSTEM);
        ASSERT_NE(System, nullptr);
        EXPECT_EQ(GetFile(System, "f"), Plain);
        VFS_Close(System);
        // The system opens at its base's current position, so the base is rewound before the
        // second open.
        ASSERT_EQ(VFS_Seek(Memory, 0, VFS_SEEK_SET), 1);
        // "bbbbbbbb" gives key 0, so the file reads back as the stored scrambled bytes. The open
        // does not reject a wrong password.
        System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, "bbbbbbbb", READ_SYSTEM);
        ASSERT_NE(System, nullptr);
        std::string Raw = GetFile(System, "f");
        EXPECT_EQ(Raw, std::string((const char *)&Data[24], Plain.size()));
        VFS_Close(System);
        VFS_Close(Memory);
    }
}

TEST_F(PackedTest, WritingLeavesTheCallersBytesAlone)
{
    // Every byte is K * 7 taken mod 256, so a changed byte anywhere in the 10,000 would show in
    // the comparison below.
    Bytes Big(10000);
    for (size_t K = 0; K < Big.size(); K++)
        Big[K] = (uint8_t)(K * 7);
    const Bytes Copy = Big;
    Bytes Data = MakeSystem("aaaaaaaa", [&](VFSFile *System) {
        VFSFile *File = VFS_Open(System, "big", VFS_MODE_CREATE);
        ASSERT_NE(File, nullptr);
        ASSERT_EQ(VFS_Write(File, Big.data(), (int32_t)Big.size()), 1);
        VFS_Close(File);
    });
    // Scrambling happens on data going to the base. The caller's buffer must come back unchanged.
    EXPECT_EQ(Big, Copy);
    // With "aaaaaaaa" the key is 0xFF, so each stored byte is the plain byte inverted.
    for (size_t K = 0; K < Big.size(); K++)
        ASSERT_EQ(Data[24 + K], (uint8_t)(Big[K] ^ 0xFF)) << K;
}

/* ---- Headers ---- */

TEST_F(PackedTest, HeaderChecks)
{
    // Each case changes one byte of a valid one-file system. The test records which header bytes
    // the reader rejects and which it ignores.
    const Bytes Good = MakeSystem(nullptr, [](VFSFile *System) { PutFile(System, "f", "abc"); });
    struct Case {
        size_t      At;
        uint8_t     Value;
        bool        Opens;
        const char *What;
    } Cases[] = {
        { 0, 'C', true, "scrambled tag" }, { 0, 'X', false, "tag" }, { 3, '1', false, "tag" },
        { 4, 1, false, "version 1" }, { 5, 1, false, "version 256" },
        { 6, 0xAB, true, "reserved" }, { 7, 0xCD, true, "reserved" },
        { 8, 1, false, "reserved flag 1" }, { 8, 2, true, "reserved flag 2" },
        { 11, 1, true, "reserved flag high" },
    };
    for (const Case &C : Cases) {
        Bytes Data   = Good;
        Data[C.At]   = C.Value;
        VFSFile *Mem = OpenMemory(Data);
        VFSFile *Sys = VFS_OpenSystem(Mem, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
        EXPECT_EQ(Sys != nullptr, C.Opens) << C.What;
        if (Sys) {
            EXPECT_EQ(GetFile(Sys, "f"), "abc");
        }
        VFS_Close(Sys);
        VFS_Close(Mem);
    }
}

TEST_F(PackedTest, ReadingContinuesAfterAReadOnlyClose)
{
    const std::string Before = "LEAD", After = "TAIL";
    /* A system that starts at position 4 of its base, with more data after it. */
    VFSFile *Memory = CreateMemory();
    ASSERT_EQ(VFS_Write(Memory, Before.data(), 4), 1);
    // The base's position is 4 when the system is created, so the system starts after "LEAD".
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
    ASSERT_NE(System, nullptr);
    PutFile(System, "f", "abc");
    VFS_Close(System);
    int32_t End = 0;
    // After the created system closes, the base sits just past the system's last byte. That is
    // where "TAIL" goes.
    ASSERT_EQ(VFS_Tell(Memory, &End), 1);
    ASSERT_EQ(VFS_Write(Memory, After.data(), 4), 1);
    Bytes Whole = MemoryContents(Memory);
    VFS_Close(Memory);
    // The header's end word holds the base position End and the directory word holds 4 + 27. So
    // the stored positions count from the start of the base, not from the start of the system.
    EXPECT_EQ(Word(Whole, 4 + 20), (uint32_t)End);
    EXPECT_EQ(Word(Whole, 4 + 12), 4u + 27u);

    Memory = OpenMemory(Whole);
    char Lead[4];
    // Reading "LEAD" first leaves the base at 4, where the read-only open starts.
    ASSERT_EQ(VFS_Read(Memory, Lead, 4), 1);
    System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
    ASSERT_NE(System, nullptr);
    EXPECT_EQ(GetFile(System, "F"), "abc");
    VFS_Close(System);
    char Tail[4];
    // Closing a system opened for reading leaves the base positioned just after it, so "TAIL" is
    // read next and the base reaches EOF.
    ASSERT_EQ(VFS_Read(Memory, Tail, 4), 1);
    EXPECT_EQ(std::string(Tail, 4), After);
    EXPECT_EQ(VFS_EOF(Memory), 1);
    VFS_Close(Memory);
}

/* ---- The cases the format cannot hold ---- */

TEST_F(PackedTest, OneCreatedFileAtATime)
{
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        VFSFile *First = VFS_Open(System, "first", VFS_MODE_CREATE);
        ASSERT_NE(First, nullptr);
        // While one created file is open, a second create is refused and leaves no entry behind.
        EXPECT_EQ(VFS_Open(System, "second", VFS_MODE_CREATE), nullptr);
        EXPECT_EQ(VFS_FileExists(System, "second"), 0);
        /* A directory holds no data and may still be made. */
        PutDirectory(System, "dir");
        // The first file's bytes still go to the data area after the directory was made. Once it
        // closes, "second" can be created.
        ASSERT_EQ(VFS_Write(First, "11111", 5), 1);
        VFS_Close(First);
        PutFile(System, "second", "22");
    });
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    EXPECT_EQ(GetFile(System, "first"), "11111");
    EXPECT_EQ(GetFile(System, "second"), "22");
}

TEST_F(PackedTest, UpdateNeverGrowsPastTheStoredSize)
{
    // "a" is stored with 4 bytes. Opened for update, it can only be overwritten inside those
    // bytes, because "b" follows it directly.
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        PutFile(System, "a", "aaaa");
        PutFile(System, "b", "bbbb");
        VFSFile *File = VFS_Open(System, "a", VFS_MODE_UPDATE);
        ASSERT_NE(File, nullptr);
        // Writes that would cross the stored size are refused whole and leave the position
        // unchanged. Trace: 5 bytes from 0 fails, "AA" gives position 2, "AAA" would end at 5 and
        // fails, "AA" gives position 4.
        EXPECT_EQ(VFS_Write(File, "AAAAA", 5), 0);
        ASSERT_EQ(VFS_Write(File, "AA", 2), 1);
        EXPECT_EQ(VFS_Write(File, "AAA", 3), 0);
        ASSERT_EQ(VFS_Write(File, "AA", 2), 1);
        // Seeks past 4 bytes are refused. Position 1 is allowed, and "x" there turns "AAAA" into
        // "AxAA".
        EXPECT_EQ(VFS_Seek(File, 1, VFS_SEEK_END), 0);
        EXPECT_EQ(VFS_Seek(File, 5, VFS_SEEK_SET), 0);
        ASSERT_EQ(VFS_Seek(File, 1, VFS_SEEK_SET), 1);
        ASSERT_EQ(VFS_Write(File, "x", 1), 1);
        VFS_Close(File);
        /* Reading a file in a writable system claims no bytes. */
        EXPECT_EQ(GetFile(System, "b"), "bbbb");
        PutFile(System, "c", "cc");
    });
    // After update and read, "c" lands right after "b". The data end is 24 + 10 = 34, so neither
    // action took any extra bytes.
    EXPECT_EQ(std::string(Data.begin() + 24, Data.begin() + 34), "AxAAbbbbcc");
    EXPECT_EQ(Word(Data, 16), 34u);
}

TEST_F(PackedTest, NothingIsWrittenIntoASystemOpenedForReading)
{
    // The base is a writable memory copy, so any refusal below comes from the system's read mode.
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) { PutFile(System, "f", "abc"); });
    /* A writable base, so that only the system can refuse. */
    VFSFile *Memory = CreateMemory();
    ASSERT_EQ(VFS_Write(Memory, Data.data(), (int32_t)Data.size()), 1);
    ASSERT_EQ(VFS_Seek(Memory, 0, VFS_SEEK_SET), 1);
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
    ASSERT_NE(System, nullptr);
    // A system opened for reading refuses to create files or directories and to open a file for
    // update.
    EXPECT_EQ(VFS_Open(System, "new", VFS_MODE_CREATE), nullptr);
    EXPECT_EQ(VFS_Open(System, "newdir", VFS_MODE_CREATE | VFS_MODE_DIRECTORY), nullptr);
    EXPECT_EQ(VFS_Open(System, "f", VFS_MODE_UPDATE), nullptr);
    VFS_Close(System);
    // After the close, the base bytes are identical, so closing wrote nothing.
    EXPECT_EQ(MemoryContents(Memory), Data);
    VFS_Close(Memory);
}

TEST_F(PackedTest, UpdatingAnExistingSystemAddsFiles)
{
    TempDirectory Scratch;
    std::string   Path = Scratch / "update.vfs";
    // A null base with a path opens the system by file name.
    VFSFile *System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr, CREATE_SYSTEM);
    ASSERT_NE(System, nullptr);
    PutFile(System, "old", "old data");
    VFS_Close(System);

    System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr,
                            VFS_MODE_UPDATE | VFS_MODE_DIRECTORY);
    ASSERT_NE(System, nullptr);
    // In a system reopened for update, an existing file cannot be opened for update.
    EXPECT_EQ(VFS_Open(System, "old", VFS_MODE_UPDATE), nullptr);  /* only in a created system */
    // The new data is longer than the old directory block, so the reread confirms the old file and
    // the directory after the new bytes.
    PutFile(System, "new", "new data, longer than the old directory block was");
    VFS_Close(System);

    System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr, READ_SYSTEM);
    ASSERT_NE(System, nullptr);
    EXPECT_EQ(GetFile(System, "old"), "old data");
    EXPECT_EQ(GetFile(System, "new"), "new data, longer than the old directory block was");
    VFS_Close(System);
    Bytes OnDisk = ReadWholeFile(Path);
    // The end word matches the file size, so nothing stale remains after the rewritten directory.
    EXPECT_EQ(Word(OnDisk, 20), (uint32_t)OnDisk.size());
}

/*
 * A system inside a file that is opened for update cannot grow past the
 * file: creating in it puts the new bytes over its directory, which must
 * then still fit behind them.  Whatever would not fit is refused up front
 * (the create, or the write), and the inner system and its files stay.
 * Without room behind the system nothing can be added; with some, what
 * fits is added.
 */
TEST_F(PackedTest, NestedSystemOpenedForUpdateKeepsItsDirectory)
{
    // Each combination runs: 0 or 100 spare bytes after the inner system, crossed with creating a
    // file or a directory as "c".
    for (int32_t Slack : { 0, 100 }) {
        for (uint32_t Added : { (uint32_t)VFS_MODE_CREATE, (uint32_t)CREATE_SYSTEM }) {
            SCOPED_TRACE(testing::Message() << "slack " << Slack << ", mode " << Added);
            Bytes Data = MakeSystem(nullptr, [&](VFSFile *Outer) {
                // The inner system is written into "inner.vfs", followed by Slack padding bytes.
                // "after" is then created in the outer system, so "inner.vfs" cannot grow.
                VFSFile *InnerFile = VFS_Open(Outer, "inner.vfs", VFS_MODE_CREATE);
                ASSERT_NE(InnerFile, nullptr);
                VFSFile *Inner = VFS_OpenSystem(InnerFile, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
                ASSERT_NE(Inner, nullptr);
                PutFile(Inner, "a", "first inner file");
                PutFile(Inner, "b", "second");
                EXPECT_EQ(VFS_Close(Inner), 1);
                std::string Padding((size_t)Slack, '-');
                EXPECT_EQ(VFS_Write(InnerFile, Padding.data(), Slack), 1);
                EXPECT_EQ(VFS_Close(InnerFile), 1);
                PutFile(Outer, "after", "behind the inner system");

                // Reopened for update, "inner.vfs" is limited to its stored size, the inner system
                // plus Slack.
                InnerFile = VFS_Open(Outer, "inner.vfs", VFS_MODE_UPDATE);
                ASSERT_NE(InnerFile, nullptr);
                Inner = VFS_OpenSystem(InnerFile, VFS_TYPE_PACKED, nullptr, nullptr,
                                       VFS_MODE_UPDATE | VFS_MODE_DIRECTORY);
                ASSERT_NE(Inner, nullptr);
                // With no slack nothing can be added, not even a directory. With 100 bytes the
                // create succeeds.
                VFSFile *New = VFS_Open(Inner, "c", Added);
                EXPECT_EQ(New != nullptr, Slack > 0);
                if (New && Added == VFS_MODE_CREATE) {
                    /* 80 bytes fit the room behind the system, but not with the directory after them. */
                    std::string Long(80, 'x');
                    // 80 bytes are refused because the directory has to fit after them inside the
                    // 100. Seeking to 80 is refused for the same reason, while 10 bytes fit.
                    EXPECT_EQ(VFS_Write(New, Long.data(), 80), 0);
                    EXPECT_EQ(VFS_Seek(New, 80, VFS_SEEK_SET), 0);
                    EXPECT_EQ(VFS_Write(New, "0123456789", 10), 1);
                    uint8_t     Block[100] = {};
                    VFSUserData User       = { Block, 100 };
                    // A user block of 100 bytes would enlarge the directory past the room, so it
                    // is refused. A 4-byte block fits.
                    EXPECT_EQ(VFS_SetUserData(New, &User), 0);
                    User.Size = 4;
                    EXPECT_EQ(VFS_SetUserData(New, &User), 1);
                    // The close reports 0 because earlier writes on this file were refused, even
                    // though the file is released.
                    EXPECT_EQ(VFS_Close(New), 0);                       /* a write was refused */
                } else if (New) {
                    EXPECT_EQ(VFS_Close(New), 1);
                }
                EXPECT_EQ(VFS_FileExists(Inner, "c"), Slack > 0);
                // Whether or not "c" was added, the existing inner files must still read back.
                EXPECT_EQ(GetFile(Inner, "a"), "first inner file");
                EXPECT_EQ(VFS_Close(Inner), 1);
                EXPECT_EQ(VFS_Close(InnerFile), 1);
            });
            // After the outer system closes, the inner system must reopen with "a" and "b", and
            // with "c" only when there was slack.
            PackedReader Read(Data);
            ASSERT_NE(Read.System, nullptr);
            EXPECT_EQ(GetFile(Read.System, "after"), "behind the inner system");
            VFSFile *InnerFile = VFS_Open(Read.System, "inner.vfs", VFS_MODE_READ);
            ASSERT_NE(InnerFile, nullptr);
            VFSFile *Inner = VFS_OpenSystem(InnerFile, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
            ASSERT_NE(Inner, nullptr) << "the inner system was destroyed";
            EXPECT_EQ(GetFile(Inner, "a"), "first inner file");
            EXPECT_EQ(GetFile(Inner, "b"), "second");
            EXPECT_EQ(VFS_FileExists(Inner, "c"), Slack > 0);
            if (Slack > 0 && Added == VFS_MODE_CREATE) {
                EXPECT_EQ(GetFile(Inner, "c"), "0123456789");
            }
            VFS_Close(Inner);
            VFS_Close(InnerFile);
        }
    }
}

/* Updating a system on a base that grows (a memory file of its own) still adds files. */
TEST_F(PackedTest, SystemOpenedForUpdateOnAGrowingBaseAddsFiles)
{
    // The old system is copied into a fresh memory file that can grow past its end.
    Bytes    Data   = MakeSystem(nullptr, [](VFSFile *System) { PutFile(System, "old", "old bytes"); });
    VFSFile *Memory = CreateMemory();
    ASSERT_EQ(VFS_Write(Memory, Data.data(), (int32_t)Data.size()), 1);
    ASSERT_EQ(VFS_Seek(Memory, 0, VFS_SEEK_SET), 1);
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, VFS_MODE_UPDATE | VFS_MODE_DIRECTORY);
    ASSERT_NE(System, nullptr);
    // The new file's bytes land where the old directory was, and a rebuilt directory follows them.
    PutFile(System, "new", "new bytes over the old directory");
    EXPECT_EQ(VFS_Close(System), 1);
    Bytes Updated = MemoryContents(Memory);
    VFS_Close(Memory);
    PackedReader Read(Updated);
    ASSERT_NE(Read.System, nullptr);
    EXPECT_EQ(GetFile(Read.System, "old"), "old bytes");
    EXPECT_EQ(GetFile(Read.System, "new"), "new bytes over the old directory");
}

/*
 * Closing answers whether everything written reached the file: a directory
 * that does not fit the base, or a write the disk refused, makes it 0; the
 * file is released all the same.
 */
TEST_F(PackedTest, ClosingReportsWhatCouldNotBeWritten)
{
    /* A new system laid over a file opened for update: its data fits, its directory does not. */
    Bytes Data = MakeSystem(nullptr, [](VFSFile *Outer) {
        // "slot" is 40 bytes. The inner system's 24-byte header plus 10 data bytes is 34 and fits,
        // but its directory does not.
        PutFile(Outer, "slot", std::string(40, '.'));
        VFSFile *Slot = VFS_Open(Outer, "slot", VFS_MODE_UPDATE);
        ASSERT_NE(Slot, nullptr);
        VFSFile *Inner = VFS_OpenSystem(Slot, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
        ASSERT_NE(Inner, nullptr);
        PutFile(Inner, "f", "0123456789");
        // Both closes report 0. The directory write failed through Slot, and Slot counts that
        // failed write in its own close result.
        EXPECT_EQ(VFS_Close(Inner), 0);
        EXPECT_EQ(VFS_Close(Slot), 0);              /* the directory's write went through it */
        // The outer system stays usable after the failed inner close.
        PutFile(Outer, "later", "still written");
    });
    PackedReader Read(Data);
    ASSERT_NE(Read.System, nullptr);
    EXPECT_EQ(GetFile(Read.System, "later"), "still written");

    /* A full disk: the write fails, and so does the close of the system by name. */
    if (access("/dev/full", W_OK) == 0) {
        VFSFile *Full = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, "/dev/full", nullptr, CREATE_SYSTEM);
        ASSERT_NE(Full, nullptr);
        VFSFile *File = VFS_Open(Full, "f", VFS_MODE_CREATE);
        ASSERT_NE(File, nullptr);
        EXPECT_EQ(VFS_Write(File, "abc", 3), 0);
        EXPECT_EQ(VFS_Close(File), 0);
        EXPECT_EQ(VFS_Close(Full), 0);
    }

    /* Everything fine: 1. */
    VFSFile *Memory = CreateMemory();
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
    ASSERT_NE(System, nullptr);
    VFSFile *File = VFS_Open(System, "f", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(VFS_Write(File, "abc", 3), 1);
    EXPECT_EQ(VFS_Close(File), 1);
    EXPECT_EQ(VFS_Close(System), 1);
    EXPECT_EQ(VFS_Close(Memory), 1);
    // Closing a null handle reports 0.
    EXPECT_EQ(VFS_Close(nullptr), 0);
}

/* ---- Finders ---- */

TEST_F(PackedTest, FindersMatchNameAndExtension)
{
    // Eight entries are created in order, so the finder's newest-first order runs from Motions
    // back to Header.
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        PutFile(System, "Header", "h");
        PutFile(System, "a.txt", "a");
        PutFile(System, "b.TXT", "b");
        PutFile(System, "c.bin", "c");
        PutFile(System, "d.tar.gz", "d");
        PutDirectory(System, "Motions");
        PutFile(System, "Motions\\0", "0");
        PutFile(System, "Motions\\1", "1");
    });
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    struct Case {
        const char              *Pattern;
        std::vector<std::string> Names;     /* in list order: newest first */
    } Cases[] = {
        { "*.*", { "Motions", "d.tar.gz", "c.bin", "b.TXT", "a.txt", "Header" } },
        { "*", { "Motions", "Header" } },
        { "*.txt", { "a.txt" } },
        { "*.TXT", { "b.TXT" } },
        { "?.*", { "c.bin", "b.TXT", "a.txt" } },
        { "*.gz", { "d.tar.gz" } },
        { "d.tar.*", { "d.tar.gz" } },
        { "H*r", { "Header" } },
        { "header", {} },
        { "Motions\\*", { "1", "0" } },
        { "motions\\?", { "1", "0" } },
        { "Motions\\*.*", { "1", "0" } },
        { "a.txt\\*", {} },
    };
    for (const Case &C : Cases) {
        VFSFinder *Finder = VFS_FinderCreate(System, C.Pattern);
        ASSERT_NE(Finder, nullptr) << C.Pattern;
        std::vector<std::string> Names;
        VFSProperties            Props;
        // Properties are available only between a successful Next and the end of the list. Before
        // the first Next and after the last, the call reports 0.
        EXPECT_EQ(VFS_FinderGetProperties(Finder, &Props), 0);
        while (VFS_FinderNext(Finder)) {
            ASSERT_EQ(VFS_FinderGetProperties(Finder, &Props), 1);
            Names.push_back(Props.Name);
        }
        EXPECT_EQ(VFS_FinderGetProperties(Finder, &Props), 0);
        VFS_FinderDestroy(Finder);
        EXPECT_EQ(Names, C.Names) << C.Pattern;
    }
    // A leading backslash or a missing directory makes creation fail. A file handle cannot host a
    // finder, and the empty path does not exist inside a file.
    EXPECT_EQ(VFS_FinderCreate(System, "\\*"), nullptr);
    EXPECT_EQ(VFS_FinderCreate(System, "Missing\\*"), nullptr);
    VFSFile *File = VFS_Open(System, "a.txt", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(VFS_FinderCreate(File, "*"), nullptr);
    EXPECT_EQ(VFS_FileExists(File, ""), 0);
    VFS_Close(File);
}

/* ---- Nesting ---- */

TEST_F(PackedTest, SystemsNestInFilesOfSystemsInMemory)
{
    VFSFile *Memory = CreateMemory();
    // Three levels are built: the outer system in memory, a scrambled system in its file "Body",
    // and an unscrambled one in "Bitmaps\\0" inside Body.
    VFSFile *Outer  = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
    ASSERT_NE(Outer, nullptr);
    PutFile(Outer, "Header", "outer header");
    VFSFile *BodyFile = VFS_Open(Outer, "Body", VFS_MODE_CREATE);
    ASSERT_NE(BodyFile, nullptr);
    VFSFile *Body = VFS_OpenSystem(BodyFile, VFS_TYPE_PACKED, nullptr, "aaaaaaaa", CREATE_SYSTEM);
    ASSERT_NE(Body, nullptr);
    PutFile(Body, "Geometry", "triangles");
    PutDirectory(Body, "Bitmaps");
    VFSFile *DeepFile = VFS_Open(Body, "Bitmaps\\0", VFS_MODE_CREATE);
    ASSERT_NE(DeepFile, nullptr);
    VFSFile *Deep = VFS_OpenSystem(DeepFile, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
    ASSERT_NE(Deep, nullptr);
    PutFile(Deep, "pixels", "three levels down");
    // The handles close innermost first. Each closing system writes its directory through the file
    // that holds it.
    VFS_Close(Deep);
    VFS_Close(DeepFile);
    VFS_Close(Body);
    VFS_Close(BodyFile);
    // "Trailer" is created only after BodyFile is closed, because only one created file may be
    // open at a time.
    PutFile(Outer, "Trailer", "after the body");
    VFS_Close(Outer);
    Bytes Data = MemoryContents(Memory);
    VFS_Close(Memory);

    Memory = OpenMemory(Data);
    Outer  = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
    ASSERT_NE(Outer, nullptr);
    BodyFile = VFS_Open(Outer, "body", VFS_MODE_READ);
    ASSERT_NE(BodyFile, nullptr);
    // Body was written with "aaaaaaaa", so it is read back with the same password. The files
    // around it need none.
    Body = VFS_OpenSystem(BodyFile, VFS_TYPE_PACKED, nullptr, "aaaaaaaa", READ_SYSTEM);
    ASSERT_NE(Body, nullptr);
    EXPECT_EQ(GetFile(Body, "Geometry"), "triangles");
    DeepFile = VFS_Open(Body, "BITMAPS\\0", VFS_MODE_READ);
    ASSERT_NE(DeepFile, nullptr);
    Deep = VFS_OpenSystem(DeepFile, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
    ASSERT_NE(Deep, nullptr);
    EXPECT_EQ(GetFile(Deep, "pixels"), "three levels down");
    VFS_Close(Deep);
    // After the deepest system closes, its file is at EOF, so the system covered the whole file.
    EXPECT_EQ(VFS_EOF(DeepFile), 1);
    VFS_Close(DeepFile);
    VFS_Close(Body);
    VFS_Close(BodyFile);
    EXPECT_EQ(GetFile(Outer, "Header"), "outer header");
    EXPECT_EQ(GetFile(Outer, "Trailer"), "after the body");
    VFS_Close(Outer);
    VFS_Close(Memory);
}

/* ---- Random trees through every way of opening ---- */

struct TreeItem {
    // Path uses backslashes and the original case. Data is empty for directories.
    std::string Path;
    bool        Directory;
    Bytes       Data;
};

/* Directories before their contents; names unique in a directory without regard to case. */
std::vector<TreeItem> RandomTree(unsigned Seed)
{
    // The tree is fixed by the seed. Of 60 attempts, those repeating an existing path (ignoring
    // case) are skipped, so fewer than 60 items may result.
    std::mt19937          Random(Seed);
    std::vector<TreeItem> Items;
    std::vector<std::string> Dirs = { "" };
    std::set<std::string>    Taken;
    const char *Extensions[] = { "", ".txt", ".bin", ".act", ".tar.gz" };

    for (int K = 0; K < 60; K++) {
        // Parents come only from directories already made, which keeps directories before their
        // contents.
        std::string Parent = Dirs[Random() % Dirs.size()];
        // A parent four backslashes deep is replaced by the root, so paths never go below five
        // components.
        if (std::count(Parent.begin(), Parent.end(), '\\') >= 4)
            Parent = "";
        std::string Name;
        // Names are 1 to 12 letters of random case. One in four items is a directory, and only
        // files get one of the extensions, including the empty one.
        int Length = 1 + (int)(Random() % 12);
        for (int C = 0; C < Length; C++)
            Name += (char)((Random() % 2 ? 'a' : 'A') + Random() % 26);
        bool Directory = Random() % 4 == 0;
        if (!Directory)
            Name += Extensions[Random() % 5];
        std::string Path = Parent.empty() ? Name : Parent + "\\" + Name;
        std::string Key  = Path;
        for (char &C : Key)
            C = (char)tolower((unsigned char)C);
        if (!Taken.insert(Key).second)
            continue;
        TreeItem Item = { Path, Directory, {} };
        if (Directory) {
            Dirs.push_back(Path);
        } else {
            // One in five files is empty. The rest are under 3000 bytes, except attempt 7, which
            // becomes 70000 bytes if it makes a file.
            size_t Size = Random() % 5 == 0 ? 0 : Random() % 3000;
            if (K == 7)
                Size = 70000;       /* more than one scrambling chunk */
            Item.Data.resize(Size);
            for (uint8_t &B : Item.Data)
                B = (uint8_t)Random();
        }
        Items.push_back(Item);
    }
    return Items;
}

void WriteTree(VFSFile *System, const std::vector<TreeItem> &Items)
{
    // The fixed seed makes the split into pieces repeat across runs.
    std::mt19937 Random(99);
    for (const TreeItem &Item : Items) {
        if (Item.Directory) {
            PutDirectory(System, Item.Path.c_str());
            continue;
        }
        VFSFile *File = VFS_Open(System, Item.Path.c_str(), VFS_MODE_CREATE);
        ASSERT_NE(File, nullptr) << Item.Path;
        /* In pieces of random sizes, some empty. */
        size_t Done = 0;
        while (Done < Item.Data.size()) {
            // Pieces are 0 to 3999 bytes, so zero-length writes occur and must still report 1.
            // Empty files get no write at all.
            size_t Piece = std::min(Item.Data.size() - Done, (size_t)(Random() % 4000));
            ASSERT_EQ(VFS_Write(File, Item.Data.data() + Done, (int32_t)Piece), 1);
            Done += Piece;
        }
        VFS_Close(File);
    }
}

// Lowercases the path so CheckTree can look up each item by a path with a different case.
std::string Lower(std::string Text)
{
    for (char &C : Text)
        C = (char)tolower((unsigned char)C);
    return Text;
}

/* Every path below Dir found by finders: path -> properties. */
void FindAll(VFSFile *Dir, const std::string &Prefix, std::map<std::string, VFSProperties> &Found)
{
    // Names are collected and the finder destroyed before descending, so no finder is held while
    // subdirectories are opened. Recursion depth follows the tree depth, at most five levels for
    // RandomTree.
    VFSFinder *Finder = VFS_FinderCreate(Dir, "*.*");
    ASSERT_NE(Finder, nullptr);
    std::vector<std::string> Subdirectories;
    while (VFS_FinderNext(Finder)) {
        VFSProperties Props;
        ASSERT_EQ(VFS_FinderGetProperties(Finder, &Props), 1);
        std::string Path = Prefix.empty() ? Props.Name : Prefix + "\\" + Props.Name;
        // Keys use the names the finder returns. CheckTree's exact path match therefore also
        // checks that the original case was stored.
        Found[Path] = Props;
        if (Props.Attributes & VFS_ATTR_DIRECTORY)
            Subdirectories.push_back(Props.Name);
    }
    VFS_FinderDestroy(Finder);
    for (const std::string &Name : Subdirectories) {
        VFSFile *Sub = VFS_Open(Dir, Name.c_str(), VFS_MODE_READ | VFS_MODE_DIRECTORY);
        ASSERT_NE(Sub, nullptr) << Name;
        FindAll(Sub, Prefix.empty() ? Name : Prefix + "\\" + Name, Found);
        VFS_Close(Sub);
    }
}

void CheckTree(VFSFile *System, const std::vector<TreeItem> &Items)
{
    for (const TreeItem &Item : Items) {
        // Existence is checked through the lowercased path, and contents through the original one.
        EXPECT_EQ(VFS_FileExists(System, Lower(Item.Path).c_str()), 1) << Item.Path;
        if (Item.Directory)
            continue;
        VFSFile *File = VFS_Open(System, Item.Path.c_str(), VFS_MODE_READ);
        ASSERT_NE(File, nullptr) << Item.Path;
        Bytes   Back(Item.Data.size());
        int32_t Size = -1;
        ASSERT_EQ(VFS_Size(File, &Size), 1);
        EXPECT_EQ(Size, (int32_t)Item.Data.size());
        // Reading exactly Size bytes must succeed and then leave the file at EOF.
        ASSERT_EQ(VFS_Read(File, Back.data(), (int32_t)Back.size()), 1) << Item.Path;
        EXPECT_EQ(VFS_EOF(File), 1);
        EXPECT_TRUE(Back == Item.Data) << Item.Path;
        VFS_Close(File);
    }
    std::map<std::string, VFSProperties> Found;
    FindAll(System, "", Found);
    // The count check rules out extra entries. The loop rules out missing ones and checks each
    // kind and size, with 0 for directories.
    ASSERT_EQ(Found.size(), Items.size());
    for (const TreeItem &Item : Items) {
        ASSERT_EQ(Found.count(Item.Path), 1u) << Item.Path;
        const VFSProperties &Props = Found[Item.Path];
        EXPECT_EQ(Props.Attributes, Item.Directory ? VFS_ATTR_DIRECTORY : 0u) << Item.Path;
        EXPECT_EQ(Props.Size, Item.Directory ? 0 : (int32_t)Item.Data.size()) << Item.Path;
    }
}

class RoundTrip : public ::testing::TestWithParam<const char *> {
protected:
    void TearDown() override { VFS_ReleaseRegistry(); }
    // An empty parameter means no password.
    const char *Password() const { return GetParam()[0] ? GetParam() : nullptr; }
};

TEST_P(RoundTrip, MemoryBase)
{
    // A memory base, written by MakeSystem and read back from its bytes.
    std::vector<TreeItem> Items = RandomTree(2024);
    Bytes Data = MakeSystem(Password(), [&](VFSFile *System) { WriteTree(System, Items); });
    VFSFile *Memory = OpenMemory(Data);
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, Password(), READ_SYSTEM);
    ASSERT_NE(System, nullptr);
    CheckTree(System, Items);
    VFS_Close(System);
    VFS_Close(Memory);
}

TEST_P(RoundTrip, DiskByName)
{
    TempDirectory         Scratch;
    std::string           Path  = Scratch / "tree.vfs";
    std::vector<TreeItem> Items = RandomTree(7);
    // The system is created and read by file name, with no base handle.
    VFSFile *System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), Password(), CREATE_SYSTEM);
    ASSERT_NE(System, nullptr);
    WriteTree(System, Items);
    VFS_Close(System);

    System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), Password(), READ_SYSTEM);
    ASSERT_NE(System, nullptr);
    CheckTree(System, Items);
    VFS_Close(System);
}

TEST_P(RoundTrip, CallersDiskFileAfterOtherData)
{
    TempDirectory         Scratch;
    std::vector<TreeItem> Items = RandomTree(31337);
    VFSFile *Dir = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Scratch.Path().c_str(), nullptr,
                                  VFS_MODE_DIRECTORY);
    ASSERT_NE(Dir, nullptr);
    VFSFile *Base = VFS_Open(Dir, "mixed.dat", VFS_MODE_CREATE);
    ASSERT_NE(Base, nullptr);
    // The system starts after a text line in the caller's own disk file. After closing, the base
    // position lets a trailing line follow the system.
    ASSERT_EQ(VFS_Print(Base, "leading text\n"), 1);
    VFSFile *System = VFS_OpenSystem(Base, VFS_TYPE_PACKED, nullptr, Password(), CREATE_SYSTEM);
    ASSERT_NE(System, nullptr);
    WriteTree(System, Items);
    VFS_Close(System);
    ASSERT_EQ(VFS_Print(Base, "trailing text\n"), 1);
    VFS_Close(Base);

    Base = VFS_Open(Dir, "mixed.dat", VFS_MODE_READ);
    ASSERT_NE(Base, nullptr);
    char Line[64];
    // Reading the leading line leaves the base at the system's start, which is where the read-only
    // open begins.
    ASSERT_EQ(VFS_ReadLine(Base, Line, sizeof(Line)), 1);
    EXPECT_STREQ(Line, "leading text\n");
    System = VFS_OpenSystem(Base, VFS_TYPE_PACKED, nullptr, Password(), READ_SYSTEM);
    ASSERT_NE(System, nullptr);
    CheckTree(System, Items);
    VFS_Close(System);
    // Closing the system leaves the base just after it, so the next line is the trailing text.
    ASSERT_EQ(VFS_ReadLine(Base, Line, sizeof(Line)), 1);
    EXPECT_STREQ(Line, "trailing text\n");
    VFS_Close(Base);
    VFS_Close(Dir);
}

TEST_P(RoundTrip, InsideAnotherPackedFile)
{
    std::vector<TreeItem> Items = RandomTree(5);
    Bytes Data = MakeSystem(nullptr, [&](VFSFile *Outer) {
        PutFile(Outer, "before", "b");
        VFSFile *Inner = VFS_Open(Outer, "inner", VFS_MODE_CREATE);
        ASSERT_NE(Inner, nullptr);
        // The tree lives in a file of an unscrambled outer system. Only the inner system uses the
        // parameter's password.
        VFSFile *System = VFS_OpenSystem(Inner, VFS_TYPE_PACKED, nullptr, Password(), CREATE_SYSTEM);
        ASSERT_NE(System, nullptr);
        WriteTree(System, Items);
        VFS_Close(System);
        VFS_Close(Inner);
        PutFile(Outer, "after", "a");
    });
    VFSFile *Memory = OpenMemory(Data);
    VFSFile *Outer  = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
    ASSERT_NE(Outer, nullptr);
    VFSFile *Inner = VFS_Open(Outer, "inner", VFS_MODE_READ);
    ASSERT_NE(Inner, nullptr);
    VFSFile *System = VFS_OpenSystem(Inner, VFS_TYPE_PACKED, nullptr, Password(), READ_SYSTEM);
    ASSERT_NE(System, nullptr);
    CheckTree(System, Items);
    VFS_Close(System);
    VFS_Close(Inner);
    // "after" still reads back, so the nested system stayed within "inner".
    EXPECT_EQ(GetFile(Outer, "after"), "a");
    VFS_Close(Outer);
    VFS_Close(Memory);
}

// The two runs are named Plain and WithPassword after whether the parameter string is empty.
INSTANTIATE_TEST_SUITE_P(Passwords, RoundTrip, ::testing::Values("", "Secret99"),
                         [](const ::testing::TestParamInfo<const char *> &Info) {
                             return std::string(Info.param[0] ? "WithPassword" : "Plain");
                         });

/* ---- Damaged input ---- */

/* Opens Data as a system; if it opens, walks and reads everything. */
bool OpensAndWalks(const Bytes &Data)
{
    // Returns whether the damaged bytes opened as a system. If they did, it visits every entry and
    // reads every file, ignoring the results, so crashes show up.
    VFSFile *Memory = OpenMemory(Data);
    if (!Memory)
        return false;
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
    if (System) {
        std::map<std::string, VFSProperties> Found;
        FindAll(System, "", Found);
        for (const auto &Entry : Found) {
            VFSFile *File = VFS_Open(System, Entry.first.c_str(), VFS_MODE_READ);
            if (File) {
                // A size read from damaged data can be negative, so it is clamped to 0 before it
                // sizes the buffer.
                Bytes Back((size_t)std::max(0, Entry.second.Size));
                VFS_Read(File, Back.data(), (int32_t)Back.size());
                VFS_Close(File);
            }
        }
        VFS_Close(System);
    }
    VFS_Close(Memory);
    return System != nullptr;
}

// The data area holds "abc" then "defg" at 24..31. Directory "d" is newer than "f", so it comes
// first among the root's children. "d\\g" carries a 2-byte user block.
Bytes SmallSystem()
{
    return MakeSystem(nullptr, [](VFSFile *System) {
        PutFile(System, "f", "abc");
        PutDirectory(System, "d");
        PutFile(System, "d\\g", "defg");
        // The user block is set through a file opened for reading inside a created system. Neither
        // result is checked.
        VFSFile     *File = VFS_Open(System, "d\\g", VFS_MODE_READ);
        uint8_t      Block[2] = { 1, 2 };
        VFSUserData  User = { Block, 2 };
        VFS_SetUserData(File, &User);
        VFS_Close(File);
    });
}

TEST_F(PackedTest, TruncatedSystemsAreRefused)
{
    const Bytes Good = SmallSystem();
    ASSERT_TRUE(OpensAndWalks(Good));
    // Every proper prefix, down to zero bytes, must be refused.
    for (size_t Length = 0; Length < Good.size(); Length++)
        EXPECT_FALSE(OpensAndWalks(Bytes(Good.begin(), Good.begin() + Length))) << Length;
}

TEST_F(PackedTest, BitFlipsAreRefusedOrReadSafely)
{
    const Bytes Good = SmallSystem();
    int         Refused = 0;
    // All 8 flips of every byte are tried. Each flip must be refused, or walked and read without
    // crashing.
    for (size_t At = 0; At < Good.size(); At++) {
        for (int Bit = 0; Bit < 8; Bit++) {
            Bytes Data = Good;
            Data[At] ^= (uint8_t)(1u << Bit);
            bool Opened = OpensAndWalks(Data);
            Refused += !Opened;
            /* Every structural header byte is checked. */
            bool Structural = At < 6 || (At >= 12 && At < 24) || (At >= 31 && At < 39);
            if (Structural) {
                EXPECT_FALSE(Opened) << "byte " << At << " bit " << Bit;
            }
        }
    }
    // At least 201 of the flips in the whole system must be refused.
    EXPECT_GT(Refused, 200);
}

TEST_F(PackedTest, OversizedFieldsAreRefused)
{
    const Bytes Good = SmallSystem();
    /* Layout: header, "abcdefg" data (24..31), "DT01" at 31, root record at 39. */
    ASSERT_EQ(Word(Good, 12), 31u);
    // The root starts after the 8-byte block header, at 31 + 8 = 39. Its name-length word follows
    // the marker.
    const size_t Root = 39, RootName = Root + 4;
    // 39 plus the root's 33 bytes (4 + 4 + 1 + 8 + 4 × 4) gives 72. The root has no user data, so
    // "d" starts there.
    const size_t First = Root + 4 + 4 + 1 + 8 + 4 + 4 + 4 + 4;   /* the root's first child: "d" */
    ASSERT_EQ(std::string((const char *)&Good[First + 8]), "d");
    // "d" has a 2-byte name and no user data, so its record is 34 bytes and G = 106. Its child "g"
    // follows directly in pre-order.
    const size_t G = First + 4 + 4 + 2 + 8 + 4 + 4 + 4 + 4;      /* "d\\g" */
    ASSERT_EQ(std::string((const char *)&Good[G + 8]), "g");
    // Past g's marker, name length, 2-byte name, time and attributes, the size word is at 128.
    // Position is at 132 and the user-data length at 136.
    const size_t GSize = G + 8 + 2 + 8 + 4, GPosition = GSize + 4, GUser = GPosition + 4;
    struct Case {
        size_t      At;
        uint32_t    Value;
        const char *What;
    } Cases[] = {
        { 12, 0x7FFFFFF0u, "directory position" }, { 16, 0x7FFFFFF0u, "data end" },
        { 16, 3, "data end inside the header" }, { 20, 0xFFFFFFFFu, "end position" },
        { 35, 0x7FFFFFFFu, "block size" }, { 35, 4, "block size below its header" },
        { 35, 200, "block size past the end" },
        { RootName, 0xFFFFFFF0u, "name length" }, { RootName, 0, "empty name length" },
        { GSize, 0x7FFFFFFFu, "file size" }, { GSize, 0x80000000u, "negative file size" },
        { GPosition, 0x7FFFFFF0u, "file position" }, { GPosition, 3, "file in the header" },
        { GUser, 0x7FFFFFFFu, "user data length" }, { GUser, 0xFFFFFFFFu, "negative user data" },
    };
    // Each case replaces one word in a fresh copy. Any value that points outside the system, or
    // overlaps the header, must make the open or the walk fail.
    for (const Case &C : Cases) {
        Bytes Data = Good;
        SetWord(Data, C.At, C.Value);
        EXPECT_FALSE(OpensAndWalks(Data)) << C.What;
    }

    /* Bytes after the system are no harm. */
    Bytes Longer = Good;
    // 1000 extra bytes after the end still open.
    Longer.resize(Good.size() + 1000, 0xEE);
    EXPECT_TRUE(OpensAndWalks(Longer));

    /* A name without its terminator. */
    Bytes Data = Good;
    // Offset G + 9 is g's terminator. With 'x' there, the 2-byte name has no NUL and must be
    // refused.
    Data[G + 8 + 1] = 'x';
    EXPECT_FALSE(OpensAndWalks(Data));
}

TEST_F(PackedTest, DeepAndWideTreesStayOffTheStack)
{
    /* 20,000 nested directories: every walk is a loop. */
    Bytes Data = MakeSystem(nullptr, [](VFSFile *System) {
        // Dirs[0] is the system itself. Each new "d" is created through the previous directory
        // handle, and all of them stay open until the leaf is written.
        std::vector<VFSFile *> Dirs = { System };
        for (int K = 0; K < 20000; K++) {
            VFSFile *Next = VFS_Open(Dirs.back(), "d", VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
            ASSERT_NE(Next, nullptr);
            Dirs.push_back(Next);
        }
        PutFile(Dirs.back(), "leaf", "deep");
        /* Files inside a system close before it. */
        while (Dirs.size() > 1) {
            // Closing stops at index 1, because MakeSystem closes the system itself.
            VFS_Close(Dirs.back());
            Dirs.pop_back();
        }
    });
    PackedReader Read(Data);
    VFSFile *System = Read.System;
    ASSERT_NE(System, nullptr);
    // "d" plus 19,999 "\\d" gives the 20,000 components down to the leaf.
    std::string Path = "d";
    for (int K = 1; K < 20000; K++)
        Path += "\\d";
    // "LEAF" finds "leaf" because the lookup ignores case at every level, even this deep.
    EXPECT_EQ(VFS_FileExists(System, (Path + "\\LEAF").c_str()), 1);
    EXPECT_EQ(GetFile(System, (Path + "\\leaf").c_str()), "deep");
}

} // namespace
