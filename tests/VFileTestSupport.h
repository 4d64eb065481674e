/*
 * Helpers shared by the virtual-file tests: scratch directories, whole-file
 * reads and writes, and memory files.
 */
#ifndef LANTERN_TESTS_VFILETESTSUPPORT_H
#define LANTERN_TESTS_VFILETESTSUPPORT_H

#include "VFile/VFile.h"

#include <dirent.h>
#include <stdint.h>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

/* A fresh directory under /tmp, removed with everything in it. */
class TempDirectory {
public:
    TempDirectory()
    {
        char Template[] = "/tmp/lantern-vfile-XXXXXX";
        Path_ = mkdtemp(Template) ? Template : "";
    }
    ~TempDirectory()
    {
        std::error_code Ignored;
        if (!Path_.empty())
            std::filesystem::remove_all(Path_, Ignored);
    }
    TempDirectory(const TempDirectory &) = delete;
    TempDirectory &operator=(const TempDirectory &) = delete;

    const std::string &Path() const { return Path_; }
    std::string operator/(const std::string &Name) const { return Path_ + "/" + Name; }

private:
    std::string Path_;
};

/* Open file descriptors of this process, to see that nothing stays open. */
inline int CountOpenDescriptors()
{
    int  Count = 0;
    DIR *Dir   = opendir("/proc/self/fd");
    while (Dir && readdir(Dir))
        Count++;
    if (Dir)
        closedir(Dir);
    return Count;
}

inline Bytes ReadWholeFile(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string &Path, const Bytes &Data)
{
    std::ofstream Out(Path, std::ios::binary);
    Out.write(reinterpret_cast<const char *>(Data.data()), (std::streamsize)Data.size());
}

inline void WriteWholeFile(const std::string &Path, const std::string &Text)
{
    WriteWholeFile(Path, Bytes(Text.begin(), Text.end()));
}

/* A read-only memory file on Data (which must outlive it). */
inline VFSFile *OpenMemory(const Bytes &Data)
{
    VFSMemoryContext Context = { const_cast<uint8_t *>(Data.data()), (int32_t)Data.size() };
    return VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
}

/* A growing memory file of its own. */
inline VFSFile *CreateMemory()
{
    VFSMemoryContext Context = { nullptr, 0 };
    return VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE);
}

/* The bytes a memory file holds now. */
inline Bytes MemoryContents(VFSFile *File)
{
    VFSMemoryContext Context = { nullptr, 0 };
    if (!VFS_GetContext(File, &Context, sizeof(Context)) || !Context.Data)
        return Bytes();
    const uint8_t *Data = static_cast<const uint8_t *>(Context.Data);
    return Bytes(Data, Data + Context.Size);
}

inline std::string ReadAll(VFSFile *File)
{
    int32_t Size = 0, Position = 0;
    if (!VFS_Size(File, &Size) || !VFS_Tell(File, &Position) || Size < Position)
        return "<size failed>";
    std::string Text((size_t)(Size - Position), '\0');
    if (!VFS_Read(File, Text.data(), (int32_t)Text.size()))
        return "<read failed>";
    return Text;
}

#endif
