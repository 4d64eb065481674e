/*
 * motion.cpp - leaf and compound motions: building, sampling, blending
 * and events.
 */
#include "Actor/MotionRecord.h"

#include "Actor/VKFrame.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <string.h>

// Builds, samples and times motions, which are either leaves holding paths or compounds holding
// time-shifted, blended sub-motions, and walks the events stored on leaves. A motion has no kind
// until its first Motion_AddPath makes it a leaf or its first Motion_AddSubMotion makes it a
// compound. After that, path calls refuse compounds and sub-motion calls refuse leaves. Compound
// sampling, root transforms, extents and event windows all map the parent time into each sub's
// local time with LocalTime and recurse. Sub-motions and stored paths are shared through reference
// counts, so destroying a shared motion or path only drops one holder. Event walking is stateful:
// Motion_SetupEventIterator opens the windows and the cursor that Motion_GetNextEvent then drains.
#define ERRORLOG_SOURCE "Actor/motion"

// Returns a zeroed motion whose Self points at itself, which is what Motion_IsValid checks;
// MaintainNames is stored as 0 or 1 so later equality tests between motions compare cleanly.
Motion *Motion_Create(int MaintainNames)
{
    Motion *M = (Motion *)Ram_AllocateClear(sizeof(Motion));

    if (!M) {
        ERRORLOG_ADD(65, nullptr);
        return nullptr;
    }
    M->MaintainNames = MaintainNames ? 1 : 0;
    M->Self          = M;
    return M;
}

// Releases what a motion holds: for a compound, each blend path and one reference on each
// sub-motion; for a leaf, one reference on each stored path.
static void FreeContents(Motion *M)
{
    for (int32_t I = 0; I < M->Count; I++) {
        if (M->Kind == MOTION_COMPOUND) {
            Path_Destroy(&M->Subs[I].Blend);
            Motion_Destroy(&M->Subs[I].Sub);
        } else if (M->Paths) {
            Path_Destroy(&M->Paths[I]);
        }
    }
    Ram_Free(M->Subs);
    Ram_Free(M->Paths);
    StrBlock_Destroy(&M->Names);
    TKEvents_Destroy(&M->Events);
    Ram_Free(M->Name);
}

// References counts holders beyond the first, so the contents are freed only when the last holder
// destroys it; the caller's pointer is cleared in both cases.
void Motion_Destroy(Motion **Place)
{
    Motion *M;

    if (!Place || !*Place)
        return;
    M      = *Place;
    *Place = nullptr;
    if (M->References > 0) {
        M->References--;
        return;
    }
    FreeContents(M);
    M->Self = nullptr;
    Ram_Free(M);
}

void Motion_AddRef(Motion *M)
{
    M->References++;
}

int Motion_IsValid(const Motion *M)
{
    return M && M->Self == M;
}

int32_t Motion_GetKind(const Motion *M)
{
    return M->Kind;
}

static char *CopyText(const char *Text)
{
    size_t Length = strlen(Text) + 1;
    char  *Copy   = (char *)Ram_Allocate(Length);

    if (Copy)
        memcpy(Copy, Text, Length);
    return Copy;
}

// A null Name clears the name; on an allocation failure the old name is kept.
int Motion_SetName(Motion *M, const char *Name)
{
    char *Copy = nullptr;

    if (Name && !(Copy = CopyText(Name))) {
        ERRORLOG_ADD(65, nullptr);
        return 0;
    }
    Ram_Free(M->Name);
    M->Name = Copy;
    return 1;
}

const char *Motion_GetName(const Motion *M)
{
    return M->Name;
}

int Motion_GetMaintainNames(const Motion *M)
{
    return M->MaintainNames;
}

// Refused while the motion is shared or compound, because Motion_AddSubMotion requires a sub and
// its parent to agree on MaintainNames, and a shared motion may already be such a sub.
int Motion_DropNames(Motion *M)
{
    if (M->References > 0 || M->Kind == MOTION_COMPOUND) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    StrBlock_Destroy(&M->Names);
    M->MaintainNames = 0;
    return 1;
}

