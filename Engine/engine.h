/*
 * engine.h - engine settings that reach a bound driver.
 */
#ifndef LANTERN_ENGINE_ENGINE_H
#define LANTERN_ENGINE_ENGINE_H

#include <stdint.h>

#include "Engine/System.h"

/* Stores the fog parameters and hands them to a present driver table. */
int Engine_SetFog(Engine *E, int32_t Enable, float R, float G, float B, float Start, float End);

#endif
