/*
 * Settings.cpp - reading and rewriting "D3D24.ini" and "Fablecraft.ini".
 *
 * The settings file is handled one read of at most 511 characters at a time;
 * a longer line arrives in pieces and every piece is treated as a line of
 * its own.  Rewriting copies every line it does not own byte for byte.
 */
#include "Setup/Settings.h"
#include "Support/Text.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

/* Lines of this many characters or fewer, line feed included, are never read. */
#define SETTINGS_SHORT_LINE 5

typedef struct SettingsLine {
    const char *Key;
    size_t      KeyLength;
    const char *Value;          /* null when the key has no value */
    size_t      ValueLength;
} SettingsLine;

/*
 * One read of the settings file: up to 511 characters, ending after a line
 * feed when one comes first.  Returns the number of bytes, which may include
 * zero bytes, so that a line copied through is copied whole; 0 at the end.
 */
static size_t ReadPiece(FILE *File, char *Piece)
{
    size_t Length = 0;
    int    C;

    while (Length < SETTINGS_LINE_MAX - 1 && (C = getc(File)) != EOF) {
        Piece[Length++] = (char)C;
        if (C == '\n')
            break;
    }
    Piece[Length] = '\0';
    return Length;
}

static int IsBlankOrLineFeed(char C)
{
    return C == ' ' || C == '\n';
}

/*
 * Splits a line into key and value.  Returns 0 for comments, short lines and
 * lines without a key.  The key runs up to the first "=" after any that start
 * the line; a line without "=" is all key, line feed included, and so never
 * names a setting.  The value is the first run without blanks or line feeds.
 */
static int ParseLine(const char *Line, size_t Length, SettingsLine *Out)
{
    const char *End = Line + Length;
    const char *Cursor = Line;
    const char *Equals;

    if (Length <= SETTINGS_SHORT_LINE || Line[0] == ';')
        return 0;
    while (Cursor < End && *Cursor == '=')
        Cursor++;
    if (Cursor == End)
        return 0;
    Out->Key         = Cursor;
    Out->Value       = NULL;
    Out->ValueLength = 0;
    Equals = static_cast<const char *>(memchr(Cursor, '=', (size_t)(End - Cursor)));
    if (!Equals) {
        Out->KeyLength = (size_t)(End - Cursor);
        return 1;
    }
    Out->KeyLength = (size_t)(Equals - Cursor);
    for (Cursor = Equals + 1; Cursor < End && IsBlankOrLineFeed(*Cursor); Cursor++)
        ;
    if (Cursor < End) {
        Out->Value = Cursor;
        while (Cursor < End && !IsBlankOrLineFeed(*Cursor))
            Cursor++;
        Out->ValueLength = (size_t)(Cursor - Out->Value);
    }
    return 1;
}

/* Keys and words are compared with ASCII case folding only (Support/Text.h). */
static int TextIs(const char *Text, size_t Length, const char *Word)
{
    return Length == strlen(Word) && Text_EqualNoCase(Text, Word, Length);
}

/*
 * The decimal integer at the start of the value, after any white space,
 * as far as its digits go (0 if there are none); every digit counts, however
 * many leading zeros come first, and a number beyond 32 bits saturates.
 */
static int32_t ValueAsInteger(const char *Text, size_t Length)
{
    const char *End = Text + Length;
    int64_t     Value = 0;
    int         Negative = 0;

    while (Text < End && (*Text == '\t' || *Text == '\r' || *Text == '\v' || *Text == '\f'))
        Text++;
    if (Text < End && (*Text == '-' || *Text == '+'))
        Negative = *Text++ == '-';
    for (; Text < End && *Text >= '0' && *Text <= '9'; Text++) {
        Value = Value * 10 + (*Text - '0');
        if (Value > (int64_t)INT32_MAX + 1)
            Value = (int64_t)INT32_MAX + 1;
    }
    if (Negative)
        return (int32_t)-Value;
    return Value > INT32_MAX ? INT32_MAX : (int32_t)Value;
}

/*
 * Reads a decimal number after any white space, as far as it goes, like
 * "%d"; 0 if there is none or it does not fit in 32 bits.
 */
