/*
 * Polygons per second through the OpenGL driver's table: gouraud
 * polygons, textured world faces and lightmapped world faces.
 */
#include "FinchHarness.h"

#include <benchmark/benchmark.h>

#include <string.h>

namespace {

/* The driver opened in window mode on a 640 x 480 window. */
struct Scene {
    // Declared first, so it is built before and destroyed after the window and the driver.
    ScratchDirectory Cwd;
    TestWindow       Window{ 640, 480 };
    LoadedDriver     Driver{ FINCH_DLL };
    DriverTable     *Table = nullptr;

    // Returns nullptr on success or a skip message. The depth file is written before Init so the
    // driver sees it when it starts.
    const char *Open()
    {
        if (!Window.Open())
            return "no X server";
        if (!Driver.Table)
            return "no driver";
        Cwd.WriteDepth("32\n16\n");
        int32_t W = -1, H = -1;
        if (!Driver.Init(Window.Window(), W, H))
            return "DrvInit failed";
        Table = Driver.Table;
        return nullptr;
    }

    // Returns null if creation or locking fails. Bytes must match the format's pixel size: callers
    // pass 4 for format 19 and 3 for format 9.
    THandle Filled(int32_t W, int32_t H, DriverPixelFormat Format, int Bytes, uint8_t Value)
    {
        THandle Handle = Table->THandleCreate(W, H, 1, &Format);
        void   *Bits   = nullptr;
        if (!Handle || !Table->THandleLock(Handle, 0, &Bits))
            return nullptr;
        // Fills level 0 only, with W · H · Bytes bytes, so every byte of every texel gets Value.
        memset(Bits, Value, static_cast<size_t>(W) * H * Bytes);
        Table->THandleUnlock(Handle, 0);
        return Handle;
    }
};

// An 8 × 8 RGB lightmap of 200s, matching the 8 × 8 lightmap in BM_DrawWorldPoly.
std::vector<uint8_t> Light(8 * 8 * 3, 200);

// Points the lightmap at the shared buffer with no second layer, and reports nothing changed so
// the driver need not refresh it.
void StaticLight(LightmapInfo *Info, int32_t *Changed)
{
    Info->RGBLight[0] = Light.data();
    Info->RGBLight[1] = nullptr;
    if (Changed)
        *Changed = 0;
}

/* Quads of Size x Size pixels spread over the screen. */
std::vector<TLVertex> Quad(int I, float Size)
{
    // For I = 1 and Size 64, X = 37 % 576 = 37 and Y = 53 % 416 = 53, giving a quad from (37, 53)
    // to (101, 117) at Z = 2 + 1 = 3.
    float X = static_cast<float>((I * 37) % (640 - static_cast<int>(Size)));
    float Y = static_cast<float>((I * 53) % (480 - static_cast<int>(Size)));
    auto  P = Rect(X, Y, X + Size, Y + Size, 2.0f + static_cast<float>(I % 50), { 200, 150, 100 });
    for (TLVertex &V : P) {
        // Texture coordinates follow screen position, one unit per pixel.
        V.U = V.X;
        V.V = V.Y;
    }
    return P;
}

void BM_DrawGouraudPoly(benchmark::State &State)
{
    Scene S;
    if (const char *Failure = S.Open()) {
        State.SkipWithError(Failure);
        return;
    }
    auto Poly = Quad(1, static_cast<float>(State.range(0)));
    // A single scene is begun and never ended, so every iteration's polygon joins the same scene.
    S.Table->SceneBegin(1, 1, nullptr);
    for (auto _ : State)
        S.Table->DrawGouraudPoly(Poly.data(), 4, 0);
    S.Table->SaveScreenshot(S.Cwd.Path("finish.tga").c_str());   /* waits for the drawing */
    // Each iteration draws exactly one polygon.
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_DrawGouraudPoly)->Arg(16)->Arg(64);

void BM_DrawWorldPoly(benchmark::State &State)
{
    Scene S;
    if (const char *Failure = S.Open()) {
        State.SkipWithError(Failure);
        return;
    }
    THandle      Texture = S.Filled(64, 64, { 19, DPF_3D | DPF_PREFERRED_3D }, 4, 180);
    LightmapInfo Lightmap = {};
    Lightmap.Width   = 8;
    Lightmap.Height  = 8;
    Lightmap.THandle = S.Filled(8, 8, { 9, DPF_LIGHTMAP }, 3, 200);
    S.Table->LightmapSetup = StaticLight;
    // The second argument chooses the lightmapped path; the texture is used either way.
    bool        Lit  = State.range(1) != 0;
    PolyTexInfo Tex  = { 0, 0, 1, 1 };
    auto        Poly = Quad(1, static_cast<float>(State.range(0)));
    S.Table->SceneBegin(1, 1, nullptr);
    for (auto _ : State)
        S.Table->DrawWorldPoly(Poly.data(), 4, Texture, &Tex, Lit ? &Lightmap : nullptr, 0);
    S.Table->SaveScreenshot(S.Cwd.Path("finish.tga").c_str());
    State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_DrawWorldPoly)->ArgNames({ "size", "lit" })->Args({ 16, 0 })->Args({ 16, 1 })->Args({ 64, 1 });

} // namespace
