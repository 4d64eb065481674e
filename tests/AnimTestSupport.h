/*
 * Helpers shared by the animation tests: memory files holding text or
 * bytes, the error log's codes, a decimal-comma locale, and allocation
 * starvation.
 */
#ifndef LANTERN_TESTS_ANIMTESTSUPPORT_H
#define LANTERN_TESTS_ANIMTESTSUPPORT_H

#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "VFileTestSupport.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string>
#include <vector>

inline std::string AsText(const Bytes &Data)
{
    return std::string(Data.begin(), Data.end());
}

inline Bytes AsBytes(const std::string &Text)
{
    return Bytes(Text.begin(), Text.end());
}

/* Writes with Writer into a fresh memory file; the bytes written (empty
   with Ok false when the writer failed). */
template <typename Write>
Bytes WriteToMemory(Write Writer, bool *Ok = nullptr)
{
    VFSFile *File = CreateMemory();
    bool     Done = File && Writer(File);
    Bytes    Out  = File ? MemoryContents(File) : Bytes();
    if (File)
        VFS_Close(File);
    if (Ok)
        *Ok = Done;
    return Done ? Out : Bytes();
}

/* Reads Data with Reader from a read-only memory file. */
template <typename Read>
auto ReadFromMemory(Read Reader, const Bytes &Data) -> decltype(Reader((VFSFile *)nullptr))
{
    VFSFile *File = OpenMemory(Data);
    if (!File)
        return nullptr;
    auto Result = Reader(File);
    VFS_Close(File);
    return Result;
}

/* Codes in the error log, oldest first. */
inline std::vector<int32_t> LoggedCodes()
{
    std::vector<int32_t> Codes;
    int32_t              Code;
    const char          *Text;
    for (int I = 0; ErrorLog_GetError(I, &Code, &Text); I++)
        Codes.push_back(Code);
    return Codes;
}

inline bool Logged(int32_t Code)
{
    for (int32_t C : LoggedCodes())
        if (C == Code)
            return true;
    return false;
}

/* Allocations fail after Allowed more successes while it lives. */
class Starved {
public:
    explicit Starved(int32_t Allowed) { Ram_SetFailAfter(Allowed); }
    ~Starved() { Ram_SetFailAfter(-1); }
    Starved(const Starved &) = delete;
    Starved &operator=(const Starved &) = delete;
};

/* Runs Try(Allowed) for Allowed = 0, 1, 2 ... until it answers true; the
   number of attempts that failed, -1 when none succeeded. */
template <typename Attempt>
int FailEverywhere(Attempt Try, int32_t Limit = 2000)
{
    for (int32_t Allowed = 0; Allowed < Limit; Allowed++)
        if (Try(Allowed))
            return Allowed;
    return -1;
}

/*
 * A German locale, built once per process into a scratch directory and in
 * force while the object lives: numbers there take a decimal comma.  Tests
 * skip when no such locale can be made.
 */
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        static TempDirectory Work;
        static bool          Built = Build(Work.Path() + "/locales");
        if (!Built)
            return;
        setenv("LOCPATH", (Work.Path() + "/locales").c_str(), 1);
        Active = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        if (!Active)
            unsetenv("LOCPATH");
    }
    ~DecimalCommaLocale()
    {
        setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    DecimalCommaLocale(const DecimalCommaLocale &) = delete;
    DecimalCommaLocale &operator=(const DecimalCommaLocale &) = delete;

    bool Active = false;

private:
    static bool Build(const std::string &Locales)
    {
        const std::string Command =
            "localedef -i de_DE -f UTF-8 '" + Locales + "/de_DE.UTF-8' >/dev/null 2>&1";
        mkdir(Locales.c_str(), 0755);
        return system(Command.c_str()) != -1;
    }
};

#endif
