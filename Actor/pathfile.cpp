/*
 * pathfile.cpp - the binary and text forms of paths, and the older text
 * form with its channel records, which is still read.
 */
#include "Actor/PathRecord.h"

#include "Actor/AnimIO.h"
#include "Actor/QKFrame.h"
#include "Actor/VKFrame.h"
#include "Support/ErrorLog.h"

#include <string.h>

#define ERRORLOG_SOURCE "Actor/path"

// The binary header word: the upper sixteen bits hold this tag, bit 0 and bit 1 flag rotation and
// translation keys, bits 2 to 8 hold the rotation kind and bits 9 to 15 the translation kind. For
// example, rotation keys of kind 3 with an empty translation of kind 1 give 0x10010000 | 1 | (3 <<
// 2) | (1 << 9) = 0x1001020D.
#define PATH_WORD_TAG       0x10010000u
#define PATH_WORD_ROTATION  1u
#define PATH_WORD_TRANSLATION 2u
// The text reader accepts versions 240 to 242; writing always uses 242, whose channel lines also
// carry the kind.
#define PATH_VERSION        242
#define PATH_VERSION_NAMED  241         /* "Rotation" and "Translation" without kinds */
#define PATH_VERSION_OLD    240         /* channel records */
#define PATH_LINE_MAX       256

// A channel counts as present only when its list holds at least one key, so an empty list is
// written as a flag of 0 with no key data.
static int HasKeys(const PathChannel *C)
{
    return TKArray_Count(C->Keys) > 0;
}

// Writes the header word and then the key lists, translation before rotation; ReadBinary reads
// them back in that same order. Returns 1 on success and 0, after logging, on any failed write.
int Path_WriteBinary(Path *P, VFSFile *File)
{
    int      Looped = Path_IsLooped(P);
    uint32_t Word;

    // A path marked as needing preparation is prepared before anything about its keys is written.
    if (P->Flags & PATH_NEEDS_PREPARING)
        Path_Prepare(P);
    // Each kind is masked to seven bits so that it cannot spill into the other kind's field or
    // into the tag.
    Word = PATH_WORD_TAG | (HasKeys(&P->Rotation) ? PATH_WORD_ROTATION : 0u) |
           (HasKeys(&P->Translation) ? PATH_WORD_TRANSLATION : 0u) | (((uint32_t)P->Rotation.Kind & 0x7F) << 2) |
           (((uint32_t)P->Translation.Kind & 0x7F) << 9);
    if (!AnimIO_WriteInt(File, (int32_t)Word)) {
        ERRORLOG_ADD(64, nullptr);
        return 0;
    }
    // A channel without keys writes nothing past the header word, so the reader relies on the
    // word's flags to know which lists follow.
    if ((HasKeys(&P->Translation) &&
         !VKFrame_WriteBinary(P->Translation.Keys, P->Translation.Kind, Looped, File)) ||
        (HasKeys(&P->Rotation) && !QKFrame_WriteBinary(P->Rotation.Keys, P->Rotation.Kind, Looped, File))) {
        ERRORLOG_ADD(64, nullptr);
        return 0;
    }
    return 1;
}

// Writes one channel line such as "Rotation 1 3": the keyword, 1 or 0 for whether keys follow, and
// the kind, which is the form version 242 reads back with two numbers.
static int WriteChannelLine(VFSFile *File, const char *Keyword, const PathChannel *C)
{
    AnimLine Line;

    AnimLine_Start(&Line);
    AnimLine_Text(&Line, Keyword);
    AnimLine_Text(&Line, " ");
    AnimLine_Int(&Line, HasKeys(C));
    AnimLine_Text(&Line, " ");
    AnimLine_Int(&Line, C->Kind);
    AnimLine_Text(&Line, "\n");
    return AnimLine_Write(&Line, File);
}

// The text form is "PATH", the version, then for rotation and then translation a channel line
// followed by its key list only when the line says keys follow. The chain stops at the first
// failed write, and the failure is logged once.
int Path_WriteText(Path *P, VFSFile *File)
{
    int Looped = Path_IsLooped(P);
    int Ok;

    if (P->Flags & PATH_NEEDS_PREPARING)
        Path_Prepare(P);
    Ok = VFS_Write(File, "PATH", 4) && AnimIO_WriteVersion(File, PATH_VERSION) &&
         WriteChannelLine(File, "Rotation", &P->Rotation) &&
         (!HasKeys(&P->Rotation) || QKFrame_WriteText(P->Rotation.Keys, P->Rotation.Kind, Looped, File)) &&
         WriteChannelLine(File, "Translation", &P->Translation) &&
         (!HasKeys(&P->Translation) ||
          VKFrame_WriteText(P->Translation.Keys, P->Translation.Kind, Looped, File));
    if (!Ok) {
        ERRORLOG_ADD(64, nullptr);
        return 0;
    }
    return 1;
}

