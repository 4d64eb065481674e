/*
 * animio.cpp - locale-independent text lines and little-endian words for
 * the animation file forms.
 */
#include "Actor/AnimIO.h"

#include "Support/Text.h"

#include <charconv>
#include <string.h>

// Must come before any other AnimLine call: it empties the text, keeps it terminated, and clears
// the overflow flag that every later append and AnimLine_Write check.
void AnimLine_Start(AnimLine *Line)
{
    Line->Length   = 0;
    Line->Overflow = 0;
    Line->Text[0]  = '\0';
}

// Appends only while the result stays below ANIMLINE_MAX characters, which leaves the next index
// free for the terminator. Otherwise it sets Overflow, which stays set, so later pieces are
// dropped and AnimLine_Write refuses the whole line instead of writing it cut short.
static void Append(AnimLine *Line, const char *Text, size_t Length)
{
    if (Line->Overflow || Length >= (size_t)(ANIMLINE_MAX - Line->Length)) {
        Line->Overflow = 1;
        return;
    }
    memcpy(Line->Text + Line->Length, Text, Length);
    Line->Length += (int32_t)Length;
    Line->Text[Line->Length] = '\0';
}

void AnimLine_Text(AnimLine *Line, const char *Text)
{
    Append(Line, Text, strlen(Text));
}

// Sixteen characters hold any int32_t, the longest being the eleven of -2147483648, so the
// conversion cannot fail and its error code is not checked.
void AnimLine_Int(AnimLine *Line, int32_t Value)
{
    char Digits[16];
    auto Result = std::to_chars(Digits, Digits + sizeof(Digits), Value);
    Append(Line, Digits, (size_t)(Result.ptr - Digits));
}

void AnimLine_Float(AnimLine *Line, float Value)
{
    /* "%f" of a float: the value as a double, six decimals.  The largest
       float takes 39 digits before the point. */
    char Digits[64];
    auto Result = std::to_chars(Digits, Digits + sizeof(Digits), (double)Value,
                                std::chars_format::fixed, 6);
    // A conversion error is treated like a line overflow, so the line is never written.
    if (Result.ec != std::errc()) {
        Line->Overflow = 1;
        return;
    }
    Append(Line, Digits, (size_t)(Result.ptr - Digits));
}

// Returns 0 without writing when any piece overflowed; otherwise returns the VFS_Write result for
// the text without its terminator.
int AnimLine_Write(AnimLine *Line, VFSFile *File)
{
    if (Line->Overflow)
        return 0;
    return VFS_Write(File, Line->Text, Line->Length);
}

// Writes one line such as "Frames 12\n" for Keyword "Frames" and Value 12, or returns 0 on
// overflow or a failed write.
int AnimLine_WriteKeywordInt(VFSFile *File, const char *Keyword, int32_t Value)
{
    AnimLine Line;

    AnimLine_Start(&Line);
    AnimLine_Text(&Line, Keyword);
    AnimLine_Text(&Line, " ");
    AnimLine_Int(&Line, Value);
    AnimLine_Text(&Line, "\n");
    return AnimLine_Write(&Line, File);
}

// Writes six bytes with no terminator: a space, one hex digit from bits 8 to 11, a point, and two
// hex digits from the low byte. Version 0x105 gives " 1.05\n".
int AnimIO_WriteVersion(VFSFile *File, int32_t Version)
{
    static const char Hex[] = "0123456789ABCDEF";
    char              Text[8];
    uint32_t          Minor = (uint32_t)Version & 0xFF;

    /* Versions of this engine stay below 256 in their first number. */
    Text[0] = ' ';
    Text[1] = Hex[((uint32_t)Version >> 8) & 0xF];
    Text[2] = '.';
    Text[3] = Hex[Minor >> 4];
    Text[4] = Hex[Minor & 0xF];
    Text[5] = '\n';
    return VFS_Write(File, Text, 6);
}

// Reverses AnimIO_WriteVersion. The hex scanner skips the leading space, and " 1.05" gives 1 * 256
// + 5 = 261. Returns 0 on a failed read, a missing point or an out-of-range part, leaving *Version
// untouched.
int AnimIO_ReadVersion(VFSFile *File, int32_t BufferSize, int32_t *Version)
{
    char        Text[256];
    const char *Cursor = Text;
    int32_t     Major, Minor;

    // Caps the read so the line cannot overrun the local buffer.
    if (BufferSize > (int32_t)sizeof(Text))
        BufferSize = (int32_t)sizeof(Text);
    if (!VFS_ReadLine(File, Text, BufferSize))
        return 0;
    if (!AnimScan_Hex(&Cursor, &Major) || *Cursor++ != '.' || !AnimScan_Hex(&Cursor, &Minor))
        return 0;
    if (Major < 0 || Major > 0xFFFF || Minor < 0 || Minor > 0xFFFF)
        return 0;
    *Version = Major * 256 + Minor;
    return 1;
}

static const char *SkipSpace(const char *Cursor)
{
    // Accepts the space and every character from tab to carriage return, with no locale involved.
    while (*Cursor == ' ' || (*Cursor >= '\t' && *Cursor <= '\r'))
        Cursor++;
    return Cursor;
}

