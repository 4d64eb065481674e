/*
 * Bitmap benchmarks: Bitmap_BlitData conversions and mip building in
 * megapixels per second, each beside memcpy of the same bytes; the two
 * palette builders on a photo-like picture, with the mean squared error of
 * the 8-bit result, beside libimagequant.
 */
#include "Bitmap/BitmapRecord.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>
#include <vector>

#ifdef HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {

const int32_t Side = 1024;

BitmapInfo Info(int32_t W, int32_t H, PixelFormat Format, int Keyed = 0, uint32_t Key = 0, Palette *P = nullptr)
{
    BitmapInfo I = {};
    I.Width = W; I.Height = H; I.Stride = W; I.Format = Format;
    I.HasColorKey = Keyed; I.ColorKey = Key; I.Palette = P;
    return I;
}

/* A photo-like picture: smooth gradients, soft shapes and a little noise. */
std::vector<uint8_t> Photo(int32_t W, int32_t H)
{
    std::vector<uint8_t> Rgb((size_t)W * H * 3);
    uint32_t Noise = 12345;
    for (int32_t Y = 0; Y < H; Y++)
        for (int32_t X = 0; X < W; X++) {
            Noise = Noise * 1103515245u + 12345u;
            double Sky = 1.0 - (double)Y / H, D = hypot(X - W * 0.3, Y - H * 0.6) / W;
            double Sun = exp(-D * D * 40.0), Hill = Y > H * (0.55 + 0.1 * sin(X * 0.02)) ? 1.0 : 0.0;
            int    N = (int)(Noise >> 28) - 8;
            uint8_t *P = &Rgb[((size_t)Y * W + X) * 3];
            P[0] = (uint8_t)fmin(255, fmax(0, 60 + 120 * Sky + 150 * Sun - 40 * Hill + N));
            P[1] = (uint8_t)fmin(255, fmax(0, 90 + 100 * Sky + 110 * Sun + 60 * Hill * (0.5 + 0.5 * sin(X * 0.1)) + N));
            P[2] = (uint8_t)fmin(255, fmax(0, 140 + 110 * Sky - 30 * Sun - 100 * Hill + N));
        }
    return Rgb;
}

void Rate(benchmark::State &State, int64_t Pixels, int64_t Bytes)
{
    State.counters["Mpx/s"] = benchmark::Counter((double)Pixels * State.iterations() / 1e6,
                                                 benchmark::Counter::kIsRate);
    State.SetBytesProcessed(Bytes * State.iterations());
}

void BlitBench(benchmark::State &State, BitmapInfo Src, BitmapInfo Dst, const std::vector<uint8_t> &In)
{
    std::vector<uint8_t> Out((size_t)Dst.Stride * Dst.Height * PixelFormat_BytesPerPixel(Dst.Format));
    for (auto _ : State) {
        if (!Bitmap_BlitData(&Src, In.data(), nullptr, &Dst, Out.data(), nullptr, Src.Width, Src.Height))
            State.SkipWithError("blit failed");
        benchmark::DoNotOptimize(Out.data());
    }
    Rate(State, (int64_t)Src.Width * Src.Height,
         (int64_t)Src.Width * Src.Height * (PixelFormat_BytesPerPixel(Src.Format) + PixelFormat_BytesPerPixel(Dst.Format)));
}

std::vector<uint8_t> Pixels(PixelFormat Format)
{
    std::vector<uint8_t> Rgb = Photo(Side, Side);
    std::vector<uint8_t> Out((size_t)Side * Side * PixelFormat_BytesPerPixel(Format));
    uint8_t *Cursor = Out.data();
    for (size_t I = 0; I < Rgb.size(); I += 3)
        PixelFormat_PutColor(Format, &Cursor, Rgb[I], Rgb[I + 1], Rgb[I + 2], (int)(I % 256));
    return Out;
}

void BM_Memcpy32(benchmark::State &State)
{
    std::vector<uint8_t> In((size_t)Side * Side * 4, 7), Out(In.size());
    for (auto _ : State) {
        memcpy(Out.data(), In.data(), In.size());
        benchmark::DoNotOptimize(Out.data());
    }
    Rate(State, (int64_t)Side * Side, (int64_t)In.size() * 2);
}
BENCHMARK(BM_Memcpy32);

