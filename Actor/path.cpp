/*
 * path.cpp - paths: key editing, preparation and sampling.
 */
#include "Actor/PathRecord.h"

#include "Actor/QKFrame.h"
#include "Actor/VKFrame.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <string.h>

// Keeps a path as two sorted key channels, rotation quaternions and translation vectors, each with
// its own interpolation kind, and samples them at any time. Every edit sets PATH_NEEDS_PREPARING.
// Path_Sample then prepares lazily, resetting each channel's bracket cache and letting the
// kind-specific code prepare its keys, before it locates and interpolates. Flags holds both the
// bit flags and a reference count in steps of PATH_REFERENCE, which Path_AddRef and Path_Destroy
// share.
#define ERRORLOG_SOURCE "Actor/path"

// A key size of 0 marks an unknown kind. The new path has no keys and starts out needing
// preparation.
Path *Path_CreateKinds(int32_t TranslationKind, int32_t RotationKind, int Looped)
{
    Path *P;

    if (!VKFrame_KeySize(TranslationKind) || !QKFrame_KeySize(RotationKind)) {
        ERRORLOG_ADD(56, "interpolation kind");
        return nullptr;
    }
    P = (Path *)Ram_AllocateClear(sizeof(Path));
    if (!P) {
        ERRORLOG_ADD(56, nullptr);
        return nullptr;
    }
    P->Translation.Kind = TranslationKind;
    P->Rotation.Kind    = RotationKind;
    P->Flags            = PATH_NEEDS_PREPARING | (Looped ? PATH_LOOPED : 0u);
    return P;
}

// A code not listed stays -1, and Path_CreateKinds then reports it as an unknown interpolation
// kind.
Path *Path_Create(int32_t TranslationCode, int32_t RotationCode, int Looped)
{
    int32_t Translation = -1, Rotation = -1;

    switch (TranslationCode) {
    case PATH_TRANSLATE_LINEAR:       Translation = VKFRAME_LINEAR; break;
    case PATH_TRANSLATE_HERMITE:      Translation = VKFRAME_HERMITE; break;
    case PATH_TRANSLATE_HERMITE_ZERO: Translation = VKFRAME_HERMITE_ZERO; break;
    }
    switch (RotationCode) {
    case PATH_ROTATE_LINEAR:    Rotation = QKFRAME_LINEAR; break;
    case PATH_ROTATE_SPHERICAL: Rotation = QKFRAME_SPHERICAL; break;
    case PATH_ROTATE_SQUAD:     Rotation = QKFRAME_SQUAD; break;
    }
    return Path_CreateKinds(Translation, Rotation, Looped);
}

// A missing source channel gives a null copy and leaves Ok set; only a failed allocation clears
// Ok.
static TKArray *CopyKeys(const TKArray *Keys, int *Ok)
{
    TKArray *Copy;
    int32_t  Count = TKArray_Count(Keys);

    if (!Keys)
        return nullptr;
    Copy = TKArray_CreateSized(TKArray_ElementSize(Keys), Count);
    if (!Copy) {
        *Ok = 0;
        return nullptr;
    }
    if (Count > 0)
        memcpy(TKArray_Element(Copy, 0), TKArray_ConstElement(Keys, 0),
               (size_t)Count * (size_t)TKArray_ElementSize(Keys));
    return Copy;
}

// The copy starts with no references and needs preparation, so no cache state is carried over.
Path *Path_Copy(const Path *Source)
{
    int   Ok = 1;
    Path *P  = Path_CreateKinds(Source->Translation.Kind, Source->Rotation.Kind,
                                (Source->Flags & PATH_LOOPED) != 0);

    if (!P) {
        ERRORLOG_ADD(56, nullptr);
        return nullptr;
    }
    P->Rotation.Keys    = CopyKeys(Source->Rotation.Keys, &Ok);
    P->Translation.Keys = CopyKeys(Source->Translation.Keys, &Ok);
    if (!Ok) {
        Path_Destroy(&P);
        ERRORLOG_ADD(56, nullptr);
        return nullptr;
    }
    return P;
}

