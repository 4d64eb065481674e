/*
 * Timer.h - the high-resolution counter.
 *
 * Ticks are nanoseconds of the monotonic clock; the frequency is 10^9,
 * which fits the engine's 32-bit TimerFrequency.
 */
#ifndef LANTERN_PLATFORM_TIMER_H
#define LANTERN_PLATFORM_TIMER_H

#include <stdint.h>

int Platform_QueryPerformanceFrequency(int64_t *Frequency);    /* 0 without a counter */
int Platform_QueryPerformanceCounter(int64_t *Counter);

#endif