/* An empty motion becomes a leaf at its first path. */
static int BecomeLeaf(Motion *M)
{
    // The name block is created here, before any path exists, so its entries stay index-aligned
    // with Paths from the first one on.
    if (M->MaintainNames && !M->Names && !(M->Names = StrBlock_Create())) {
        ERRORLOG_ADD(65, nullptr);
        return 0;
    }
    M->Kind         = MOTION_LEAF;
    M->NameChecksum = 0;
    return 1;
}

// Stores P at the next index with one more reference, so the caller still owns its own reference.
// On failure the path is neither stored nor referenced, though an empty motion may already have
// become a leaf.
int Motion_AddPath(Motion *M, Path *P, const char *Name, int32_t *Index)
{
    if (M->Kind == MOTION_COMPOUND || !P) {
        ERRORLOG_ADD(66, nullptr);
        return 0;
    }
    if (M->Kind == MOTION_EMPTY && !BecomeLeaf(M))
        return 0;
    // Only named paths are checked for duplicates; unnamed ones are all stored under the empty
    // string.
    if (Name && M->MaintainNames && StrBlock_Find(M->Names, Name, nullptr)) {
        ERRORLOG_ADD(68, Name);
        return 0;
    }
    // The array is grown before anything else changes, so a failure here or at the name append
    // leaves Count and the existing paths as they were.
    Path **Paths = (Path **)Ram_Reallocate(M->Paths, sizeof(Path *) * ((size_t)M->Count + 1));
    if (!Paths) {
        ERRORLOG_ADD(66, nullptr);
        return 0;
    }
    M->Paths = Paths;
    /* The path stays the caller's until it is stored for good. */
    if (M->MaintainNames) {
        if (!StrBlock_Append(&M->Names, Name ? Name : "")) {
            ERRORLOG_ADD(66, nullptr);
            return 0;
        }
        M->NameChecksum = StrBlock_Checksum(M->Names);
    }
    Paths[M->Count] = P;
    Path_AddRef(P);
    if (Index)
        *Index = M->Count;
    M->Count++;
    return 1;
}

int32_t Motion_GetPathCount(const Motion *M)
{
    // A compound's Count counts its sub-motions, not paths, so it reports no paths.
    return M->Kind == MOTION_LEAF ? M->Count : 0;
}

Path *Motion_GetPath(const Motion *M, int32_t Index)
{
    if (M->Kind != MOTION_LEAF || Index < 0 || Index >= M->Count)
        return nullptr;
    return M->Paths[Index];
}

const char *Motion_GetPathName(const Motion *M, int32_t Index)
{
    if (M->Kind != MOTION_LEAF || !M->MaintainNames || Index < 0 || Index >= M->Count)
        return nullptr;
    return StrBlock_Get(M->Names, Index);
}

static int32_t FindPath(const Motion *M, const char *Name)
{
    int32_t Index;

    // The Index >= Count test guards against a name block that holds more entries than there are
    // paths.
    if (M->Kind != MOTION_LEAF || !M->MaintainNames || M->Count == 0 || !Name ||
        !StrBlock_Find(M->Names, Name, &Index) || Index >= M->Count)
        return -1;
    return Index;
}

Path *Motion_GetPathByName(const Motion *M, const char *Name)
{
    int32_t Index = FindPath(M, Name);
    return Index >= 0 ? M->Paths[Index] : nullptr;
}

// A leaf gives its stored checksum. A compound gives the checksum its subs all share, found
// recursively, and 0 when they differ or when it has no subs.
uint32_t Motion_GetNameChecksum(const Motion *M)
{
    if (M->Kind == MOTION_LEAF)
        return M->NameChecksum;
    if (M->Kind != MOTION_COMPOUND || M->Count == 0)
        return 0;
    uint32_t Shared = Motion_GetNameChecksum(M->Subs[0].Sub);
    for (int32_t I = 1; I < M->Count; I++)
        if (Motion_GetNameChecksum(M->Subs[I].Sub) != Shared)
            return 0;
    return Shared;
}

// Maps parent time to a sub's local time. With offset 2 and scale 0.5, parent time 6 gives local
// time 2.
static float LocalTime(const MotionSub *S, float Time)
{
    return (Time - S->TimeOffset) * S->TimeScale;
}

