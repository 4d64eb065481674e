/*
 * qkframe.cpp - rotation key lists and their file forms.
 */
#include "Actor/QKFrame.h"

#include "Actor/KeyList.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <string.h>

#define ERRORLOG_SOURCE "Actor/QKFrame"

#define AXIS_TOLERANCE  0.0001f

// Linear and spherical kinds share the plain key layout, while squad keys use the larger layout
// that also holds a control quaternion; any other kind gives 0, which QKFrame_CreateList reports
// as an error.
int32_t QKFrame_KeySize(int32_t Kind)
{
    switch (Kind) {
    case QKFRAME_LINEAR:
    case QKFRAME_SPHERICAL: return (int32_t)sizeof(QKFrameKey);
    case QKFRAME_SQUAD:     return (int32_t)sizeof(QKFrameSquadKey);
    default:                return 0;
    }
}

// File kinds count from QKFRAME_LINEAR, so linear is stored as 0; QKFrame_KindFromFile adds the
// same offset back, e.g. file kind 2 reads as QKFRAME_LINEAR + 2.
int32_t QKFrame_FileKind(int32_t Kind)
{
    return Kind - QKFRAME_LINEAR;
}

int32_t QKFrame_KindFromFile(int32_t FileKind)
{
    return FileKind + QKFRAME_LINEAR;
}

TKArray *QKFrame_CreateList(int32_t Kind)
{
    int32_t Size = QKFrame_KeySize(Kind);

    if (!Size) {
        ERRORLOG_ADD(-1, "rotation kind");
        return nullptr;
    }
    return TKArray_Create(Size);
}

// Each key starts with its 4-byte float time, which TKArray_Time reads from the element's first
// bytes, so the quaternion begins 4 bytes in.
Quat *QKFrame_Value(TKArray *Keys, int32_t Index)
{
    return (Quat *)((uint8_t *)TKArray_Element(Keys, Index) + 4);
}

static const Quat *Value(const TKArray *Keys, int32_t Index)
{
    return (const Quat *)((const uint8_t *)TKArray_ConstElement(Keys, Index) + 4);
}

// Only meaningful for lists whose elements have the squad key size.
static const Quat *Control(const TKArray *Keys, int32_t Index)
{
    return &((const QKFrameSquadKey *)TKArray_ConstElement(Keys, Index))->Control;
}

// TKArray_Insert finds the sorted slot, rejects NaN times and times too close to a neighbour, and
// may move the array; on failure nothing is stored and Index is left untouched.
int QKFrame_Insert(TKArray **Keys, float Time, const Quat *Q, int32_t *Index)
{
    int32_t At;

    if (!TKArray_Insert(Keys, Time, &At)) {
        ERRORLOG_ADD(80, nullptr);
        return 0;
    }
    *QKFrame_Value(*Keys, At) = *Q;
    if (Index)
        *Index = At;
    return 1;
}

/* Neighbouring keys on one hemisphere: the direct arc is the short one. */
static void AlignHemispheres(TKArray *Keys)
{
    // Q and -Q are the same rotation; when B is at least as close to -A as to A, B is negated.
    // Example: A = (1,0,0,0), B = (-1,0,0,0) gives |A-B|² = 4 and |A+B|² = 0, so B becomes
    // (1,0,0,0). Each key is compared with its already aligned predecessor, so the signs settle
    // from left to right.
    for (int32_t I = 0; I + 1 < TKArray_Count(Keys); I++) {
        Quat *A = QKFrame_Value(Keys, I), *B = QKFrame_Value(Keys, I + 1), Difference, Sum;
        Quat_Subtract(A, B, &Difference);
        Quat_Add(A, B, &Sum);
        if (!(Quat_MagnitudeSquared(&Difference) < Quat_MagnitudeSquared(&Sum)))
            Quat_Scale(B, B, -1.0f);
    }
}

