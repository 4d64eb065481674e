/*
 * The camera and its projection, frusta built from cameras and polygons,
 * and polygon clipping in all of its attribute variants.
 */
#include "Support/ErrorLog.h"
#include "World/Camera.h"
#include "World/CameraRecord.h"
#include "World/Frustum.h"
#include "World/PolyClip.h"

#include "GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// The test screen. The derived width 640 and height 480 below show that its bounds are inclusive
// pixel indices, so each extent is last minus first plus one: 639 - 0 + 1 = 640.
const EngineRect Screen = { 0, 639, 0, 479 };

/* A camera owned by the test. */
struct CameraHolder {
    // Camera_Destroy takes the pointer's address and nulls it, as the creation-failure test
    // checks. Each holder should therefore stay the only owner of C, since its destructor destroys
    // whatever C holds.
    Camera *C;
    explicit CameraHolder(float Fov = 2.0f, const EngineRect &Rect = Screen)
        : C(Camera_Create(Fov, &Rect)) {}
    ~CameraHolder() { Camera_Destroy(&C); }
};

// A point counts as inside only if its signed distance (Normal·P - Dist) is at least Margin for
// every plane. A positive margin demands clearance, and a negative one, as in the frustum clipping
// test, tolerates points just outside.
int Inside(const Frustum &F, const Vec3 &P, float Margin)
{
    for (int Index = 0; Index < F.Count; Index++)
        if (Vec3_Dot(&F.Planes[Index].Normal, &P) - F.Planes[Index].Dist < Margin)
            return 0;
    return 1;
}

// A point counts as outside as soon as one plane puts it more than Margin behind. With a nonzero
// margin, points close to a plane fall into neither Inside nor Outside, which leaves room for
// rounding.
int Outside(const Frustum &F, const Vec3 &P, float Margin)
{
    for (int Index = 0; Index < F.Count; Index++)
        if (Vec3_Dot(&F.Planes[Index].Normal, &P) - F.Planes[Index].Dist < -Margin)
            return 1;
    return 0;
}

/* ---- the camera ---- */

TEST(Camera, DerivedValuesOfA640x480Screen)
{
    CameraHolder H;
    ASSERT_NE(H.C, nullptr);
    const Camera &C = *H.C;
    EXPECT_EQ(C.Fov, 2.0f);
    EXPECT_EQ(C.Width, 640.0f);
    EXPECT_EQ(C.Height, 480.0f);
    // Each ratio is the extent over the fov: 640/2 and 480/2. Scale takes the larger one, 320.
    EXPECT_EQ(C.XRatio, 320.0f);
    EXPECT_EQ(C.YRatio, 240.0f);
    EXPECT_EQ(C.Scale, 320.0f);
    // Each centre lies midway between the inclusive bounds: (0 + 639)/2 = 319.5 and (0 + 479)/2 =
    // 239.5.
    EXPECT_EQ(C.XCenter, 319.5f);
    EXPECT_EQ(C.YCenter, 239.5f);
    // With Scale 320, the half-width 320 gives slope 1 (45 degrees), hence sqrt(0.5). The
    // half-height 240 gives slope 0.75, a 3-4-5 triangle, hence 0.8 and 0.6.
    EXPECT_FLOAT_EQ(C.SinH, sqrtf(0.5f));
    EXPECT_FLOAT_EQ(C.CosH, sqrtf(0.5f));
    EXPECT_FLOAT_EQ(C.SinV, 0.8f);
    EXPECT_FLOAT_EQ(C.CosV, 0.6f);
    EXPECT_EQ(Camera_GetZScale(H.C), 0.5f);
    EXPECT_EQ(Camera_GetScale(H.C), 320.0f);

    // The outputs are preset to 7 so the test can see the getter write zeros: far clipping is off
    // on a new camera.
    int32_t Enabled = 7;
    float Z = 7;
    Camera_GetFarClip(H.C, &Enabled, &Z);
    EXPECT_EQ(Enabled, 0);
    EXPECT_EQ(Z, 0);

    int32_t Width, Height;
    Camera_GetWidthHeight(H.C, &Width, &Height);
    EXPECT_EQ(Width, 640);
    EXPECT_EQ(Height, 480);
    EngineRect Rect;
    Camera_GetClippingRect(H.C, &Rect);
    EXPECT_EQ(memcmp(&Rect, &Screen, sizeof Rect), 0);

    /* A tall rectangle takes its scale from the height. */
    EngineRect Tall = { 10, 109, 20, 419 };
    // Tall is 100 wide and 400 high at fov 1, so the ratios are 100 and 400 and Scale takes 400.
    // The centres are (10 + 109)/2 and (20 + 419)/2.
    ASSERT_EQ(Camera_SetAttributes(H.C, 1.0f, &Tall), 1);
    EXPECT_EQ(H.C->Scale, 400.0f);
    EXPECT_EQ(H.C->XCenter, 59.5f);
    EXPECT_EQ(H.C->YCenter, 219.5f);
    Camera_GetClippingRect(H.C, &Rect);
    EXPECT_EQ(memcmp(&Rect, &Tall, sizeof Rect), 0);
}

TEST(Camera, DegenerateAttributesStayFinite)
{
    // Each case gives an input fov, the fov the camera should store, and a rectangle that may be
    // empty, a single pixel, or the whole int32 range.
    struct Case {
        const char *Name;
        float       Fov, StoredFov;
        EngineRect  Rect;
    } Cases[] = {
        { "zero fov", 0.0f, 0.0001f, Screen },
        { "tiny negative fov", -0.00005f, 0.0001f, Screen },
        { "negative fov", -2.0f, -2.0f, Screen },
        { "empty rectangle", 2.0f, 2.0f, { 10, 5, 0, 479 } },
        { "one pixel", 2.0f, 2.0f, { 3, 3, 4, 4 } },
        { "widest rectangle", 2.0f, 2.0f, { INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX } },
    };
    // Even degenerate input must yield a camera whose derived floats are all finite.
    for (const Case &C : Cases) {
        CameraHolder H(C.Fov, C.Rect);
        ASSERT_NE(H.C, nullptr) << C.Name;
        // A fov of 0 or -0.00005 is stored as 0.0001, while -2 is kept as given.
        EXPECT_EQ(H.C->Fov, C.StoredFov) << C.Name;
        for (float V : { H.C->XRatio, H.C->YRatio, H.C->Scale, H.C->XCenter, H.C->YCenter,
                         H.C->SinH, H.C->CosH, H.C->SinV, H.C->CosV })
            EXPECT_TRUE(isfinite(V)) << C.Name;
    }
    // The empty rectangle's width is stored as 5 - 10 + 1 = -4. XRatio, however, is built from
    // 0.0001 in place of that non-positive width: 0.0001 / 2.
    CameraHolder Empty(2.0f, EngineRect{ 10, 5, 0, 479 });
    EXPECT_EQ(Empty.C->Width, -4.0f);
    EXPECT_EQ(Empty.C->XRatio, 0.0001f / 2.0f);
}

