/*
 * FinchHarness.h - what the OpenGL driver's tests share: an X window of
 * their own, the driver loaded by file name and hooked, a scratch working
 * directory with its "D3D24.ini", and screenshots read back.
 */
#ifndef LANTERN_TESTS_FINCHHARNESS_H
#define LANTERN_TESTS_FINCHHARNESS_H

#include "DriverInterface/DriverInterface.h"
#include "Platform/Library.h"
#include "Platform/Window.h"

#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

/* A mapped top-level window on the X server named by DISPLAY. */
class TestWindow {
public:
    /* VisualId 0: the screen's default visual. */
    TestWindow(int Width, int Height, unsigned long VisualId = 0);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    bool            Open() const { return Record.Display != nullptr; }
    /* Destroys the window as a game closing it would; the display stays open. */
    void            Destroy();
    /* Where the window's top-left corner lies on the screen. */
    std::pair<int, int> Origin();
    PlatformWindow *Window() { return &Record; }
    void           *Display() const { return Record.Display; }

private:
    PlatformWindow Record = {};
};

/* Offers one more mode on the X server's first output for as long as it
   lives (XRandR). */
class ExtraMode {
public:
    ExtraMode(void *Display, unsigned int Width, unsigned int Height);
    ~ExtraMode();
    ExtraMode(const ExtraMode &) = delete;
    ExtraMode &operator=(const ExtraMode &) = delete;

    bool          Made() const { return Mode != 0; }
    unsigned long Id() const { return Mode; }

private:
    void         *Dpy;
    unsigned long Output = 0;
    unsigned long Mode = 0;
};

/* A driver library loaded with the platform loader and hooked. */
class LoadedDriver {
public:
    explicit LoadedDriver(const std::string &Path);
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver &) = delete;
    LoadedDriver &operator=(const LoadedDriver &) = delete;

    DriverTable     *Table = nullptr;
    PlatformLibrary *Library = nullptr;
    bool             Opened = false;    /* DrvInit succeeded: reset and shut down at the end */

    /* DrvInit on Window with Width x Height (-1 x -1 for a window). */
    int32_t Init(PlatformWindow *Window, int32_t &Width, int32_t &Height);
};

/* A fresh current directory, optionally with a "D3D24.ini". */
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory &) = delete;
    ScratchDirectory &operator=(const ScratchDirectory &) = delete;

    void WriteDepth(const std::string &Content);    /* the file's bytes */
    std::string Path(const std::string &Name) const { return Dir + "/" + Name; }

private:
    std::string Dir, Previous;
};

struct Rgb {
    int R, G, B;
};

/* A screenshot: 24-bit TGA, bottom row first. */
struct Tga {
    std::vector<uint8_t> Header;
    int                  Width = 0, Height = 0;
    std::vector<uint8_t> Pixels;

    bool Read(const std::string &Path);
    Rgb  At(int X, int Y) const;            /* Y from the top, as the driver draws */
};

/* Keeps the GL stack's modules loaded once a context was made, so that
   the leak check at exit recognises their allocations. */
void KeepGLModulesLoaded();

/* How a program a test started ended. */
struct Outcome {
    int         Code = -1;          /* the exit code, -1 when it did not exit */
    std::string Output;             /* what it wrote to the pipe */
};

/* Keeps a connection to the X server open until the program ends, so that
   programs a test starts one after the other always find the server;
   false when there is none.  Called once from a static initialiser. */
bool HoldXServer();

/* Runs a shell command line, collecting its standard output (and its
   standard error where the command line sends it there). */
Outcome RunCommand(const std::string &Command);

/* Whether two colours differ by at most Tolerance per channel. */
bool Near(Rgb A, Rgb B, int Tolerance);
std::ostream &operator<<(std::ostream &Out, const Rgb &C);

/* The mean colour of a screen patch: what the world tests measure, never
   single pixels. */
struct Mean {
    double R = 0, G = 0, B = 0;
    int    Count = 0;
    double Sum() const { return R + G + B; }
};
std::ostream &operator<<(std::ostream &Out, const Mean &M);

/* A screen rectangle, inclusive. */
struct Area {
    int X0, Y0, X1, Y1;
};
std::ostream &operator<<(std::ostream &Out, const Area &A);

/* The mean colour of the part of A inside the picture. */
Mean MeanOf(const Tga &T, const Area &A);

/* A polygon in screen pixels: a rectangle at depth Z with one colour. */
std::vector<TLVertex> Rect(float X0, float Y0, float X1, float Y1, float Z, Rgb C, float A = 255);

#endif
