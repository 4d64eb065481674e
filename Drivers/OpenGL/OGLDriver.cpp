/*
 * OGLDriver.cpp - the OpenGL driver's entry: the table DriverHook hands
 * out, its error fields, the sub-driver, display modes and texture formats
 * it lists, and opening and closing the OpenGL context.
 */
#include "Drivers/OpenGL/OGLDriver.h"
#include "Drivers/OpenGL/OGLBatch.h"
#include "Drivers/OpenGL/OGLRender.h"
#include "Drivers/OpenGL/OGLTHandle.h"
#include "Platform/DisplayModes.h"
#include "Platform/WindowGeometry.h"

#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define OGL_DRIVER_NAME     "OpenGL driver. v100.3."
#define OGL_SUBDRIVER_NAME  "OpenGL Driver v100.3."
#define OGL_NO_ERROR        "OGL:  No error."
#define OGL_WINDOW_MODE     "WindowMode"
#define OGL_SETTINGS_FILE   "D3D24.ini"
#define OGL_DEFAULT_BITS    16

/* A system mode's id is its index in the system's list plus this; the
   window mode's id lies above every one of them. */
#define OGL_MODE_ID_BASE    2

static int32_t OGL_ListSubDrivers(SubDriverCallback Cb, void *Context);
static int32_t OGL_ListModes(int32_t SubDriverId, const char *SubDriverName, ModeCallback Cb, void *Context);
static int32_t OGL_ListPixelFormats(PixelFormatCallback Cb, void *Context);
static int32_t OGL_DrvInit(DriverInitInfo *Info);
static int32_t OGL_DrvShutdown(void);
static int32_t OGL_WindowNotify(void);
static int32_t OGL_SetRendering(int32_t On);

static DriverCapabilities OGL_Capabilities = { 3, 0 };
static uint8_t            OGL_AuxBlock[64];

OGLState OGL = {
    0, "", OGL_DEFAULT_BITS, OGL_DEFAULT_BITS, nullptr, nullptr, 0, 0, 0, 1, 0, 0, 1.0f,
    { OGL_NO_TEXTURE, OGL_NO_TEXTURE }, OGL_NO_TEXTURE, nullptr, nullptr, nullptr,
};

DriverTable OGL_Table = {
    OGL_DRIVER_NAME, DRIVER_VERSION_MAJOR, DRIVER_VERSION_MINOR, 0, OGL.ErrorText,
    OGL_ListSubDrivers, OGL_ListModes, OGL_ListPixelFormats,
    OGL_DrvInit, OGL_DrvShutdown, OGL_DrvReset, OGL_WindowNotify, OGL_SetRendering,
    OGL_THandleCreate, OGL_THandleDestroy, OGL_THandleLock, OGL_THandleUnlock,
    nullptr, nullptr, nullptr, nullptr,     /* no palette or alpha-map formats */
    OGL_THandleGetInfo,
    OGL_SceneBegin, OGL_SceneEnd, OGL_WorldBegin, OGL_WorldEnd,
    OGL_MeshesBegin, OGL_MeshesEnd, OGL_ModelsBegin, OGL_ModelsEnd,
    OGL_DrawGouraudPoly, OGL_DrawWorldPoly, OGL_DrawTexturedPoly, OGL_DrawScreenBitmap,
    0, 0, 0, OGL_AuxBlock,
    OGL_SaveScreenshot, OGL_SetGamma, OGL_GetGamma, OGL_SetFog,
    &OGL_Capabilities, nullptr, nullptr,
};

/* Byte order R, G, B(, A) in memory for both, as OpenGL takes them. */
static DriverPixelFormat OGL_PixelFormats[] = {
    { 19 /* PIXFMT_32BIT_ABGR */, DPF_3D | DPF_PREFERRED_3D },
    { 9 /* PIXFMT_24BIT_RGB */, DPF_2D | DPF_CAN_COLORKEY },
    { 9 /* PIXFMT_24BIT_RGB */, DPF_LIGHTMAP },
};

