/*
 * Bitmap benchmarks: Bitmap_BlitData conversions and mip building in
 * megapixels per second, each beside memcpy of the same bytes and the
 * conversions beside pixman's composite of the same pair; the two
 * palette builders on a photo-like picture, with the mean squared error of
 * the 8-bit result, beside libimagequant.
 */
#include "Bitmap/BitmapRecord.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>
#include <string>
#include <vector>

#ifdef HAVE_PIXMAN
#include <pixman.h>
#endif

#ifdef HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

namespace {

// Conversion and mip benchmarks use a 1024 x 1024 picture: 1,048,576 pixels.
const int32_t Side = 1024;

// Stride is counted in pixels, not bytes: BlitBench multiplies it by the format's bytes per pixel
// to size its buffer. The fields not set here are zeroed.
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
    // Three bytes per pixel are stored in the order R, G, B.
    std::vector<uint8_t> Rgb((size_t)W * H * 3);
    uint32_t Noise = 12345;
    for (int32_t Y = 0; Y < H; Y++)
        for (int32_t X = 0; X < W; X++) {
            Noise = Noise * 1103515245u + 12345u;
            // Sky falls from 1 at the top row to 0 at the bottom. D is the distance to the point
            // (0.3 W, 0.6 H) in widths, so Sun = exp(-40 D²): at D = 0.1 that is about 0.67.
            double Sky = 1.0 - (double)Y / H, D = hypot(X - W * 0.3, Y - H * 0.6) / W;
            // Hill is 1 below a line that waves between 0.45 H and 0.65 H, and 0 above it.
            double Sun = exp(-D * D * 40.0), Hill = Y > H * (0.55 + 0.1 * sin(X * 0.02)) ? 1.0 : 0.0;
            // The top four bits of the generator minus 8 give noise from -8 to 7.
            int    N = (int)(Noise >> 28) - 8;
            uint8_t *P = &Rgb[((size_t)Y * W + X) * 3];
            // Each channel is clamped to 0..255 before the cast, so bright sun plus sky cannot
            // wrap around.
            P[0] = (uint8_t)fmin(255, fmax(0, 60 + 120 * Sky + 150 * Sun - 40 * Hill + N));
            P[1] = (uint8_t)fmin(255, fmax(0, 90 + 100 * Sky + 110 * Sun + 60 * Hill * (0.5 + 0.5 * sin(X * 0.1)) + N));
            P[2] = (uint8_t)fmin(255, fmax(0, 140 + 110 * Sky - 30 * Sun - 100 * Hill + N));
        }
    return Rgb;
}