// The blend amount is the X of the blend path's translation, sampled in the sub's local time, so
// blend key times are local to the sub.
static float BlendAmount(MotionSub *S, float Time)
{
    Quat Q;
    Vec3 V;

    Path_Sample(S->Blend, LocalTime(S, Time), &Q, &V);
    return V.X;
}

// Moves the running result toward the other sample by Amount: 0 keeps it and 1 replaces it.
// Translation (0,0,0) blended toward (10,0,0) at 0.25 gives (2.5,0,0).
static void Blend(Quat *Rotation, Vec3 *Translation, const Quat *OtherRotation, const Vec3 *OtherTranslation,
                  float Amount)
{
    Vec3 D;

    Quat_Slerp(Rotation, OtherRotation, Amount, Rotation);
    Vec3_Subtract(OtherTranslation, Translation, &D);
    Vec3_MultiplyAdd(Translation, Amount, &D, Translation);
}

/*
 * Samples every sub-motion that answers (by index or by name) at its local
 * time: the first gives the running result, each later one is blended in
 * by its blend amount.
 */
static int SampleCompound(Motion *M, int32_t Index, const char *Name, float Time, Quat *Rotation,
                          Vec3 *Translation)
{
    // Subs are blended in array order, so the first sub that answers ignores its own blend amount
    // and each later one blends over everything before it.
    int Found = 0;

    // A compound without subs answers every query with the identity.
    if (M->Count == 0) {
        Quat_SetIdentity(Rotation);
        Vec3_Clear(Translation);
        return 1;
    }
    for (int32_t I = 0; I < M->Count; I++) {
        MotionSub *S     = &M->Subs[I];
        float      Local = LocalTime(S, Time);
        Quat       Q;
        Vec3       V;
        int        Got   = Name ? Motion_SampleByName(S->Sub, Name, Local, &Q, &V)
                                : Motion_SampleByIndex(S->Sub, Index, Local, &Q, &V);
        if (!Got)
            continue;
        if (!Found) {
            *Rotation    = Q;
            *Translation = V;
            Found        = 1;
        } else {
            Blend(Rotation, Translation, &Q, &V, BlendAmount(S, Time));
        }
    }
    return Found;
}

int Motion_SampleByIndex(Motion *M, int32_t Index, float Time, Quat *Rotation, Vec3 *Translation)
{
    if (M->Kind == MOTION_COMPOUND)
        return SampleCompound(M, Index, nullptr, Time, Rotation, Translation);
    if (M->Kind != MOTION_LEAF || Index < 0 || Index >= M->Count)
        return 0;
    Path_Sample(M->Paths[Index], Time, Rotation, Translation);
    return 1;
}

int Motion_SampleByName(Motion *M, const char *Name, float Time, Quat *Rotation, Vec3 *Translation)
{
    int32_t Index;

    // A null name is turned into the empty string so that SampleCompound takes its by-name branch
    // instead of sampling index -1.
    if (M->Kind == MOTION_COMPOUND)
        return SampleCompound(M, -1, Name ? Name : "", Time, Rotation, Translation);
    if ((Index = FindPath(M, Name)) < 0)
        return 0;
    Path_Sample(M->Paths[Index], Time, Rotation, Translation);
    return 1;
}

// X is left untouched when nothing was sampled.
static int ToTransform(int Sampled, const Quat *Q, const Vec3 *V, Transform *X)
{
    if (Sampled) {
        Quat_ToMatrix(Q, X);
        X->T = *V;
    }
    return Sampled;
}

int Motion_SampleTransformByIndex(Motion *M, int32_t Index, float Time, Transform *X)
{
    Quat Q;
    Vec3 V;
    return ToTransform(Motion_SampleByIndex(M, Index, Time, &Q, &V), &Q, &V, X);
}

int Motion_SampleTransformByName(Motion *M, const char *Name, float Time, Transform *X)
{
    Quat Q;
    Vec3 V;
    return ToTransform(Motion_SampleByName(M, Name, Time, &Q, &V), &Q, &V, X);
}

// The first extent sets both ends; each later one can only widen them.
static void Widen(int *Found, float Start, float End, float *OutStart, float *OutEnd)
{
    if (!*Found || Start < *OutStart)
        *OutStart = Start;
    if (!*Found || End > *OutEnd)
        *OutEnd = End;
    *Found = 1;
}

