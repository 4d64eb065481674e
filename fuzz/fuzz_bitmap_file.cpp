/*
 * fuzz_bitmap_file - Bitmap_CreateFromFile over a memory file: the format
 * dispatch and the "LnBm", BMP and TGA readers.  A bitmap that was read is
 * also converted and written back, so its records are exercised whole.
 */
#include "Bitmap/Bitmap.h"
#include "Support/ErrorLog.h"
#include "VFile/VFile.h"

#include <stddef.h>
#include <stdint.h>

static void Exercise(Bitmap *B)
{
    Bitmap          *View = NULL;
    VFSMemoryContext Empty = { NULL, 0 };
    VFSFile         *Out;

    Bitmap *Levels[BITMAP_MAX_MIPS];

    if (Bitmap_ReadLockFormat(B, &View, 0, 0, PIXFMT_32BIT_ABGR, 0, 0))
        Bitmap_Unlock(View, 0);
    if (Bitmap_ReadLock(B, Levels, 0, 3))
        Bitmap_UnlockArray(Levels, 4, 0);
    Bitmap_RefreshMips(B);
    Out = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Empty, VFS_MODE_CREATE);
    if (Out) {
        Bitmap_WriteToFile(B, Out);
        VFS_Close(Out);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    VFSMemoryContext Block = { (void *)Data, (int32_t)Size };
    VFSFile         *File;
    Bitmap          *B;

    if (Size > (1u << 20))
        return 0;
    File = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Block, VFS_MODE_READ);
    if (!File)
        return 0;
    B = Bitmap_CreateFromFile(File);
    VFS_Close(File);
    if (B) {
        if ((int64_t)Bitmap_Width(B) * Bitmap_Height(B) <= (1 << 16))
            Exercise(B);
        Bitmap_Destroy(&B);
    }
    ErrorLog_Clear();
    VFS_ReleaseRegistry();
    return 0;
}
