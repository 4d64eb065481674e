/*
 * Palettes: entries and keys, locks, conversion, the two builders, the
 * refinement, nearest colour and the gamma tables.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace {

// Each of the three refused creations is expected to log exactly one error: a palette whose own
// format is the 8-bit palette format, the wavelet format, and a size of zero. A good palette then
// describes itself through Palette_GetInfo as a one-row image, Size wide and 1 high, in its entry
// format.
TEST(Palette, CreationRefusals)
{
    // Starting from an empty log makes the count of 3 measure only these refusals.
    ErrorLog_Clear();
    EXPECT_EQ(Palette_Create(PIXFMT_8BIT_PAL, 16), nullptr);
    EXPECT_EQ(Palette_Create(PIXFMT_WAVELET, 16), nullptr);
    EXPECT_EQ(Palette_Create(PIXFMT_24BIT_RGB, 0), nullptr);
    EXPECT_EQ(ErrorLog_GetCount(), 3);
    Palette *P = Palette_Create(PIXFMT_565_RGB, 16);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Palette_GetSize(P), 16);
    BitmapInfo Info;
    ASSERT_EQ(Palette_GetInfo(P, &Info), 1);
    EXPECT_EQ(Info.Width, 16);
    EXPECT_EQ(Info.Height, 1);
    EXPECT_EQ(Info.Format, PIXFMT_565_RGB);
    // Destroy takes the handle's address so it can null it, which the next check expects.
    Palette_Destroy(&P);
    EXPECT_EQ(P, nullptr);
}

// While locked, the raw entry bytes may be written directly. On unlock, with key 0 and entry 0
// reserved, entry 0 is forced back to the key and any other entry equal to the key is moved to 1.
TEST(Palette, LocksAndTheKeyRewrite)
{
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 16);
    void *Entries;
    PixelFormat Format;
    int32_t Size;

    // The arguments are enable, key value 0 and reserved index 0, so both rewrite rules act on the
    // value 0.
    ASSERT_EQ(Palette_SetColorKey(P, 1, 0, 0), 1);
    ASSERT_EQ(Palette_Lock(P, &Entries, &Format, &Size), 1);
    // A second lock of an already locked palette is refused, not counted.
    EXPECT_EQ(Palette_Lock(P, &Entries, &Format, &Size), 0);
    Palette *Extra = P;
    // Destroy refuses a locked palette and returns 0. Passing a copy of the handle keeps P usable
    // whatever Destroy does to its argument.
    EXPECT_EQ(Palette_Destroy(&Extra), 0);                      /* locked */
    uint8_t *E = (uint8_t *)Entries;
    // 24-bit RGB entries are three bytes each, so 16 entries span 48 bytes.
    for (int I = 0; I < 16 * 3; I++)
        E[I] = 0x40;
    E[7 * 3 + 0] = E[7 * 3 + 1] = E[7 * 3 + 2] = 0;               /* entry 7 holds the key */
    E[0] = 0x55;                                                  /* the reserved entry does not */
    ASSERT_EQ(Palette_Unlock(P), 1);
    // Unlocking a palette that is not locked fails.
    EXPECT_EQ(Palette_Unlock(P), 0);
    uint32_t Value;
    ASSERT_EQ(Palette_GetEntry(P, 7, &Value), 1);
    EXPECT_EQ(Value, 1u);
    ASSERT_EQ(Palette_GetEntry(P, 0, &Value), 1);
    EXPECT_EQ(Value, 0u);
    // The index equals the size, one past the last entry.
    EXPECT_EQ(Palette_GetEntry(P, 16, &Value), 0);
    Palette_Destroy(&P);
}

