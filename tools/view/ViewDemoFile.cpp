/*
 * ViewDemoFile.cpp - demo and script files: reading, writing, and the
 * measures of a replay.  Numbers go through std::from_chars and
 * std::to_chars, which know no locale.
 */
#include "ViewDemo.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include <stdio.h>
#include <string.h>

#define DEMO_MAGIC      "LANTERN-DEMO"
#define DEMO_VERSION    1
// Scripts run at this fixed rate of simulated time: a 2 s line yields 60 frames.
#define SCRIPT_FPS      30
// The largest demo or script file read is 256 MiB.
#define MAX_FILE_BYTES  (256u << 20)

namespace {

/* The lines of a text, with their numbers from 1; comment and empty
   lines are left out. */
struct Line {
    // This is the line's number in the whole text, counting comment and blank lines, so error
    // messages point at the real line.
    int                      Number;
    std::vector<std::string> Words;
};

// Words are split on spaces, tabs and carriage returns, so CRLF files read the same as LF files.
// Text after the last newline is a line of its own, and a trailing newline adds no empty line. A
// '#' starts a comment only as the first character of a line's first word.
std::vector<Line> Lines(const char *Text, size_t Size)
{
    std::vector<Line> Out;
    size_t            Start = 0;
    int               Number = 0;
    while (Start < Size) {
        const char *End = static_cast<const char *>(memchr(Text + Start, '\n', Size - Start));
        size_t      Stop = End ? static_cast<size_t>(End - Text) : Size;
        Number++;
        Line L{ Number, {} };
        size_t I = Start;
        while (I < Stop) {
            while (I < Stop && (Text[I] == ' ' || Text[I] == '\t' || Text[I] == '\r'))
                I++;
            size_t W = I;
            while (I < Stop && Text[I] != ' ' && Text[I] != '\t' && Text[I] != '\r')
                I++;
            if (I > W)
                L.Words.emplace_back(Text + W, I - W);
        }
        // Every line kept has at least one non-empty word, which the parsers rely on when they
        // read Words[0] without checking.
        if (!L.Words.empty() && L.Words[0][0] != '#')
            Out.push_back(std::move(L));
        Start = Stop + 1;
    }
    return Out;
}

// The whole word must be a finite number: "1.5x", "inf", "nan" and a leading '+' are refused, and
// for an integer T "1.0" is refused because parsing stops at the dot.
template <typename T> bool Number(const std::string &Word, T *Value)
{
    const char *End = Word.data() + Word.size();
    auto        R = std::from_chars(Word.data(), End, *Value);
    return R.ec == std::errc() && R.ptr == End && std::isfinite(static_cast<double>(*Value));
}

std::string At(int Number, const std::string &What)
{
    return "line " + std::to_string(Number) + ": " + What;
}

// "-" means no action; otherwise each of d and l may appear once in any order, so "dl" and "ld"
// both give 3, while "dd", "x" and "d-" are refused.
bool Actions(const std::string &Word, uint32_t *Out)
{
    *Out = 0;
    if (Word == "-")
        return true;
    for (char C : Word) {
        uint32_t Bit = C == 'd' ? VIEW_DEMO_DOOR : C == 'l' ? VIEW_DEMO_LIGHT : 0;
        if (!Bit || (*Out & Bit))
            return false;
        *Out |= Bit;
    }
    return !Word.empty();
}

bool ReadFile(const char *Path, std::string *Bytes, std::string *Error)
{
    std::ifstream In(Path, std::ios::binary);
    if (!In) {
        *Error = std::string("cannot open ") + Path + ": " + strerror(errno);
        return false;
    }
    /* read in pieces and stop past the limit: a device or a huge file must
       not fill memory first */
    char Piece[65536];
    Bytes->clear();
    // A short final read fails the stream but still leaves gcount above zero, so the last piece is
    // appended; the loop ends when nothing more was read.
    while (In.read(Piece, sizeof Piece) || In.gcount() > 0) {
        Bytes->append(Piece, (size_t)In.gcount());
        // The size is checked after each piece, so up to 64 KiB beyond the limit is held before
        // reading stops.
        if (Bytes->size() > MAX_FILE_BYTES) {
            *Error = std::string(Path) + ": larger than " + std::to_string(MAX_FILE_BYTES >> 20) + " MiB";
            return false;
        }
    }
    // bad() separates a real read error from the end-of-file and fail flags that every finished
    // read leaves set.
    if (In.bad()) {
        *Error = std::string("cannot read ") + Path;
        return false;
    }
    return true;
}

// With no format given, to_chars writes the shortest digits that read back to the same value; the
// float overload keeps 0.1f as "0.1" instead of the double's longer digits.
std::string Text(double Value)
{
    char Buffer[64];
    auto R = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return std::string(Buffer, R.ptr);
}

std::string Text(float Value)
{
    char Buffer[64];
    auto R = std::to_chars(Buffer, Buffer + sizeof(Buffer), Value);
    return std::string(Buffer, R.ptr);
}

} // namespace