// Start and End are written only when some path has keys, which is what the return value reports.
int Motion_GetTimeExtents(const Motion *M, float *Start, float *End)
{
    int   Found = 0;
    float S, E;

    for (int32_t I = 0; I < M->Count; I++) {
        if (M->Kind == MOTION_LEAF) {
            if (Path_GetTimeExtents(M->Paths[I], &S, &E))
                Widen(&Found, S, E, Start, End);
            continue;
        }
        const MotionSub *Sub = &M->Subs[I];
        /* A sub-motion whose time stands still has no extent in ours. */
        if (Sub->TimeScale == 0.0f || !Motion_GetTimeExtents(Sub->Sub, &S, &E))
            continue;
        // This inverts LocalTime. A sub spanning 0 to 4 with scale 2 and offset 1 covers parent
        // times 1 to 3.
        S = S / Sub->TimeScale + Sub->TimeOffset;
        E = E / Sub->TimeScale + Sub->TimeOffset;
        // A negative scale reverses the span, so the ends are put back in order before widening.
        Widen(&Found, S < E ? S : E, S < E ? E : S, Start, End);
    }
    return Found;
}

// Only compounds have a root transform, so leaves and empty motions return 0. Each sub contributes
// its base times its own root transform, either one alone when the other is missing, or nothing
// when both are missing.
int Motion_GetRootTransform(Motion *M, float Time, Transform *X)
{
    int  Found = 0;
    Quat Rotation;
    Vec3 Translation;

    if (M->Kind != MOTION_COMPOUND)
        return 0;
    for (int32_t I = 0; I < M->Count; I++) {
        MotionSub *S = &M->Subs[I];
        Transform  Own, Contribution;
        Quat       Q;
        if (Motion_GetRootTransform(S->Sub, LocalTime(S, Time), &Own)) {
            if (S->HasBase)
                Transform_Multiply(&S->Base, &Own, &Contribution);
            else
                Contribution = Own;
        } else if (S->HasBase) {
            Contribution = S->Base;
        } else {
            continue;
        }
        // Q starts as the identity so that it has a defined value before the matrix is read into
        // it.
        Quat_SetIdentity(&Q);
        Quat_FromMatrix(&Contribution, &Q);
        // As in sampling, the first contribution seeds the result and later ones blend over it by
        // their own blend amounts.
        if (!Found) {
            Rotation    = Q;
            Translation = Contribution.T;
            Found       = 1;
        } else {
            Blend(&Rotation, &Translation, &Q, &Contribution.T, BlendAmount(S, Time));
        }
    }
    return ToTransform(Found, &Rotation, &Translation, X);
}

/* Whether Target lies anywhere below M. */
static int Contains(const Motion *M, const Motion *Target)
{
    if (M->Kind != MOTION_COMPOUND)
        return 0;
    for (int32_t I = 0; I < M->Count; I++)
        if (M->Subs[I].Sub == Target || Contains(M->Subs[I].Sub, Target))
            return 1;
    return 0;
}

// Builds a non-looped linear path with two translation keys whose X carries the amount. Before the
// start time it holds StartAmount, and after the end time it holds EndAmount.
static Path *MakeBlendPath(float StartTime, float StartAmount, float EndTime, float EndAmount)
{
    Path     *Blend = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_LINEAR, 0);
    Transform Key;

    if (!Blend)
        return nullptr;
    Transform_SetTranslation(&Key, StartAmount, 0.0f, 0.0f);
    if (Path_InsertKeyframe(Blend, PATH_TRANSLATION, StartTime, &Key)) {
        Transform_SetTranslation(&Key, EndAmount, 0.0f, 0.0f);
        if (Path_InsertKeyframe(Blend, PATH_TRANSLATION, EndTime, &Key))
            return Blend;
    }
    Path_Destroy(&Blend);
    return nullptr;
}

