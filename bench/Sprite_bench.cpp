/*
 * Sprites lit and drawn per second with the in-process test driver (which
 * records the polygons and draws nothing), 256 sprites spread through the
 * box-room example level, in four kinds of light:
 *   0  panels in ambient light only (no relighting: the colour stands),
 *   1  billboards with a fill light (relit every draw, they turn),
 *   2  billboards with the 4 nearest of 8 dynamic lights,
 *   3  billboards with 4 dynamic lights and the floor's lightmap.
 * The whole world draw (Engine_RenderWorld) is left out: only Sprite_Render.
 */
#include "Bitmap/Bitmap.h"
#include "Engine/DebugText.h"
#include "Engine/Frame.h"
#include "Engine/System.h"
#include "Engine/Worlds.h"
#include "Engine/engine.h"
#include "EngineTestDriver.h"
#include "LevelMaps.h"
#include "World/Light.h"
#include "World/Sprite.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdlib.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const int SpriteCount = 256;

/* An engine bound to the test driver through the forwarding library, with
   the box-room level registered. */
class Scene {
public:
    Scene()
    {
        Dir = fs::temp_directory_path() / ("lantern-sprite-bench-" + std::to_string(getpid()));
        fs::create_directories(Dir);
        fs::copy_file(BENCH_FORWARD_DRIVER, Dir / "Finch.dll", fs::copy_options::overwrite_existing);
        EngineTestDriver::Reset({ { 19, DPF_3D | DPF_PREFERRED_3D }, { 9, DPF_2D | DPF_CAN_COLORKEY },
                                  { 9, DPF_LIGHTMAP } });
        E = Engine_Create(nullptr, "bench", Dir.c_str(), ENGINE_VERSION);
        DriverRecord *Driver = E ? DriverSystem_GetNextDriver(E, nullptr) : nullptr;
        level::LevelResult R;
        if (!Driver || !level::Level_Build(ReadFileText(std::string(LANTERN_MAPS_DIR) + "/boxroom.map"), {}, R))
            return;
        VFSMemoryContext Block = { (void *)R.bytes.data(), (int32_t)R.bytes.size() };
        VFSFile         *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ);
        W = File ? World_Create(File) : nullptr;
        if (File)
            VFS_Close(File);
        if (!W || !Engine_AddWorld(E, W) ||
            !Engine_SetDriverAndModeNoLogo(E, Driver, &Driver->Modes[Driver->ModeCount - 1]))
            return;
        Engine_EnableFrameRateCounter(E, 0);
        EngineRect Whole = { 0, 639, 0, 479 };
        C = Camera_Create(2.0f, &Whole);
        Picture = Bitmap_Create(32, 32, 1, PIXFMT_24BIT_RGB);
        Ready = C && Picture;
    }
    ~Scene()
    {
        for (Sprite *&S : Sprites)
            Sprite_Destroy(&S);
        Bitmap_Destroy(&Picture);
        Camera_Destroy(&C);
        Engine_Free(E);
        World_Free(W);
        std::error_code Ignored;
        fs::remove_all(Dir, Ignored);
    }

    /* Sprites in front of a camera at one end of the room looking down it. */
    void Fill(int Kind)
    {
        std::mt19937                          Rng(7);
        std::uniform_real_distribution<float> X(-200, 200), Y(20, 170), Z(-100, 200);
        Vec3                                  Dir = { 0.3f, -0.8f, 0.5f };
        for (int I = 0; I < SpriteCount; I++) {
            Sprite *S = Sprite_Create(Picture, Picture);
            Vec3    At = { X(Rng), Y(Rng), Z(Rng) };
            Sprite_SetPosition(S, &At);
            Sprite_SetSize(S, 16, 16);
            Sprite_SetFaceCamera(S, Kind > 0);
            Sprite_SetLighting(S, Kind == 1, 20, 20, 20, &Dir, 100, 90, 80, Kind == 3, Kind >= 2 ? 4 : 0);
            World_AddSprite(W, S, 0, 0);
            Sprites.push_back(S);
        }
        for (int I = 0; Kind >= 2 && I < 8; I++) {
            DynamicLight *L = Light_AddDynamic(W);
            Vec3          At = { -200.0f + 55 * I, 100, (I % 2) ? -50.0f : 150.0f };
            LightColor    Color = { 200, 150, 100, 255 };
            Light_SetPoint(L, &At, &Color, 300, 0);
        }
        Transform Eye;
        Transform_SetYRotation(&Eye, 3.14159265f);
        Eye.T = { 0, 90, -240 };
        Camera_SetWorldSpaceXForm(C, &Eye);
    }

    Engine              *E = nullptr;
    World               *W = nullptr;
    Camera              *C = nullptr;
    Bitmap              *Picture = nullptr;
    std::vector<Sprite *> Sprites;
    bool                 Ready = false;

private:
    fs::path Dir;
};

void BM_SpritesLitAndDrawn(benchmark::State &State)
{
    Scene S;
    if (!S.Ready) {
        State.SkipWithError("no bound engine or level");
        return;
    }
    S.Fill((int)State.range(0));
    Frustum F, WF;
    Frustum_FromCamera(S.C, &F);
    Frustum_ToWorld(&F, S.C, &WF);
    Engine_BeginFrame(S.E, S.C, 1);         /* attaches the bitmaps */
    Vec3 Eye;
    Camera_GetPos(S.C, &Eye);
    Light_SetCurrent(S.E, S.W, &Eye);
    size_t Drawn = 0;
    for (auto _ : State) {
        for (Sprite *One : S.Sprites)
            Sprite_Render(One, S.E, S.W, S.C, &WF);
        Drawn = EngineTestDriver::Get().Draws.size();
        EngineTestDriver::Get().Draws.clear();
        EngineTestDriver::Get().Calls.clear();
    }
    Engine_EndFrame(S.E);
    State.SetItemsProcessed(State.iterations() * (int64_t)S.Sprites.size());
    State.counters["drawn"] = (double)Drawn;
}
BENCHMARK(BM_SpritesLitAndDrawn)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

} // namespace