TEST(Camera, CreateWithoutARectangleFails)
{
    // The log is cleared first, so the single expected entry can only come from the failed create.
    ErrorLog_Clear();
    EXPECT_EQ(Camera_Create(2.0f, nullptr), nullptr);
    ASSERT_EQ(ErrorLog_GetCount(), 1);
    int32_t Code;
    const char *Text;
    ASSERT_EQ(ErrorLog_GetError(0, &Code, &Text), 1);
    EXPECT_EQ(Code, -1);
    EXPECT_NE(std::string(Text).find("Camera"), std::string::npos) << Text;

    // Destroy must tolerate both a pointer that is already null and a null address. On a live
    // camera it nulls the pointer, so the holder's destructor later sees null.
    Camera *Nothing = nullptr;
    Camera_Destroy(&Nothing);
    Camera_Destroy(nullptr);
    CameraHolder H;
    Camera_Destroy(&H.C);
    EXPECT_EQ(H.C, nullptr);
}

TEST(Camera, ProjectionTable)
{
    CameraHolder H;
    // All depths in the table stay below 40, so the enabled far clip leaves them unchanged.
    Camera_SetFarClip(H.C, 1, 40);
    struct Case {
        const char *Name;
        // With d = -z, Projected is (XCenter + Scale·x/d, YCenter - Scale·y/d, ZScale·d). InverseZ
        // has the same X and Y with 1/d as its Z. Clamped is Projected with X held to 0..639 and Y
        // to 0..479.
        Vec3        P, Projected, InverseZ, Clamped;
    } Cases[] = {
        { "on the axis", { 0, 0, -10 }, { 319.5f, 239.5f, 5 }, { 319.5f, 239.5f, 0.1f },
          { 319.5f, 239.5f, 5 } },
        { "right edge", { 1, 0, -1 }, { 639.5f, 239.5f, 0.5f }, { 639.5f, 239.5f, 1 },
          { 639, 239.5f, 0.5f } },
        { "up is screen up", { 0, 0.5f, -2 }, { 319.5f, 159.5f, 1 }, { 319.5f, 159.5f, 0.5f },
          { 319.5f, 159.5f, 1 } },
        { "at the eye", { 0, 0, 0 }, { 319.5f, 239.5f, 0.005f }, { 319.5f, 239.5f, 100 },
          { 319.5f, 239.5f, 0.005f } },
        { "behind the eye", { 0.01f, 0, 5 }, { 639.5f, 239.5f, 0.005f }, { 639.5f, 239.5f, 100 },
          { 639, 239.5f, 0.005f } },
        { "far right", { 1000, 0, -1 }, { 320319.5f, 239.5f, 0.5f }, { 320319.5f, 239.5f, 1 },
          { 639, 239.5f, 0.5f } },
        { "far left and down", { -1000, -1000, -1 }, { -319680.5f, 320239.5f, 0.5f },
          { -319680.5f, 320239.5f, 1 }, { 0, 479, 0.5f } },
        { "far up", { 0, 1000, -1 }, { 319.5f, -319760.5f, 0.5f }, { 319.5f, -319760.5f, 1 },
          { 319.5f, 0, 0.5f } },
    };
    // Depth is held to at least 0.01. At the eye this gives Z 0.5·0.01 = 0.005 and 1/d = 100.
    // Behind the eye, x 0.01 gives X = 319.5 + 320·0.01/0.01 = 639.5.
    for (const Case &C : Cases) {
        Vec3 Out;
        Camera_Project(H.C, &C.P, &Out);
        EXPECT_TRUE(VecNear(Out, C.Projected, 1e-3f)) << C.Name;
        Camera_ProjectInverseZ(H.C, &C.P, &Out);
        EXPECT_TRUE(VecNear(Out, C.InverseZ, 1e-3f)) << C.Name;
        Camera_ProjectClamped(H.C, &C.P, &Out);
        EXPECT_TRUE(VecNear(Out, C.Clamped, 1e-3f)) << C.Name;
        // Passing the same vector as input and output must give the same result as separate
        // buffers.
        Out = C.P;
        Camera_Project(H.C, &Out, &Out);
        EXPECT_TRUE(VecNear(Out, C.Projected, 1e-3f)) << C.Name << " in place";
    }

    // At ZScale 2, a point 3 units ahead gets projected depth 2·3 = 6.
    Camera_SetZScale(H.C, 2);
    EXPECT_EQ(Camera_GetZScale(H.C), 2);
    Vec3 P = { 0, 0, -3 }, Out;
    Camera_Project(H.C, &P, &Out);
    EXPECT_EQ(Out.Z, 6);
}

TEST(Camera, WorldTransforms)
{
    CameraHolder H;
    Transform XForm;
    // The quarter turn about Y moves the camera's forward direction from -Z onto -X. The
    // translation then puts the eye at (5, 1, 2).
    Transform_SetYRotation(&XForm, 1.5707964f);     /* looks down -X */
    Transform_Translate(&XForm, 5, 1, 2);
    Camera_SetWorldSpaceXForm(H.C, &XForm);

    Transform Got, Inverse;
    Camera_GetWorldSpaceXForm(H.C, &Got);
    EXPECT_EQ(memcmp(&Got, &XForm, sizeof Got), 0);
    Camera_GetCameraSpaceXForm(H.C, &Got);
    // The camera-space transform must equal the rigid inverse of the world transform byte for
    // byte.
    Transform_RigidInverse(&XForm, &Inverse);
    EXPECT_EQ(memcmp(&Got, &Inverse, sizeof Got), 0);
    Vec3 Pos;
    Camera_GetPos(H.C, &Pos);
    EXPECT_TRUE(VecNear(Pos, Vec3{ 5, 1, 2 }, 0));

    /* A point ahead of the eye lands at the centre of the screen. */
    Vec3 Ahead = { -5, 1, 2 }, Local, Screen;
    // (-5, 1, 2) lies 10 units along -X from the eye, so in camera space it is (0, 0, -10). It
    // projects to the screen centre with depth 0.5·10 = 5.
    Camera_TransformPoint(H.C, &Ahead, &Local);
    EXPECT_TRUE(VecNear(Local, Vec3{ 0, 0, -10 }, 1e-5f));
    Camera_TransformAndProject(H.C, &Ahead, &Screen);
    EXPECT_TRUE(VecNear(Screen, Vec3{ 319.5f, 239.5f, 5 }, 1e-3f));

    GeometryRandom R;
    // The array forms must agree exactly, with tolerance 0, with the per-point calls on each of 16
    // random points.
    Vec3 In[16], OutLocal[16], OutScreen[16];
    for (Vec3 &P : In)
        P = R.Point(50);
    Camera_TransformArray(H.C, In, OutLocal, 16);
    Camera_TransformAndProjectArray(H.C, In, OutScreen, 16);
    for (int Index = 0; Index < 16; Index++) {
        Vec3 One;
        Camera_TransformPoint(H.C, &In[Index], &One);
        EXPECT_TRUE(VecNear(OutLocal[Index], One, 0));
        Camera_Project(H.C, &One, &One);
        EXPECT_TRUE(VecNear(OutScreen[Index], One, 0));
    }
}

