/*
 * Body instances and puppets: skinning by the pose, drawing through an
 * engine bound to the in-process test driver, lighting, environment
 * mapping, visibility and clipping, against hand-computed values.
 */
#include "Actor/Actor.h"
#include "Actor/Body.h"
#include "Actor/BodyInst.h"
#include "Actor/Pose.h"
#include "Actor/Puppet.h"
#include "EngineFixture.h"
#include "LightWorld.h"
#include "Support/Ram.h"
#include "World/Camera.h"
#include "World/Frustum.h"
#include "World/Light.h"
#include "World/World.h"

#include <math.h>

namespace {

using EngineTestDriver::Draw;

// Checks skinned body instances and puppets against hand-computed numbers; Tol is the shared
// absolute tolerance for those comparisons. Figure supplies a one-bone body and a matching pose.
// The Puppets fixture supplies an empty world and an identity camera over a 640 by 480 rectangle,
// with the engine bound to the test driver. Each test renders, then reads the polygons the driver
// recorded. Most expected colours are a light fraction (0 to 1) times the material colour (255,
// 128, 64). Tests clear Drv().Draws before re-rendering wherever earlier draws would otherwise be
// counted again.
const float Tol = 1e-3f;

/* One bone placed at Offset holding a triangle in its own space. */
struct Figure {
    // Owned by the Figure and destroyed in its destructor, unless a test sets it to nullptr after
    // handing the body to an actor definition.
    Body *B = nullptr;
    Pose *P = nullptr;

    // Material names the figure's only material, Back reverses the winding so the face points
    // away, and Corners replaces the default triangle. Each corner gets normal (0, 0, 1), U of 0,
    // 0.25 or 0.5 by index, and V of 0.5.
    explicit Figure(const Vec3 &Offset, const char *Material = "skin", bool Back = false,
                    const Vec3 *Corners = nullptr)
    {
        Transform Att;
        int32_t   Bone, Mat;
        // The same translation serves as the body's bone attachment and the pose's root joint, so
        // one bone count and one placement match on both sides.
        Transform_SetTranslation(&Att, Offset.X, Offset.Y, Offset.Z);
        B = Body_Create();
        EXPECT_EQ(Body_AddBone(B, -1, "root", &Att, &Bone), 1);
        EXPECT_EQ(Body_AddMaterial(B, Material, nullptr, 255.0f, 128.0f, 64.0f, &Mat), 1);
        /* Counter-clockwise as the camera on +Z sees it: facing it. */
        const Vec3 Front[3] = { { 0, 0, 0 }, { 0, -1, 0 }, { 1, 0, 0 } };
        // A caller's Corners array must hold three points in bone space.
        const Vec3 *C = Corners ? Corners : Front;
        BodyCorner K[3];
        for (int I = 0; I < 3; I++)
            K[I] = { C[I], { 0, 0, 1 }, 0.25f * (float)I, 0.5f, Bone };
        // Swapping the second and third corners flips the winding while keeping the first vertex
        // first.
        if (Back)
            std::swap(K[1], K[2]);
        EXPECT_EQ(Body_AddFace(B, &K[0], &K[1], &K[2], Mat), 1);
        P = Pose_Create();
        // The pose gets exactly one joint, matching the body's single bone; BodyInst_Update
        // rejects a pose with another count.
        EXPECT_EQ(Pose_AddJoint(P, -1, "root", &Att, nullptr), 1);
    }
    ~Figure()
    {
        Pose_Destroy(&P);
        Body_Destroy(&B);
    }
};

// Skins the figure with a quarter turn and a non-uniform scale, then compares each vertex with the
// joint transform applied by hand.
TEST(BodyInst, PlacesVerticesAndNormalsByTheScaledBone)
{
    Figure    F({ 1, 2, 3 });
    Transform Turn;
    Vec3      Scale = { 2, 1, 1 };
    int32_t   Count;

    /* A quarter turn about Z: x goes to y. */
    Transform_SetZRotation(&Turn, (float)M_PI / 2);
    // Joint 0 is the root, the only joint Figure creates.
    ASSERT_EQ(Pose_SetJointLocalTransform(F.P, 0, &Turn), 1);
    BodyInst *BI = BodyInst_Create(F.B);
    ASSERT_NE(BI, nullptr);
    // Before any update the instance reports level -1; after a successful update it reports 0.
    EXPECT_EQ(BodyInst_GetLevel(BI), -1);
    // Scale (2, 1, 1) stretches only local X before the bone's rotation; the last two arguments
    // are passed empty.
    ASSERT_EQ(BodyInst_Update(BI, Pose_GetAllTransforms(F.P), &Scale, nullptr, 0), 1);
    const BodyInstVertex *V = BodyInst_GetVertices(BI, &Count);
    ASSERT_EQ(Count, 3);
    Transform Bone;
    // The expected values come from the joint's world transform as read back, so the test does not
    // depend on how the pose combines the attachment with the local turn.
    Pose_GetJointTransform(F.P, 0, &Bone);
    /* Every vertex: the bone's matrix with its x column doubled, then its translation. */
    const BodyVertex *Src = Body_GetVertices(F.B, &Count);
    for (int I = 0; I < 3; I++) {
        Vec3 L = Src[I].Position, E;
        E.X = Bone.M[0][0] * 2 * L.X + Bone.M[0][1] * L.Y + Bone.M[0][2] * L.Z + Bone.T.X;
        E.Y = Bone.M[1][0] * 2 * L.X + Bone.M[1][1] * L.Y + Bone.M[1][2] * L.Z + Bone.T.Y;
        E.Z = Bone.M[2][0] * 2 * L.X + Bone.M[2][1] * L.Y + Bone.M[2][2] * L.Z + Bone.T.Z;
        EXPECT_NEAR(V[I].X, E.X, Tol);
        EXPECT_NEAR(V[I].Y, E.Y, Tol);
        EXPECT_NEAR(V[I].Z, E.Z, Tol);
        EXPECT_EQ(V[I].Bone, 0);
    }
    /* The corner (1, 0, 0): doubled to (2, 0, 0), turned to (0, 2, 0), moved by (1, 2, 3). */
    bool Found = false;
    // Vertex order is not assumed here, so each vertex is tried against the traced point (1, 4,
    // 3).
    for (int I = 0; I < 3; I++)
        if (fabsf(V[I].X - 1) < Tol && fabsf(V[I].Y - 4) < Tol && fabsf(V[I].Z - 3) < Tol)
            Found = true;
    EXPECT_TRUE(Found);
    const Vec3 *N = BodyInst_GetNormals(BI, &Count);
    // One normal per triangle; a turn about Z leaves the normal (0, 0, 1) unchanged.
    ASSERT_EQ(Count, 1);
    EXPECT_NEAR(N[0].Z, 1.0f, Tol);
    int32_t                 TCount;
    const BodyInstTriangle *T = BodyInst_GetTriangles(BI, &TCount);
    ASSERT_EQ(TCount, 1);
    EXPECT_EQ(T[0].Material, 0);
    EXPECT_EQ(BodyInst_GetLevel(BI), 0);
    Vec3 Min, Max;
    ASSERT_EQ(BodyInst_GetBox(BI, &Min, &Max, nullptr), 1);
    // The traced corner at y 4 is the highest point, so the box's Max.Y must be 4.
    EXPECT_NEAR(Max.Y, 4.0f, Tol);
    BodyInst_Destroy(&BI);
    EXPECT_EQ(BI, nullptr);
}

// Adding a second joint after Figure's construction leaves the pose with two transforms against a
// body with one bone.
TEST(BodyInst, RefusesAPoseOfAnotherBoneCount)
{
    Figure F({ 0, 0, 0 });
    ErrorLog_Clear();
    ASSERT_EQ(Pose_AddJoint(F.P, 0, "extra", nullptr, nullptr), 1);
    BodyInst *BI = BodyInst_Create(F.B);
    EXPECT_EQ(BodyInst_Update(BI, Pose_GetAllTransforms(F.P), nullptr, nullptr, 0), 0);
    // The comparison requires BODYINST_ERR_BONES to be the only logged code, hence the
    // ErrorLog_Clear before the setup.
    EXPECT_EQ(ErrorCodes(), std::vector<int32_t>{ BODYINST_ERR_BONES });
    BodyInst_Destroy(&BI);
}

class Puppets : public EngineFixture {
protected:
    // The camera sits at the origin with an identity transform, so the figure's triangle at z -10
    // is 10 in front of it.
    void SetUp() override
    {
        EngineFixture::SetUp();
        Bind();
        W = World_Create(nullptr);
        ASSERT_NE(W, nullptr);
        EngineRect R = { 0, 639, 0, 479 };
        C = Camera_Create(2.0f, &R);
        ASSERT_NE(C, nullptr);
        Transform Eye;
        Transform_SetIdentity(&Eye);
        Camera_SetWorldSpaceXForm(C, &Eye);
        // Cleared last, so the fixture's own setup does not leave records that later error checks
        // would see.
        ErrorLog_Clear();
    }
    void TearDown() override
    {
        Camera_Destroy(&C);
        World_Free(W);
        EngineFixture::TearDown();
    }
    /* Ambient only, at Ambient (0-255); no fill, no floor, MaxLights lights. */
    static void Plain(Puppet *P, float Ambient, int32_t MaxLights = 0, int Fill = 0)
    {
        Vec3 Up = { 0, 0, 1 };
        ASSERT_EQ(Puppet_SetLightingOptions(P, Fill, &Up, 255, 0, 0, Ambient, Ambient, Ambient, 0, MaxLights,
                                            -1, 0),
                  1);
    }
    // Keeps every recorded draw except those of kind Screen, leaving only the polygons.
    std::vector<Draw> Polys()
    {
        std::vector<Draw> Out;
        for (const Draw &D : Drv().Draws)
            if (D.What != Draw::Screen)
                Out.push_back(D);
        return Out;
    }
    /* The vertices of the first polygon drawn (none: an empty list). */
    std::vector<TLVertex> First()
    {
        std::vector<Draw> D = Polys();
        return D.empty() ? std::vector<TLVertex>() : D[0].Vertices;
    }
    // Projection used for expected screen positions: the centre of the 640 by 480 rectangle plus
    // the camera scale times the coordinate over depth; Y is flipped because screen rows grow
    // downward.
    float ScreenX(float X, float Depth) { return 319.5f + Camera_GetScale(C) * X / Depth; }
    float ScreenY(float Y, float Depth) { return 239.5f - Camera_GetScale(C) * Y / Depth; }