// Reserved index -1 means no entry is set aside. An alpha of 79 turns the entry into the key,
// while 80 keeps its colour, so the cut lies between them. Once entry 3 is reserved, a colour
// equal to the key is nudged from 0x00FF00 to 0x00FF01, and writes to index 3 itself are refused.
TEST(Palette, EntryColoursAndTheAlphaThreshold)
{
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 4);
    int R, G, B, A;

    ASSERT_EQ(Palette_SetColorKey(P, 1, 0x00FF00, -1), 1);
    EXPECT_EQ(Palette_SetEntryColor(P, 1, 10, 20, 30, 79), 1);  /* transparent: the key */
    uint32_t Value;
    Palette_GetEntry(P, 1, &Value);
    EXPECT_EQ(Value, 0x00FF00u);
    ASSERT_EQ(Palette_SetColorKey(P, 1, 0x00FF00, 3), 1);      /* entry 3 reserved for the key */
    EXPECT_EQ(Palette_SetEntryColor(P, 1, 10, 20, 30, 80), 1);
    Palette_GetEntry(P, 1, &Value);
    EXPECT_EQ(Value, 0x0A141Eu);
    EXPECT_EQ(Palette_SetEntryColor(P, 2, 0, 255, 0, 255), 1); /* equals the key: moved off */
    Palette_GetEntry(P, 2, &Value);
    EXPECT_EQ(Value, 0x00FF01u);
    EXPECT_EQ(Palette_SetEntryColor(P, 3, 1, 2, 3, 255), 0);   /* the reserved index */
    ASSERT_EQ(Palette_GetEntryColor(P, 3, &R, &G, &B, &A), 1);
    EXPECT_EQ(R + G + B + A, 0);
    ASSERT_EQ(Palette_GetEntryColor(P, 1, &R, &G, &B, &A), 1);
    // A 24-bit RGB entry carries no alpha, so it reads back as opaque 255.
    EXPECT_EQ(R, 10); EXPECT_EQ(A, 255);
    // With 4 entries, index 4 is out of range.
    EXPECT_EQ(Palette_GetEntryColor(P, 4, &R, &G, &B, &A), 0);
    Palette_Destroy(&P);

    // With no key set, even alpha 0 stores the plain colour.
    P = Palette_Create(PIXFMT_24BIT_RGB, 2);                    /* without a key: composed anyway */
    EXPECT_EQ(Palette_SetEntryColor(P, 0, 1, 2, 3, 0), 1);
    Palette_GetEntry(P, 0, &Value);
    EXPECT_EQ(Value, 0x010203u);
    Palette_Destroy(&P);
}

// Palette_GetData converts each entry to the requested format. Palette_SetFormat re-encodes a copy
// in place, leaving the source untouched.
TEST(Palette, ConversionAndCopies)
{
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 3);
    Palette_SetEntry(P, 0, 0xFF0000);
    Palette_SetEntry(P, 1, 0x00FF00);
    Palette_SetEntry(P, 2, 0x0000FF);
    uint16_t Out[3];
    ASSERT_EQ(Palette_GetData(P, Out, PIXFMT_565_RGB, 10), 1);
    // These are the full 5-bit red, 6-bit green and 5-bit blue fields of 565.
    EXPECT_EQ(Out[0], 0xF800); EXPECT_EQ(Out[1], 0x07E0); EXPECT_EQ(Out[2], 0x001F);
    Palette *Copy = Palette_Copy(P);
    ASSERT_NE(Copy, nullptr);
    // Converting to ARGB adds an opaque alpha byte, so blue 0x0000FF becomes 0xFF0000FF.
    ASSERT_EQ(Palette_SetFormat(Copy, PIXFMT_32BIT_ARGB), 1);
    uint32_t Value;
    Palette_GetEntry(Copy, 2, &Value);
    EXPECT_EQ(Value, 0xFF0000FFu);
    Palette_Destroy(&Copy);
    Palette_Destroy(&P);
}

// A grey bitmap yields a 256-entry grey palette whose entry i is the level i. For a palettised
// bitmap, passing 1 returns the very palette object attached to it, not a new one.
TEST(Palette, FromBitmapRules)
{
    Bitmap *Gray = Bitmap_Create(4, 4, 1, PIXFMT_8BIT_GRAY);
    Palette *P = Palette_FromBitmap(Gray, 0);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(Palette_GetFormat(P), PIXFMT_8BIT_GRAY);
    EXPECT_EQ(Palette_GetSize(P), 256);
    uint32_t Value;
    Palette_GetEntry(P, 77, &Value);
    EXPECT_EQ(Value, 77u);
    Palette_Destroy(&P);
    Bitmap_Destroy(&Gray);

    Bitmap *Pal = Bitmap_Create(4, 4, 1, PIXFMT_8BIT_PAL);
    Palette *Own = Palette_Create(PIXFMT_24BIT_RGB, 16);
    Bitmap_SetPalette(Pal, Own);
    P = Palette_FromBitmap(Pal, 1);
    EXPECT_EQ(P, Own);
    Palette_Destroy(&P);
    Palette_Destroy(&Own);
    Bitmap_Destroy(&Pal);
}

