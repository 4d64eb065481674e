/*
 * lantern-actorgen - writes an example actor file from a figure recipe.
 *
 *   lantern-actorgen RECIPE OUTPUT
 *
 * The recipe is a text of "key values" lines (see ActorGen.h); the actor
 * is a jointed figure with its motions, written as an "ACTR" file.
 */
#include "ActorGen.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Reads the recipe file whole into a string, applies it over the default recipe, builds the figure
// actor, serialises it in memory and writes the bytes to OUTPUT. Exits 0 on success, 1 when
// reading, building or writing fails, and 2 on bad arguments.
static char *ReadText(const char *Path)
{
    FILE *F = fopen(Path, "rb");
    char *Text;
    long  Size;

    if (!F)
        return nullptr;
    fseek(F, 0, SEEK_END);
    Size = ftell(F);
    fseek(F, 0, SEEK_SET);
    // One byte more than the file holds is allocated for the terminator, so an empty file gives an
    // empty string.
    Text = (char *)malloc((size_t)(Size > 0 ? Size : 0) + 1);
    if (Text && fread(Text, 1, (size_t)Size, F) != (size_t)Size) {
        free(Text);
        Text = nullptr;
    }
    if (Text)
        Text[Size] = 0;
    fclose(F);
    return Text;
}

int main(int argc, char **argv)
{
    FigureRecipe Recipe;
    char        *Text;
    int32_t      Size;

    if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printf("usage: lantern-actorgen RECIPE OUTPUT\n\n"
               "Builds an example actor (a jointed figure with its motions) from the\n"
               "RECIPE text, as the recipes of data/actors/, and writes it to OUTPUT as\n"
               "an ACTR file.\n");
        return 0;
    }
    // Arguments starting with '-' are refused so that an unknown option is not taken as a file
    // name.
    if (argc != 3 || argv[1][0] == '-' || argv[2][0] == '-') {
        fprintf(stderr, "usage: lantern-actorgen RECIPE OUTPUT\n");
        return 2;
    }
    // The defaults are set first, so any key missing from the recipe keeps its default.
    FigureRecipe_Default(&Recipe);
    Text = ReadText(argv[1]);
    if (!Text || !FigureRecipe_Parse(&Recipe, Text)) {
        fprintf(stderr, "lantern-actorgen: cannot read the recipe %s\n", argv[1]);
        free(Text);
        return 1;
    }
    free(Text);
    ActorDef *Def   = ActorGen_MakeFigureActor(&Recipe);
    // Each step runs only if the one before it succeeded; Size comes from ActorGen_WriteToMemory.
    uint8_t  *Bytes = Def ? ActorGen_WriteToMemory(Def, &Size) : nullptr;
    FILE     *Out   = Bytes ? fopen(argv[2], "wb") : nullptr;
    int       Ok    = Out && fwrite(Bytes, 1, (size_t)Size, Out) == (size_t)Size;
    // A failing fclose also counts as a failed write, since buffered data is only flushed there.
    if (Out && fclose(Out) != 0)
        Ok = 0;
    free(Bytes);
    ActorDef_Destroy(&Def);
    if (!Ok) {
        fprintf(stderr, "lantern-actorgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
