/*
 * Reads the animation samplers of a .gltf or .glb from the input (external
 * buffers are looked for in a directory that does not exist) and samples
 * every channel it kept before, at and after its keys.
 */
#include "GltfKeys.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    GltfKeys Keys;
    if (!GltfKeys_Parse(std::string((const char *)Data, Size), "/nonexistent-gltfkeys-fuzz", Keys))
        return 0;
    for (const GltfAnimationKeys &A : Keys.Animations)
        for (const GltfChannelKeys &C : A.Channels) {
            float Out[4];
            float First = C.Times.front(), Last = C.Times.back();
            for (float T : {First - 1.0f, First, (First + Last) / 2, Last, Last + 1.0f})
                GltfKeys_Sample(C, T, Out);
        }
    return 0;
}
