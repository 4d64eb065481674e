/*
 * Running out of memory at every allocation of an open or a creator of the
 * virtual files: each answers null or 0, leaves nothing behind (no record,
 * no open descriptor, no file, directory or entry it was asked to create;
 * the leak checker watches the records) and succeeds once memory is there.
 */
#include "VFile/VFile.h"
#include "VFile/MemorySystem.h"

#include "Support/Ram.h"
#include "VFileTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Create plus directory mode; it makes a new directory inside a disk system and a new packed
// system on a memory file.
const uint32_t CREATE_SYSTEM = VFS_MODE_CREATE | VFS_MODE_DIRECTORY;
const uint32_t READ_SYSTEM   = VFS_MODE_READ | VFS_MODE_DIRECTORY;

/* Allocations fail after Allowed more successes while it lives. */
class Starved {
public:
    // The destructor sets -1, the value TearDown also uses, so the limit ends with the scope on
    // every exit path. The copy operations are deleted so each limit is reset exactly once.
    explicit Starved(int32_t Allowed) { Ram_SetFailAfter(Allowed); }
    ~Starved() { Ram_SetFailAfter(-1); }
    Starved(const Starved &) = delete;
    Starved &operator=(const Starved &) = delete;
};

/*
 * Runs Try(Allowed) for Allowed = 0, 1, 2 ... until it answers true; Try
 * starves only the call under test.  Answers how many attempts failed.
 */
template <typename Attempt>
int FailEverywhere(Attempt Try)
{
    // The answer is the first Allowed that succeeds, which equals the number of failed attempts
    // before it. If Allowed = 4 is the first success, attempts 0 to 3 failed and 4 is returned.
    // The cap of 1000 stops an operation that never succeeds.
    for (int32_t Allowed = 0; Allowed < 1000; Allowed++)
        if (Try(Allowed))
            return Allowed;
    // ADD_FAILURE does not stop the test. The -1 it returns also makes the callers' EXPECT_GT and
    // EXPECT_EQ checks fail.
    ADD_FAILURE() << "never succeeded";
    return -1;
}

/* Opens Name in System while starved; the file or null. */
VFSFile *StarvedOpen(int32_t Allowed, VFSFile *System, const char *Name, uint32_t Mode)
{
    // Only VFS_Open runs starved, because S ends with this function. The caller then checks and
    // closes the result with memory available again.
    Starved S(Allowed);
    return VFS_Open(System, Name, Mode);
}

// Checks the disk directly through stat rather than through the virtual files, so a file left
// behind by a failed create is seen.
bool PathExists(const std::string &Path)
{
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0;
}

// TearDown runs after an ASSERT stops a test too, so the next test never starts starved or with
// the systems this one registered.
class OutOfMemory : public ::testing::Test {
protected:
    void TearDown() override
    {
        Ram_SetFailAfter(-1);
        VFS_ReleaseRegistry();
    }
};

TEST_F(OutOfMemory, RegistryKeepsTheBuiltInIndices)
{
    // Releasing the registry first makes registration start from the three built-in types.
    VFS_ReleaseRegistry();
    int32_t Index = 0;
    int Failures = FailEverywhere([&](int32_t Allowed) {
        Starved S(Allowed);
        return VFS_RegisterSystem(&VFS_MemorySystem, &Index) == 1;
    });
    // Exactly four allocations must succeed before registration does. The new type takes index 4,
    // the first one after the built-in types.
    EXPECT_EQ(Failures, 4);
    EXPECT_EQ(Index, 4);

    /* Types 2 and 4 are both the memory system; 1 and 3 refuse its context. */
    Bytes            Data(4, 'x');
    VFSMemoryContext Context = { Data.data(), 4 };
    for (int32_t Type = 1; Type <= 5; Type++) {
        VFSFile *File = VFS_OpenSystem(nullptr, Type, nullptr, &Context, VFS_MODE_READ);
        EXPECT_EQ(File != nullptr, Type == 2 || Type == 4) << Type;
        // Closing a null file is allowed (NullFilesFailQuietly checks it), so every result can be
        // closed, including the failure for type 5.
        VFS_Close(File);
    }
}

