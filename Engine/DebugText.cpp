/*
 * DebugText.cpp - the debug text queue, the statistics lines and the
 * debug font.
 */
#include "Engine/DebugText.h"
#include "Engine/BitmapList.h"
#include "Engine/DebugFontImage.h"
#include "Engine/EngineRecord.h"

#include "Bitmap/Bitmap.h"
#include "Support/ErrorLog.h"
#include "VFile/VFile.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define ERRORLOG_SOURCE "Engine/DebugText"

// The font image's width in pixels: at 8 pixels a glyph one row holds 1024 / 8 = 128 glyphs, so
// all 128 codes FillGlyphs places sit in the top row.
#define FONT_WIDTH  1024

/* Kept for the whole process, not per engine. */
static float   FrameRateHistory[ENGINE_FRAME_HISTORY];
// Counts the frames whose statistics were queued; its value mod 20 picks the history slot.
static int32_t FrameNumber;

int Engine_DebugPrint(Engine *E, int32_t X, int32_t Y, const char *Text)
{
    size_t           Len;
    EngineDebugText *Line;

    if (!E || !Text)
        return 0;
    // strnlen stops at 80, so a result of 80 means the text is too long; 79 characters plus the
    // terminator is the most a line holds.
    Len = strnlen(Text, ENGINE_DEBUG_TEXT_MAX);
    if (Len >= ENGINE_DEBUG_TEXT_MAX || E->DebugTextCount >= ENGINE_DEBUG_LINES)
        return 0;
    Line = &E->DebugTexts[E->DebugTextCount++];
    Line->X = X;
    Line->Y = Y;
    memcpy(Line->Text, Text, Len);
    Line->Text[Len] = '\0';
    return 1;
}

int Engine_DebugPrintf(Engine *E, int32_t X, int32_t Y, const char *Format, ...)
{
    char    Text[ENGINE_DEBUG_FORMAT_MAX];
    va_list Args;

    if (!Format)
        return 0;
    va_start(Args, Format);
    // vsnprintf truncates to the 1024-byte buffer; a result over 79 characters is then refused by
    // Engine_DebugPrint.
    vsnprintf(Text, sizeof(Text), Format, Args);
    va_end(Args);
    return Engine_DebugPrint(E, X, Y, Text);
}

void Engine_EnableFrameRateCounter(Engine *E, int32_t On)
{
    E->ShowStats = On;
}

static void FillGlyphs(Engine *E)
{
    uint32_t X = 0, Y = 0;

    memset(E->DebugGlyphs, 0, sizeof(E->DebugGlyphs));
    for (int Code = 0; Code < 128; Code++) {
        // Packs the cell as X in the upper 16 bits and Y in the lower; 'A' (65) gets X = 65 * 8 =
        // 520, Y = 0, and codes 128 to 255 stay 0, drawing the cell at 0,0.
        E->DebugGlyphs[Code] = X << 16 | Y;
        X += ENGINE_GLYPH_WIDTH;
        if (X >= FONT_WIDTH) {
            X = 0;
            Y += ENGINE_GLYPH_HEIGHT;
        }
    }
}

/* Reads the font image, keys black and registers it as a screen bitmap. */
static Bitmap *LoadFont(Engine *E, VFSFile *File)
{
    Bitmap *Font = Bitmap_CreateFromFile(File);

    if (!Font) {
        ERRORLOG_ADD(-1, "font image");
        return NULL;
    }
    if (!Bitmap_SetColorKey(Font, 1, 0, 0)) {
        ERRORLOG_ADD(-1, "font colour key");
        Bitmap_Destroy(&Font);
        return NULL;
    }
    // The registry now holds its own reference; the one returned here becomes the engine's
    // DebugFont.
    if (!Engine_AddBitmap(E, Font)) {
        ERRORLOG_ADD(-1, "font registration");
        Bitmap_Destroy(&Font);
        return NULL;
    }
    return Font;
}

int Engine_CreateDebugFont(Engine *E)
{
    VFSMemoryContext Image;
    VFSFile         *File;

    Image.Data = (void *)DebugFontImage;
    Image.Size = DebugFontImageSize;
    File = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Image, VFS_MODE_READ);
    if (!File) {
        ERRORLOG_ADD(-1, "font file");
        return 0;
    }
    E->DebugFont = LoadFont(E, File);
    // The file is closed once the bitmap has been read from it.
    VFS_Close(File);
    if (!E->DebugFont)
        return 0;
    FillGlyphs(E);
    return 1;
}

