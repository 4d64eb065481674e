/*
 * Reading one 64 MiB file through a packed system on a memory base and on
 * a disk base, against memcpy and plain reads of the same bytes; opening a
 * packed system of 10,000 entries and looking up every path.
 */
#include "VFile/VFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// 64 MiB, that is 67,108,864 bytes; every read and copy below moves exactly this many bytes.
const int32_t BIG_SIZE = 64 << 20;
// Mode for building a new packed system; READ_SYSTEM reopens one for reading.
const uint32_t CREATE_SYSTEM = VFS_MODE_CREATE | VFS_MODE_DIRECTORY;
const uint32_t READ_SYSTEM   = VFS_MODE_READ | VFS_MODE_DIRECTORY;

// Fills the buffer with a fixed pattern that depends only on each byte's index, so every build
// writes identical contents.
std::vector<uint8_t> BigData()
{
    std::vector<uint8_t> Data((size_t)BIG_SIZE);
    for (size_t K = 0; K < Data.size(); K++)
        Data[K] = (uint8_t)(K * 2654435761u >> 24);
    return Data;
}

void WriteBig(VFSFile *System)
{
    // Built once on first call and shared by every later call, so the 64 MiB pattern is generated
    // only once.
    static const std::vector<uint8_t> Data = BigData();
    VFSFile *File = VFS_Open(System, "big.dat", VFS_MODE_CREATE);
    VFS_Write(File, Data.data(), BIG_SIZE);
    VFS_Close(File);
}

/* The packed system with the big file, as bytes in memory. */
const std::vector<uint8_t> &PackedInMemory()
{
    // Stays empty until the first call builds it; if the build produced no bytes, the next call
    // builds it again.
    static std::vector<uint8_t> Bytes;
    if (Bytes.empty()) {
        VFSMemoryContext Empty = { nullptr, 0 };
        // A memory base that starts empty and grows as the packed system writes into it.
        VFSFile *Memory = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Empty, VFS_MODE_CREATE);
        VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
        WriteBig(System);
        // The packed system is closed before its base's contents are fetched, and the bytes are
        // copied out before the memory base itself is closed.
        VFS_Close(System);
        VFSMemoryContext Now = { nullptr, 0 };
        VFS_GetContext(Memory, &Now, sizeof(Now));
        Bytes.assign((uint8_t *)Now.Data, (uint8_t *)Now.Data + Now.Size);
        VFS_Close(Memory);
    }
    return Bytes;
}

/* The same system as a disk file, removed at exit. */
const std::string &PackedOnDisk()
{
    static std::string Path;
    if (Path.empty()) {
        // mkstemp replaces the six X characters in place, so Template holds the real path once it
        // returns.
        char Template[] = "/tmp/lantern-bench-XXXXXX";
        int  Fd         = mkstemp(Template);
        const std::vector<uint8_t> &Bytes = PackedInMemory();
        // A failure to create or fully write the image stops the whole run instead of measuring a
        // partial file.
        if (Fd < 0 || write(Fd, Bytes.data(), Bytes.size()) != (ssize_t)Bytes.size())
            abort();
        close(Fd);
        Path = Template;
        // The lambda captures nothing, so it converts to the plain function pointer atexit takes;
        // it reaches Path because Path is static.
        atexit([] { unlink(Path.c_str()); });
    }
    return Path;
}

