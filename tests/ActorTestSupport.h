/*
 * Helpers shared by the actor tests: packed systems built from entries and
 * read back entry by entry, and transforms compared within a tolerance.
 */
#ifndef LANTERN_TESTS_ACTORTESTSUPPORT_H
#define LANTERN_TESTS_ACTORTESTSUPPORT_H

#include "AnimTestSupport.h"
#include "Support/Transform.h"
#include "VFile/VFile.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string>
#include <utility>
#include <vector>

/* One entry of a packed system: a path with backslashes; a path ending in
   a backslash is an empty directory.  The files of one directory come
   together. */
typedef std::vector<std::pair<std::string, Bytes>> PackedEntries;

/* Builds the packed system in a fresh memory file and returns its bytes. Only one subdirectory is
   open at a time, tracked in Dir and DirName. Each path is split at its first backslash only, so
   at most one directory level is made. An empty parent means the root, which is System itself. */
inline Bytes BuildPacked(const PackedEntries &Entries)
{
    VFSFile *Memory = CreateMemory();
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr,
                                     VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
    EXPECT_NE(System, nullptr);
    VFSFile    *Dir = System;
    std::string DirName;
    for (const auto &[Name, Data] : Entries) {
        size_t      Slash  = Name.find('\\');
        std::string Parent = Slash == std::string::npos ? "" : Name.substr(0, Slash);
        std::string Leaf   = Slash == std::string::npos ? Name : Name.substr(Slash + 1);
        /* Any change of parent, such as "a\x" followed by "b\y", closes "a" before "b" is opened.
           Going back to "a" later would open it again rather than reuse the earlier handle. */
        if (Parent != DirName) {
            /* The root is never closed here; it is closed once, after the loop. */
            if (Dir != System) {
                EXPECT_EQ(VFS_Close(Dir), 1);
            }
            Dir     = Parent.empty() ? System
                                     : VFS_Open(System, Parent.c_str(), VFS_MODE_CREATE | VFS_MODE_DIRECTORY);
            DirName = Parent;
            EXPECT_NE(Dir, nullptr) << Name;
        }
        /* A path such as "dir\" leaves Leaf empty: the directory has been created above, and no
           file is written for it. */
        if (!Leaf.empty()) {
            VFSFile *File = VFS_Open(Dir, Leaf.c_str(), VFS_MODE_CREATE);
            EXPECT_NE(File, nullptr) << Name;
            /* The size is narrowed to int32_t for VFS_Write, so each entry must stay below 2 GiB. */
            EXPECT_EQ(VFS_Write(File, Data.data(), (int32_t)Data.size()), 1);
            EXPECT_EQ(VFS_Close(File), 1);
        }
    }
    /* This closes the last subdirectory, which the loop leaves open. */
    if (Dir != System) {
        EXPECT_EQ(VFS_Close(Dir), 1);
    }
    EXPECT_EQ(VFS_Close(System), 1);
    /* The bytes are copied only after the system has been closed, and before the memory file that
       holds them is closed. */
    Bytes Out = MemoryContents(Memory);
    VFS_Close(Memory);
    return Out;
}

/* The bytes of the entry Path inside the packed system Data; Found false
   when it is not there. */
inline Bytes PackedEntry(const Bytes &Data, const std::string &Path, bool *Found = nullptr)
{
    /* On a missing entry or an unopenable system, this returns empty bytes. Only Found tells an
       empty entry apart from a missing one. */
    VFSFile *Memory = OpenMemory(Data);
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr,
                                     VFS_MODE_READ | VFS_MODE_DIRECTORY);
    VFSFile *File   = System ? VFS_Open(System, Path.c_str(), VFS_MODE_READ) : nullptr;
    Bytes    Out;
    if (File) {
        std::string Text = ReadAll(File);
        Out              = Bytes(Text.begin(), Text.end());
        VFS_Close(File);
    }
    if (System)
        VFS_Close(System);
    VFS_Close(Memory);
    /* Only the pointer value is tested here, so reading it after VFS_Close is harmless. */
    if (Found)
        *Found = File != nullptr;
    return Out;
}

/* Opens Path as a directory for reading. It is true only when that open succeeds. */
inline bool PackedHasDirectory(const Bytes &Data, const std::string &Path)
{
    VFSFile *Memory = OpenMemory(Data);
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr,
                                     VFS_MODE_READ | VFS_MODE_DIRECTORY);
    VFSFile *Dir    = System ? VFS_Open(System, Path.c_str(), VFS_MODE_READ | VFS_MODE_DIRECTORY) : nullptr;
    if (Dir)
        VFS_Close(Dir);
    if (System)
        VFS_Close(System);
    VFS_Close(Memory);
    return Dir != nullptr;
}

/* Four bytes of Value in the host's byte order, for building binary headers by hand. */
inline Bytes Word(int32_t Value)
{
    Bytes Out(4);
    memcpy(Out.data(), &Value, 4);
    return Out;
}

inline Bytes Concat(std::initializer_list<Bytes> Parts)
{
    Bytes Out;
    for (const Bytes &P : Parts)
        Out.insert(Out.end(), P.begin(), P.end());
    return Out;
}

/* Checks each of the nine rotation entries with its row and column in the failure message, then
   the translation axes one by one. */
inline void ExpectTransformNear(const Transform &Actual, const Transform &Expected, float Tolerance = 1e-5f)
{
    for (int R = 0; R < 3; R++)
        for (int C = 0; C < 3; C++)
            EXPECT_NEAR(Actual.M[R][C], Expected.M[R][C], Tolerance) << "row " << R << " column " << C;
    EXPECT_NEAR(Actual.T.X, Expected.T.X, Tolerance);
    EXPECT_NEAR(Actual.T.Y, Expected.T.Y, Tolerance);
    EXPECT_NEAR(Actual.T.Z, Expected.T.Z, Tolerance);
}

inline void ExpectVecNear(const Vec3 &Actual, float X, float Y, float Z, float Tolerance = 1e-5f)
{
    EXPECT_NEAR(Actual.X, X, Tolerance);
    EXPECT_NEAR(Actual.Y, Y, Tolerance);
    EXPECT_NEAR(Actual.Z, Z, Tolerance);
}

#endif