int ViewDemo_Parse(const char *Text, size_t Size, ViewDemo *Demo, std::string *Error)
{
    // The demo is cleared first, so after a failure it holds whatever frames were read before the
    // bad line.
    Demo->Level.clear();
    Demo->Frames.clear();
    std::vector<Line> All = Lines(Text, Size);
    int Version = 0;
    // The version is read as an integer, so a header like "LANTERN-DEMO 1.0" is reported as not a
    // demo at all.
    if (All.empty() || All[0].Words.size() != 2 || All[0].Words[0] != DEMO_MAGIC || !Number(All[0].Words[1], &Version)) {
        *Error = "not a demo: the first line is not \"" DEMO_MAGIC " 1\"";
        return 0;
    }
    if (Version != DEMO_VERSION) {
        *Error = At(All[0].Number, "demo version " + All[0].Words[1] + ", this program reads version 1");
        return 0;
    }
    for (size_t I = 1; I < All.size(); I++) {
        const Line &L = All[I];
        // A later "level" line replaces an earlier one.
        if (L.Words[0] == "level" && L.Words.size() == 2) {
            Demo->Level = L.Words[1];
            continue;
        }
        if (L.Words[0] != "frame") {
            *Error = At(L.Number, "\"" + L.Words[0] + "\" is neither \"level\" nor \"frame\"");
            return 0;
        }
        ViewDemoFrame F;
        if (L.Words.size() != 8 || !Number(L.Words[1], &F.Seconds) || !Number(L.Words[2], &F.X) ||
            !Number(L.Words[3], &F.Y) || !Number(L.Words[4], &F.Z) || !Number(L.Words[5], &F.Yaw) ||
            !Number(L.Words[6], &F.Pitch) || !Actions(L.Words[7], &F.Actions)) {
            *Error = At(L.Number, "a frame is: frame SECONDS X Y Z YAW PITCH ACTIONS (ACTIONS - or letters d, l)");
            return 0;
        }
        // Equal times are allowed, but a negative first time or any step back is refused.
        if (F.Seconds < 0 || (!Demo->Frames.empty() && F.Seconds < Demo->Frames.back().Seconds)) {
            *Error = At(L.Number, "the time goes back");
            return 0;
        }
        // The count is checked before the push, so a demo holds at most 1000000 frames.
        if (Demo->Frames.size() >= VIEW_DEMO_MAX_FRAMES) {
            *Error = At(L.Number, "more than 1000000 frames");
            return 0;
        }
        Demo->Frames.push_back(F);
    }
    if (Demo->Frames.empty()) {
        *Error = "the demo has no frames";
        return 0;
    }
    return 1;
}

std::string ViewDemo_Format(const ViewDemo *Demo)
{
    // Parse reads what this writes: the header, an optional level line, and one frame per element,
    // with actions in the order "dl".
    std::string Out = DEMO_MAGIC " 1\n"
                      "# lantern-view demo: frame SECONDS X Y Z YAW PITCH ACTIONS (d door, l light)\n";
    if (!Demo->Level.empty())
        Out += "level " + Demo->Level + "\n";
    for (const ViewDemoFrame &F : Demo->Frames) {
        std::string A;
        if (F.Actions & VIEW_DEMO_DOOR)
            A += 'd';
        if (F.Actions & VIEW_DEMO_LIGHT)
            A += 'l';
        Out += "frame " + Text(F.Seconds) + " " + Text(F.X) + " " + Text(F.Y) + " " + Text(F.Z) + " " + Text(F.Yaw) +
               " " + Text(F.Pitch) + " " + (A.empty() ? "-" : A) + "\n";
    }
    return Out;
}

int ViewDemo_Load(const char *Path, ViewDemo *Demo, std::string *Error)
{
    std::string Bytes;
    if (!ReadFile(Path, &Bytes, Error))
        return 0;
    if (!ViewDemo_Parse(Bytes.data(), Bytes.size(), Demo, Error)) {
        *Error = std::string(Path) + ": " + *Error;
        return 0;
    }
    return 1;
}

int ViewDemo_Save(const char *Path, const ViewDemo *Demo, std::string *Error)
{
    std::string Bytes = ViewDemo_Format(Demo);
    FILE       *File = fopen(Path, "wb");
    if (!File) {
        *Error = std::string("cannot write ") + Path + ": " + strerror(errno);
        return 0;
    }
    bool Written = fwrite(Bytes.data(), 1, Bytes.size(), File) == Bytes.size();
    // fclose is checked even after a complete fwrite because buffered bytes may fail to reach the
    // file only at close.
    Written = fclose(File) == 0 && Written;
    if (!Written)
        *Error = std::string("cannot write ") + Path + ": " + strerror(errno);
    return Written;
}