TEST(Camera, VisibilityTransform)
{
    CameraHolder H;
    Transform Main, Vis, Got;
    Transform_SetTranslation(&Main, 1, 2, 3);
    Transform_SetZRotation(&Vis, 0.5f);
    Transform_Translate(&Vis, 7, 8, 9);
    Camera_SetWorldSpaceXForm(H.C, &Main);

    Vec3 Pos;
    // Before any visibility transform is set, the visibility getters report the main transform.
    Camera_GetVisXForm(H.C, &Got);
    EXPECT_EQ(memcmp(&Got, &Main, sizeof Got), 0);
    Camera_GetVisPos(H.C, &Pos);
    EXPECT_TRUE(VecNear(Pos, Vec3{ 1, 2, 3 }, 0));

    // Setting a visibility transform raises UseVisXForm and stores its rigid inverse in
    // VisWorldToCamera, while the drawing transform keeps its own position.
    Camera_SetWorldSpaceVisXForm(H.C, &Vis);
    EXPECT_EQ(H.C->UseVisXForm, 1);
    Camera_GetVisXForm(H.C, &Got);
    EXPECT_EQ(memcmp(&Got, &Vis, sizeof Got), 0);
    Camera_GetVisPos(H.C, &Pos);
    EXPECT_TRUE(VecNear(Pos, Vec3{ 7, 8, 9 }, 0));
    Transform Inverse;
    Transform_RigidInverse(&Vis, &Inverse);
    EXPECT_EQ(memcmp(&H.C->VisWorldToCamera, &Inverse, sizeof Inverse), 0);
    /* The drawing view is untouched. */
    Camera_GetPos(H.C, &Pos);
    EXPECT_TRUE(VecNear(Pos, Vec3{ 1, 2, 3 }, 0));

    // Passing null makes the visibility queries report the main transform again.
    Camera_SetWorldSpaceVisXForm(H.C, nullptr);
    Camera_GetVisPos(H.C, &Pos);
    EXPECT_TRUE(VecNear(Pos, Vec3{ 1, 2, 3 }, 0));
}

TEST(Camera, TransformAndProjectVertices)
{
    CameraHolder H;
    Transform XForm;
    // The eye sits at z = 10 looking down -Z, so the world origin is 10 units ahead.
    Transform_SetTranslation(&XForm, 0, 0, 10);
    Camera_SetWorldSpaceXForm(H.C, &XForm);
    // Each vertex is a position followed by U, V, R, G, B and A, as the field checks below read
    // them.
    TLVertex In[3] = {
        { 0, 0, 0, 0.25f, 0.5f, 10, 20, 30, 40 },
        { 1000, 0, 9, 1, 2, 3, 4, 5, 6 },
        { -1, 1, 0, 7, 8, 9, 10, 11, 12 },
    };
    TLVertex Out[3];
    Camera_TransformAndProjectVertices(H.C, In, Out, 3);
    EXPECT_FLOAT_EQ(Out[0].X, 319.5f);
    EXPECT_FLOAT_EQ(Out[0].Y, 239.5f);
    EXPECT_FLOAT_EQ(Out[0].Z, 5);
    // In[1] is (1000, 0, -1) in camera space. Its X would be 320319.5, so it is clamped to 639,
    // and its depth is 0.5·1.
    EXPECT_EQ(Out[1].X, 639);            /* kept on the rectangle */
    EXPECT_FLOAT_EQ(Out[1].Z, 0.5f);
    // In[2] is (-1, 1, -10) in camera space, which shifts it 320·0.1 = 32 pixels left and up.
    EXPECT_FLOAT_EQ(Out[2].X, 319.5f - 32);
    EXPECT_FLOAT_EQ(Out[2].Y, 239.5f - 32);
    for (int Index = 0; Index < 3; Index++) {
        EXPECT_EQ(Out[Index].U, In[Index].U);
        EXPECT_EQ(Out[Index].V, In[Index].V);
        EXPECT_EQ(Out[Index].R, In[Index].R);
        EXPECT_EQ(Out[Index].G, In[Index].G);
        EXPECT_EQ(Out[Index].B, In[Index].B);
        EXPECT_EQ(Out[Index].A, In[Index].A);
    }
    // Running in place, with the output over the input, must yield the same bytes as the separate
    // run.
    Camera_TransformAndProjectVertices(H.C, In, In, 3);
    EXPECT_EQ(memcmp(In, Out, sizeof In), 0);
}

TEST(Camera, ScreenRayGoesThroughThePixel)
{
    CameraHolder H;
    GeometryRandom R;
    Transform XForm = R.Rigid(100);
    Camera_SetWorldSpaceXForm(H.C, &XForm);

    Vec3 Ray, Forward;
    // The ray through the centre pixel, 319.5 and 239.5, is the camera's forward direction in
    // world space.
    Camera_ScreenRay(H.C, 319.5f, 239.5f, &Ray);
    Transform_GetForward(&XForm, &Forward);
    EXPECT_TRUE(VecNear(Ray, Forward, 1e-6f));

    // Round trip: pick a random pixel, walk 1 to 50 units from the eye (XForm.T) along its ray,
    // and reproject. The point must land within 0.02 pixel of where it started.
    for (int Round = 0; Round < 200; Round++) {
        float X = R.Uniform(0, 639), Y = R.Uniform(0, 479);
        Camera_ScreenRay(H.C, X, Y, &Ray);
        ASSERT_TRUE(Vec3_IsNormalized(&Ray));
        Vec3 Point, Screen;
        Vec3_MultiplyAdd(&XForm.T, R.Uniform(1, 50), &Ray, &Point);
        Camera_TransformAndProject(H.C, &Point, &Screen);
        ASSERT_NEAR(Screen.X, X, 0.02f) << Round;
        ASSERT_NEAR(Screen.Y, Y, 0.02f) << Round;
    }
}

/* ---- frusta ---- */

