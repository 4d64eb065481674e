/*
 * motionfile.cpp - the "MOTN" text and "MTNB" binary forms of motions.
 */
#include "Actor/MotionRecord.h"

#include "Actor/AnimIO.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <string.h>

// Writes a leaf or empty motion in a "MOTN" text form or an "MTNB" binary form, and reads either
// form back into a new motion. Compounds are refused in both writers. Both forms give the name,
// the names flag and, for a leaf, the path count, name checksum, an optional event block, an
// optional name block and then the paths. Reading picks the form from the tag, fills the motion
// section by section, and checks through IsConsistent that the names agree with the paths before
// the motion is returned.
#define ERRORLOG_SOURCE "Actor/motion"

#define MOTION_LINE_MAX     256
/* "NameID " and the line feed must fit the reader's line with the name. */
#define MOTION_TEXT_NAME_MAX (MOTION_LINE_MAX - 10)
#define MOTION_NAME_MAX     0xFFFF      /* with its NUL, in the binary word */
#define MOTION_FLAG_EVENTS  1
#define MOTION_FLAG_NAMES   2
// The number of keyword lines ReadText must handle before the text form counts as complete; NameID
// is not among them.
#define MOTION_KEYWORDS     6

static int WriteTextHead(const Motion *M, VFSFile *File)
{
    // A missing name is written as a bare "NameID " line, and the reader takes that back as no
    // name.
    const char *Name = M->Name ? M->Name : "";
    AnimLine    Line;

    /* A name that breaks or overruns its line would not read back. */
    if (strpbrk(Name, "\r\n") || strlen(Name) > MOTION_TEXT_NAME_MAX)
        return 0;
    AnimLine_Start(&Line);
    AnimLine_Text(&Line, "NameID ");
    AnimLine_Text(&Line, Name);
    AnimLine_Text(&Line, "\n");
    // Text layout: the tag, the version, the NameID line and MaintainNames; a leaf then adds the
    // lines from WriteTextLeaf.
    return VFS_Write(File, "MOTN", 4) && AnimIO_WriteVersion(File, ANIM_VERSION) && AnimLine_Write(&Line, File) &&
           AnimLine_WriteKeywordInt(File, "MaintainNames", M->MaintainNames);
}

static int WriteTextLeaf(const Motion *M, VFSFile *File)
{
    // The order is PathCount, NameChecksum, Events with its block, NameArray with its block, and
    // PathArray with its paths. The checksum goes out as int32 and is read back as uint32 with the
    // same bits.
    int Ok = AnimLine_WriteKeywordInt(File, "PathCount", M->Count) &&
             AnimLine_WriteKeywordInt(File, "NameChecksum", (int32_t)M->NameChecksum) &&
             AnimLine_WriteKeywordInt(File, "Events", M->Events ? 1 : 0) &&
             (!M->Events || TKEvents_WriteText(M->Events, File)) &&
             AnimLine_WriteKeywordInt(File, "NameArray", M->Names ? 1 : 0) &&
             (!M->Names || StrBlock_WriteText(M->Names, File)) && AnimLine_WriteKeywordInt(File, "PathArray", M->Count);
    for (int32_t I = 0; Ok && I < M->Count; I++)
        Ok = Path_WriteText(M->Paths[I], File);
    return Ok;
}

int Motion_WriteText(const Motion *M, VFSFile *File)
{
    // An empty motion is written with its head only.
    if (M->Kind == MOTION_COMPOUND || !WriteTextHead(M, File) ||
        (M->Kind == MOTION_LEAF && !WriteTextLeaf(M, File))) {
        ERRORLOG_ADD(72, nullptr);
        return 0;
    }
    return 1;
}

