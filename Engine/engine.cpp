/*
 * engine.cpp - binding a driver, the engine's textures on it, gamma, fog
 * and the small calls that go straight to the bound driver.
 */
#include "Engine/engine.h"
#include "Engine/BitmapList.h"
#include "Engine/EngineRecord.h"
#include "Engine/Worlds.h"
#include "Engine/Logo/logo.h"
#include "World/Light.h"
#include "World/Surface.h"

#include "Bitmap/PixelFormat.h"
#include "Platform/Library.h"
#include "Support/ErrorLog.h"

#include <math.h>
#include <string.h>

#define ERRORLOG_SOURCE "Engine/engine"

/* What each texture purpose asks of a driver format, and whether a format
   with alpha is preferred for it. */
static const struct {
    // Rows are indexed by purpose number, so they must stay in the order of the purpose constants.
    uint32_t Flags;
    int      PreferAlpha;
} TexturePurposes[ENGINE_PURPOSE_COUNT] = {
    { DPF_PREFERRED_3D, 0 },
    { DPF_LIGHTMAP, 0 },
    { DPF_3D, 0 },
    { DPF_3D, 1 },
    { DPF_2D, 0 },
    { DPF_PALETTE, 0 },
    { DPF_ALPHA, 0 },
};

// Collects the driver's formats during ListPixelFormats for ChooseFormats.
typedef struct FormatList {
    DriverPixelFormat Formats[ENGINE_MAX_PIXEL_FORMATS];
    int32_t           Count;
} FormatList;

// Cuts Src at Size - 1 bytes and always terminates; Src must not be null.
static void CopyName(char *Dest, const char *Src, size_t Size)
{
    size_t Len = strnlen(Src, Size - 1);

    memcpy(Dest, Src, Len);
    Dest[Len] = '\0';
}

/* A driver may offer values the engine does not know; they carry nothing. */
static int FormatHasAlpha(PixelFormat Format)
{
    return Format > PIXFMT_INVALID && Format < PIXFMT_COUNT && PixelFormat_HasAlpha(Format);
}

static int FormatHasPalette(PixelFormat Format)
{
    return Format > PIXFMT_INVALID && Format < PIXFMT_COUNT && PixelFormat_HasPalette(Format);
}

/* Pass 1: the wanted flags exactly, with alpha when preferred; pass 2: any
   wanted flag, with alpha when preferred; passes 3 and 4: the same without
   the alpha condition. */
static int FormatMatches(const DriverPixelFormat *F, uint32_t Wanted, int PreferAlpha, int Pass)
{
    int Exact   = F->Flags == Wanted;
    int Shares  = (F->Flags & Wanted) != 0;
    // A format flagged as needing an alpha map counts as having alpha, because
    // Engine_CreateTextureHandle gives its handles a separate alpha-map handle.
    int AlphaOk = !PreferAlpha || FormatHasAlpha(F->Format) || (F->Flags & DPF_NEEDS_ALPHA_MAP);

    switch (Pass) {
    case 1: return Exact && AlphaOk;
    case 2: return Shares && AlphaOk;
    case 3: return Exact;
    default: return Shares;
    }
}

// For each purpose the earliest pass with any match wins, and within a pass the first matching
// format. A purpose preferring alpha, asking DPF_3D, with A flagged DPF_3D without alpha and B
// flagged DPF_3D and DPF_2D with alpha: pass 1 rejects A for alpha and B for inexact flags, pass 2
// takes B. A purpose nothing matches keeps Available 0 and a zeroed format.
void Engine_ChooseTextureFormats(const DriverPixelFormat *Formats, int32_t Count, DriverPixelFormat *Chosen,
                                 int32_t *Available)
{
    for (int Purpose = 0; Purpose < ENGINE_PURPOSE_COUNT; Purpose++) {
        Available[Purpose] = 0;
        memset(&Chosen[Purpose], 0, sizeof(Chosen[Purpose]));
        for (int Pass = 1; Pass <= 4 && !Available[Purpose]; Pass++)
            for (int32_t I = 0; I < Count; I++)
                if (FormatMatches(&Formats[I], TexturePurposes[Purpose].Flags,
                                  TexturePurposes[Purpose].PreferAlpha, Pass)) {
                    Chosen[Purpose]    = Formats[I];
                    Available[Purpose] = 1;
                    break;
                }
    }
}