TEST(Frustum, FromCameraMatchesTheScreen)
{
    CameraHolder H;
    Frustum F;
    // Without far clipping, the camera frustum has four side planes, and each passes through the
    // eye (Dist 0).
    Frustum_FromCamera(H.C, &F);
    ASSERT_EQ(F.Count, 4);
    for (int Index = 0; Index < 4; Index++) {
        EXPECT_EQ(F.Planes[Index].Type, PLANE_TYPE_GENERAL);
        EXPECT_EQ(F.Planes[Index].Dist, 0);
        EXPECT_TRUE(Vec3_IsNormalized(&F.Planes[Index].Normal));
    }
    EXPECT_TRUE(Inside(F, Vec3{ 0, 0, -10 }, 0));
    EXPECT_TRUE(Outside(F, Vec3{ 0, 0, 10 }, 0));

    /* Inside exactly when the point projects onto the rectangle (edges at -0.5 and 639.5). */
    GeometryRandom R;
    int Checked = 0;
    // Points less than half a unit ahead are skipped. In lies one pixel inside the edges at -0.5
    // and 639.5, and Out one pixel beyond them, so points near an edge go unchecked in both
    // directions.
    for (int Round = 0; Round < 5000; Round++) {
        Vec3 P = R.Point(100), S;
        if (-P.Z < 0.5f)
            continue;
        Camera_Project(H.C, &P, &S);
        bool In = S.X > 0.5f && S.X < 638.5f && S.Y > 0.5f && S.Y < 478.5f;
        bool Out = S.X < -1.5f || S.X > 640.5f || S.Y < -1.5f || S.Y > 480.5f;
        if (In) {
            ASSERT_TRUE(Inside(F, P, 0)) << Round;
        }
        if (Out) {
            ASSERT_TRUE(Outside(F, P, 0)) << Round;
        }
        Checked += In || Out;
    }
    // At least 2000 of the 5000 samples must actually be checked, so the loop cannot pass with
    // almost nothing tested.
    EXPECT_GT(Checked, 2000);
}

TEST(Frustum, FarPlane)
{
    CameraHolder H;
    Camera_SetFarClip(H.C, 1, 50);      /* projected depth 50 = 100 units at ZScale 0.5 */
    int32_t Enabled;
    float Z;
    Camera_GetFarClip(H.C, &Enabled, &Z);
    EXPECT_EQ(Enabled, 1);
    EXPECT_EQ(Z, 50);
    Frustum F;
    Frustum_FromCamera(H.C, &F);
    // Far clipping appends a fifth plane with normal +Z and Dist -100. Its test, z + 100 >= 0,
    // keeps points less than 100 units ahead.
    ASSERT_EQ(F.Count, 5);
    EXPECT_TRUE(VecNear(F.Planes[4].Normal, Vec3{ 0, 0, 1 }, 0));
    EXPECT_EQ(F.Planes[4].Dist, -100);
    EXPECT_TRUE(Inside(F, Vec3{ 0, 0, -99 }, 0));
    EXPECT_TRUE(Outside(F, Vec3{ 0, 0, -101 }, 0));
}

TEST(Frustum, CornerIndices)
{
    Frustum F;
    // Count is reset by hand because Frustum_AddPlane appends after the existing planes.
    F.Count = 0;
    Plane Pl = { { 1, -1, 0 }, 0, PLANE_TYPE_GENERAL };
    // For each axis, the far corner picks the maximum when the normal's component is zero or more,
    // and the minimum otherwise; the near corner picks the opposite. By the comments, indices 0 to
    // 2 select Min X, Y and Z, and 3 to 5 select Max X, Y and Z.
    ASSERT_EQ(Frustum_AddPlane(&F, &Pl), 1);
    EXPECT_EQ(F.FarCorner[0][0], 3);    /* MaxX */
    EXPECT_EQ(F.FarCorner[0][1], 1);    /* MinY */
    EXPECT_EQ(F.FarCorner[0][2], 5);    /* MaxZ: a zero component counts as non-negative */
    EXPECT_EQ(F.NearCorner[0][0], 0);
    EXPECT_EQ(F.NearCorner[0][1], 4);
    EXPECT_EQ(F.NearCorner[0][2], 2);
    EXPECT_EQ(F.Planes[0].Type, PLANE_TYPE_GENERAL);

    // Once FRUSTUM_MAX_PLANES planes are stored, a further add returns 0 and Count stays at the
    // limit.
    for (int Index = 1; Index < FRUSTUM_MAX_PLANES; Index++)
        ASSERT_EQ(Frustum_AddPlane(&F, &Pl), 1);
    EXPECT_EQ(Frustum_AddPlane(&F, &Pl), 0);
    EXPECT_EQ(F.Count, FRUSTUM_MAX_PLANES);
}

TEST(Frustum, BoxTests)
{
    CameraHolder H;
    Frustum F;
    Frustum_FromCamera(H.C, &F);
    // Bit i of the mask means plane i still needs testing. BoxVisible clears the bit of each plane
    // the box lies wholly in front of. It returns 0 if the box lies wholly behind any tested
    // plane.
    struct Case {
        const char *Name;
        Box3        Box;
        int         Visible;
        uint32_t    MaskAfter;
    } Cases[] = {
        { "well inside", { { -1, -1, -20 }, { 1, 1, -10 } }, 1, 0 },
        { "behind the eye", { { -1, -1, 5 }, { 1, 1, 10 } }, 0, 0xF },
        { "across the left plane", { { -30, -1, -20 }, { -10, 1, -18 } }, 1, 0x1 },
        { "around the eye", { { -1, -1, -1 }, { 1, 1, 1 } }, 1, 0xF },
        { "far to the right", { { 100, -1, -20 }, { 120, 1, -10 } }, 0, 0xF },
    };
    for (const Case &C : Cases) {
        // The mask is reset for every case. After a rejection its contents are not checked.
        uint32_t Mask = 0xF;
        EXPECT_EQ(Frustum_BoxVisible(&F, &C.Box, &Mask), C.Visible) << C.Name;
        if (C.Visible) {
            EXPECT_EQ(Mask, C.MaskAfter) << C.Name;
        }
    }
    /* The left plane (index 0) alone: a box across it spans, one beyond is behind. */
    Box3 Across = { { -30, -1, -20 }, { -10, 1, -18 } }, Beyond = { { -90, -1, -20 }, { -50, 1, -18 } };
    // TestBox checks a single plane by index and gives one of three results: front, behind or
    // spans.
    EXPECT_EQ(Frustum_TestBox(&F, 0, &Across), FRUSTUM_BOX_SPANS);
    EXPECT_EQ(Frustum_TestBox(&F, 1, &Across), FRUSTUM_BOX_FRONT);
    EXPECT_EQ(Frustum_TestBox(&F, 0, &Beyond), FRUSTUM_BOX_BEHIND);
    /* Planes not in the mask are not tested. */
    uint32_t Mask = 0xE;
    EXPECT_EQ(Frustum_BoxVisible(&F, &Beyond, &Mask), 1);
}