TEST_F(OutOfMemory, MemoryFiles)
{
    Bytes Data(10, 'x');
    int Failures = FailEverywhere([&](int32_t Allowed) {
        VFSFile *Own, *Block;
        {
            // Both creators share one allowance, so as Allowed rises, each allocation of the first
            // and then of the second call is made to fail in turn.
            Starved S(Allowed);
            Own   = CreateMemory();
            Block = OpenMemory(Data);
        }
        VFS_Close(Own);
        VFS_Close(Block);
        // An attempt counts as success only when both files opened. A half-success is closed above
        // like any other result.
        return Own && Block;
    });
    EXPECT_GT(Failures, 3);

    /* A write or seek that must grow the block fails and keeps the data. */
    VFSFile *File = CreateMemory();
    ASSERT_NE(File, nullptr);
    ASSERT_EQ(VFS_Write(File, "abc", 3), 1);
    {
        Starved S(0);
        Bytes   Big(MEMORY_GROW_STEP, 'y');
        // With "abc" already written, this needs 3 + MEMORY_GROW_STEP bytes, one step plus 3, so
        // the block must grow and the write fails with no allocation allowed.
        EXPECT_EQ(VFS_Write(File, Big.data(), (int32_t)Big.size()), 0);
        EXPECT_EQ(VFS_Seek(File, 3 * MEMORY_GROW_STEP, VFS_SEEK_SET), 0);
        // The failed write and seek left the position at 3, so "d" lands right after "abc".
        EXPECT_EQ(VFS_Write(File, "d", 1), 1);   /* room left in the first step */
    }
    EXPECT_EQ(MemoryContents(File), Bytes({ 'a', 'b', 'c', 'd' }));
    VFS_Close(File);
}

TEST_F(OutOfMemory, DiskDirectoriesFilesAndFinders)
{
    TempDirectory Scratch;
    WriteWholeFile(Scratch / "old.txt", std::string("old"));
    // Counted before Root is opened. Every later comparison therefore expects the open disk
    // directory system to hold no descriptor of its own.
    const int Descriptors = CountOpenDescriptors();
    VFSFile  *Root        = nullptr;
    // Failed attempts return null and leave nothing to close. Root keeps the handle from the
    // attempt that succeeds.
    FailEverywhere([&](int32_t Allowed) {
        Starved S(Allowed);
        Root = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Scratch.Path().c_str(), nullptr, READ_SYSTEM);
        return Root != nullptr;
    });
    ASSERT_NE(Root, nullptr);

    /* A failed create leaves no file or directory, so that trying again works. */
    struct Case {
        const char *Name;
        uint32_t    Mode;
    } Cases[] = {
        { "new.txt", VFS_MODE_CREATE }, { "newdir", CREATE_SYSTEM }, { "old.txt", VFS_MODE_READ },
    };
    for (const Case &C : Cases) {
        int Failures = FailEverywhere([&](int32_t Allowed) {
            VFSFile *File = StarvedOpen(Allowed, Root, C.Name, C.Mode);
            if (!File) {
                // After a failure the path may exist only if this case does not create it. That
                // holds just for old.txt, which was written beforehand.
                EXPECT_EQ(PathExists(Scratch / C.Name), (C.Mode & VFS_MODE_CREATE) == 0) << C.Name;
                EXPECT_EQ(CountOpenDescriptors(), Descriptors) << C.Name;
                return false;
            }
            VFS_Close(File);
            return true;
        });
        EXPECT_GT(Failures, 2) << C.Name;
        // The successful attempt did create the file or directory that the failed attempts left
        // out.
        EXPECT_TRUE(PathExists(Scratch / C.Name)) << C.Name;
    }

    int Failures = FailEverywhere([&](int32_t Allowed) {
        VFSFinder *Finder;
        {
            Starved S(Allowed);
            // Only creation is starved. Iterating the finder and destroying it run with memory
            // available.
            Finder = VFS_FinderCreate(Root, "*.*");
        }
        if (!Finder)
            return false;
        int Found = 0;
        while (VFS_FinderNext(Finder))
            Found++;
        // The directory holds old.txt, new.txt and newdir. So "*.*" is expected to match newdir,
        // which has no dot, and to report nothing else.
        EXPECT_EQ(Found, 3);
        VFS_FinderDestroy(Finder);
        return true;
    });
    EXPECT_GT(Failures, 1);
    VFS_Close(Root);
    EXPECT_EQ(CountOpenDescriptors(), Descriptors);
}

