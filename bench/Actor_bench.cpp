/*
 * Actors.  Building a 20,000-triangle body face by face, with its bones
 * taking turns so that vertices arrive out of bone order.  Reading the
 * example figure's actor file from memory, in bytes per second, beside
 * memcpy of its bytes.  Posing a 60-joint pose from a motion and moving a
 * 5,000-vertex body by the pose's transforms, in vertices per second,
 * beside a bare loop that only transforms the same vertices by fixed bone
 * matrices.
 */
#include "ActorGen.h"

#include "Actor/Actor.h"
#include "Actor/Path.h"
#include "Actor/Pose.h"
#include "VFile/VFile.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

const int BONES    = 60;
const int VERTICES = 5000;

// Each iteration builds a grid body of 20,000 triangles from scratch and destroys it, so the time
// covers the whole face-by-face build; items processed are triangles.
void BM_BodyBuild20000Triangles(benchmark::State &State)
{
    for (auto _ : State) {
        Body   *B = ActorGen_MakeGrid(20000, 20);
        int32_t Faces;
        // The face count read back is compared with 20,000, so a build that loses faces is
        // reported instead of timed as a fast run.
        benchmark::DoNotOptimize(Body_GetFaces(B, 0, &Faces));
        if (Faces != 20000)
            State.SkipWithError("the grid body did not build");
        Body_Destroy(&B);
    }
    State.SetItemsProcessed(State.iterations() * 20000);
}
BENCHMARK(BM_BodyBuild20000Triangles)->Unit(benchmark::kMillisecond);

// Writes the default figure actor to memory and copies the bytes into a vector; both the read and
// the memcpy benchmarks run over this same buffer.
std::vector<uint8_t> FigureFile()
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    ActorDef *Def  = ActorGen_MakeFigureActor(&R);
    int32_t   Size = 0;
    uint8_t  *Data = ActorGen_WriteToMemory(Def, &Size);
    std::vector<uint8_t> Bytes(Data, Data + Size);
    free(Data);
    ActorDef_Destroy(&Def);
    return Bytes;
}

void BM_ActorDefRead(benchmark::State &State)
{
    std::vector<uint8_t> Bytes = FigureFile();
    for (auto _ : State) {
        // Each iteration opens its own memory file over the same bytes and closes it after the
        // read.
        VFSMemoryContext Context = { Bytes.data(), (int32_t)Bytes.size() };
        VFSFile         *File    = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_READ);
        ActorDef        *Def     = ActorDef_Read(File);
        if (!Def)
            State.SkipWithError("the figure did not read");
        ActorDef_Destroy(&Def);
        VFS_Close(File);
    }
    // Bytes per second here is directly comparable with BM_ActorFileMemcpy, which counts the same
    // file size per iteration.
    State.SetBytesProcessed(State.iterations() * (int64_t)Bytes.size());
}
BENCHMARK(BM_ActorDefRead);

void BM_ActorFileMemcpy(benchmark::State &State)
{
    std::vector<uint8_t> Bytes = FigureFile(), Copy(Bytes.size());
    for (auto _ : State) {
        memcpy(Copy.data(), Bytes.data(), Bytes.size());
        // ClobberMemory keeps the copy from being dropped as a dead store.
        benchmark::ClobberMemory();
    }
    State.SetBytesProcessed(State.iterations() * (int64_t)Bytes.size());
}
BENCHMARK(BM_ActorFileMemcpy);

/* A chain of joints three deep per limb, and a motion swinging every one. */
struct Rig {
    Pose                 *P;
    Motion               *M;
    std::vector<Vec3>     Positions;
    std::vector<int16_t>  Bones;
    std::vector<Vec3>     Out;

    // Joint B's parent is -1 when B % 3 == 0 and B - 1 otherwise, so bones 0-2, 3-5 and so on form
    // 20 chains three deep, each joint raised 0.2 from its parent.
    Rig()
    {
        P = Pose_Create();
        M = Motion_Create(1);
        for (int B = 0; B < BONES; B++) {
            char      Name[16];
            Transform X;
            snprintf(Name, sizeof(Name), "bone%02d", B);
            Transform_SetTranslation(&X, 0.0f, 0.2f, 0.0f);
            Pose_AddJoint(P, B % 3 == 0 ? -1 : B - 1, Name, &X, nullptr);
            Path *Pa = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 1);
            // Nine keyframes at times 0, 1/8, ... 1 swing the joint about X by up to 0.5 radians,
            // phase-shifted by the bone number so no two joints move alike.
            for (int K = 0; K <= 8; K++) {
                Transform_SetXRotation(&X, 0.5f * sinf((float)K * 0.785f + (float)B));
                Path_InsertKeyframe(Pa, PATH_ROTATION | PATH_TRANSLATION, (float)K / 8.0f, &X);
            }
            Motion_AddPath(M, Pa, Name, nullptr);
            Path_Destroy(&Pa);
        }
        for (int V = 0; V < VERTICES; V++) {
            Positions.push_back({ (float)(V % 7) * 0.01f, (float)(V % 11) * 0.01f, (float)(V % 5) * 0.01f });
            // V * BONES / VERTICES gives each bone a run of 83 or 84 consecutive vertices: vertex
            // 83 maps to bone 0, vertex 84 to bone 1, and vertex 4999 to bone 59.
            Bones.push_back((int16_t)(V * BONES / VERTICES));
        }
        Out.resize(VERTICES);
    }
    ~Rig()
    {
        Motion_Destroy(&M);
        Pose_Destroy(&P);
    }
};

void BM_PoseAndMoveVertices(benchmark::State &State)
{
    Rig   R;
    float Time = 0.0f;
    for (auto _ : State) {
        // Time advances 0.013 per iteration, and fmodf wraps it into [0, 1), the span the
        // keyframes cover.
        Time += 0.013f;
        Pose_SetMotion(R.P, R.M, fmodf(Time, 1.0f), nullptr);
        const Transform *X = XFArray_GetConstElements(Pose_GetAllTransforms(R.P));
        for (int V = 0; V < VERTICES; V++)
            Transform_Point(&X[R.Bones[V]], &R.Positions[V], &R.Out[V]);
        benchmark::DoNotOptimize(R.Out.data());
    }
    State.SetItemsProcessed(State.iterations() * VERTICES);
}
BENCHMARK(BM_PoseAndMoveVertices);

void BM_BareVertexTransform(benchmark::State &State)
{
    Rig                    R;
    // Fixed per-bone matrices replace the posed transforms, so the gap to BM_PoseAndMoveVertices
    // is the cost of evaluating the motion.
    std::vector<Transform> X(BONES);
    for (int B = 0; B < BONES; B++) {
        Transform_SetXRotation(&X[B], 0.01f * (float)B);
        Vec3_Set(&X[B].T, 0.0f, 0.2f * (float)B, 0.0f);
    }
    for (auto _ : State) {
        for (int V = 0; V < VERTICES; V++)
            Transform_Point(&X[R.Bones[V]], &R.Positions[V], &R.Out[V]);
        benchmark::DoNotOptimize(R.Out.data());
    }
    State.SetItemsProcessed(State.iterations() * VERTICES);
}
BENCHMARK(BM_BareVertexTransform);

} // namespace