/* ---- scripts ---- */

int ViewScript_Parse(const char *Text, size_t Size, std::vector<ViewScriptLine> *Out, std::string *Error)
{
    // Both "up"/"down" and "w"/"s" move forward and back, while "left" and "right" turn; "a" and
    // "d" strafe.
    static const struct {
        const char *Name;
        uint32_t    Key;
    } Names[] = {
        { "w", VIEW_KEY_FORWARD },       { "s", VIEW_KEY_BACK },          { "a", VIEW_KEY_LEFT },
        { "d", VIEW_KEY_RIGHT },         { "up", VIEW_KEY_FORWARD },      { "down", VIEW_KEY_BACK },
        { "left", VIEW_KEY_TURN_LEFT },  { "right", VIEW_KEY_TURN_RIGHT }, { "pageup", VIEW_KEY_LOOK_UP },
        { "pagedown", VIEW_KEY_LOOK_DOWN }, { "space", VIEW_KEY_JUMP },   { "c", VIEW_KEY_CROUCH },
        { "shift", VIEW_KEY_RUN },       { "e", VIEW_KEY_USE },           { "l", VIEW_KEY_LIGHT },
        { "n", VIEW_KEY_FLY },
    };
    Out->clear();
    double Total = 0;
    for (const Line &L : Lines(Text, Size)) {
        ViewScriptLine S = { 0, 0 };
        // A line with only seconds holds no keys and so is a pause; repeated key names on one line
        // are harmless.
        if (!Number(L.Words[0], &S.Seconds) || S.Seconds < 0) {
            *Error = At(L.Number, "a line is: SECONDS KEYS... (seconds from 0 up)");
            return 0;
        }
        for (size_t I = 1; I < L.Words.size(); I++) {
            auto Found = std::find_if(std::begin(Names), std::end(Names),
                                      [&](const auto &N) { return L.Words[I] == N.Name; });
            if (Found == std::end(Names)) {
                *Error = At(L.Number, "no key is called \"" + L.Words[I] + "\"");
                return 0;
            }
            S.Keys |= Found->Key;
        }
        Total += S.Seconds;
        // The running total is checked, so lines summing to 33334 s (1000020 frames) are refused
        // at the line that crosses the limit.
        if (Total * SCRIPT_FPS > VIEW_DEMO_MAX_FRAMES) {
            *Error = At(L.Number, "the script runs longer than 1000000 frames");
            return 0;
        }
        Out->push_back(S);
    }
    return 1;
}

int ViewScript_Load(const char *Path, std::vector<ViewScriptLine> *Lines, std::string *Error)
{
    std::string Bytes;
    if (!ReadFile(Path, &Bytes, Error))
        return 0;
    if (!ViewScript_Parse(Bytes.data(), Bytes.size(), Lines, Error)) {
        *Error = std::string(Path) + ": " + *Error;
        return 0;
    }
    return 1;
}

std::vector<uint32_t> ViewScript_Frames(const std::vector<ViewScriptLine> &Lines)
{
    std::vector<uint32_t> Frames;
    for (const ViewScriptLine &L : Lines) {
        // Each line is rounded on its own: 0.5 s gives 15 frames, and a line under 1/60 s gives
        // none, so its keys never act.
        long Count = std::lround(L.Seconds * SCRIPT_FPS);
        for (long I = 0; I < Count; I++)
            Frames.push_back(I == 0 ? L.Keys : L.Keys & ~VIEW_KEYS_PRESSED);
    }
    return Frames;
}

/* ---- measures ---- */

ViewDemoTiming ViewDemo_Measure(const std::vector<double> &FrameSeconds)
{
    ViewDemoTiming T = { 0, 0, 0, 0, 0 };
    T.Frames = static_cast<int32_t>(FrameSeconds.size());
    // An empty list returns all zeros.
    if (FrameSeconds.empty())
        return T;
    std::vector<double> Sorted(FrameSeconds);
    // The times are sorted slowest first, so Sorted[0] is the slowest frame and the front of the
    // list holds the slow 1%.
    std::sort(Sorted.begin(), Sorted.end(), std::greater<double>());
    for (double S : Sorted)
        T.Seconds += S;
    T.AverageFps = T.Seconds > 0 ? T.Frames / T.Seconds : 0;
    T.SlowestMs = Sorted[0] * 1000.0;
    // At least one frame counts: 250 frames take the 2 slowest, and 50 frames take 1. If those two
    // took 0.05 s and 0.03 s, LowFps is 2 / 0.08 = 25.
    size_t Slow = std::max<size_t>(1, Sorted.size() / 100);
    double SlowSeconds = 0;
    for (size_t I = 0; I < Slow; I++)
        SlowSeconds += Sorted[I];
    T.LowFps = SlowSeconds > 0 ? static_cast<double>(Slow) / SlowSeconds : 0;
    return T;
}