void Rate(benchmark::State &State, int64_t Pixels, int64_t Bytes)
{
    // Pixels per iteration become a megapixels-per-second rate. SetBytesProcessed reports bytes
    // per second alongside it.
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
    // Bytes count both the read and the write. For 24RGB>32ABGR that is 1,048,576 × (3 + 4) =
    // 7,340,032 bytes per iteration.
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
    // The buffers are 4 bytes a pixel. The doubled size matches BlitBench's read-plus-write byte
    // count, so the memcpy MB/s sits beside the blits on equal terms.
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

Palette *PaletteFor(const std::vector<uint8_t> &Rgb, int32_t W, int32_t H)
{
    // The palette is built with createPalGood, passing the width as the row stride of the packed
    // RGB rows.
    return createPalGood(Rgb.data(), W, H, W);
}

/* ---- conversions between formats, beside pixman's SRC composite of the same pair ---- */

#ifdef HAVE_PIXMAN
#define PIXMAN_OF(F) PIXMAN_##F
#else
// Without pixman the table still compiles, with zeros in fields that are then never read.
#define PIXMAN_OF(F) 0
#endif

/* A pair of formats; the pixman formats name the same bytes in memory. */
struct ConversionPair {
    const char *Name;
    PixelFormat Src, Dst;
    int         PixmanSrc, PixmanDst;
};

// RegisterConversions passes pointers to these entries, which stay valid because the array has
// static storage. Each Name becomes part of a benchmark's name.
const ConversionPair Pairs[] = {
    { "24RGB>32ABGR", PIXFMT_24BIT_RGB, PIXFMT_32BIT_ABGR, PIXMAN_OF(b8g8r8), PIXMAN_OF(a8b8g8r8) },
    { "24BGR>32ARGB", PIXFMT_24BIT_BGR, PIXFMT_32BIT_ARGB, PIXMAN_OF(r8g8b8), PIXMAN_OF(a8r8g8b8) },
    { "24RGB>32XRGB", PIXFMT_24BIT_RGB, PIXFMT_32BIT_XRGB, PIXMAN_OF(b8g8r8), PIXMAN_OF(x8r8g8b8) },
    { "24RGB>24BGR", PIXFMT_24BIT_RGB, PIXFMT_24BIT_BGR, PIXMAN_OF(b8g8r8), PIXMAN_OF(r8g8b8) },
    { "32ARGB>24RGB", PIXFMT_32BIT_ARGB, PIXFMT_24BIT_RGB, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(b8g8r8) },
    { "32ABGR>24BGR", PIXFMT_32BIT_ABGR, PIXFMT_24BIT_BGR, PIXMAN_OF(a8b8g8r8), PIXMAN_OF(r8g8b8) },
    { "32ARGB>32ABGR", PIXFMT_32BIT_ARGB, PIXFMT_32BIT_ABGR, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(a8b8g8r8) },
    { "32ARGB>32RGBA", PIXFMT_32BIT_ARGB, PIXFMT_32BIT_RGBA, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(r8g8b8a8) },
    { "32BGRA>32ARGB", PIXFMT_32BIT_BGRA, PIXFMT_32BIT_ARGB, PIXMAN_OF(b8g8r8a8), PIXMAN_OF(a8r8g8b8) },
    { "32ARGB>32XRGB", PIXFMT_32BIT_ARGB, PIXFMT_32BIT_XRGB, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(x8r8g8b8) },
    { "32XRGB>32ARGB", PIXFMT_32BIT_XRGB, PIXFMT_32BIT_ARGB, PIXMAN_OF(x8r8g8b8), PIXMAN_OF(a8r8g8b8) },
    { "32ARGB>565RGB", PIXFMT_32BIT_ARGB, PIXFMT_565_RGB, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(r5g6b5) },
    { "32ABGR>565RGB", PIXFMT_32BIT_ABGR, PIXFMT_565_RGB, PIXMAN_OF(a8b8g8r8), PIXMAN_OF(r5g6b5) },
    { "32ARGB>565BGR", PIXFMT_32BIT_ARGB, PIXFMT_565_BGR, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(b5g6r5) },
    { "32ARGB>555RGB", PIXFMT_32BIT_ARGB, PIXFMT_555_RGB, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(x1r5g5b5) },
    { "32ARGB>1555", PIXFMT_32BIT_ARGB, PIXFMT_1555_ARGB, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(a1r5g5b5) },
    { "32ARGB>4444", PIXFMT_32BIT_ARGB, PIXFMT_4444_ARGB, PIXMAN_OF(a8r8g8b8), PIXMAN_OF(a4r4g4b4) },
    { "565RGB>32ARGB", PIXFMT_565_RGB, PIXFMT_32BIT_ARGB, PIXMAN_OF(r5g6b5), PIXMAN_OF(a8r8g8b8) },
    { "565RGB>32ABGR", PIXFMT_565_RGB, PIXFMT_32BIT_ABGR, PIXMAN_OF(r5g6b5), PIXMAN_OF(a8b8g8r8) },
    { "555RGB>32ARGB", PIXFMT_555_RGB, PIXFMT_32BIT_ARGB, PIXMAN_OF(x1r5g5b5), PIXMAN_OF(a8r8g8b8) },
    { "1555>32ARGB", PIXFMT_1555_ARGB, PIXFMT_32BIT_ARGB, PIXMAN_OF(a1r5g5b5), PIXMAN_OF(a8r8g8b8) },
    { "4444>32ARGB", PIXFMT_4444_ARGB, PIXFMT_32BIT_ARGB, PIXMAN_OF(a4r4g4b4), PIXMAN_OF(a8r8g8b8) },
    { "8PAL>24RGB", PIXFMT_8BIT_PAL, PIXFMT_24BIT_RGB, PIXMAN_OF(c8), PIXMAN_OF(b8g8r8) },
    { "8PAL>32ARGB", PIXFMT_8BIT_PAL, PIXFMT_32BIT_ARGB, PIXMAN_OF(c8), PIXMAN_OF(a8r8g8b8) },
    { "8PAL>32ABGR", PIXFMT_8BIT_PAL, PIXFMT_32BIT_ABGR, PIXMAN_OF(c8), PIXMAN_OF(a8b8g8r8) },
};

/* The source picture of a pair: the photo in its format, or indexes into the photo's palette. */
struct SourcePicture {
    std::vector<uint8_t> Bits;
    // Colors stays null unless the format is 8-bit paletted.
    Palette             *Colors = nullptr;

    explicit SourcePicture(PixelFormat Format)
    {
        if (Format != PIXFMT_8BIT_PAL) {
            Bits = Pixels(Format);
            return;
        }
        std::vector<uint8_t> Rgb = Photo(Side, Side);
        Colors = PaletteFor(Rgb, Side, Side);
        Bits.resize((size_t)Side * Side);
        for (size_t I = 0; I < Bits.size(); I++)
            Bits[I] = (uint8_t)(I * 7);
    }
    ~SourcePicture() { Palette_Destroy(&Colors); }
};

/* Keyed: the source keyed on one of its own pixels, the destination on its format's magenta. */
void BM_Convert(benchmark::State &State, const ConversionPair *Pair, int Keyed)
{
    SourcePicture In(Pair->Src);
    uint8_t *First = In.Bits.data();
    // The source key is the value of the picture's first pixel, read through a local copy of the
    // pointer so that Bits is untouched. Paletted sources key on index 0.
    uint32_t SrcKey = Pair->Src == PIXFMT_8BIT_PAL ? 0 : PixelFormat_GetPixel(Pair->Src, &First);
    // Magenta is composed in the destination format with full alpha.
    uint32_t DstKey = PixelFormat_ComposePixel(Pair->Dst, 255, 0, 255, 255);
    BlitBench(State, Info(Side, Side, Pair->Src, Keyed, SrcKey, In.Colors), Info(Side, Side, Pair->Dst, Keyed, DstKey),
              In.Bits);
}

#ifdef HAVE_PIXMAN
void BM_Pixman(benchmark::State &State, const ConversionPair *Pair)
{
    SourcePicture In(Pair->Src);
    int32_t SrcPitch = Side * (int32_t)PixelFormat_BytesPerPixel(Pair->Src);
    int32_t DstPitch = Side * (int32_t)PixelFormat_BytesPerPixel(Pair->Dst);
    // Pitches are bytes. Out is sized in 32-bit words, for example 3072 × 1024 / 4 = 786,432 words
    // for a 24-bit destination. With Side 1024 every pitch is a multiple of 4, as pixman requires.
    std::vector<uint32_t> Out((size_t)DstPitch * Side / 4);
    pixman_image_t *Src = pixman_image_create_bits((pixman_format_code_t)Pair->PixmanSrc, Side, Side,
                                                   (uint32_t *)In.Bits.data(), SrcPitch);
    pixman_image_t *Dst = pixman_image_create_bits((pixman_format_code_t)Pair->PixmanDst, Side, Side, Out.data(),
                                                   DstPitch);
    // Indexed lives for the whole function because Src refers to it through the composite loop.
    pixman_indexed_t Indexed = {};
    if (In.Colors) {
        uint8_t Colors[256][3];
        Palette_GetData(In.Colors, Colors, PIXFMT_24BIT_RGB, 256);
        for (int I = 0; I < 256; I++)
            Indexed.rgba[I] = 0xFF000000u | (uint32_t)Colors[I][0] << 16 | (uint32_t)Colors[I][1] << 8 | Colors[I][2];
        pixman_image_set_indexed(Src, &Indexed);
    }
    for (auto _ : State) {
        // PIXMAN_OP_SRC converts and stores with no blending, matching an unkeyed blit.
        pixman_image_composite32(PIXMAN_OP_SRC, Src, nullptr, Dst, 0, 0, 0, 0, 0, 0, Side, Side);
        benchmark::DoNotOptimize(Out.data());
    }
    pixman_image_unref(Dst);
    pixman_image_unref(Src);
    Rate(State, (int64_t)Side * Side,
         (int64_t)Side * Side * (PixelFormat_BytesPerPixel(Pair->Src) + PixelFormat_BytesPerPixel(Pair->Dst)));
}
#endif

/* Each pair three times in a row: ours unkeyed, ours keyed, pixman. */
int RegisterConversions()
{
    for (const ConversionPair &Pair : Pairs) {
        std::string Name = std::string("Convert/") + Pair.Name;
        // The three names are "Convert/<pair>", "Convert/<pair>/keyed" and
        // "Convert/<pair>/pixman".
        benchmark::RegisterBenchmark(Name.c_str(), BM_Convert, &Pair, 0);
        benchmark::RegisterBenchmark((Name + "/keyed").c_str(), BM_Convert, &Pair, 1);
#ifdef HAVE_PIXMAN
        benchmark::RegisterBenchmark((Name + "/pixman").c_str(), BM_Pixman, &Pair);
#endif
    }
    return 0;
}
const int ConversionsRegistered = RegisterConversions();

void BM_Blit24To8PalNearest(benchmark::State &State)
{
    std::vector<uint8_t> Rgb = Photo(Side, Side);
    Palette *P = PaletteFor(Rgb, Side, Side), *Dst = Palette_Create(PIXFMT_24BIT_RGB, 256);
    /* The source carries its palette, so only the nearest-colour mapping is timed. */
    BlitBench(State, Info(Side, Side, PIXFMT_24BIT_RGB, 0, 0, P), Info(Side, Side, PIXFMT_8BIT_PAL, 0, 0, Dst), Rgb);
    // Both palettes are destroyed only after BlitBench has returned, because the BitmapInfo values
    // passed to it point at them.
    Palette_Destroy(&Dst);
    Palette_Destroy(&P);
}
BENCHMARK(BM_Blit24To8PalNearest);

void BM_BuildMipLevels1024(benchmark::State &State)
{
    // The 8 levels run from 1024 down to 8 on a side, which is why Views holds 8.
    Bitmap *B = Bitmap_Create(Side, Side, 8, PIXFMT_24BIT_RGB);
    std::vector<uint8_t> Rgb = Photo(Side, Side);
    Bitmap *Views[8];
    Bitmap_WriteLock(B, Views, 0, 0);
    // The photo is written into level 0 once, outside the timed loop.
    memcpy(Bitmap_GetBits(Views[0]), Rgb.data(), Rgb.size());
    Bitmap_Unlock(Views[0], 1);
    for (auto _ : State) {
        State.PauseTiming();
        // Clearing the mips outside the timer means each timed read lock of levels 0 to 7 has to
        // produce levels 1 to 7 again.
        Bitmap_ClearMips(B);
        State.ResumeTiming();
        if (!Bitmap_ReadLock(B, Views, 0, 7))
            State.SkipWithError("lock failed");
        Bitmap_UnlockArray(Views, 8, 0);
    }
    // The whole chain is about 4/3 of the top level: 1024² × 3 × 4 / 3 = 4,194,304 bytes.
    Rate(State, (int64_t)Side * Side, (int64_t)Side * Side * 3 * 4 / 3);
    Bitmap_Destroy(&B);
}
BENCHMARK(BM_BuildMipLevels1024)->Unit(benchmark::kMillisecond);

/* ---- palette builders on a 512 x 512 photo-like picture ---- */

const int32_t PhotoSide = 512;

// The squared error is summed over the three channels of each pixel, then divided by the pixel
// count, not by the channel count. For example, (10,20,30) shown as (12,20,27) adds 4 + 0 + 9 =
// 13.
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
    // Source and destination carry the same palette P, so the blit maps each pixel to an index
    // into P, and the error then compares against P's own colours.
    Bitmap_BlitData(&Src, Rgb.data(), nullptr, &Dst, Indexes.data(), nullptr, PhotoSide, PhotoSide);
    Palette_GetData(P, Colors, PIXFMT_24BIT_RGB, 256);
    return EightBitError(Rgb, Indexes.data(), Colors);
}

