/*
 * tkevents.cpp - event lists and their "TKEV" text and "TKEB" binary forms.
 */
#include "Actor/TKEvents.h"

#include "Actor/AnimIO.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <string.h>

// Keeps a time-ordered list of event strings: a TKArray of keys, each holding a time and the byte
// offset of its string in one shared text block. It reads and writes that list in a line-based
// "TKEV" form and a raw "TKEB" form. Insert and Delete keep the block and the offsets in step by
// shifting the text behind the edited key and adjusting every later offset. A caller walks a time
// window with IterStart and then repeated IterNext, and any insert or delete ends that walk. Both
// readers refuse a list whose keys and text fail IsConsistent.
#define ERRORLOG_SOURCE "Actor/tkevents"

// Held in IterEnd to mean no walk is under way; IterNext returns nothing while it is there, and
// Create, Insert, Delete and Read all set it.
#define NO_ITERATION    -9.9e34f

// Text holds TextSize bytes, the keys' NUL-ended strings in key order, and is null while there is
// no text; IterIndex is the key IterNext last returned, or the one before the first it will
// return.
struct TKEvents {
    TKArray *Keys;
    int32_t  TextSize;
    char    *Text;
    float    IterEnd;
    int32_t  IterIndex;
};

static TKEventKey *Key(TKEvents *Events, int32_t Index)
{
    return (TKEventKey *)TKArray_Element(Events->Keys, Index);
}

static const TKEventKey *ConstKey(const TKEvents *Events, int32_t Index)
{
    return (const TKEventKey *)TKArray_ConstElement(Events->Keys, Index);
}

TKEvents *TKEvents_Create(void)
{
    TKEvents *Events = (TKEvents *)Ram_AllocateClear(sizeof(TKEvents));

    if (!Events) {
        ERRORLOG_ADD(83, nullptr);
        return nullptr;
    }
    Events->Keys = TKArray_Create(sizeof(TKEventKey));
    if (!Events->Keys) {
        Ram_Free(Events);
        ERRORLOG_ADD(83, nullptr);
        return nullptr;
    }
    Events->IterEnd = NO_ITERATION;
    return Events;
}

void TKEvents_Destroy(TKEvents **Place)
{
    if (!Place || !*Place)
        return;
    TKArray_Destroy(&(*Place)->Keys);
    Ram_Free((*Place)->Text);
    Ram_Free(*Place);
    *Place = nullptr;
}

int32_t TKEvents_Count(const TKEvents *Events)
{
    return Events ? TKArray_Count(Events->Keys) : 0;
}

int TKEvents_GetEvent(const TKEvents *Events, int32_t Index, float *Time, const char **String)
{
    if (!Events || Index < 0 || Index >= TKArray_Count(Events->Keys))
        return 0;
    *Time   = ConstKey(Events, Index)->Time;
    *String = Events->Text + ConstKey(Events, Index)->Offset;
    return 1;
}

int TKEvents_Insert(TKEvents *Events, float Time, const char *String)
{
    int32_t Index, Count, At;
    // Length counts the terminating NUL, which is copied into the block too.
    size_t  Length = strlen(String) + 1;

    // Written as a subtraction from INT32_MAX so the check itself cannot overflow, since TextSize
    // and the offsets are int32_t.
    if (Length > (size_t)(INT32_MAX - Events->TextSize)) {
        ERRORLOG_ADD(85, "text too large");
        return 0;
    }
    // Places the key by time and reports its index; the key's Offset is set only below, once the
    // text has room.
    if (!TKArray_Insert(&Events->Keys, Time, &Index)) {
        ERRORLOG_ADD(86, nullptr);
        return 0;
    }
    char *Text = (char *)Ram_Reallocate(Events->Text, (size_t)Events->TextSize + Length);
    if (!Text) {
        // Takes the new key back out so keys and text still agree after a failed grow.
        TKArray_Remove(&Events->Keys, Index);
        ERRORLOG_ADD(85, nullptr);
        return 0;
    }
    Events->Text = Text;
    Count = TKArray_Count(Events->Keys);
    // The new string goes where the following key's string starts, or at the block's end when the
    // key is last. Example: text "a\0bc\0" with offsets 0 and 2, inserting "xy" between them: At
    // is 2, "bc\0" moves to 5, "xy\0" fills 2 to 4, TextSize becomes 8 and the later offset
    // becomes 5.
    At    = (Index + 1 < Count) ? Key(Events, Index + 1)->Offset : Events->TextSize;
    memmove(Text + At + Length, Text + At, (size_t)(Events->TextSize - At));
    memcpy(Text + At, String, Length);
    Events->TextSize += (int32_t)Length;
    Key(Events, Index)->Offset = At;
    for (int32_t I = Index + 1; I < Count; I++)
        Key(Events, I)->Offset += (int32_t)Length;
    Events->IterEnd = NO_ITERATION;
    return 1;
}