extern "C" DRIVER_EXPORT int32_t DriverHook(DriverTable **Out)
{
    if (!Out)
        return 0;
    OGL.ErrorCode = 0;
    snprintf(OGL.ErrorText, sizeof(OGL.ErrorText), "%s", OGL_NO_ERROR);
    OGL_Table.LastErrorText = OGL.ErrorText;
    OGL_Table.LastError     = 0;
    OGL_Table.Capabilities  = &OGL_Capabilities;
    *Out = &OGL_Table;
    return 1;
}

void OGL_SetError(const char *Text)
{
    OGL.ErrorCode       = OGL_ERROR_CODE;
    OGL_Table.LastError = OGL_ERROR_CODE;
    snprintf(OGL.ErrorText, sizeof(OGL.ErrorText), "%s", Text ? Text : "");
    OGL_Table.LastErrorText = OGL.ErrorText;
}

/* The settings file opened only when it is a regular file: a FIFO or a
   device at that name would block the game's start or feed it endlessly. */
static FILE *OpenSettings(void)
{
    int Fd = open(OGL_SETTINGS_FILE, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (Fd < 0)
        return NULL;
    struct stat Info;
    FILE *File = NULL;
    if (fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode))
        File = fdopen(Fd, "r");
    if (!File)
        close(Fd);
    return File;
}

/* Colour and depth bits as the setup program left them; a missing file or
   number, or anything that is not a regular file, keeps the default. */
static void ReadSettings(void)
{
    OGL.ColorBits = OGL_DEFAULT_BITS;
    OGL.DepthBits = OGL_DEFAULT_BITS;
    FILE *File = OpenSettings();
    if (!File)
        return;
    int Value;
    if (fscanf(File, "%d", &Value) == 1) {
        OGL.ColorBits = Value;
        if (fscanf(File, "%d", &Value) == 1)
            OGL.DepthBits = Value;
    }
    fclose(File);
}

static int32_t OGL_ListSubDrivers(SubDriverCallback Cb, void *Context)
{
    if (Cb)
        Cb(0, OGL_SUBDRIVER_NAME, Context);
    return 1;
}

/* The engine keeps 31 modes a driver, the window mode among them. */
#define OGL_MAX_SIZES       30

struct ModeSize {
    int32_t Width, Height;
};

static int SizeListed(const ModeSize *List, int Count, const PlatformDisplayMode *Mode)
{
    for (int I = 0; I < Count; I++)
        if (List[I].Width == Mode->Width && List[I].Height == Mode->Height)
            return 1;
    return 0;
}

/* Smaller area first, then narrower; the output's order among equals. */
static bool Smaller(const PlatformDisplayMode &A, const PlatformDisplayMode &B)
{
    int64_t AreaA = static_cast<int64_t>(A.Width) * A.Height, AreaB = static_cast<int64_t>(B.Width) * B.Height;
    return AreaA != AreaB ? AreaA < AreaB : A.Width < B.Width;
}

/* The system's modes of the configured colour depth, smallest first, each
   with its index in the system's list in Id.  Null when memory runs out. */
static PlatformDisplayMode *ModesBySize(int *Count, int *Examined)
{
    PlatformDisplayMode Mode;
    int All = 0;
    while (Platform_EnumDisplayMode(All, &Mode))
        All++;
    *Examined = All;
    *Count    = 0;
    auto *Modes = static_cast<PlatformDisplayMode *>(calloc(All ? All : 1, sizeof(PlatformDisplayMode)));
    if (!Modes)
        return nullptr;
    for (int I = 0; I < All; I++)
        if (Platform_EnumDisplayMode(I, &Modes[*Count]) && Modes[*Count].BitsPerPixel == OGL.ColorBits) {
            Modes[*Count].Id = static_cast<unsigned long>(I);
            (*Count)++;
        }
    std::stable_sort(Modes, Modes + *Count, Smaller);
    return Modes;
}

/* Every system mode of the configured colour depth that the display would
   take, one per size, then the window mode.  An X output lists its
   preferred mode first, then larger before smaller: the sizes go out from
   the smallest up, and only as many as leave the engine room for the
   window mode, so that a screen of many sizes loses its largest ones. */