TEST(Frustum, SpheresAndCounting)
{
    CameraHolder H;
    Frustum F;
    Frustum_FromCamera(H.C, &F);
    struct Case {
        Vec3  Center;
        float Radius;
        int   Visible;
    } Cases[] = {
        { { 0, 0, -10 }, 1, 1 },
        { { 0, 0, 5 }, 6, 1 },
        { { 0, 0, 5 }, 2.9f, 0 },
        { { 0, 0, 5 }, 5 * sqrtf(0.5f) + 0.01f, 1 },    /* just reaches past the side planes */
        { { 0, 0, 5 }, 5 * sqrtf(0.5f) - 0.01f, 0 },
    };
    // A sphere is visible unless its centre is more than Radius behind some plane. From (0, 0, 5),
    // the 45-degree left and right planes lie 5·sqrt(0.5) ≈ 3.536 away, so radii 0.01 either side
    // of that settle the outcome. Radius 2.9 falls short of at least one plane.
    for (const Case &C : Cases)
        EXPECT_EQ(Frustum_SphereVisible(&F, &C.Center, C.Radius), C.Visible) << C.Radius;

    // With the plane y = 2, a point counts when Normal·P - 2 >= 0. So y = 2 counts and 1.9 does
    // not: 3 of the 4 points. The count is added to Total, 10 + 3 = 13. A zero-length list returns
    // 0 and leaves Total alone.
    Plane Floor = { { 0, 1, 0 }, 2, PLANE_TYPE_GENERAL };
    Vec3 Points[4] = { { 0, 3, 0 }, { 5, 2, 5 }, { 0, 1.9f, 0 }, { 9, 100, 9 } };
    int Total = 10;
    EXPECT_EQ(Frustum_CountInFront(Points, 4, &Floor, &Total), 3);
    EXPECT_EQ(Total, 13);
    EXPECT_EQ(Frustum_CountInFront(Points, 0, &Floor, &Total), 0);
    EXPECT_EQ(Total, 13);
}

TEST(Frustum, ToWorldAgreesWithCameraSpace)
{
    CameraHolder H;
    // Far clipping is on, so all five planes go through the transform.
    Camera_SetFarClip(H.C, 1, 100);
    GeometryRandom R;
    for (int Round = 0; Round < 50; Round++) {
        Transform XForm = R.Rigid(500);
        Camera_SetWorldSpaceXForm(H.C, &XForm);
        Frustum Local, World;
        Frustum_FromCamera(H.C, &Local);
        Frustum_ToWorld(&Local, H.C, &World);
        ASSERT_EQ(World.Count, 5);
        for (int Index = 0; Index < World.Count; Index++) {
            Vec3 Normal;
            // The expected world plane has the normal rotated by the camera's rotation and Dist =
            // Normal·T + local Dist - 0.001. The 0.001 lowers each Dist, which lets points 0.001
            // beyond the plane pass.
            Transform_Rotate(&XForm, &Local.Planes[Index].Normal, &Normal);
            ASSERT_TRUE(VecNear(World.Planes[Index].Normal, Normal, 0));
            ASSERT_FLOAT_EQ(World.Planes[Index].Dist,
                            Vec3_Dot(&Normal, &XForm.T) - 0.001f + Local.Planes[Index].Dist);
        }
        for (int Point = 0; Point < 50; Point++) {
            Vec3 P = R.Point(250), W;
            Transform_Point(&XForm, &P, &W);
            // The 0.05 margin keeps the 0.001 shift and rounding from changing which side a point
            // is judged to be on.
            if (Inside(Local, P, 0.05f)) {
                ASSERT_TRUE(Inside(World, W, 0)) << Round;
            }
            if (Outside(Local, P, 0.05f)) {
                ASSERT_TRUE(Outside(World, W, 0)) << Round;
            }
        }

        /* Rotated only: the planes still pass through the origin. */
        Frustum Sky;
        // RotateToWorld only rotates the normals and keeps each Dist, so the planes still pass
        // through the world origin.
        Frustum_RotateToWorld(&Local, H.C, &Sky);
        for (int Index = 0; Index < Sky.Count; Index++)
            ASSERT_EQ(Sky.Planes[Index].Dist, Local.Planes[Index].Dist);

        /* In place. */
        Frustum_ToWorld(&Local, H.C, &Local);
        ASSERT_EQ(Local.Count, World.Count);
        ASSERT_EQ(memcmp(Local.Planes, World.Planes, sizeof(Plane) * World.Count), 0);
        ASSERT_EQ(memcmp(Local.FarCorner, World.FarCorner, sizeof World.FarCorner[0] * World.Count), 0);
    }
}

/* A square portal one unit ahead, wound clockwise as seen from the eye. */
const Vec3 Portal[4] = { { -0.5f, -0.5f, -1 }, { -0.5f, 0.5f, -1 }, { 0.5f, 0.5f, -1 },
                         { 0.5f, -0.5f, -1 } };

TEST(Frustum, FromPolygon)
{
    Frustum F;
    // With flip 0, each plane runs from the eye through one portal edge. At depth 5 the portal's
    // cone spans ±2.5, so (2, 2, -5) is inside and (3, 0, -5) is outside.
    ASSERT_EQ(Frustum_FromPolygon(Portal, 4, 0, &F), 1);
    ASSERT_EQ(F.Count, 4);
    EXPECT_TRUE(Inside(F, Vec3{ 0, 0, -5 }, 0));
    EXPECT_TRUE(Inside(F, Vec3{ 2, 2, -5 }, 0));
    EXPECT_TRUE(Outside(F, Vec3{ 3, 0, -5 }, 0));
    EXPECT_TRUE(Outside(F, Vec3{ 0, 0, 5 }, 0));

    Frustum Flipped;
    // With flip 1, each plane comes out with its normal negated.
    ASSERT_EQ(Frustum_FromPolygon(Portal, 4, 1, &Flipped), 1);
    for (int Index = 0; Index < 4; Index++) {
        Vec3 Negated = F.Planes[Index].Normal;
        Vec3_Negate(&Negated);
        EXPECT_TRUE(VecNear(Flipped.Planes[Index].Normal, Negated, 1e-6f));
    }

    /* A repeated vertex and a tiny edge add no plane. */
    Vec3 Repeated[6] = { Portal[0], Portal[1], Portal[1], Portal[2], Portal[3],
                         { 0.55f, -0.45f, -1 } };
    // The duplicated Portal[1] makes a zero-length edge, and the edge to (0.55, -0.45) is only
    // about 0.07 long. Neither adds a plane, so the count stays 4.
    ASSERT_EQ(Frustum_FromPolygon(Repeated, 6, 0, &F), 1);
    EXPECT_EQ(F.Count, 4);
}