/* Stores a key list read from a file in its channel. */
static void Adopt(Path *P, PathChannel *C, TKArray *Keys, int32_t Kind, int Looped)
{
    // The channel owns its list: the old one is destroyed before the new one is taken over. The
    // kind comes from the list as read, and a looped list sets the path's looped flag, which
    // nothing here clears.
    TKArray_Destroy(&C->Keys);
    C->Keys = Keys;
    C->Kind = Kind;
    if (Looped)
        P->Flags |= PATH_LOOPED;
}

// Builds a path from a binary header word whose tag has already been consumed, creating it with
// the word's kinds and then replacing each flagged channel's list with the one read from the file.
static Path *ReadBinary(VFSFile *File, uint32_t Word)
{
    int32_t  RotationKind = (int32_t)((Word >> 2) & 0x7F), TranslationKind = (int32_t)((Word >> 9) & 0x7F);
    int32_t  Kind;
    int      Looped;
    TKArray *Keys;

    /* A channel with keys takes its kind from its list; the word's kind
       matters only for an empty channel. */
    if ((Word & PATH_WORD_ROTATION) && !QKFrame_KeySize(RotationKind))
        RotationKind = QKFRAME_LINEAR;
    if ((Word & PATH_WORD_TRANSLATION) && !VKFrame_KeySize(TranslationKind))
        TranslationKind = VKFRAME_LINEAR;
    Path *P = Path_CreateKinds(TranslationKind, RotationKind, 0);

    if (!P) {
        ERRORLOG_ADD(63, "path kinds");
        return nullptr;
    }
    if (Word & PATH_WORD_TRANSLATION) {
        if (!(Keys = VKFrame_ReadBinary(File, &Kind, &Looped))) {
            Path_Destroy(&P);
            return nullptr;
        }
        Adopt(P, &P->Translation, Keys, Kind, Looped);
    }
    if (Word & PATH_WORD_ROTATION) {
        if (!(Keys = QKFrame_ReadBinary(File, &Kind, &Looped))) {
            Path_Destroy(&P);
            return nullptr;
        }
        Adopt(P, &P->Rotation, Keys, Kind, Looped);
    }
    return P;
}

/* A line "Keyword a [b]"; Count numbers are parsed after the keyword. */
static int ReadKeywordLine(VFSFile *File, const char *Keyword, int32_t *Values, int Count)
{
    char        Line[PATH_LINE_MAX];
    const char *Cursor;

    // Reads one line of at most PATH_LINE_MAX bytes; it fails if the line does not start with the
    // keyword or holds fewer than Count integers, and entries of Values past Count are left
    // untouched. For example, "Rotation 1 3" with Count 2 gives Values of 1 and 3.
    if (!VFS_ReadLine(File, Line, sizeof(Line)) || !(Cursor = AnimScan_Keyword(Line, Keyword)))
        return 0;
    for (int I = 0; I < Count; I++)
        if (!AnimScan_Int(&Cursor, &Values[I]))
            return 0;
    return 1;
}

/* The channels of versions 241 and 242: the lines and the key lists. */
static int ReadChannels(VFSFile *File, Path *P, int WithKinds)
{
    // Values[1] is read only when WithKinds is set, which is true only for version 242; version
    // 241 leaves each channel with the kind the path was created with.
    int32_t  Values[2] = { 0, 0 }, Kind;
    int      Looped;
    TKArray *Keys;

    if (!ReadKeywordLine(File, "Rotation", Values, WithKinds ? 2 : 1)) {
        ERRORLOG_ADD(61, "Rotation");
        return 0;
    }
    // An unknown kind, one with no key size, is refused before it is stored, even for a channel
    // without keys.
    if (WithKinds && !QKFrame_KeySize(Values[1])) {
        ERRORLOG_ADD(63, "rotation kind");
        return 0;
    }
    if (WithKinds)
        P->Rotation.Kind = Values[1];
    // A nonzero flag means the key list follows directly after the line.
    if (Values[0]) {
        if (!(Keys = QKFrame_ReadText(File, &Kind, &Looped)))
            return 0;
        Adopt(P, &P->Rotation, Keys, Kind, Looped);
    }
    if (!ReadKeywordLine(File, "Translation", Values, WithKinds ? 2 : 1)) {
        ERRORLOG_ADD(61, "Translation");
        return 0;
    }
    if (WithKinds && !VKFrame_KeySize(Values[1])) {
        ERRORLOG_ADD(63, "translation kind");
        return 0;
    }
    if (WithKinds)
        P->Translation.Kind = Values[1];
    if (Values[0]) {
        if (!(Keys = VKFrame_ReadText(File, &Kind, &Looped)))
            return 0;
        Adopt(P, &P->Translation, Keys, Kind, Looped);
    }
    return 1;
}