/* Keeps the first ENGINE_MAX_PIXEL_FORMATS formats and ignores the rest. */
static int32_t OnPixelFormat(DriverPixelFormat *Format, void *Context)
{
    FormatList *List = (FormatList *)Context;

    // Returns 1 even once the list is full.
    if (Format && List->Count < ENGINE_MAX_PIXEL_FORMATS)
        List->Formats[List->Count++] = *Format;
    return 1;
}

// Formats are chosen only after DrvInit succeeded; handles then draw on E->Formats.
static void ChooseFormats(Engine *E)
{
    FormatList List;

    List.Count = 0;
    E->DriverTable->ListPixelFormats(OnPixelFormat, &List);
    Engine_ChooseTextureFormats(List.Formats, List.Count, E->Formats, E->FormatAvailable);
}

/* The entries the engine calls without asking whether they exist. */
static int TableComplete(const DriverTable *T)
{
    return T->ListPixelFormats && T->DrvInit && T->DrvShutdown && T->DrvReset && T->THandleCreate &&
           T->THandleDestroy && T->THandleLock && T->THandleUnlock && T->THandleGetInfo && T->SceneBegin &&
           T->SceneEnd && T->DrawGouraudPoly && T->DrawTexturedPoly && T->DrawScreenBitmap &&
           T->SaveScreenshot && T->SetFog;
}

/* Forgets a library that was loaded for binding and did not bind. */
static void DropLibrary(Engine *E)
{
    // DriverActive is still 0 here, so nothing else needs undoing.
    Platform_FreeLibrary(E->DriverLibrary);
    E->DriverLibrary = NULL;
    E->DriverTable   = NULL;
    E->CurrentDriver = NULL;
    E->CurrentMode   = NULL;
}

static int HookDriver(Engine *E)
{
    DriverHookFunction Hook;

    Hook = (DriverHookFunction)Platform_GetProcAddress(E->DriverLibrary, DRIVER_HOOK_NAME);
    if (!Hook) {
        ERRORLOG_ADD(6, E->CurrentDriver->LibraryName);
        return 0;
    }
    // The hook writes the table straight into the engine; a failed check leaves it set, which the
    // caller's DropLibrary clears.
    if (!Hook(&E->DriverTable) || !E->DriverTable) {
        E->DriverTable = NULL;
        ERRORLOG_ADD(6, E->CurrentDriver->LibraryName);
        return 0;
    }
    // Only the required entries are checked; the optional ones (SetGamma, SetRendering,
    // WindowNotify, the palette and alpha setters, Capabilities) are tested at each call.
    if (E->DriverTable->VersionMajor != DRIVER_VERSION_MAJOR ||
        E->DriverTable->VersionMinor != DRIVER_VERSION_MINOR || !TableComplete(E->DriverTable)) {
        ERRORLOG_ADD(6, E->CurrentDriver->LibraryName);
        return 0;
    }
    return 1;
}