TEST(Frustum, FromPolygonLimits)
{
    Vec3 Ring[40];
    // For counts below 32 the call succeeds with one plane per vertex; 32 and 33 are refused.
    // Count starts at -1 so the test can see a success write it.
    for (int Count : { 31, 32, 33 }) {
        for (int Index = 0; Index < Count; Index++) {
            float A = -6.2831853f * Index / Count;
            Ring[Index] = Vec3{ 10 * cosf(A), 10 * sinf(A), -1 };
        }
        Frustum F;
        F.Count = -1;
        int Expected = Count < 32;
        EXPECT_EQ(Frustum_FromPolygon(Ring, Count, 0, &F), Expected) << Count;
        if (Expected) {
            EXPECT_EQ(F.Count, Count);
        }
    }
    Frustum F;
    // A negative vertex count is refused.
    EXPECT_EQ(Frustum_FromPolygon(Ring, -1, 0, &F), 0);
}

/* ---- clipping ---- */

float Area(const Vec3 *P, int Count)
{
    // For a planar polygon, the sum of the cross products of consecutive vertices is twice its
    // vector area wherever the origin lies. Half that sum's length is the area.
    Vec3 Sum = { 0, 0, 0 };
    for (int Index = 0; Index < Count; Index++) {
        Vec3 Cross;
        Vec3_Cross(&P[Index], &P[(Index + 1) % Count], &Cross);
        Vec3_Add(&Sum, &Cross, &Sum);
    }
    return 0.5f * Vec3_Length(&Sum);
}

/* A convex polygon in a random plane. */
int RandomPolygon(GeometryRandom &R, Vec3 *Out)
{
    // Truncating a value in [0, 17.99) gives 0 to 17, so polygons have 3 to 20 vertices.
    int Count = 3 + (int)R.Uniform(0, 17.99f);
    // U is normalized, and V = U×W is perpendicular to U, so together they span the polygon's
    // plane.
    Vec3 Center = R.Point(20), U = R.Point(1), V, W = R.Point(1);
    Vec3_Normalize(&U);
    Vec3_Cross(&U, &W, &V);
    Vec3_Normalize(&V);
    std::vector<float> Angles;
    for (int Index = 0; Index < Count; Index++)
        Angles.push_back(R.Uniform(0, 6.2831853f));
    // Sorting the angles walks the circle in order, which makes the polygon convex.
    std::sort(Angles.begin(), Angles.end());
    float Radius = R.Uniform(1, 10);
    for (int Index = 0; Index < Count; Index++) {
        Vec3 P;
        Vec3_MultiplyAdd(&Center, Radius * cosf(Angles[Index]), &U, &P);
        Vec3_MultiplyAdd(&P, Radius * sinf(Angles[Index]), &V, &Out[Index]);
    }
    return Count;
}

TEST(PolyClip, PiecesOnBothSidesAddUp)
{
    GeometryRandom R;
    int Split = 0;
    for (int Round = 0; Round < 3000; Round++) {
        Vec3 Polygon[POLY_MAX_VERTS], Front[POLY_MAX_VERTS], Back[POLY_MAX_VERTS];
        int Count = RandomPolygon(R, Polygon);
        // Normals that normalize from under 0.1 are skipped. Dist is offset up to ±5 from
        // Polygon[0], so many planes cut through the polygon.
        Plane Pl = { R.Point(1), 0, PLANE_TYPE_GENERAL };
        if (Vec3_Normalize(&Pl.Normal) < 0.1f)
            continue;
        Pl.Dist = Vec3_Dot(&Pl.Normal, &Polygon[0]) + R.Uniform(-5, 5);
        // (-N, -D) keeps exactly the other half-space, so the two clips split the polygon between
        // them.
        Plane Flipped = { Pl.Normal, -Pl.Dist, PLANE_TYPE_GENERAL };
        Vec3_Negate(&Flipped.Normal);

        int FrontCount, BackCount;
        int FrontLeft = Poly_ClipToPlane(&Pl, Polygon, Front, Count, &FrontCount);
        int BackLeft = Poly_ClipToPlane(&Flipped, Polygon, Back, Count, &BackCount);
        // The return value is 1 exactly when more than two vertices remain. One plane can add at
        // most one vertex.
        ASSERT_EQ(FrontLeft, FrontCount > 2);
        ASSERT_EQ(BackLeft, BackCount > 2);
        ASSERT_LE(FrontCount, Count + 1);
        ASSERT_LE(BackCount, Count + 1);
        float Whole = Area(Polygon, Count);
        float Pieces = (FrontCount > 2 ? Area(Front, FrontCount) : 0) +
                       (BackCount > 2 ? Area(Back, BackCount) : 0);
        // The two pieces' areas must add up to the whole within a relative 1e-4.
        ASSERT_NEAR(Pieces, Whole, Whole * 1e-4f + 1e-3f) << Round;
        for (int Index = 0; Index < FrontCount; Index++)
            ASSERT_GE(Plane_Distance(&Pl, &Front[Index]), -1e-3f);
        for (int Index = 0; Index < BackCount; Index++)
            ASSERT_LE(Plane_Distance(&Pl, &Back[Index]), 1e-3f);
        Split += FrontLeft && BackLeft;
    }
    // More than 500 rounds must produce real pieces on both sides.
    EXPECT_GT(Split, 500);
}

