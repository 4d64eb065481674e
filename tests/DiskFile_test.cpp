/*
 * The disk file system on real scratch directories, and search lists
 * across disk directories.
 */
#include "VFile/VFile.h"
#include "VFile/DiskSystem.h"

#include "VFileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// Each test opens its own scratch directory as a disk system root in read and directory mode.
// Files are opened relative to that root.
class DiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Scratch.Path().empty());
        Root = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Scratch.Path().c_str(), nullptr,
                              VFS_MODE_READ | VFS_MODE_DIRECTORY);
        ASSERT_NE(Root, nullptr);
    }
    // The root is closed before the registry is released.
    void TearDown() override
    {
        VFS_Close(Root);
        VFS_ReleaseRegistry();
    }

    // Names are relative to Root and may use backslash or slash as separator.
    VFSFile *OpenIn(const char *Name, uint32_t Mode) { return VFS_Open(Root, Name, Mode); }

    TempDirectory Scratch;
    VFSFile      *Root = nullptr;
};

TEST_F(DiskTest, CreatesWritesAndReadsBack)
{
    VFSFile *File = OpenIn("hello.txt", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    // A file opened through a system reports that system as its container.
    EXPECT_EQ(VFS_GetContainer(File), Root);
    ASSERT_EQ(VFS_Write(File, "Hello, disk", 11), 1);
    // Print formats like printf and appends at the position, so 11 bytes plus " 42" makes 14.
    ASSERT_EQ(VFS_Print(File, " %d", 42), 1);
    VFS_Close(File);
    Bytes OnDisk = ReadWholeFile(Scratch / "hello.txt");
    EXPECT_EQ(std::string(OnDisk.begin(), OnDisk.end()), "Hello, disk 42");

    File = OpenIn("hello.txt", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(VFS_Write(File, "x", 1), 0);    /* opened for reading */
    int32_t Size = 0;
    ASSERT_EQ(VFS_Size(File, &Size), 1);
    EXPECT_EQ(Size, 14);
    ASSERT_EQ(VFS_Seek(File, 7, VFS_SEEK_SET), 1);
    EXPECT_EQ(ReadAll(File), "disk 42");
    EXPECT_EQ(VFS_EOF(File), 1);
    // Counting from the end, -2 lands at 12, and -3 from there lands at 9. A further -10 would
    // give -1 and is refused, as is the unknown whence value 7.
    ASSERT_EQ(VFS_Seek(File, -2, VFS_SEEK_END), 1);
    ASSERT_EQ(VFS_Seek(File, -3, VFS_SEEK_CURRENT), 1);
    int32_t Position = 0;
    ASSERT_EQ(VFS_Tell(File, &Position), 1);
    EXPECT_EQ(Position, 9);
    EXPECT_EQ(VFS_Seek(File, -10, VFS_SEEK_CURRENT), 0);
    EXPECT_EQ(VFS_Seek(File, 0, 7), 0);
    VFS_Close(File);

    /* Update keeps the rest of the file. */
    File = OpenIn("hello.txt", VFS_MODE_UPDATE);
    ASSERT_NE(File, nullptr);
    // Update opens at position 0 without truncating, so one byte replaces the H and the other 13
    // remain.
    ASSERT_EQ(VFS_Write(File, "J", 1), 1);
    VFS_Close(File);
    OnDisk = ReadWholeFile(Scratch / "hello.txt");
    EXPECT_EQ(std::string(OnDisk.begin(), OnDisk.end()), "Jello, disk 42");

    /* Create truncates. */
    File = OpenIn("hello.txt", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    VFS_Close(File);
    EXPECT_TRUE(ReadWholeFile(Scratch / "hello.txt").empty());
}

// Reads are all or nothing. Asking for 6 bytes of a 5-byte file returns 0, so the test seeks back
// to 0, reads exactly 5, and then even 1 more byte fails.
TEST_F(DiskTest, PartialReadFails)
{
    WriteWholeFile(Scratch / "short", std::string("12345"));
    VFSFile *File = OpenIn("short", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    char Buffer[8];
    EXPECT_EQ(VFS_Read(File, Buffer, 6), 0);
    ASSERT_EQ(VFS_Seek(File, 0, VFS_SEEK_SET), 1);
    EXPECT_EQ(VFS_Read(File, Buffer, 5), 1);
    EXPECT_EQ(VFS_Read(File, Buffer, 1), 0);
    VFS_Close(File);
}

TEST_F(DiskTest, ReadLineEndsAtCarriageReturnsAndLineFeeds)
{
    // Size is the buffer length given to ReadLine, terminator included. CR, LF and the CR LF pair
    // each end a line, which is always stored as a single "\n".
    struct Case {
        const char             *Text;
        int32_t                 Size;
        std::vector<std::string> Lines;     /* then the next ReadLine fails */
    } Cases[] = {
        { "ab\r\ncd", 64, { "ab\n" } },
        { "ab\r\ncd\n", 64, { "ab\n", "cd\n" } },
        { "a\rb\n\nc\r", 64, { "a\n", "b\n", "\n", "c\n" } },
        { "abc\r\nx\n", 5, { "abc\n", "x\n" } },    /* the pair split by the buffer */
        { "abc\r\r\n", 5, { "abc\n", "\n" } },
        { "abcdef\n", 4, {} },                      /* no line end within reach */
        { "", 64, {} },
    };
    // With Size 5, "abc\r" fills the buffer and the LF of the pair lies beyond it, yet the next
    // line is "x\n", so that LF is skipped and not read as an empty line. In "abc\r\r\n" the first
    // CR ends "abc" and the CR LF pair gives one empty line.
    for (const Case &C : Cases) {
        WriteWholeFile(Scratch / "lines", std::string(C.Text));
        VFSFile *File = OpenIn("lines", VFS_MODE_READ);
        ASSERT_NE(File, nullptr);
        char Line[64];
        for (const std::string &Expected : C.Lines) {
            ASSERT_EQ(VFS_ReadLine(File, Line, C.Size), 1) << C.Text;
            EXPECT_EQ(std::string(Line), Expected) << C.Text;
        }
        // Every case ends with a failed read: either text runs out without a line end, as "cd"
        // does, or no line end fits in Size - 1 characters, as with "abcdef\n" and Size 4.
        EXPECT_EQ(VFS_ReadLine(File, Line, C.Size), 0) << C.Text;
        VFS_Close(File);
    }

    /* After a failure the position stays after the bytes read. */
    WriteWholeFile(Scratch / "lines", std::string("ab\r\ncd"));
    VFSFile *File = OpenIn("lines", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    char Line[64];
    ASSERT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 1);
    // The failing call still takes "cd", so the 4 bytes of "ab\r\n" and these 2 put the position
    // at 6, the end of the file.
    EXPECT_EQ(VFS_ReadLine(File, Line, sizeof(Line)), 0);
    int32_t Position = 0;
    ASSERT_EQ(VFS_Tell(File, &Position), 1);
    EXPECT_EQ(Position, 6);
    VFS_Close(File);
}

TEST_F(DiskTest, DirectoriesOpenCreateAndRefuse)
{
    // Create together with the directory flag makes the directory on disk and returns a handle to
    // it.
    VFSFile *Sub = OpenIn("sub", VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    ASSERT_NE(Sub, nullptr);
    struct stat Status;
    ASSERT_EQ(stat((Scratch / "sub").c_str(), &Status), 0);
    EXPECT_TRUE(S_ISDIR(Status.st_mode));
    EXPECT_EQ(OpenIn("sub", VFS_MODE_CREATE | VFS_MODE_DIRECTORY), nullptr);   /* exists */
    EXPECT_EQ(OpenIn("sub", VFS_MODE_READ), nullptr);                          /* not a file */
    // Without create, a missing directory fails. Create makes only the last component, so nothing
    // can be made under "missing".
    EXPECT_EQ(OpenIn("missing", VFS_MODE_DIRECTORY), nullptr);
    EXPECT_EQ(OpenIn("missing\\deeper", VFS_MODE_CREATE | VFS_MODE_DIRECTORY), nullptr);
    EXPECT_EQ(OpenIn("missing\\file", VFS_MODE_CREATE), nullptr);

    /* A directory handle answers only the directory-level operations. */
    char    Buffer[4];
    int32_t Value;
    EXPECT_EQ(VFS_Read(Sub, Buffer, 1), 0);
    EXPECT_EQ(VFS_Write(Sub, Buffer, 1), 0);
    EXPECT_EQ(VFS_ReadLine(Sub, Buffer, 4), 0);
    EXPECT_EQ(VFS_Seek(Sub, 0, VFS_SEEK_SET), 0);
    EXPECT_EQ(VFS_EOF(Sub), 0);
    EXPECT_EQ(VFS_Tell(Sub, &Value), 0);
    EXPECT_EQ(VFS_Size(Sub, &Value), 0);
    EXPECT_EQ(VFS_SetAttributes(Sub, VFS_ATTR_READONLY), 0);
    VFSProperties Props;
    // A directory's properties carry only the directory attribute and its last path component as
    // name; size and time are zero.
    ASSERT_EQ(VFS_GetProperties(Sub, &Props), 1);
    EXPECT_EQ(Props.Attributes, VFS_ATTR_DIRECTORY);
    EXPECT_EQ(Props.Size, 0);
    EXPECT_EQ(Props.Time.Low | Props.Time.High, 0u);
    EXPECT_STREQ(Props.Name, "sub");

    /* Backslashes and slashes both separate. */
    VFSFile *File = OpenIn("sub\\a.txt", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    VFS_Close(File);
    File = OpenIn("sub/b.txt", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    VFS_Close(File);
    EXPECT_EQ(VFS_FileExists(Sub, "a.txt"), 1);
    EXPECT_EQ(VFS_FileExists(Sub, "b.txt"), 1);
    EXPECT_EQ(VFS_FileExists(Sub, "A.TXT"), 0);   /* the platform compares case */

    /* A file handle is no directory. */
    File = VFS_Open(Sub, "a.txt", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    // A file handle used as a container refuses open, finder creation and delete.
    EXPECT_EQ(VFS_Open(File, "x", VFS_MODE_CREATE), nullptr);
    EXPECT_EQ(VFS_FinderCreate(File, "*"), nullptr);
    EXPECT_EQ(VFS_DeleteFile(File, "x"), 0);
    VFS_Close(File);
    VFS_Close(Sub);
}

// Dot names are skipped by every pattern, even ".*". "*.*" also matches names with no dot, and a
// trailing ".*" matches an empty extension, so "noext.*" finds noext and "a.txt.*" finds a.txt.
TEST_F(DiskTest, FindersSkipDotNamesAndMatchWildcards)
{
    WriteWholeFile(Scratch / "a.txt", std::string("123"));
    WriteWholeFile(Scratch / "b.txt", std::string(""));
    WriteWholeFile(Scratch / "c.bin", std::string("12"));
    WriteWholeFile(Scratch / ".hidden", std::string("h"));
    WriteWholeFile(Scratch / "noext", std::string("n"));
    mkdir((Scratch / "dir").c_str(), 0777);
    mkdir((Scratch / ".git").c_str(), 0777);

    struct Case {
        const char              *Pattern;
        std::vector<std::string> Names;
    } Cases[] = {
        { "*", { "a.txt", "b.txt", "c.bin", "dir", "noext" } },
        { "*.txt", { "a.txt", "b.txt" } },
        { "?.*", { "a.txt", "b.txt", "c.bin" } },
        { "*.*", { "a.txt", "b.txt", "c.bin", "dir", "noext" } },
        { "noext.*", { "noext" } },
        { "a.txt.*", { "a.txt" } },
        { "no*", { "noext" } },
        { "*.none", {} },
        { ".*", {} },
    };
    for (const Case &C : Cases) {
        VFSFinder *Finder = VFS_FinderCreate(Root, C.Pattern);
        ASSERT_NE(Finder, nullptr) << C.Pattern;
        std::vector<std::string>    Names;
        std::map<std::string, VFSProperties> Found;
        while (VFS_FinderNext(Finder)) {
            VFSProperties Props;
            ASSERT_EQ(VFS_FinderGetProperties(Finder, &Props), 1);
            Names.push_back(Props.Name);
            Found[Props.Name] = Props;
        }
        // Once exhausted, the finder keeps returning 0 and gives no more properties.
        EXPECT_EQ(VFS_FinderNext(Finder), 0);
        VFSProperties After;
        EXPECT_EQ(VFS_FinderGetProperties(Finder, &After), 0);
        VFS_FinderDestroy(Finder);
        // Sorted so the comparison does not depend on the order in which the directory lists its
        // entries.
        std::sort(Names.begin(), Names.end());
        EXPECT_EQ(Names, C.Names) << C.Pattern;
        if (Found.count("a.txt")) {
            EXPECT_EQ(Found["a.txt"].Size, 3);
            EXPECT_EQ(Found["a.txt"].Attributes, 0u);
            EXPECT_EQ(Found["a.txt"].UserData.Data, nullptr);
            // Times count 100-nanosecond ticks, as the SetTime check below shows, so any real
            // modification time has a nonzero high word.
            EXPECT_NE(Found["a.txt"].Time.High, 0u);
        }
        if (Found.count("dir")) {
            EXPECT_EQ(Found["dir"].Attributes & VFS_ATTR_DIRECTORY, VFS_ATTR_DIRECTORY);
            EXPECT_EQ(Found["dir"].Size, 0);
        }
    }

    /* A search inside a missing directory still makes a finder; it finds nothing. */
    VFSFinder *Finder = VFS_FinderCreate(Root, "missing\\*");
    ASSERT_NE(Finder, nullptr);
    EXPECT_EQ(VFS_FinderNext(Finder), 0);
    VFS_FinderDestroy(Finder);
}

TEST_F(DiskTest, AttributesTimesRenameAndDelete)
{
    VFSFile *File = OpenIn("f", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(VFS_Write(File, "abcd", 4), 1);

    // Read-only clears every write permission bit on disk, and clearing the attribute reads back
    // as 0.
    ASSERT_EQ(VFS_SetAttributes(File, VFS_ATTR_READONLY), 1);
    VFSProperties Props;
    ASSERT_EQ(VFS_GetProperties(File, &Props), 1);
    EXPECT_EQ(Props.Attributes, VFS_ATTR_READONLY);
    EXPECT_EQ(Props.Size, 4);
    EXPECT_STREQ(Props.Name, "f");
    struct stat Status;
    ASSERT_EQ(stat((Scratch / "f").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
    ASSERT_EQ(VFS_SetAttributes(File, 0), 1);
    ASSERT_EQ(VFS_GetProperties(File, &Props), 1);
    EXPECT_EQ(Props.Attributes, 0u);

    /* 1 January 2001 00:00:00 UTC, plus 1.5 seconds. */
    const uint64_t Ticks = (978307200ull + 11644473600ull) * 10000000ull + 15000000ull;
    // The 64-bit tick count is split into low and high 32-bit words. It is the Unix seconds
    // 978307200 plus the 11644473600 seconds from 1601 to 1970, in 100-nanosecond ticks, plus
    // 15000000 ticks or 1.5 s, which stat reports as 978307201 s and 500000000 ns.
    VFSTime        Time  = { (uint32_t)Ticks, (uint32_t)(Ticks >> 32) };
    ASSERT_EQ(VFS_SetTime(File, &Time), 1);
    ASSERT_EQ(VFS_GetProperties(File, &Props), 1);
    EXPECT_EQ(Props.Time.Low, Time.Low);
    EXPECT_EQ(Props.Time.High, Time.High);
    ASSERT_EQ(stat((Scratch / "f").c_str(), &Status), 0);
    EXPECT_EQ(Status.st_mtim.tv_sec, 978307201);
    EXPECT_EQ(Status.st_mtim.tv_nsec, 500000000);
    // Changing the size, setting user data and getting the context are not supported on disk files
    // and return 0.
    EXPECT_EQ(VFS_SetSize(File, 2), 0);
    EXPECT_EQ(VFS_SetUserData(File, &Props.UserData), 0);
    EXPECT_EQ(VFS_GetContext(File, &Props, 8), 0);
    VFS_Close(File);

    WriteWholeFile(Scratch / "g", std::string("g"));
    EXPECT_EQ(VFS_RenameFile(Root, "f", "g"), 0);     /* never replaces */
    // Renaming to a free name moves the file.
    EXPECT_EQ(VFS_RenameFile(Root, "f", "h"), 1);
    EXPECT_EQ(VFS_FileExists(Root, "f"), 0);
    EXPECT_EQ(VFS_FileExists(Root, "h"), 1);
    EXPECT_EQ(VFS_DeleteFile(Root, "h"), 1);
    // A second delete fails because the name is gone.
    EXPECT_EQ(VFS_DeleteFile(Root, "h"), 0);
    EXPECT_EQ(VFS_FileExists(Root, "h"), 0);
    EXPECT_EQ(VFS_FileExists(Root, nullptr), 0);
    EXPECT_EQ(VFS_FileExists(Root, ""), 1);           /* the directory itself */
}

TEST_F(DiskTest, PathsKeepTheir260CharacterLimit)
{
    /* Directory path + separator + name + terminator must fit 260. */
    std::string Base   = Scratch.Path();
    WriteWholeFile(Scratch / "x", std::string("x"));
    // Room takes one separator and one terminator off DISK_PATH_MAX.
    size_t      Room   = DISK_PATH_MAX - Base.size() - 2;     /* characters left for the name */
    std::string Padded = std::string("x");
    // Each "./" prefix adds 2 characters and still names the same file. If Room is 200, the loop
    // stops at 199 and one "/" brings it to 200; a Room of 201 is reached by the loop alone.
    while (Padded.size() + 2 <= Room)
        Padded = "./" + Padded;
    if (Padded.size() < Room)
        Padded = "/" + Padded;
    ASSERT_EQ(Padded.size(), Room);
    // A name of exactly Room characters resolves. One more, as "/" + Padded, is refused by both
    // FileExists and Open.
    EXPECT_EQ(VFS_FileExists(Root, Padded.c_str()), 1);
    EXPECT_EQ(VFS_FileExists(Root, ("/" + Padded).c_str()), 0);
    VFSFile *File = OpenIn(Padded.c_str(), VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    VFS_Close(File);
    EXPECT_EQ(OpenIn(("/" + Padded).c_str(), VFS_MODE_READ), nullptr);
}

TEST(DiskPaths, RootAndCurrentDirectory)
{
    /* The root: a file inside is separator + name. */
    VFSFile *Root = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, "\\", nullptr, VFS_MODE_DIRECTORY);
    // The root's name is empty, and "tmp" under it is found, so the test needs a /tmp on the host.
    ASSERT_NE(Root, nullptr);
    VFSProperties Props;
    ASSERT_EQ(VFS_GetProperties(Root, &Props), 1);
    EXPECT_STREQ(Props.Name, "");
    EXPECT_EQ(VFS_FileExists(Root, "tmp"), 1);
    VFSFile *Tmp = VFS_Open(Root, "tmp", VFS_MODE_DIRECTORY | VFS_MODE_READ);
    ASSERT_NE(Tmp, nullptr);
    VFS_Close(Tmp);
    // Opening the root with create is refused.
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_DISK, "/", nullptr, VFS_MODE_DIRECTORY | VFS_MODE_CREATE), nullptr);
    VFS_Close(Root);

    /* The empty name is the current directory. */
    char Name[] = "lantern-cwd-XXXXXX";
    // mkstemp creates a uniquely named file in the current directory, where the system opened with
    // the empty name must find it.
    int  Fd     = mkstemp(Name);
    ASSERT_GE(Fd, 0);
    close(Fd);
    VFSFile *Current = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, "", nullptr, VFS_MODE_DIRECTORY);
    ASSERT_NE(Current, nullptr);
    EXPECT_EQ(VFS_FileExists(Current, Name), 1);
    VFS_Close(Current);
    unlink(Name);

    // A null path is refused, and the empty name opens only as a directory.
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_DISK, nullptr, nullptr, VFS_MODE_DIRECTORY), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_DISK, "", nullptr, VFS_MODE_READ), nullptr);
    VFS_ReleaseRegistry();
}

TEST(DiskFiles, FilesOf2GiBAreRefused)
{
    TempDirectory Scratch;
    std::string   Big = Scratch / "big";
    int           Fd  = open(Big.c_str(), O_CREAT | O_WRONLY, 0666);
    ASSERT_GE(Fd, 0);
    // 0x80000000 bytes is 2 GiB, one past the largest int32_t, so opening the file is refused.
    ASSERT_EQ(ftruncate(Fd, 0x80000000LL), 0);
    close(Fd);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Big.c_str(), nullptr, VFS_MODE_READ), nullptr);

    Fd = open(Big.c_str(), O_WRONLY);
    ASSERT_GE(Fd, 0);
    // 0x7FFFFFFF is the largest int32_t size and still opens. Once at its end, seeking or writing
    // one byte further fails.
    ASSERT_EQ(ftruncate(Fd, 0x7FFFFFFFLL), 0);
    close(Fd);
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Big.c_str(), nullptr, VFS_MODE_UPDATE);
    ASSERT_NE(File, nullptr);
    int32_t Size = 0;
    ASSERT_EQ(VFS_Size(File, &Size), 1);
    EXPECT_EQ(Size, 0x7FFFFFFF);
    ASSERT_EQ(VFS_Seek(File, 0, VFS_SEEK_END), 1);
    EXPECT_EQ(VFS_EOF(File), 1);
    EXPECT_EQ(VFS_Seek(File, 1, VFS_SEEK_CURRENT), 0);
    EXPECT_EQ(VFS_Write(File, "x", 1), 0);            /* would pass the 32-bit positions */
    VFS_Close(File);
    VFS_ReleaseRegistry();
}

/* ---- Search lists ---- */

class SearchTest : public ::testing::Test {
protected:
    // Four scratch directories are opened as separate disk systems, Dirs[0] to Dirs[3], each with
    // an empty search list.
    void SetUp() override
    {
        for (int K = 0; K < 4; K++) {
            Dirs[K] = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Scratch[K].Path().c_str(), nullptr,
                                     VFS_MODE_DIRECTORY);
            ASSERT_NE(Dirs[K], nullptr);
        }
    }
    void TearDown() override
    {
        // Closed in the reverse order of opening.
        for (int K = 3; K >= 0; K--)
            VFS_Close(Dirs[K]);
        VFS_ReleaseRegistry();
    }
    void Put(int K, const char *Name, const char *Text) { WriteWholeFile(Scratch[K] / Name, std::string(Text)); }

    /* Which directory a read open of Name lands in; -1 for none. */
    int Where(VFSFile *System, const char *Name)
    {
        VFSFile *File = VFS_Open(System, Name, VFS_MODE_READ);
        if (!File)
            return -1;
        VFSFile *Container = VFS_GetContainer(File);
        VFS_Close(File);
        for (int K = 0; K < 4; K++)
            if (Container == Dirs[K])
                return K;
        // -2 means the file was opened from a container that is none of Dirs, such as a system the
        // test opened itself.
        return -2;
    }

    TempDirectory Scratch[4];
    VFSFile      *Dirs[4] = {};
};

TEST_F(SearchTest, OpenLooksDownTheListAndCreateDoesNot)
{
    Put(1, "only1", "one");
    Put(0, "both", "zero");
    Put(1, "both", "one");
    EXPECT_EQ(Where(Dirs[0], "only1"), -1);
    // The third argument 1 appends the system at the end of the list; 0, used in the next test,
    // puts it in front.
    ASSERT_EQ(VFS_AddSearchSystem(Dirs[0], Dirs[1], 1), 1);
    EXPECT_EQ(Where(Dirs[0], "only1"), 1);
    // "both" exists in 0 and 1, and the first in the list wins.
    EXPECT_EQ(Where(Dirs[0], "both"), 0);
    EXPECT_EQ(Where(Dirs[0], "nowhere"), -1);

    /* Create ignores the list, even when the name exists further down. */
    VFSFile *File = VFS_Open(Dirs[0], "only1", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    // Create lands in the system asked and leaves Dirs[1]'s 3-byte copy untouched, so the next
    // read open finds the new file in 0 first.
    EXPECT_EQ(VFS_GetContainer(File), Dirs[0]);
    VFS_Close(File);
    EXPECT_EQ(Where(Dirs[0], "only1"), 0);
    EXPECT_EQ(ReadWholeFile(Scratch[1] / "only1").size(), 3u);

    /* A directory opened inside shares the rest of the list. */
    mkdir((Scratch[0] / "sub").c_str(), 0777);
    VFSFile *Sub = VFS_Open(Dirs[0], "sub", VFS_MODE_DIRECTORY);
    ASSERT_NE(Sub, nullptr);
    Put(2, "only2", "two");
    ASSERT_EQ(VFS_AddSearchSystem(Sub, Dirs[2], 1), 1);
    EXPECT_EQ(Where(Sub, "only2"), 2);
    EXPECT_EQ(Where(Dirs[0], "only2"), 2);      /* appended behind the shared nodes */
    VFS_Close(Sub);
    EXPECT_EQ(Where(Dirs[0], "only2"), -1);     /* gone with the file that added it */
    EXPECT_EQ(Where(Dirs[0], "only1"), 0);
}

// Prepending Dirs[1] brings its whole list 1, 2, 3 ahead of 0. "n" is found in 2 because 1 lacks
// it, and "m", absent from 1 and 2, is found in 3. Once 1 gets an "n", 1 wins.
TEST_F(SearchTest, PrependPutsTheWholeListInFrontInOrder)
{
    /* Dirs[1]'s list: 1, 2, 3. */
    ASSERT_EQ(VFS_AddSearchSystem(Dirs[1], Dirs[2], 1), 1);
    ASSERT_EQ(VFS_AddSearchSystem(Dirs[1], Dirs[3], 1), 1);
    Put(0, "n", "0");
    Put(2, "n", "2");
    Put(3, "n", "3");
    Put(3, "m", "3");
    Put(0, "m", "0");
    EXPECT_EQ(Where(Dirs[0], "n"), 0);
    ASSERT_EQ(VFS_AddSearchSystem(Dirs[0], Dirs[1], 0), 1);
    EXPECT_EQ(Where(Dirs[0], "n"), 2);          /* 1, 2, 3 come before 0 */
    EXPECT_EQ(Where(Dirs[0], "m"), 3);
    Put(1, "n", "1");
    EXPECT_EQ(Where(Dirs[0], "n"), 1);
    // A null system is refused.
    EXPECT_EQ(VFS_AddSearchSystem(Dirs[0], nullptr, 0), 0);
}

/*
 * Files close in any order, containers before what was opened in them
 * included: no close may look at nodes another file made (the sanitizer
 * sees any that does), and whatever stays open keeps finding its names.
 */
TEST_F(SearchTest, ClosingInAnyOrderIsSafe)
{
    mkdir((Scratch[0] / "sub").c_str(), 0777);
    Put(0, "sub/inner", "in sub");
    Put(1, "behind", "1");
    // Starting from sorted order, next_permutation walks all 24 close orders before it returns
    // false.
    int Order[4] = { 0, 1, 2, 3 };
    int Orders   = 0;
    do {
        VFSFile *Files[4];
        // Each round builds fresh systems, so no handle closed in an earlier order is used again.
        Files[0] = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Scratch[0].Path().c_str(), nullptr,
                                  VFS_MODE_DIRECTORY);
        Files[1] = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Scratch[1].Path().c_str(), nullptr,
                                  VFS_MODE_DIRECTORY);
        ASSERT_NE(Files[0], nullptr);
        ASSERT_NE(Files[1], nullptr);
        ASSERT_EQ(VFS_AddSearchSystem(Files[0], Files[1], 1), 1);
        Files[2] = VFS_Open(Files[0], "sub", VFS_MODE_DIRECTORY);
        ASSERT_NE(Files[2], nullptr);
        /* Copies in front of and behind the shared nodes, both made by the directory. */
        ASSERT_EQ(VFS_AddSearchSystem(Files[2], Files[1], 0), 1);
        ASSERT_EQ(VFS_AddSearchSystem(Files[2], Files[1], 1), 1);
        // inner is opened inside sub, which is opened inside Files[0], so the closes below cover
        // each container closing before or after what was opened in it.
        Files[3] = VFS_Open(Files[2], "inner", VFS_MODE_READ);
        ASSERT_NE(Files[3], nullptr);
        for (int K = 0; K < 4; K++) {
            VFS_Close(Files[Order[K]]);
            Files[Order[K]] = nullptr;
            /* The top-level systems still open find what they found before. */
            if (Files[0] && Files[1]) {
                // "behind" is found through Files[1], a system that is none of Dirs, so Where
                // reports -2.
                EXPECT_EQ(Where(Files[0], "behind"), -2);
            }
            if (Files[1]) {
                EXPECT_EQ(VFS_FileExists(Files[1], "behind"), 1);
            }
        }
        Orders++;
    } while (std::next_permutation(Order, Order + 4));
    EXPECT_EQ(Orders, 24);
}

