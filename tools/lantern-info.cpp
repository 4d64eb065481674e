/*
 * lantern-info - shows what the engine finds in a driver directory, and
 * whether a driver works.
 *
 *   lantern-info [DIRECTORY]
 *   lantern-info --bind [DRIVER] [DIRECTORY]
 *
 * Creates an engine on DIRECTORY (default "."), lists each discovered
 * driver with its display modes, then the error log, and frees the engine.
 * Exits 0 when the engine was created.
 *
 * With --bind it opens a window on the X display, binds the first driver
 * found (or the one whose library or sub-driver name is DRIVER) in its
 * window mode, draws a few frames of a test pattern, a keyed bitmap and the
 * statistics, writes the last picture to "lantern-info.tga", unbinds, and
 * prints the driver format chosen for each texture purpose and the frame
 * rates seen.  Exits 0 when all of that worked.
 */
#include "Lantern.h"

#include <X11/Xlib.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Lists the drivers an engine finds in a directory, or with --bind proves one works on a real
// window. main sends --bind to BindMain, which opens the X window, creates the engine on it and
// calls Bind. Bind picks a driver and its window mode, binds it, makes a keyed bitmap and a
// camera, runs the frames through DrawPattern, then prints the formats and rates and unbinds. Both
// paths print the error log and then free the engine; with --bind the window is closed only after
// that. UseColor, set once in main, decides whether Bold and Plain emit terminal escape codes.
#define BIND_WIDTH      640
#define BIND_HEIGHT     480
// Sets both the number of frames and the size of the Rates array; the last frame is the one that
// gets the statistics and the screenshot.
#define BIND_FRAMES     12
// A relative path, so the shot lands in the current directory, not the driver directory.
#define BIND_SHOT       "lantern-info.tga"

// Set from isatty before anything is printed, so colour codes never reach a pipe or a file.
static int UseColor;

static const char *Bold(void)  { return UseColor ? "\033[1m" : ""; }
static const char *Plain(void) { return UseColor ? "\033[0m" : ""; }

static void PrintModes(DriverRecord *Driver)
{
    ModeRecord *Mode = NULL;
    int         Count = 0;

    // Iterating starts from NULL and passes the previous mode to get the next one.
    while ((Mode = Driver_GetNextMode(Driver, Mode)) != NULL) {
        const char *Name;
        int32_t     Width, Height;
        char        Size[32];

        Mode_GetName(Mode, &Name);
        Mode_GetWidthHeight(Mode, &Width, &Height);
        // A width and height of -1 mark the window mode, the same test FindWindowMode uses.
        if (Width == -1 && Height == -1)
            snprintf(Size, sizeof(Size), "window");
        else
            snprintf(Size, sizeof(Size), "%d x %d", (int)Width, (int)Height);
        printf("    mode %4d  %-24s %s\n", (int)Mode->Id, Name, Size);
        Count++;
    }
    if (Count == 0)
        printf("    (no modes)\n");
}

static void PrintDrivers(Engine *E)
{
    DriverSystem *System = Engine_GetDriverSystem(E);
    DriverRecord *Driver = NULL;
    int           Count = 0;

    while ((Driver = DriverSystem_GetNextDriver(System, Driver)) != NULL) {
        const char *Name;

        Driver_GetName(Driver, &Name);
        printf("%s%-16s%s driver %4d  %s\n", Bold(), Driver->LibraryName, Plain(), (int)Driver->Id, Name);
        PrintModes(Driver);
        Count++;
    }
    if (Count == 0)
        printf("No drivers found.\n");
}

static void PrintErrorLog(void)
{
    // The error log takes no engine, so it can still be printed after Engine_Create fails.
    int Count = ErrorLog_GetCount();

    printf("%sError log%s: %d record%s\n", Bold(), Plain(), Count, Count == 1 ? "" : "s");
    for (int Index = 0; Index < Count; Index++) {
        int32_t     Code;
        const char *Text;

        ErrorLog_GetError(Index, &Code, &Text);
        printf("  %5d %s\n", (int)Code, Text);
    }
}

/* ---- binding a driver ---- */

static const char *const PurposeNames[ENGINE_PURPOSE_COUNT] = {
    "preferred 3D", "lightmap", "3D", "3D with alpha", "2D", "palette", "alpha map",
};

static int IsDirectory(const char *Path)
{
    struct stat Info;

    // A path that does not exist counts as not a directory, so BindMain treats it as a driver
    // name.
    return stat(Path, &Info) == 0 && S_ISDIR(Info.st_mode);
}

