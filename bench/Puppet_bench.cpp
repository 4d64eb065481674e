/*
 * Puppets.  A 5,000-vertex body on a 60-bone chain, posed every frame and
 * drawn through its puppet with fill, ambient and 4 dynamic lights, in
 * vertices per second, beside a bare loop that only transforms the same
 * vertices by their bone matrices.  The driver at the end of the line
 * draws nothing, so the figures are the engine's own cost.
 */
#include "ActorGen.h"

#include "Actor/BodyInst.h"
#include "Actor/Pose.h"
#include "Actor/Puppet.h"
#include "Engine/EngineRecord.h"
#include "World/Camera.h"
#include "World/Light.h"
#include "World/World.h"

#include <benchmark/benchmark.h>

#include <math.h>

#include <vector>

namespace {

const int BONES     = 60;
const int TRIANGLES = 7680;     /* 16 x 4 quads per bone: 5,100 vertices */

int32_t NoGouraud(TLVertex *, int32_t, uint32_t) { return 1; }
int32_t NoTextured(TLVertex *, int32_t, THandle, uint32_t) { return 1; }

struct Scene {
    Body       *B;
    Pose       *P;
    World      *W;
    Camera     *C;
    Puppet     *Pup;
    DriverTable Table = {};
    Engine      E     = {};
    int32_t     Vertices = 0;

    Scene()
    {
        B = ActorGen_MakeGrid(TRIANGLES, BONES);
        P = Pose_Create();
        for (int32_t I = 0; I < Body_GetBoneCount(B); I++) {
            Transform X;
            int32_t   Parent;
            Body_GetBone(B, I, nullptr, &X, &Parent);
            Pose_AddJoint(P, Parent, nullptr, &X, nullptr);
        }
        /* The grid faces the camera, its chain reaching from 14 units
           ahead to 8: all of it on screen. */
        Transform Root;
        Transform_SetXRotation(&Root, (float)M_PI / 2);
        Vec3_Set(&Root.T, 0.0f, 0.0f, -14.0f);
        Pose_SetRootTransform(P, &Root);
        Body_GetVertices(B, &Vertices);

        W = World_Create(nullptr);
        for (int L = 0; L < 4; L++) {
            DynamicLight *D   = Light_AddDynamic(W);
            Vec3          At  = { (float)L - 1.5f, 0.0f, -6.0f };
            LightColor    Col = { 200.0f, 150.0f + 20.0f * (float)L, 100.0f, 0.0f };
            Light_SetPoint(D, &At, &Col, 50.0f, 0);
        }
        EngineRect R = { 0, 639, 0, 479 };
        C = Camera_Create(2.0f, &R);
        Transform Eye;
        Transform_SetIdentity(&Eye);
        Camera_SetWorldSpaceXForm(C, &Eye);

        Pup = Puppet_Create(B, W);
        Vec3 Fill = { -0.2f, 1.0f, 0.4f };
        Vec3_Normalize(&Fill);
        Puppet_SetLightingOptions(Pup, 1, &Fill, 64, 64, 64, 25, 25, 25, 0, 4, -1, 0);

        Table.DrawGouraudPoly  = NoGouraud;
        Table.DrawTexturedPoly = NoTextured;
        E.DriverTable          = &Table;
        E.DriverActive         = 1;
    }
    ~Scene()
    {
        Puppet_Destroy(&Pup);
        Camera_Destroy(&C);
        World_Free(W);
        Pose_Destroy(&P);
        Body_Destroy(&B);
    }
    /* Every joint swings a little, as a motion would move it. */
    void Swing(float Time)
    {
        for (int32_t J = 0; J < BONES; J++) {
            Transform X;
            Transform_SetZRotation(&X, 0.05f * sinf(Time + (float)J));
            Pose_SetJointLocalTransform(P, J, &X);
        }
    }
};

void BM_PuppetPoseSkinLight(benchmark::State &State)
{
    Scene S;
    float Time = 0.0f;
    for (auto _ : State) {
        Time += 0.013f;
        S.Swing(Time);
        if (!Puppet_Render(S.Pup, S.P, &S.E, S.W, S.C, nullptr))
            State.SkipWithError("the puppet did not draw");
    }
    State.SetItemsProcessed(State.iterations() * S.Vertices);
}
BENCHMARK(BM_PuppetPoseSkinLight);

void BM_BodyInstSkinOnly(benchmark::State &State)
{
    Scene     S;
    BodyInst *BI   = BodyInst_Create(S.B);
    float     Time = 0.0f;
    for (auto _ : State) {
        Time += 0.013f;
        S.Swing(Time);
        BodyInst_Update(BI, Pose_GetAllTransforms(S.P), nullptr, S.C, 0);
    }
    BodyInst_Destroy(&BI);
    State.SetItemsProcessed(State.iterations() * S.Vertices);
}
BENCHMARK(BM_BodyInstSkinOnly);

void BM_BareBoneMatrixLoop(benchmark::State &State)
{
    Scene             S;
    int32_t           Count;
    const BodyVertex *V = Body_GetVertices(S.B, &Count);
    const Transform  *X = XFArray_GetConstElements(Pose_GetAllTransforms(S.P));
    std::vector<Vec3> Out((size_t)Count);
    for (auto _ : State) {
        for (int32_t I = 0; I < Count; I++)
            Transform_Point(&X[V[I].Bone], &V[I].Position, &Out[(size_t)I]);
        benchmark::DoNotOptimize(Out.data());
    }
    State.SetItemsProcessed(State.iterations() * Count);
}
BENCHMARK(BM_BareBoneMatrixLoop);

} // namespace