TEST(PolyClip, KeepsPointsOnThePlane)
{
    /* The plane z = 2; vertices on it come through bit for bit, and are never repeated. */
    const Plane Pl = { { 0, 0, 1 }, 2, PLANE_TYPE_GENERAL };
    // The plane is z = 2. Each case gives the input polygon, the expected return value, and the
    // exact output vertices.
    struct Case {
        const char *Name;
        int         Count;
        Vec3        In[4];
        int         Left, OutCount;
        Vec3        Out[4];
    } Cases[] = {
        { "lying in the plane", 3, { { 0, 0, 2 }, { 1, 0, 2 }, { 0, 1, 2 } },
          1, 3, { { 0, 0, 2 }, { 1, 0, 2 }, { 0, 1, 2 } } },
        { "an edge on the plane, the rest behind", 3, { { 0, 0, 2 }, { 1, 0, 2 }, { 0, 1, 1 } },
          0, 2, { { 0, 0, 2 }, { 1, 0, 2 } } },
        { "a corner on the plane, the rest behind", 3, { { 0, 0, 2 }, { 1, 0, 1 }, { 0, 1, 1 } },
          0, 1, { { 0, 0, 2 } } },
        { "a corner on the plane, the rest in front", 3, { { 0, 0, 2 }, { 1, 0, 3 }, { 0, 1, 3 } },
          1, 3, { { 0, 0, 2 }, { 1, 0, 3 }, { 0, 1, 3 } } },
        { "cut through two corners", 4, { { 0, 0, 2 }, { 1, 0, 3 }, { 2, 0, 2 }, { 1, 0, 1 } },
          1, 3, { { 0, 0, 2 }, { 1, 0, 3 }, { 2, 0, 2 } } },
        { "an edge on the plane, the rest in front", 4,
          { { 0, 0, 2 }, { 1, 0, 2 }, { 1, 1, 4 }, { 0, 1, 4 } },
          1, 4, { { 0, 0, 2 }, { 1, 0, 2 }, { 1, 1, 4 }, { 0, 1, 4 } } },
        { "nothing", 0, {}, 0, 0, {} },
    };
    // Count starts at 99 so the test can see each call write it, including the counts of 2, 1 and
    // 0 that come with a return of 0.
    for (const Case &C : Cases) {
        Vec3 Out[POLY_MAX_VERTS];
        int Count = 99;
        EXPECT_EQ(Poly_ClipToPlane(&Pl, C.In, Out, C.Count, &Count), C.Left) << C.Name;
        ASSERT_EQ(Count, C.OutCount) << C.Name;
        for (int Index = 0; Index < Count; Index++)
            EXPECT_TRUE(VecNear(Out[Index], C.Out[Index], 0)) << C.Name << " " << Index;
    }
}

/* The square -1..1 on X and Y, cut at X = 0: two new vertices halfway along two edges. */
const Vec3 Square[4] = { { -1, -1, 0 }, { 1, -1, 0 }, { 1, 1, 0 }, { -1, 1, 0 } };
// RightHalf keeps the points with x >= 0.
const Plane RightHalf = { { 1, 0, 0 }, 0, PLANE_TYPE_GENERAL };

TEST(PolyClip, AttributeVariantsInterpolate)
{
    Vec3 Out[POLY_MAX_VERTS];
    int Count;

    const PolyUV UV[4] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    PolyUV OutUV[POLY_MAX_VERTS];
    // Output starts at the crossing on edge 0-1, (0, -1, 0), where U is halfway at 0.5. Vertices 1
    // and 2 keep their own UVs.
    ASSERT_EQ(Poly_ClipToPlaneUV(&RightHalf, Square, Out, UV, OutUV, 4, &Count), 1);
    ASSERT_EQ(Count, 4);
    /* Edge 0-1 crosses first, then vertices 1 and 2 stay, then edge 2-3 crosses. */
    EXPECT_TRUE(VecNear(Out[0], Vec3{ 0, -1, 0 }, 0));
    EXPECT_TRUE(VecNear(Out[1], Vec3{ 1, -1, 0 }, 0));
    EXPECT_TRUE(VecNear(Out[2], Vec3{ 1, 1, 0 }, 0));
    EXPECT_TRUE(VecNear(Out[3], Vec3{ 0, 1, 0 }, 0));
    EXPECT_FLOAT_EQ(OutUV[0].U, 0.5f);
    EXPECT_FLOAT_EQ(OutUV[0].V, 0);
    EXPECT_FLOAT_EQ(OutUV[3].U, 0.5f);
    EXPECT_FLOAT_EQ(OutUV[3].V, 1);
    EXPECT_EQ(OutUV[1].U, 1);

    const PolyRGB RGB[4] = { { 0, 0, 0 }, { 255, 100, 50 }, { 255, 255, 255 }, { 0, 50, 100 } };
    PolyRGB OutRGB[POLY_MAX_VERTS];
    ASSERT_EQ(Poly_ClipToPlaneRGB(&RightHalf, Square, Out, RGB, OutRGB, 4, &Count), 1);
    ASSERT_EQ(Count, 4);
    // Each crossing is a midpoint. On edge 0-1, R is (0 + 255)/2 = 127.5. On edge 2-3, G and B are
    // (255 + 50)/2 = 152.5 and (255 + 100)/2 = 177.5.
    EXPECT_FLOAT_EQ(OutRGB[0].R, 127.5f);
    EXPECT_FLOAT_EQ(OutRGB[0].G, 50);
    EXPECT_FLOAT_EQ(OutRGB[0].B, 25);
    EXPECT_FLOAT_EQ(OutRGB[3].R, 127.5f);
    EXPECT_FLOAT_EQ(OutRGB[3].G, 152.5f);
    EXPECT_FLOAT_EQ(OutRGB[3].B, 177.5f);

    const PolyUVRGB Full[4] = { { 0, 0, 0, 0, 0 }, { 2, 4, 10, 20, 30 }, { 0, 0, 0, 0, 0 },
                                { 4, 2, 30, 20, 10 } };
    PolyUVRGB OutFull[POLY_MAX_VERTS];
    ASSERT_EQ(Poly_ClipToPlaneUVRGB(&RightHalf, Square, Out, Full, OutFull, 4, &Count), 1);
    ASSERT_EQ(Count, 4);
    // Halfway from all zeros to (2, 4, 10, 20, 30) is (1, 2, 5, 10, 15). On edge 2-3, U is (0 +
    // 4)/2 = 2 and B is (0 + 10)/2 = 5.
    EXPECT_FLOAT_EQ(OutFull[0].U, 1);
    EXPECT_FLOAT_EQ(OutFull[0].V, 2);
    EXPECT_FLOAT_EQ(OutFull[0].R, 5);
    EXPECT_FLOAT_EQ(OutFull[0].G, 10);
    EXPECT_FLOAT_EQ(OutFull[0].B, 15);
    EXPECT_FLOAT_EQ(OutFull[3].U, 2);
    EXPECT_FLOAT_EQ(OutFull[3].B, 5);

    TLVertex Verts[4];
    for (int Index = 0; Index < 4; Index++)
        Verts[Index] = TLVertex{ Square[Index].X, Square[Index].Y, Square[Index].Z,
                                 (float)Index, 2.0f * Index, 10.0f * Index, 20.0f * Index,
                                 30.0f * Index, 40.0f * Index };
    TLVertex OutVerts[POLY_MAX_VERTS];
    ASSERT_EQ(Poly_ClipToPlaneVertices(&RightHalf, Verts, OutVerts, 4, &Count), 1);
    ASSERT_EQ(Count, 4);
    // memcmp compares bits. The crossing is the exact midpoint of vertex 0 (all zeros) and vertex
    // 1 (U 1, V 2, R 10, G 20, B 30, A 40).
    const TLVertex Expected = { 0, -1, 0, 0.5f, 1, 5, 10, 15, 20 };
    EXPECT_EQ(memcmp(&OutVerts[0], &Expected, sizeof Expected), 0);
    EXPECT_EQ(memcmp(&OutVerts[1], &Verts[1], sizeof Expected), 0);
    EXPECT_FLOAT_EQ(OutVerts[3].A, 100);    /* halfway between vertex 2 (80) and 3 (120) */
}