// Each extra holder adds one PATH_REFERENCE step to Flags.
void Path_AddRef(Path *P)
{
    P->Flags += PATH_REFERENCE;
}

void Path_Destroy(Path **Place)
{
    Path *P;

    if (!Place || !*Place)
        return;
    P      = *Place;
    *Place = nullptr;
    // A value at or above one step means another holder remains, so only the count drops.
    if (P->Flags >= PATH_REFERENCE) {
        P->Flags -= PATH_REFERENCE;
        return;
    }
    TKArray_Destroy(&P->Rotation.Keys);
    TKArray_Destroy(&P->Translation.Keys);
    Ram_Free(P);
}

int Path_IsLooped(const Path *P)
{
    return (P->Flags & PATH_LOOPED) != 0;
}

void Path_GetKinds(const Path *P, int32_t *TranslationKind, int32_t *RotationKind)
{
    if (TranslationKind)
        *TranslationKind = P->Translation.Kind;
    if (RotationKind)
        *RotationKind = P->Rotation.Kind;
}

static int InsertRotation(Path *P, float Time, const Transform *X)
{
    Quat Q;

    // Q starts as the identity so that it has a defined value before the matrix is read into it;
    // it is normalized before storing.
    Quat_SetIdentity(&Q);
    Quat_FromMatrix(X, &Q);
    Quat_Normalize(&Q);
    if (!P->Rotation.Keys && !(P->Rotation.Keys = QKFrame_CreateList(P->Rotation.Kind))) {
        ERRORLOG_ADD(57, nullptr);
        return 0;
    }
    if (!QKFrame_Insert(&P->Rotation.Keys, Time, &Q, nullptr)) {
        ERRORLOG_ADD(57, nullptr);
        return 0;
    }
    return 1;
}

int Path_InsertKeyframe(Path *P, uint32_t Channels, float Time, const Transform *X)
{
    int Rotated = 0;

    // Rotation goes first, so a translation failure can still take back the rotation key just
    // added.
    if (Channels & PATH_ROTATION) {
        if (!InsertRotation(P, Time, X))
            return 0;
        Rotated = 1;
        P->Flags |= PATH_NEEDS_PREPARING;
    }
    if (Channels & PATH_TRANSLATION) {
        int Ok = 1;
        if (!P->Translation.Keys && !(P->Translation.Keys = VKFrame_CreateList(P->Translation.Kind))) {
            ERRORLOG_ADD(57, nullptr);
            Ok = 0;
        } else if (!VKFrame_Insert(&P->Translation.Keys, Time, &X->T, nullptr)) {
            ERRORLOG_ADD(58, nullptr);
            Ok = 0;
        }
        if (!Ok) {
            /* Leave the path as it was: no rotation key without its translation. */
            if (Rotated && !TKArray_Remove(&P->Rotation.Keys, Path_GetKeyframeIndex(P, PATH_ROTATION, Time)))
                ERRORLOG_ADD(60, nullptr);
            return 0;
        }
    }
    // With neither channel bit set, nothing is inserted and the path is only marked.
    P->Flags |= PATH_NEEDS_PREPARING;
    return 1;
}

static const PathChannel *ConstChannel(const Path *P, int32_t Which)
{
    return (Which == PATH_ROTATION) ? &P->Rotation : (Which == PATH_TRANSLATION) ? &P->Translation : nullptr;
}

// The channels are handled separately: a failure on one does not undo a delete on the other.
int Path_DeleteKeyframe(Path *P, int32_t Index, uint32_t Channels)
{
    int Ok = 1;

    if (Channels & PATH_ROTATION) {
        if (Index < 0 || Index >= TKArray_Count(P->Rotation.Keys) || !TKArray_Remove(&P->Rotation.Keys, Index)) {
            ERRORLOG_ADD(59, nullptr);
            Ok = 0;
        }
    }
    if (Channels & PATH_TRANSLATION) {
        if (Index < 0 || Index >= TKArray_Count(P->Translation.Keys) ||
            !TKArray_Remove(&P->Translation.Keys, Index)) {
            ERRORLOG_ADD(60, nullptr);
            Ok = 0;
        }
    }
    P->Flags |= PATH_NEEDS_PREPARING;
    return Ok;
}

