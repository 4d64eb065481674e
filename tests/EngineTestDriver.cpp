/*
 * EngineTestDriver.cpp - the in-process driver of the engine-core tests.
 */
#include "EngineTestDriver.h"

#include <algorithm>

namespace {

// All three are shared by every entry below and rebuilt by Reset. Table is handed out by pointer,
// so an entry that changes PolyCount changes what the engine reads.
EngineTestDriver::State Now;
DriverTable             Table;
DriverCapabilities      Capabilities;

// Entry names are kept only while Record is set.
void Called(const char *Name)
{
    if (Now.Record)
        Now.Calls.push_back(Name);
}

int32_t ListSubDrivers(SubDriverCallback Cb, void *Context)
{
    Cb(7, "Test Driver", Context);
    return 1;
}

int32_t ListModes(int32_t, const char *, ModeCallback Cb, void *Context)
{
    // The second mode is offered only if the callback accepted the first.
    if (Cb(1, "640x480", 640, 480, Context))
        Cb(2, "WindowMode", -1, -1, Context);
    return 1;
}

int32_t DrvInit(DriverInitInfo *Info)
{
    Called("DrvInit");
    // Keeps the engine's init record and marks the driver open only when init is set to succeed.
    Now.Init = *Info;
    Now.Open = Now.DrvInitResult != 0;
    return Now.DrvInitResult;
}

int32_t DrvShutdown()
{
    Called("DrvShutdown");
    Now.Open = false;
    return 1;
}

// Holds the bitmap test driver's own DrvReset, which Reset takes before the table entry is
// replaced.
int32_t (*HandleReset)();

int32_t DrvReset()
{
    Called("DrvReset");
    // Fails on demand; otherwise the bitmap driver's reset does the work.
    if (!Now.DrvResetResult)
        return 0;
    return HandleReset();
}

int32_t WindowNotify()
{
    Called("WindowNotify");
    return 1;
}

int32_t SetRendering(int32_t On)
{
    Called("SetRendering");
    Now.Rendering = On;
    return 1;
}

int32_t SceneBegin(int32_t Clear, int32_t ClearDepth, const int32_t *Rect)
{
    Called("SceneBegin");
    Now.SceneClear      = Clear;
    Now.SceneClearDepth = ClearDepth;
    Now.SceneHasRect    = Rect != nullptr;
    if (Rect)
        Now.SceneRect = { Rect[0], Rect[1], Rect[2], Rect[3] };
    // Each scene starts the polygon count at 0.
    Table.PolyCount = 0;
    return Now.SceneBeginResult;
}

int32_t SceneEnd()
{
    Called("SceneEnd");
    return Now.SceneEndResult;
}

int32_t Bracket(const char *Name)
{
    Called(Name);
    // Compares the whole name with FailBracket, so only the named entry answers 0.
    return Now.FailBracket == Name ? 0 : 1;
}
int32_t WorldBegin() { return Bracket("WorldBegin"); }
int32_t WorldEnd() { return Bracket("WorldEnd"); }
int32_t ModelsBegin() { return Bracket("ModelsBegin"); }
int32_t ModelsEnd() { return Bracket("ModelsEnd"); }
int32_t MeshesBegin() { return Bracket("MeshesBegin"); }
int32_t MeshesEnd() { return Bracket("MeshesEnd"); }

int32_t WorldPoly(TLVertex *V, int32_t Count, THandle Handle, PolyTexInfo *Tex, LightmapInfo *Lightmap,
                  uint32_t Flags)
{
    if (Now.Record) {
        EngineTestDriver::Draw D{ EngineTestDriver::Draw::World, { V, V + Count }, Handle, Flags };
        // Tex is read on every call. Face is a snapshot taken only when the engine has set a
        // current face record.
        D.Tex = *Tex;
        D.Lightmap = Lightmap;
        if (Table.FaceTexInfo)
            D.Face = *Table.FaceTexInfo;
        Now.Draws.push_back(D);
    }
    Table.PolyCount++;
    // Lightmap setup runs whether or not draws are kept, so a frame without recording still lights
    // its faces.
    if (Lightmap && Table.LightmapSetup)
        Table.LightmapSetup(Lightmap, nullptr);
    return 1;
}

int32_t Gouraud(TLVertex *V, int32_t Count, uint32_t Flags)
{
    if (Now.Record)
        Now.Draws.push_back({ EngineTestDriver::Draw::Gouraud, { V, V + Count }, nullptr, Flags });
    Table.PolyCount++;
    return 1;
}

int32_t Textured(TLVertex *V, int32_t Count, THandle Handle, uint32_t Flags)
{
    if (Now.Record)
        Now.Draws.push_back({ EngineTestDriver::Draw::Textured, { V, V + Count }, Handle, Flags });
    // Succeeds only for handles that the bitmap test driver knows.
    return TestDriver::Get(Handle) ? 1 : 0;
}

int32_t Screen(THandle Handle, const DriverRect *Rect, int32_t X, int32_t Y)
{
    // The record is built on every call but kept only while recording.
    EngineTestDriver::Draw D{ EngineTestDriver::Draw::Screen, {}, Handle, 0 };
    D.HasRect = Rect != nullptr;
    if (Rect)
        D.Rect = *Rect;
    D.X = X;
    D.Y = Y;
    if (Now.Record)
        Now.Draws.push_back(D);
    // Succeeds only when ScreenBitmapResult is set and the handle is known.
    return Now.ScreenBitmapResult && TestDriver::Get(Handle) ? 1 : 0;
}

int32_t Screenshot(const char *Name)
{
    Called("SaveScreenshot");
    // A null name is stored as an empty string.
    Now.Screenshot = Name ? Name : "";
    return 1;
}

int32_t SetFog(int32_t Enable, float R, float G, float B, float Start, float End)
{
    Called("SetFog");
    Now.Fog = { (float)Enable, R, G, B, Start, End };
    return 1;
}

int32_t SetGamma(float G)
{
    Called("SetGamma");
    // The call is recorded even when refused; without CAP_GAMMA the stored gamma stays as it was.
    if (!(Capabilities.SupportFlags & CAP_GAMMA))
        return 0;
    Now.Gamma = G;
    return 1;
}

int32_t GetGamma(float *G)
{
    *G = Now.Gamma;
    return 1;
}

} // namespace