// Blend times are in the sub's local time, because BlendAmount samples the blend path at
// LocalTime.
int Motion_AddSubMotion(Motion *M, Motion *Sub, float TimeScale, float TimeOffset, float BlendStartTime,
                        float BlendStartAmount, float BlendEndTime, float BlendEndAmount,
                        const Transform *Base, int32_t *Index)
{
    // Refusing a sub that already contains M keeps the compound graph free of cycles, which the
    // recursive sampling, extents and event walks rely on.
    if (M->Kind == MOTION_LEAF || !Motion_IsValid(Sub) || Sub == M ||
        Sub->MaintainNames != M->MaintainNames || Contains(Sub, M)) {
        ERRORLOG_ADD(-1, "sub-motion refused");
        return 0;
    }
    MotionSub *Subs = (MotionSub *)Ram_Reallocate(M->Subs, sizeof(MotionSub) * ((size_t)M->Count + 1));
    if (!Subs) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    M->Subs = Subs;
    M->Kind = MOTION_COMPOUND;
    MotionSub *S = &Subs[M->Count];
    // Zeroing clears HasBase and the event window, so the new sub starts with no base and an
    // inactive window.
    memset(S, 0, sizeof(*S));
    S->Blend = MakeBlendPath(BlendStartTime, BlendStartAmount, BlendEndTime, BlendEndAmount);
    if (!S->Blend) {
        ERRORLOG_ADD(-1, "blend path");
        return 0;
    }
    S->TimeScale  = TimeScale;
    S->TimeOffset = TimeOffset;
    S->Sub        = Sub;
    if (Base) {
        S->Base    = *Base;
        S->HasBase = 1;
    }
    // The compound holds a reference of its own, released by Motion_RemoveSubMotion or when the
    // compound is freed.
    Motion_AddRef(Sub);
    if (Index)
        *Index = M->Count;
    M->Count++;
    return 1;
}

static MotionSub *SubAt(const Motion *M, int32_t Index)
{
    if (M->Kind != MOTION_COMPOUND || Index < 0 || Index >= M->Count)
        return nullptr;
    return &M->Subs[Index];
}

int Motion_RemoveSubMotion(Motion *M, int32_t Index)
{
    MotionSub *S = SubAt(M, Index);

    if (!S) {
        ERRORLOG_ADD(-1, "no such sub-motion");
        return 0;
    }
    Motion *Sub = S->Sub;
    Path_Destroy(&S->Blend);
    // Later subs move down by one, so every index above the removed one shifts.
    memmove(S, S + 1, sizeof(MotionSub) * (size_t)(M->Count - Index - 1));
    M->Count--;
    if (M->Count == 0) {
        Ram_Free(M->Subs);
        M->Subs = nullptr;
    } else {
        // If the shrink fails, the larger block stays in use, which is harmless.
        MotionSub *Smaller = (MotionSub *)Ram_Reallocate(M->Subs, sizeof(MotionSub) * (size_t)M->Count);
        if (Smaller)
            M->Subs = Smaller;
    }
    // The event cursor goes back to the first sub so it can never point past the shortened array.
    M->CurrentSub = 0;
    // The sub is released only after it is out of the array, so freeing it cannot reach a stale
    // entry.
    Motion_Destroy(&Sub);
    return 1;
}

int32_t Motion_GetSubMotionCount(const Motion *M)
{
    return M->Kind == MOTION_COMPOUND ? M->Count : 0;
}

Motion *Motion_GetSubMotion(const Motion *M, int32_t Index)
{
    MotionSub *S = SubAt(M, Index);
    return S ? S->Sub : nullptr;
}

// Searches only the direct subs and returns the first one whose own name matches; a null Name
// matches none.
Motion *Motion_FindSubMotion(const Motion *M, const char *Name)
{
    for (int32_t I = 0; I < Motion_GetSubMotionCount(M); I++) {
        const char *Own = M->Subs[I].Sub->Name;
        if (Own && Name && strcmp(Own, Name) == 0)
            return M->Subs[I].Sub;
    }
    return nullptr;
}

float Motion_GetTimeOffset(const Motion *M, int32_t Index)
{
    MotionSub *S = SubAt(M, Index);
    return S ? S->TimeOffset : 0.0f;
}

int Motion_SetTimeOffset(Motion *M, int32_t Index, float Offset)
{
    MotionSub *S = SubAt(M, Index);
    if (S)
        S->TimeOffset = Offset;
    return S != nullptr;
}

float Motion_GetTimeScale(const Motion *M, int32_t Index)
{
    MotionSub *S = SubAt(M, Index);
    return S ? S->TimeScale : 1.0f;
}

