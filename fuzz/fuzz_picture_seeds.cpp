/*
 * fuzz_picture_seeds DIR - writes small PNG files (palette, grey, grey
 * with alpha, RGB, RGBA, 8 and 16 bits) and JPEG files (grey, colour)
 * into DIR with our own encoders.
 */
#include "TexSource.h"

#include <stdio.h>

#include <string>

static bool Save(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    // The file is closed even when the write came up short. The result is true only when it was
    // opened, every byte was written and the close succeeded.
    bool  ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return f && fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_picture_seeds DIR\n");
        return 2;
    }
    const int            side = 9;
    // Eight bytes per pixel covers the largest PNG, 4 channels of 16 bits. The palette's bytes are
    // i / 3, so every three bytes hold one value and entry n is the grey n, n, n.
    std::vector<uint8_t> pixels((size_t)side * side * 8), palette(texsource::PALETTE_BYTES), bytes;
    for (size_t i = 0; i < palette.size(); i++)
        palette[i] = (uint8_t)(i / 3);
    for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (uint8_t)(i * 29);
    int seed = 0;
    std::string dir = argv[1];
    // Eight unpaletted PNGs, channels 1 to 4 each at depths 8 and 16, named seed0 to seed7.
    for (int channels = 1; channels <= 4; channels++)
        for (int depth : { 8, 16 })
            if (!texsource::Png_Encode(side, side, channels, depth, pixels.data(), nullptr, 0, bytes) ||
                !Save(dir + "/seed" + std::to_string(seed++), bytes))
                return 1;
    // One 8-bit PNG with a 256-entry palette, then grey and colour JPEG files at quality 75. Any
    // failed encoding or save ends the run with status 1.
    if (!texsource::Png_Encode(side, side, 1, 8, pixels.data(), palette.data(), 256, bytes) ||
        !Save(dir + "/seed" + std::to_string(seed++), bytes))
        return 1;
    for (int channels : { 1, 3 })
        if (!texsource::Jpeg_Encode(side, side, channels, pixels.data(), 75, bytes) ||
            !Save(dir + "/seed" + std::to_string(seed++), bytes))
            return 1;
    return 0;
}
