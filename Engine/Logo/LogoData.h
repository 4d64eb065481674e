/*
 * LogoData.h - the start-up logo's data, carried in the engine: the logo
 * actor (an "ACTR" packed system), the two flares (8-bit BMP files with
 * 8-bit BMP alpha pictures, 128 x 128) and the caption (an 8-bit BMP,
 * 256 x 256, that is its own alpha picture).  Made by tools/logogen.
 */
#ifndef LANTERN_ENGINE_LOGO_LOGODATA_H
#define LANTERN_ENGINE_LOGO_LOGODATA_H

#include <stdint.h>

extern const unsigned char LogoActorData[];
extern const int32_t       LogoActorSize;
extern const unsigned char LogoFlareAImage[];
extern const int32_t       LogoFlareAImageSize;
extern const unsigned char LogoFlareAAlpha[];
extern const int32_t       LogoFlareAAlphaSize;
extern const unsigned char LogoFlareBImage[];
extern const int32_t       LogoFlareBImageSize;
extern const unsigned char LogoFlareBAlpha[];
extern const int32_t       LogoFlareBAlphaSize;
extern const unsigned char LogoCaptionImage[];
extern const int32_t       LogoCaptionImageSize;

#endif