int Motion_SetTimeScale(Motion *M, int32_t Index, float Scale)
{
    MotionSub *S = SubAt(M, Index);
    if (S)
        S->TimeScale = Scale;
    return S != nullptr;
}

// Without such a sub the defaults are offset 0, scale 1, blend amount 0 and null.
float Motion_GetBlendAmount(Motion *M, int32_t Index, float Time)
{
    MotionSub *S = SubAt(M, Index);
    return S ? BlendAmount(S, Time) : 0.0f;
}

Path *Motion_GetBlendPath(const Motion *M, int32_t Index)
{
    MotionSub *S = SubAt(M, Index);
    return S ? S->Blend : nullptr;
}

// The sub gets its own copy, so the caller keeps its path; on failure the old blend path stays.
int Motion_SetBlendPath(Motion *M, int32_t Index, const Path *Blend)
{
    MotionSub *S = SubAt(M, Index);
    Path      *Copy;

    if (!S || !Blend || !(Copy = Path_Copy(Blend))) {
        ERRORLOG_ADD(-1, "blend path");
        return 0;
    }
    Path_Destroy(&S->Blend);
    S->Blend = Copy;
    return 1;
}

int Motion_GetBaseTransform(const Motion *M, int32_t Index, Transform *Base)
{
    MotionSub *S = SubAt(M, Index);

    if (!S || !S->HasBase)
        return 0;
    *Base = S->Base;
    return 1;
}

// A null Base removes the sub's base transform.
int Motion_SetBaseTransform(Motion *M, int32_t Index, const Transform *Base)
{
    MotionSub *S = SubAt(M, Index);

    if (!S)
        return 0;
    S->HasBase = Base != nullptr;
    if (Base)
        S->Base = *Base;
    return 1;
}

// Events exist only on leaves; their list is created on the first insert.
int Motion_InsertEvent(Motion *M, float Time, const char *String)
{
    if (M->Kind != MOTION_LEAF || !String) {
        ERRORLOG_ADD(69, nullptr);
        return 0;
    }
    if (!M->Events && !(M->Events = TKEvents_Create())) {
        ERRORLOG_ADD(69, nullptr);
        return 0;
    }
    if (!TKEvents_Insert(M->Events, Time, String)) {
        ERRORLOG_ADD(69, nullptr);
        return 0;
    }
    return 1;
}

int Motion_DeleteEvent(Motion *M, float Time)
{
    if (M->Kind != MOTION_LEAF) {
        ERRORLOG_ADD(69, nullptr);
        return 0;
    }
    if (!M->Events || !TKEvents_Delete(M->Events, Time)) {
        ERRORLOG_ADD(70, nullptr);
        return 0;
    }
    return 1;
}

int Motion_GetEventExtents(const Motion *M, float *First, float *Last)
{
    return M->Kind == MOTION_LEAF && M->Events && TKEvents_Extents(M->Events, First, Last);
}

/*
 * Events are walked per cue: a motion cued twice has one window per cue,
 * so neither cue's events are lost to the other.  A leaf with a looped
 * path repeats its events every span of its paths, as its paths repeat
 * their keys; each cycle the window reaches fires them once more.
 */
#define MOTION_EVENT_CYCLES_MAX 4096

// The leaf loops if any of its paths loops, and one period is the whole span of all its paths. A
// span within the time epsilon is treated as not looping.
static int LeafLoops(const Motion *M, float *Start, float *Period)
{
    int   Looped = 0;
    float End;

    for (int32_t I = 0; I < M->Count; I++)
        Looped |= Path_IsLooped(M->Paths[I]);
    if (!Looped || !Motion_GetTimeExtents(M, Start, &End))
        return 0;
    *Period = End - *Start;
    return *Period > TKARRAY_TIME_EPSILON;
}