    World  *W = nullptr;
    Camera *C = nullptr;
};

// Ambient 51 of 255 is a fraction of 0.2, so the expected colour is 0.2 times (255, 128, 64), that
// is (51, 25.6, 12.8).
TEST_F(Puppets, DrawsTheProjectedTriangleLitByTheAmbient)
{
    Figure  F({ 0, 0, -10 });
    Puppet *P = Puppet_Create(F.B, W);
    ASSERT_NE(P, nullptr);
    Plain(P, 51.0f);
    // The actor count in the frame statistics must rise by exactly one for one render.
    int32_t Before = E->FrameStats[ENGINE_STAT_ACTORS];
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    EXPECT_EQ(E->FrameStats[ENGINE_STAT_ACTORS], Before + 1);
    std::vector<Draw> D = Polys();
    ASSERT_EQ(D.size(), 1u);
    EXPECT_EQ(D[0].What, Draw::Gouraud);
    EXPECT_EQ(D[0].Flags, 0u);
    ASSERT_EQ(D[0].Vertices.size(), 3u);
    const Vec3 Corner[3] = { { 0, 0, 0 }, { 0, -1, 0 }, { 1, 0, 0 } };
    int32_t           Count;
    const BodyVertex *Src = Body_GetVertices(F.B, &Count);
    // Drawn vertices are matched to corners in any order, each projected at depth 10.
    for (const TLVertex &V : D[0].Vertices) {
        bool Matched = false;
        for (int I = 0; I < 3; I++)
            if (fabsf(V.X - ScreenX(Corner[I].X, 10)) < Tol && fabsf(V.Y - ScreenY(Corner[I].Y, 10)) < Tol)
                Matched = true;
        EXPECT_TRUE(Matched) << V.X << "," << V.Y;
        EXPECT_NEAR(V.Z, 5.0f, Tol);        /* depth 10 at the camera's Z scale 0.5 */
        EXPECT_NEAR(V.R, 0.2f * 255.0f, Tol);
        EXPECT_NEAR(V.G, 0.2f * 128.0f, Tol);
        EXPECT_NEAR(V.B, 0.2f * 64.0f, Tol);
        EXPECT_EQ(V.A, 255.0f);
        EXPECT_NEAR(V.V, 0.5f, Tol);
    }
    // The first drawn vertex carries the first body vertex's U, so texture coordinates pass
    // through unchanged.
    EXPECT_NEAR(D[0].Vertices[0].U, Src[0].U, Tol);
    Puppet_Destroy(&P);
    EXPECT_EQ(P, nullptr);
}

// The reversed winding faces away from the camera; rendering still reports success but draws no
// polygon.
TEST_F(Puppets, TrianglesFacingAwayAreNotDrawn)
{
    Figure  F({ 0, 0, -10 }, "skin", true);
    Puppet *P = Puppet_Create(F.B, W);
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    EXPECT_TRUE(Polys().empty());
    Puppet_Destroy(&P);
}

// With ambient 0 only the fill contributes. Fill red 255 along the normal gives a fraction of 1,
// times material red 255, which is 255. Fill green is 0, so green stays 0.
TEST_F(Puppets, FillLightAddsByTheNormal)
{
    Figure  F({ 0, 0, -10 });
    Puppet *P = Puppet_Create(F.B, W);
    /* Fill along the triangle's normal at full red, ambient 0. */
    Plain(P, 0.0f, 0, 1);
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    ASSERT_EQ(Polys().size(), 1u);
    for (const TLVertex &V : First()) {
        EXPECT_NEAR(V.R, 255.0f, Tol);
        EXPECT_NEAR(V.G, 0.0f, Tol);
    }
    /* From behind the surface the fill adds nothing. */
    Vec3 Down = { 0, 0, -1 };
    Puppet_SetLightingOptions(P, 1, &Down, 255, 0, 0, 0, 0, 0, 0, 0, -1, 0);
    Drv().Draws.clear();
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    EXPECT_NEAR(First().at(0).R, 0.0f, Tol);
    Puppet_Destroy(&P);
}

// Reads the options a new puppet starts with, then checks that setters and material lookups
// round-trip.
TEST_F(Puppets, DefaultsAndColoursInTheirUnits)
{
    Figure  F({ 0, 0, -10 });
    Puppet *P = Puppet_Create(F.B, W);
    int     Fill, Floor, PerBone;
    int32_t Max, Bone;
    Vec3    N;
    float   FR, FG, FB, AR, AG, AB;
    ASSERT_EQ(Puppet_GetLightingOptions(P, &Fill, &N, &FR, &FG, &FB, &AR, &AG, &AB, &Floor, &Max, &Bone,
                                        &PerBone),
              1);
    EXPECT_EQ(Fill, 1);
    // The default fill direction has X and Y parts of -0.2 and 1 over sqrt(1.2).
    EXPECT_NEAR(N.X, -0.2f / sqrtf(1.2f), Tol);
    EXPECT_NEAR(N.Y, 1.0f / sqrtf(1.2f), Tol);
    // Colours are read back in 0 to 255 units: fill red 0.25 and ambient blue 0.1 of full scale.
    EXPECT_NEAR(FR, 0.25f * 255.0f, Tol);
    EXPECT_NEAR(AB, 0.1f * 255.0f, Tol);
    EXPECT_EQ(Floor, 1);
    EXPECT_EQ(Max, 3);
    EXPECT_EQ(Bone, -1);
    EXPECT_EQ(PerBone, 0);
    int   Use, Sup;
    float Fa, Fe, Fm;
    ASSERT_EQ(Puppet_GetEnvironmentOptions(P, &Use, &Sup, &Fa, &Fe, &Fm), 1);
    EXPECT_EQ(Use, 0);
    EXPECT_EQ(Sup, 1);
    EXPECT_EQ(Fa, 0.0f);
    EXPECT_EQ(Fe, 1.0f);
    EXPECT_EQ(Fm, 1.0f);
    int     St, Tr;
    int32_t Third;
    // Only the third value is checked after the round trip.
    ASSERT_EQ(Puppet_SetStaticLightingOptions(P, 1, 1, 7), 1);
    ASSERT_EQ(Puppet_GetStaticLightingOptions(P, &St, &Tr, &Third), 1);
    EXPECT_EQ(Third, 7);
    const char *Name;
    Bitmap     *Bmp;
    float       R, G, B;
    ASSERT_EQ(Puppet_GetMaterial(P, 0, &Name, &Bmp, &R, &G, &B), 1);
    EXPECT_STREQ(Name, "skin");
    EXPECT_EQ(Bmp, nullptr);
    EXPECT_EQ(G, 128.0f);
    // The figure has one material, so index 1 is out of range and the call returns 0.
    EXPECT_EQ(Puppet_GetMaterial(P, 1, &Name, &Bmp, &R, &G, &B), 0);
    Puppet_Destroy(&P);
}

// One row of the dynamic-light table. Red is the expected vertex red, which equals the light's 200
// times the fade fraction because the material red is 255.
struct LightCase {
    const char *What;
    float       Distance;   /* in front of the triangle, along its normal */
    float       Radius;
    int32_t     MaxLights;
    float       Red;        /* expected, 0-255 before the material's 255 */
};

// The rows follow a linear fade of 1 - distance / radius. For example, 50 of 100 gives 0.5, so 200
// times 0.5 is 100. Distances below 1 count as 1, giving 0.99. MaxLights 0 turns lights off
// entirely.
TEST_F(Puppets, DynamicLightsFadeWithDistance)
{
    const LightCase Cases[] = {
        { "half way", 50.0f, 100.0f, 3, 200.0f * 0.5f },
        { "at the radius", 100.0f, 100.0f, 3, 0.0f },
        { "beyond the radius", 150.0f, 100.0f, 3, 0.0f },
        { "at the point: distance 1", 0.0f, 100.0f, 3, 200.0f * 0.99f },
        { "closer than 1: distance 1", 0.5f, 100.0f, 3, 200.0f * 0.99f },
        { "lights off", 50.0f, 100.0f, 0, 0.0f },
    };
    for (const LightCase &K : Cases) {
        SCOPED_TRACE(K.What);
        // A fresh figure, puppet and light per row, so no row sees another row's light or options.
        Figure        F({ 0, 0, -10 });
        Puppet       *P = Puppet_Create(F.B, W);
        DynamicLight *L = Light_AddDynamic(W);
        ASSERT_NE(L, nullptr);
        /* The lighting point is the root at the origin; the light straight up Z. */
        Vec3       At  = { 0, 0, K.Distance };
        LightColor Col = { 200, 0, 0, 0 };
        Light_SetPoint(L, &At, &Col, K.Radius, 0);
        Plain(P, 0.0f, K.MaxLights);
        Drv().Draws.clear();
        ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
        ASSERT_EQ(Polys().size(), 1u);
        for (const TLVertex &V : First()) {
            /* Red fraction times the material's 255. */
            EXPECT_NEAR(V.R, K.Red, 0.01f);
            EXPECT_NEAR(V.G, 0.0f, Tol);
        }
        // The light is removed before the next row adds its own, so the world holds one dynamic
        // light at a time.
        Light_RemoveDynamic(W, L);
        Puppet_Destroy(&P);
    }
}

// Near red at 20 and far green at 40, both with radius 100, fade to 0.8 and 0.6. A limit of one
// light must keep only the nearer one.
TEST_F(Puppets, OnlyTheNearestLightsAreKept)
{
    Figure        F({ 0, 0, -10 });
    Puppet       *P    = Puppet_Create(F.B, W);
    DynamicLight *Near = Light_AddDynamic(W), *Far = Light_AddDynamic(W);
    Vec3          NearAt = { 0, 0, 20 }, FarAt = { 0, 0, 40 };
    LightColor    Red = { 255, 0, 0, 0 }, Green = { 0, 255, 0, 0 };
    Light_SetPoint(Far, &FarAt, &Green, 100, 0);
    Light_SetPoint(Near, &NearAt, &Red, 100, 0);
    Plain(P, 0.0f, 1);
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    TLVertex V = First().at(0);
    // Near light alone: 255 times 0.8 is 204 in red.
    EXPECT_NEAR(V.R, 255.0f * 0.8f, 0.01f);
    EXPECT_NEAR(V.G, 0.0f, Tol);
    /* Both: green adds 0.6 of 255, times the material's 128. */
    Plain(P, 0.0f, 2);
    Drv().Draws.clear();
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    V = First().at(0);
    EXPECT_NEAR(V.G, 0.6f * 128.0f, 0.01f);
    /* Per-bone lighting gathers at the bone (z = -10): both lights 10 farther. */
    Vec3 Up = { 0, 0, 1 };
    // Fill and ambient are all zero here and the last argument turns on per-bone gathering.
    // Measured from the bone at z -10, the distances 30 and 50 give fractions 0.7 and 0.5.
    Puppet_SetLightingOptions(P, 0, &Up, 0, 0, 0, 0, 0, 0, 0, 2, -1, 1);
    Drv().Draws.clear();
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    V = First().at(0);
    EXPECT_NEAR(V.R, 255.0f * 0.7f, 0.01f);
    EXPECT_NEAR(V.G, 0.5f * 128.0f, 0.01f);
    Puppet_Destroy(&P);
}

// A 30-degree linear spot at z 50 with radius 100 lights the point at fraction 0.5 (127.5 red)
// only when it aims down -Z; aimed the other way it adds nothing.
TEST_F(Puppets, SpotLightsReachOnlyIntoTheirCone)
{
    Figure        F({ 0, 0, -10 });
    Puppet       *P = Puppet_Create(F.B, W);
    DynamicLight *L = Light_AddDynamic(W);
    Vec3          At = { 0, 0, 50 };
    LightColor    Red = { 255, 0, 0, 0 };
    /* Euler angles (0, 90, 0) and (0, -90, 0): which one points down -Z is
       read back from the light. */
    Vec3 Angles = { 0, 90, 0 };
    Light_SetSpot(L, &At, &Red, 100, 30, &Angles, LIGHT_FALLOFF_LINEAR, 0);
    // The aim is read back from the light's Dir, so the test holds whichever Euler sign the light
    // code maps to -Z.
    bool TowardsPoint = L->Dir.Z < -0.9f;
    Plain(P, 0.0f, 3);
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    // Distance 50 of radius 100 gives 0.5 of 255.
    EXPECT_NEAR(First().at(0).R, TowardsPoint ? 127.5f : 0.0f, 0.01f);
    Angles.Y = -90;
    Light_SetSpot(L, &At, &Red, 100, 30, &Angles, LIGHT_FALLOFF_LINEAR, 0);
    Drv().Draws.clear();
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    EXPECT_NEAR(First().at(0).R, TowardsPoint ? 0.0f : 127.5f, 0.01f);
    Puppet_Destroy(&P);
}

// Runs once with a material whose name starts with "env_" and once with one whose name does not,
// to show supercede limiting the mapping to the "env_" materials.
TEST_F(Puppets, EnvironmentMappingBySupercede)
{
    for (const char *Name : { "env_chrome", "cloth" }) {
        SCOPED_TRACE(Name);
        // Only the first four characters are compared, the same prefix test the expected V depends
        // on.
        bool    Env = strncmp(Name, "env_", 4) == 0;
        Figure  F({ 0, 0, -10 }, Name);
        Puppet *P = Puppet_Create(F.B, W);
        /* Normal (0, 0, 1): u' = 2u + 0, v' = 2v + 0 for "env_", own u, v otherwise. */
        ASSERT_EQ(Puppet_SetEnvironmentOptions(P, 1, 1, 5.0f, 3.0f, 2.0f), 1);
        Drv().Draws.clear();
        ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
        // Mapped V is twice the corner's 0.5, which is 1; unmapped V stays 0.5.
        for (const TLVertex &V : First())
            EXPECT_NEAR(V.V, Env ? 1.0f : 0.5f, Tol);
        /* Without supercede every material moves. */
        ASSERT_EQ(Puppet_SetEnvironmentOptions(P, 1, 0, 5.0f, 3.0f, 2.0f), 1);
        Drv().Draws.clear();
        ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
        for (const TLVertex &V : First())
            EXPECT_NEAR(V.V, 1.0f, Tol);
        Puppet_Destroy(&P);
    }
}

// Each box lies wholly outside the view: positive z is behind a camera that looks down -Z, and x
// 500 or y -600 at depth about 10 projects far past the screen's edges.
TEST_F(Puppets, AVisibilityBoxOutOfSightDrawsNothing)
{
    Figure  F({ 0, 0, -10 });
    Puppet *P = Puppet_Create(F.B, W);
    const Box3 Boxes[] = {
        { { -1, -1, 5 }, { 1, 1, 8 } },         /* behind the eye */
        { { 500, -1, -12 }, { 502, 1, -8 } },   /* far to the right */
        { { -1, -600, -12 }, { 1, -598, -8 } }, /* far below */
    };
    for (const Box3 &B : Boxes) {
        // Culling by the box is not an error: the render reports success, draws nothing and logs
        // nothing.
        ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, &B), 1);
        EXPECT_TRUE(Polys().empty());
    }
    // A box enclosing the triangle lets it draw.
    Box3 Around = { { -2, -2, -12 }, { 2, 2, -8 } };
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, &Around), 1);
    EXPECT_EQ(Polys().size(), 1u);
    EXPECT_TRUE(ErrorLogRecords().empty());
    Puppet_Destroy(&P);
}

