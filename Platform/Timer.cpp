/*
 * Timer.cpp - the high-resolution counter on CLOCK_MONOTONIC, or on a
 * source the program installed.
 */
#include "Platform/Timer.h"

#include <errno.h>
#include <time.h>

// Ticks are nanoseconds, so a reading of 2 s and 500 ns becomes 2 * 10^9 + 500 = 2000000500.
#define TIMER_TICKS_PER_SECOND 1000000000LL

// The resolution is read only to show that CLOCK_MONOTONIC is there; the frequency given back is
// always 10^9 ticks.
static int ClockFrequency(int64_t *Frequency)
{
    struct timespec Resolution;

    if (clock_getres(CLOCK_MONOTONIC, &Resolution) != 0)
        return 0;
    *Frequency = TIMER_TICKS_PER_SECOND;
    return 1;
}

static int ClockCounter(int64_t *Counter)
{
    struct timespec Now;

    if (clock_gettime(CLOCK_MONOTONIC, &Now) != 0)
        return 0;
    *Counter = (int64_t)Now.tv_sec * TIMER_TICKS_PER_SECOND + Now.tv_nsec;
    return 1;
}

static const PlatformCounterSource  MonotonicClock = { ClockFrequency, ClockCounter };
// The query functions call whichever source is current; Platform_SetCounterSource replaces it, and
// null puts back the monotonic clock.
static const PlatformCounterSource *Source = &MonotonicClock;

void Platform_SetCounterSource(const PlatformCounterSource *NewSource)
{
    Source = NewSource ? NewSource : &MonotonicClock;
}

int Platform_QueryPerformanceFrequency(int64_t *Frequency)
{
    // A null pointer gives 0 without calling the source.
    return Frequency && Source->Frequency(Frequency);
}

int Platform_QueryPerformanceCounter(int64_t *Counter)
{
    return Counter && Source->Counter(Counter);
}

void Platform_Sleep(int32_t Milliseconds)
{
    // The wait is split into seconds and nanoseconds, so 1500 ms gives {1, 500000000}. On EINTR,
    // nanosleep writes the time left into Wait, so the loop sleeps only the rest. Zero or negative
    // milliseconds skip the wait.
    struct timespec Wait = { Milliseconds / 1000, (long)(Milliseconds % 1000) * 1000000L };

    /* a signal cuts the wait short: sleep the rest */
    while (Milliseconds > 0 && nanosleep(&Wait, &Wait) != 0 && errno == EINTR)
        ;
}