int TKEvents_Delete(TKEvents *Events, float Time)
{
    int32_t Index = TKArray_Find(Events->Keys, Time);
    int32_t Count = TKArray_Count(Events->Keys);

    // Refuses the key TKArray_Find returns when it lies more than TKARRAY_TIME_EPSILON before
    // Time, and when no key is found; nothing changes then.
    if (Index < 0 || Time - TKARRAY_TIME_EPSILON > TKArray_Time(Events->Keys, Index)) {
        ERRORLOG_ADD(84, nullptr);
        return 0;
    }
    int32_t At     = Key(Events, Index)->Offset;
    // The length comes from the string's own NUL, not from the next key's offset.
    int32_t Length = (int32_t)strlen(Events->Text + At) + 1;
    // Pulls everything after the string down over it; every later offset then drops by the same
    // Length.
    memmove(Events->Text + At, Events->Text + At + Length, (size_t)(Events->TextSize - At - Length));
    Events->TextSize -= Length;
    for (int32_t I = Index + 1; I < Count; I++)
        Key(Events, I)->Offset -= Length;
    // An empty block is freed, so Text goes back to null along with TextSize 0.
    if (Events->TextSize == 0) {
        Ram_Free(Events->Text);
        Events->Text = nullptr;
    } else {
        // A failed shrink keeps the larger block, which still works because TextSize, not the
        // allocation, bounds every use.
        char *Smaller = (char *)Ram_Reallocate(Events->Text, (size_t)Events->TextSize);
        if (Smaller)
            Events->Text = Smaller;
    }
    // The key is removed last because its Offset was needed above.
    TKArray_Remove(&Events->Keys, Index);
    Events->IterEnd = NO_ITERATION;
    return 1;
}

int TKEvents_Extents(const TKEvents *Events, float *First, float *Last)
{
    // The keys are ordered by time, so the first and last bound the list; with no keys or a null
    // list nothing is written and 0 comes back.
    int32_t Count = TKEvents_Count(Events);

    if (Count == 0)
        return 0;
    *First = TKArray_Time(Events->Keys, 0);
    *Last  = TKArray_Time(Events->Keys, Count - 1);
    return 1;
}

void TKEvents_IterStart(TKEvents *Events, float StartTime, float EndTime)
{
    // Starts from the requested time less the epsilon and walks back over every key at or after
    // that point, leaving IterIndex on an earlier key or -1.
    float   Start = StartTime - TKARRAY_TIME_EPSILON;
    int32_t Index = TKArray_Find(Events->Keys, Start);

    while (Index >= 0 && !(Start > TKArray_Time(Events->Keys, Index)))
        Index--;
    Events->IterEnd   = EndTime;
    Events->IterIndex = Index;
}

int TKEvents_IterNext(TKEvents *Events, float *Time, const char **String)
{
    // Each call advances one key and stops at the first key not more than epsilon before IterEnd.
    // Example: with IterIndex on a key at 1 and IterEnd 3, a key at 2 is returned, but a key at 3
    // is not, as 3 plus epsilon is not below 3.
    if (Events->IterEnd != NO_ITERATION && Events->IterIndex + 1 < TKArray_Count(Events->Keys)) {
        const TKEventKey *Next = Key(Events, Events->IterIndex + 1);
        if (Next->Time + TKARRAY_TIME_EPSILON < Events->IterEnd) {
            Events->IterIndex++;
            *Time   = Next->Time;
            *String = Events->Text + Next->Offset;
            return 1;
        }
    }
    *Time   = 0.0f;
    *String = nullptr;
    return 0;
}