// In world space the corners are (-410, 0, -10), (0, -1, 10) and (1, 0, -10). The second lies
// behind the eye, so the triangle crosses both the near limit and the left edge.
TEST_F(Puppets, TrianglesAcrossTheEdgeOrTheNearLimitAreClipped)
{
    /* A large triangle reaching off the left of the screen and past the eye. */
    const Vec3 Big[3] = { { -400, 0, 0 }, { 0, -1, 20 }, { 1, 0, 0 } };
    Figure     F({ 0, 0, -10 }, "skin", false, Big);
    Puppet    *P = Puppet_Create(F.B, W);
    ASSERT_EQ(Puppet_Render(P, F.P, E, W, C, nullptr), 1);
    std::vector<Draw> D = Polys();
    ASSERT_EQ(D.size(), 1u);
    // Clipping against several planes yields a polygon of more than three vertices.
    EXPECT_GT(D[0].Vertices.size(), 3u);
    for (const TLVertex &V : D[0].Vertices) {
        EXPECT_GE(V.X, -0.01f);
        EXPECT_LE(V.X, 639.01f);
        EXPECT_GE(V.Y, -0.01f);
        EXPECT_LE(V.Y, 479.01f);
        // No vertex is nearer than depth 1.
        EXPECT_GE(V.Z, 0.5f - Tol);     /* depth 1 at Z scale 0.5 */
    }
    Puppet_Destroy(&P);
}

