/*
 * keylist.cpp - the parts of the key lists' file forms that quaternion
 * and vector lists share.
 */
#include "Actor/KeyList.h"

#include "Support/Ram.h"

#include <charconv>
#include <math.h>
#include <string.h>

/* A float as the text form prints it ("%f": six decimals) and reads it
   back; the locale plays no part. */
static float AsPrinted(float Value)
{
    // When to_chars fails, Value is returned unchanged.
    char  Digits[64];
    float Back = Value;
    // Fixed notation with six decimals turns e.g. 1/30 into "0.033333", so the result is the float
    // a text reader would get back.
    auto  Result = std::to_chars(Digits, Digits + sizeof(Digits), (double)Value, std::chars_format::fixed, 6);
    if (Result.ec == std::errc())
        std::from_chars(Digits, Result.ptr, Back);
    return Back;
}

/* Every key time rebuilt from Start and Step as the readers do stays
   within the tolerance. */
static int Rebuilds(const TKArray *Keys, int32_t Count, float Start, float Step)
{
    for (int32_t I = 0; I < Count; I++) {
        float Time = Start + (float)I * Step;
        // Written as a negated comparison so a NaN difference counts as a miss.
        if (!(fabsf(Time - TKArray_Time(Keys, I)) <= KEYLIST_UNIFORM_TOLERANCE))
            return 0;
    }
    return 1;
}

void KeyList_Describe(const TKArray *Keys, int32_t FileKind, int Looped, KeyListInfo *Info)
{
    memset(Info, 0, sizeof(*Info));
    Info->Count  = TKArray_Count(Keys);
    Info->Kind   = FileKind;
    Info->Looped = Looped ? 1 : 0;
    // Uniform storage needs more than two keys and evenly spaced times; otherwise Flags stays 0
    // and each key's time is written.
    if (Info->Count > 2 && TKArray_IsUniform(Keys, KEYLIST_UNIFORM_TOLERANCE)) {
        float Start = TKArray_Time(Keys, 0);
        // The step comes from the first two keys alone; Rebuilds then checks it against every key.
        float Step  = TKArray_Time(Keys, 1) - Start;
        /* the binary form keeps the floats, the text form six decimals:
           both must give the times back */
        if (Rebuilds(Keys, Info->Count, Start, Step) &&
            Rebuilds(Keys, Info->Count, AsPrinted(Start), AsPrinted(Step))) {
            Info->Flags |= KEYLIST_UNIFORM;
            Info->Start = Start;
            Info->Step  = Step;
        }
    }
}

int KeyList_WriteTextHead(VFSFile *File, const KeyListInfo *Info)
{
    AnimLine Line;
    // Written in this order after the keyword, e.g. "Keys 10 1 0 1"; KeyList_ReadTextHead scans
    // them back in the same order.
    const int32_t Numbers[] = { Info->Count, Info->Kind, Info->Flags, Info->Looped };

    AnimLine_Start(&Line);
    AnimLine_Text(&Line, "Keys");
    for (int32_t Number : Numbers) {
        AnimLine_Text(&Line, " ");
        AnimLine_Int(&Line, Number);
    }
    AnimLine_Text(&Line, "\n");
    if (Info->Flags & KEYLIST_UNIFORM) {
        AnimLine_Float(&Line, Info->Start);
        AnimLine_Text(&Line, " ");
        AnimLine_Float(&Line, Info->Step);
        // The trailing label is never parsed; the reader takes only the two leading floats.
        AnimLine_Text(&Line, " Start T,Delta T\n");
    }
    return AnimLine_Write(&Line, File);
}

int KeyList_ReadTextHead(VFSFile *File, KeyListInfo *Info)
{
    char        Line[KEYLIST_LINE_MAX];
    const char *Cursor;

    memset(Info, 0, sizeof(*Info));
    if (!VFS_ReadLine(File, Line, sizeof(Line)) || !(Cursor = AnimScan_Keyword(Line, "Keys")) ||
        !AnimScan_Int(&Cursor, &Info->Count) || !AnimScan_Int(&Cursor, &Info->Kind) ||
        !AnimScan_Int(&Cursor, &Info->Flags) || !AnimScan_Int(&Cursor, &Info->Looped))
        return 0;
    // Kind must lie in [0, KEYLIST_FILE_KINDS) and Count must not be negative.
    if (Info->Count < 0 || Info->Kind < 0 || Info->Kind >= KEYLIST_FILE_KINDS)
        return 0;
    if (Info->Flags & KEYLIST_UNIFORM) {
        // The cursor is reset to the start of the buffer that the next read refills with the
        // start/step line.
        Cursor = Line;
        if (!VFS_ReadLine(File, Line, sizeof(Line)) || !AnimScan_Float(&Cursor, &Info->Start) ||
            !AnimScan_Float(&Cursor, &Info->Step))
            return 0;
    }
    return 1;
}

void KeyList_LineTime(AnimLine *Line, const KeyListInfo *Info, float Time)
{
    // Uniform lists write no per-key time; KeyList_ScanTime derives it from the key index instead.
    if (Info->Flags & KEYLIST_UNIFORM)
        return;
    AnimLine_Float(Line, Time);
    AnimLine_Text(Line, " ");
}