int Path_GetKeyframe(const Path *P, int32_t Index, int32_t Which, float *Time, Transform *X)
{
    const PathChannel *C = ConstChannel(P, Which);

    if (!C || Index < 0 || Index >= TKArray_Count(C->Keys))
        return 0;
    // Each key stores its value 4 bytes past the start of the key, after its time.
    const uint8_t *Key = (const uint8_t *)TKArray_ConstElement(C->Keys, Index);
    *Time = TKArray_Time(C->Keys, Index);
    Transform_SetIdentity(X);
    // A rotation key yields its rotation with zero translation; a translation key yields the
    // identity rotation with its offset.
    if (Which == PATH_ROTATION) {
        Quat Q;
        memcpy(&Q, Key + 4, sizeof(Q));
        Quat_ToMatrix(&Q, X);
        Vec3_Clear(&X->T);
    } else {
        memcpy(&X->T, Key + 4, sizeof(Vec3));
    }
    return 1;
}

// Values change in place while key times stay the same, so key order is kept.
int Path_ModifyKeyframe(Path *P, int32_t Index, uint32_t Channels, const Transform *X)
{
    int Ok = 1;

    if (Channels & PATH_ROTATION) {
        if (Index >= 0 && Index < TKArray_Count(P->Rotation.Keys)) {
            Quat *Q = QKFrame_Value(P->Rotation.Keys, Index);
            Quat_FromMatrix(X, Q);
            Quat_Normalize(Q);
        } else {
            Ok = 0;
        }
    }
    if (Channels & PATH_TRANSLATION) {
        if (Index >= 0 && Index < TKArray_Count(P->Translation.Keys))
            *VKFrame_Value(P->Translation.Keys, Index) = X->T;
        else
            Ok = 0;
    }
    if (!Ok)
        ERRORLOG_ADD(-1, "no such key");
    P->Flags |= PATH_NEEDS_PREPARING;
    return Ok;
}

int32_t Path_GetKeyframeCount(const Path *P, int32_t Which)
{
    const PathChannel *C = ConstChannel(P, Which);
    return C ? TKArray_Count(C->Keys) : 0;
}

int32_t Path_GetKeyframeIndex(const Path *P, int32_t Which, float Time)
{
    const PathChannel *C = ConstChannel(P, Which);
    int32_t            I;

    if (!C || TKArray_Count(C->Keys) == 0)
        return -1;
    // Find gives the key at or below Time, so a key a hair above Time is checked next. With keys
    // at 1.0 and 2.0, a Time just under 2.0 and within the epsilon returns 1.
    I = TKArray_Find(C->Keys, Time);
    /* The key may lie just above the time as well as at or below it. */
    if (I >= 0 && fabsf(Time - TKArray_Time(C->Keys, I)) <= TKARRAY_TIME_EPSILON)
        return I;
    if (I + 1 < TKArray_Count(C->Keys) && fabsf(TKArray_Time(C->Keys, I + 1) - Time) <= TKARRAY_TIME_EPSILON)
        return I + 1;
    return -1;
}

// The cache starts as the empty range [0,-1), so the first Locate always searches.
static void PrepareChannel(PathChannel *C)
{
    int32_t Count = TKArray_Count(C->Keys);

    C->CachedFrom = C->CachedTo = 0;
    C->CachedStart = 0.0f;
    C->CachedEnd   = -1.0f;
    C->Start = Count > 0 ? TKArray_Time(C->Keys, 0) : 0.0f;
    C->End   = Count > 0 ? TKArray_Time(C->Keys, Count - 1) : 0.0f;
}

void Path_Prepare(Path *P)
{
    int Looped = Path_IsLooped(P);

    // The flag is cleared first, so preparation runs once per batch of edits.
    P->Flags &= ~PATH_NEEDS_PREPARING;
    PrepareChannel(&P->Rotation);
    PrepareChannel(&P->Translation);
    VKFrame_Prepare(P->Translation.Keys, P->Translation.Kind, Looped);
    QKFrame_Prepare(P->Rotation.Keys, P->Rotation.Kind, Looped);
}

