/*
 * fuzz_wad - Wad_Read over arbitrary bytes; a WAD it accepts is written
 * again and must read back with the same textures, and each texture
 * becomes the engine bitmap a level stores (its own palette, or the grey
 * ramp WAD2 textures get without a game palette).
 */
#include "TexSource.h"

#include "Bitmap/Bitmap.h"

#include <stdlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    texsource::Wad   Wad;
    std::string      Error;
    if (!texsource::Wad_Read(Data, Size, Wad, Error)) {
        if (Error.empty())
            abort();                    /* a refusal always says why */
        return 0;
    }
    std::vector<uint8_t> Again = texsource::Wad_Write(Wad.version, Wad.textures);
    texsource::Wad       Back;
    if (!texsource::Wad_Read(Again.data(), Again.size(), Back, Error) || Back.textures.size() != Wad.textures.size())
        abort();
    for (size_t I = 0; I < Wad.textures.size(); I++)
        if (Back.textures[I].indices != Wad.textures[I].indices)
            abort();
    for (const texsource::WadTexture &T : Wad.textures) {
        texsource::Picture P;
        P.width = T.width;
        P.height = T.height;
        P.paletted = true;
        P.indices = T.indices;
        P.palette = T.palette.empty() ? texsource::Palette_GreyRamp() : T.palette;
        ::Bitmap *B = texsource::Picture_ToBitmap(P);
        Bitmap_Destroy(&B);
    }
    return 0;
}
