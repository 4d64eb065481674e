/*
 * vkframe.cpp - translation key lists and their file forms.
 */
#include "Actor/VKFrame.h"

#include "Actor/KeyList.h"
#include "Support/ErrorLog.h"

#include <string.h>

// Builds, evaluates and stores lists of timed three-component keys: plain keys for linear motion,
// or larger keys carrying In and Out tangents for Hermite curves. Keys are inserted or read into a
// TKArray, then VKFrame_Prepare fills the tangents, computed from neighbours or zeroed, before
// VKFrame_Interpolate blends two keys at a fraction U. The KeyList helpers write and read the
// shared header and times while this file handles each key's vector, and both readers run Prepare
// themselves through Finish.
#define ERRORLOG_SOURCE "Actor/vkframe"

// Both Hermite kinds share one key layout; 0 marks an unknown kind and makes VKFrame_CreateList
// fail.
int32_t VKFrame_KeySize(int32_t Kind)
{
    switch (Kind) {
    case VKFRAME_LINEAR:       return (int32_t)sizeof(VKFrameKey);
    case VKFRAME_HERMITE:
    case VKFRAME_HERMITE_ZERO: return (int32_t)sizeof(VKFrameHermiteKey);
    default:                   return 0;
    }
}

TKArray *VKFrame_CreateList(int32_t Kind)
{
    int32_t Size = VKFrame_KeySize(Kind);

    if (!Size) {
        ERRORLOG_ADD(-1, "translation kind");
        return nullptr;
    }
    return TKArray_Create(Size);
}

// The vector lies 4 bytes into every key, plain and Hermite alike, so one accessor serves all
// kinds.
Vec3 *VKFrame_Value(TKArray *Keys, int32_t Index)
{
    return (Vec3 *)((uint8_t *)TKArray_Element(Keys, Index) + 4);
}

static const Vec3 *Value(const TKArray *Keys, int32_t Index)
{
    return (const Vec3 *)((const uint8_t *)TKArray_ConstElement(Keys, Index) + 4);
}

static VKFrameHermiteKey *Hermite(TKArray *Keys, int32_t Index)
{
    return (VKFrameHermiteKey *)TKArray_Element(Keys, Index);
}

int VKFrame_Insert(TKArray **Keys, float Time, const Vec3 *V, int32_t *Index)
{
    int32_t At;

    // Only the value is set here; a Hermite key's tangents are filled when VKFrame_Prepare runs.
    if (!TKArray_Insert(Keys, Time, &At)) {
        ERRORLOG_ADD(79, nullptr);
        return 0;
    }
    *VKFrame_Value(*Keys, At) = *V;
    if (Index)
        *Index = At;
    return 1;
}

static void ComputeTangents(TKArray *Keys, int Looped)
{
    int32_t Count = TKArray_Count(Keys);
    // A loop of fewer than three keys is treated as open, since with two keys the wrapped
    // neighbour of each end would be the key itself.
    int     Wraps = Looped && Count >= 3;

    for (int32_t I = 0; I < Count; I++) {
        VKFrameHermiteKey *Key = Hermite(Keys, I);
        int32_t            Previous = I - 1, Next = I + 1;
        float              PreviousTime, NextTime;
        Vec3               D;

        if (!Wraps && (I == 0 || I == Count - 1)) {
            /* Open ends follow the neighbouring span; a lone key stays still. */
            if (Count < 2)
                Vec3_Clear(&D);
            else if (I == 0)
                Vec3_Subtract(Value(Keys, 1), Value(Keys, 0), &D);
            else
                Vec3_Subtract(Value(Keys, Count - 1), Value(Keys, Count - 2), &D);
            Key->In = Key->Out = D;
            continue;
        }
        PreviousTime = (I > 0) ? TKArray_Time(Keys, Previous) : 0.0f;
        NextTime     = (I < Count - 1) ? TKArray_Time(Keys, Next) : 0.0f;
        // The wrap treats the first and last keys as one point: key 0 takes key Count-2 as its
        // predecessor, placed one last-span earlier, and the last key takes key 1, one first-span
        // later.
        if (I == 0) {
            Previous     = Count - 2;
            PreviousTime = Key->Time - (TKArray_Time(Keys, Count - 1) - TKArray_Time(Keys, Count - 2));
        }
        if (I == Count - 1) {
            Next     = 1;
            NextTime = TKArray_Time(Keys, 1) - TKArray_Time(Keys, 0) + Key->Time;
        }
        // Out and In split D, next minus previous, by the lengths of the following and preceding
        // spans. Example: times 0, 1, 3 with X values 0, 2, 6, at the middle key: D is 6, Span 3,
        // Out is 6 x 2 / 3 = 4 and In is 6 x 1 / 3 = 2.
        float Span = NextTime - PreviousTime;
        Vec3_Subtract(Value(Keys, Next), Value(Keys, Previous), &D);
        Vec3_Scale(&D, (NextTime - Key->Time) / Span, &Key->Out);
        Vec3_Scale(&D, (Key->Time - PreviousTime) / Span, &Key->In);
    }
}

