/*
 * lantern-view - plays a level: the game the setup program configures.
 *
 *   lantern-view [LEVEL.lbsp] [--actor FILE.actr] [--frames N --shots DIR] [--no-logo]
 *                [--record FILE] [--timedemo FILE] [--script FILE]
 *
 * Like a game, it reads "Fablecraft.ini" and "D3D24.ini" from its own
 * directory (the one it was started from), creates the engine on that
 * directory, binds the driver and mode the settings name (or a window,
 * saying why), plays the engine's start-up logo and puts the player on
 * the level's start.  Without a level
 * it plays an example level installed with it.
 *
 * With --frames it runs without a person: a fixed flight through the
 * level (the level's demo when it has one), screenshots into DIR, then the
 * frame rate and the statistics.  Demos (ViewDemo.h) are recorded with
 * --record, replayed as fast as frames can be drawn with --timedemo, and
 * made without a person from a script of keys with --script.
 */
#include "View.h"
#include "ViewDemo.h"
#include "ViewWalk.h"
#include "ViewReport.h"

#include "Engine/EngineRecord.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#define VIEW_SHOTS          8       /* pictures of a run without a person */
#define VIEW_RUN_SECONDS    4.0f    /* the least time such a run covers */
#define VIEW_FOV            2.0f
#define WALK_SPEED          200.0f  /* units a second */
#define RUN_FACTOR          2.5f
#define TURN_SPEED          2.0f    /* radians a second */
#define MOUSE_TURN          0.0025f /* radians a pixel */
#define LONGEST_STEP        0.1f    /* seconds: a stall is not a leap */

typedef struct ViewOptions {
    std::string Level, Actor, Shots;
    std::string Record, Timedemo, Script;
    int32_t     Frames = 0;
    int32_t     NoLogo = 0;
} ViewOptions;

static const char Usage[] =
    "usage: lantern-view [LEVEL.lbsp] [--actor FILE.actr] [--frames N --shots DIR] [--no-logo]\n"
    "\n"
    "Plays a level (by default an example level installed with the program).\n"
    "The driver, screen size and full screen come from \"Fablecraft.ini\" and the\n"
    "colour depth from \"D3D24.ini\" in the program's directory, as Modepick writes\n"
    "them; what the display cannot do runs in an 800x600 window instead.\n"
    "\n"
    "  --actor FILE   place the actor of an ACTR file in front of the player start\n"
    "  --frames N     no player: fly a fixed path for N frames, print the frame\n"
    "                 rate and the statistics, and exit\n"
    "  --shots DIR    with --frames: write eight screenshots (TGA), spread over the\n"
    "                 flight, into DIR\n"
    "  --record FILE  write what the player does into the demo FILE\n"
    "  --timedemo FILE  play the demo FILE as fast as frames can be drawn and\n"
    "                 print the frame rate, the slowest frame, the 1% low and\n"
    "                 the average statistics (with --shots: eight screenshots)\n"
    "  --script FILE  no player: play the keys of a script (lines of SECONDS KEYS)\n"
    "                 at 30 frames a second; with --record, a demo of it\n"
    "  --no-logo      start without the engine's start-up logo\n"
    "  --help         this text\n"
    "\n"
    "Keys: W/S or Up/Down walk, A/D strafe, Left/Right turn, PageUp/PageDown look,\n"
    "Space jumps, C crouches, N flies and walks again (flying, Space/C rise and\n"
    "sink), Shift run, E or a left click opens and closes a door,\n"
    "Tab shows the statistics, L carries a light, M mouse look, P prints where the\n"
    "player is, Escape quits.\n";

/* ---- files and directories ---- */