static int32_t OGL_ListModes(int32_t, const char *, ModeCallback Cb, void *Context)
{
    ReadSettings();
    if (!Cb)
        return 1;

    int Count = 0, Examined = 0;
    PlatformDisplayMode *Modes = ModesBySize(&Count, &Examined);
    if (!Modes)
        return 0;

    ModeSize Listed[OGL_MAX_SIZES];
    int      Reported = 0;
    for (int I = 0; I < Count && Reported < OGL_MAX_SIZES; I++) {
        PlatformDisplayMode Mode = Modes[I];
        int Index = static_cast<int>(Mode.Id);
        if (SizeListed(Listed, Reported, &Mode) || !Platform_EnumDisplayMode(Index, &Mode) ||
            !Platform_TestDisplayMode(&Mode))
            continue;
        char Name[32];
        snprintf(Name, sizeof(Name), "%dx%d", Mode.Width, Mode.Height);
        if (!Cb(Index + OGL_MODE_ID_BASE, Name, Mode.Width, Mode.Height, Context)) {
            free(Modes);
            return 1;
        }
        Listed[Reported].Width  = Mode.Width;
        Listed[Reported].Height = Mode.Height;
        Reported++;
    }
    free(Modes);
    /* Above every system mode's id. */
    Cb(Examined + OGL_MODE_ID_BASE, OGL_WINDOW_MODE, -1, -1, Context);
    return 1;
}

static int32_t OGL_ListPixelFormats(PixelFormatCallback Cb, void *Context)
{
    if (!Cb)
        return 1;
    for (DriverPixelFormat &Format : OGL_PixelFormats)
        if (!Cb(&Format, Context))
            break;
    return 1;
}

/* Whether Mode is a better timing than Found for the same size: the one
   the screen shows, else the output's preferred one, else the higher
   refresh; the output's order among equals. */
static int BetterTiming(const PlatformDisplayMode &Mode, const PlatformDisplayMode &Found)
{
    const uint32_t Current = PLATFORM_MODE_CURRENT, Preferred = PLATFORM_MODE_PREFERRED;
    if ((Mode.Flags & Current) != (Found.Flags & Current))
        return (Mode.Flags & Current) != 0;
    if ((Mode.Flags & Preferred) != (Found.Flags & Preferred))
        return (Mode.Flags & Preferred) != 0;
    return Mode.RefreshMilliHertz > Found.RefreshMilliHertz;
}

/* Shows the asked size full screen.  A screen already showing that size
   keeps its mode; otherwise the best timing of that size the display
   takes is set.  Changed tells whether a mode was set. */
static int SetFullScreenMode(int32_t Width, int32_t Height, int *Changed)
{
    PlatformDisplayMode Mode, Found;
    int Have = 0;
    *Changed = 0;
    for (int I = 0; Platform_EnumDisplayMode(I, &Mode); I++)
        if (Mode.BitsPerPixel == OGL.ColorBits && Mode.Width == Width && Mode.Height == Height &&
            (!Have || BetterTiming(Mode, Found)) && Platform_TestDisplayMode(&Mode)) {
            Found = Mode;
            Have  = 1;
        }
    if (!Have)
        return 0;
    if (Found.Flags & PLATFORM_MODE_CURRENT)
        return 1;
    *Changed = Platform_SetDisplayMode(&Found);
    return *Changed;
}

/* Whether Name stands in the space-separated List as a whole word. */
static int HasExtension(const char *List, const char *Name)
{
    if (!List || !Name || !Name[0] || strchr(Name, ' '))
        return 0;
    size_t Length = strlen(Name);
    for (const char *At = strstr(List, Name); At; At = strstr(At + 1, Name))
        if ((At == List || At[-1] == ' ') && (At[Length] == ' ' || At[Length] == '\0'))
            return 1;
    return 0;
}

static void DetectMultitexture(void)
{
    OGL.Multitexture    = 0;
    OGL.ActiveTexture   = nullptr;
    OGL.MultiTexCoord4f = nullptr;
    OGL.ClientActiveTexture = nullptr;
    const char *Extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!HasExtension(Extensions, "GL_ARB_multitexture"))
        return;
    OGL.ActiveTexture   = reinterpret_cast<PFNGLACTIVETEXTUREARBPROC>(
        Platform_GLGetProcAddress("glActiveTextureARB"));
    OGL.MultiTexCoord4f = reinterpret_cast<PFNGLMULTITEXCOORD4FARBPROC>(
        Platform_GLGetProcAddress("glMultiTexCoord4fARB"));
    OGL.Multitexture = OGL.ActiveTexture && OGL.MultiTexCoord4f;
    OGL.ClientActiveTexture = reinterpret_cast<PFNGLCLIENTACTIVETEXTUREARBPROC>(
        Platform_GLGetProcAddress("glClientActiveTextureARB"));
}

