/*
 * Ram.h - the memory wrappers every engine allocation goes through.
 *
 * A failed allocation consults the out-of-memory callback while the enable
 * counter is nonzero; a callback that returns nonzero has freed memory and
 * the allocation is tried again.
 */
#ifndef LANTERN_SUPPORT_RAM_H
#define LANTERN_SUPPORT_RAM_H

#include <stddef.h>
#include <stdint.h>

typedef int (*RamOutOfMemoryHandler)(void);

void *Ram_Allocate(size_t Size);
void *Ram_AllocateClear(size_t Size);       /* Size rounded up to a multiple of 4, zero-filled */
void  Ram_Free(void *Pointer);
void *Ram_Reallocate(void *Pointer, size_t Size);

RamOutOfMemoryHandler Ram_SetOutOfMemoryHandler(RamOutOfMemoryHandler Handler);
int32_t               Ram_EnableOutOfMemoryHandler(int32_t Delta);

/*
 * Fault injection for tests: after Count more successful allocations every
 * allocation fails (as if the system were out of memory) until it is set
 * to -1 again, the default.  Lets tests walk every failure path of a
 * creator by raising Count until it succeeds.
 */
void Ram_SetFailAfter(int32_t Count);

#endif
