/*
 * fuzz_wad_seeds DIR - writes small WAD2 and WAD3 files into DIR: one and
 * several textures, odd and tiny sizes, "{" names.
 */
#include "TexSource.h"

#include <stdio.h>

#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_wad_seeds DIR\n");
        return 2;
    }
    struct Size { const char *name; int w, h; };
    // Besides the square wall, these cover a tall "{" texture, a 1 by 1 "*" texture and an odd 5
    // by 3 size.
    const Size sizes[] = { { "wall", 16, 16 }, { "{grate", 8, 24 }, { "*water", 1, 1 }, { "odd", 5, 3 } };
    int seed = 0;
    // For each version, count 1 to 4 takes the first count entries of sizes, which gives 8 files,
    // seed0 to seed7.
    for (int version : { 2, 3 })
        for (size_t count = 1; count <= 4; count++) {
            std::vector<texsource::WadTexture> textures;
            for (size_t i = 0; i < count; i++) {
                texsource::WadTexture t;
                t.name = sizes[i].name;
                t.width = sizes[i].w;
                t.height = sizes[i].h;
                // Index k * 13 + i varies along the texture and between textures.
                for (int k = 0; k < t.width * t.height; k++)
                    t.indices.push_back((uint8_t)(k * 13 + (int)i));
                // Only WAD3 textures carry a palette, the grey ramp; WAD2 textures are written
                // without one.
                if (version == 3)
                    t.palette = texsource::Palette_GreyRamp();
                textures.push_back(t);
            }
            std::vector<uint8_t> bytes = texsource::Wad_Write(version, textures);
            std::string          path = std::string(argv[1]) + "/seed" + std::to_string(seed++);
            FILE                *f = fopen(path.c_str(), "wb");
            if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0)
                return 1;
        }
    return 0;
}
