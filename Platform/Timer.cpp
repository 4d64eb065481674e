/*
 * Timer.cpp - the high-resolution counter on CLOCK_MONOTONIC.
 */
#include "Platform/Timer.h"

#include <time.h>

#define TIMER_TICKS_PER_SECOND 1000000000LL

int Platform_QueryPerformanceFrequency(int64_t *Frequency)
{
    struct timespec Resolution;

    if (!Frequency || clock_getres(CLOCK_MONOTONIC, &Resolution) != 0)
        return 0;
    *Frequency = TIMER_TICKS_PER_SECOND;
    return 1;
}

int Platform_QueryPerformanceCounter(int64_t *Counter)
{
    struct timespec Now;

    if (!Counter || clock_gettime(CLOCK_MONOTONIC, &Now) != 0)
        return 0;
    *Counter = (int64_t)Now.tv_sec * TIMER_TICKS_PER_SECOND + Now.tv_nsec;
    return 1;
}