static std::string DirectoryOf(const std::string &Path)
{
    size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

static std::string Absolute(const std::string &Path)
{
    char Resolved[PATH_MAX];
    return realpath(Path.c_str(), Resolved) ? std::string(Resolved) : std::string();
}

/* The directory the program was started from: that of the path it was
   started by (a link to it counts as its own place), else its file's. */
static std::string ProgramDirectory(const char *Argv0)
{
    if (strchr(Argv0, '/'))
        return Absolute(DirectoryOf(Argv0));
    return DirectoryOf(Absolute("/proc/self/exe"));
}

/* An example level beside the program (installed, or in the build tree):
   the showcase, the two rooms, else the first there is. */
static std::string DefaultLevel(const std::string &ProgramDir)
{
    static const char *const Preferred[] = { "showcase.lbsp", "tworooms.lbsp" };
    std::vector<std::string> Places;
    for (const std::string &Base : { ProgramDir, DirectoryOf(Absolute("/proc/self/exe")) })
        for (const char *Share : { "/../share/lantern/maps", "/../share/maps" })
            Places.push_back(Base + Share);
    for (const std::string &Place : Places) {
        for (const char *Name : Preferred)
            if (access((Place + "/" + Name).c_str(), R_OK) == 0)
                return Place + "/" + Name;
        std::vector<std::string> Found;
        if (DIR *D = opendir(Place.c_str())) {
            while (struct dirent *Entry = readdir(D))
                if (strlen(Entry->d_name) > 5 && !strcmp(Entry->d_name + strlen(Entry->d_name) - 5, ".lbsp"))
                    Found.push_back(Place + "/" + Entry->d_name);
            closedir(D);
        }
        std::sort(Found.begin(), Found.end());
        if (!Found.empty())
            return Found[0];
    }
    return std::string();
}

/* ---- arguments ---- */

static int ParseFrames(const char *Text, int32_t *Frames)
{
    char *End;
    long  Value = strtol(Text, &End, 10);
    if (*Text == '\0' || *End != '\0' || Value < 1 || Value > 1000000)
        return 0;
    *Frames = (int32_t)Value;
    return 1;
}

/* 1 to run, 0 after --help, -1 for a mistake (told on stderr). */
static int ParseArguments(int argc, char **argv, ViewOptions *O)
{
    for (int I = 1; I < argc; I++) {
        const char *A = argv[I];
        if (!strcmp(A, "--help") || !strcmp(A, "-h")) {
            fputs(Usage, stdout);
            return 0;
        }
        int HasValue = I + 1 < argc;
        static const char *const Valued[][2] = {
            { "--frames", "the number of frames" },
            { "--shots", "the directory for the screenshots" },
            { "--actor", "the actor file" },
            { "--record", "the demo file to write" },
            { "--timedemo", "the demo file to replay" },
            { "--script", "the script of keys to play" },
        };
        for (const auto &V : Valued)
            if (!HasValue && !strcmp(A, V[0])) {
                fprintf(stderr, "lantern-view: %s needs a value: %s\n", A, V[1]);
                return -1;
            }
        if (!strcmp(A, "--frames") && HasValue) {
            if (!ParseFrames(argv[++I], &O->Frames)) {
                fprintf(stderr, "lantern-view: --frames wants a number of frames from 1 up, not \"%s\"\n", argv[I]);
                return -1;
            }
        } else if (!strcmp(A, "--record") && HasValue) {
            O->Record = argv[++I];
        } else if (!strcmp(A, "--timedemo") && HasValue) {
            O->Timedemo = argv[++I];
        } else if (!strcmp(A, "--script") && HasValue) {
            O->Script = argv[++I];
        } else if (!strcmp(A, "--shots") && HasValue) {
            O->Shots = argv[++I];
        } else if (!strcmp(A, "--no-logo")) {
            O->NoLogo = 1;
        } else if (!strcmp(A, "--actor") && HasValue) {
            O->Actor = argv[++I];
        } else if (A[0] == '-' || !O->Level.empty()) {
            fprintf(stderr, "lantern-view: unexpected argument \"%s\"\n%s", A, Usage);
            return -1;
        } else {
            O->Level = A;
        }
    }
    if (!O->Shots.empty() && O->Frames == 0 && O->Timedemo.empty()) {
        fprintf(stderr, "lantern-view: --shots needs --frames or --timedemo\n");
        return -1;
    }
    int Runs = (O->Frames > 0) + !O->Timedemo.empty() + !O->Script.empty();
    if (Runs > 1 || (!O->Record.empty() && (O->Frames > 0 || !O->Timedemo.empty()))) {
        fprintf(stderr, "lantern-view: --frames, --timedemo and --script go one at a time, and --record only "
                        "with a player or a script\n");
        return -1;
    }
    return 1;
}

/* Every path given becomes absolute before the program moves into its own
   directory; the screenshot directory is made if it is not there. */
static int ResolvePaths(ViewOptions *O, const std::string &ProgramDir)
{
    if (O->Level.empty()) {
        O->Level = DefaultLevel(ProgramDir);
        if (O->Level.empty()) {
            fprintf(stderr, "lantern-view: no example level found beside the program; name a level file\n");
            return 0;
        }
    }
    std::string *Inputs[] = { &O->Level, &O->Actor, &O->Timedemo, &O->Script };
    for (std::string *Path : Inputs) {
        if (Path->empty())
            continue;
        std::string Whole = Absolute(*Path);
        if (Whole.empty()) {
            fprintf(stderr, "lantern-view: cannot open %s: %s\n", Path->c_str(), strerror(errno));
            return 0;
        }
        *Path = Whole;
    }
    if (!O->Shots.empty()) {
        if (mkdir(O->Shots.c_str(), 0777) != 0 && errno != EEXIST) {
            fprintf(stderr, "lantern-view: cannot make the directory %s: %s\n", O->Shots.c_str(), strerror(errno));
            return 0;
        }
        O->Shots = Absolute(O->Shots);
    }
    /* the demo is written where it was asked for, whatever directory the program runs in */
    if (!O->Record.empty() && O->Record[0] != '/') {
        char Cwd[PATH_MAX];
        if (!getcwd(Cwd, sizeof(Cwd))) {
            fprintf(stderr, "lantern-view: cannot tell the current directory: %s\n", strerror(errno));
            return 0;
        }
        O->Record = std::string(Cwd) + "/" + O->Record;
    }
    return 1;
}

/* ---- the engine ---- */

static void PrintErrorLog(void)
{
    for (int I = 0; I < ErrorLog_GetCount(); I++) {
        int32_t     Code;
        const char *Text;
        ErrorLog_GetError(I, &Code, &Text);
        fprintf(stderr, "  %s\n", ViewReport_ErrorRecord(Code, Text).c_str());
    }
}

static World *LoadLevel(const char *Path)
{
    VFSFile *Directory = NULL;
    VFSFile *File = View_OpenFile(Path, &Directory);
    World   *W = File ? World_Create(File) : NULL;
    View_CloseFile(File, Directory);
    if (!File)
        fprintf(stderr, "lantern-view: cannot open the level %s\n", Path);
    else if (!W) {
        fprintf(stderr, "lantern-view: %s is not a level this program can read\n", Path);
        PrintErrorLog();
    }
    return W;
}

/* The one place the driver is bound. */
/* Binding plays the start-up logo unless asked not to.  A logo that
   cannot play leaves the driver bound: the game goes on without it. */
static int BindDriver(Engine *E, DriverRecord *Driver, ModeRecord *Mode, int32_t PlayLogo)
{
    if (!PlayLogo)
        return Engine_SetDriverAndModeNoLogo(E, Driver, Mode);
    if (Engine_SetDriverAndMode(E, Driver, Mode))
        return 1;
    if (!Engine_IsDriverBound(E))
        return 0;
    fprintf(stderr, "lantern-view: the start-up logo could not be played\n");
    PrintErrorLog();
    return 1;
}

typedef struct ViewDisplay {
    PlatformWindow      Window;     /* the record the engine was given, filled once the window is open */
    PlatformGameWindow *Game;
    ViewDisplayChoice   Choice;
    int32_t             Width, Height;
    int32_t             PlayLogo;
} ViewDisplay;

/* 1 bound, 0 the driver refused, -1 no display at all. */
static int OpenAndBind(Engine *E, ViewDisplay *D)
{
    D->Game = Platform_OpenGameWindow("lantern-view", D->Choice.Width, D->Choice.Height, D->Choice.FullScreen);
    if (!D->Game) {
        fprintf(stderr, "lantern-view: no X display to show the level on\n");
        return -1;
    }
    D->Window = *Platform_GameWindowRecord(D->Game);
    if (BindDriver(E, D->Choice.Driver, D->Choice.Mode, D->PlayLogo))
        return 1;
    Platform_CloseGameWindow(D->Game);
    D->Game = NULL;
    return 0;
}

/* The chosen driver and mode, or the window when full screen fails. */
static int StartDisplay(Engine *E, ViewDisplay *D)
{
    if (!ViewSettings_Choose(E, &D->Choice))
        return 0;
    int Bound = OpenAndBind(E, D);
    if (Bound < 0)
        return 0;
    if (!Bound && D->Choice.FullScreen) {
        fprintf(stderr, "lantern-view: %s cannot show %dx%d full screen here: running in a window\n",
                D->Choice.Driver->Name, (int)D->Choice.Width, (int)D->Choice.Height);
        if (ViewSettings_WindowFallback(D->Choice.Driver, &D->Choice))
            Bound = OpenAndBind(E, D);
    }
    if (Bound <= 0) {
        fprintf(stderr, "lantern-view: the driver %s could not be started\n", D->Choice.Driver->Name);
        PrintErrorLog();
        return 0;
    }
    D->Width  = D->Choice.Width;
    D->Height = D->Choice.Height;
    printf("Driver: %s (%s), %s %dx%d\n", D->Choice.Driver->Name, D->Choice.Driver->LibraryName,
           D->Choice.FullScreen ? "full screen" : "window", (int)D->Width, (int)D->Height);
    return 1;
}

/* ---- frames ---- */

typedef struct ViewGame {
    Engine     *E;
    World      *W;
    Camera     *C;
    ViewPlayer  Player;
    ViewWalker  Walker;             /* on foot, or flying */
    ViewActor   Actor;
    int         HasActor;
    int         HideStats;
    ViewDisplay Display;
} ViewGame;

static double Now(void)
{
    struct timespec T;
    clock_gettime(CLOCK_MONOTONIC, &T);
    return (double)T.tv_sec + (double)T.tv_nsec * 1e-9;
}

/* One frame as the player sees it; Shot names a screenshot to write,
   with the statistics over it unless Plain (a demo's pictures must not
   change with the frame rate). */
static int DrawFrame(ViewGame *G, const char *Shot, int Plain = 0)
{
    Transform X;
    ViewPlayer_GetCameraXForm(&G->Player, &X);
    Camera_SetWorldSpaceXForm(G->C, &X);
    if (!Engine_BeginFrame(G->E, G->C, 1) || !Engine_RenderWorld(G->E, G->W, G->C))
        return 0;
    if (Shot) {
        /* the statistics over the picture, as the frame end would draw them */
        if (!Plain)
            Engine_DrawDebugText(G->E);
        if (!Engine_ScreenShot(G->E, Shot)) {
            fprintf(stderr, "lantern-view: the screenshot %s could not be written\n", Shot);
            return 0;
        }
    }
    return Engine_EndFrame(G->E);
}

static void Step(ViewGame *G, float Seconds)
{
    ViewPlayer_Step(&G->Player, Seconds);
    if (G->HasActor)
        ViewActor_Step(&G->Actor, Seconds);
}

static void PrintStatistics(Engine *E)
{
    const int32_t *S = E->FrameStats;
    printf("Statistics of the last frame: faces %d walked, %d drawn; driver polygons %d; models %d; mirrors %d; "
           "actors %d; dynamic lights %d; fog spheres %d; lightmaps %d; fog maps %d\n",
           (int)S[ENGINE_STAT_POLYS_A], (int)S[ENGINE_STAT_POLYS_B], (int)S[ENGINE_STAT_DRIVER_POLYS],
           (int)S[ENGINE_STAT_MODELS], (int)S[ENGINE_STAT_MIRRORS], (int)S[ENGINE_STAT_ACTORS],
           (int)S[ENGINE_STAT_DLIGHTS], (int)S[ENGINE_STAT_FOG], (int)S[ENGINE_STAT_LIGHTMAPS],
           (int)S[ENGINE_STAT_FOGMAPS]);
}

/* The engine's own measure of each frame (from its start to its end),
   averaged over the frames its history holds. */
static void PrintEngineRate(void)
{
    float   History[ENGINE_FRAME_HISTORY], Sum = 0;
    int32_t Counted = 0;
    Engine_GetFrameRateHistory(History, &Counted);
    Counted = std::min<int32_t>(Counted, ENGINE_FRAME_HISTORY);
    for (int32_t I = 0; I < Counted; I++)
        Sum += History[I];
    if (Counted > 0)
        printf(" (the engine's measure over the last %d: %.1f)", (int)Counted, (double)(Sum / (float)Counted));
}

/* The frame whose picture is shot Index of Count. */
static int32_t ShotFrame(int32_t Index, int32_t Count, int32_t Frames)
{
    return Count <= 1 ? Frames - 1 : (int32_t)lround((double)Index * (Frames - 1) / (Count - 1));
}

/* Shot Index of Count spread over Frames, named after the frame, when
   Frame is its frame; 0 otherwise. */
static int ShotName(const ViewOptions *O, int32_t Frame, int32_t Frames, int32_t *NextShot, char *Shot, size_t Size)
{
    int32_t Shots = std::min<int32_t>(Frames, VIEW_SHOTS);
    if (O->Shots.empty() || *NextShot >= Shots || ShotFrame(*NextShot, Shots, Frames) != Frame)
        return 0;
    snprintf(Shot, Size, "%s/view-%04d.tga", O->Shots.c_str(), (int)Frame);
    (*NextShot)++;
    return 1;
}

/* The demo frame drawn as frame Frame of Frames: every frame of the demo
   in turn, over again when more are asked for; spread over the whole demo
   when fewer are. */
static int32_t DemoIndex(int32_t Frame, int32_t Frames, int32_t Count)
{
    if (Frames >= Count)
        return Frame % Count;
    return Frames <= 1 ? 0 : (int32_t)lround((double)Frame * (Count - 1) / (Frames - 1));
}

/* Puts the player on demo frame Index and moves the level on by its time. */
static void DemoStep(ViewGame *G, const ViewDemo *Demo, int32_t Index)
{
    const ViewDemoFrame &F = Demo->Frames[(size_t)Index];
    double Seconds = Index ? F.Seconds - Demo->Frames[(size_t)Index - 1].Seconds : 0;
    ViewDemo_ApplyFrame(&G->Player, &F);
    /* as in live play: a gap in a demo file is not a leap of the clock */
    Step(G, (float)std::min(Seconds, (double)LONGEST_STEP));
}

/* Frame after frame of a demo, each drawn as soon as the last is done:
   frames a second, the slowest frame, the 1% low and the statistics.  A
   run of --frames (Flight) prints what a flight prints too, and its
   pictures carry the statistics; the demo frames between two it draws
   are played without drawing, so that doors and motions keep time. */
static int PlayDemo(ViewGame *G, const ViewOptions *O, const ViewDemo *Demo, int32_t Frames, int Flight = 0)
{
    std::vector<double> Times;
    ViewDemoStats       Stats = {};
    int32_t             NextShot = 0, Count = (int32_t)Demo->Frames.size(), Last = -1;
    for (int32_t Frame = 0; Frame < Frames; Frame++) {
        int32_t Index = DemoIndex(Frame, Frames, Count);
        for (int32_t Between = Last + 1; Between < Index; Between++)
            DemoStep(G, Demo, Between);
        Last = Index;
        double Begin = Now();
        DemoStep(G, Demo, Index);
        char Shot[PATH_MAX];
        int  Take = ShotName(O, Frame, Frames, &NextShot, Shot, sizeof(Shot));
        if (!DrawFrame(G, Take ? Shot : NULL, !Flight)) {
            fprintf(stderr, "lantern-view: frame %d could not be drawn\n", (int)Frame);
            PrintErrorLog();
            return 0;
        }
        Times.push_back(Now() - Begin);
        ViewDemoStats_Add(&Stats, G->E);
    }
    ViewDemoTiming T = ViewDemo_Measure(Times);
    if (Flight) {
        printf("Frames: %d in %.2f s, %.1f frames per second at %dx%d", (int)Frames, T.Seconds, T.AverageFps,
               (int)G->Display.Width, (int)G->Display.Height);
        PrintEngineRate();
        printf("\n");
        PrintStatistics(G->E);
    }
    ViewDemo_PrintResult(&T, &Stats, G->Display.Width, G->Display.Height);
    if (!O->Shots.empty())
        printf("Screenshots: %d in %s\n", (int)std::min<int32_t>(Frames, VIEW_SHOTS), O->Shots.c_str());
    return 1;
}

static int RunTimedemo(ViewGame *G, const ViewOptions *O)
{
    ViewDemo    Demo;
    std::string Error;
    if (!ViewDemo_Load(O->Timedemo.c_str(), &Demo, &Error)) {
        fprintf(stderr, "lantern-view: %s\n", Error.c_str());
        return 0;
    }
    printf("Demo: %s, %d frames, %.1f s as recorded\n", O->Timedemo.c_str(), (int)Demo.Frames.size(),
           Demo.Frames.back().Seconds);
    return PlayDemo(G, O, &Demo, (int32_t)Demo.Frames.size());
}

static int SaveDemo(const ViewOptions *O, ViewDemo *Demo)
{
    std::string Error;
    Demo->Level = O->Level.substr(O->Level.rfind('/') + 1);
    if (!ViewDemo_Save(O->Record.c_str(), Demo, &Error)) {
        fprintf(stderr, "lantern-view: %s\n", Error.c_str());
        return 0;
    }
    printf("Demo: %d frames written to %s\n", (int)Demo->Frames.size(), O->Record.c_str());
    return 1;
}

/* The keys of a script at 30 frames a second of simulated time, each
   frame drawn; with --record, the demo of the run. */
static int RunScript(ViewGame *G, const ViewOptions *O)
{
    std::vector<ViewScriptLine> Lines;
    std::string                 Error;
    if (!ViewScript_Load(O->Script.c_str(), &Lines, &Error)) {
        fprintf(stderr, "lantern-view: %s\n", Error.c_str());
        return 0;
    }
    std::vector<uint32_t> Keys = ViewScript_Frames(Lines);
    ViewDemo              Demo;
    const float           Seconds = 1.0f / 30.0f;
    for (size_t Frame = 0; Frame < Keys.size(); Frame++) {
        uint32_t Actions = ViewDemo_ApplyKeys(&G->Player, &G->Walker, Keys[Frame], Seconds);
        Step(G, Seconds);
        Demo.Frames.push_back(ViewDemo_Capture(&G->Player, (double)Frame / 30.0, Actions));
        if (!DrawFrame(G, NULL)) {
            fprintf(stderr, "lantern-view: frame %d could not be drawn\n", (int)Frame);
            PrintErrorLog();
            return 0;
        }
    }
    printf("Script: %d frames played\n", (int)Keys.size());
    return O->Record.empty() || SaveDemo(O, &Demo);
}

static int RunWithoutPerson(ViewGame *G, const ViewOptions *O)
{
    std::string DemoPath = ViewDemo_ForLevel(O->Level);
    if (!DemoPath.empty()) {
        ViewDemo    Demo;
        std::string Error;
        if (ViewDemo_Load(DemoPath.c_str(), &Demo, &Error)) {
            printf("Following the level's demo %s\n", DemoPath.c_str());
            return PlayDemo(G, O, &Demo, O->Frames, 1);
        }
        fprintf(stderr, "lantern-view: %s: flying the fixed path instead\n", Error.c_str());
    }
    ViewFlight F;
    ViewFlight_Plan(&F, &G->Player, O->Frames);
    /* simulated time: doors and motions move as in a few seconds of play */
    float   Seconds = fmaxf((float)O->Frames / 30.0f, VIEW_RUN_SECONDS) / (float)O->Frames;
    int32_t Shots = std::min<int32_t>(O->Frames, VIEW_SHOTS), NextShot = 0;
    double  Begin = Now();
    for (int32_t Frame = 0; Frame < O->Frames; Frame++) {
        /* the flight carries the light all the way: some rooms are dark */
        if (Frame == 0)
            ViewPlayer_ToggleLight(&G->Player);
        ViewFlight_Fly(&F, &G->Player, Frame);
        Step(G, Seconds);
        char Shot[PATH_MAX];
        int  Take = !O->Shots.empty() && NextShot < Shots && ShotFrame(NextShot, Shots, O->Frames) == Frame;
        if (Take)
            snprintf(Shot, sizeof(Shot), "%s/view-%04d.tga", O->Shots.c_str(), (int)Frame), NextShot++;
        if (!DrawFrame(G, Take ? Shot : NULL)) {
            fprintf(stderr, "lantern-view: frame %d could not be drawn\n", (int)Frame);
            PrintErrorLog();
            return 0;
        }
    }
    double Elapsed = Now() - Begin;
    printf("Frames: %d in %.2f s, %.1f frames per second at %dx%d", (int)O->Frames, Elapsed,
           Elapsed > 0 ? O->Frames / Elapsed : 0.0, (int)G->Display.Width, (int)G->Display.Height);
    PrintEngineRate();
    printf("\n");
    PrintStatistics(G->E);
    if (!O->Shots.empty())
        printf("Screenshots: %d in %s\n", (int)Shots, O->Shots.c_str());
    return 1;
}

/* What the keys and the mouse do in one frame; 0 to quit. */
static int Play(ViewGame *G, PlatformInput *In, float Seconds)
{
    Platform_PollInput(G->Display.Game, In);
    if (In->Closed || In->Pressed[PLATFORM_KEY_ESCAPE])
        return 0;
    /* a key pressed and let go between two frames still counts once */
    uint8_t K[PLATFORM_KEY_COUNT];
    for (int Key = 0; Key < PLATFORM_KEY_COUNT; Key++)
        K[Key] = In->Down[Key] | In->Pressed[Key];
    float Speed = WALK_SPEED * Seconds * (K[PLATFORM_KEY_SHIFT] ? RUN_FACTOR : 1.0f);
    float Forward = (float)((K['w'] | K[PLATFORM_KEY_UP]) - (K['s'] | K[PLATFORM_KEY_DOWN]));
    float Right = (float)(K['d'] - K['a']);
    float Up = (float)(K[PLATFORM_KEY_SPACE] - K['c']);
    float Turn = (float)(K[PLATFORM_KEY_LEFT] - K[PLATFORM_KEY_RIGHT]) * TURN_SPEED * Seconds;
    float Look = (float)(K[PLATFORM_KEY_PAGE_UP] - K[PLATFORM_KEY_PAGE_DOWN]) * TURN_SPEED * Seconds;
    ViewPlayer_Turn(&G->Player, Turn - In->MouseDX * MOUSE_TURN, Look - In->MouseDY * MOUSE_TURN);
    if (In->Pressed['n'])
        printf("%s\n", ViewWalk_ToggleFlight(&G->Walker) ? "Flying" : "Walking");
    if (G->Walker.Flying)
        ViewPlayer_Walk(&G->Player, Forward * Speed, Right * Speed, Up * Speed);
    else
        ViewWalk_Move(&G->Walker, &G->Player, Forward * Speed, Right * Speed, K[PLATFORM_KEY_SPACE], K['c'], Seconds);
    if ((In->Pressed['e'] || (In->Clicked & PLATFORM_BUTTON_LEFT)) && ViewPlayer_UseDoor(&G->Player))
        printf("Door %s\n", ViewPlayer_DoorOpening(&G->Player) ? "opening" : "closing");
    if (In->Pressed[PLATFORM_KEY_TAB] || In->Pressed[PLATFORM_KEY_F1]) {
        G->HideStats = !G->HideStats;
        Engine_EnableFrameRateCounter(G->E, !G->HideStats);
    }
    if (In->Pressed['l']) {
        ViewPlayer_ToggleLight(&G->Player);
        printf("Light %s\n", G->Player.Light ? "on" : "off");
    }
    if (In->Pressed['p'])
        printf("%s\n", ViewReport_Where(&G->Player.Eye, G->Player.Yaw).c_str());
    if (In->Pressed['m'])
        Platform_SetMouseLook(G->Display.Game, !Platform_GetMouseLook(G->Display.Game));
    Step(G, Seconds);
    return 1;
}

static int RunWithPerson(ViewGame *G, const ViewOptions *O)
{
    PlatformInput In;
    memset(&In, 0, sizeof(In));
    Platform_SetMouseLook(G->Display.Game, 1);
    printf("Playing. Escape quits (lantern-view --help lists the keys).\n");
    double   Last = Now(), Played = 0;
    ViewDemo Demo;
    for (long Frames = 0;; Frames++) {
        double This = Now();
        float  Seconds = (float)std::min(This - Last, (double)LONGEST_STEP);
        Last = This;
        if (!Play(G, &In, Seconds)) {
            const Vec3 *At = &G->Player.Eye;
            printf("Quit after %ld frames at %.0f %.0f %.0f (started at %.0f %.0f %.0f)\n", Frames, At->X, At->Y,
                   At->Z, G->Player.Start.X, G->Player.Start.Y, G->Player.Start.Z);
            return O->Record.empty() || SaveDemo(O, &Demo);
        }
        Played += Frames ? Seconds : 0;
        if (!O->Record.empty()) {
            uint32_t Actions = ((In.Pressed['e'] || (In.Clicked & PLATFORM_BUTTON_LEFT)) ? VIEW_DEMO_DOOR : 0) |
                               (In.Pressed['l'] ? VIEW_DEMO_LIGHT : 0);
            Demo.Frames.push_back(ViewDemo_Capture(&G->Player, Played, Actions));
        }
        if (!DrawFrame(G, NULL)) {
            fprintf(stderr, "lantern-view: a frame could not be drawn\n");
            PrintErrorLog();
            return 0;
        }
    }
}

static int StartGame(ViewGame *G, const ViewOptions *O)
{
    EngineRect Whole = { 0, G->Display.Width - 1, 0, G->Display.Height - 1 };
    G->C = Camera_Create(VIEW_FOV, &Whole);
    if (!G->C || !Engine_AddWorld(G->E, G->W)) {
        fprintf(stderr, "lantern-view: the level cannot be shown\n");
        PrintErrorLog();
        return 0;
    }
    ViewPlayer_Init(&G->Player, G->W);
    ViewWalk_Init(&G->Walker);
    printf("Level: %s, %d door%s\n", O->Level.c_str(), (int)G->Player.DoorCount, G->Player.DoorCount == 1 ? "" : "s");
    if (!O->Actor.empty()) {
        if (!ViewActor_Place(&G->Actor, G->W, &G->Player, O->Actor.c_str())) {
            PrintErrorLog();
            return 0;
        }
        G->HasActor = 1;
        printf("Actor: %s\n", O->Actor.c_str());
    }
    return 1;
}

static void EndGame(ViewGame *G)
{
    if (G->HasActor)
        ViewActor_Free(&G->Actor, G->W);
    ViewPlayer_Free(&G->Player);
    Camera_Destroy(&G->C);
    /* unbinding puts the screen's own mode back */
    if (G->E)
        Engine_ShutdownDriver(G->E);
    Engine_Free(G->E);
    World_Free(G->W);
    if (G->Display.Game)
        Platform_CloseGameWindow(G->Display.Game);
}

int main(int argc, char **argv)
{
    /* what happens shows as it happens, in order with the messages */
    setvbuf(stdout, NULL, _IOLBF, 0);
    ViewOptions O;
    int         Parsed = ParseArguments(argc, argv, &O);
    if (Parsed <= 0)
        return Parsed == 0 ? 0 : 2;
    std::string ProgramDir = ProgramDirectory(argv[0]);
    if (ProgramDir.empty() || !ResolvePaths(&O, ProgramDir))
        return 1;
    /* a game runs in its own directory: its settings and drivers are there */
    if (chdir(ProgramDir.c_str()) != 0) {
        fprintf(stderr, "lantern-view: cannot enter %s: %s\n", ProgramDir.c_str(), strerror(errno));
        return 1;
    }

    ViewGame G;
    memset(&G, 0, sizeof(G));
    G.Display.PlayLogo = !O.NoLogo;
    G.W = LoadLevel(O.Level.c_str());
    if (!G.W)
        return 1;
    G.E = Engine_Create(&G.Display.Window, "lantern-view", ".", ENGINE_VERSION);
    int Worked = G.E && StartDisplay(G.E, &G.Display) && StartGame(&G, &O) &&
                 (O.Frames > 0           ? RunWithoutPerson(&G, &O)
                  : !O.Timedemo.empty() ? RunTimedemo(&G, &O)
                  : !O.Script.empty()   ? RunScript(&G, &O)
                                        : RunWithPerson(&G, &O));
    if (!G.E)
        fprintf(stderr, "lantern-view: the engine could not be created\n");
    EndGame(&G);
    return Worked ? 0 : 1;
}
