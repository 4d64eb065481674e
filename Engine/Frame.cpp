/*
 * Frame.cpp - the frame cycle, the wave table and the engine's drawing.
 */
#include "Engine/Frame.h"
#include "Engine/DebugText.h"
#include "Engine/EngineRecord.h"
#include "Engine/engine.h"
#include "Engine/Worlds.h"

#include "Platform/Timer.h"
#include "World/Render.h"
#include "Support/ErrorLog.h"

#include <string.h>

// Tag that every ERRORLOG_ADD in this file reports its errors under.
#define ERRORLOG_SOURCE "Engine/Frame"

// Each frame moves a wave entry by WAVE_STEP, and turns it back at WAVE_LOW and WAVE_HIGH, so an
// entry starting in 50..255 stays in that range.
#define WAVE_STEP   14
#define WAVE_LOW    50
#define WAVE_HIGH   255

// Reorders an engine rectangle (Left, Right, Top, Bottom) into the driver's Left, Top, Right,
// Bottom.
static DriverRect ToDriverRect(const EngineRect *R)
{
    DriverRect D;

    D.Left   = R->Left;
    D.Top    = R->Top;
    D.Right  = R->Right;
    D.Bottom = R->Bottom;
    return D;
}

/* Detach everything, let the driver drop its handles, re-send the fog and
   attach everything again. */
static int RefreshTextures(Engine *E)
{
    // DrvReset runs only after every texture is detached, because the || short-circuits when
    // detaching fails.
    if (!Engine_DetachAll(E) || !E->DriverTable->DrvReset()) {
        ERRORLOG_ADD(-1, "detach");
        return 0;
    }
    // The reset drops the driver's fog state, so the engine's stored fog is sent again before
    // textures are re-attached.
    E->DriverTable->SetFog(E->Fog.Enable, E->Fog.R, E->Fog.G, E->Fog.B, E->Fog.Start, E->Fog.End);
    if (!Engine_AttachAll(E)) {
        ERRORLOG_ADD(-1, "attach");
        return 0;
    }
    return 1;
}

// Refreshes textures if anything changed, stamps the frame start, clears the per-frame statistics,
// then opens the driver's scene clipped to the camera, or unclipped without one.
int Engine_BeginFrame(Engine *E, Camera *C, int32_t ClearScreen)
{
    DriverRect Rect;
    EngineRect Clip;

    E->InFrame = 1;
    if (!E->DriverActive) {
        ERRORLOG_ADD(5, NULL);
        return 0;
    }
    /* A registered world's changed flag asks for the same refresh. */
    if (E->Changed || Engine_AnyWorldChanged(E)) {
        if (!RefreshTextures(E)) {
            ERRORLOG_ADD(-1, NULL);
            return 0;
        }
        // The changed flags are cleared only after a successful refresh, so a refresh that fails
        // is tried again at the next frame start.
        E->Changed = 0;
        Engine_SetWorldsChanged(E, 0);
    }
    // Engine_EndFrame measures the frame rate from this stamp.
    Platform_QueryPerformanceCounter(&E->FrameStart);
    memset(E->FrameStats, 0, sizeof(E->FrameStats));
    if (C) {
        Camera_GetClippingRect(C, &Clip);
        Rect = ToDriverRect(&Clip);
    }
    // The rectangle is passed by the address of its first field, Left, which ToDriverRect puts
    // first in driver order.
    if (!E->DriverTable->SceneBegin(ClearScreen, 1, C ? &Rect.Left : NULL)) {
        ERRORLOG_ADD(7, NULL);
        return 0;
    }
    return 1;
}

float Engine_FrameRate(int32_t TimerFrequency, int64_t Ticks)
{
    // With a frequency of 1,000,000 and a difference of 16,667 ticks the result is about 60 fps. A
    // difference of exactly 2^32 ticks truncates to 0 and reports 100.
    uint32_t D = (uint32_t)((uint64_t)Ticks & 0xFFFFFFFFu);

    if (D == 0)
        return 100.0f;
    return (float)((double)(uint32_t)TimerFrequency / (double)D);
}

void Engine_AdvanceWaves(Engine *E)
{
    for (int K = 0; K < ENGINE_WAVE_COUNT; K++) {
        // Falling from 52 gives 38, which is below 50, so the step is undone to 52 and the entry
        // turns rising. Rising from 250 gives 264, which is undone to 250 and turns falling.
        int Value = E->WaveTable[K] + (E->WaveRising[K] == 1 ? WAVE_STEP : -WAVE_STEP);

        if (Value < WAVE_LOW) {
            Value += WAVE_STEP;
            E->WaveRising[K] = 1;
        } else if (Value > WAVE_HIGH) {
            Value -= WAVE_STEP;
            E->WaveRising[K] = 0;
        }
        E->WaveTable[K] = (int16_t)Value;
    }
}