void VKFrame_Prepare(TKArray *Keys, int32_t Kind, int Looped)
{
    if (!Keys)
        return;
    // Linear lists need no preparation; HERMITE_ZERO gives every key flat tangents, so the curve
    // eases in and out at each key.
    if (Kind == VKFRAME_HERMITE)
        ComputeTangents(Keys, Looped);
    else if (Kind == VKFRAME_HERMITE_ZERO)
        for (int32_t I = 0; I < TKArray_Count(Keys); I++) {
            Vec3_Clear(&Hermite(Keys, I)->In);
            Vec3_Clear(&Hermite(Keys, I)->Out);
        }
}

void VKFrame_Interpolate(const TKArray *Keys, int32_t Kind, int32_t From, int32_t To, float U, Vec3 *Out)
{
    const Vec3 *A = Value(Keys, From), *B = Value(Keys, To);

    // The same key at both ends returns its value unblended.
    if (From == To) {
        *Out = *A;
        return;
    }
    // A + U (B - A): U = 0 gives A and U = 1 gives B.
    if (Kind == VKFRAME_LINEAR) {
        Vec3 D;
        Vec3_Subtract(B, A, &D);
        Vec3_MultiplyAdd(A, U, &D, Out);
        return;
    }
    const VKFrameHermiteKey *KA = (const VKFrameHermiteKey *)TKArray_ConstElement(Keys, From);
    const VKFrameHermiteKey *KB = (const VKFrameHermiteKey *)TKArray_ConstElement(Keys, To);
    // Cubic Hermite weights: HA and H for the two values, TA for the start key's Out, TB for the
    // end key's In. At U = 0.5 they are 0.5, 0.5, 0.125 and -0.125.
    float U2 = U * U, U3 = U2 * U;
    float H  = 3.0f * U2 - 2.0f * U3;
    float HA = 1.0f - H, TA = U3 - 2.0f * U2 + U, TB = U3 - U2;
    Vec3_Set(Out, A->X * HA + B->X * H + KA->Out.X * TA + KB->In.X * TB,
             A->Y * HA + B->Y * H + KA->Out.Y * TA + KB->In.Y * TB,
             A->Z * HA + B->Z * H + KA->Out.Z * TA + KB->In.Z * TB);
}

int VKFrame_WriteText(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File)
{
    KeyListInfo Info;
    int         Ok;

    KeyList_Describe(Keys, Kind, Looped, &Info);
    Ok = KeyList_WriteTextHead(File, &Info);
    for (int32_t I = 0; Ok && I < Info.Count; I++) {
        const Vec3 *V = Value(Keys, I);
        AnimLine    Line;
        AnimLine_Start(&Line);
        // KeyList_LineTime writes the time in the way the header Info calls for; the three
        // components follow.
        KeyList_LineTime(&Line, &Info, TKArray_Time(Keys, I));
        AnimLine_Float(&Line, V->X);
        AnimLine_Text(&Line, " ");
        AnimLine_Float(&Line, V->Y);
        AnimLine_Text(&Line, " ");
        AnimLine_Float(&Line, V->Z);
        AnimLine_Text(&Line, "\n");
        Ok = AnimLine_Write(&Line, File);
    }
    if (!Ok) {
        ERRORLOG_ADD(64, nullptr);
        return 0;
    }
    return 1;
}