/* A mapped top-level window of the bind size, or a record with no display. */
static PlatformWindow OpenWindow(void)
{
    // A record whose Display is NULL tells the caller no window could be opened.
    PlatformWindow Record = { NULL, 0 };
    Display       *Dpy = XOpenDisplay(NULL);
    XEvent         Event;

    if (!Dpy)
        return Record;
    Record.Display = Dpy;
    Record.Window  = XCreateSimpleWindow(Dpy, DefaultRootWindow(Dpy), 0, 0, BIND_WIDTH, BIND_HEIGHT, 0, 0, 0);
    // StructureNotifyMask is needed for MapNotify to arrive; the loop below waits for it so the
    // window is mapped before a driver is bound to it.
    XSelectInput(Dpy, Record.Window, StructureNotifyMask);
    XStoreName(Dpy, Record.Window, "lantern-info");
    XMapWindow(Dpy, Record.Window);
    do
        XNextEvent(Dpy, &Event);
    while (Event.type != MapNotify);
    return Record;
}

static void CloseWindow(PlatformWindow *Record)
{
    // With no display there is nothing to destroy.
    if (!Record->Display)
        return;
    XDestroyWindow((Display *)Record->Display, Record->Window);
    XCloseDisplay((Display *)Record->Display);
}

static DriverRecord *FindDriver(Engine *E, const char *Wanted)
{
    DriverRecord *Driver = NULL;

    while ((Driver = DriverSystem_GetNextDriver(Engine_GetDriverSystem(E), Driver)) != NULL)
        if (!Wanted || !strcmp(Driver->LibraryName, Wanted) || !strcmp(Driver->Name, Wanted))
            return Driver;
    return NULL;
}

static ModeRecord *FindWindowMode(DriverRecord *Driver)
{
    ModeRecord *Mode = NULL;

    while ((Mode = Driver_GetNextMode(Driver, Mode)) != NULL)
        if (Mode->Width == -1 && Mode->Height == -1)
            return Mode;
    return NULL;
}

/* A 64 x 32 bitmap of yellow and blue squares on black, black keyed out. */
static Bitmap *MakeKeyedBitmap(void)
{
    Bitmap *B = Bitmap_Create(64, 32, 1, PIXFMT_24BIT_RGB);
    Bitmap *View = NULL;

    if (!B || !Bitmap_WriteLock(B, &View, 0, 0)) {
        Bitmap_Destroy(&B);
        return NULL;
    }
    uint8_t   *Bits = (uint8_t *)Bitmap_GetBits(View);
    BitmapInfo Info;
    Bitmap_GetInfo(View, &Info, NULL);
    for (int32_t Y = 0; Y < Info.Height; Y++) {
        // Here Stride counts pixels, so it is multiplied by the bytes per pixel to give the row's
        // start.
        uint8_t *P = Bits + (size_t)Y * Info.Stride * PixelFormat_BytesPerPixel(Info.Format);
        for (int32_t X = 0; X < Info.Width; X++) {
            // The cells cycle black, yellow, blue along diagonals of 8-pixel squares; X = 8, Y =
            // 16 gives (1 + 2) % 3 = 0, black.
            int      Cell = ((X / 8) + (Y / 8)) % 3;
            uint32_t Pixel = Cell == 0 ? 0 : Cell == 1 ? PixelFormat_ComposePixel(Info.Format, 255, 220, 0, 255)
                                                       : PixelFormat_ComposePixel(Info.Format, 40, 80, 255, 255);
            // PutPixel receives P by address and moves it along the row.
            PixelFormat_PutPixel(Info.Format, &P, Pixel);
        }
    }
    Bitmap_Unlock(View, 1);
    // Black is keyed out; if setting the key fails, the bitmap is destroyed.
    if (!Bitmap_SetColorKey(B, 1, 0, 0))
        Bitmap_Destroy(&B);
    return B;
}

static void Quad(Engine *E, float X0, float Y0, float X1, float Y1, const float Colors[4][3])
{
    // Each corner has its own colour, so the gradient quad blends between them; no texture is
    // passed to RenderPoly.
    TLVertex V[4] = {
        { X0, Y0, 2, 0, 0, Colors[0][0], Colors[0][1], Colors[0][2], 255 },
        { X1, Y0, 2, 1, 0, Colors[1][0], Colors[1][1], Colors[1][2], 255 },
        { X1, Y1, 2, 1, 1, Colors[2][0], Colors[2][1], Colors[2][2], 255 },
        { X0, Y1, 2, 0, 1, Colors[3][0], Colors[3][1], Colors[3][2], 255 },
    };
    Engine_RenderPoly(E, V, 4, NULL, 0);
}