void BM_BlitSameFormat32(benchmark::State &State)
{
    BlitBench(State, Info(Side, Side, PIXFMT_32BIT_ARGB), Info(Side, Side, PIXFMT_32BIT_ARGB), Pixels(PIXFMT_32BIT_ARGB));
}
BENCHMARK(BM_BlitSameFormat32);

void BM_Blit24RGBTo32ABGR(benchmark::State &State)
{
    BlitBench(State, Info(Side, Side, PIXFMT_24BIT_RGB), Info(Side, Side, PIXFMT_32BIT_ABGR), Pixels(PIXFMT_24BIT_RGB));
}
BENCHMARK(BM_Blit24RGBTo32ABGR);

void BM_Blit32ARGBTo565Keyed(benchmark::State &State)
{
    BlitBench(State, Info(Side, Side, PIXFMT_32BIT_ARGB), Info(Side, Side, PIXFMT_565_RGB, 1, 0xF81F),
              Pixels(PIXFMT_32BIT_ARGB));
}
BENCHMARK(BM_Blit32ARGBTo565Keyed);

Palette *PaletteFor(const std::vector<uint8_t> &Rgb, int32_t W, int32_t H)
{
    return createPalGood(Rgb.data(), W, H, W);
}

void BM_Blit8PalTo24(benchmark::State &State)
{
    std::vector<uint8_t> Rgb = Photo(Side, Side);
    Palette *P = PaletteFor(Rgb, Side, Side);
    std::vector<uint8_t> Indexes((size_t)Side * Side);
    for (size_t I = 0; I < Indexes.size(); I++)
        Indexes[I] = (uint8_t)(I * 7);
    BlitBench(State, Info(Side, Side, PIXFMT_8BIT_PAL, 0, 0, P), Info(Side, Side, PIXFMT_24BIT_RGB), Indexes);
    Palette_Destroy(&P);
}
BENCHMARK(BM_Blit8PalTo24);

void BM_Blit24To8PalNearest(benchmark::State &State)
{
    std::vector<uint8_t> Rgb = Photo(Side, Side);
    Palette *P = PaletteFor(Rgb, Side, Side), *Dst = Palette_Create(PIXFMT_24BIT_RGB, 256);
    /* The source carries its palette, so only the nearest-colour mapping is timed. */
    BlitBench(State, Info(Side, Side, PIXFMT_24BIT_RGB, 0, 0, P), Info(Side, Side, PIXFMT_8BIT_PAL, 0, 0, Dst), Rgb);
    Palette_Destroy(&Dst);
    Palette_Destroy(&P);
}
BENCHMARK(BM_Blit24To8PalNearest);

void BM_BuildMipLevels1024(benchmark::State &State)
{
    Bitmap *B = Bitmap_Create(Side, Side, 8, PIXFMT_24BIT_RGB);
    std::vector<uint8_t> Rgb = Photo(Side, Side);
    Bitmap *Views[8];
    Bitmap_WriteLock(B, Views, 0, 0);
    memcpy(Bitmap_GetBits(Views[0]), Rgb.data(), Rgb.size());
    Bitmap_Unlock(Views[0], 1);
    for (auto _ : State) {
        State.PauseTiming();
        Bitmap_ClearMips(B);
        State.ResumeTiming();
        if (!Bitmap_ReadLock(B, Views, 0, 7))
            State.SkipWithError("lock failed");
        Bitmap_UnlockArray(Views, 8, 0);
    }
    Rate(State, (int64_t)Side * Side, (int64_t)Side * Side * 3 * 4 / 3);
    Bitmap_Destroy(&B);
}
BENCHMARK(BM_BuildMipLevels1024)->Unit(benchmark::kMillisecond);

/* ---- palette builders on a 512 x 512 photo-like picture ---- */

const int32_t PhotoSide = 512;

double EightBitError(const std::vector<uint8_t> &Rgb, const uint8_t *Indexes, const uint8_t Colors[256][3])
{
    double Sum = 0;
    for (size_t I = 0; I < Rgb.size() / 3; I++)
        for (int C = 0; C < 3; C++) {
            double D = (double)Rgb[I * 3 + C] - Colors[Indexes[I]][C];
            Sum += D * D;
        }
    return Sum / (Rgb.size() / 3);
}

