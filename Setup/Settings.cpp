/*
 * Settings.cpp - reading and rewriting "D3D24.ini" and "Fablecraft.ini".
 *
 * The settings file is handled one read of at most 511 characters at a time;
 * a longer line arrives in pieces and every piece is treated as a line of
 * its own.  A line ends in a line feed or in CR LF (a file saved on
 * Windows); CR LF counts as one character, as a text-mode read sees it.
 * Rewriting copies every line it does not own byte for byte.
 *
 * Both files are only ever replaced whole: the new content goes to a
 * temporary file beside the old one, reaches the disk and is renamed over
 * it.  A name that is a symbolic link stands for the file at the end of
 * its links; that file is replaced and the links stay as they are.
 */
#include "Setup/Settings.h"
#include "Support/Text.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Lines of this many characters or fewer, line end included, are never read. */
#define SETTINGS_SHORT_LINE 5

/* The bytes of one read: 511 characters, one of them perhaps a CR LF, and the terminator. */
#define SETTINGS_PIECE_MAX  (SETTINGS_LINE_MAX + 1)

typedef struct SettingsLine {
    const char *Key;
    size_t      KeyLength;
    const char *Value;          /* null when the key has no value */
    size_t      ValueLength;
} SettingsLine;

/*
 * One read of the settings file: up to 511 characters, ending after a line
 * feed or a CR LF when one comes first; a CR before anything else is an
 * ordinary character.  Returns the number of bytes, which may include zero
 * bytes, so that a line copied through is copied whole; 0 at the end.
 */
static size_t ReadPiece(FILE *File, char *Piece)
{
    size_t Length = 0;
    int    Characters = 0;
    int    C;

    while (Characters < SETTINGS_LINE_MAX - 1 && (C = getc(File)) != EOF) {
        Piece[Length++] = (char)C;
        Characters++;
        if (C == '\r') {
            int Next = getc(File);
            if (Next == '\n') {
                Piece[Length++] = '\n';
                break;
            }
            if (Next != EOF)
                ungetc(Next, File);
        }
        if (C == '\n')
            break;
    }
    Piece[Length] = '\0';
    return Length;
}

/* The length of the line's line end: 2 for CR LF, 1 for a line feed, 0 for none. */
static size_t LineEndLength(const char *Line, size_t Length)
{
    if (Length >= 2 && Line[Length - 2] == '\r' && Line[Length - 1] == '\n')
        return 2;
    return Length >= 1 && Line[Length - 1] == '\n';
}

/*
 * Splits a line into key and value.  Returns 0 for comments, short lines and
 * lines without a key.  The key runs up to the first "=" after any that start
 * the line; a line without "=" is all key, line end included, and so never
 * names a setting.  The value is the first run without blanks before the
 * line end.
 */
