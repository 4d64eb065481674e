/*
 * Rect.h - the engine's screen rectangles: inclusive pixel bounds in the
 * order Left, Right, Top, Bottom.  (The driver's rectangles order them
 * Left, Top, Right, Bottom; whoever hands one to the driver reorders it.)
 */
#ifndef LANTERN_SUPPORT_RECT_H
#define LANTERN_SUPPORT_RECT_H

#include <stdint.h>

typedef struct EngineRect {
    int32_t Left, Right, Top, Bottom;
} EngineRect;

static_assert(sizeof(EngineRect) == 4 * sizeof(int32_t), "an engine rectangle is four ints");

#endif
