/*
 * lantern-actor - turns a model from a modelling tool into an actor file.
 *
 *   lantern-actor MODEL OUT.act [--scale S] [--info]
 *
 * Anything Assimp reads (glTF 2.0, Collada, FBX, ...) with a skeleton:
 * bones in the rest pose, every mesh instance (skinned triangles bound to
 * their heaviest bone, other meshes to the bone above them), materials and
 * every animation as a motion.  --info prints what was found instead of
 * writing.
 * A failure prints one line on standard error, exits with 1 and leaves no
 * output file behind.
 */
#include "ActorImport.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Prints the counts, then one line per bone and per material read back from the built body, then
// the importer's mesh and instance listing, then one line per motion.
static void PrintInfo(ActorDef *Def, const ActorImportInfo *Info)
{
    printf("bones %d\nvertices %d\nfaces %d\nmaterials %d\nmotions %d\n", Info->Bones, Info->Vertices,
           Info->Faces, Info->Materials, Info->Motions);
    Body *B = ActorDef_GetBody(Def);
    for (int32_t K = 0; K < Body_GetBoneCount(B); K++) {
        const char *Name   = nullptr;
        int32_t     Parent = -1;
        Body_GetBone(B, K, &Name, nullptr, &Parent);
        // An unnamed bone prints as an empty quoted name.
        printf("bone %d \"%s\" parent %d\n", K, Name ? Name : "", Parent);
    }
    for (int32_t K = 0; K < Body_GetMaterialCount(B); K++) {
        const char *Name = nullptr;
        Bitmap     *Bmp  = nullptr;
        float       R = 0, G = 0, Bl = 0;
        Body_GetMaterial(B, K, &Name, &Bmp, &R, &G, &Bl);
        printf("material %d \"%s\" colour %.0f %.0f %.0f%s\n", K, Name ? Name : "", R, G, Bl,
               Bmp ? " textured" : "");
    }
    fputs(Info->Listing.c_str(), stdout);
    for (int32_t K = 0; K < ActorDef_GetMotionCount(Def); K++) {
        Motion *M     = ActorDef_GetMotionByIndex(Def, K);
        float   Start = 0, End = 0;
        Motion_GetTimeExtents(M, &Start, &End);
        // The seconds printed are End minus Start of the motion's time extents.
        printf("motion %d \"%s\" paths %d seconds %g\n", K, Motion_GetName(M) ? Motion_GetName(M) : "",
               Motion_GetPathCount(M), End - Start);
    }
}

// Each Notes line goes to standard error with the tool's prefix; splitting at line feeds means a
// last line without one is still printed. The two dropped counts follow only when non-zero.
static void Report(const ActorImportInfo *Info)
{
    for (size_t Start = 0; Start < Info->Notes.size();) {
        size_t End = Info->Notes.find('\n', Start);
        if (End == std::string::npos)
            End = Info->Notes.size();
        fprintf(stderr, "lantern-actor: %s\n", Info->Notes.substr(Start, End - Start).c_str());
        Start = End + 1;
    }
    if (Info->DroppedFaces)
        fprintf(stderr, "lantern-actor: %d points and lines dropped\n", Info->DroppedFaces);
    if (Info->DroppedMorphChannels)
        fprintf(stderr, "lantern-actor: %d mesh or morph animation channels dropped\n", Info->DroppedMorphChannels);
}

static const char Help[] =
    "usage: lantern-actor MODEL OUT.act [--scale S] [--info] [--no-textures]\n"
    "\n"
    "Turns a model from a modelling tool (anything Assimp reads: glTF 2.0,\n"
    "Collada, FBX, ...) with a skinned mesh or an animated skeleton into an\n"
    "actor file.  The skeleton stands in the nodes' rest pose; each skinned\n"
    "vertex follows its heaviest bone, every other mesh instance the bone above\n"
    "it (or a still root part), each animation becomes a motion named after it,\n"
    "and axes are turned to the engine's Y up.  What cannot be kept exactly\n"
    "(several weights per vertex, non-uniform scale under moving bones, STEP\n"
    "and cubic-spline keys) is said on standard error; animated scale is refused.\n"
    "Textures may be PNG, JPEG (external or embedded, as glTF has them), BMP,\n"
    "TGA or LnBm pictures; one that cannot be read stops the import.\n"
    "\n"
    "  --scale S  multiply every length by S (0.01 for a model in centimetres)\n"
    "  --info     print bones, vertices, faces, materials, meshes, their instances\n"
    "             with the bone each follows, and motions; write nothing\n"
    "  --no-textures  leave the textures out: materials keep their colours\n"
    "\n"
    "On any problem one line goes to standard error, the exit status is 1 and\n"
    "no output file is written.\n";

// Options and file names may come in any order; the first two plain words are MODEL and OUT.
int main(int argc, char **argv)
{
    const char *Model = nullptr, *Out = nullptr;
    float       Scale = 1.0f;
    int         Info  = 0;
    char        Error[512];

    for (int K = 1; K < argc; K++) {
        if (!strcmp(argv[K], "--help") || !strcmp(argv[K], "-h")) {
            fputs(Help, stdout);
            return 0;
        } else if (!strcmp(argv[K], "--info")) {
            Info = 1;
        } else if (!strcmp(argv[K], "--no-textures")) {
            // The switch is set here, before ActorImport_Load runs below.
            ActorImport_SetTextures(0);
        } else if (!strcmp(argv[K], "--scale") && K + 1 < argc) {
            char *End = nullptr;
            Scale     = strtof(argv[++K], &End);
            // Refuses an empty or partly numeric value and anything not above zero, NaN included:
            // "0.01" passes, while "1cm" stops at 'c' and fails.
            if (!End || *End || End == argv[K] || !(Scale > 0.0f)) {
                fprintf(stderr, "lantern-actor: --scale needs a positive number, not \"%s\"\n", argv[K]);
                return 1;
            }
        } else if (argv[K][0] == '-' && argv[K][1]) {
            fprintf(stderr, "lantern-actor: unknown option %s\n", argv[K]);
            return 1;
        } else if (!Model) {
            Model = argv[K];
        } else if (!Out) {
            Out = argv[K];
        } else {
            // A third plain word clears Model so that the usage line below is printed.
            Model = nullptr;
            break;
        }
    }
    // OUT may be left out only together with --info.
    if (!Model || (!Out && !Info)) {
        fprintf(stderr, "usage: lantern-actor MODEL OUT.act [--scale S] [--info] [--no-textures]\n");
        return 1;
    }
    ActorImportInfo Found;
    ActorDef       *Def = ActorImport_Load(Model, Scale, &Found, Error, sizeof(Error));
    if (!Def) {
        fprintf(stderr, "lantern-actor: %s: %s\n", Model, Error);
        return 1;
    }
    int Ok = 1;
    // With --info nothing is written even when OUT is given, and Ok stays 1.
    if (Info)
        PrintInfo(Def, &Found);
    else if (!(Ok = ActorImport_WriteFile(Def, Out, Error, sizeof(Error))))
        fprintf(stderr, "lantern-actor: %s\n", Error);
    /* Notes only once the actor is done, so a failure stays one line. */
    if (Ok)
        Report(&Found);
    // The definition is destroyed whichever way the run ended, before the status is returned.
    ActorDef_Destroy(&Def);
    return Ok ? 0 : 1;
}