TEST_F(Puppets, ThroughAFrustum)
{
    Figure  F({ 0, 0, -10 });
    Puppet *P = Puppet_Create(F.B, W);
    // The frustum starts with no planes and gets only the one added below.
    Frustum Fr = {};
    /* Keep x >= 0.5 only: the triangle (0..1 in x) is cut in two. */
    Plane Right = { { 1, 0, 0 }, 0.5f, 0 };
    ASSERT_EQ(Frustum_AddPlane(&Fr, &Right), 1);
    // This box lies wholly at x -5 to -1, on the side the plane removes, so nothing is drawn.
    Box3 Left = { { -5, -5, -12 }, { -1, 5, -8 } };
    ASSERT_EQ(Puppet_RenderThroughFrustum(P, F.P, E, W, C, &Fr, &Left), 1);
    EXPECT_TRUE(Polys().empty());
    Box3 Around = { { -2, -2, -12 }, { 2, 2, -8 } };
    ASSERT_EQ(Puppet_RenderThroughFrustum(P, F.P, E, W, C, &Fr, &Around), 1);
    std::vector<Draw> D = Polys();
    ASSERT_EQ(D.size(), 1u);
    for (const TLVertex &V : D[0].Vertices)
        EXPECT_GE(V.X, ScreenX(0.5f, 10) - 0.01f);
    Puppet_Destroy(&P);
}