/* Older channel records: the kinds their "InterpolationType" names. */
static int32_t OldKind(int Rotation, int32_t Code)
{
    // Any code not listed maps to -1, which ReadOldFields later refuses at KeyList. For example,
    // rotation code 2 gives QKFRAME_SPHERICAL and translation code 7 gives VKFRAME_HERMITE_ZERO.
    if (Rotation)
        return Code == 0 ? QKFRAME_LINEAR : Code == 2 ? QKFRAME_SPHERICAL : Code == 3 ? QKFRAME_SQUAD : -1;
    return Code == 0 ? VKFRAME_LINEAR : Code == 1 ? VKFRAME_HERMITE : Code == 7 ? VKFRAME_HERMITE_ZERO : -1;
}

static const char *OldTag(int Rotation, int32_t Kind)
{
    // Any rotation kind other than linear or spherical expects "QKFQ", and any translation kind
    // other than linear expects "VKFH".
    if (Rotation)
        return Kind == QKFRAME_LINEAR ? "QKFL" : Kind == QKFRAME_SPHERICAL ? "QKFS" : "QKFQ";
    return Kind == VKFRAME_LINEAR ? "VKFL" : "VKFH";
}

/* One key of a channel record: its time line, tag and value line. */
static int ReadOldKey(VFSFile *File, PathChannel *C, int Rotation)
{
    char        Line[128], Tag[4];
    const char *Cursor = Line;
    float       Time, Values[9];
    int32_t     Index;
    // Squad rotations and non-linear translations are wide: a rotation key carries 8 floats
    // instead of 4 and a translation key 9 instead of 3, and the value line may be up to 128 bytes
    // instead of 64.
    int         Wide = (C->Kind == QKFRAME_SQUAD && Rotation) || (C->Kind != VKFRAME_LINEAR && !Rotation);
    int         Count = Rotation ? (Wide ? 8 : 4) : (Wide ? 9 : 3);

    // The time line is read with a limit of 32 bytes; the tag after it has no line ending and is
    // read as four raw bytes.
    if (!VFS_ReadLine(File, Line, 32) || !AnimScan_Float(&Cursor, &Time)) {
        ERRORLOG_ADD(61, "key time");
        return 0;
    }
    if (!VFS_Read(File, Tag, 4) || memcmp(Tag, OldTag(Rotation, C->Kind), 4) != 0) {
        ERRORLOG_ADD(62, "key tag");
        return 0;
    }
    // The cursor is reset because the buffer is reused for the value line.
    Cursor = Line;
    if (!VFS_ReadLine(File, Line, Wide ? 128 : 64) || !AnimScan_Floats(&Cursor, Values, Count)) {
        ERRORLOG_ADD(61, "key value");
        return 0;
    }
    // Inserts a key at Time and gets back the index of its element, where the values are then
    // written.
    if (!TKArray_Insert(&C->Keys, Time, &Index)) {
        ERRORLOG_ADD(61, "key time");
        return 0;
    }
    /* Control points and tangents are computed again when the path is prepared. */
    memcpy((uint8_t *)TKArray_Element(C->Keys, Index) + 4, Values, Rotation ? 16 : 12);
    return 1;
}

// Reads exactly four lines, each one of InterpolationType, StartTime, EndTime or KeyList in any
// order, and fails on any other line. InterpolationType must come before KeyList, and the channel
// is accepted only if a KeyList line created its list, whose key count is returned through
// KeyCount.
static int ReadOldFields(VFSFile *File, PathChannel *C, int Rotation, int32_t *KeyCount)
{
    int Handled = 0;

    for (int Line = 0; Line < 4; Line++) {
        char        Text[PATH_LINE_MAX];
        const char *Cursor;
        float       Time;
        int32_t     Code;

        if (!VFS_ReadLine(File, Text, sizeof(Text))) {
            ERRORLOG_ADD(61, "channel");
            return 0;
        }
        if ((Cursor = AnimScan_Keyword(Text, "InterpolationType")) && AnimScan_Int(&Cursor, &Code)) {
            /* the key list is made for the type named before it: a later
               type would describe keys of another size than it holds */
            if (C->Keys) {
                ERRORLOG_ADD(63, "InterpolationType after KeyList");
                return 0;
            }
            C->Kind = OldKind(Rotation, Code);
        } else if (((Cursor = AnimScan_Keyword(Text, "StartTime")) || (Cursor = AnimScan_Keyword(Text, "EndTime"))) &&
                   AnimScan_Float(&Cursor, &Time)) {
            /* Replaced when the path is prepared. */
        } else if ((Cursor = AnimScan_Keyword(Text, "KeyList")) && AnimScan_Int(&Cursor, KeyCount)) {
            // KeyList is refused when no valid kind has been named and the kind is still -1, when
            // a list already exists, or when the count is negative.
            if (C->Kind < 0 || C->Keys || *KeyCount < 0) {
                ERRORLOG_ADD(63, "KeyList");
                return 0;
            }
            C->Keys = Rotation ? QKFrame_CreateList(C->Kind) : VKFrame_CreateList(C->Kind);
            if (!C->Keys)
                return 0;
        } else {
            ERRORLOG_ADD(63, "channel keyword");
            return 0;
        }
        Handled++;
    }
    if (Handled < 4 || !C->Keys) {
        ERRORLOG_ADD(63, "channel");
        return 0;
    }
    return 1;
}

