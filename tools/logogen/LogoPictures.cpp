/*
 * LogoPictures.cpp - the logo's flares and caption, drawn from formulas.
 *
 * Every picture is an 8-bit BMP.  A flare's colours are an index into a
 * colour ramp and its alpha picture a grey ramp; the caption's palette is
 * a gold ramp whose brightest channel equals the index, so that read as
 * its own alpha picture (grey = the brightest channel) it is as opaque as
 * it is bright.  The caption's letters are strokes of a small font of our
 * own, drawn with soft edges and a glow.
 */
#include "LogoGen.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace {

const float Pi = 3.14159265f;

uint8_t Byte(float X)
{
    X = X < 0 ? 0 : (X > 1 ? 1 : X);
    return (uint8_t)lroundf(X * 255.0f);
}

void PutU16(Bytes &B, uint32_t V)
{
    B.push_back((uint8_t)V);
    B.push_back((uint8_t)(V >> 8));
}

void PutU32(Bytes &B, uint32_t V)
{
    PutU16(B, V & 0xFFFF);
    PutU16(B, V >> 16);
}

/* ---------------------------------------------------------------- ramps */

typedef void (*Ramp)(float C, float *R, float *G, float *B);

void GreyRamp(float C, float *R, float *G, float *B)
{
    *R = *G = *B = C;
}

/* Pale blue at the edge to white at the core. */
void StarRamp(float C, float *R, float *G, float *B)
{
    *R = 0.55f + 0.45f * C * C;
    *G = 0.68f + 0.32f * C;
    *B = 1.0f;
}

/* The halo: violet outside, through blue, to warm white inside. */
void HaloRamp(float C, float *R, float *G, float *B)
{
    *R = 0.55f + 0.45f * C;
    *G = 0.45f + 0.5f * C * C;
    *B = 1.0f - 0.25f * C * C;
}

/* Gold: red equals the index, the other channels fall behind it in the
   dim glow and catch up in the letters' core. */
void GoldRamp(float C, float *R, float *G, float *B)
{
    *R = C;
    *G = C * (0.62f + 0.32f * C);
    *B = C * (0.18f + 0.62f * C * C);
}

void MakePalette(Ramp F, uint8_t *Palette)
{
    for (int I = 0; I < 256; I++) {
        float R, G, B;
        F((float)I / 255.0f, &R, &G, &B);
        Palette[I * 3]     = Byte(R);
        Palette[I * 3 + 1] = Byte(G);
        Palette[I * 3 + 2] = Byte(B);
    }
}

/* A picture of Size x Size values 0-1 as an 8-bit BMP on a ramp. */
Bytes Picture(int Size, const std::vector<float> &Values, Ramp F)
{
    std::vector<uint8_t> Pixels(Values.size());
    uint8_t              Palette[768];

    for (size_t I = 0; I < Values.size(); I++)
        Pixels[I] = Byte(Values[I]);
    MakePalette(F, Palette);
    return LogoGen_WriteBmp(Size, Size, Pixels.data(), Palette);
}

/* ---------------------------------------------------------------- flares */

/* A star: a round glow, a hot core and eight rays, the upright and level
   ones longer. */
void Star(int Size, std::vector<float> &Colour, std::vector<float> &Alpha)
{
    float Half = Size / 2.0f;

    for (int Y = 0; Y < Size; Y++)
        for (int X = 0; X < Size; X++) {
            float DX = (X + 0.5f - Half) / Half, DY = (Y + 0.5f - Half) / Half;
            float R = sqrtf(DX * DX + DY * DY), A = atan2f(DY, DX);
            float Edge = std::max(0.0f, 1.0f - R);
            float Glow = 0.55f * expf(-R * R / 0.09f) * Edge;
            float Core = expf(-R * R / 0.006f);
            float Rays = 0;
            for (int K = 0; K < 8; K++) {
                float Along = A - K * Pi / 4, Across = fabsf(sinf(Along)) * R * Half;
                if (cosf(Along) <= 0)
                    continue;
                float Length = K % 2 ? 0.55f : 1.0f;
                Rays += expf(-Across / 1.1f) * powf(std::max(0.0f, 1.0f - R / Length), 2.0f);
            }
            Alpha[(size_t)Y * Size + X]  = std::min(1.0f, Glow + Core + 0.8f * Rays);
            Colour[(size_t)Y * Size + X] = std::min(1.0f, 1.6f * Core + 0.5f * Rays + 0.6f * Glow);
        }
}

