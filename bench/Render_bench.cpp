/*
 * World rendering on the largest example level:
 *
 * - the visibility pass recomputed from the cameras of a fixed path
 *   through the level (leaves per second);
 * - World_Render's tree walk with the in-process test driver, which draws
 *   nothing but lights every face it is handed (faces per second);
 * - the frame: one frame per camera of the path, Engine_BeginFrame,
 *   Engine_RenderWorld and Engine_EndFrame, once with the test driver (the
 *   engine's own CPU time) and once with Finch.dll on the X server at
 *   640x480 and 1280x1024 (the whole frame).  Each Finch run reports its
 *   frames per second and "engine_%", the engine's time as a share of the
 *   frame; the goal is at most 10.
 *
 * Run on an X server with GLX:
 *   xvfb-run -a -s "-screen 0 1280x1024x24 +extension GLX" ./bench_render
 */
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/Frame.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "EngineTestDriver.h"
#include "BenchEngine.h"
#include "FinchHarness.h"
#include "Support/ErrorLog.h"
#include "TestDrivers.h"
#include "World/Camera.h"
#include "World/Frustum.h"
#include "World/Render.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <math.h>
#include <string.h>
#include <time.h>

#include <filesystem>
#include <map>
#include <memory>

namespace {

const int PATH_FRAMES = 240;

World *CreateWorld()
{
    return CreateBenchWorld(LargestExampleLevel());
}

/*
 * The fixed path, laid out in the showcase level (map axes, Z up): from
 * the start room's west end through the doorway into the hall and back,
 * weaving a little, at eye height, turning all the way round twice, so
 * that the mirror, the door, the sky window, the water, the fog and the
 * window into the third room are all looked at.
 */
Transform PathPoint(const World *, int Frame)
{
    const float Pi = 3.14159265f;
    float       T = (float)(Frame % PATH_FRAMES) / PATH_FRAMES;
    float       MapX = -560.0f + 760.0f * (1.0f - cosf(2 * Pi * T)) / 2;
    float       MapY = 40.0f * sinf(4 * Pi * T), MapZ = 80.0f;
    Transform   X;
    Transform_SetYRotation(&X, 4 * Pi * T);
    X.T = { MapX, MapZ, -MapY };
    return X;
}

void Place(Camera *C, const World *W, int Frame)
{
    Transform X = PathPoint(W, Frame);
    Camera_SetWorldSpaceXForm(C, &X);
}

/* Every door open, so that the path sees the whole level. */
void OpenDoors(World *W)
{
    for (int32_t M = 1; M < W->NumModels; M++)
        Model_SetOpen(W, &W->Models[M], 1);
}

/* An engine bound to a driver in the window mode, with the level added. */
struct Bound : BoundLevel {
    bool Bind(PlatformWindow *Window, const char *Directory, const char *Library, int Width, int Height)
    {
        E = Engine_Create(Window, "Render bench", Directory, ENGINE_VERSION);
        if (!E || !Attach(Library, LargestExampleLevel(), Width, Height))
            return false;
        OpenDoors(W);
        return true;
    }
    bool Frame(int N)
    {
        Place(C, W, N);
        bool Ok = Engine_BeginFrame(E, C, 1) && Engine_RenderWorld(E, W, C);
        return Engine_EndFrame(E) && Ok;
    }
};

/* The in-process test driver, found through the forwarding library. */
struct TestBound : Bound {
    DriverDirectory Dir;
    bool Bind(int Width, int Height)
    {
        EngineTestDriver::Reset({ { 19, DPF_3D | DPF_PREFERRED_3D }, { 9, DPF_2D | DPF_CAN_COLORKEY },
                                  { 9, DPF_LIGHTMAP } })
            .Record = false;
        Dir.Install("fake_forward", "Finch.dll");
        return Bound::Bind(nullptr, Dir.Path().c_str(), "Finch.dll", Width, Height);
    }
};

double Now()
{
    struct timespec T;
    clock_gettime(CLOCK_MONOTONIC, &T);
    return (double)T.tv_sec + (double)T.tv_nsec * 1e-9;
}

double CpuNow()
{
    struct timespec T;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
    return (double)T.tv_sec + (double)T.tv_nsec * 1e-9;
}

/* ---------------------------------------------------------------- visibility */

void BM_VisibilityPass(benchmark::State &State)
{
    World  *W = CreateWorld();
    EngineRect Whole = { 0, 639, 0, 479 };
    Camera *C = Camera_Create(2.0f, &Whole);
    if (!W || !C) {
        State.SkipWithError("no level");
        return;
    }
    std::string Name;
    LargestExampleLevel(&Name);
    if (Name != "showcase")
        State.SkipWithError("the camera path is laid out in the showcase level");
    OpenDoors(W);
    int     N = 0;
    int64_t Leaves = 0;
    for (auto _ : State) {
        Place(C, W, N++);
        Frustum F;
        Frustum_FromCamera(C, &F);
        W->ForceVis = 1;
        W->Frame++;
        World_UpdateVis(nullptr, W, C, &F);
        Leaves += W->Bsp.Models[0].NumLeaves;
    }
    State.SetItemsProcessed(Leaves);
    State.counters["leaves"] = W->Bsp.Models[0].NumLeaves;
    Camera_Destroy(&C);
    World_Free(W);
    VFS_ReleaseRegistry();
}
BENCHMARK(BM_VisibilityPass);

/* World_Render along the path with a driver that draws nothing: the
   walk, the faces handed over and their lightmaps; faces walked a second. */
void BM_TreeWalk(benchmark::State &State)
{
    TestBound B;
    if (!B.Bind(640, 480)) {
        State.SkipWithError("binding the test driver failed");
        return;
    }
    B.Frame(0);                             /* the textures attached */
    int     N = 0;
    int64_t Faces = 0;
    for (auto _ : State) {
        Place(B.C, B.W, N++);
        B.E->FrameStats[ENGINE_STAT_POLYS_A] = 0;
        World_Render(B.E, B.W, B.C);
        Faces += B.E->FrameStats[ENGINE_STAT_POLYS_A];
    }
    State.SetItemsProcessed(Faces);
    State.counters["faces_a_frame"] = benchmark::Counter((double)Faces / (double)N);
}
BENCHMARK(BM_TreeWalk);

/* ---------------------------------------------------------------- frames */

/* The engine's CPU time for one frame of the path, measured once over
   four rounds of the path at Width x Height. */
double EngineFrameSeconds(int Width, int Height)
{
    static std::map<std::pair<int, int>, double> Known;
    auto At = Known.find({ Width, Height });
    if (At != Known.end())
        return At->second;
    TestBound B;
    if (!B.Bind(Width, Height))
        return 0;
    for (int N = 0; N < PATH_FRAMES; N++)     /* textures attached, caches warm */
        B.Frame(N);
    const int Frames = 4 * PATH_FRAMES;
    double    Start = CpuNow();
    for (int N = 0; N < Frames; N++)
        B.Frame(N);
    double Seconds = (CpuNow() - Start) / Frames;
    Known[{ Width, Height }] = Seconds;
    return Seconds;
}

void BM_FrameEngineOnly(benchmark::State &State)
{
    int       Width = (int)State.range(0), Height = (int)State.range(1);
    TestBound B;
    if (!B.Bind(Width, Height)) {
        State.SkipWithError("binding the test driver failed");
        return;
    }
    int N = 0;
    for (auto _ : State)
        B.Frame(N++);
    State.counters["fps"] = benchmark::Counter((double)N, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameEngineOnly)->Args({ 640, 480 })->Args({ 1280, 1024 })->Unit(benchmark::kMillisecond);

void BM_FrameFinch(benchmark::State &State)
{
    int  Width = (int)State.range(0), Height = (int)State.range(1);
    double Engine = EngineFrameSeconds(Width, Height);
    auto Window = std::make_unique<TestWindow>(Width, Height);
    if (!Window->Open()) {
        State.SkipWithError("needs an X server with GLX");
        return;
    }
    dlopen("libGL.so.1", RTLD_NOW | RTLD_NODELETE);
    Bound B;
    if (!B.Bind(Window->Window(), FINCH_DIR, "Finch.dll", Width, Height)) {
        State.SkipWithError("binding Finch failed");
        return;
    }
    for (int N = 0; N < PATH_FRAMES / 4; N++)
        B.Frame(N);
    int    N = 0;
    double Start = Now();
    for (auto _ : State)
        B.Frame(N++);
    double Frame = (Now() - Start) / N;
    State.counters["fps"] = 1.0 / Frame;
    State.counters["engine_ms"] = Engine * 1000.0;
    State.counters["engine_%"] = 100.0 * Engine / Frame;
}
BENCHMARK(BM_FrameFinch)->Args({ 640, 480 })->Args({ 1280, 1024 })->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)->UseRealTime();

} // namespace