// The registry tracks which bitmaps are in use by puppets of the world. A bitmap stays registered
// while any puppet still uses it and leaves once the last user lets go.
TEST_F(Puppets, MaterialBitmapsAreRegisteredWithTheWorld)
{
    Figure  F({ 0, 0, -10 });
    Bitmap *A = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    Bitmap *Bb = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(Bb, nullptr);
    // The bitmap is set on the body, so every puppet created from it starts with A.
    ASSERT_EQ(Body_SetMaterial(F.B, 0, A, 10, 20, 30), 1);
    BitmapRegistry *R = World_GetBitmapRegistry(W);
    Puppet         *P = Puppet_Create(F.B, W);
    Puppet         *Q = Puppet_Create(F.B, W);
    ASSERT_NE(P, nullptr);
    ASSERT_NE(Q, nullptr);
    EXPECT_TRUE(BitmapRegistry_Has(R, A));
    EXPECT_TRUE(ErrorLogRecords().empty());
    // Replacing P's bitmap registers Bb; A stays because Q still uses it.
    ASSERT_EQ(Puppet_SetMaterial(P, 0, Bb, 1, 2, 3), 1);
    EXPECT_TRUE(BitmapRegistry_Has(R, Bb));
    EXPECT_TRUE(BitmapRegistry_Has(R, A));      /* still Q's */
    Puppet_Destroy(&Q);
    // Destroying Q drops A's last use, so A leaves the registry.
    EXPECT_FALSE(BitmapRegistry_Has(R, A));
    /* Setting the same bitmap again keeps it alive throughout. */
    ASSERT_EQ(Puppet_SetMaterial(P, 0, Bb, 1, 2, 3), 1);
    EXPECT_TRUE(BitmapRegistry_Has(R, Bb));
    Puppet_Destroy(&P);
    EXPECT_FALSE(BitmapRegistry_Has(R, Bb));
    // The bitmaps are destroyed only after every puppet that used them is gone.
    Bitmap_Destroy(&A);
    Bitmap_Destroy(&Bb);
}