TEST(PackedByName, OwnsItsDiskFile)
{
    TempDirectory Scratch;
    std::string   Path = Scratch / "pack.vfs";
    // Counting descriptors lets each step check that the packed system holds exactly one disk
    // descriptor and gives it back on close.
    int           Before = CountOpenDescriptors();

    VFSFile *System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr,
                                     VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    ASSERT_NE(System, nullptr);
    EXPECT_EQ(CountOpenDescriptors(), Before + 1);
    VFSFile *File = VFS_Open(System, "inside", VFS_MODE_CREATE);
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(VFS_Print(File, "packed"), 1);
    VFS_Close(File);
    VFS_Close(System);
    EXPECT_EQ(CountOpenDescriptors(), Before);

    System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr,
                            VFS_MODE_READ | VFS_MODE_DIRECTORY);
    ASSERT_NE(System, nullptr);
    // Names inside a packed system match without regard to case, unlike on disk.
    File = VFS_Open(System, "INSIDE", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    EXPECT_EQ(ReadAll(File), "packed");
    VFS_Close(File);
    VFS_Close(System);
    EXPECT_EQ(CountOpenDescriptors(), Before);

    /* A file that is no packed system: the disk file is closed again. */
    WriteWholeFile(Scratch / "plain", std::string("not a packed system at all"));
    // A file that is not a packed system, a missing file and a packed file opened without the
    // directory flag are all refused, and none of them keeps a descriptor.
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, (Scratch / "plain").c_str(), nullptr,
                             VFS_MODE_READ | VFS_MODE_DIRECTORY), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, (Scratch / "missing").c_str(), nullptr,
                             VFS_MODE_READ | VFS_MODE_DIRECTORY), nullptr);
    EXPECT_EQ(VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr, VFS_MODE_READ), nullptr);
    EXPECT_EQ(CountOpenDescriptors(), Before);
    VFS_ReleaseRegistry();
}

} // namespace