TEST_F(OutOfMemory, SearchListsStayAsTheyWere)
{
    TempDirectory Scratch[3];
    VFSFile      *Dirs[3];
    for (int K = 0; K < 3; K++) {
        Dirs[K] = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Scratch[K].Path().c_str(), nullptr,
                                 VFS_MODE_DIRECTORY);
        ASSERT_NE(Dirs[K], nullptr);
    }
    WriteWholeFile(Scratch[2] / "deep", std::string("2"));
    // "deep" exists only in Scratch[2], so it can reach Owner only through Dirs[1] and then
    // Dirs[2].
    ASSERT_EQ(VFS_AddSearchSystem(Dirs[1], Dirs[2], 1), 1);     /* 1, 2 */

    for (int Append = 0; Append <= 1; Append++) {
        // Each pass gets its own handle, opened through Dirs[0] with an empty name and closed at
        // the end of the pass.
        VFSFile *Owner = VFS_Open(Dirs[0], "", VFS_MODE_DIRECTORY);
        ASSERT_NE(Owner, nullptr);
        int Failures = FailEverywhere([&](int32_t Allowed) {
            int Added;
            {
                Starved S(Allowed);
                Added = VFS_AddSearchSystem(Owner, Dirs[1], Append);
            }
            // Even after a successful add, VFS_FileExists does not find "deep"; only VFS_Open
            // reaches it through the search list.
            EXPECT_EQ(VFS_FileExists(Owner, "deep"), 0);
            VFSFile *File = VFS_Open(Owner, "deep", VFS_MODE_READ);
            // After a failed add, "deep" must still be unreachable, which shows Owner's search
            // list stayed as it was.
            EXPECT_EQ(File != nullptr, Added == 1);
            VFS_Close(File);
            return Added == 1;
        });
        // Both appending and prepending need exactly two allocations.
        EXPECT_EQ(Failures, 2);
        VFS_Close(Owner);
    }
    for (int K = 2; K >= 0; K--)
        VFS_Close(Dirs[K]);
}

/* A small system with a directory, files and user data, as its bytes. */
Bytes SmallSystem()
{
    VFSFile *Memory = CreateMemory();
    // A packed system built on a growing memory file; its bytes are taken from the memory file
    // once the system is closed.
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
    EXPECT_NE(System, nullptr);
    VFSFile *Dir  = VFS_Open(System, "d", CREATE_SYSTEM);
    VFS_Close(Dir);
    // Entries inside a directory are named with a backslash separator.
    VFSFile *File = VFS_Open(System, "d\\g.txt", VFS_MODE_CREATE);
    EXPECT_EQ(VFS_Write(File, "defg", 4), 1);
    uint8_t     Block[2] = { 1, 2 };
    VFSUserData User     = { Block, 2 };
    EXPECT_EQ(VFS_SetUserData(File, &User), 1);
    VFS_Close(File);
    File = VFS_Open(System, "f", VFS_MODE_CREATE);
    EXPECT_EQ(VFS_Write(File, "abc", 3), 1);
    VFS_Close(File);
    VFS_Close(System);
    // MemoryContents copies the bytes into a vector, so Data stays valid after Memory is closed.
    Bytes Data = MemoryContents(Memory);
    VFS_Close(Memory);
    return Data;
}

TEST_F(OutOfMemory, PackedSystemsReadBack)
{
    const Bytes Data   = SmallSystem();
    VFSFile    *Memory = OpenMemory(Data);
    ASSERT_NE(Memory, nullptr);
    VFSFile *System = nullptr;
    int Failures = FailEverywhere([&](int32_t Allowed) {
        // Rewinding each time makes every attempt read the image from its start. The seek comes
        // before S, so it is not starved.
        EXPECT_EQ(VFS_Seek(Memory, 0, VFS_SEEK_SET), 1);
        Starved S(Allowed);
        System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
        return System != nullptr;
    });
    EXPECT_GT(Failures, 5);     /* the handle, the block, every entry and its parts */
    ASSERT_NE(System, nullptr);

    struct Case {
        const char *Path;
        uint32_t    Mode;
    } Cases[] = { { "d", READ_SYSTEM }, { "D\\G.TXT", VFS_MODE_READ }, { "f", VFS_MODE_READ } };
    for (const Case &C : Cases) {
        int Failed = FailEverywhere([&](int32_t Allowed) {
            VFSFile *File = StarvedOpen(Allowed, System, C.Path, C.Mode);
            VFS_Close(File);
            return File != nullptr;
        });
        EXPECT_GT(Failed, 1) << C.Path;
    }

    const char *Patterns[] = { "*.*", "d\\*.txt" };
    for (const char *Pattern : Patterns) {
        int Failed = FailEverywhere([&](int32_t Allowed) {
            VFSFinder *Finder;
            {
                Starved S(Allowed);
                Finder = VFS_FinderCreate(System, Pattern);
            }
            if (!Finder)
                return false;
            // Each pattern matches at least one entry: "*.*" at the top and g.txt inside d. Only
            // the first match is checked.
            EXPECT_EQ(VFS_FinderNext(Finder), 1) << Pattern;
            VFS_FinderDestroy(Finder);
            return true;
        });
        EXPECT_GT(Failed, 3) << Pattern;
    }
    VFS_Close(System);
    VFS_Close(Memory);
}