/* The shadow's bitmap needs a driver copy as much as a material's. */
TEST_F(Puppets, TheShadowBitmapIsRegisteredWithTheWorld)
{
    // The use count must stay at one when the same bitmap is set twice, and a bitmap must leave
    // the registry when it is replaced, when the shadow is turned off with no bitmap, or when its
    // puppet is destroyed.
    Figure  F({ 0, 0, -10 });
    Bitmap *A = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    Bitmap *Bb = Bitmap_Create(8, 8, 1, PIXFMT_24BIT_RGB);
    BitmapRegistry *R = World_GetBitmapRegistry(W);
    Puppet         *P = Puppet_Create(F.B, W);
    ASSERT_NE(P, nullptr);
    ASSERT_EQ(Puppet_SetShadow(P, 1, 5.0f, A, -1), 1);
    EXPECT_EQ(BitmapRegistry_GetUses(R, A), 1);
    ASSERT_EQ(Puppet_SetShadow(P, 1, 5.0f, A, -1), 1);     /* the same again: still one use */
    EXPECT_EQ(BitmapRegistry_GetUses(R, A), 1);
    ASSERT_EQ(Puppet_SetShadow(P, 1, 5.0f, Bb, -1), 1);
    EXPECT_FALSE(BitmapRegistry_Has(R, A));
    EXPECT_TRUE(BitmapRegistry_Has(R, Bb));
    ASSERT_EQ(Puppet_SetShadow(P, 0, 0.0f, nullptr, -1), 1);
    EXPECT_FALSE(BitmapRegistry_Has(R, Bb));
    ASSERT_EQ(Puppet_SetShadow(P, 1, 5.0f, A, -1), 1);
    Puppet_Destroy(&P);
    EXPECT_FALSE(BitmapRegistry_Has(R, A));
    EXPECT_TRUE(ErrorLogRecords().empty());
    Bitmap_Destroy(&A);
    Bitmap_Destroy(&Bb);
}

// Steps the point of allocation failure from 0 upward until both creating and rendering succeed,
// with at most 50 attempts. At every failing step a logged error is required.
TEST_F(Puppets, AllocationFailuresLeaveNothingBehind)
{
    Figure F({ 0, 0, -10 });
    Vec3   Up = { 0, 0, 1 };
    bool   Done = false;
    for (int32_t Fail = 0; Fail < 50 && !Done; Fail++) {
        SCOPED_TRACE(Fail);
        ErrorLog_Clear();
        // From here allocations fail once Fail allocations have been made.
        Ram_SetFailAfter(Fail);
        Puppet *P = Puppet_Create(F.B, W);
        int     Ok = 0;
        if (P) {
            // All lights, floor lighting and per-bone gathering are turned on here, so the render
            // takes its allocating paths.
            Puppet_SetLightingOptions(P, 1, &Up, 1, 1, 1, 1, 1, 1, 0, 3, -1, 1);
            Ok = Puppet_Render(P, F.P, E, W, C, nullptr);
        }
        // Normal allocation is restored before the checks, so reading the error log is not itself
        // cut short.
        Ram_SetFailAfter(-1);
        if (!P) {
            EXPECT_FALSE(ErrorCodes().empty());
        } else if (!Ok) {
            // Whatever failed inside, a failed render ends with PUPPET_ERR_RENDER as its last
            // logged code.
            EXPECT_EQ(ErrorCodes().back(), PUPPET_ERR_RENDER);
        }
        Done = P && Ok;
        Puppet_Destroy(&P);
    }
    // Fails if 50 attempts were not enough for one full success.
    EXPECT_TRUE(Done);
}

// Every floor texel holds (60, 120, 200). Floor light above a 0.3 fraction is capped, and where no
// floor is found the ambient option of 25.5 (a fraction of 0.1) applies instead.
TEST_F(Puppets, AmbientFromTheFloorIsCapped)
{
    HandWorld Floor;
    for (int T = 0; T < Floor.Luxels(); T++)
        for (int S = 0; S < Floor.Luxels(); S++) {
            Floor.Texel(0, S, T, 0) = 60;
            Floor.Texel(0, S, T, 1) = 120;
            Floor.Texel(0, S, T, 2) = 200;
        }
    ASSERT_TRUE(Floor.Make());
    /* The actor stands 50 above the middle of the floor, 10 ahead of the eye. */
    Figure    F({ 0, 0, -10 });
    Transform Place, Eye;
    // The root and the camera share a position, so the bone's -10 offset in z keeps the triangle
    // 10 ahead of the eye.
    Transform_SetTranslation(&Place, 128, 50, 128);
    ASSERT_EQ(Pose_SetRootTransform(F.P, &Place), 1);
    Transform_SetTranslation(&Eye, 128, 50, 128);
    Camera_SetWorldSpaceXForm(C, &Eye);
    Puppet *P  = Puppet_Create(F.B, Floor.w);
    Vec3    Up = { 0, 1, 0 };
    // Fill is off, ambient is 25.5 of 255 (0.1) and floor lighting is on; no dynamic lights are
    // used.
    ASSERT_EQ(Puppet_SetLightingOptions(P, 0, &Up, 0, 0, 0, 25.5f, 25.5f, 25.5f, 1, 0, -1, 0), 1);
    ASSERT_EQ(Puppet_Render(P, F.P, E, Floor.w, C, nullptr), 1);
    std::vector<TLVertex> V = First();
    ASSERT_EQ(V.size(), 3u);
    /* 60/255 under the cap; 120/255 and 200/255 capped at 0.3; times (255, 128, 64). */
    EXPECT_NEAR(V[0].R, 60.0f, 0.5f);
    EXPECT_NEAR(V[0].G, 0.3f * 128.0f, 0.01f);
    EXPECT_NEAR(V[0].B, 0.3f * 64.0f, 0.01f);

    /* Off the floor's edge nothing is hit: the ambient option. */
    Transform_SetTranslation(&Place, 1000, 50, 128);
    Pose_SetRootTransform(F.P, &Place);
    Transform_SetTranslation(&Eye, 1000, 50, 128);
    Camera_SetWorldSpaceXForm(C, &Eye);
    Drv().Draws.clear();
    ASSERT_EQ(Puppet_Render(P, F.P, E, Floor.w, C, nullptr), 1);
    V = First();
    ASSERT_EQ(V.size(), 3u);
    EXPECT_NEAR(V[0].G, 0.1f * 128.0f, 0.01f);

    /* Inside the solid below the floor: the ambient option too. */
    Transform_SetTranslation(&Place, 128, -50, 128);
    Pose_SetRootTransform(F.P, &Place);
    Transform_SetTranslation(&Eye, 128, -50, 128);
    Camera_SetWorldSpaceXForm(C, &Eye);
    Drv().Draws.clear();
    ASSERT_EQ(Puppet_Render(P, F.P, E, Floor.w, C, nullptr), 1);
    EXPECT_NEAR(First().at(0).G, 0.1f * 128.0f, 0.01f);
    Puppet_Destroy(&P);
    // Resets the current lighting context to none before Floor, whose world was rendered, goes out
    // of scope.
    Light_SetCurrent(nullptr, nullptr, nullptr);
}