/* A halo: a soft ring with a faint fill, fading to nothing at the edge. */
void Halo(int Size, std::vector<float> &Colour, std::vector<float> &Alpha)
{
    float Half = Size / 2.0f;

    for (int Y = 0; Y < Size; Y++)
        for (int X = 0; X < Size; X++) {
            float DX = (X + 0.5f - Half) / Half, DY = (Y + 0.5f - Half) / Half;
            float R    = sqrtf(DX * DX + DY * DY);
            float Ring = expf(-powf((R - 0.68f) / 0.09f, 2.0f));
            float Fill = 0.16f * expf(-R * R / 0.2f);
            float Edge = std::max(0.0f, std::min(1.0f, (1.0f - R) / 0.15f));
            Alpha[(size_t)Y * Size + X]  = (0.42f * Ring + Fill) * Edge;
            Colour[(size_t)Y * Size + X] = std::max(0.0f, 1.0f - R);
        }
}

/* ---------------------------------------------------------------- caption */

struct Point {
    float X, Y;
};
typedef std::vector<Point> Stroke;

/* An arc of an ellipse about (CX, CY), from angle A0 to A1 (degrees,
   counter-clockwise, Y up). */
Stroke Arc(float CX, float CY, float RX, float RY, float A0, float A1)
{
    Stroke S;
    int    Steps = (int)(fabsf(A1 - A0) / 10.0f) + 2;
    for (int I = 0; I <= Steps; I++) {
        float A = (A0 + (A1 - A0) * I / Steps) * Pi / 180.0f;
        S.push_back({ CX + RX * cosf(A), CY + RY * sinf(A) });
    }
    return S;
}

struct Glyph {
    float               Width;
    std::vector<Stroke> Strokes;
};

/* Letters in em units: baseline 0, capitals 1, small letters 0.62 high. */
Glyph Letter(char C)
{
    const float X = 0.62f;
    switch (C) {
    case 'L':
        return { 0.56f, { { { 0, 1 }, { 0, 0 }, { 0.56f, 0 } } } };
    case 'a':
        return { 0.54f, { Arc(0.25f, X / 2, 0.25f, X / 2, 0, 360), { { 0.52f, X }, { 0.52f, 0 } } } };
    case 'n':
        return { 0.48f, { { { 0, 0 }, { 0, X } }, Arc(0.24f, X - 0.24f, 0.24f, 0.24f, 180, 0),
                          { { 0.48f, X - 0.24f }, { 0.48f, 0 } } } };
    case 't': {
        Stroke Stem = { { 0.14f, 0.86f }, { 0.14f, 0.12f } };
        Stroke Foot = Arc(0.28f, 0.12f, 0.14f, 0.12f, 180, 280);
        Stem.insert(Stem.end(), Foot.begin() + 1, Foot.end());
        return { 0.34f, { Stem, { { 0, X }, { 0.34f, X } } } };
    }
    case 'e': {
        Stroke Bowl = Arc(0.26f, X / 2, 0.26f, X / 2, 0, 320);
        return { 0.52f, { { { 0, X / 2 }, { 0.52f, X / 2 } }, Bowl } };
    }
    case 'r':
        return { 0.36f, { { { 0, 0 }, { 0, X } }, Arc(0.3f, X - 0.3f, 0.3f, 0.3f, 175, 75) } };
    default:
        return { 0.3f, {} };
    }
}

float SegmentDistance(Point P, Point A, Point B)
{
    float DX = B.X - A.X, DY = B.Y - A.Y, L = DX * DX + DY * DY;
    float T = L > 0 ? ((P.X - A.X) * DX + (P.Y - A.Y) * DY) / L : 0;
    T = std::max(0.0f, std::min(1.0f, T));
    float EX = A.X + T * DX - P.X, EY = A.Y + T * DY - P.Y;
    return sqrtf(EX * EX + EY * EY);
}

/* The word's strokes in pixels: centred across, baseline at Baseline. */
std::vector<Stroke> Lay(const char *Word, float Em, float Gap, int Size, float Baseline)
{
    std::vector<Stroke> Out;
    float               Width = 0;
    size_t              N     = strlen(Word);

    for (size_t I = 0; I < N; I++)
        Width += Letter(Word[I]).Width + (I + 1 < N ? Gap : 0);
    float Pen = (Size - Width * Em) / 2;
    for (size_t I = 0; I < N; I++) {
        Glyph G = Letter(Word[I]);
        for (const Stroke &S : G.Strokes) {
            Stroke P;
            for (const Point &Q : S)
                P.push_back({ Pen + Q.X * Em, Baseline - Q.Y * Em });
            Out.push_back(P);
        }
        Pen += (G.Width + Gap) * Em;
    }
    return Out;
}

