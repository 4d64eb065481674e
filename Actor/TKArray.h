/*
 * TKArray.h - the time-keyed array: a packed array of fixed-size elements
 * sorted by the time each begins with.  Key-frame lists and event lists
 * keep their keys in it, and its binary search is the one way the engine
 * finds the key at or before a time.
 *
 * Times strictly increase, each at least TKARRAY_TIME_EPSILON above the
 * one before.  The array is one allocation, so operations that change the
 * count take the place where the caller keeps it and may move it.
 */
#ifndef LANTERN_ACTOR_TKARRAY_H
#define LANTERN_ACTOR_TKARRAY_H

#include "VFile/VFile.h"

#include <stdint.h>

#define TKARRAY_TIME_EPSILON    0.00001f
/* Elements larger than this come from no file of ours. */
#define TKARRAY_ELEMENT_MAX     4096

typedef struct TKArray TKArray;

/* The memory image, which is also the binary form: count, element size,
   then the elements. */
typedef struct TKArrayHeader {
    int32_t Count;
    int32_t ElementSize;
} TKArrayHeader;
static_assert(sizeof(TKArrayHeader) == 8, "a time-keyed array begins with two 32-bit words");

TKArray *TKArray_Create(int32_t ElementSize);
/* Count elements, zero-filled, that the caller fills in time order. */
TKArray *TKArray_CreateSized(int32_t ElementSize, int32_t Count);
void     TKArray_Destroy(TKArray **Array);

int32_t TKArray_Count(const TKArray *Array);
int32_t TKArray_ElementSize(const TKArray *Array);
void   *TKArray_Element(TKArray *Array, int32_t Index);
const void *TKArray_ConstElement(const TKArray *Array, int32_t Index);
float   TKArray_Time(const TKArray *Array, int32_t Index);

/* The index of the element at Time, else of the last one before it; -1
   when Time lies before every element. */
int32_t TKArray_Find(const TKArray *Array, float Time);
/* Makes room for an element at Time (zero-filled after its time). */
int TKArray_Insert(TKArray **Array, float Time, int32_t *Index);
int TKArray_Remove(TKArray **Array, int32_t Index);
int TKArray_IsUniform(const TKArray *Array, float Tolerance);
/* 1 when every time is finite and above the one before: what readers of
   stored keys demand before searching them. */
int TKArray_IsOrdered(const TKArray *Array);

TKArray *TKArray_Read(VFSFile *File);
int      TKArray_Write(const TKArray *Array, VFSFile *File);

#endif