/*
 * The text block must be the strings of the keys one after another, in
 * key order, each ending in its NUL, and nothing else: every later edit
 * moves text by the keys' offsets, so offsets that disagree with the text
 * would send it outside the block.
 */
static int IsConsistent(const TKEvents *Events)
{
    // At is where the next string must start; each pass moves it one past the NUL just found.
    int32_t Count = TKArray_Count(Events->Keys), At = 0;

    if (!TKArray_IsOrdered(Events->Keys))
        return 0;
    for (int32_t I = 0; I < Count; I++) {
        // At below TextSize guarantees memchr gets at least one byte to search.
        if (ConstKey(Events, I)->Offset != At || At >= Events->TextSize)
            return 0;
        const void *End = memchr(Events->Text + At, '\0', (size_t)(Events->TextSize - At));
        if (!End)
            return 0;
        At = (int32_t)((const char *)End - Events->Text) + 1;
    }
    return At == Events->TextSize;
}

/* A line "Keyword N": the number, or 0 when the line is not that. */
static int ReadCount(VFSFile *File, const char *Keyword, int32_t *Value)
{
    char        Line[256];
    const char *Cursor;

    if (!VFS_ReadLine(File, Line, sizeof(Line)))
        return 0;
    Cursor = AnimScan_Keyword(Line, Keyword);
    return Cursor && AnimScan_Int(&Cursor, Value);
}

static int ReadEventText(TKEvents *Events, VFSFile *File)
{
    int32_t Version, TextSize, Count, Left = 0, At = 0;

    if (!AnimIO_ReadVersion(File, 32, &Version) || Version != ANIM_VERSION)
        return 0;
    // The size limit matches the one TKEvents_WriteText enforces before writing.
    if (!ReadCount(File, "DataSize", &TextSize) || TextSize < 0 || TextSize >= TKEVENTS_TEXT_MAX)
        return 0;
    /* Each event takes two lines of at least a character and a line feed. */
    if (!ReadCount(File, "TimeKeys", &Count) || Count < 0 || !AnimIO_Remaining(File, &Left) ||
        Count > Left / 4)
        return 0;
    for (int32_t I = 0; I < Count; I++) {
        char        Line[64], String[TKEVENTS_TEXT_MAX + 4];
        const char *Cursor = Line;
        float       Time;
        int32_t     Offset;

        // Each event is a line "time offset" followed by its string on the next line, the pair
        // WriteEventLines writes.
        if (!VFS_ReadLine(File, Line, sizeof(Line)) || !AnimScan_Float(&Cursor, &Time) ||
            !AnimScan_Int(&Cursor, &Offset) || !VFS_ReadLine(File, String, sizeof(String)))
            return 0;
        AnimScan_StripLine(String);
        // The stated offset must be where the earlier strings end, and the string must fit in what
        // DataSize has left, so the rebuilt block cannot outgrow the declared size.
        if (Offset != At || strlen(String) + 1 > (size_t)(TextSize - At))
            return 0;
        // Insert, not the file's offset, decides where the string lands; the offset is only
        // checked.
        if (!TKEvents_Insert(Events, Time, String))
            return 0;
        At += (int32_t)strlen(String) + 1;
    }
    // The strings must add up to exactly DataSize.
    return At == TextSize && IsConsistent(Events);
}

static int ReadEventBinary(TKEvents *Events, VFSFile *File)
{
    int32_t Version, TextSize, Left = 0;

    if (!AnimIO_ReadInt(File, &Version))
        return 0;
    if (Version != ANIM_VERSION) {
        ERRORLOG_ADD(-1, "version");
        return 0;
    }
    // The declared text cannot exceed the bytes left in the file, which bounds the allocation
    // below.
    if (!AnimIO_ReadInt(File, &TextSize) || TextSize < 0 || !AnimIO_Remaining(File, &Left) ||
        TextSize > Left)
        return 0;
    if (TextSize > 0) {
        Events->Text = (char *)Ram_Allocate((size_t)TextSize);
        if (!Events->Text) {
            ERRORLOG_ADD(83, nullptr);
            return 0;
        }
        Events->TextSize = TextSize;
        if (!VFS_Read(File, Events->Text, TextSize))
            return 0;
    }
    // Replaces the empty key array Create made with the one stored in the file.
    TKArray_Destroy(&Events->Keys);
    Events->Keys = TKArray_Read(File);
    // An array of another element size, or offsets that do not match the text just read, fails the
    // read.
    return Events->Keys && TKArray_ElementSize(Events->Keys) == (int32_t)sizeof(TKEventKey) &&
           IsConsistent(Events);
}

