/*
 * LogoGen.h - the start-up logo's data made from code: the logo actor and
 * the flare and caption pictures as BMP files, and the C++ source that
 * carries them in the engine.
 */
#ifndef LANTERN_TOOLS_LOGOGEN_H
#define LANTERN_TOOLS_LOGOGEN_H

#include "Actor/Actor.h"

#include <stdint.h>
#include <vector>

typedef std::vector<uint8_t> Bytes;

/* The logo actor: every bone the scene lights or follows, one motion. */
ActorDef *LogoGen_MakeActor(void);

/* 8-bit BMP files: each flare 128 x 128 with a 128 x 128 alpha picture;
   the caption 256 x 256, its own alpha picture. */
struct LogoPictures {
    Bytes FlareA, FlareAAlpha, FlareB, FlareBAlpha, Caption;
};
void LogoGen_MakePictures(LogoPictures *Out);

/* An uncompressed 8-bit BMP, rows bottom first; Palette holds 256 RGB triples. */
Bytes LogoGen_WriteBmp(int32_t Width, int32_t Height, const uint8_t *Pixels, const uint8_t *Palette);

#endif
