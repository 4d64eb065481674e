/*
 * A door (a brush model) and a dynamic light moved or turned together:
 * the door's faces are lit as they were before the move, whether the
 * light is a point or a spot, casting shadows or not.
 */
#include "WorldTestSupport.h"

#include "Support/ErrorLog.h"
#include "World/Light.h"
#include "World/Surface.h"
#include "World/World.h"

#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

namespace {

void FacesBelow(const World *W, int32_t Node, std::vector<int32_t> &Faces)
{
    if (Node < 0)
        return;
    const BspNode *N = &W->Bsp.Nodes[Node];
    for (int32_t F = N->FirstFace; F < N->FirstFace + N->NumFaces; F++)
        Faces.push_back(F);
    FacesBelow(W, N->Children[0], Faces);
    FacesBelow(W, N->Children[1], Faces);
}

/* The brightest luxel of the model's faces this frame (models visible,
   lights marked). */
int Peak(World *W, const WorldModel *M)
{
    std::vector<int32_t> Faces;
    FacesBelow(W, M->FileModel->RootNode, Faces);
    W->Frame++;
    for (int32_t I = 0; I < W->NumModels; I++)
        W->Models[I].VisFrame = W->Frame;
    Light_MarkDynamic(W);
    int Peak = 0;
    for (int32_t F : Faces) {
        Surface *S = Surface_Get(W, F);
        if (!S || !(S->Flags & SURFACE_LIGHTMAP))
            continue;
        int32_t Changed = 0;
        EXPECT_EQ(Lightmap_SetupFor(nullptr, W, &S->Info, &Changed), 1);
        for (int32_t I = 0; I < S->Info.Width * S->Info.Height * 3; I++)
            Peak = std::max(Peak, (int)S->Info.RGBLight[0][I]);
    }
    return Peak;
}

/* P moved as the model's transform moves its points: O + X (P - O). */
Vec3 Moved(const WorldModel *M, const Transform *X, Vec3 P)
{
    Vec3 Out;
    Vec3_Subtract(&P, &M->Origin, &P);
    Transform_Point(X, &P, &Out);
    Vec3_Add(&Out, &M->Origin, &Out);
    return Out;
}

TEST(ModelLight, ADoorAndItsLightMovedTogetherStayLitAlike)
{
    World *W = CreateWorldFromBytes(BuildLevelBytes(TwoRoomsMap()));
    ASSERT_NE(W, nullptr);
    ASSERT_GE(W->NumModels, 2);
    WorldModel      *Door = &W->Models[1];
    const LightColor White = { 195, 195, 195, 0 };
    const Vec3       At = MapPoint(-40, 0, 48);     /* 36 units west of the door's face */
    const struct {
        const char *Name;
        bool        Spot, Shadows;
    } Lights[] = { { "point", false, false }, { "point with shadows", false, true }, { "spot", true, false } };
    Transform Up, Along, Turned, Rest;
    Transform_SetIdentity(&Rest);
    Transform_SetIdentity(&Up);
    Up.T = { 0, 40, 0 };                            /* slid up */
    Transform_SetIdentity(&Along);
    Along.T = { 0, 0, -24 };                        /* along the doorway */
    Transform_SetYRotation(&Turned, 1.5707963f);    /* swung a quarter turn */
    Turned.T = { -100, 0, 0 };                      /* and into the west room */
    const struct {
        const char *Name;
        Transform  *X;
    } Moves[] = { { "slid up", &Up }, { "slid along", &Along }, { "turned", &Turned } };

    for (const auto &L : Lights) {
        SCOPED_TRACE(L.Name);
        Model_SetXForm(W, Door, &Rest);
        int Dark = Peak(W, Door);
        DynamicLight *Light = Light_AddDynamic(W);
        ASSERT_NE(Light, nullptr);
        const Vec3 East = { 0, 0, 0 };              /* a spot along +X, at the door */
        auto Place = [&](const Vec3 &Pos, const Transform *X) {
            if (!L.Spot) {
                Light_SetPoint(Light, &Pos, &White, 100, L.Shadows);
                return;
            }
            Light_SetSpot(Light, &Pos, &White, 100, 90, &East, 0, L.Shadows);
            Transform_Rotate(X, &Light->Dir, &Light->Dir);
        };
        Place(At, &Rest);
        int Lit = Peak(W, Door);
        ASSERT_GT(Lit, Dark + 20) << "the light reaches the door at rest";
        for (const auto &M : Moves) {
            SCOPED_TRACE(M.Name);
            Model_SetXForm(W, Door, M.X);
            Place(Moved(Door, M.X, At), M.X);
            EXPECT_NEAR(Peak(W, Door), Lit, 2);
        }
        Light_RemoveDynamic(W, Light);
    }
    EXPECT_EQ(ErrorLog_GetCount(), 0);
    World_Free(W);
}

} // namespace