int VKFrame_WriteBinary(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File)
{
    KeyListInfo Info;
    int         Ok;

    KeyList_Describe(Keys, Kind, Looped, &Info);
    // The head is told the value bytes, 12 per key, one Vec3 written raw after it for each key.
    Ok = KeyList_WriteBinaryHead(File, &Info, Keys, 12 * Info.Count);
    for (int32_t I = 0; Ok && I < Info.Count; I++)
        Ok = VFS_Write(File, Value(Keys, I), 12);
    if (!Ok) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

/* Translation lists know no single axis. */
static TKArray *CreateFor(const KeyListInfo *Info)
{
    // Any flag besides KEYLIST_UNIFORM is refused; the array is made for Count keys, which the
    // readers fill by index.
    if (Info->Flags & ~KEYLIST_UNIFORM)
        return nullptr;
    return TKArray_CreateSized(VKFrame_KeySize(Info->Kind), Info->Count);
}

static TKArray *Finish(TKArray *Keys, const KeyListInfo *Info, int32_t *Kind, int *Looped)
{
    *Kind   = Info->Kind;
    *Looped = Info->Looped != 0;
    VKFrame_Prepare(Keys, *Kind, *Looped);
    return Keys;
}

static int ReadTextKeys(VFSFile *File, const KeyListInfo *Info, TKArray *Keys)
{
    char Line[KEYLIST_LINE_MAX];

    for (int32_t I = 0; I < Info->Count; I++) {
        const char *Cursor = Line;
        VKFrameKey *Key    = (VKFrameKey *)TKArray_Element(Keys, I);
        // Times and values go straight into the elements, bypassing insertion by time, hence the
        // ordering check after the loop.
        if (!VFS_ReadLine(File, Line, sizeof(Line)) || !KeyList_ScanTime(Info, I, &Cursor, &Key->Time) ||
            !AnimScan_Float(&Cursor, &Key->V.X) || !AnimScan_Float(&Cursor, &Key->V.Y) ||
            !AnimScan_Float(&Cursor, &Key->V.Z))
            return 0;
    }
    return TKArray_IsOrdered(Keys);
}

TKArray *VKFrame_ReadText(VFSFile *File, int32_t *Kind, int *Looped)
{
    KeyListInfo Info;
    int32_t     Left = 0;
    TKArray    *Keys = nullptr;

    // A count above half the bytes left is refused before anything is allocated.
    if (!KeyList_ReadTextHead(File, &Info) || !AnimIO_Remaining(File, &Left) || Info.Count > Left / 2 ||
        !(Keys = CreateFor(&Info)) || !ReadTextKeys(File, &Info, Keys)) {
        TKArray_Destroy(&Keys);
        ERRORLOG_ADD(61, "translation keys");
        return nullptr;
    }
    return Finish(Keys, &Info, Kind, Looped);
}

TKArray *VKFrame_ReadBinary(VFSFile *File, int32_t *Kind, int *Looped)
{
    KeyListInfo   Info;
    KeyListReader Reader;
    TKArray      *Keys = nullptr;
    int           Ok   = KeyList_ReadBinaryHead(File, &Info, &Reader);

    // The size check runs in 64 bits over times and values before the array exists, so 12 x Count
    // cannot overflow.
    Ok = Ok && KeyList_BinaryFits(&Reader, KeyList_TimeBytes(&Info) + 12 * (int64_t)Info.Count);
    Ok = Ok && (Keys = CreateFor(&Info)) != nullptr && KeyList_TakeTimes(&Reader, &Info, Keys);
    for (int32_t I = 0; Ok && I < Info.Count; I++)
        Ok = KeyList_Take(&Reader, VKFrame_Value(Keys, I), 12);
    Ok = Ok && TKArray_IsOrdered(Keys);
    // The reader is freed on success and failure alike.
    KeyList_FreeReader(&Reader);
    if (!Ok) {
        TKArray_Destroy(&Keys);
        ERRORLOG_ADD(-1, "translation keys");
        return nullptr;
    }
    return Finish(Keys, &Info, Kind, Looped);
}
