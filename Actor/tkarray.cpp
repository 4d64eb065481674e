/*
 * tkarray.cpp - time-keyed arrays.
 */
#include "Actor/TKArray.h"

#include "Actor/AnimIO.h"
#include "Support/ErrorLog.h"
#include "Support/Ram.h"

#include <math.h>
#include <string.h>

#define ERRORLOG_SOURCE "Actor/tkarray"

// The header followed directly by the elements; the static_assert keeps any other field out, so
// Write emits the block unchanged and Read rebuilds it with two reads.
struct TKArray {
    TKArrayHeader Header;
    /* the elements follow */
};
static_assert(sizeof(TKArray) == sizeof(TKArrayHeader), "the array is its memory image");

static uint8_t *Elements(TKArray *Array)
{
    return (uint8_t *)Array + sizeof(TKArrayHeader);
}

static const uint8_t *ConstElements(const TKArray *Array)
{
    return (const uint8_t *)Array + sizeof(TKArrayHeader);
}

/* Bytes of an array of Count elements, or 0 when it would not fit 32 bits. */
static size_t ImageSize(int32_t ElementSize, int64_t Count)
{
    // Sums in 64 bits; e.g. element size 20 and 100 elements give the header plus 2000 bytes.
    int64_t Size = (int64_t)sizeof(TKArrayHeader) + Count * ElementSize;

    // Each element must hold at least the 4-byte time. Keeping the total within INT32_MAX lets it
    // pass as an int32_t length. TKArray_Create calls this with Count 0 just to check the element
    // size.
    if (ElementSize < 4 || ElementSize > TKARRAY_ELEMENT_MAX || Count < 0 || Size > INT32_MAX)
        return 0;
    return (size_t)Size;
}

TKArray *TKArray_Create(int32_t ElementSize)
{
    TKArray *Array;

    if (!ImageSize(ElementSize, 0)) {
        ERRORLOG_ADD(77, "element size");
        return nullptr;
    }
    // The cleared block leaves Count at 0.
    Array = (TKArray *)Ram_AllocateClear(sizeof(TKArrayHeader));
    if (!Array) {
        ERRORLOG_ADD(77, nullptr);
        return nullptr;
    }
    Array->Header.ElementSize = ElementSize;
    return Array;
}

TKArray *TKArray_CreateSized(int32_t ElementSize, int32_t Count)
{
    size_t   Size = ImageSize(ElementSize, Count);
    TKArray *Array;

    if (!Size) {
        ERRORLOG_ADD(-1, "array size");
        return nullptr;
    }
    // Zero-filled, so every time reads as 0 until the caller fills the elements.
    Array = (TKArray *)Ram_AllocateClear(Size);
    if (!Array) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    Array->Header.Count       = Count;
    Array->Header.ElementSize = ElementSize;
    return Array;
}

void TKArray_Destroy(TKArray **Array)
{
    if (!Array || !*Array)
        return;
    Ram_Free(*Array);
    *Array = nullptr;
}

int32_t TKArray_Count(const TKArray *Array)
{
    return Array ? Array->Header.Count : 0;
}

int32_t TKArray_ElementSize(const TKArray *Array)
{
    return Array ? Array->Header.ElementSize : 0;
}

// Callers must pass an index in range; none is checked here.
void *TKArray_Element(TKArray *Array, int32_t Index)
{
    return Elements(Array) + (size_t)Index * (size_t)Array->Header.ElementSize;
}

const void *TKArray_ConstElement(const TKArray *Array, int32_t Index)
{
    return ConstElements(Array) + (size_t)Index * (size_t)Array->Header.ElementSize;
}

float TKArray_Time(const TKArray *Array, int32_t Index)
{
    float Time;
    // Copied out because element sizes are arbitrary, so the time may sit unaligned.
    memcpy(&Time, TKArray_ConstElement(Array, Index), sizeof(Time));
    return Time;
}

// Binary search over times that must already be sorted. It returns the exact match, otherwise the
// last key earlier than Time, or -1. Times {0,1,2} and Time 1.5 end with High = 1.
int32_t TKArray_Find(const TKArray *Array, float Time)
{
    int32_t Low = 0, High = TKArray_Count(Array) - 1;

    while (Low <= High) {
        int32_t Middle = Low + (High - Low) / 2;
        float   Here   = TKArray_Time(Array, Middle);

        if (Time > Here)
            Low = Middle + 1;
        else if (Time < Here)
            High = Middle - 1;
        else
            return Middle;
    }
    return High;
}

