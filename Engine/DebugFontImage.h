/*
 * DebugFontImage.h - the debug font's image, carried in the engine: an
 * uncompressed BMP file, 1024 x 14 pixels, 8 bits per pixel.
 */
#ifndef LANTERN_ENGINE_DEBUGFONTIMAGE_H
#define LANTERN_ENGINE_DEBUGFONTIMAGE_H

#include <stdint.h>

extern const unsigned char DebugFontImage[];
extern const int32_t       DebugFontImageSize;

#endif
