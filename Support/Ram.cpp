/*
 * Ram.cpp - memory wrappers with the out-of-memory retry.
 */
#include "Support/Ram.h"

#include <stdlib.h>
#include <string.h>

static RamOutOfMemoryHandler OutOfMemoryHandler;
static int32_t               OutOfMemoryEnable;
static int32_t               FailAfter = -1;

/* Whether the fault injection fails this allocation; counts it down otherwise. */
static int InjectedFailure(void)
{
    if (FailAfter == 0)
        return 1;
    if (FailAfter > 0)
        FailAfter--;
    return 0;
}

/* The system allocators, or a failure that the fault injection asks for. */
static void *SystemAllocate(size_t Size)
{
    return InjectedFailure() ? NULL : malloc(Size);
}

static void *SystemReallocate(void *Pointer, size_t Size)
{
    return InjectedFailure() ? NULL : realloc(Pointer, Size);
}

void Ram_SetFailAfter(int32_t Count)
{
    FailAfter = Count < 0 ? -1 : Count;
}

/* After a failed attempt: 1 if the handler freed memory and we should retry. */
static int ShouldRetry(void)
{
    return OutOfMemoryEnable != 0 && OutOfMemoryHandler && OutOfMemoryHandler() != 0;
}

void *Ram_Allocate(size_t Size)
{
    void *Block;

    /* malloc(0) may legitimately return null; callers read null as failure. */
    if (Size == 0)
        Size = 1;
    while ((Block = SystemAllocate(Size)) == NULL)
        if (!ShouldRetry())
            return NULL;
    return Block;
}

void *Ram_AllocateClear(size_t Size)
{
    size_t Rounded = (Size + 3) & ~(size_t)3;
    void  *Block;

    if (Rounded < Size)         /* the rounding wrapped around */
        return NULL;
    Block = Ram_Allocate(Rounded);
    if (Block)
        memset(Block, 0, Rounded);
    return Block;
}

void Ram_Free(void *Pointer)
{
    free(Pointer);
}

void *Ram_Reallocate(void *Pointer, size_t Size)
{
    void *Block;

    if (!Pointer)
        return Ram_Allocate(Size);
    if (Size == 0) {
        free(Pointer);
        return NULL;
    }
    while ((Block = SystemReallocate(Pointer, Size)) == NULL)
        if (!ShouldRetry())
            return NULL;
    return Block;
}

RamOutOfMemoryHandler Ram_SetOutOfMemoryHandler(RamOutOfMemoryHandler Handler)
{
    RamOutOfMemoryHandler Previous = OutOfMemoryHandler;
    OutOfMemoryHandler = Handler;
    return Previous;
}

int32_t Ram_EnableOutOfMemoryHandler(int32_t Delta)
{
    OutOfMemoryEnable += Delta;
    return OutOfMemoryEnable;
}