// Entry i starts as (7i, 13i, 29i) truncated to bytes, and entry 3 is then overwritten with (50,
// 50, 50). Since truncation can give equal colours, each exact lookup checks that the found entry
// has the same colour, not the same index.
TEST(NearestColor, ExactAndNearest)
{
    std::vector<uint8_t> Colors;
    for (int I = 0; I < 256; I++) {
        Colors.push_back((uint8_t)(I * 7));
        Colors.push_back((uint8_t)(I * 13));
        Colors.push_back((uint8_t)(I * 29));
    }
    Colors[9] = Colors[10] = Colors[11] = 50;                   /* entry 3 */
    NearestColorTable *T = NearestColor_Create(Colors.data(), 256);
    ASSERT_NE(T, nullptr);
    for (int E = 0; E < 256; E++) {
        int Found = NearestColor_Lookup(T, Colors[E * 3], Colors[E * 3 + 1], Colors[E * 3 + 2]);
        EXPECT_EQ(Colors[Found * 3] == Colors[E * 3] && Colors[Found * 3 + 1] == Colors[E * 3 + 1] &&
                      Colors[Found * 3 + 2] == Colors[E * 3 + 2], true);
    }
    // (52, 49, 51) lies at squared distance 4+1+1 = 6 from entry 3.
    EXPECT_EQ(NearestColor_Lookup(T, 52, 49, 51), 3);
    // Asking again must give the same answer.
    EXPECT_EQ(NearestColor_Lookup(T, 52, 49, 51), 3);          /* cached */
    NearestColor_Destroy(&T);
    EXPECT_EQ(T, nullptr);

    uint8_t Two[6] = { 0, 0, 0, 255, 255, 255 };
    T = NearestColor_Create(Two, 2);
    // Grey 100 is at squared distance 30000 from black and 72075 from white.
    EXPECT_EQ(NearestColor_Lookup(T, 100, 100, 100), 0);       /* an empty cell: the whole palette */
    // Grey 200 is at squared distance 120000 from black and 9075 from white, so white wins.
    EXPECT_EQ(NearestColor_Lookup(T, 200, 200, 200), 1);
    NearestColor_Destroy(&T);
}

/* A smooth photo-like picture: gradients plus a few shapes. */
std::vector<uint8_t> Picture(int Width, int Height)
{
    std::vector<uint8_t> Rgb((size_t)Width * Height * 3);
    for (int Y = 0; Y < Height; Y++)
        for (int X = 0; X < Width; X++) {
            uint8_t *P = &Rgb[((size_t)Y * Width + X) * 3];
            // D is the distance from the point (Width/3, Height/2); for 96x64 that point is (32,
            // 32).
            double   D = hypot(X - Width / 3.0, Y - Height / 2.0);
            // Red ramps left to right from 0 up to (Width-1)*255/Width.
            P[0] = (uint8_t)(X * 255 / Width);
            // Green runs in sine rings around that point, staying within 7..247.
            P[1] = (uint8_t)(127 + 120 * sin(D / 9.0));
            // Blue ramps downward, plus 90 inside a disc of radius Width/5 (19.2 here). The sum is
            // wrapped modulo 256 so it still fits a byte.
            P[2] = (uint8_t)((Y * 255 / Height + (D < Width / 5.0 ? 90 : 0)) % 256);
        }
    return Rgb;
}

/* Mean squared RGB error of the image mapped through the engine's nearest-colour table. */
double TableError(Palette *P, const std::vector<uint8_t> &Rgb)
{
    uint8_t Colors[256][3];
    // The builders' palettes have 256 entries, which this buffer and the table assume.
    Palette_GetData(P, Colors, PIXFMT_24BIT_RGB, 256);
    NearestColorTable *T = NearestColor_Create(&Colors[0][0], 256);
    double Sum = 0;
    for (size_t I = 0; I < Rgb.size(); I += 3) {
        int E = NearestColor_Lookup(T, Rgb[I], Rgb[I + 1], Rgb[I + 2]);
        for (int C = 0; C < 3; C++)
            Sum += (Rgb[I + C] - Colors[E][C]) * (Rgb[I + C] - Colors[E][C]);
    }
    NearestColor_Destroy(&T);
    // The squared error is summed over three channels and averaged per pixel.
    return Sum / (Rgb.size() / 3);
}