// Squad control for key q is q·exp(-(ln(q⁻¹·next) + ln(q⁻¹·previous))/4), with the conjugate
// standing in for the inverse, which holds for unit quaternions. The logs depend on each
// neighbour's sign, so this runs after AlignHemispheres.
static void ComputeControls(TKArray *Keys, int Looped)
{
    int32_t Count = TKArray_Count(Keys);
    // Wrapping needs at least 3 keys. With Count = 5, key 0 takes keys 3 and 1 as its neighbours
    // and key 4 also takes keys 3 and 1, so index Count-1 is handled as the same place in the loop
    // as index 0.
    int     Wraps = Looped && Count >= 3;

    for (int32_t I = 0; I < Count; I++) {
        QKFrameSquadKey *Key = (QKFrameSquadKey *)TKArray_Element(Keys, I);
        int32_t          Previous = I - 1, Next = I + 1;

        if (I == 0 || I == Count - 1) {
            if (!Wraps) {
                // An unwrapped end key is its own control, so the curve leaves or reaches it
                // without an inner tangent.
                Key->Control = Key->Q;
                continue;
            }
            if (I == 0)
                Previous = Count - 2;
            if (I == Count - 1)
                Next = 1;
        }
        Quat Inverse, ToNext, ToPrevious, LogNext, LogPrevious, Sum;
        Quat_Conjugate(&Key->Q, &Inverse);
        Quat_Multiply(&Inverse, Value(Keys, Next), &ToNext);
        Quat_Multiply(&Inverse, Value(Keys, Previous), &ToPrevious);
        Quat_Ln(&ToNext, &LogNext);
        Quat_Ln(&ToPrevious, &LogPrevious);
        Quat_Add(&LogNext, &LogPrevious, &Sum);
        Quat_Scale(&Sum, &Sum, -0.25f);
        Quat_Exp(&Sum, &Sum);
        Quat_Multiply(&Key->Q, &Sum, &Key->Control);
    }
}

// Null lists are ignored. Linear keys stay exactly as stored. Spherical and squad keys are aligned
// first, and squad controls are then derived from those aligned values, because controls are never
// read from files.
void QKFrame_Prepare(TKArray *Keys, int32_t Kind, int Looped)
{
    if (!Keys)
        return;
    if (Kind == QKFRAME_SPHERICAL || Kind == QKFRAME_SQUAD)
        AlignHemispheres(Keys);
    if (Kind == QKFRAME_SQUAD)
        ComputeControls(Keys, Looped);
}

void QKFrame_Interpolate(const TKArray *Keys, int32_t Kind, int32_t From, int32_t To, float U, Quat *Out)
{
    const Quat *A = Value(Keys, From), *B = Value(Keys, To);

    // Equal indices return the key itself with no blending, even for squad.
    if (From == To) {
        *Out = *A;
        return;
    }
    switch (Kind) {
    case QKFRAME_LINEAR:
        // Blends the four components, then renormalizes. If they cancel, e.g. A = (1,0,0,0), B =
        // (-1,0,0,0) at U = 0.5, Quat_Normalize returns 0 and identity is used instead.
        Quat_Set(Out, A->W + (B->W - A->W) * U, A->X + (B->X - A->X) * U, A->Y + (B->Y - A->Y) * U,
                 A->Z + (B->Z - A->Z) * U);
        if (Quat_Normalize(Out) == 0.0f)
            Quat_SetIdentity(Out);
        break;
    case QKFRAME_SQUAD: {
        Quat Outer, Inner;
        // Squad blends the key slerp toward the control slerp by 2U(1-U). That weight is 0 at both
        // ends, so the curve passes through the keys, and it peaks at 0.5 when U = 0.5.
        Quat_SlerpDirect(A, B, U, &Outer);
        Quat_SlerpDirect(Control(Keys, From), Control(Keys, To), U, &Inner);
        Quat_SlerpDirect(&Outer, &Inner, 2.0f * U * (1.0f - U), Out);
        break;
    }
    default:
        // Spherical and any other kind use a plain direct slerp.
        Quat_SlerpDirect(A, B, U, Out);
        break;
    }
}

/*
 * Keys that all turn about one axis store it once and an angle per key.
 * The angle is measured about the shared axis (atan2 keeps small angles
 * exact where the arc cosine of W would not).
 */
static int SingleAxis(const TKArray *Keys, Vec3 *Axis)
{
    // Needs more than 3 keys. Every key's axis must match the first key's within AXIS_TOLERANCE,
    // and a key whose axis Quat_GetAxisAngle cannot give disqualifies the whole list. The shared
    // axis is normalized before it is returned.
    int32_t Count = TKArray_Count(Keys);
    Vec3    First, Other;
    float   Angle;

    if (Count <= 3 || !Quat_GetAxisAngle(Value(Keys, 0), &First, &Angle))
        return 0;
    for (int32_t I = 1; I < Count; I++)
        if (!Quat_GetAxisAngle(Value(Keys, I), &Other, &Angle) || !Vec3_Compare(&First, &Other, AXIS_TOLERANCE))
            return 0;
    *Axis = First;
    Vec3_Normalize(Axis);
    return 1;
}

static float AngleAbout(const Quat *Q, const Vec3 *Axis)
{
    // The vector part projected onto the axis is sin(θ/2) and W is cos(θ/2), so twice their atan2
    // is the signed angle. Example: Q = (cos 0.5, sin 0.5 · Axis) gives 2·atan2(sin 0.5, cos 0.5)
    // = 1.0.
    return 2.0f * atan2f(Q->X * Axis->X + Q->Y * Axis->Y + Q->Z * Axis->Z, Q->W);
}