static int ReadNumber(FILE *File, int32_t *Number)
{
    int64_t Value = 0;
    int     Negative = 0, Digits = 0, Fits = 1;
    int     C;

    do
        C = getc(File);
    while (C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\v' || C == '\f');
    if (C == '-' || C == '+') {
        Negative = C == '-';
        C = getc(File);
    }
    for (; C >= '0' && C <= '9'; C = getc(File), Digits++) {
        Value = Value * 10 + (C - '0');
        if (Value > (int64_t)INT32_MAX + 1)
            Fits = 0, Value = 0;
    }
    if (C != EOF)
        ungetc(C, File);
    if (Negative)
        Value = -Value;
    if (!Digits || !Fits || Value > INT32_MAX || Value < INT32_MIN)
        return 0;
    *Number = (int32_t)Value;
    return 1;
}

int Settings_ReadDepth(int32_t *ColorDepth, int32_t *DepthBits)
{
    FILE *File = fopen(SETTINGS_DEPTH_FILE, "r");

    if (!File)
        return 0;
    if (ReadNumber(File, ColorDepth))
        ReadNumber(File, DepthBits);
    fclose(File);
    return 1;
}

void Settings_WriteDepth(int32_t ColorDepth, int32_t DepthBits)
{
    /* Binary: the driver expects a bare line feed on every platform. */
    FILE *File = fopen(SETTINGS_DEPTH_FILE, "wb");

    if (!File)
        return;
    fprintf(File, "%d\n%d\n", (int)ColorDepth, (int)DepthBits);
    fclose(File);
}

void Settings_ReadGame(int32_t *DriverChoice, int32_t *ResolutionChoice)
{
    static const int32_t Sizes[4][2] = { { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1280, 1024 } };
    char         Line[SETTINGS_LINE_MAX];
    SettingsLine Parsed;
    size_t       Length;
    int32_t      Width = 640, Height = 480;
    int          FullScreen = 1;
    FILE        *File = fopen(SETTINGS_GAME_FILE, "r");

    if (!File)
        return;
    while ((Length = ReadPiece(File, Line)) > 0) {
        if (!ParseLine(Line, Length, &Parsed))
            continue;
        if (TextIs(Parsed.Key, Parsed.KeyLength, "Width")) {
            if (Parsed.Value)
                Width = ValueAsInteger(Parsed.Value, Parsed.ValueLength);
        } else if (TextIs(Parsed.Key, Parsed.KeyLength, "Height")) {
            if (Parsed.Value)
                Height = ValueAsInteger(Parsed.Value, Parsed.ValueLength);
        } else if (TextIs(Parsed.Key, Parsed.KeyLength, "FullScreen")) {
            if (Parsed.Value && TextIs(Parsed.Value, Parsed.ValueLength, "false"))
                FullScreen = 0;
        } else if (TextIs(Parsed.Key, Parsed.KeyLength, "Driver") && Parsed.Value) {
            if (TextIs(Parsed.Value, Parsed.ValueLength, "d3d"))
                *DriverChoice = SETTINGS_DRIVER_FAST;
            else if (TextIs(Parsed.Value, Parsed.ValueLength, "d3d16"))
                *DriverChoice = SETTINGS_DRIVER_REGULAR;
            else if (TextIs(Parsed.Value, Parsed.ValueLength, "opengl"))
                *DriverChoice = SETTINGS_DRIVER_OPENGL;
        }
    }
    fclose(File);

    if (!FullScreen) {
        *ResolutionChoice = SETTINGS_RES_WINDOW;
        return;
    }
    for (int Slot = 0; Slot < 4; Slot++)
        if (Width == Sizes[Slot][0] && Height == Sizes[Slot][1])
            *ResolutionChoice = Slot;
}

/* The line that replaces a line with Key for the choice; null if Key is not ours. */
static const char *Replacement(const SettingsLine *Parsed, int32_t DriverChoice, int32_t ResolutionChoice)
{
    static const char *const Widths[5]  = { "Width=640\n\n", "Width=800\n\n", "Width=1024\n\n",
                                            "Width=1280\n\n", "Width=800\n\n" };
    static const char *const Heights[5] = { "Height=480\n\n", "Height=600\n\n", "Height=768\n\n",
                                            "Height=1024\n\n", "Height=600\n\n" };
    static const char *const Drivers[3] = { "Driver=d3d\n\n", "Driver=d3d16\n\n", "Driver=opengl\n\n" };
    int Resolution = (ResolutionChoice >= 0 && ResolutionChoice <= 4) ? ResolutionChoice : 0;
    int Driver     = (DriverChoice >= 0 && DriverChoice <= 2) ? DriverChoice : SETTINGS_DRIVER_REGULAR;

    if (TextIs(Parsed->Key, Parsed->KeyLength, "Width"))
        return Widths[Resolution];
    if (TextIs(Parsed->Key, Parsed->KeyLength, "Height"))
        return Heights[Resolution];
    if (TextIs(Parsed->Key, Parsed->KeyLength, "FullScreen"))
        return Resolution == SETTINGS_RES_WINDOW ? "FullScreen=false\n\n" : "FullScreen=true\n\n";
    if (TextIs(Parsed->Key, Parsed->KeyLength, "Driver"))
        return Drivers[Driver];
    if (TextIs(Parsed->Key, Parsed->KeyLength, "Renderer"))
        return "Renderer=hardware\n\n";
    return NULL;
}

/* Makes the rename itself durable; a failure here loses nothing already renamed. */
static void SyncCurrentDirectory(void)
{
    int Directory = open(".", O_RDONLY | O_DIRECTORY);

    if (Directory < 0)
        return;
    fsync(Directory);
    close(Directory);
}

int Settings_WriteGame(int32_t DriverChoice, int32_t ResolutionChoice)
{
    char         Line[SETTINGS_LINE_MAX];
    SettingsLine Parsed;
    size_t       Length;
    FILE        *In, *Out;
    int          Written;

    In = fopen(SETTINGS_GAME_FILE, "r");
    if (!In)
        return 0;
    Out = fopen(SETTINGS_TEMP_FILE, "w");
    if (!Out) {
        fclose(In);
        return 0;
    }
    while ((Length = ReadPiece(In, Line)) > 0) {
        const char *New = ParseLine(Line, Length, &Parsed) ? Replacement(&Parsed, DriverChoice, ResolutionChoice)
                                                           : NULL;
        if (New)
            fputs(New, Out);
        else
            fwrite(Line, 1, Length, Out);
    }

    /* Only a temporary file that is complete and on the disk may replace
       the player's settings; anything less is thrown away. */
    Written = !ferror(In) && !ferror(Out);
    fclose(In);
    Written = Written && fflush(Out) == 0 && fsync(fileno(Out)) == 0;
    Written = (fclose(Out) == 0) && Written;
    if (!Written || rename(SETTINGS_TEMP_FILE, SETTINGS_GAME_FILE) != 0) {
        remove(SETTINGS_TEMP_FILE);
        return 0;
    }
    SyncCurrentDirectory();
    return 1;
}