/* Colour bars, a gradient, the keyed bitmap and a translucent overlay. */
static void DrawPattern(Engine *E, Bitmap *Keyed, Camera *Cam, int Frame)
{
    static const float Bars[8][3] = { { 255, 255, 255 }, { 255, 255, 0 }, { 0, 255, 255 }, { 0, 255, 0 },
                                      { 255, 0, 255 }, { 255, 0, 0 }, { 0, 0, 255 }, { 0, 0, 0 } };
    static const float Gradient[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 255 } };
    // The fields run left, right, top, bottom, as in Bind's Whole, so the overlay covers x
    // 420..620 and y 300..460.
    EngineRect         Overlay = { 420, 620, 300, 460 };

    for (int I = 0; I < 8; I++) {
        const float C[4][3] = { { Bars[I][0], Bars[I][1], Bars[I][2] }, { Bars[I][0], Bars[I][1], Bars[I][2] },
                                { Bars[I][0], Bars[I][1], Bars[I][2] }, { Bars[I][0], Bars[I][1], Bars[I][2] } };
        // Eight bars 80 pixels wide fill the 640-pixel width between y 100 and 280.
        Quad(E, 80.0f * I, 100, 80.0f * (I + 1), 280, C);
    }
    Quad(E, 20, 300, 400, 460, Gradient);
    // The bitmap moves 4 pixels a frame through 20 positions, from x 200 to 276.
    Engine_DrawBitmap(E, Keyed, NULL, 200 + 4 * (Frame % 20), 160);
    Engine_DrawAlphaBitmap(E, NULL, NULL, Cam, &Overlay, NULL, 128.0f, NULL);
}

static void PrintFormats(Engine *E)
{
    for (int Purpose = 0; Purpose < ENGINE_PURPOSE_COUNT; Purpose++) {
        DriverPixelFormat F;

        if (Engine_GetTextureFormat(E, Purpose, &F))
            printf("  %-14s %-16s flags 0x%05x\n", PurposeNames[Purpose],
                   F.Format > 0 && F.Format < PIXFMT_COUNT ? PixelFormat_GetName(F.Format) : "unknown",
                   (unsigned)F.Flags);
        else
            printf("  %-14s none\n", PurposeNames[Purpose]);
    }
}

/* Runs the frames; the last one's statistics are drawn before the shot. */
static int RunFrames(Engine *E, Bitmap *Keyed, Camera *Cam, float *Rates)
{
    for (int Frame = 0; Frame < BIND_FRAMES; Frame++) {
        int32_t Number = 0;
        int     Last = Frame == BIND_FRAMES - 1;

        if (!Engine_BeginFrame(E, NULL, 1))
            return 0;
        DrawPattern(E, Keyed, Cam, Frame);
        if (Last) {
            // The statistics are drawn before the screenshot so that they appear in it.
            Engine_DrawDebugText(E);
            if (!Engine_ScreenShot(E, BIND_SHOT))
                return 0;
        }
        // Number is read before EndFrame and the history after it, so Rates gets the entry at that
        // earlier count, wrapped to the history length.
        Engine_GetFrameRateHistory(NULL, &Number);
        if (!Engine_EndFrame(E))
            return 0;
        float History[ENGINE_FRAME_HISTORY];
        Engine_GetFrameRateHistory(History, NULL);
        Rates[Frame] = History[Number % ENGINE_FRAME_HISTORY];
    }
    return 1;
}

