/*
 * FakeDisplayModes.cpp - a display-mode source for driver tests, linked
 * into a test build of the OpenGL driver in place of the screen's modes.
 *
 * FakeDisplayModes_Configure takes the modes as words "WxHxBits@Hz",
 * followed by any of '!' (a mode the display refuses to test or set), '+'
 * (the output's preferred mode) and '*' (the mode the screen shows).
 * FakeDisplayModes_SetOrigin places the output on the root window.
 * FakeDisplayModes_Active tells which mode is set: its index plus 1, or 0
 * for the desktop mode.
 */
#include "Platform/DisplayModes.h"

#include <sstream>
#include <stdio.h>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct FakeMode {
    PlatformDisplayMode Mode;
    bool                Refused;
};

std::vector<FakeMode> Modes;
int                   Active;
int32_t               OriginX, OriginY;

int FakeEnum(int Index, PlatformDisplayMode *Mode)
{
    if (Index < 0 || static_cast<size_t>(Index) >= Modes.size())
        return 0;
    *Mode = Modes[Index].Mode;
    return 1;
}

int FakeTest(const PlatformDisplayMode *Mode)
{
    return Mode->Id >= 1 && Mode->Id <= Modes.size() && !Modes[Mode->Id - 1].Refused;
}

int FakeSet(const PlatformDisplayMode *Mode)
{
    if (!FakeTest(Mode))
        return 0;
    Active = static_cast<int>(Mode->Id);
    return 1;
}

int FakeRestore(void)
{
    Active = 0;
    return 1;
}

int FakeOrigin(int32_t *X, int32_t *Y)
{
    *X = OriginX;
    *Y = OriginY;
    return 1;
}

const PlatformDisplayModeSource FakeSource = { FakeEnum, FakeTest, FakeSet, FakeRestore, FakeOrigin };

__attribute__((constructor)) void InstallFakeSource(void)
{
    Platform_SetDisplayModeSource(&FakeSource);
}

} // namespace

FAKE_EXPORT void FakeDisplayModes_SetOrigin(int32_t X, int32_t Y)
{
    OriginX = X;
    OriginY = Y;
}

FAKE_EXPORT void FakeDisplayModes_Configure(const char *Description)
{
    Modes.clear();
    OriginX = OriginY = 0;
    std::istringstream Words(Description ? Description : "");
    std::string        Word;
    while (Words >> Word) {
        FakeMode F = {};
        int      Hz = 0;
        if (sscanf(Word.c_str(), "%dx%dx%d@%d", &F.Mode.Width, &F.Mode.Height, &F.Mode.BitsPerPixel, &Hz) != 4)
            continue;
        F.Mode.RefreshMilliHertz = Hz * 1000;
        F.Mode.Id                = Modes.size() + 1;
        F.Refused                = Word.find('!') != std::string::npos;
        if (Word.find('+') != std::string::npos)
            F.Mode.Flags |= PLATFORM_MODE_PREFERRED;
        if (Word.find('*') != std::string::npos)
            F.Mode.Flags |= PLATFORM_MODE_CURRENT;
        Modes.push_back(F);
    }
}

FAKE_EXPORT int FakeDisplayModes_Active(void)
{
    return Active;
}