// Parses plain or exponent notation after leading white space, and moves *Cursor past the number
// only on success.
int AnimScan_Float(const char **Cursor, float *Value)
{
    const char *Start = SkipSpace(*Cursor);
    const char *End   = Start + strlen(Start);
    const char *Number = Start;

    /* from_chars takes no plus sign; "%f" does. */
    if (*Number == '+' && Number[1] != '-')
        Number++;
    // A plus followed by a minus is kept, so from_chars fails on the plus and the scan returns 0.
    auto Result = std::from_chars(Number, End, *Value, std::chars_format::general);
    if (Result.ec == std::errc::invalid_argument)
        return 0;
    /* Out of range: "%f" gives infinity or zero; from_chars leaves the
       value, so parse it again as a double and narrow it. */
    if (Result.ec == std::errc::result_out_of_range) {
        // For example "1e39" overflows a float but reads as a double and becomes infinity, while
        // "1e-50" reads as a double and narrows to zero.
        double Wide = 0;
        auto   Again = std::from_chars(Number, End, Wide, std::chars_format::general);
        if (Again.ec == std::errc::invalid_argument)
            return 0;
        // When even a double cannot hold the number, the sign is taken from the text and the
        // magnitude is set far beyond float range, so it narrows to an infinity.
        if (Again.ec == std::errc::result_out_of_range)
            Wide = (*Number == '-') ? -1e300 : 1e300;
        *Value = (Wide > 3.5e38) ? __builtin_inff() : (Wide < -3.5e38) ? -__builtin_inff() : (float)Wide;
        Result.ptr = Again.ptr;
    }
    *Cursor = Result.ptr;
    return 1;
}

// Stops at the first value that fails; earlier values stay stored, and *Cursor stays after the
// last one parsed.
int AnimScan_Floats(const char **Cursor, float *Values, int Count)
{
    for (int I = 0; I < Count; I++)
        if (!AnimScan_Float(Cursor, &Values[I]))
            return 0;
    return 1;
}

// The sign is taken here because the unsigned from_chars accepts none. A negative magnitude may
// reach 0x80000000 so that -2147483648 fits, a positive one only 0x7FFFFFFF, and the negation runs
// in 64 bits. Base 16 takes no 0x prefix, so "1A" gives 26.
static int ScanInteger(const char **Cursor, int32_t *Value, int Base)
{
    const char *Start = SkipSpace(*Cursor);
    const char *End   = Start + strlen(Start);
    const char *Number = Start;
    int         Negative = 0;
    uint32_t    Magnitude = 0;

    if (*Number == '+' || *Number == '-')
        Negative = (*Number++ == '-');
    auto Result = std::from_chars(Number, End, Magnitude, Base);
    if (Result.ec != std::errc() || Magnitude > (Negative ? 0x80000000u : 0x7FFFFFFFu))
        return 0;
    *Value = (int32_t)(Negative ? -(int64_t)Magnitude : (int64_t)Magnitude);
    *Cursor = Result.ptr;
    return 1;
}

int AnimScan_Int(const char **Cursor, int32_t *Value)
{
    return ScanInteger(Cursor, Value, 10);
}

int AnimScan_Hex(const char **Cursor, int32_t *Value)
{
    return ScanInteger(Cursor, Value, 16);
}

// Case-insensitive prefix test that needs nothing after the keyword. It returns the text just past
// the keyword, or null when Line is shorter or differs. The comparison runs only after the length
// check, so it stays within Line.
const char *AnimScan_Keyword(const char *Line, const char *Keyword)
{
    size_t Length = strlen(Keyword);

    if (strlen(Line) < Length || !Text_EqualNoCase(Line, Keyword, Length))
        return nullptr;
    return Line + Length;
}

// Drops one trailing newline and then a carriage return before it, so "ab\r\n" and "ab\n" both
// become "ab"; a lone trailing carriage return stays.
void AnimScan_StripLine(char *Line)
{
    size_t Length = strlen(Line);

    if (Length > 0 && Line[Length - 1] == '\n') {
        Line[--Length] = '\0';
        if (Length > 0 && Line[Length - 1] == '\r')
            Line[--Length] = '\0';
    }
}

// Copies the four bytes as they lie in memory, with no byte swapping; the write and the float read
// below work the same way.
int AnimIO_ReadInt(VFSFile *File, int32_t *Value)
{
    return VFS_Read(File, Value, 4);
}

int AnimIO_WriteInt(VFSFile *File, int32_t Value)
{
    return VFS_Write(File, &Value, 4);
}

int AnimIO_ReadFloat(VFSFile *File, float *Value)
{
    return VFS_Read(File, Value, 4);
}

// Fails if the size or position cannot be read or the position lies past the end; otherwise *Left
// is Size - Position.
int AnimIO_Remaining(VFSFile *File, int32_t *Left)
{
    int32_t Size = 0, Position = 0;

    if (!VFS_Size(File, &Size) || !VFS_Tell(File, &Position) || Position > Size)
        return 0;
    *Left = Size - Position;
    return 1;
}