int Engine_FreeDebugFont(Engine *E)
{
    int Result = 1;

    if (!E->DebugFont)
        return 1;
    if (!E->Bitmaps) {
        ERRORLOG_ADD(-1, NULL);
        Result = 0;
    } else if (BitmapRegistry_Remove(E->Bitmaps, E->DebugFont) == 1) {
        E->Changed = 1;
        /* The engine's own reference keeps the font alive here. */
        if (!Bitmap_DetachDriver(E->DebugFont, 1)) {
            ERRORLOG_ADD(-1, NULL);
            ERRORLOG_ADD(-1, NULL);
            Result = 0;
        }
    }
    Bitmap_Destroy(&E->DebugFont);
    return Result;
}

/* Draws one line glyph by glyph; 0 at the first glyph the driver refuses. */
static int DrawLine(Engine *E, THandle Font, const EngineDebugText *Line)
{
    for (int I = 0; Line->Text[I]; I++) {
        uint32_t   Glyph = E->DebugGlyphs[(uint8_t)Line->Text[I]];
        DriverRect Source;

        Source.Left   = (int32_t)(Glyph >> 16);
        Source.Top    = (int32_t)(Glyph & 0xFFFF);
        Source.Right  = Source.Left + ENGINE_GLYPH_WIDTH - 1;
        Source.Bottom = Source.Top + ENGINE_GLYPH_HEIGHT;
        if (!E->DriverTable->DrawScreenBitmap(Font, &Source, Line->X + ENGINE_GLYPH_WIDTH * I, Line->Y))
            return 0;
    }
    return 1;
}

void Engine_DrawDebugText(Engine *E)
{
    static const char Warning[] = "Could not draw font...\n";
    // Only the lines queued before drawing are drawn; a warning queued inside the loop lands after
    // them.
    int32_t           Count = E->DebugTextCount;
    int               Warned = 0;

    // Without an active driver the queued lines are discarded undrawn.
    if (!E->DriverActive) {
        E->DebugTextCount = 0;
        return;
    }
    for (int32_t I = 0; I < Count; I++) {
        if (DrawLine(E, Bitmap_GetTHandle(E->DebugFont), &E->DebugTexts[I]))
            continue;
        ERRORLOG_ADD(-1, NULL);
        if (!Warned)
            Engine_DebugPrint(E, 10, 50, Warning);
        Warned = 1;
        ERRORLOG_ADD(-1, NULL);
    }
    /* The lines drawn go; a warning queued meanwhile waits for the next frame. */
    memmove(E->DebugTexts, E->DebugTexts + Count, sizeof(EngineDebugText) * (size_t)(E->DebugTextCount - Count));
    E->DebugTextCount -= Count;
}

void Engine_QueueStatistics(Engine *E, float FrameRate)
{
    const int32_t *S = E->FrameStats;
    float          Sum = 0.0f;

    // Statistics are queued only when ShowStats is exactly 1.
    if (E->ShowStats != 1)
        return;
    FrameRateHistory[FrameNumber % ENGINE_FRAME_HISTORY] = FrameRate;
    FrameNumber++;
    for (int I = 0; I < ENGINE_FRAME_HISTORY; I++)
        Sum += FrameRateHistory[I];
    if (E->DriverTable)
        E->FrameStats[ENGINE_STAT_DRIVER_POLYS] = E->DriverTable->PolyCount;

    // Sum * 0.05 is the mean of the 20 slots; before 20 frames the empty slots count as 0, so five
    // frames at 60 show 15.
    Engine_DebugPrintf(E, 2, 2, "Fps    : %2.2f / %2.2f", (double)FrameRate, (double)(Sum * 0.05f));
    // Lines start 15 pixels apart, one more than the glyph height.
    Engine_DebugPrintf(E, 2, 17, "Polys  : %4i/%4i/%4i", S[ENGINE_STAT_POLYS_A], S[ENGINE_STAT_POLYS_B],
                       S[ENGINE_STAT_DRIVER_POLYS]);
    Engine_DebugPrintf(E, 2, 32, "Mirrors: %3i", S[ENGINE_STAT_MIRRORS]);
    Engine_DebugPrintf(E, 2, 47, "Actors : %3i, Models: %3i", S[ENGINE_STAT_ACTORS], S[ENGINE_STAT_MODELS]);
    Engine_DebugPrintf(E, 2, 62, "DLights: %3i", S[ENGINE_STAT_DLIGHTS]);
    Engine_DebugPrintf(E, 2, 77, "Fog    : %3i", S[ENGINE_STAT_FOG]);
}

void Engine_GetFrameRateHistory(float *Rates, int32_t *Number)
{
    if (Rates)
        memcpy(Rates, FrameRateHistory, sizeof(FrameRateHistory));
    if (Number)
        *Number = FrameNumber;
}
