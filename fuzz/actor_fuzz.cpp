/*
 * Reads a body (ACTOR_FUZZ_READER 1) or an actor definition (2) from a
 * memory file of the input and, when it reads, uses it the way the engine
 * would: an instance posed by every motion and stepped through cues, boxes
 * asked for, faces added, and the whole written back.
 */
#include "Actor/Actor.h"
#include "Actor/Body.h"
#include "VFile/VFile.h"

#include <stddef.h>
#include <stdint.h>

// Writes the body and/or the definition into one fresh growing memory file, then closes it; the
// output is not kept.
static void WriteBack(Body *B, ActorDef *Def)
{
    VFSMemoryContext Context = { nullptr, 0 };
    VFSFile         *Out     = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE);
    if (B)
        Body_Write(B, Out);
    if (Def)
        ActorDef_Write(Def, Out);
    VFS_Close(Out);
}

// Marked maybe-unused because the reader setting compiles in only one of the two users.
[[maybe_unused]] static void UseBody(Body *B)
{
    int32_t           Count;
    const BodyVertex *V = Body_GetVertices(B, &Count);
    // Touches each corner's vertex position for up to 64 faces per level, so every face's vertex
    // indices are followed into the vertex array.
    for (int32_t L = 0; L < Body_GetLevelCount(B); L++) {
        int32_t         Faces;
        const BodyFace *F = Body_GetFaces(B, L, &Faces);
        for (int32_t I = 0; I < Faces && I < 64; I++)
            for (int K = 0; K < 3; K++)
                (void)V[F[I].Vertex[K]].Position.X;
    }
    // Adds a face whose three corners all copy vertex 0, with material 0, only when there is a
    // vertex and a material.
    if (Count > 0 && Body_GetMaterialCount(B) > 0) {
        BodyCorner C;
        C.Position = V[0].Position;
        Vec3_Set(&C.Normal, 0, 1, 0);
        C.U = V[0].U;
        C.V = V[0].V;
        C.Bone = V[0].Bone;
        Body_AddFace(B, &C, &C, &C, 0);
    }
    WriteBack(B, nullptr);
}

[[maybe_unused]] static void UseDefinition(ActorDef *Def)
{
    Actor *A = Actor_Create(Def);
    if (A) {
        Transform X;
        Box3      Box;
        // For up to 8 motions, each is set as the pose, blended in at weight 0.5 and then cued.
        for (int32_t I = 0; I < ActorDef_GetMotionCount(Def) && I < 8; I++) {
            Motion *M = ActorDef_GetMotionByIndex(Def, I);
            Actor_SetPose(A, M, 0.25f, nullptr);
            Actor_BlendPose(A, M, 0.5f, nullptr, 0.5f);
            Actor_CueMotion(A, M, 1.0f, 0.0f, 0.5f, 0.0f, 1.0f, nullptr);
        }
        // Four steps of 0.3 advance the cues by 1.2 in all, draining up to 16 events after each
        // step.
        for (int Step = 0; Step < 4; Step++) {
            float       Time;
            const char *String;
            Actor_StepCues(A, 0.3f);
            for (int K = 0; K < 16 && Actor_GetNextCueEvent(A, &Time, &String); K++)
                ;
        }
        // Asks for bone transforms from index -1 up to the bone count, stopping at 63, so an index
        // below the range is tried too.
        for (int32_t I = -1; I < Body_GetBoneCount(ActorDef_GetBody(Def)) && I < 64; I++)
            Actor_GetBoneTransformByIndex(A, I, &X);
        Actor_GetDynamicExtBox(A, &Box);
        Actor_Destroy(&A);
    }
    // The definition is written back even when no actor could be created.
    WriteBack(nullptr, Def);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    VFSMemoryContext Context = { (void *)Data, (int32_t)Size };
    VFSFile         *File;

    // Empty inputs and inputs over 256 KiB are skipped.
    if (Size == 0 || Size > 0x40000)
        return 0;
    File = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
    if (!File)
        return 0;
#if ACTOR_FUZZ_READER == 1
    Body *B = Body_Read(File);
    if (B) {
        UseBody(B);
        Body_Destroy(&B);
    }
#else
    ActorDef *Def = ActorDef_Read(File);
    if (Def) {
        UseDefinition(Def);
        ActorDef_Destroy(&Def);
    }
#endif
    VFS_Close(File);
    return 0;
}
