/*
 * Timer.h - the high-resolution counter.
 *
 * Ticks are nanoseconds of the monotonic clock; the frequency is 10^9,
 * which fits the engine's 32-bit TimerFrequency.  A program (a test, a
 * replay) may put a counter source of its own in place of the clock.
 */
#ifndef LANTERN_PLATFORM_TIMER_H
#define LANTERN_PLATFORM_TIMER_H

#include <stdint.h>

int Platform_QueryPerformanceFrequency(int64_t *Frequency);    /* 0 without a counter */
int Platform_QueryPerformanceCounter(int64_t *Counter);

typedef struct PlatformCounterSource {
    int (*Frequency)(int64_t *Frequency);
    int (*Counter)(int64_t *Counter);
} PlatformCounterSource;

/* Null goes back to the monotonic clock.  The source must outlive its use. */
void Platform_SetCounterSource(const PlatformCounterSource *Source);

/* Waits at least Milliseconds. */
void Platform_Sleep(int32_t Milliseconds);

#endif