TEST_F(OutOfMemory, PackedSystemsOpenedByNameCloseTheirDiskFile)
{
    TempDirectory Scratch;
    const Bytes   Data = SmallSystem();
    WriteWholeFile(Scratch / "pack.vfs", Data);
    const std::string Path        = Scratch / "pack.vfs";
    const int         Descriptors = CountOpenDescriptors();

    // The same image is opened once for reading and once for update.
    for (uint32_t Mode : { READ_SYSTEM, VFS_MODE_UPDATE | VFS_MODE_DIRECTORY }) {
        int Failures = FailEverywhere([&](int32_t Allowed) {
            VFSFile *System;
            {
                Starved S(Allowed);
                System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr, Mode);
            }
            if (!System) {
                // A failed open must also close the disk file it opened by name.
                EXPECT_EQ(CountOpenDescriptors(), Descriptors);
                return false;
            }
            VFS_Close(System);
            return true;
        });
        // Mode is streamed so a failure shows which of the two modes it came from.
        EXPECT_GT(Failures, 5) << Mode;
        EXPECT_EQ(CountOpenDescriptors(), Descriptors);
        EXPECT_EQ(ReadWholeFile(Path), Data) << Mode;     /* rewritten as it was */
    }
}

TEST_F(OutOfMemory, PackedSystemsBeingCreated)
{
    VFSFile *Memory = CreateMemory();
    ASSERT_NE(Memory, nullptr);
    VFSFile *System = nullptr;
    // Creating the packed system itself is retried until every allocation it makes succeeds.
    FailEverywhere([&](int32_t Allowed) {
        Starved S(Allowed);
        System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
        return System != nullptr;
    });
    ASSERT_NE(System, nullptr);

    /* A failed create leaves no entry, so that trying again works. */
    struct Case {
        const char *Path;
        uint32_t    Mode;
    } Cases[] = {
        { "Bitmaps", CREATE_SYSTEM }, { "Bitmaps\\0", VFS_MODE_CREATE }, { "Header", VFS_MODE_CREATE },
    };
    for (const Case &C : Cases) {
        int Failures = FailEverywhere([&](int32_t Allowed) {
            VFSFile *File = StarvedOpen(Allowed, System, C.Path, C.Mode);
            if (!File) {
                // No entry is left behind, so a later attempt creates the name from scratch
                // instead of finding a half-made one.
                EXPECT_EQ(VFS_FileExists(System, C.Path), 0) << C.Path;
                return false;
            }
            if (!(C.Mode & VFS_MODE_DIRECTORY)) {
                // Writes the first two characters of the path, "Bi" or "He", as the file's
                // contents.
                EXPECT_EQ(VFS_Write(File, C.Path, 2), 1);
            }
            VFS_Close(File);
            return true;
        });
        EXPECT_GT(Failures, 3) << C.Path;
    }

    /* User data that cannot be copied leaves the old block. */
    VFSFile *File = VFS_Open(System, "Header", VFS_MODE_READ);
    ASSERT_NE(File, nullptr);
    uint8_t     Old[1] = { 7 }, New[3] = { 1, 2, 3 };
    VFSUserData Set    = { Old, 1 }, Bigger = { New, 3 };
    ASSERT_EQ(VFS_SetUserData(File, &Set), 1);
    {
        Starved S(0);
        // The 3-byte block cannot be allocated, so the call fails.
        EXPECT_EQ(VFS_SetUserData(File, &Bigger), 0);
    }
    VFSProperties Props;
    ASSERT_EQ(VFS_GetProperties(File, &Props), 1);
    ASSERT_EQ(Props.UserData.Size, 1);
    EXPECT_EQ(((uint8_t *)Props.UserData.Data)[0], 7);
    VFS_Close(File);

    /* A directory that cannot be written is not announced by a header. */
    {
        // Closing with no allocation allowed makes the final write of the directory fail.
        Starved S(0);
        VFS_Close(System);
    }
    Bytes Left = MemoryContents(Memory);
    // The two 2-byte contents written above follow 24 leading bytes. The first of those bytes
    // stays zero.
    EXPECT_EQ(Left.size(), 24u + 2 + 2);
    EXPECT_EQ(Left[0], 0);
    VFS_Close(Memory);
}

} // namespace