/* The engine's 8-bit result: the palette's nearest-colour mapping. */
double EngineError(const std::vector<uint8_t> &Rgb, Palette *P)
{
    std::vector<uint8_t> Indexes(Rgb.size() / 3);
    BitmapInfo Src = Info(PhotoSide, PhotoSide, PIXFMT_24BIT_RGB, 0, 0, P);
    BitmapInfo Dst = Info(PhotoSide, PhotoSide, PIXFMT_8BIT_PAL, 0, 0, P);
    uint8_t Colors[256][3];
    Bitmap_BlitData(&Src, Rgb.data(), nullptr, &Dst, Indexes.data(), nullptr, PhotoSide, PhotoSide);
    Palette_GetData(P, Colors, PIXFMT_24BIT_RGB, 256);
    return EightBitError(Rgb, Indexes.data(), Colors);
}

void BM_CreatePalFast(benchmark::State &State)
{
    std::vector<uint8_t> Rgb = Photo(PhotoSide, PhotoSide);
    double Error = 0;
    for (auto _ : State) {
        Palette *P = createPalFast(Rgb.data(), PhotoSide, PhotoSide, PhotoSide);
        State.PauseTiming();
        Error = EngineError(Rgb, P);
        Palette_Destroy(&P);
        State.ResumeTiming();
    }
    State.counters["MSE"] = Error;
    Rate(State, (int64_t)PhotoSide * PhotoSide, (int64_t)PhotoSide * PhotoSide * 3);
}
BENCHMARK(BM_CreatePalFast)->Unit(benchmark::kMillisecond);

void BM_CreatePalGoodOptimized(benchmark::State &State)
{
    std::vector<uint8_t> Rgb = Photo(PhotoSide, PhotoSide);
    double Error = 0;
    for (auto _ : State) {
        Palette *P = createPalGood(Rgb.data(), PhotoSide, PhotoSide, PhotoSide);
        palOptimize(P, 256, Rgb.data(), PhotoSide, PhotoSide, PhotoSide, 0);
        State.PauseTiming();
        Error = EngineError(Rgb, P);
        Palette_Destroy(&P);
        State.ResumeTiming();
    }
    State.counters["MSE"] = Error;
    Rate(State, (int64_t)PhotoSide * PhotoSide, (int64_t)PhotoSide * PhotoSide * 3);
}
BENCHMARK(BM_CreatePalGoodOptimized)->Unit(benchmark::kMillisecond);

#ifdef HAVE_IMAGEQUANT
void BM_LibImageQuant(benchmark::State &State)
{
    std::vector<uint8_t> Rgb = Photo(PhotoSide, PhotoSide), Rgba;
    for (size_t I = 0; I < Rgb.size(); I += 3)
        Rgba.insert(Rgba.end(), { Rgb[I], Rgb[I + 1], Rgb[I + 2], 255 });
    std::vector<uint8_t> Indexes(Rgb.size() / 3);
    double Error = 0;
    for (auto _ : State) {
        liq_attr   *Attr = liq_attr_create();
        liq_image  *Image = liq_image_create_rgba(Attr, Rgba.data(), PhotoSide, PhotoSide, 0);
        liq_result *Result = nullptr;
        if (liq_image_quantize(Image, Attr, &Result) != LIQ_OK) {
            State.SkipWithError("libimagequant failed");
            break;
        }
        liq_set_dithering_level(Result, 0.0f);
        liq_write_remapped_image(Result, Image, Indexes.data(), Indexes.size());
        State.PauseTiming();
        const liq_palette *Palette = liq_get_palette(Result);
        uint8_t Colors[256][3] = {};
        for (unsigned I = 0; I < Palette->count; I++) {
            Colors[I][0] = Palette->entries[I].r;
            Colors[I][1] = Palette->entries[I].g;
            Colors[I][2] = Palette->entries[I].b;
        }
        Error = EightBitError(Rgb, Indexes.data(), Colors);
        State.ResumeTiming();
        liq_result_destroy(Result);
        liq_image_destroy(Image);
        liq_attr_destroy(Attr);
    }
    State.counters["MSE"] = Error;
    Rate(State, (int64_t)PhotoSide * PhotoSide, (int64_t)PhotoSide * PhotoSide * 3);
}
BENCHMARK(BM_LibImageQuant)->Unit(benchmark::kMillisecond);
#endif

} // namespace