// New keys go just after the last earlier key. Exact duplicates, times within TKARRAY_TIME_EPSILON
// of either neighbour, and NaN are refused.
int TKArray_Insert(TKArray **Place, float Time, int32_t *Index)
{
    TKArray *Array = *Place;
    int32_t  Found = TKArray_Find(Array, Time);
    int32_t  At    = Found + 1;
    int32_t  Count = Array->Header.Count;
    int32_t  Size  = Array->Header.ElementSize;
    size_t   NewSize;

    /* Keys stay apart on both sides: a time just below the next key would
       break the spacing as much as one just above the key before. */
    if ((Found >= 0 && Time - TKARRAY_TIME_EPSILON < TKArray_Time(Array, Found)) ||
        (At < Count && TKArray_Time(Array, At) - TKARRAY_TIME_EPSILON < Time) || isnan(Time)) {
        ERRORLOG_ADD(74, nullptr);
        return 0;
    }
    if (Count == INT32_MAX) {
        ERRORLOG_ADD(78, nullptr);
        return 0;
    }
    NewSize = ImageSize(Size, (int64_t)Count + 1);
    if (!NewSize) {
        ERRORLOG_ADD(75, "array size");
        return 0;
    }
    // *Place changes only on success, so a failed grow leaves the caller's array intact.
    Array = (TKArray *)Ram_Reallocate(Array, NewSize);
    if (!Array) {
        ERRORLOG_ADD(75, nullptr);
        return 0;
    }
    *Place = Array;
    uint8_t *Slot = Elements(Array) + (size_t)At * (size_t)Size;
    // Later elements shift up one slot. The new slot is zeroed apart from its time, and the caller
    // writes the payload.
    memmove(Slot + Size, Slot, (size_t)(Count - At) * (size_t)Size);
    memset(Slot, 0, (size_t)Size);
    memcpy(Slot, &Time, sizeof(Time));
    Array->Header.Count = Count + 1;
    if (Index)
        *Index = At;
    return 1;
}

int TKArray_Remove(TKArray **Place, int32_t Index)
{
    TKArray *Array = *Place;
    int32_t  Count = Array->Header.Count;
    int32_t  Size  = Array->Header.ElementSize;

    if (Index < 0 || Index >= Count) {
        ERRORLOG_ADD(-1, "no such element");
        return 0;
    }
    uint8_t *Slot = Elements(Array) + (size_t)Index * (size_t)Size;
    // Count drops before shrinking, so the old, larger block stays consistent if the reallocation
    // fails.
    memmove(Slot, Slot + Size, (size_t)(Count - Index - 1) * (size_t)Size);
    Array->Header.Count = Count - 1;
    /* A smaller block is a saving, not a need: keep the old one if it fails. */
    TKArray *Smaller = (TKArray *)Ram_Reallocate(Array, ImageSize(Size, Count - 1));
    if (Smaller)
        *Place = Smaller;
    return 1;
}

int TKArray_IsUniform(const TKArray *Array, float Tolerance)
{
    int32_t Count = TKArray_Count(Array);

    // Empty and one-key arrays count as uniform.
    if (Count < 2)
        return 1;
    /* Each time against the first plus whole steps, as a reader rebuilds
       them: gaps compared one by one would let small errors add up. */
    float Start = TKArray_Time(Array, 0);
    float Step  = TKArray_Time(Array, 1) - Start;
    for (int32_t I = 2; I < Count; I++) {
        float Rebuilt = Start + (float)I * Step;
        // Written as !(… <= …) so that a NaN difference also fails.
        if (!(fabsf(TKArray_Time(Array, I) - Rebuilt) <= Tolerance))
            return 0;
    }
    return 1;
}

int TKArray_IsOrdered(const TKArray *Array)
{
    int32_t Count = TKArray_Count(Array);

    for (int32_t I = 0; I < Count; I++) {
        float Time = TKArray_Time(Array, I);
        // Accepts only finite, strictly increasing times; the insert epsilon is not required here.
        if (!isfinite(Time) || (I > 0 && !(Time > TKArray_Time(Array, I - 1))))
            return 0;
    }
    return 1;
}

TKArray *TKArray_Read(VFSFile *File)
{
    TKArrayHeader Header;
    int32_t       Left = 0;
    TKArray      *Array;
    size_t        Size;

    if (!VFS_Read(File, &Header, sizeof(Header)) || !AnimIO_Remaining(File, &Left)) {
        ERRORLOG_ADD(-1, "array header");
        return nullptr;
    }
    Size = ImageSize(Header.ElementSize, Header.Count);
    // Both sizes are checked against the remaining bytes before allocating, so a forged count
    // cannot force a huge allocation.
    if (!Size || Size - sizeof(Header) > (size_t)Left) {
        ERRORLOG_ADD(-1, "array size");
        return nullptr;
    }
    Array = (TKArray *)Ram_Allocate(Size);
    if (!Array) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    Array->Header = Header;
    if (!VFS_Read(File, Elements(Array), (int32_t)(Size - sizeof(Header)))) {
        Ram_Free(Array);
        ERRORLOG_ADD(-1, "array elements");
        return nullptr;
    }
    return Array;
}

int TKArray_Write(const TKArray *Array, VFSFile *File)
{
    size_t Size = ImageSize(Array->Header.ElementSize, Array->Header.Count);

    // The whole image is written as one block, header included.
    if (!Size || !VFS_Write(File, Array, (int32_t)Size)) {
        ERRORLOG_ADD(-1, nullptr);
        return 0;
    }
    return 1;
}
