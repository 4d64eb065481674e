/*
 * Parallel.h - the builder's one way of using every core.
 *
 * Level_ParallelFor runs Work(i) for every i in [0, Count) on Threads
 * threads (0: one per core).  Items are handed out one at a time from a
 * shared counter, so uneven items balance; results must be written by
 * index, never appended, so that the output does not depend on the
 * thread count.
 */
#ifndef LANTERN_LEVEL_PARALLEL_H
#define LANTERN_LEVEL_PARALLEL_H

#include <stddef.h>

#include <functional>

namespace level {

/* The number of threads a request of Threads means (0: every core). */
int  Level_ThreadCount(int threads);
void Level_ParallelFor(size_t count, int threads, const std::function<void(size_t)> &work);

}

#endif