int Motion_WriteBinary(const Motion *M, VFSFile *File)
{
    size_t  NameLength = M->Name ? strlen(M->Name) + 1 : 0;
    int32_t Flags      = (M->Events ? MOTION_FLAG_EVENTS : 0) | (M->Names ? MOTION_FLAG_NAMES : 0);
    int     Ok;

    if (M->Kind == MOTION_COMPOUND || NameLength > MOTION_NAME_MAX) {
        ERRORLOG_ADD(72, nullptr);
        return 0;
    }
    // The header word holds the name length including its NUL in bits 0 to 15 (0 for no name),
    // MaintainNames in bit 16 and the kind from bit 24. A name "Run" with names kept gives 0x10004
    // in the low 17 bits.
    Ok = VFS_Write(File, "MTNB", 4) && AnimIO_WriteInt(File, ANIM_VERSION) &&
         AnimIO_WriteInt(File, (int32_t)((uint32_t)NameLength | ((uint32_t)M->MaintainNames << 16) |
                                         ((uint32_t)M->Kind << 24))) &&
         VFS_Write(File, M->Name, (int32_t)NameLength);
    // The flags tell the reader which optional blocks follow the three leaf words.
    if (Ok && M->Kind == MOTION_LEAF) {
        Ok = AnimIO_WriteInt(File, M->Count) && AnimIO_WriteInt(File, (int32_t)M->NameChecksum) &&
             AnimIO_WriteInt(File, Flags) && (!M->Events || TKEvents_WriteBinary(M->Events, File)) &&
             (!M->Names || StrBlock_WriteBinary(M->Names, File));
        for (int32_t I = 0; Ok && I < M->Count; I++)
            Ok = Path_WriteBinary(M->Paths[I], File);
    }
    if (!Ok) {
        ERRORLOG_ADD(72, nullptr);
        return 0;
    }
    return 1;
}

/* Paths, names and counts must agree before anyone indexes by them. */
static int IsConsistent(Motion *M)
{
    // The name block must hold exactly one entry per path.
    if (M->Names && StrBlock_Count(M->Names) != M->Count)
        return 0;
    // A motion that keeps names but has no block is accepted only without paths, and then it gets
    // an empty block so that later Motion_AddPath calls stay aligned.
    if (M->MaintainNames && !M->Names) {
        if (M->Count > 0)
            return 0;
        M->Names = StrBlock_Create();
        return M->Names != nullptr;
    }
    // A name block that arrives while names are off is dropped.
    if (!M->MaintainNames)
        StrBlock_Destroy(&M->Names);
    return 1;
}

static int ReadPaths(Motion *M, VFSFile *File, int32_t Count)
{
    int32_t Left = 0;

    /* Every path takes at least its four-byte word. */
    if (Count < 0 || !AnimIO_Remaining(File, &Left) || Count > Left / 4 || M->Paths)
        return 0;
    if (Count == 0)
        return 1;
    // The count was first checked against the bytes that remain, at least four per path, so a
    // corrupt count cannot cause a huge allocation. A second PathArray is refused because Paths is
    // already set.
    M->Paths = (Path **)Ram_AllocateClear(sizeof(Path *) * (size_t)Count);
    if (!M->Paths) {
        ERRORLOG_ADD(65, nullptr);
        return 0;
    }
    // Count advances only after each successful read, so on failure it covers exactly the paths to
    // free.
    for (M->Count = 0; M->Count < Count; M->Count++)
        if (!(M->Paths[M->Count] = Path_Read(File)))
            return 0;
    return 1;
}

/* One keyword line of the text form; 0 on a failure, else 1 with Counted
   raised when the keyword counts towards the six. */
static int ReadTextLine(Motion *M, VFSFile *File, int32_t *PathCount, int *Counted, int *SawPaths)
{
    char        Line[MOTION_LINE_MAX];
    const char *Cursor;
    int32_t     Value;

    if (!VFS_ReadLine(File, Line, sizeof(Line)))
        return 0;
    // The name follows a single space; an empty name leaves the motion unnamed.
    if ((Cursor = AnimScan_Keyword(Line, "NameID"))) {
        AnimScan_StripLine(Line);
        if (*Cursor == ' ' && Cursor[1] && !Motion_SetName(M, Cursor + 1))
            return 0;
        return 1;
    }
    static const char *const Keywords[] = { "MaintainNames", "PathCount", "NameChecksum", "Events", "NameArray",
                                            "PathArray" };
    // Lines with no known keyword are skipped without counting. A repeated keyword counts again,
    // except that a second Events or NameArray section fails.
    for (int K = 0; K < MOTION_KEYWORDS; K++) {
        if (!(Cursor = AnimScan_Keyword(Line, Keywords[K])))
            continue;
        if (!AnimScan_Int(&Cursor, &Value))
            return 0;
        int Done = 1;
        switch (K) {
        case 0: M->MaintainNames = Value ? 1 : 0; break;
        case 1: *PathCount = Value; break;
        case 2: M->NameChecksum = (uint32_t)Value; break;
        // A 0 value means the section is absent; a nonzero value reads the block that follows the
        // line.
        case 3: Done = !Value || (!M->Events && (M->Events = TKEvents_Read(File)) != nullptr); break;
        case 4: Done = !Value || (!M->Names && (M->Names = StrBlock_Read(File)) != nullptr); break;
        default: *SawPaths = 1; Done = ReadPaths(M, File, Value); break;
        }
        /* A keyword whose section failed is not handled. */
        *Counted += Done;
        return Done;
    }
    return 1;
}

