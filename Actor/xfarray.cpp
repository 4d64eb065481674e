/*
 * xfarray.cpp - counted transform arrays.
 */
#include "Actor/XFArray.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"

// Owns a fixed number of Transform values, each set to identity at creation, behind a record the
// getters read; a null array reads as empty.
#define ERRORLOG_SOURCE "Actor/XFArray"

struct XFArray {
    int32_t    Count;
    Transform *Elements;
};

XFArray *XFArray_Create(int32_t Count)
{
    XFArray *Array;

    // A negative count is refused; a count of 0 allocates no element block, leaving Elements null.
    if (Count < 0) {
        ERRORLOG_ADD(-1, nullptr);
        return nullptr;
    }
    Array = (XFArray *)Ram_AllocateClear(sizeof(XFArray));
    if (Array && Count)
        Array->Elements = (Transform *)Ram_Allocate((size_t)Count * sizeof(Transform));
    // A failed element allocation frees the record too, so nothing half built is returned.
    if (!Array || (Count && !Array->Elements)) {
        Ram_Free(Array);
        ERRORLOG_ADD(101, nullptr);
        return nullptr;
    }
    Array->Count = Count;
    for (int32_t I = 0; I < Count; I++)
        Transform_SetIdentity(&Array->Elements[I]);
    return Array;
}

// Clears the caller's pointer, so a second Destroy does nothing.
void XFArray_Destroy(XFArray **Place)
{
    if (!Place || !*Place)
        return;
    Ram_Free((*Place)->Elements);
    Ram_Free(*Place);
    *Place = nullptr;
}

int32_t XFArray_GetCount(const XFArray *Array)
{
    return Array ? Array->Count : 0;
}

Transform *XFArray_GetElements(XFArray *Array)
{
    return Array ? Array->Elements : nullptr;
}

const Transform *XFArray_GetConstElements(const XFArray *Array)
{
    return Array ? Array->Elements : nullptr;
}