extern "C" int32_t EngineTestDriver_Hook(DriverTable **Out)
{
    // Version and error fields are written on each hook call, and the table goes out even when
    // HookResult reports failure.
    Table.VersionMajor  = DRIVER_VERSION_MAJOR;
    Table.VersionMinor  = Now.VersionMinor;
    Table.LastError     = 0;
    Table.LastErrorText = "No error.";
    *Out = &Table;
    return Now.HookResult;
}

namespace EngineTestDriver {

State &Reset(const std::vector<DriverPixelFormat> &Formats, bool Gamma)
{
    // State goes back to its defaults before the table is built from it.
    Now   = State();
    // The copy supplies the bitmap driver's texture entries. HandleReset must be taken from it
    // before DrvReset is replaced below; otherwise DrvReset would call itself.
    Table = *TestDriver::Reset(Formats, Gamma);
    HandleReset = Table.DrvReset;
    Capabilities.SupportFlags = Gamma ? CAP_GAMMA : 0;
    Capabilities.PreferenceFlags = 0;
    Table.Name           = "Engine test driver";
    Table.Capabilities   = &Capabilities;
    Table.ListSubDrivers = ListSubDrivers;
    Table.ListModes      = ListModes;
    Table.DrvInit        = DrvInit;
    Table.DrvShutdown    = DrvShutdown;
    Table.DrvReset       = DrvReset;
    Table.WindowNotify   = WindowNotify;
    Table.SetRendering   = Now.NoSetRendering ? nullptr : SetRendering;
    Table.SceneBegin     = SceneBegin;
    Table.SceneEnd       = SceneEnd;
    Table.WorldBegin  = WorldBegin;
    Table.WorldEnd    = WorldEnd;
    Table.ModelsBegin = ModelsBegin;
    Table.ModelsEnd   = ModelsEnd;
    Table.MeshesBegin = MeshesBegin;
    Table.MeshesEnd   = MeshesEnd;
    Table.DrawWorldPoly    = WorldPoly;
    Table.DrawGouraudPoly  = Gouraud;
    Table.DrawTexturedPoly = Textured;
    Table.DrawScreenBitmap = Screen;
    Table.SaveScreenshot   = Screenshot;
    Table.SetFog           = SetFog;
    Table.SetGamma         = SetGamma;
    Table.GetGamma         = GetGamma;
    return Now;
}

State &Get() { return Now; }

void SetPreferences(uint32_t Flags) { Capabilities.PreferenceFlags = Flags; }

int CountCalls(const std::string &Name)
{
    // Counts exact matches among the recorded entry names.
    return (int)std::count(Now.Calls.begin(), Now.Calls.end(), Name);
}

} // namespace EngineTestDriver