static int Bind(Engine *E, const char *Wanted)
{
    // Covers the window's pixels inclusively: 0..639 by 0..479.
    EngineRect    Whole = { 0, BIND_WIDTH - 1, 0, BIND_HEIGHT - 1 };
    DriverRecord *Driver = FindDriver(E, Wanted);
    ModeRecord   *Mode = Driver ? FindWindowMode(Driver) : NULL;
    float         Rates[BIND_FRAMES];
    int           Worked;

    if (!Mode) {
        // Tells a found driver without a window mode apart from no matching driver; with no name
        // given, the message says none was found at all.
        printf(Driver ? "%s has no window mode.\n" : "No driver %s found.\n", Wanted ? Wanted : "at all");
        return 0;
    }
    printf("Binding %s%s%s (%s) in its window mode\n", Bold(), Driver->Name, Plain(), Driver->LibraryName);
    if (!Engine_SetDriverAndModeNoLogo(E, Driver, Mode)) {
        printf("Binding failed.\n");
        return 0;
    }
    Bitmap *Keyed = MakeKeyedBitmap();
    Camera *Cam = Camera_Create(2.0f, &Whole);
    // Short-circuits, so the frames only run once the bitmap is made and added to the engine and
    // the camera exists.
    Worked = Keyed && Cam && Engine_AddBitmap(E, Keyed) && RunFrames(E, Keyed, Cam, Rates);

    // The formats are printed while the driver is still bound, even when drawing failed.
    printf("Texture formats:\n");
    PrintFormats(E);
    if (Worked) {
        printf("Frame rates:");
        for (int Frame = 0; Frame < BIND_FRAMES; Frame++)
            printf(" %.1f", (double)Rates[Frame]);
        printf("\nScreenshot: %s\n", BIND_SHOT);
    } else {
        printf("Drawing failed.\n");
    }
    Camera_Destroy(&Cam);
    // The bitmap is removed from the engine before it is destroyed, and both happen before the
    // driver shuts down. A failed unbind turns the whole result into a failure.
    Engine_RemoveBitmap(E, Keyed);
    Bitmap_Destroy(&Keyed);
    if (!Engine_ShutdownDriver(E)) {
        printf("Unbinding failed.\n");
        Worked = 0;
    }
    return Worked;
}

static const char UsageText[] =
    "usage: lantern-info [DIRECTORY]\n"
    "       lantern-info --bind [DRIVER] [DIRECTORY]\n"
    "\n"
    "Lists the driver libraries of DIRECTORY (default: the current one) with their\n"
    "sub-drivers and modes.  With --bind it binds the first driver found, or the\n"
    "one named, in its window mode, draws a few frames, writes lantern-info.tga\n"
    "and prints the texture formats chosen and the frame rates.\n";

static int Usage(void)
{
    // Exit status 2 marks a usage error, apart from 1 for a failed run.
    fputs(UsageText, stderr);
    return 2;
}

static int BindMain(int argc, char **argv)
{
    const char    *Directory = ".", *Wanted = NULL;
    PlatformWindow Window;
    Engine        *E;
    int            Worked;

    // argv[1] is "--bind"; with four arguments they are DRIVER then DIRECTORY, and with three the
    // one left is tested as a directory.
    if (argc > 4)
        return Usage();
    if (argc == 4) {
        Wanted    = argv[2];
        Directory = argv[3];
    } else if (argc == 3) {
        if (IsDirectory(argv[2]))
            Directory = argv[2];
        else
            Wanted = argv[2];
    }
    Window = OpenWindow();
    if (!Window.Display) {
        fprintf(stderr, "lantern-info: no X display to bind a driver on\n");
        return 1;
    }
    printf("Driver directory: %s\n", Directory);
    // Unlike the listing, the engine gets the window, so drivers can bind to it.
    E = Engine_Create(&Window, "lantern-info", Directory, ENGINE_VERSION);
    Worked = E && Bind(E, Wanted);
    if (!E)
        printf("The engine could not be created.\n");
    // The log is printed whether or not binding worked, before the engine and the window go away.
    PrintErrorLog();
    Engine_Free(E);
    CloseWindow(&Window);
    return Worked ? 0 : 1;
}

int main(int argc, char **argv)
{
    const char *Directory = ".";
    Engine     *E;
    int         Created;

    UseColor = isatty(STDOUT_FILENO);
    // --bind is checked first, so it accepts its own argument counts before the general checks
    // below.
    if (argc >= 2 && !strcmp(argv[1], "--bind"))
        return BindMain(argc, argv);
    if (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help"))) {
        fputs(UsageText, stdout);
        return 0;
    }
    // A single argument that looks like an option is refused rather than taken as a directory.
    if (argc > 2 || (argc == 2 && argv[1][0] == '-'))
        return Usage();
    if (argc == 2)
        Directory = argv[1];

    printf("Driver directory: %s\n", Directory);
    // No window is given, so the engine can only discover drivers, not bind one.
    E = Engine_Create(NULL, "lantern-info", Directory, ENGINE_VERSION);
    if (E)
        PrintDrivers(E);
    else
        printf("The engine could not be created.\n");
    PrintErrorLog();
    Created = E != NULL;
    Engine_Free(E);
    return Created ? 0 : 1;
}