int Engine_EndFrame(Engine *E)
{
    int64_t Now = 0;

    E->InFrame = 0;
    if (!E->DriverActive) {
        ERRORLOG_ADD(5, NULL);
        return 0;
    }
    // Debug text is queued into the scene before SceneEnd closes it.
    Engine_DrawDebugText(E);
    if (!E->DriverTable->SceneEnd()) {
        ERRORLOG_ADD(8, NULL);
        return 0;
    }
    // The stamp is taken after SceneEnd, so the measured time includes presenting the frame.
    // Statistics are queued only when ShowStats is exactly 1.
    Platform_QueryPerformanceCounter(&Now);
    if (E->ShowStats == 1)
        Engine_QueueStatistics(E, Engine_FrameRate(E->TimerFrequency, Now - E->FrameStart));
    // Waves advance only on a frame end that succeeded.
    Engine_AdvanceWaves(E);
    return 1;
}

int Engine_RenderWorld(Engine *E, struct World *W, Camera *C)
{
    if (!W || !C) {
        ERRORLOG_ADD(ENGINE_ERROR_NO_WORLD, NULL);
        return 0;
    }
    /* a full-screen mode bounds the camera; the window mode has no size */
    if (E && E->CurrentMode && E->CurrentMode->Width != -1 && E->CurrentMode->Height != -1) {
        int32_t Width, Height;
        Camera_GetWidthHeight(C, &Width, &Height);
        if (Width > E->CurrentMode->Width || Height > E->CurrentMode->Height) {
            ERRORLOG_ADD(ENGINE_ERROR_CAMERA_SIZE, NULL);
            return 0;
        }
    }
    if (!World_Render(E, W, C)) {
        ERRORLOG_ADD(-1, "world");
        return 0;
    }
    return 1;
}

// Logs and returns 0 when there is no engine or its driver is inactive. Every drawing call below
// checks this first.
static int HaveDriver(Engine *E)
{
    if (E && E->DriverActive)
        return 1;
    ERRORLOG_ADD(-1, "no driver bound");
    return 0;
}

int Engine_RenderPoly(Engine *E, TLVertex *Points, int32_t Count, Bitmap *B, uint32_t Flags)
{
    if (!HaveDriver(E))
        return 0;
    // A bitmap selects the textured path through its driver handle; without one the polygon is
    // gouraud-shaded.
    if (B)
        return E->DriverTable->DrawTexturedPoly(Points, Count, Bitmap_GetTHandle(B), Flags);
    return E->DriverTable->DrawGouraudPoly(Points, Count, Flags);
}

int Engine_RenderPolyArray(Engine *E, TLVertex **PointLists, const int32_t *Counts, int32_t PolyCount, Bitmap *B,
                           uint32_t Flags)
{
    int Result = 1;

    if (!HaveDriver(E))
        return 0;
    // Draws every polygon even after one fails, and returns 0 if any failed. A PolyCount of 0 or
    // less returns 1.
    for (int32_t I = 0; I < PolyCount; I++)
        if (!Engine_RenderPoly(E, PointLists[I], Counts[I], B, Flags))
            Result = 0;
    return Result;
}

int Engine_DrawBitmap(Engine *E, Bitmap *B, const EngineRect *SourceRect, int32_t X, int32_t Y)
{
    DriverRect Source;
    int        Result;

    if (!HaveDriver(E))
        return 0;
    if (SourceRect)
        Source = ToDriverRect(SourceRect);
    Result = E->DriverTable->DrawScreenBitmap(Bitmap_GetTHandle(B), SourceRect ? &Source : NULL, X, Y);
    if (!Result)
        ERRORLOG_ADD(-1, NULL);
    return Result;
}

/* The quad's corners before clipping, in engine rectangle order. */
static EngineRect Destination(const EngineRect *Cam, const EngineRect *PixelRect, const EngineRect *PercentRect)
{
    // With neither rectangle given, the quad covers the camera's rectangle. PixelRect wins when
    // both are given.
    EngineRect D = *Cam;

    if (PixelRect) {
        D.Left   = PixelRect->Left + Cam->Left;
        D.Right  = PixelRect->Right + Cam->Left;
        D.Top    = PixelRect->Top + Cam->Top;
        D.Bottom = PixelRect->Bottom + Cam->Top;
    } else if (PercentRect) {
        // For a camera 0..639 wide, Left 10 gives 0 + (int)63.9 = 63, and Right -10 gives 639 - 63
        // = 576. The casts truncate toward zero.
        float W = (float)(Cam->Right - Cam->Left), H = (float)(Cam->Bottom - Cam->Top);

        D.Left   = Cam->Left + (int32_t)((float)PercentRect->Left * W * 0.01f);
        D.Right  = Cam->Right + (int32_t)((float)PercentRect->Right * W * 0.01f);
        D.Top    = Cam->Top + (int32_t)((float)PercentRect->Top * H * 0.01f);
        D.Bottom = Cam->Bottom + (int32_t)((float)PercentRect->Bottom * H * 0.01f);
    }
    return D;
}

/* Clips the quad to the camera one edge after the other, moving texture
   coordinates by one texel per pixel cut.  0 when nothing is left. */
