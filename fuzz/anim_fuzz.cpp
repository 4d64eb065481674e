/*
 * Reads animation data from a memory file of the input with one of the
 * readers (chosen by ANIM_FUZZ_READER: 1 motions, 2 paths, 3 event lists,
 * 4 string blocks) and, when it reads, uses what it read the way the
 * engine would: sampling, iterating, editing and writing both forms back.
 */
#include "Actor/Motion.h"
#include "Actor/Path.h"
#include "Actor/StrBlock.h"
#include "Actor/TKEvents.h"
#include "VFile/VFile.h"

#include <stdint.h>
#include <stddef.h>

// A new memory file that starts empty and grows as it is written.
static VFSFile *Sink(void)
{
    VFSMemoryContext Context = { nullptr, 0 };
    return VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE);
}

// Runs the text writer and then the binary writer into one sink; both share one template type, so
// they must have the same signature.
template <typename Object, typename Write>
[[maybe_unused]] static void WriteBoth(Object *O, Write Text, Write Binary)
{
    VFSFile *Out = Sink();
    Text(O, Out);
    Binary(O, Out);
    VFS_Close(Out);
}

[[maybe_unused]] static void UsePath(Path *P)
{
    float     Start = 0, End = 0;
    Transform X;
    Path_GetTimeExtents(P, &Start, &End);
    // Samples at eighths of the span from -2 to 11, reaching before Start and past End: with Start
    // 0 and End 8 the times are -2 through 11.
    for (int I = -2; I < 12; I++)
        Path_SampleTransform(P, Start + (End - Start) * (float)I / 8.0f, &X);
    // Adds a keyframe one second past End holding the last sample, removes keyframe 0, then
    // samples at Start again over the edited path.
    Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, End + 1.0f, &X);
    Path_DeleteKeyframe(P, 0, PATH_ROTATION | PATH_TRANSLATION);
    Path_SampleTransform(P, Start, &X);
}

[[maybe_unused]] static void UseMotion(Motion *M)
{
    float       Start = 0, End = 0, Time;
    const char *String;
    Transform   X;
    Motion_GetTimeExtents(M, &Start, &End);
    // For up to 64 paths, samples each by index at 30 percent of the span and, when the path has a
    // name, by that name at End.
    for (int32_t I = 0; I < Motion_GetPathCount(M) && I < 64; I++) {
        Motion_SampleTransformByIndex(M, I, Start + (End - Start) * 0.3f, &X);
        const char *Name = Motion_GetPathName(M, I);
        if (Name)
            Motion_SampleTransformByName(M, Name, End, &X);
    }
    // The event range is widened by one on each side, and at most 64 events are drained.
    Motion_SetupEventIterator(M, Start - 1.0f, End + 1.0f);
    for (int K = 0; K < 64 && Motion_GetNextEvent(M, &Time, &String); K++)
        ;
    Motion_InsertEvent(M, 0.5f, "fuzz");
    // A new motion with M's name setting takes M as a sub-motion, and path 0 is sampled only if
    // adding it succeeded; the new motion is destroyed in both cases.
    Motion *C = Motion_Create(Motion_GetMaintainNames(M));
    if (C && Motion_AddSubMotion(C, M, 2.0f, 0.5f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr, nullptr))
        Motion_SampleTransformByIndex(C, 0, 1.0f, &X);
    Motion_Destroy(&C);
}

[[maybe_unused]] static void UseEvents(TKEvents *E)
{
    float       First = 0, Last = 0, Time;
    const char *String;
    TKEvents_Extents(E, &First, &Last);
    TKEvents_IterStart(E, First, Last + 1.0f);
    // Drains every event in range with no cap, unlike the motion's event loop.
    while (TKEvents_IterNext(E, &Time, &String))
        ;
    TKEvents_Insert(E, (First + Last) * 0.5f, "middle");
    TKEvents_Delete(E, First);
}

// Append and Remove take the block's address, so this takes the address as well and the caller
// destroys whatever pointer they leave.
[[maybe_unused]] static void UseBlock(StrBlock **B)
{
    int32_t Index;
    StrBlock_Checksum(*B);
    // Looks up the last string by its own text, only when the block holds any.
    if (StrBlock_Count(*B) > 0)
        StrBlock_Find(*B, StrBlock_Get(*B, StrBlock_Count(*B) - 1), &Index);
    StrBlock_Append(B, "fuzz");
    StrBlock_Remove(B, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    VFSMemoryContext Context = { (void *)Data, (int32_t)Size };
    VFSFile         *File;

    if (Size == 0 || Size > 0x40000)
        return 0;
    File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
    if (!File)
        return 0;
#if ANIM_FUZZ_READER == 1
    Motion *M = Motion_Read(File);
    if (M) {
        // Written before and after use, so both the read form and the edited form go through both
        // writers.
        WriteBoth(M, Motion_WriteText, Motion_WriteBinary);
        UseMotion(M);
        WriteBoth(M, Motion_WriteText, Motion_WriteBinary);
        Motion_Destroy(&M);
    }
#elif ANIM_FUZZ_READER == 2
    Path *P = Path_Read(File);
    if (P) {
        WriteBoth(P, Path_WriteText, Path_WriteBinary);
        UsePath(P);
        WriteBoth(P, Path_WriteText, Path_WriteBinary);
        Path_Destroy(&P);
    }
#elif ANIM_FUZZ_READER == 3
    TKEvents *E = TKEvents_Read(File);
    if (E) {
        WriteBoth(E, TKEvents_WriteText, TKEvents_WriteBinary);
        UseEvents(E);
        WriteBoth(E, TKEvents_WriteText, TKEvents_WriteBinary);
        TKEvents_Destroy(&E);
    }
#else
    StrBlock *B = StrBlock_Read(File);
    if (B) {
        WriteBoth(B, StrBlock_WriteText, StrBlock_WriteBinary);
        UseBlock(&B);
        WriteBoth(B, StrBlock_WriteText, StrBlock_WriteBinary);
        StrBlock_Destroy(&B);
    }
#endif
    VFS_Close(File);
    return 0;
}
