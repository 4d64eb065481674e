/*
 * Random.cpp - the process's pseudo-random numbers.
 *
 * The state steps as State x 214013 + 2531011 (mod 2^32) and each number
 * is bits 16-30 of the new state: the low bits of such a generator repeat
 * with short periods, the high ones do not.
 */
#include "Support/Random.h"

static uint32_t State = 1;

void Random_Seed(uint32_t Seed)
{
    State = Seed;
}

int32_t Random_Next(void)
{
    State = State * 214013u + 2531011u;
    return (int32_t)((State >> 16) & RANDOM_MAX);
}