TEST(PolyClip, RefusesToOverflowTheBuffer)
{
    /* Cutting one corner off a 32-gon would need 33 vertices. */
    Vec3 Ring[POLY_MAX_VERTS];
    // The 32 vertices lie on the unit circle, and vertex 0 is at x = 1.
    PolyUV UV[POLY_MAX_VERTS];
    for (int Index = 0; Index < POLY_MAX_VERTS; Index++) {
        float A = 6.2831853f * Index / POLY_MAX_VERTS;
        Ring[Index] = Vec3{ cosf(A), sinf(A), 0 };
        UV[Index] = PolyUV{ cosf(A), sinf(A) };
    }
    // The plane keeps points where -x + 0.999 >= 0, that is x <= 0.999. Only vertex 0 is cut,
    // since its neighbours sit at cos(2π/32) ≈ 0.981. Swapping it for two crossings would give 33
    // vertices.
    const Plane Corner = { { -1, 0, 0 }, -0.999f, PLANE_TYPE_GENERAL };
    std::vector<Vec3> Out(POLY_MAX_VERTS);      /* exactly the size every caller has */
    std::vector<PolyUV> OutUV(POLY_MAX_VERTS);
    int Count = 99;
    // When the result would not fit, both the plain and the UV variants return 0 and set Count to
    // 0.
    EXPECT_EQ(Poly_ClipToPlane(&Corner, Ring, Out.data(), POLY_MAX_VERTS, &Count), 0);
    EXPECT_EQ(Count, 0);
    Count = 99;
    EXPECT_EQ(Poly_ClipToPlaneUV(&Corner, Ring, Out.data(), UV, OutUV.data(), POLY_MAX_VERTS,
                                 &Count), 0);
    EXPECT_EQ(Count, 0);

    /* 31 vertices become 32, which still fits. */
    EXPECT_EQ(Poly_ClipToPlane(&Corner, Ring, Out.data(), POLY_MAX_VERTS - 1, &Count), 1);
    EXPECT_EQ(Count, POLY_MAX_VERTS);
}

TEST(PolyClip, ToFrustum)
{
    CameraHolder H;
    Frustum F;
    Frustum_FromCamera(H.C, &F);
    // The four low bits select the camera frustum's four side planes.
    const uint32_t All = 0xF;

    TLVertex Inside[3] = { { 0, 0, -10, 0, 0, 1, 2, 3, 4 }, { 1, 0, -10, 1, 0, 1, 2, 3, 4 },
                           { 0, 1, -10, 0, 1, 1, 2, 3, 4 } };
    TLVertex Verts[POLY_MAX_VERTS];
    memcpy(Verts, Inside, sizeof Inside);
    int Count = 3;
    // A triangle wholly inside comes through with the same bytes and the same count.
    EXPECT_EQ(Poly_ClipToFrustum(&F, All, Verts, &Count), 1);
    EXPECT_EQ(Count, 3);
    EXPECT_EQ(memcmp(Verts, Inside, sizeof Inside), 0);

    TLVertex Behind[3] = { { 0, 0, 10, 0, 0, 0, 0, 0, 0 }, { 1, 0, 10, 0, 0, 0, 0, 0, 0 },
                           { 0, 1, 10, 0, 0, 0, 0, 0, 0 } };
    memcpy(Verts, Behind, sizeof Behind);
    Count = 3;
    // A triangle behind the eye is rejected and Count is zeroed.
    EXPECT_EQ(Poly_ClipToFrustum(&F, All, Verts, &Count), 0);
    EXPECT_EQ(Count, 0);
    /* Without the planes that reject it, it passes. */
    Count = 3;
    // Mask 0 tests no plane at all, so the triangle passes untouched.
    EXPECT_EQ(Poly_ClipToFrustum(&F, 0, Verts, &Count), 1);
    EXPECT_EQ(Count, 3);

    /* A big triangle around the view is cut down to the screen's edges. */
    TLVertex Big[3] = { { -100, -100, -10, 0, 0, 0, 0, 0, 0 }, { 100, -100, -10, 1, 0, 0, 0, 0, 0 },
                        { 0, 100, -10, 0, 1, 0, 0, 0, 0 } };
    memcpy(Verts, Big, sizeof Big);
    Count = 3;
    // The four side planes cut the big triangle into at least 4 vertices. Each lies within 1e-4 of
    // the frustum and projects within about 0.6 pixel of the rectangle's edges.
    ASSERT_EQ(Poly_ClipToFrustum(&F, All, Verts, &Count), 1);
    EXPECT_GE(Count, 4);
    for (int Index = 0; Index < Count; Index++) {
        Vec3 P = { Verts[Index].X, Verts[Index].Y, Verts[Index].Z }, S;
        // The leading :: is needed because the local array named Inside hides the helper function.
        EXPECT_TRUE(::Inside(F, P, -1e-4f));
        Camera_Project(H.C, &P, &S);
        EXPECT_GE(S.X, -0.6f);
        EXPECT_LE(S.X, 639.6f);
    }

    /* More than 30 vertices after a plane fails; so does an oversized input. */
    for (int Index = 0; Index < 31; Index++) {
        float A = -6.2831853f * Index / 31;
        Verts[Index] = TLVertex{ 20 * cosf(A), 20 * sinf(A), -10, 0, 0, 0, 0, 0, 0 };
    }
    // This cut keeps x <= 19.99 and removes only vertex 0 of the 31-gon. That leaves 32 vertices,
    // which is over the limit, so the call returns 0 and zeroes Count.
    Plane Cut = { { -1, 0, 0 }, -19.99f, PLANE_TYPE_GENERAL };
    Frustum One;
    One.Count = 0;
    Frustum_AddPlane(&One, &Cut);
    Count = 31;
    EXPECT_EQ(Poly_ClipToFrustum(&One, 1, Verts, &Count), 0);
    EXPECT_EQ(Count, 0);
    // An input count of POLY_MAX_VERTS + 1 is refused with 0.
    Count = POLY_MAX_VERTS + 1;
    EXPECT_EQ(Poly_ClipToFrustum(&F, All, Verts, &Count), 0);
}

} // namespace
