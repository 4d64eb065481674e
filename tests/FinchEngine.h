/*
 * FinchEngine.h - the engine on a test window with Finch.dll bound: what
 * the tests of worlds, actors, sprites and the logo on OpenGL start from.
 */
#ifndef LANTERN_TESTS_FINCHENGINE_H
#define LANTERN_TESTS_FINCHENGINE_H

#include "Engine/System.h"

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>

class TestWindow;
class ScratchDirectory;
struct Tga;

/* What a test of the engine on Finch starts with: its window open, the GL
   library kept loaded for the leak check at exit, the error log empty,
   and "D3D24.ini" asking for 32-bit colour and a 16-bit depth buffer. */
::testing::AssertionResult StartFinchTest(const TestWindow &Window, ScratchDirectory &Cwd);

/* Finch.dll among the engine's drivers and its mode of Width x Height
   (-1 x -1: the window mode); false when either is missing. */
bool FindFinchMode(Engine *E, int32_t Width, int32_t Height, DriverRecord **Driver, ModeRecord **Mode);

/* An engine on Window whose drivers come from Directory, with Finch.dll
   bound (without the logo) in the mode of Width x Height; null on any
   failure. */
Engine *BindFinchMode(PlatformWindow *Window, const char *AppName, const char *Directory, int32_t Width = -1,
                      int32_t Height = -1);

/* The screen as drawn so far, shot to Path and read back.  With the
   environment variable Keep naming a directory, the picture is also
   copied there under the test's name, to be looked at by hand. */
Tga ReadScreenShot(Engine *E, const std::string &Path, const char *Keep);

#endif
