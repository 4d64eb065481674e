/*
 * Writes the starting corpus of the body or actor-definition fuzz target
 * (ACTOR_FUZZ_READER as in actor_fuzz.cpp) into the directory given as the
 * argument: the example figures in their variants, an empty body and an
 * empty definition, all written by our own writers.
 */
#include "ActorGen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string>

static int Count;

static void Save(const char *Directory, Body *B, ActorDef *Def)
{
    VFSMemoryContext Context = { nullptr, 0 };
    VFSFile         *File    = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE);
    int              Ok      = File && (B ? Body_Write(B, File) : ActorDef_Write(Def, File));
    if (Ok && VFS_GetContext(File, &Context, sizeof(Context))) {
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
    for (int Variant = 0; Variant < 4; Variant++) {
        FigureRecipe R;
        FigureRecipe_Default(&R);
        R.Height  = 1.0f + 0.3f * (float)Variant;
        R.Checker = Variant % 2;
        R.Walk    = Variant != 1;
        R.Wave    = Variant >= 2;
        ActorDef *Def = ActorGen_MakeFigureActor(&R);
        if (!Def)
            return 1;
#if ACTOR_FUZZ_READER == 1
        Save(Argv[1], ActorDef_GetBody(Def), nullptr);
#else
        Save(Argv[1], nullptr, Def);
#endif
        ActorDef_Destroy(&Def);
    }
#if ACTOR_FUZZ_READER == 1
    Body *Empty = Body_Create();
    Save(Argv[1], Empty, nullptr);
    Body_Destroy(&Empty);
    Body *Grid = ActorGen_MakeGrid(200, 3);
    Save(Argv[1], Grid, nullptr);
    Body_Destroy(&Grid);
#else
    ActorDef *Empty = ActorDef_Create();
    Save(Argv[1], nullptr, Empty);
    ActorDef_Destroy(&Empty);
#endif
    return 0;
}