int KeyList_ScanTime(const KeyListInfo *Info, int32_t Index, const char **Cursor, float *Time)
{
    if (Info->Flags & KEYLIST_UNIFORM) {
        *Time = Info->Start + (float)Index * Info->Step;
        return 1;
    }
    return AnimScan_Float(Cursor, Time);
}

int64_t KeyList_TimeBytes(const KeyListInfo *Info)
{
    // Start and Step take 4 bytes each; otherwise each key stores its own 4-byte float, e.g. 10
    // keys take 40 bytes.
    return (Info->Flags & KEYLIST_UNIFORM) ? 8 : 4 * (int64_t)Info->Count;
}

int KeyList_WriteBinaryHead(VFSFile *File, const KeyListInfo *Info, const TKArray *Keys,
                            int32_t ValueBytes)
{
    // Packs Looped into bits 0-7, Flags into 8-15 and Kind into 16-23, e.g. Looped 1, Flags 1,
    // Kind 2 gives 0x020101.
    int32_t Word = (Info->Looped & 0xFF) | ((Info->Flags & 0xFF) << 8) | ((Info->Kind & 0xFF) << 16);
    // The size counts the packed word and key count (8 bytes), the times and the values, but not
    // the size field itself.
    int64_t Size = 8 + (int64_t)KeyList_TimeBytes(Info) + ValueBytes;

    if (Size > INT32_MAX || !AnimIO_WriteInt(File, (int32_t)Size) || !AnimIO_WriteInt(File, Word) ||
        !AnimIO_WriteInt(File, Info->Count))
        return 0;
    if (Info->Flags & KEYLIST_UNIFORM)
        return VFS_Write(File, &Info->Start, 4) && VFS_Write(File, &Info->Step, 4);
    for (int32_t I = 0; I < Info->Count; I++) {
        float Time = TKArray_Time(Keys, I);
        if (!VFS_Write(File, &Time, 4))
            return 0;
    }
    return 1;
}

int KeyList_ReadBinaryHead(VFSFile *File, KeyListInfo *Info, KeyListReader *Reader)
{
    int32_t Size, Left = 0, Word;

    memset(Info, 0, sizeof(*Info));
    memset(Reader, 0, sizeof(*Reader));
    // The block must be at least the 8 header bytes and must not run past the file's remaining
    // bytes.
    if (!AnimIO_ReadInt(File, &Size) || !AnimIO_Remaining(File, &Left) || Size < 8 || Size > Left)
        return 0;
    // From here on every failure leaves Buffer allocated, so the caller must call
    // KeyList_FreeReader whatever this returns.
    Reader->Buffer = (uint8_t *)Ram_Allocate((size_t)Size);
    if (!Reader->Buffer)
        return 0;
    Reader->Size = Size;
    if (!VFS_Read(File, Reader->Buffer, Size) || !KeyList_Take(Reader, &Word, 4) ||
        !KeyList_Take(Reader, &Info->Count, 4))
        return 0;
    Info->Looped = Word & 0xFF;
    Info->Flags  = (Word >> 8) & 0xFF;
    Info->Kind   = (Word >> 16) & 0xFF;
    return Info->Count >= 0 && Info->Kind < KEYLIST_FILE_KINDS && Info->Looped <= 1;
}

int KeyList_BinaryFits(const KeyListReader *Reader, int64_t Bytes)
{
    // True only when exactly Bytes remain unread, so any short or trailing data rejects the block.
    return Bytes == (int64_t)(Reader->Size - Reader->At);
}

int KeyList_TakeTimes(KeyListReader *Reader, const KeyListInfo *Info, TKArray *Keys)
{
    if (Info->Flags & KEYLIST_UNIFORM) {
        // Start and Step are read into a copy because Info is const here.
        KeyListInfo Uniform = *Info;
        if (!KeyList_Take(Reader, &Uniform.Start, 4) || !KeyList_Take(Reader, &Uniform.Step, 4))
            return 0;
        for (int32_t I = 0; I < Info->Count; I++) {
            float Time = Uniform.Start + (float)I * Uniform.Step;
            // Keys must already hold Count elements; the time fills the first four bytes of each.
            memcpy(TKArray_Element(Keys, I), &Time, 4);
        }
        return 1;
    }
    for (int32_t I = 0; I < Info->Count; I++)
        if (!KeyList_Take(Reader, TKArray_Element(Keys, I), 4))
            return 0;
    return 1;
}

int KeyList_Take(KeyListReader *Reader, void *Out, int32_t Bytes)
{
    // A request longer than the unread part fails without copying or moving the read position.
    if (Bytes > Reader->Size - Reader->At)
        return 0;
    memcpy(Out, Reader->Buffer + Reader->At, (size_t)Bytes);
    Reader->At += Bytes;
    return 1;
}

void KeyList_FreeReader(KeyListReader *Reader)
{
    Ram_Free(Reader->Buffer);
    // Size and At are left as they were; only the buffer is released.
    Reader->Buffer = nullptr;
}