static int ClipQuad(TLVertex *V, const EngineRect *Cam, float Tw, float Th)
{
    // Expects corners in the order top-left, top-right, bottom-right, bottom-left. For example,
    // with Tw 64 and V[0].X -16 against L 0, U moves by 16/64 = 0.25 and Tw becomes 48. A quad
    // wholly past an edge returns 0.
    float L = (float)Cam->Left, R = (float)Cam->Right, T = (float)Cam->Top, B = (float)Cam->Bottom;

    if (V[0].X < L) {
        if (V[1].X <= L)
            return 0;
        float D = L - V[0].X;
        V[0].X = V[3].X = L;
        V[0].U += D / Tw;
        V[3].U = V[0].U;
        Tw -= D;
    }
    if (V[0].Y < T) {
        if (V[2].Y <= T)
            return 0;
        float D = T - V[0].Y;
        V[0].Y = V[1].Y = T;
        V[0].V += D / Th;
        V[1].V = V[0].V;
        Th -= D;
    }
    if (V[1].X > R) {
        if (V[0].X >= R)
            return 0;
        V[1].U -= (V[1].X - R) / Tw;
        V[2].U = V[1].U;
        V[1].X = V[2].X = R - 1;
    }
    if (V[2].Y > B) {
        if (V[0].Y >= B)
            return 0;
        V[2].V -= (V[2].Y - B) / Th;
        V[3].V = V[2].V;
        V[2].Y = V[3].Y = B - 1;
    }
    return 1;
}

static float NextPowerOfTwo(int32_t N)
{
    // A 64-bit P keeps doubling past large N from overflowing. N of 1 or less gives 1, and 100
    // gives 128.
    int64_t P = 1;
    while (P < N)
        P <<= 1;
    return (float)P;
}

/* A 2D bitmap's driver texture is padded to powers of two with the picture
   in its top-left corner: texture coordinates of the bitmap's own 0..1
   are shrunk to the part the picture covers. */
static void ToPaddedTexture(TLVertex *V, const Bitmap *B)
{
    if (!(Bitmap_GetDriverFlags(B) & DPF_2D))
        return;
    float W = (float)Bitmap_Width(B), H = (float)Bitmap_Height(B);
    // A 100 x 60 bitmap is padded to 128 x 64, so U shrinks by 0.78125 and V by 0.9375.
    float SU = W / NextPowerOfTwo(Bitmap_Width(B)), SV = H / NextPowerOfTwo(Bitmap_Height(B));
    for (int I = 0; I < 4; I++) {
        V[I].U *= SU;
        V[I].V *= SV;
    }
}

int Engine_DrawAlphaBitmap(Engine *E, Bitmap *B, const float *UVs, Camera *C, const EngineRect *PixelRect,
                           const EngineRect *PercentRect, float Alpha, const float *Colors)
{
    // Triples of (U, V, unused) for the corners top-left (0,0), top-right (1,0), bottom-right
    // (1,1) and bottom-left (0,1).
    static const float WholeTexture[12] = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
    TLVertex   V[4];
    EngineRect Cam, D;
    // Without a bitmap the quad is gouraud-shaded and its texture coordinates are unused. These
    // sizes only keep ClipQuad's divisions defined.
    float      Tw = 8.0f, Th = 8.0f;
    uint32_t   Flags = ENGINE_OVERLAY_FLAGS;

    if (!HaveDriver(E))
        return 0;
    if (!C) {
        ERRORLOG_ADD(-1, "no camera");
        return 0;
    }
    if (B) {
        Tw = (float)Bitmap_Width(B);
        Th = (float)Bitmap_Height(B);
    }
    Camera_GetClippingRect(C, &Cam);
    if (!UVs)
        UVs = WholeTexture;
    D = Destination(&Cam, PixelRect, PercentRect);

    // Corner order matches what ClipQuad expects.
    const float X[4] = { (float)D.Left, (float)D.Right, (float)D.Right, (float)D.Left };
    const float Y[4] = { (float)D.Top, (float)D.Top, (float)D.Bottom, (float)D.Bottom };
    for (int I = 0; I < 4; I++) {
        V[I].X = X[I];
        V[I].Y = Y[I];
        V[I].Z = 1.0f;
        V[I].U = UVs[3 * I];
        V[I].V = UVs[3 * I + 1];
        V[I].R = Colors ? Colors[4 * I] : 255.0f;
        V[I].G = Colors ? Colors[4 * I + 1] : 255.0f;
        V[I].B = Colors ? Colors[4 * I + 2] : 255.0f;
        // Per-corner colours replace Alpha in the vertices, yet the RF_ALPHA test below still
        // reads Alpha.
        V[I].A = Colors ? Colors[4 * I + 3] : Alpha;
    }
    if (!ClipQuad(V, &Cam, Tw, Th)) {
        ERRORLOG_ADD(-1, "outside the camera");
        return 0;
    }
    if (Alpha != 255.0f)
        Flags |= RF_ALPHA;
    if (B) {
        ToPaddedTexture(V, B);
        // The driver's result is not checked: the call returns 1 once the quad survives clipping.
        E->DriverTable->DrawTexturedPoly(V, 4, Bitmap_GetTHandle(B), Flags);
    } else {
        E->DriverTable->DrawGouraudPoly(V, 4, Flags);
    }
    return 1;
}