// A channel record is "CHNL", a version line, then the fields and the keys. A version below 240 is
// accepted as a channel with no body, leaving the channel as it was.
static int ReadOldChannel(VFSFile *File, PathChannel *C, int Rotation)
{
    char    Tag[4];
    int32_t Version, Count = 0;

    if (!VFS_Read(File, Tag, 4) || memcmp(Tag, "CHNL", 4) != 0) {
        ERRORLOG_ADD(62, "CHNL");
        return 0;
    }
    if (!AnimIO_ReadVersion(File, 32, &Version)) {
        ERRORLOG_ADD(61, "channel version");
        return 0;
    }
    if (Version < PATH_VERSION_OLD)
        return 1;
    // Starting at -1 makes a record without a valid InterpolationType fail at its KeyList line.
    C->Kind = -1;
    if (!ReadOldFields(File, C, Rotation, &Count))
        return 0;
    for (int32_t I = 0; I < Count; I++)
        if (!ReadOldKey(File, C, Rotation))
            return 0;
    return 1;
}

// The version 240 body: a "Looped" line, where only the value 1 sets the looped flag, then a
// "Rotation" and a "Translation" line, each followed by a channel record only when its value is
// nonzero.
static int ReadOld(VFSFile *File, Path *P)
{
    int32_t Value;

    if (!ReadKeywordLine(File, "Looped", &Value, 1)) {
        ERRORLOG_ADD(61, "Looped");
        return 0;
    }
    if (Value == 1)
        P->Flags |= PATH_LOOPED;
    if (!ReadKeywordLine(File, "Rotation", &Value, 1)) {
        ERRORLOG_ADD(61, "Rotation");
        return 0;
    }
    if (Value && !ReadOldChannel(File, &P->Rotation, 1))
        return 0;
    if (!ReadKeywordLine(File, "Translation", &Value, 1)) {
        ERRORLOG_ADD(61, "Translation");
        return 0;
    }
    if (Value && !ReadOldChannel(File, &P->Translation, 0))
        return 0;
    return 1;
}

// Reads the text form after Path_Read has consumed its "PATH" tag; versions outside 240 to 242 are
// refused.
static Path *ReadText(VFSFile *File)
{
    int32_t Version;
    int     Ok;
    Path   *P;

    if (!AnimIO_ReadVersion(File, PATH_LINE_MAX, &Version)) {
        ERRORLOG_ADD(61, "version");
        return nullptr;
    }
    if (Version < PATH_VERSION_OLD || Version > PATH_VERSION) {
        ERRORLOG_ADD(63, "version");
        return nullptr;
    }
    // Both channels start linear; version 242 sets the kinds from its channel lines, while 241
    // keeps these and 240 takes them from the channel records.
    P = Path_CreateKinds(VKFRAME_LINEAR, QKFRAME_LINEAR, 0);
    if (!P)
        return nullptr;
    Ok = (Version == PATH_VERSION_OLD) ? ReadOld(File, P) : ReadChannels(File, P, Version == PATH_VERSION);
    if (!Ok)
        Path_Destroy(&P);
    return P;
}

// The first four bytes choose the form: the bytes "PATH" select the text reader, and a word whose
// upper sixteen bits match the binary tag selects the binary reader, with the word's lower bits as
// flags and kinds.
Path *Path_Read(VFSFile *File)
{
    uint32_t Word;
    Path    *P;

    if (!VFS_Read(File, &Word, 4)) {
        ERRORLOG_ADD(61, "path tag");
        return nullptr;
    }
    if (memcmp(&Word, "PATH", 4) == 0)
        P = ReadText(File);
    else if ((Word & 0xFFFF0000u) == PATH_WORD_TAG)
        P = ReadBinary(File, Word);
    else {
        ERRORLOG_ADD(63, "path tag");
        return nullptr;
    }
    // Every path read is marked as needing preparation, so the writers prepare it before writing
    // it back.
    if (P)
        P->Flags |= PATH_NEEDS_PREPARING;
    return P;
}
