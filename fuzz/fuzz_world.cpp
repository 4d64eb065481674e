/*
 * fuzz_world - World_Create over a memory file: the level reader, the
 * entity list with its type definitions and typed data, the world's
 * bitmaps and fog spheres.  A world that is made is queried once (leaf,
 * ray and box trace, contents) so a reference the checks let through
 * shows up as an out-of-bounds read.
 */
#include "Entities/Entities.h"
#include "Support/ErrorLog.h"
#include "VFile/VFile.h"
#include "World/World.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    if (Size > (1u << 24))
        return 0;
    VFSMemoryContext Block = { (void *)Data, (int32_t)Size };
    VFSFile *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ);
    if (!File)
        return 0;
    World *W = World_Create(File);
    VFS_Close(File);
    if (W) {
        Vec3 A = { 0, 32, 0 }, B = { 100, -50, 70 }, Half = { 8, 8, 8 }, Neg = { -8, -8, -8 };
        int32_t Leaf;
        World_GetLeaf(W, &A, &Leaf);
        CollisionResult R;
        World_Collision(W, nullptr, nullptr, &A, &B, 0xFFFFFFFFu, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &R);
        World_Collision(W, &Neg, &Half, &A, &B, 0xFFFFFFFFu, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &R);
        ContentsResult C;
        World_GetContents(W, &A, &Neg, &Half, WORLD_COLLIDE_MODELS, 0, nullptr, nullptr, &C);
        World_Free(W);
    }
    /* the same bytes as a bare entity list */
    EntitySet *Set = EntitySet_CreateFromData(Data, (int32_t)Size);
    EntitySet_Destroy(Set);
    ErrorLog_Clear();
    return 0;
}