// Axis is meaningful only when KEYLIST_SINGLE_AXIS ends up set.
static void Describe(const TKArray *Keys, int32_t Kind, int Looped, KeyListInfo *Info, Vec3 *Axis)
{
    KeyList_Describe(Keys, QKFrame_FileKind(Kind), Looped, Info);
    if (SingleAxis(Keys, Axis))
        Info->Flags |= KEYLIST_SINGLE_AXIS;
}

// Writes one line per key: its time as KeyList_LineTime formats it, then either the angle about
// Axis or W X Y Z. Stops at the first failed write.
static int WriteTextKeys(const TKArray *Keys, const KeyListInfo *Info, const Vec3 *Axis, VFSFile *File)
{
    AnimLine Line;

    for (int32_t I = 0; I < Info->Count; I++) {
        const Quat *Q = Value(Keys, I);
        AnimLine_Start(&Line);
        KeyList_LineTime(&Line, Info, TKArray_Time(Keys, I));
        if (Info->Flags & KEYLIST_SINGLE_AXIS) {
            AnimLine_Float(&Line, AngleAbout(Q, Axis));
        } else {
            const float Parts[] = { Q->W, Q->X, Q->Y, Q->Z };
            for (int K = 0; K < 4; K++) {
                if (K)
                    AnimLine_Text(&Line, " ");
                AnimLine_Float(&Line, Parts[K]);
            }
        }
        AnimLine_Text(&Line, "\n");
        if (!AnimLine_Write(&Line, File))
            return 0;
    }
    return 1;
}

int QKFrame_WriteText(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File)
{
    KeyListInfo Info;
    Vec3        Axis;
    AnimLine    Line;

    Describe(Keys, Kind, Looped, &Info, &Axis);
    AnimLine_Start(&Line);
    // The axis line goes after the head and before the keys, where ReadTextKeys scans three floats
    // from it; the Length test writes it only when it was built.
    if (Info.Flags & KEYLIST_SINGLE_AXIS) {
        AnimLine_Float(&Line, Axis.X);
        AnimLine_Text(&Line, " ");
        AnimLine_Float(&Line, Axis.Y);
        AnimLine_Text(&Line, " ");
        AnimLine_Float(&Line, Axis.Z);
        AnimLine_Text(&Line, " Axis\n");
    }
    if (!KeyList_WriteTextHead(File, &Info) || (Line.Length > 0 && !AnimLine_Write(&Line, File)) ||
        !WriteTextKeys(Keys, &Info, &Axis, File)) {
        ERRORLOG_ADD(64, nullptr);
        return 0;
    }
    return 1;
}

int QKFrame_WriteBinary(const TKArray *Keys, int32_t Kind, int Looped, VFSFile *File)
{
    KeyListInfo Info;
    Vec3        Axis;
    int         Single;
    int         Ok;

    Describe(Keys, Kind, Looped, &Info, &Axis);
    Single = Info.Flags & KEYLIST_SINGLE_AXIS;
    // Payload bytes: a 12-byte axis plus 4 per angle in single-axis form, otherwise 16 per
    // quaternion. Ten keys need 52 bytes against 160.
    Ok = KeyList_WriteBinaryHead(File, &Info, Keys, Single ? 12 + 4 * Info.Count : 16 * Info.Count);
    if (Ok && Single)
        Ok = VFS_Write(File, &Axis, 12);
    for (int32_t I = 0; Ok && I < Info.Count; I++) {
        float Angle;
        if (Single) {
            Angle = AngleAbout(Value(Keys, I), &Axis);
            Ok = VFS_Write(File, &Angle, 4);
        } else {
            Ok = VFS_Write(File, Value(Keys, I), 16);
        }
    }
    if (!Ok) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}

/* The list for a file's description: its keys zero-filled. */
static TKArray *CreateFor(const KeyListInfo *Info)
{
    // Any flag besides single-axis and uniform is refused. An unknown kind gives key size 0, which
    // TKArray_CreateSized rejects, so this also returns null.
    if (Info->Flags & ~(KEYLIST_SINGLE_AXIS | KEYLIST_UNIFORM))
        return nullptr;
    return TKArray_CreateSized(QKFrame_KeySize(QKFrame_KindFromFile(Info->Kind)), Info->Count);
}

// Looped is narrowed to 0 or 1, and alignment and squad controls are rebuilt, since files never
// store them.
static TKArray *Finish(TKArray *Keys, const KeyListInfo *Info, int32_t *Kind, int *Looped)
{
    *Kind   = QKFrame_KindFromFile(Info->Kind);
    *Looped = Info->Looped != 0;
    QKFrame_Prepare(Keys, *Kind, *Looped);
    return Keys;
}

