/*
 * BitmapTestDriver.h - an in-process driver table for the bitmap tests:
 * texture handles in memory, a configurable list of offered formats and
 * an optional gamma capability.  No window, no OpenGL.
 */
#ifndef LANTERN_TESTS_BITMAPTESTDRIVER_H
#define LANTERN_TESTS_BITMAPTESTDRIVER_H

#include "DriverInterface/DriverInterface.h"

#include <stdint.h>
#include <vector>

struct TestHandle {
    int32_t                           Width, Height, Levels;
    DriverPixelFormat                 Format;
    std::vector<std::vector<uint8_t>> Buffers;
    std::vector<bool>                 Locked;
    THandle                           Palette = nullptr;
    THandle                           Alpha = nullptr;
};

namespace TestDriver {

/* Resets the driver: no handles, the given formats, gamma capability on or off. */
DriverTable *Reset(const std::vector<DriverPixelFormat> &Formats, bool Gamma = false);
DriverTable *Table();
TestHandle  *Get(THandle Handle);       /* null when not in use */
int          LiveHandles();
int          LockedLevels();            /* levels locked right now, over all handles */
int32_t      LevelWidth(const TestHandle *H, int32_t Level);
int32_t      LevelHeight(const TestHandle *H, int32_t Level);

} // namespace TestDriver

#endif
