/*
 * Writes the starting corpus of an animation reader's fuzz target into the
 * directory given as the argument: motions, paths, event lists or string
 * blocks (ANIM_FUZZ_READER as in anim_fuzz.cpp), each in both forms,
 * written by our own writers.
 */
#include "Actor/Motion.h"
#include "Actor/Path.h"
#include "Actor/StrBlock.h"
#include "Actor/TKEvents.h"
#include "AnimMotionBuild.h"
#include "VFile/VFile.h"

#include <stdio.h>
#include <string>

// Numbers the output files seed0, seed1 and onward across every save; it advances only when the
// write and the context fetch both succeed.
static int Count;

template <typename Object, typename Write>
static void Save(const char *Directory, Object *O, Write Writer)
{
    VFSMemoryContext Context = { nullptr, 0 };
    VFSFile         *File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE);
    // After writing, the context holds the memory file's data and size, which are copied byte for
    // byte to the seed file.
    if (File && Writer(O, File) && VFS_GetContext(File, &Context, sizeof(Context))) {
        std::string Name = std::string(Directory) + "/seed" + std::to_string(Count++);
        FILE       *Out  = fopen(Name.c_str(), "wb");
        if (Out) {
            fwrite(Context.Data, 1, (size_t)Context.Size, Out);
            fclose(Out);
        }
    }
    if (File)
        VFS_Close(File);
}

int main(int Argc, char **Argv)
{
    if (Argc < 2)
        return 1;
    const char *Directory = Argv[1];
    for (uint32_t Seed = 1; Seed <= 6; Seed++) {
        // Each seed gives different arguments: seed 3 passes 4, true for the odd test and false
        // for the multiple-of-three test.
        Motion *M = RandomLeaf(Seed, 1 + (int)Seed, 0, Seed % 2 == 1, Seed % 3 != 0);
#if ANIM_FUZZ_READER == 1
        Save(Directory, M, Motion_WriteText);
        Save(Directory, M, Motion_WriteBinary);
#elif ANIM_FUZZ_READER == 2
        // Path seeds are taken from the generated motion, each path saved in both forms.
        for (int32_t I = 0; I < Motion_GetPathCount(M); I++) {
            Save(Directory, Motion_GetPath(M, I), Path_WriteText);
            Save(Directory, Motion_GetPath(M, I), Path_WriteBinary);
        }
#elif ANIM_FUZZ_READER == 3
        TKEvents *E = TKEvents_Create();
        // Seed N inserts N events, event K at time K times 0.5 with K copies of a letter: seed 3
        // gives an empty string at 0, "b" at 0.5 and "cc" at 1.0.
        for (int K = 0; K < (int)Seed; K++)
            TKEvents_Insert(E, (float)K * 0.5f, std::string((size_t)K, (char)('a' + K)).c_str());
        Save(Directory, E, TKEvents_WriteText);
        Save(Directory, E, TKEvents_WriteBinary);
        TKEvents_Destroy(&E);
#else
        StrBlock *B = StrBlock_Create();
        // Seed N appends N strings, string K holding 3K copies of a letter: seed 3 gives "", "BBB"
        // and "CCCCCC".
        for (int K = 0; K < (int)Seed; K++)
            StrBlock_Append(&B, std::string((size_t)K * 3, (char)('A' + K)).c_str());
        Save(Directory, B, StrBlock_WriteText);
        Save(Directory, B, StrBlock_WriteBinary);
        StrBlock_Destroy(&B);
#endif
        // The motion is built for every reader setting, so it is destroyed in every one.
        Motion_Destroy(&M);
    }
    return 0;
}