static int ReadTextKeys(VFSFile *File, const KeyListInfo *Info, TKArray *Keys)
{
    // Stays zero unless the single-axis line supplies it.
    Vec3 Axis = { 0.0f, 0.0f, 0.0f };
    char Line[KEYLIST_LINE_MAX];

    if (Info->Flags & KEYLIST_SINGLE_AXIS) {
        const char *Cursor = Line;
        if (!VFS_ReadLine(File, Line, sizeof(Line)) || !AnimScan_Floats(&Cursor, &Axis.X, 1) ||
            !AnimScan_Floats(&Cursor, &Axis.Y, 1) || !AnimScan_Floats(&Cursor, &Axis.Z, 1))
            return 0;
    }
    for (int32_t I = 0; I < Info->Count; I++) {
        const char *Cursor = Line;
        // Only time and value are filled; a squad key's control stays zero-filled until Finish
        // prepares the list.
        QKFrameKey  *Key   = (QKFrameKey *)TKArray_Element(Keys, I);
        if (!VFS_ReadLine(File, Line, sizeof(Line)) || !KeyList_ScanTime(Info, I, &Cursor, &Key->Time))
            return 0;
        if (Info->Flags & KEYLIST_SINGLE_AXIS) {
            float Angle;
            if (!AnimScan_Float(&Cursor, &Angle))
                return 0;
            Quat_SetFromAxisAngle(&Key->Q, &Axis, Angle);
        } else if (!AnimScan_Float(&Cursor, &Key->Q.W) || !AnimScan_Float(&Cursor, &Key->Q.X) ||
                   !AnimScan_Float(&Cursor, &Key->Q.Y) || !AnimScan_Float(&Cursor, &Key->Q.Z)) {
            return 0;
        }
    }
    // Rejects times that are not finite or not strictly increasing.
    return TKArray_IsOrdered(Keys);
}

TKArray *QKFrame_ReadText(VFSFile *File, int32_t *Kind, int *Looped)
{
    KeyListInfo Info;
    int32_t     Left = 0;
    TKArray    *Keys = nullptr;

    /* Every key takes a line of at least two characters. */
    if (!KeyList_ReadTextHead(File, &Info) || !AnimIO_Remaining(File, &Left) || Info.Count > Left / 2 ||
        !(Keys = CreateFor(&Info)) || !ReadTextKeys(File, &Info, Keys)) {
        TKArray_Destroy(&Keys);
        ERRORLOG_ADD(61, "rotation keys");
        return nullptr;
    }
    return Finish(Keys, &Info, Kind, Looped);
}

static int ReadBinaryKeys(KeyListReader *Reader, const KeyListInfo *Info, TKArray *Keys)
{
    Vec3 Axis;

    // Times come first, then the optional axis, then one value per key.
    if (!KeyList_TakeTimes(Reader, Info, Keys))
        return 0;
    if ((Info->Flags & KEYLIST_SINGLE_AXIS) && !KeyList_Take(Reader, &Axis, 12))
        return 0;
    for (int32_t I = 0; I < Info->Count; I++) {
        Quat *Q = QKFrame_Value(Keys, I);
        if (Info->Flags & KEYLIST_SINGLE_AXIS) {
            float Angle;
            if (!KeyList_Take(Reader, &Angle, 4))
                return 0;
            Quat_SetFromAxisAngle(Q, &Axis, Angle);
        } else if (!KeyList_Take(Reader, Q, 16)) {
            return 0;
        }
    }
    return TKArray_IsOrdered(Keys);
}

TKArray *QKFrame_ReadBinary(VFSFile *File, int32_t *Kind, int *Looped)
{
    KeyListInfo   Info;
    KeyListReader Reader;
    TKArray      *Keys = nullptr;
    int           Single;
    int           Ok = KeyList_ReadBinaryHead(File, &Info, &Reader);

    Single = Info.Flags & KEYLIST_SINGLE_AXIS;
    // Sizes are summed in 64 bits, since 16 bytes times a count near 2^28 would overflow 32. The
    // file must hold them all before the list is allocated.
    Ok = Ok && KeyList_BinaryFits(&Reader, KeyList_TimeBytes(&Info) + (Single ? 12 + 4 * (int64_t)Info.Count
                                                                              : 16 * (int64_t)Info.Count));
    Ok = Ok && (Keys = CreateFor(&Info)) != nullptr && ReadBinaryKeys(&Reader, &Info, Keys);
    // The reader is freed on both success and failure.
    KeyList_FreeReader(&Reader);
    if (!Ok) {
        TKArray_Destroy(&Keys);
        ERRORLOG_ADD(-1, "rotation keys");
        return nullptr;
    }
    return Finish(Keys, &Info, Kind, Looped);
}