/*
 * The two keys around Time and the fraction between them.  A looped
 * channel wraps the time into its span; one whose span is shorter than
 * the key spacing holds its first key.
 */
static void Locate(PathChannel *C, int Looped, float Time, int32_t *From, int32_t *To, float *U)
{
    int32_t Count = TKArray_Count(C->Keys);

    // Each channel wraps on its own span. With Start 1 and End 5, Time 11 becomes 1 + fmodf(10,4)
    // = 3 and Time -2 becomes 5 + fmodf(-3,4) = 2.
    if (Looped && (Time < C->Start || Time >= C->End)) {
        if (C->End < C->Start + TKARRAY_TIME_EPSILON)
            Time = C->Start;
        else if (Time < C->Start)
            Time = C->End + fmodf(Time - C->Start, C->End - C->Start);
        else
            Time = C->Start + fmodf(Time - C->Start, C->End - C->Start);
    }
    // The cached bracket [CachedStart,CachedEnd) is reused while Time stays inside it.
    if (!(C->CachedStart <= Time && Time < C->CachedEnd)) {
        int32_t I = TKArray_Find(C->Keys, Time);
        // Before the first key of a non-looped channel, From and To are both 0, so U is 0 and the
        // first key is held.
        C->CachedFrom  = (I >= 0) ? I : (Looped ? Count - 1 : 0);
        // Past the last key, From and To are both the last key, which is then held.
        C->CachedTo    = (I + 1 < Count) ? I + 1 : (Looped ? 0 : Count - 1);
        C->CachedStart = TKArray_Time(C->Keys, C->CachedFrom);
        C->CachedEnd   = TKArray_Time(C->Keys, C->CachedTo);
    }
    *From = C->CachedFrom;
    *To   = C->CachedTo;
    *U    = (*From == *To) ? 0.0f : (Time - C->CachedStart) / (C->CachedEnd - C->CachedStart);
}

// Returns 0 when there are no translation keys, even though the rotation is still sampled; a
// channel without keys gives the identity or a zero vector.
int Path_Sample(Path *P, float Time, Quat *Rotation, Vec3 *Translation)
{
    int     Looped = Path_IsLooped(P);
    int32_t From, To;
    float   U;

    if (P->Flags & PATH_NEEDS_PREPARING)
        Path_Prepare(P);
    if (TKArray_Count(P->Rotation.Keys) > 0) {
        Locate(&P->Rotation, Looped, Time, &From, &To, &U);
        QKFrame_Interpolate(P->Rotation.Keys, P->Rotation.Kind, From, To, U, Rotation);
    } else {
        Quat_SetIdentity(Rotation);
    }
    if (TKArray_Count(P->Translation.Keys) == 0) {
        Vec3_Clear(Translation);
        return 0;
    }
    Locate(&P->Translation, Looped, Time, &From, &To, &U);
    VKFrame_Interpolate(P->Translation.Keys, P->Translation.Kind, From, To, U, Translation);
    return 1;
}

// X is filled even when the result is 0.
int Path_SampleTransform(Path *P, float Time, Transform *X)
{
    Quat Q;
    Vec3 T;
    int  Result = Path_Sample(P, Time, &Q, &T);

    Quat_ToMatrix(&Q, X);
    X->T = T;
    return Result;
}

// Takes the union of both channels' first and last key times; Start and End stay untouched when
// both channels are empty.
int Path_GetTimeExtents(const Path *P, float *Start, float *End)
{
    int                Found       = 0;
    const PathChannel *Channels[2] = { &P->Rotation, &P->Translation };

    for (const PathChannel *C : Channels) {
        int32_t Count = TKArray_Count(C->Keys);
        if (Count == 0)
            continue;
        float First = TKArray_Time(C->Keys, 0), Last = TKArray_Time(C->Keys, Count - 1);
        if (!Found || First < *Start)
            *Start = First;
        if (!Found || Last > *End)
            *End = Last;
        Found = 1;
    }
    return Found;
}