void BM_CreatePalFast(benchmark::State &State)
{
    std::vector<uint8_t> Rgb = Photo(PhotoSide, PhotoSide);
    double Error = 0;
    for (auto _ : State) {
        // Only palette creation is timed. The error and Palette_Destroy run with the timer paused,
        // and MSE reports the last iteration's result.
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
        // palOptimize runs inside the timed region, so this figure covers building and optimising
        // together.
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
        // The attribute, image and result are created and destroyed every iteration, and those
        // calls fall inside the timed region.
        liq_attr   *Attr = liq_attr_create();
        liq_image  *Image = liq_image_create_rgba(Attr, Rgba.data(), PhotoSide, PhotoSide, 0);
        liq_result *Result = nullptr;
        if (liq_image_quantize(Image, Attr, &Result) != LIQ_OK) {
            State.SkipWithError("libimagequant failed");
            break;
        }
        // With dithering off, the remap gives one palette index per pixel, comparable to
        // EngineError's mapping.
        liq_set_dithering_level(Result, 0.0f);
        liq_write_remapped_image(Result, Image, Indexes.data(), Indexes.size());
        State.PauseTiming();
        const liq_palette *Palette = liq_get_palette(Result);
        // Colors is zeroed because the palette may hold fewer than 256 entries.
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