static void SetInitialState(void)
{
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    if (OGL.Multitexture) {
        OGL.ActiveTexture(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        OGL.ActiveTexture(GL_TEXTURE0_ARB);
    }
    glDisable(GL_FOG);
    OGL_StateForget();
}

/* Pixels with Y = 0 at the top row; depths 0 (near) to -1 (far) visible. */
static void SetScreenProjection(int32_t W, int32_t H)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, W, 0, H, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glViewport(0, 0, W, H);
    glScalef(1, -1, 1);
    glTranslatef(0, static_cast<GLfloat>(-H), 0);
}

static void CloseContext(void)
{
    if (OGL.Context)
        Platform_GLDeleteContext(OGL.Context);
    OGL.Context = nullptr;
    OGL.Window  = nullptr;
    if (OGL.DisplayChanged) {
        Platform_RestoreDisplayMode();
        OGL.DisplayChanged = 0;
    }
}

/* The window mode (-1 x -1) draws into the window at its present size;
   any other size is shown full screen in the display mode of that size,
   the window at the corner of the output whose mode is set. */
static int PrepareDisplay(DriverInitInfo *Info)
{
    bool Windowed = Info->Width == -1 && Info->Height == -1;
    if (Info->Width != -1 && Info->Height != -1) {
        int32_t X, Y;
        Platform_DisplayModeOrigin(&X, &Y);
        Platform_ShowWindowAt(Info->Window, X, Y);
    }

    if (Windowed) {
        Platform_GetClientSize(Info->Window, &Info->Width, &Info->Height);
        return 1;
    }
    int Changed;
    if (!SetFullScreenMode(Info->Width, Info->Height, &Changed))
        return 0;
    OGL.DisplayChanged = Changed;
    return 1;
}

/* Everything the driver remembers of, or sets in, a newly current context. */
static void SetUpContext(void)
{
    /* A new context knows none of the names bound in an earlier one. */
    OGL.BoundTexture[0] = OGL.BoundTexture[1] = OGL_NO_TEXTURE;
    OGL.StagingTexture  = OGL_NO_TEXTURE;
    OGL_BatchDrop();
    OGL_PagesReset(0);
    THandle_ForgetPages();

    DetectMultitexture();
    SetInitialState();
    SetScreenProjection(OGL.Width, OGL.Height);
    glClearColor(0, 0, 0, 0);
    GLint MaxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &MaxSize);
    OGL.MaxTextureSize = MaxSize;
}

static int32_t OGL_DrvInit(DriverInitInfo *Info)
{
    if (!Info || !Info->Window)
        return 0;
    ReadSettings();
    if (!PrepareDisplay(Info))
        return 0;

    OGL.Context = Platform_GLCreateContext(Info->Window, OGL.ColorBits, OGL.DepthBits);
    if (!OGL.Context) {
        CloseContext();
        OGL_SetError("OGL_DrvInit:  no OpenGL context for the window...\n");
        return 0;
    }
    OGL.Width  = Info->Width;
    OGL.Height = Info->Height;
    OGL.Window = Info->Window;
    SetUpContext();

    if (!THandle_Startup()) {
        OGL_SetError("OGL_DrvInit:  THandle_Startup failed...\n");
        return 0;
    }
    OGL.RenderingOn = 1;
    return 1;
}

static int32_t OGL_DrvShutdown(void)
{
    /* What was gathered belongs to the frame the context dies with. */
    OGL_BatchDrop();
    OGL_PagesReset(OGL.Context != nullptr);
    THandle_ForgetPages();
    if (OGL.Context)
        glFinish();
    CloseContext();
    OGL.RenderingOn = 0;
    return 1;
}

static int32_t OGL_WindowNotify(void)
{
    return 1;
}

static int32_t OGL_SetRendering(int32_t On)
{
    OGL_Flush();
    OGL.RenderingOn = On;
    return 1;
}