void BM_PackedReadMemoryBase(benchmark::State &State)
{
    const std::vector<uint8_t> &Bytes = PackedInMemory();
    std::vector<uint8_t>        Out((size_t)BIG_SIZE);
    for (auto _ : State) {
        // Every iteration reopens the memory base, the packed system and the file, so the timing
        // covers opening as well as the 64 MiB read.
        VFSMemoryContext Context = { (void *)Bytes.data(), (int32_t)Bytes.size() };
        VFSFile *Memory = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
        VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
        VFSFile *File   = VFS_Open(System, "big.dat", VFS_MODE_READ);
        if (!File || !VFS_Read(File, Out.data(), BIG_SIZE))
            State.SkipWithError("read failed");
        // Closed in the reverse order of opening: file, then packed system, then base.
        VFS_Close(File);
        VFS_Close(System);
        VFS_Close(Memory);
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetBytesProcessed(State.iterations() * (int64_t)BIG_SIZE);
}
BENCHMARK(BM_PackedReadMemoryBase)->Unit(benchmark::kMillisecond);

void BM_MemcpyBaseline(benchmark::State &State)
{
    const std::vector<uint8_t> &Bytes = PackedInMemory();
    std::vector<uint8_t>        Out((size_t)BIG_SIZE);
    for (auto _ : State) {
        // Copies from the same 24-byte offset that the plain read baseline seeks to; this needs
        // the image to hold at least 24 + BIG_SIZE bytes.
        memcpy(Out.data(), Bytes.data() + 24, (size_t)BIG_SIZE);
        benchmark::DoNotOptimize(Out.data());
        // Keeps the copy into Out from being optimised away.
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * (int64_t)BIG_SIZE);
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

void BM_PackedReadDiskBase(benchmark::State &State)
{
    const std::string   &Path = PackedOnDisk();
    std::vector<uint8_t> Out((size_t)BIG_SIZE);
    for (auto _ : State) {
        // No base file is given here: the packed system opens the disk image straight from its
        // path.
        VFSFile *System = VFS_OpenSystem(nullptr, VFS_TYPE_PACKED, Path.c_str(), nullptr, READ_SYSTEM);
        VFSFile *File   = VFS_Open(System, "big.dat", VFS_MODE_READ);
        if (!File || !VFS_Read(File, Out.data(), BIG_SIZE))
            State.SkipWithError("read failed");
        VFS_Close(File);
        VFS_Close(System);
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetBytesProcessed(State.iterations() * (int64_t)BIG_SIZE);
}
BENCHMARK(BM_PackedReadDiskBase)->Unit(benchmark::kMillisecond);

void BM_PlainReadBaseline(benchmark::State &State)
{
    const std::string   &Path = PackedOnDisk();
    std::vector<uint8_t> Out((size_t)BIG_SIZE);
    for (auto _ : State) {
        int    Fd   = open(Path.c_str(), O_RDONLY);
        size_t Done = 0;
        lseek(Fd, 24, SEEK_SET);
        // read may return fewer bytes than asked, so the loop continues until Out is full; it
        // stops early on end of file (0) or on an error (-1).
        while (Done < Out.size()) {
            ssize_t Got = read(Fd, Out.data() + Done, Out.size() - Done);
            if (Got <= 0)
                break;
            Done += (size_t)Got;
        }
        close(Fd);
        if (Done != Out.size())
            State.SkipWithError("read failed");
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetBytesProcessed(State.iterations() * (int64_t)BIG_SIZE);
}
BENCHMARK(BM_PlainReadBaseline)->Unit(benchmark::kMillisecond);

/* 100 directories of 99 files: 10,000 entries with the directories. */
struct WideSystem {
    // The packed image in memory, and every path created in it, directories included.
    std::vector<uint8_t>     Bytes;
    std::vector<std::string> Paths;
};

const WideSystem &Wide()
{
    static WideSystem Made;
    if (!Made.Bytes.empty())
        return Made;
    VFSMemoryContext Empty = { nullptr, 0 };
    VFSFile *Memory = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Empty, VFS_MODE_CREATE);
    VFSFile *System = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, CREATE_SYSTEM);
    char     Path[64];
    // 100 directories, each with 99 files: 100 + 9,900 = 10,000 entries in Paths.
    for (int D = 0; D < 100; D++) {
        snprintf(Path, sizeof(Path), "Directory%03d", D);
        // Opening with the directory-creating mode makes the directory; the handle is closed
        // straight away.
        VFS_Close(VFS_Open(System, Path, CREATE_SYSTEM));
        Made.Paths.push_back(Path);
        for (int F = 0; F < 99; F++) {
            snprintf(Path, sizeof(Path), "Directory%03d\\File%03d.dat", D, F);
            VFSFile *File = VFS_Open(System, Path, VFS_MODE_CREATE);
            // Each file holds the first 8 characters of its own path.
            VFS_Write(File, Path, 8);
            VFS_Close(File);
            Made.Paths.push_back(Path);
        }
    }
    VFS_Close(System);
    VFSMemoryContext Now = { nullptr, 0 };
    VFS_GetContext(Memory, &Now, sizeof(Now));
    Made.Bytes.assign((uint8_t *)Now.Data, (uint8_t *)Now.Data + Now.Size);
    VFS_Close(Memory);
    return Made;
}

void BM_PackedOpenAndLookUp10000(benchmark::State &State)
{
    const WideSystem &System = Wide();
    for (auto _ : State) {
        VFSMemoryContext Context = { (void *)System.Bytes.data(), (int32_t)System.Bytes.size() };
        VFSFile *Memory = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
        VFSFile *Packed = VFS_OpenSystem(Memory, VFS_TYPE_PACKED, nullptr, nullptr, READ_SYSTEM);
        int      Found  = 0;
        // Found is the sum of the results, so it equals the path count only if every lookup
        // returns 1.
        for (const std::string &Path : System.Paths)
            Found += VFS_FileExists(Packed, Path.c_str());
        if (Found != (int)System.Paths.size())
            State.SkipWithError("lookup failed");
        VFS_Close(Packed);
        VFS_Close(Memory);
    }
    // One item per lookup, so the rate is in paths looked up per second, including the cost of
    // opening the system.
    State.SetItemsProcessed(State.iterations() * (int64_t)System.Paths.size());
}
BENCHMARK(BM_PackedOpenAndLookUp10000)->Unit(benchmark::kMillisecond);

} // namespace