// A shadow of size 5 lies on the floor below the bone. It is drawn as two alpha-flagged triangles,
// told apart from the body's polygon by RF_ALPHA.
TEST_F(Puppets, TheShadowLiesOnTheFloorBelowItsBone)
{
    HandWorld Floor;
    ASSERT_TRUE(Floor.Make());
    Figure    F({ 0, 0, -10 });
    Transform Place, Eye;
    Transform_SetTranslation(&Place, 128, 50, 128);
    ASSERT_EQ(Pose_SetRootTransform(F.P, &Place), 1);
    /* The eye 100 above the floor, looking straight down. */
    Transform_SetXRotation(&Eye, -(float)M_PI / 2);
    Vec3_Set(&Eye.T, 128, 100, 128);
    Camera_SetWorldSpaceXForm(C, &Eye);
    Puppet *P  = Puppet_Create(F.B, Floor.w);
    Vec3    Up = { 0, 1, 0 };
    // All lighting is zero, so only the shadow's own colour and alpha are checked.
    Puppet_SetLightingOptions(P, 0, &Up, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0);
    ASSERT_EQ(Puppet_SetShadow(P, 1, 5.0f, nullptr, -1), 1);
    ASSERT_EQ(Puppet_Render(P, F.P, E, Floor.w, C, nullptr), 1);
    std::vector<TLVertex> Shadow;
    int                   Pieces = 0;
    for (const Draw &D : Polys())
        if (D.Flags & RF_ALPHA) {
            Pieces++;
            Shadow.insert(Shadow.end(), D.Vertices.begin(), D.Vertices.end());
        }
    EXPECT_EQ(Pieces, 2);
    ASSERT_EQ(Shadow.size(), 6u);
    /* 1 above the floor: 99 below the eye, depth 49.5 at Z scale 0.5. */
    float Half = Camera_GetScale(C) * 5.0f / 99.0f;
    for (const TLVertex &V : Shadow) {
        EXPECT_NEAR(V.Z, 49.5f, Tol);
        EXPECT_NEAR(fabsf(V.X - 319.5f), Half, 0.01f);
        EXPECT_NEAR(fabsf(V.Y - 239.5f), Half, 0.01f);
        // Each shadow vertex is black with alpha 160, and its U is either 0 or 1.
        EXPECT_EQ(V.A, 160.0f);
        EXPECT_EQ(V.R, 0.0f);
        EXPECT_TRUE(V.U == 0.0f || V.U == 1.0f);
    }
    /* Off: no shadow. */
    ASSERT_EQ(Puppet_SetShadow(P, 0, 5.0f, nullptr, -1), 1);
    Drv().Draws.clear();
    ASSERT_EQ(Puppet_Render(P, F.P, E, Floor.w, C, nullptr), 1);
    for (const Draw &D : Polys())
        EXPECT_FALSE(D.Flags & RF_ALPHA);
    Puppet_Destroy(&P);
}

/* A built room lit by one "light" entity 32 ahead of the actor, with a
   pillar between them in the second room. */
World *RoomWithLight(bool Pillar)
{
    // The pillar spans map y -20 to -12, which lies between the actor at map y 0 and the light at
    // map y -32.
    std::string Extra = Pillar ? BoxBrush(-16, -20, 0, 16, -12, 128) : "";
    /* Map (0, -32, 32) is engine (0, 32, 32): map Z is engine Y. */
    std::string        Map = SimpleRoom(Extra, PointEntity("light", 0, -32, 32, "\"light\" \"200\"\n"));
    level::LevelResult R;
    // Returns nullptr when the map fails to build.
    if (!level::Level_Build(Map, {}, R))
        return nullptr;
    // The built level is read back from memory through the VFS, and the file is closed once the
    // world has been created from it.
    VFSMemoryContext Block = { (void *)R.bytes.data(), (int32_t)R.bytes.size() };
    VFSFile         *File  = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Block, VFS_MODE_READ);
    World           *W     = File ? World_Create(File) : nullptr;
    VFS_Close(File);
    return W;
}

// The light of 200 is 32 from the actor, which gives 1 - 32/200 of full colour. Plain sets zero
// dynamic lights, so any red comes from static lights alone. The pillar matters only when tracing
// is on.
TEST_F(Puppets, StaticLightsFromTheWorldsLightEntities)
{
    struct Case {
        bool  Pillar, Use, Trace;
        float Fraction;     /* of the light's full colour */
    } Cases[] = {
        { false, false, false, 0.0f },
        { false, true, false, 1.0f - 32.0f / 200.0f },
        { false, true, true, 1.0f - 32.0f / 200.0f },
        { true, true, false, 1.0f - 32.0f / 200.0f },
        { true, true, true, 0.0f },     /* out of sight */
    };
    for (const Case &K : Cases) {
        SCOPED_TRACE(testing::Message() << K.Pillar << K.Use << K.Trace);
        World *Room = RoomWithLight(K.Pillar);
        ASSERT_NE(Room, nullptr);
        Figure    F({ 0, 0, -10 });
        Transform Place;
        // The root and the camera are both at engine (0, 32, 0), and the light at (0, 32, 32) is
        // 32 away along Z.
        Transform_SetTranslation(&Place, 0, 32, 0);
        Pose_SetRootTransform(F.P, &Place);
        Camera_SetWorldSpaceXForm(C, &Place);
        Puppet *P = Puppet_Create(F.B, Room);
        Plain(P, 0.0f);
        ASSERT_EQ(Puppet_SetStaticLightingOptions(P, K.Use, K.Trace, 0), 1);
        Drv().Draws.clear();
        ASSERT_EQ(Puppet_Render(P, F.P, E, Room, C, nullptr), 1);
        std::vector<TLVertex> V = First();
        ASSERT_EQ(V.size(), 3u);
        EXPECT_NEAR(V[0].R, K.Fraction * 255.0f, 0.05f);
        EXPECT_NEAR(V[0].G, K.Fraction * 128.0f, 0.05f);
        Puppet_Destroy(&P);
        // Each row builds and frees its own room, so the pillar choice does not carry over.
        World_Free(Room);
    }
}