/* The same with the truly nearest entry: the quality of the palette itself. */
double MeanSquaredError(Palette *P, const std::vector<uint8_t> &Rgb)
{
    uint8_t Colors[256][3];
    Palette_GetData(P, Colors, PIXFMT_24BIT_RGB, 256);
    double Sum = 0;
    for (size_t I = 0; I < Rgb.size(); I += 3) {
        // This starts above the largest possible distance, 3 * 255 * 255 = 195075.
        int Best = 1 << 30;
        for (int E = 0; E < 256; E++) {
            int D = 0;
            for (int C = 0; C < 3; C++)
                D += (Rgb[I + C] - Colors[E][C]) * (Rgb[I + C] - Colors[E][C]);
            Best = D < Best ? D : Best;
        }
        Sum += Best;
    }
    return Sum / (Rgb.size() / 3);
}

// Both builders must beat the uniform palette by a wide margin. palOptimize must then lower the
// error seen through the engine's own nearest-colour table, not just the brute-force error.
TEST(PaletteBuilders, FastGoodAndOptimize)
{
    std::vector<uint8_t> Rgb = Picture(96, 64);
    Palette *Fast = createPalFast(Rgb.data(), 96, 64, 96);
    Palette *Good = createPalGood(Rgb.data(), 96, 64, 96);
    ASSERT_NE(Fast, nullptr);
    ASSERT_NE(Good, nullptr);
    EXPECT_EQ(Palette_GetSize(Good), 256);
    EXPECT_EQ(Palette_GetFormat(Good), PIXFMT_24BIT_RGB);
    /* A uniform 6 x 7 x 6 palette scores about 580 on this picture. */
    EXPECT_LT(MeanSquaredError(Fast, Rgb), 250.0);
    EXPECT_LT(MeanSquaredError(Good, Rgb), 250.0);
    // Measured through the table before refining, so that the refinement's gain is compared like
    // for like.
    double Before = TableError(Good, Rgb);
    ASSERT_EQ(palOptimize(Good, 256, Rgb.data(), 96, 64, 96, 0), 1);
    EXPECT_LT(TableError(Good, Rgb), Before);
    EXPECT_LT(MeanSquaredError(Good, Rgb), 250.0);
    Palette_Destroy(&Fast);
    Palette_Destroy(&Good);
}

TEST(PaletteBuilders, FewColoursAreAllKept)
{
    /* Four colours: every one of them appears in the palette. */
    std::vector<uint8_t> Rgb;
    const uint8_t Four[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 250, 250, 250 } };
    for (int I = 0; I < 64; I++)
        Rgb.insert(Rgb.end(), Four[I % 4], Four[I % 4] + 3);
    // Both builders share one signature, so the loop runs over the two function pointers.
    for (auto Builder : { createPalFast, createPalGood }) {
        Palette *P = Builder(Rgb.data(), 8, 8, 8);
        ASSERT_NE(P, nullptr);
        // With only four distinct colours, near-zero error means each one got an entry.
        EXPECT_LT(MeanSquaredError(P, Rgb), 20.0);
        Palette_Destroy(&P);
    }
}

// With gamma 2 the forward table is 255*(i/255)^(1/2) rounded: 128 gives 180.67, which rounds to
// 181. Because the curve is steep near 0, the inverse can only undo it to within 2. After the
// rebuild the old table pointers are read again, so the test expects the tables to be rebuilt in
// place.
TEST(Gamma, Tables)
{
    ASSERT_EQ(Gamma_BuildTables(2.0f), 1);
    const uint8_t *Forward = Gamma_GetForwardTable(), *Inverse = Gamma_GetInverseTable();
    EXPECT_EQ(Forward[128], 181);
    EXPECT_EQ(Forward[255], 255);
    EXPECT_EQ(Forward[0], 0);
    EXPECT_EQ(Inverse[0], 0);
    EXPECT_EQ(Inverse[255], 255);
    for (int I = 1; I < 255; I++)
        EXPECT_LE(abs(Inverse[Forward[I]] - I), 2) << I;
    ASSERT_EQ(Gamma_BuildTables(1.0f), 1);
    for (int I = 0; I < 256; I++)
        EXPECT_EQ(Forward[I], I);
}

} // namespace