TKEvents *TKEvents_Read(VFSFile *File)
{
    char      Tag[4];
    TKEvents *Events;
    int       Read = 0;

    if (!VFS_Read(File, Tag, 4)) {
        ERRORLOG_ADD(87, "tag");
        return nullptr;
    }
    // Afterwards only the fourth tag byte is looked at: 'V' picks the text form, anything else the
    // binary one.
    if (memcmp(Tag, "TKEV", 4) != 0 && memcmp(Tag, "TKEB", 4) != 0) {
        ERRORLOG_ADD(87, "unknown tag");
        return nullptr;
    }
    Events = TKEvents_Create();
    if (!Events) {
        ERRORLOG_ADD(83, nullptr);
        return nullptr;
    }
    Read = (Tag[3] == 'V') ? ReadEventText(Events, File) : ReadEventBinary(Events, File);
    if (!Read) {
        // Destroy frees whatever a partial read left in the list, text and keys alike.
        TKEvents_Destroy(&Events);
        ERRORLOG_ADD(87, nullptr);
        return nullptr;
    }
    Events->IterEnd = NO_ITERATION;
    return Events;
}

/* A string with a line break would come back as two lines. */
static int WriteEventLines(const TKEvents *Events, VFSFile *File, int32_t Index)
{
    const TKEventKey *Event  = ConstKey(Events, Index);
    const char       *String = Events->Text + Event->Offset;
    AnimLine          Line;

    if (strpbrk(String, "\r\n"))
        return 0;
    AnimLine_Start(&Line);
    AnimLine_Float(&Line, Event->Time);
    AnimLine_Text(&Line, " ");
    AnimLine_Int(&Line, Event->Offset);
    AnimLine_Text(&Line, "\n");
    AnimLine_Text(&Line, String);
    AnimLine_Text(&Line, "\n");
    return AnimLine_Write(&Line, File);
}

int TKEvents_WriteText(const TKEvents *Events, VFSFile *File)
{
    int32_t Count = TKEvents_Count(Events);

    /* the reader takes less text than this; more would not read back */
    if (Events->TextSize >= TKEVENTS_TEXT_MAX) {
        ERRORLOG_ADD(88, "too much event text for the text form");
        return 0;
    }
    if (!VFS_Write(File, "TKEV", 4) || !AnimIO_WriteVersion(File, ANIM_VERSION) ||
        !AnimLine_WriteKeywordInt(File, "DataSize", Events->TextSize) || !AnimLine_WriteKeywordInt(File, "TimeKeys", Count)) {
        ERRORLOG_ADD(88, nullptr);
        return 0;
    }
    // Keys go out in array order, so the offsets rise from 0 exactly as ReadEventText checks them.
    for (int32_t I = 0; I < Count; I++)
        if (!WriteEventLines(Events, File, I)) {
            ERRORLOG_ADD(88, nullptr);
            return 0;
        }
    return 1;
}

int TKEvents_WriteBinary(const TKEvents *Events, VFSFile *File)
{
    // Tag, version, text size, raw text, then the key array, the order ReadEventBinary reads them
    // back; unlike the text form, no size limit applies.
    if (!VFS_Write(File, "TKEB", 4) || !AnimIO_WriteInt(File, ANIM_VERSION) ||
        !AnimIO_WriteInt(File, Events->TextSize) || !VFS_Write(File, Events->Text, Events->TextSize) ||
        !TKArray_Write(Events->Keys, File)) {
        ERRORLOG_ADD(88, nullptr);
        return 0;
    }
    return 1;
}