void Caption(int Size, std::vector<float> &Value)
{
    const float Em = 50, Stroke = 4.6f, Baseline = 234;
    std::vector<::Stroke> Word = Lay("Lantern", Em, 0.2f, Size, Baseline);
    /* a rule under the word, fading towards its ends */
    Word.push_back({ { 44, Baseline + 14 }, { Size - 44.0f, Baseline + 14 } });
    size_t Rule = Word.size() - 1;

    for (int Y = 0; Y < Size; Y++)
        for (int X = 0; X < Size; X++) {
            Point P = { X + 0.5f, Y + 0.5f };
            float Letters = 1e9f, Line = 1e9f;
            for (size_t S = 0; S < Word.size(); S++)
                for (size_t K = 0; K + 1 < Word[S].size(); K++) {
                    float D = SegmentDistance(P, Word[S][K], Word[S][K + 1]);
                    (S == Rule ? Line : Letters) = std::min(S == Rule ? Line : Letters, D);
                }
            float Core = std::max(0.0f, std::min(1.0f, Stroke - Letters + 0.5f));
            float Glow = 0.42f * expf(-std::max(0.0f, Letters - Stroke) / 5.0f);
            /* brighter towards the letters' tops */
            float Shine = 0.82f + 0.18f * std::max(0.0f, std::min(1.0f, (Baseline - P.Y) / Em));
            float Fade  = 1.0f - powf(fabsf(P.X - Size / 2.0f) / (Size / 2.0f - 44), 2.0f);
            float Rule_ = std::max(0.0f, std::min(1.0f, 1.6f - Line)) * std::max(0.0f, Fade) * 0.7f;
            Value[(size_t)Y * Size + X] = std::min(1.0f, std::max(Core * Shine, Glow) + Rule_);
        }
}

} // namespace

Bytes LogoGen_WriteBmp(int32_t Width, int32_t Height, const uint8_t *Pixels, const uint8_t *Palette)
{
    Bytes    B;
    uint32_t Row = ((uint32_t)Width + 3) & ~3u, Offset = 14 + 40 + 1024;

    B.push_back('B');
    B.push_back('M');
    PutU32(B, Offset + Row * (uint32_t)Height);
    PutU32(B, 0);
    PutU32(B, Offset);
    PutU32(B, 40);
    PutU32(B, (uint32_t)Width);
    PutU32(B, (uint32_t)Height);
    PutU16(B, 1);
    PutU16(B, 8);
    PutU32(B, 0);                       /* no compression */
    PutU32(B, Row * (uint32_t)Height);
    PutU32(B, 2835);                    /* 72 dots an inch */
    PutU32(B, 2835);
    PutU32(B, 256);
    PutU32(B, 0);
    for (int I = 0; I < 256; I++) {
        B.push_back(Palette[I * 3 + 2]);
        B.push_back(Palette[I * 3 + 1]);
        B.push_back(Palette[I * 3]);
        B.push_back(0);
    }
    for (int32_t Y = Height - 1; Y >= 0; Y--) {
        B.insert(B.end(), Pixels + (size_t)Y * Width, Pixels + (size_t)(Y + 1) * Width);
        B.insert(B.end(), Row - (uint32_t)Width, 0);
    }
    return B;
}

void LogoGen_MakePictures(LogoPictures *Out)
{
    const int          Flare = 128, Words = 256;
    std::vector<float> Colour((size_t)Flare * Flare), Alpha((size_t)Flare * Flare), Text((size_t)Words * Words);

    Star(Flare, Colour, Alpha);
    Out->FlareA      = Picture(Flare, Colour, StarRamp);
    Out->FlareAAlpha = Picture(Flare, Alpha, GreyRamp);
    Halo(Flare, Colour, Alpha);
    Out->FlareB      = Picture(Flare, Colour, HaloRamp);
    Out->FlareBAlpha = Picture(Flare, Alpha, GreyRamp);
    Caption(Words, Text);
    Out->Caption = Picture(Words, Text, GoldRamp);
}
