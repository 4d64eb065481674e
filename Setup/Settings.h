/*
 * Settings.h - the two small files that keep the player's video choice.
 *
 * "D3D24.ini" holds the colour depth and the depth-buffer bits, one decimal
 * number per line; the OpenGL driver reads it too.  "Fablecraft.ini" is the
 * game's own settings file: of its key=value lines the setup program reads
 * and rewrites only "Width", "Height", "FullScreen", "Driver" and
 * "Renderer" and copies every other line unchanged.  Both files live in the
 * current working directory.
 *
 * Only regular files are read: a FIFO, a device or a directory under either
 * name counts as a file that cannot be opened.  A name that is a symbolic
 * link stands for the file at the end of its links.
 */
#ifndef LANTERN_SETUP_SETTINGS_H
#define LANTERN_SETUP_SETTINGS_H

#include <stdint.h>

#define SETTINGS_DEPTH_FILE     "D3D24.ini"
#define SETTINGS_GAME_FILE      "Fablecraft.ini"
#define SETTINGS_TEMP_FILE      "Fablecraft.temp"
#define SETTINGS_DEPTH_TEMP_FILE "D3D24.temp"

#define SETTINGS_LINE_MAX       512     /* one read: 511 characters and the terminator */

/* Driver choices */
#define SETTINGS_DRIVER_FAST    0       /* fast Direct3D, "d3d" */
#define SETTINGS_DRIVER_REGULAR 1       /* regular Direct3D, "d3d16" */
#define SETTINGS_DRIVER_OPENGL  2       /* OpenGL, "opengl" */

/* Resolution choices */
#define SETTINGS_RES_640        0
#define SETTINGS_RES_800        1
#define SETTINGS_RES_1024       2
#define SETTINGS_RES_1280       3
#define SETTINGS_RES_WINDOW     4       /* 800x600 in a window */

/* 1 if "D3D24.ini" could be opened; each number it holds replaces the given one. */
int  Settings_ReadDepth(int32_t *ColorDepth, int32_t *DepthBits);
/*
 * Replaces "D3D24.ini" with the two numbers the way "Fablecraft.ini" is
 * replaced below, through "D3D24.temp"; when that fails the old file stays.
 */
void Settings_WriteDepth(int32_t ColorDepth, int32_t DepthBits);

/* Reads "Fablecraft.ini" if it exists; choices it does not name stay as given. */
void Settings_ReadGame(int32_t *DriverChoice, int32_t *ResolutionChoice);

/*
 * Rewrites the known keys of "Fablecraft.ini" for the choice.  The new file
 * is written to "Fablecraft.temp", flushed to disk and renamed over the old
 * one in one step, so the settings file is always either the old or the new
 * one.  Behind a symbolic link the file at the end of the links is replaced
 * (the temporary file goes beside it) and the links stay.  Returns 1 when the
 * file was replaced; 0 leaves it untouched and no temporary file behind.
 */
int  Settings_WriteGame(int32_t DriverChoice, int32_t ResolutionChoice);

#endif
