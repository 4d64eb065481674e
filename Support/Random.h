/*
 * Random.h - the process's pseudo-random numbers: a linear congruential
 * generator giving 0 to RANDOM_MAX.  One sequence for the whole process;
 * seeding it makes every later number repeatable.
 */
#ifndef LANTERN_SUPPORT_RANDOM_H
#define LANTERN_SUPPORT_RANDOM_H

#include <stdint.h>

#define RANDOM_MAX 32767

void    Random_Seed(uint32_t Seed);
int32_t Random_Next(void);          /* 0 to RANDOM_MAX */

#endif
