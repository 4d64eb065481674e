/*
 * Sets up the X server, window, video modes, driver library, working directory and picture checks
 * that the Finch tests run against. A TestWindow opens its own display connection and waits until
 * its window is mapped, and ExtraMode adds a RandR mode to the first output for as long as it
 * lives. LoadedDriver takes a driver's function table from its hook, and its destructor resets and
 * shuts the driver down only if an Init succeeded. ScratchDirectory moves the process into a fresh
 * temporary directory, so files named by relative paths land there until it is destroyed.
 * Screenshots come back as Tga pictures that Near and MeanOf compare against colours.
 */
#include "FinchHarness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <dlfcn.h>
#include <algorithm>
#include <filesystem>
#include <link.h>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

/* Mesa unloads its renderer when the display closes, before the leak check
   at exit could name it: keep the modules of the GL stack loaded so that
   their own allocations are recognised (see the suppressions below). */
void KeepGLModulesLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info *Info, size_t, void *) {
            // dlpi_name can be null; the main program's entry is empty and matches no pattern.
            std::string Name = Info->dlpi_name ? Info->dlpi_name : "";
            // RTLD_NOLOAD only pins modules that are already mapped and never loads a new one, and
            // returning 0 keeps the walk going over every object.
            if (Name.find("/dri/") != std::string::npos || Name.find("libGLX_mesa") != std::string::npos ||
                Name.find("libLLVM") != std::string::npos)
                dlopen(Name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

/* An X server whose last client left resets itself and refuses
   connections for a moment: try for up to two seconds. */
static ::Display *OpenDisplay()
{
    // 100 tries of 20 ms each make the two seconds.
    for (int Try = 0; Try < 100; Try++) {
        if (::Display *Dpy = XOpenDisplay(nullptr))
            return Dpy;
        // With DISPLAY unset, retrying cannot help, so the loop stops after the first failure.
        if (!getenv("DISPLAY"))
            break;
        usleep(20000);
    }
    return nullptr;
}

TestWindow::TestWindow(int Width, int Height, unsigned long VisualId)
{
    ::Display *Dpy = OpenDisplay();
    // The constructor returns without filling Record, and the destructor then does nothing.
    if (!Dpy)
        return;
    int         Screen = DefaultScreen(Dpy);
    XVisualInfo Template = {};
    // A VisualId of 0 picks the screen's default visual.
    Template.visualid    = VisualId ? VisualId : XVisualIDFromVisual(DefaultVisual(Dpy, Screen));
    int          Count   = 0;
    XVisualInfo *Visual  = XGetVisualInfo(Dpy, VisualIDMask, &Template, &Count);
    if (!Visual) {
        XCloseDisplay(Dpy);
        return;
    }
    XSetWindowAttributes Attributes = {};
    // A window whose visual differs from its parent's needs a colormap of that visual, or
    // XCreateWindow fails with BadMatch.
    Attributes.colormap     = XCreateColormap(Dpy, RootWindow(Dpy, Screen), Visual->visual, AllocNone);
    Attributes.border_pixel = 0;
    // StructureNotifyMask is what delivers the MapNotify that the loop below waits for.
    Attributes.event_mask   = StructureNotifyMask;
    /* Tests run side by side on one X server, and their windows overlap:
       the server keeps what is drawn in ours even where another covers it,
       so that reading the window back sees what the driver presented. */
    Attributes.backing_store = Always;
    ::Window W = XCreateWindow(Dpy, RootWindow(Dpy, Screen), 100, 100, Width, Height, 0, Visual->depth,
                               InputOutput, Visual->visual, CWColormap | CWBorderPixel | CWEventMask | CWBackingStore,
                               &Attributes);
    XFree(Visual);
    XMapWindow(Dpy, W);
    XEvent Event;
    // Waiting for MapNotify means that nothing is drawn to the window before the server shows it.
    do
        XNextEvent(Dpy, &Event);
    while (Event.type != MapNotify);
    Record.Display = Dpy;
    Record.Window  = W;
}

std::pair<int, int> TestWindow::Origin()
{
    ::Display *Dpy = static_cast<::Display *>(Record.Display);
    int        X = -1, Y = -1;
    ::Window   Child;
    // XSync lets the server finish pending requests before the window's root-relative origin is
    // asked for.
    XSync(Dpy, False);
    XTranslateCoordinates(Dpy, Record.Window, DefaultRootWindow(Dpy), 0, 0, &X, &Y, &Child);
    return { X, Y };
}

void TestWindow::Destroy()
{
    if (!Record.Display || !Record.Window)
        return;
    ::Display *Dpy = static_cast<::Display *>(Record.Display);
    // The display stays open, so Destroy can run early, and zeroing Window turns a second call,
    // including the one from the destructor, into a no-op.
    XDestroyWindow(Dpy, Record.Window);
    XSync(Dpy, False);
    Record.Window = 0;
}

TestWindow::~TestWindow()
{
    if (!Record.Display)
        return;
    Destroy();
    XCloseDisplay(static_cast<::Display *>(Record.Display));
}

ExtraMode::ExtraMode(void *DisplayPointer, unsigned int Width, unsigned int Height) : Dpy(DisplayPointer)
{
    ::Display          *D   = static_cast<::Display *>(Dpy);
    XRRScreenResources *Res = XRRGetScreenResourcesCurrent(D, DefaultRootWindow(D));
    if (!Res || Res->noutput < 1) {
        if (Res)
            XRRFreeScreenResources(Res);
        return;
    }
    // Only the first output gets the mode, and the destructor removes it from that same output.
    Output = Res->outputs[0];
    XRRFreeScreenResources(Res);
    XRRModeInfo Info = {};
    char        Name[32];
    snprintf(Name, sizeof(Name), "finch%ux%u", Width, Height);
    Info.width      = Width;
    Info.height     = Height;
    // For 640x480 these timings give hTotal 896 and vTotal 508, so dotClock = 896 * 508 * 60 =
    // 27,310,080 Hz, a 60 Hz refresh.
    Info.hSyncStart = Width + 40;
    Info.hSyncEnd   = Width + 168;
    Info.hTotal     = Width + 256;
    Info.vSyncStart = Height + 1;
    Info.vSyncEnd   = Height + 5;
    Info.vTotal     = Height + 28;
    Info.dotClock   = static_cast<unsigned long>(Info.hTotal) * Info.vTotal * 60;
    Info.name       = Name;
    Info.nameLength = static_cast<unsigned int>(strlen(Name));
    Mode = XRRCreateMode(D, DefaultRootWindow(D), &Info);
    XRRAddOutputMode(D, Output, Mode);
    // The sync makes sure the mode exists on the server before the caller lists modes.
    XSync(D, False);
}

ExtraMode::~ExtraMode()
{
    if (!Mode)
        return;
    ::Display *D = static_cast<::Display *>(Dpy);
    XRRDeleteOutputMode(D, Output, Mode);
    XRRDestroyMode(D, Mode);
    XSync(D, False);
}

LoadedDriver::LoadedDriver(const std::string &Path)
{
    Library = Platform_LoadLibrary(Path.c_str());
    if (!Library)
        return;
    auto Hook = reinterpret_cast<DriverHookFunction>(Platform_GetProcAddress(Library, DRIVER_HOOK_NAME));
    // A missing hook, or a hook that returns false, leaves Table null.
    if (!Hook || !Hook(&Table))
        Table = nullptr;
}

LoadedDriver::~LoadedDriver()
{
    // DrvReset and then DrvShutdown run only if some Init succeeded.
    if (Opened) {
        Table->DrvReset();
        Table->DrvShutdown();
    }
    if (Library)
        Platform_FreeLibrary(Library);
}

int32_t LoadedDriver::Init(PlatformWindow *Window, int32_t &Width, int32_t &Height)
{
    DriverInitInfo Info = {};
    snprintf(Info.AppName, sizeof(Info.AppName), "Finch test");
    snprintf(Info.DriverName, sizeof(Info.DriverName), "OpenGL Driver v100.3.");
    Info.Width  = Width;
    Info.Height = Height;
    Info.Window = Window;
    // DrvInit may change the size, for example to the window's own, and the new size goes back
    // through the references.
    int32_t Result = Table->DrvInit(&Info);
    Width  = Info.Width;
    Height = Info.Height;
    // Once an Init succeeds, Opened stays true, so a later failing call still leads to a shutdown.
    Opened = Opened || Result;
    KeepGLModulesLoaded();
    return Result;
}

ScratchDirectory::ScratchDirectory()
{
    std::string Template = (fs::temp_directory_path() / "finch-XXXXXX").string();
    // mkdtemp rewrites XXXXXX in place, which is why it gets the string's writable buffer.
    if (!mkdtemp(Template.data()))
        throw std::runtime_error("cannot create a scratch directory");
    Dir      = Template;
    Previous = fs::current_path().string();
    fs::current_path(Dir);
}

ScratchDirectory::~ScratchDirectory()
{
    // The error_code overloads keep the destructor from throwing when the old directory or the
    // scratch one cannot be reached.
    std::error_code Ignored;
    fs::current_path(Previous, Ignored);
    fs::remove_all(Dir, Ignored);
}

void ScratchDirectory::WriteDepth(const std::string &Content)
{
    std::ofstream(Path("D3D24.ini"), std::ios::binary) << Content;
}

bool Tga::Read(const std::string &Path)
{
    std::ifstream In(Path, std::ios::binary);
    std::vector<uint8_t> All((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // 18 bytes is the size of a TGA header.
    if (All.size() < 18)
        return false;
    Header.assign(All.begin(), All.begin() + 18);
    // Width and height are stored little-endian, so bytes 0x80, 0x02 give 640.
    Width  = Header[12] | Header[13] << 8;
    Height = Header[14] | Header[15] << 8;
    Pixels.assign(All.begin() + 18, All.end());
    // Only data of exactly Width * Height * 3 bytes is accepted, that is 24-bit pixels right after
    // the header.
    return Pixels.size() == static_cast<size_t>(Width) * Height * 3;
}

Rgb Tga::At(int X, int Y) const
{
    // Rows are read as stored bottom-up, so Y is flipped, and each pixel is BGR: in a 640x480
    // picture, (0,0) starts at byte 479 * 640 * 3.
    size_t I = (static_cast<size_t>(Height - 1 - Y) * Width + X) * 3;
    return { Pixels[I + 2], Pixels[I + 1], Pixels[I] };
}

bool Near(Rgb A, Rgb B, int Tolerance)
{
    return abs(A.R - B.R) <= Tolerance && abs(A.G - B.G) <= Tolerance && abs(A.B - B.B) <= Tolerance;
}

std::ostream &operator<<(std::ostream &Out, const Rgb &C)
{
    return Out << "(" << C.R << ", " << C.G << ", " << C.B << ")";
}

std::vector<TLVertex> Rect(float X0, float Y0, float X1, float Y1, float Z, Rgb C, float A)
{
    auto V = [&](float X, float Y, float U, float Vv) {
        return TLVertex{ X, Y, Z, U, Vv, float(C.R), float(C.G), float(C.B), A };
    };
    // The corners run (X0,Y0), (X1,Y0), (X1,Y1), (X0,Y1), with UV from 0 to 1 so that the whole
    // texture covers the quad.
    return { V(X0, Y0, 0, 0), V(X1, Y0, 1, 0), V(X1, Y1, 1, 1), V(X0, Y1, 0, 1) };
}

std::ostream &operator<<(std::ostream &Out, const Mean &M)
{
    return Out << "(" << M.R << ", " << M.G << ", " << M.B << ") of " << M.Count;
}

std::ostream &operator<<(std::ostream &Out, const Area &A)
{
    return Out << "[" << A.X0 << ".." << A.X1 << " x " << A.Y0 << ".." << A.Y1 << "]";
}

Mean MeanOf(const Tga &T, const Area &A)
{
    Mean M;
    // Area bounds are inclusive and clipped to the picture, so an area fully outside leaves Count
    // at 0 and the sums unscaled.
    for (int Y = std::max(A.Y0, 0); Y <= std::min(A.Y1, T.Height - 1); Y++)
        for (int X = std::max(A.X0, 0); X <= std::min(A.X1, T.Width - 1); X++) {
            Rgb P = T.At(X, Y);
            M.R += P.R, M.G += P.G, M.B += P.B, M.Count++;
        }
    if (M.Count)
        M.R /= M.Count, M.G /= M.Count, M.B /= M.Count;
    return M;
}

Outcome RunCommand(const std::string &Command)
{
    Outcome R;
    FILE   *Pipe = popen(Command.c_str(), "r");
    // If popen fails, the Outcome is returned as it was default-built.
    if (!Pipe)
        return R;
    char   Buffer[4096];
    size_t Got;
    while ((Got = fread(Buffer, 1, sizeof(Buffer), Pipe)) > 0)
        R.Output.append(Buffer, Got);
    int Code = pclose(Pipe);
    // A command ended by a signal reports -1.
    R.Code = WIFEXITED(Code) ? WEXITSTATUS(Code) : -1;
    return R;
}

bool HoldXServer()
{
    // The static connection opens on the first call and closes at exit, so one client always stays
    // connected and the server never resets between windows.
    static struct Hold {
        Display *Dpy = XOpenDisplay(nullptr);
        ~Hold()
        {
            if (Dpy)
                XCloseDisplay(Dpy);
        }
    } Held;
    return Held.Dpy != nullptr;
}