static int ParseLine(const char *Line, size_t Length, SettingsLine *Out)
{
    size_t      LineEnd = LineEndLength(Line, Length);
    size_t      Characters = Length - (LineEnd == 2);      /* CR LF is one character */
    const char *End = Line + Length;
    const char *TextEnd = End - LineEnd;
    const char *Cursor = Line;
    const char *Equals;

    if (Characters <= SETTINGS_SHORT_LINE || Line[0] == ';')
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
    for (Cursor = Equals + 1; Cursor < TextEnd && *Cursor == ' '; Cursor++)
        ;
    if (Cursor < TextEnd) {
        Out->Value = Cursor;
        while (Cursor < TextEnd && *Cursor != ' ')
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

/* ---- finding, opening and replacing the files ---- */

/* A file being replaced: its path, and the temporary file beside it. */
typedef struct SettingsReplace {
    char   Path[PATH_MAX];
    char   Temp[PATH_MAX];
    size_t DirectoryLength;     /* of Path up to and with its last "/"; 0 for the current directory */
    FILE  *Out;
} SettingsReplace;

/*
 * The file a name stands for: the name itself, or the file at the end of its
 * chain of symbolic links.  0 when the links lead nowhere.
 */
static int ResolveName(const char *Name, char *Path)
{
    struct stat Entry;

    if (lstat(Name, &Entry) != 0 || !S_ISLNK(Entry.st_mode))
        return snprintf(Path, PATH_MAX, "%s", Name) < PATH_MAX;
    return realpath(Name, Path) != NULL;
}

/*
 * Opens a resolved path for reading when it is a regular file, and only then:
 * a FIFO would block the open and every read, and a device may never end.
 * Looking first keeps anything else from being opened at all; the open
 * itself follows no link and does not wait for a FIFO's writer, and the
 * opened file is looked at again, in case the name changed in between.
 */
static FILE *OpenRegular(const char *Path)
{
    struct stat Info;
    FILE       *File;
    int         Descriptor;

    if (lstat(Path, &Info) != 0 || !S_ISREG(Info.st_mode))
        return NULL;
    Descriptor = open(Path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (Descriptor < 0)
        return NULL;
    if (fstat(Descriptor, &Info) != 0 || !S_ISREG(Info.st_mode)
        || fcntl(Descriptor, F_SETFL, fcntl(Descriptor, F_GETFL) & ~O_NONBLOCK) != 0
        || !(File = fdopen(Descriptor, "r"))) {
        close(Descriptor);
        return NULL;
    }
    return File;
}

/* Opens the settings file Name stands for, if it is a regular file. */
static FILE *OpenForReading(const char *Name)
{
    char Path[PATH_MAX];

    return ResolveName(Name, Path) ? OpenRegular(Path) : NULL;
}

/*
 * Finds the file Name stands for and names the temporary file TempName
 * beside it, in the same directory, so that the rename never crosses file
 * systems.
 */
static int PrepareReplace(const char *Name, const char *TempName, SettingsReplace *R)
{
    const char *Slash;

    R->Out = NULL;
    if (!ResolveName(Name, R->Path))
        return 0;
    Slash = strrchr(R->Path, '/');
    R->DirectoryLength = Slash ? (size_t)(Slash - R->Path) + 1 : 0;
    return snprintf(R->Temp, sizeof(R->Temp), "%.*s%s", (int)R->DirectoryLength, R->Path, TempName)
           < (int)sizeof(R->Temp);
}

static int CreateTemporary(SettingsReplace *R, const char *Mode)
{
    R->Out = fopen(R->Temp, Mode);
    return R->Out != NULL;
}

/* Makes a rename in the file's directory durable; a failure here loses nothing already renamed. */
static void SyncDirectory(const SettingsReplace *R)
{
    char Directory[PATH_MAX];
    int  Descriptor;

    if (R->DirectoryLength)
        snprintf(Directory, sizeof(Directory), "%.*s", (int)R->DirectoryLength, R->Path);
    else
        snprintf(Directory, sizeof(Directory), ".");
    Descriptor = open(Directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Descriptor < 0)
        return;
    fsync(Descriptor);
    close(Descriptor);
}

/*
 * Only a temporary file that is Complete and on the disk may take the old
 * file's place; anything less is thrown away and the old file stays.
 */
static int FinishReplace(SettingsReplace *R, int Complete)
{
    int Written = Complete && !ferror(R->Out) && fflush(R->Out) == 0 && fsync(fileno(R->Out)) == 0;

    Written = (fclose(R->Out) == 0) && Written;
    R->Out  = NULL;
    if (!Written || rename(R->Temp, R->Path) != 0) {
        remove(R->Temp);
        return 0;
    }
    SyncDirectory(R);
    return 1;
}

/* ---- "D3D24.ini" ---- */

int Settings_ReadDepth(int32_t *ColorDepth, int32_t *DepthBits)
{
    FILE *File = OpenForReading(SETTINGS_DEPTH_FILE);

    if (!File)
        return 0;
    if (ReadNumber(File, ColorDepth))
        ReadNumber(File, DepthBits);
    fclose(File);
    return 1;
}

void Settings_WriteDepth(int32_t ColorDepth, int32_t DepthBits)
{
    SettingsReplace R;

    /* Binary: the driver expects a bare line feed on every platform. */
    if (!PrepareReplace(SETTINGS_DEPTH_FILE, SETTINGS_DEPTH_TEMP_FILE, &R) || !CreateTemporary(&R, "wb"))
        return;
    fprintf(R.Out, "%d\n%d\n", (int)ColorDepth, (int)DepthBits);
    FinishReplace(&R, 1);
}

/* ---- "Fablecraft.ini" ---- */

void Settings_ReadGame(int32_t *DriverChoice, int32_t *ResolutionChoice)
{
    static const int32_t Sizes[4][2] = { { 640, 480 }, { 800, 600 }, { 1024, 768 }, { 1280, 1024 } };
    char         Line[SETTINGS_PIECE_MAX];
    SettingsLine Parsed;
    size_t       Length;
    int32_t      Width = 640, Height = 480;
    int          FullScreen = 1;
    FILE        *File = OpenForReading(SETTINGS_GAME_FILE);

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

int Settings_WriteGame(int32_t DriverChoice, int32_t ResolutionChoice)
{
    char            Line[SETTINGS_PIECE_MAX];
    SettingsLine    Parsed;
    SettingsReplace R;
    size_t          Length;
    FILE           *In;
    int             Complete;

    if (!PrepareReplace(SETTINGS_GAME_FILE, SETTINGS_TEMP_FILE, &R))
        return 0;
    In = OpenRegular(R.Path);
    if (!In)
        return 0;
    if (!CreateTemporary(&R, "w")) {
        fclose(In);
        return 0;
    }
    while ((Length = ReadPiece(In, Line)) > 0) {
        const char *New = ParseLine(Line, Length, &Parsed) ? Replacement(&Parsed, DriverChoice, ResolutionChoice)
                                                           : NULL;
        if (New)
            fputs(New, R.Out);
        else
            fwrite(Line, 1, Length, R.Out);
    }
    Complete = !ferror(In);
    fclose(In);
    return FinishReplace(&R, Complete);
}