/* An instance of a definition holding the figure's body, facing the camera. */
TEST_F(Puppets, ActorsDrawThroughTheirPuppet)
{
    Figure    F({ 0, 0, -10 });
    ActorDef *Def = ActorDef_Create();
    ASSERT_EQ(ActorDef_SetBody(Def, F.B), 1);
    // The definition now holds the body, so Figure's destructor must not destroy it too.
    F.B = nullptr;
    Actor *A = Actor_Create(Def);
    ASSERT_NE(A, nullptr);
    Vec3 Up = { 0, 0, 1 };

    /* Before the world: every forward fails with -1. */
    EXPECT_EQ(Actor_Render(A, E, W, C), 0);
    EXPECT_EQ(Actor_GetMaterialCount(A), 0);
    EXPECT_EQ(Actor_SetEnvironmentOptions(A, 1, 1, 1, 1, 1), 0);
    EXPECT_EQ(Actor_SetShadow(A, 1, 10, nullptr, nullptr), 0);
    for (int32_t Code : ErrorCodes())
        EXPECT_EQ(Code, -1);
    ErrorLog_Clear();

    ASSERT_EQ(Actor_AttachToWorld(A, W), 1);
    EXPECT_EQ(Actor_GetMaterialCount(A), 1);
    // The bone is given by name here; ambient 102 of 255 (0.4) is set with every other light off.
    ASSERT_EQ(Actor_SetLightingOptions(A, 0, &Up, 0, 0, 0, 102, 102, 102, 0, 0, "root", 0), 1);
    const char *Bone = nullptr;
    int32_t     Max  = -1;
    ASSERT_EQ(Actor_GetLightingOptions(A, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, &Max, &Bone, nullptr),
              1);
    EXPECT_STREQ(Bone, "root");
    EXPECT_EQ(Max, 0);
    // An unknown bone name makes the call fail.
    EXPECT_EQ(Actor_SetLightingOptions(A, 0, &Up, 0, 0, 0, 0, 0, 0, 0, 0, "nobody", 0), 0);
    ErrorLog_Clear();
    // A white material makes the drawn green the ambient alone: 0.4 of 255, which is 102.
    ASSERT_EQ(Actor_SetMaterial(A, 0, nullptr, 255, 255, 255), 1);
    ASSERT_EQ(Actor_Render(A, E, W, C), 1);
    ASSERT_EQ(Polys().size(), 1u);
    EXPECT_NEAR(First().at(0).G, 102.0f, Tol);

    /* A render hint box behind the eye hides the actor. */
    Box3 Behind = { { -1, -1, 15 }, { 1, 1, 18 } };     /* moved by the bone at z -10 */
    ASSERT_EQ(Actor_SetRenderHintBox(A, &Behind, "root"), 1);
    Drv().Draws.clear();
    ASSERT_EQ(Actor_Render(A, E, W, C), 1);
    EXPECT_TRUE(Polys().empty());

    /* Through a frustum that keeps everything in front of the eye. */
    Frustum Fr   = {};
    // Normal (0, 0, -1) at distance 0 keeps z at or below 0, the side the camera looks into.
    Plane   Ahead = { { 0, 0, -1 }, 0.0f, 0 };
    ASSERT_EQ(Frustum_AddPlane(&Fr, &Ahead), 1);
    ASSERT_EQ(Actor_RenderThroughFrustum(A, E, W, C, &Fr), 1);
    // Draws are not cleared before this call, but the previous render drew nothing, so the one
    // polygon counted comes from this call.
    EXPECT_EQ(Polys().size(), 1u);
    /* Placing it again makes a fresh puppet with the body's own colours. */
    ASSERT_EQ(Actor_AttachToWorld(A, W), 1);
    float G = 0;
    ASSERT_EQ(Actor_GetMaterial(A, 0, nullptr, nullptr, &G, nullptr), 1);
    EXPECT_EQ(G, 128.0f);
    EXPECT_TRUE(ErrorLogRecords().empty());
    Actor_Destroy(&A);
    ActorDef_Destroy(&Def);
}

// Steps the point of allocation failure through attaching the actor to the world, with at most 20
// attempts. A failed attach must log ACTOR_ERR_PUPPET and leave the actor with no puppet.
TEST_F(Puppets, PlacingAnActorSurvivesAllocationFailures)
{
    Figure    F({ 0, 0, -10 });
    ActorDef *Def = ActorDef_Create();
    ASSERT_EQ(ActorDef_SetBody(Def, F.B), 1);
    F.B      = nullptr;
    Actor *A = Actor_Create(Def);
    ASSERT_NE(A, nullptr);
    bool Done = false;
    for (int32_t Fail = 0; Fail < 20 && !Done; Fail++) {
        SCOPED_TRACE(Fail);
        ErrorLog_Clear();
        Ram_SetFailAfter(Fail);
        int Ok = Actor_AttachToWorld(A, W);
        Ram_SetFailAfter(-1);
        if (!Ok) {
            EXPECT_EQ(ErrorCodes().back(), ACTOR_ERR_PUPPET);
            // A material count of 0 is how the actor shows that no puppet was kept.
            EXPECT_EQ(Actor_GetMaterialCount(A), 0);    /* no puppet left behind */
        }
        Done = Ok;
    }
    EXPECT_TRUE(Done);
    ErrorLog_Clear();
    // After a successful attach, rendering succeeds.
    EXPECT_EQ(Actor_Render(A, E, W, C), 1);
    Actor_Destroy(&A);
    ActorDef_Destroy(&Def);
}

} // namespace