static void OpenWindow(MotionEventWindow *W, const Motion *Leaf, float Start, float End)
{
    float First, Last, Origin, Period;

    memset(W, 0, sizeof(*W));
    W->Start = Start;
    W->End   = End;
    // No events, an empty window or a reversed window leaves the window inactive, so it yields
    // nothing.
    if (!Leaf->Events || !TKEvents_Extents(Leaf->Events, &First, &Last) || !(Start < End))
        return;
    W->Active = 1;
    // A leaf that does not loop keeps Period 0 and the single cycle 0, so its events are checked
    // once, unshifted.
    if (!LeafLoops(Leaf, &Origin, &Period))
        return;
    /* the cycles k with First + k P < End and Last + k P >= Start */
    double Low  = ceil(((double)Start - TKARRAY_TIME_EPSILON - Last) / Period);
    // Events at 0.5 and 1.5 with period 2 and window [3,7) give Low = ceil((3 - eps - 1.5)/2) = 1
    // and High = floor(6.5/2) = 3. NextInWindow then drops the shifted times 2.5 and 7.5.
    double High = floor(((double)End - First) / Period);
    // An empty range closes the window, and so do cycle numbers too large for the int32 fields.
    if (!(Low <= High) || fabs(Low) > 1e9 || fabs(High) > 1e9) {
        W->Active = 0;
        return;
    }
    // At most MOTION_EVENT_CYCLES_MAX + 1 cycles are walked, counted from the earliest one.
    if (High - Low > MOTION_EVENT_CYCLES_MAX)
        High = Low + MOTION_EVENT_CYCLES_MAX;
    W->Period    = Period;
    W->Cycle     = (int32_t)Low;
    W->LastCycle = (int32_t)High;
}

/* The next event whose time in this cycle lies from the window's start
   (less the time epsilon) to before its end. */
static int NextInWindow(MotionEventWindow *W, const Motion *Leaf, float *Time, const char **String)
{
    // The window is half-open with epsilon slack: an event at the start counts and one at the end
    // does not, so back-to-back windows never fire it twice.
    float Low = W->Start - TKARRAY_TIME_EPSILON;

    while (W->Active && W->Cycle <= W->LastCycle) {
        float       At;
        const char *Text;
        while (TKEvents_GetEvent(Leaf->Events, W->Index++, &At, &Text)) {
            // Time receives the stored event time, not the shifted or parent time.
            float Shifted = W->Period ? (float)((double)At + (double)W->Cycle * W->Period) : At;
            if (Shifted >= Low && Shifted + TKARRAY_TIME_EPSILON < W->End) {
                *Time   = At;
                *String = Text;
                return 1;
            }
        }
        W->Index = 0;
        W->Cycle++;
    }
    W->Active = 0;
    return 0;
}

void Motion_SetupEventIterator(Motion *M, float StartTime, float EndTime)
{
    if (M->Kind == MOTION_LEAF) {
        OpenWindow(&M->Window, M, StartTime, EndTime);
        return;
    }
    if (M->Kind != MOTION_COMPOUND)
        return;
    M->CurrentSub = 0;
    for (int32_t I = 0; I < M->Count; I++) {
        MotionSub *S     = &M->Subs[I];
        // A zero or negative scale maps the window to an empty or reversed local range, which
        // OpenWindow leaves inactive.
        float      Start = LocalTime(S, StartTime), End = LocalTime(S, EndTime);
        // Each MotionSub keeps its own window, so a leaf cued in two subs is walked once per cue.
        if (S->Sub->Kind == MOTION_LEAF)
            OpenWindow(&S->Window, S->Sub, Start, End);
        else
            Motion_SetupEventIterator(S->Sub, Start, End);
    }
}

// Returns the events of one sub until it is exhausted and then moves to the next, so events from
// different subs do not come out in time order.
int Motion_GetNextEvent(Motion *M, float *Time, const char **String)
{
    if (M->Kind == MOTION_LEAF && M->Events && NextInWindow(&M->Window, M, Time, String))
        return 1;
    if (M->Kind == MOTION_COMPOUND) {
        // CurrentSub is kept between calls, so the walk resumes where the last call stopped.
        for (; M->CurrentSub < M->Count; M->CurrentSub++) {
            MotionSub *S = &M->Subs[M->CurrentSub];
            if (S->Sub->Kind == MOTION_LEAF ? S->Sub->Events && NextInWindow(&S->Window, S->Sub, Time, String)
                                            : Motion_GetNextEvent(S->Sub, Time, String))
                return 1;
        }
    }
    *Time   = 0.0f;
    *String = nullptr;
    return 0;
}