static int ReadText(Motion *M, VFSFile *File)
{
    int32_t Version, PathCount = -1;
    int     Counted = 0, SawPaths = 0;

    if (!AnimIO_ReadVersion(File, MOTION_LINE_MAX, &Version)) {
        ERRORLOG_ADD(71, "version");
        return 0;
    }
    M->Kind = MOTION_LEAF;
    // A file older than ANIM_VERSION is accepted as an empty leaf with nothing more read.
    if (Version < ANIM_VERSION)
        return 1;
    while (Counted < MOTION_KEYWORDS) {
        if (!ReadTextLine(M, File, &PathCount, &Counted, &SawPaths)) {
            ERRORLOG_ADD(71, nullptr);
            if (Counted < MOTION_KEYWORDS)
                ERRORLOG_ADD(73, "incomplete");
            return 0;
        }
    }
    // The path section must have been read, and its count must match both PathCount and the name
    // block.
    if (!SawPaths || PathCount != M->Count || !IsConsistent(M)) {
        ERRORLOG_ADD(73, "paths and names disagree");
        return 0;
    }
    return 1;
}

static int ReadBinaryLeaf(Motion *M, VFSFile *File)
{
    int32_t Count, Checksum, Flags;

    if (!AnimIO_ReadInt(File, &Count) || !AnimIO_ReadInt(File, &Checksum) || !AnimIO_ReadInt(File, &Flags))
        return 0;
    // The blocks are read in the order Motion_WriteBinary writes them.
    M->NameChecksum = (uint32_t)Checksum;
    if ((Flags & MOTION_FLAG_EVENTS) && !(M->Events = TKEvents_Read(File)))
        return 0;
    if ((Flags & MOTION_FLAG_NAMES) && !(M->Names = StrBlock_Read(File)))
        return 0;
    return ReadPaths(M, File, Count) && IsConsistent(M);
}

// The binary form accepts only the current version, while the text form also accepts older ones.
static int ReadBinary(Motion *M, VFSFile *File)
{
    int32_t  Version, Left = 0;
    uint32_t Word, NameLength, Kind;

    if (!AnimIO_ReadInt(File, &Version) || Version != ANIM_VERSION || !AnimIO_ReadInt(File, (int32_t *)&Word) ||
        !AnimIO_Remaining(File, &Left))
        return 0;
    NameLength       = Word & 0xFFFF;
    Kind             = Word >> 24;
    M->MaintainNames = (Word >> 16) & 1;
    // The name length is checked against the remaining bytes before anything is allocated.
    if (NameLength > (uint32_t)Left)
        return 0;
    if (NameLength > 0) {
        if (!(M->Name = (char *)Ram_Allocate(NameLength))) {
            ERRORLOG_ADD(65, nullptr);
            return 0;
        }
        // A name whose last byte is not NUL is rejected.
        if (!VFS_Read(File, M->Name, (int32_t)NameLength) || M->Name[NameLength - 1] != '\0')
            return 0;
    }
    // Compound data is refused; any other kind except a leaf ends with the name alone.
    if (Kind == MOTION_COMPOUND)
        return 0;
    if (Kind != MOTION_LEAF)
        return 1;
    M->Kind = MOTION_LEAF;
    return ReadBinaryLeaf(M, File);
}

Motion *Motion_Read(VFSFile *File)
{
    char    Tag[4];
    Motion *M;
    int     Text;

    if (!VFS_Read(File, Tag, 4) || (memcmp(Tag, "MOTN", 4) != 0 && memcmp(Tag, "MTNB", 4) != 0)) {
        ERRORLOG_ADD(73, "tag");
        return nullptr;
    }
    // The second tag byte is 'O' only in "MOTN".
    Text = Tag[1] == 'O';
    // The motion starts without names, and MaintainNames then comes from the file.
    if (!(M = Motion_Create(0)))
        return nullptr;
    if (Text ? !ReadText(M, File) : !ReadBinary(M, File)) {
        if (!Text)
            ERRORLOG_ADD(71, nullptr);
        /* Paths read so far belong to the motion; the count says how many. */
        if (M->Kind != MOTION_LEAF)
            M->Count = 0;
        Motion_Destroy(&M);
        return nullptr;
    }
    return M;
}