static int InitDriver(Engine *E, DriverRecord *Driver, ModeRecord *Mode)
{
    DriverInitInfo Info;

    // Zeroed so any field not filled below reaches the driver as zero.
    memset(&Info, 0, sizeof(Info));
    CopyName(Info.AppName, E->AppName, sizeof(Info.AppName));
    Info.DriverId = Driver->Id;
    CopyName(Info.DriverName, Driver->Name, sizeof(Info.DriverName));
    Info.ModeId = Mode->Id;
    CopyName(Info.ModeName, Mode->Name, sizeof(Info.ModeName));
    Info.Width  = Mode->Width;
    Info.Height = Mode->Height;
    Info.Window = E->Window;
    if (!E->DriverTable->DrvInit(&Info)) {
        ERRORLOG_ADD(2, NULL);
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    return 1;
}

int Engine_BindDriver(Engine *E, DriverRecord *Driver, ModeRecord *Mode)
{
    if (!E || !Driver || !Mode) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    // A bound driver is shut down first; if its textures cannot be detached the new binding is
    // refused and the old driver stays bound.
    if (E->DriverActive && !Engine_ShutdownDriver(E)) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    // Set before loading because HookDriver's error reports read CurrentDriver's library name.
    E->CurrentDriver = Driver;
    E->CurrentMode   = Mode;

    E->DriverLibrary = Engine_LoadDriverLibrary(Driver->LibraryName, E->DriverDirectory);
    if (!E->DriverLibrary) {
        ERRORLOG_ADD(4, Driver->LibraryName);
        E->CurrentDriver = NULL;
        E->CurrentMode   = NULL;
        return 0;
    }
    if (!HookDriver(E)) {
        DropLibrary(E);
        return 0;
    }
    /* The engine's lightmap set-up callback and its current-face record
       (filled by the world renderer before each world face) go in before
       DrvInit. */
    E->DriverTable->LightmapSetup = Lightmap_Setup;
    E->DriverTable->FaceTexInfo   = &E->FaceTex;
    if (!InitDriver(E, Driver, Mode)) {
        DropLibrary(E);
        return 0;
    }
    E->DriverActive = 1;
    ChooseFormats(E);
    E->Changed = 1;
    return 1;
}

int Engine_SetDriverAndModeNoLogo(Engine *E, DriverRecord *Driver, ModeRecord *Mode)
{
    if (!Engine_BindDriver(E, Driver, Mode))
        return 0;
    // The new driver holds none of the old textures, so every world is marked changed; gamma is
    // reapplied against the new driver's capabilities and the stored fog is sent to it.
    Engine_SetWorldsChanged(E, 1);
    E->Changed = 1;
    Engine_ApplyGamma(E);
    E->DriverTable->SetFog(E->Fog.Enable, E->Fog.R, E->Fog.G, E->Fog.B, E->Fog.Start, E->Fog.End);
    return 1;
}

/* Binding, then the start-up logo in the bound mode (once per process). */
int Engine_SetDriverAndMode(Engine *E, DriverRecord *Driver, ModeRecord *Mode)
{
    // The result is the logo's, which is 1 when it already played in this process.
    if (!Engine_SetDriverAndModeNoLogo(E, Driver, Mode))
        return 0;
    return Logo_Play(E, Mode);
}

int Engine_IsDriverBound(const Engine *E)
{
    return E && E->DriverActive;
}

int Engine_ShutdownDriver(Engine *E)
{
    DriverTable *T;
    int          Unloaded;

    if (!E || !E->DriverActive)
        return 1;
    T = E->DriverTable;
    // Textures must leave the driver while it is still loaded; a failure here leaves the driver
    // bound and returns 0.
    if (!Engine_DetachAll(E)) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (!T->DrvReset()) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    T->SetFog(E->Fog.Enable, E->Fog.R, E->Fog.G, E->Fog.B, E->Fog.Start, E->Fog.End);
    T->DrvShutdown();

    /* The driver is closed whatever the loader says about unloading it. */
    Unloaded = Platform_FreeLibrary(E->DriverLibrary);
    // From here the engine holds no driver, even when the unload failed and 0 is returned.
    E->DriverLibrary = NULL;
    E->DriverActive  = 0;
    E->DriverTable   = NULL;
    E->CurrentDriver = NULL;
    E->CurrentMode   = NULL;
    return Unloaded;
}

void Engine_ReleaseDriver(Engine *E)
{
    // Shutdown either succeeded, or failed only at unloading with DriverActive already 0; only a
    // failure before that falls through to the forced close.
    if (Engine_ShutdownDriver(E) || !E->DriverActive)
        return;
    /* The engine is going away: close the driver even though some texture
       could not be detached, so that no library stays loaded. */
    BitmapRegistry_DetachAll(E->Bitmaps);
    E->DriverTable->DrvReset();
    E->DriverTable->DrvShutdown();
    Platform_FreeLibrary(E->DriverLibrary);
    E->DriverLibrary = NULL;
    E->DriverActive  = 0;
    E->DriverTable   = NULL;
    E->CurrentDriver = NULL;
    E->CurrentMode   = NULL;
}

// Engine bitmaps come first; if they fail, the worlds are not touched.
int Engine_DetachAll(Engine *E)
{
    if (!BitmapRegistry_DetachAll(E->Bitmaps)) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    return Engine_DetachWorlds(E);
}

// Without a driver nothing is attached and this counts as success; textures are prepared with
// AppliedGamma.
int Engine_AttachAll(Engine *E)
{
    if (!E->DriverActive)
        return 1;
    if (!BitmapRegistry_AttachAll(E->Bitmaps, E->DriverTable, E->AppliedGamma)) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    return Engine_AttachWorlds(E);
}

// Format may be null to ask only whether the purpose has a format.
int Engine_GetTextureFormat(const Engine *E, int32_t Purpose, DriverPixelFormat *Format)
{
    if (!E || Purpose < 0 || Purpose >= ENGINE_PURPOSE_COUNT || !E->FormatAvailable[Purpose])
        return 0;
    if (Format)
        *Format = E->Formats[Purpose];
    return 1;
}

/* Gives Handle an attached handle from Create, or destroys it. */
static THandle AttachPalette(Engine *E, THandle Handle)
{
    DriverTable *T = E->DriverTable;
    THandle      Palette = NULL;

    // The palette is a 256 by 1 handle of one level in the palette purpose's format.
    if (E->FormatAvailable[ENGINE_PURPOSE_PALETTE] && T->THandleSetPalette)
        Palette = T->THandleCreate(256, 1, 1, &E->Formats[ENGINE_PURPOSE_PALETTE]);
    // On any failure both handles are destroyed, so the caller's handle is gone and null comes
    // back.
    if (!Palette || !T->THandleSetPalette(Handle, Palette)) {
        if (Palette)
            T->THandleDestroy(Palette);
        T->THandleDestroy(Handle);
        ERRORLOG_ADD(-1, "palette handle");
        return NULL;
    }
    return Handle;
}

static THandle AttachAlphaMap(Engine *E, THandle Handle, int32_t Width, int32_t Height, int32_t MipCount)
{
    DriverTable *T = E->DriverTable;
    THandle      Alpha = NULL;

    // The alpha map matches the texture's size and mip count; a failure destroys both handles, as
    // in AttachPalette.
    if (T->THandleSetAlpha)
        Alpha = Engine_CreateTextureHandle(E, Width, Height, MipCount, ENGINE_PURPOSE_ALPHA_MAP);
    if (!Alpha || !T->THandleSetAlpha(Handle, Alpha)) {
        if (Alpha)
            T->THandleDestroy(Alpha);
        T->THandleDestroy(Handle);
        ERRORLOG_ADD(-1, "alpha-map handle");
        return NULL;
    }
    return Handle;
}

// The driver handle is made in the purpose's chosen format, then given a palette handle when the
// format is paletted and an alpha-map handle when its flags ask for one. Each attachment failure
// destroys the handle and returns null.
THandle Engine_CreateTextureHandle(Engine *E, int32_t Width, int32_t Height, int32_t MipCount, int32_t Purpose)
{
    const DriverPixelFormat *Format;
    THandle                  Handle;

    if (!E || !E->DriverActive || Purpose < 0 || Purpose >= ENGINE_PURPOSE_COUNT) {
        ERRORLOG_ADD(-1, NULL);
        return NULL;
    }
    // A purpose the driver has no format for yields null without a report.
    if (!E->FormatAvailable[Purpose])
        return NULL;
    Format = &E->Formats[Purpose];
    Handle = E->DriverTable->THandleCreate(Width, Height, MipCount, Format);
    if (!Handle) {
        ERRORLOG_ADD(-1, NULL);
        return NULL;
    }
    if (FormatHasPalette(Format->Format) && !(Handle = AttachPalette(E, Handle)))
        return NULL;
    /* An alpha map that wanted an alpha map of its own would never end. */
    if ((Format->Flags & DPF_NEEDS_ALPHA_MAP) && Purpose != ENGINE_PURPOSE_ALPHA_MAP &&
        !(Handle = AttachAlphaMap(E, Handle, Width, Height, MipCount)))
        return NULL;
    return Handle;
}

int Engine_DestroyTextureHandle(Engine *E, THandle Handle)
{
    if (!E || !E->DriverActive) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    return E->DriverTable->THandleDestroy(Handle);
}

int Engine_SetGamma(Engine *E, float Gamma)
{
    // Gamma is kept at 0.01 or above, and a change of less than 0.01 leaves everything untouched.
    if (Gamma < 0.01f)
        Gamma = 0.01f;
    if (fabsf(Gamma - E->Gamma) >= 0.01f) {
        E->Gamma = Gamma;
        Engine_ApplyGamma(E);
    }
    return 1;
}

int Engine_GetGamma(Engine *E, float *Gamma)
{
    *Gamma = E->Gamma;
    return 1;
}

// With hardware gamma, textures are prepared at 1.0, otherwise at the engine's Gamma; a new value
// less than 0.1 from the old is dropped and the old one kept. From 1.0 without hardware gamma,
// Gamma 1.05 changes nothing, while 1.5 re-prepares all engine and world bitmaps at 1.5.
int Engine_ApplyGamma(Engine *E)
{
    DriverTable *T = E->DriverTable;
    float        Old = E->AppliedGamma;
    int          Result = 1;

    if (T && T->Capabilities && (T->Capabilities->SupportFlags & CAP_GAMMA) && T->SetGamma &&
        T->SetGamma(E->Gamma))
        E->AppliedGamma = 1.0f;
    else
        E->AppliedGamma = E->Gamma;
    if (fabsf(E->AppliedGamma - Old) < 0.1f) {
        E->AppliedGamma = Old;
        return 1;
    }
    if (!BitmapRegistry_SetGamma(E->Bitmaps, E->AppliedGamma)) {
        ERRORLOG_ADD(-1, NULL);
        Result = 0;
    }
    // The worlds are still re-prepared after the engine's bitmaps fail, and either failure makes
    // the result 0.
    if (!Engine_SetWorldsGamma(E, E->AppliedGamma))
        Result = 0;
    return Result;
}

int Engine_SetFog(Engine *E, int32_t Enable, float R, float G, float B, float Start, float End)
{
    E->Fog.Enable = Enable;
    E->Fog.R      = R;
    E->Fog.G      = G;
    E->Fog.B      = B;
    E->Fog.Start  = Start;
    E->Fog.End    = End;
    // Without a driver the settings are only stored; binding sends them to the driver.
    if (E->DriverTable)
        return E->DriverTable->SetFog(Enable, R, G, B, Start, End);
    return 1;
}

// A driver without SetRendering counts as success.
int Engine_Activate(Engine *E, int32_t On)
{
    if (E->DriverActive && E->DriverTable->SetRendering)
        return E->DriverTable->SetRendering(On);
    return 1;
}

int Engine_UpdateWindow(Engine *E)
{
    if (E->DriverActive && E->DriverTable->WindowNotify)
        return E->DriverTable->WindowNotify();
    return 1;
}

// The file name goes to the bound driver as given.
int Engine_ScreenShot(Engine *E, const char *FileName)
{
    if (!E || !E->DriverActive || !FileName) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    return E->DriverTable->SaveScreenshot(FileName);
}
