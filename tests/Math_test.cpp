/*
 * Vectors, transforms, quaternions, boxes and planes: the conventions,
 * tolerances and degenerate cases the rest of the engine relies on.
 */
#include "Support/Box3.h"
#include "Support/Plane.h"
#include "Support/Quat.h"
#include "Support/Transform.h"
#include "Support/Vec3.h"

#include "GeometryTestUtil.h"

#include <gtest/gtest.h>

#include <limits>
#include <math.h>
#include <string.h>

namespace {

// NaN and Inf feed the validity tests, which expect NaN to be rejected and infinity to be
// accepted. HalfPi is pi/2 rounded to float, so quarter turns leave small sine and cosine residue;
// that is why the rotation checks below use tolerances near 1e-6 instead of exact equality.
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();
const float HalfPi = 1.5707964f;

// Builds a Transform from nine matrix entries given row by row (A, B, C form row 0), plus a
// translation that defaults to zero. The Layouts test at the end checks that this row order is
// also the order in memory.
Transform Rows(float A, float B, float C, float D, float E, float F, float G, float H, float I,
               Vec3 T = Vec3{ 0, 0, 0 })
{
    Transform X = { { { A, B, C }, { D, E, F }, { G, H, I } }, T };
    return X;
}

/* ---- vectors ---- */

TEST(Vec3, NormalizeTable)
{
    // Each case gives an input vector, the length Vec3_Normalize must return, and the vector it
    // must leave behind. The first and last cases show that a vector whose length comes out as
    // zero is returned unscaled, with 0 as its length, instead of being divided by zero.
    struct Case {
        Vec3  In;
        float Length;
        Vec3  Out;
    } Cases[] = {
        { { 0, 0, 0 }, 0.0f, { 0, 0, 0 } },
        { { 3, 0, 4 }, 5.0f, { 0.6f, 0, 0.8f } },
        { { 0, -2, 0 }, 2.0f, { 0, -1, 0 } },
        { { 1e-30f, 0, 0 }, 0.0f, { 1e-30f, 0, 0 } },   /* the length underflows to 0 */
    };
    // The tolerance of 1e-6 is needed because 0.6 and 0.8 (3/5 and 4/5) have no exact float form.
    for (const Case &C : Cases) {
        Vec3 V = C.In;
        EXPECT_FLOAT_EQ(Vec3_Normalize(&V), C.Length);
        EXPECT_TRUE(VecNear(V, C.Out, 1e-6f));
    }
}

// The cases fix the accepted band: a vector of length 0.9995 or 1.0005 counts as normalised, but
// 0.9994 and 1.0006 do not, so the bound sits about 0.0005 either side of 1. A zero vector is
// never normalised.
TEST(Vec3, IsNormalizedUsesSinglePrecisionBounds)
{
    struct Case {
        float Length;
        int   Expected;
    } Cases[] = {
        { 1.0f, 1 }, { 0.9995f, 1 }, { 1.0005f, 1 }, { 0.9994f, 0 }, { 1.0006f, 0 }, { 0.0f, 0 },
    };
    for (const Case &C : Cases) {
        Vec3 V = { 0, C.Length, 0 };
        EXPECT_EQ(Vec3_IsNormalized(&V), C.Expected) << C.Length;
    }
}

// Infinity in any single component still counts as valid; only NaN in a component, or a null
// pointer, makes Vec3_IsValid return 0.
TEST(Vec3, ValidityRejectsNaNAndNullButNotInfinity)
{
    struct Case {
        Vec3 V;
        int  Expected;
    } Cases[] = {
        { { 1, 2, 3 }, 1 },   { { Inf, 0, 0 }, 1 }, { { 0, -Inf, 0 }, 1 }, { { 0, 0, Inf }, 1 },
        { { NaN, 0, 0 }, 0 }, { { 0, NaN, 0 }, 0 }, { { 0, 0, NaN }, 0 },
    };
    for (const Case &C : Cases)
        EXPECT_EQ(Vec3_IsValid(&C.V), C.Expected);
    EXPECT_EQ(Vec3_IsValid(nullptr), 0);
}

// Every input and result here is exactly representable in float, so the comparisons use tolerance
// 0. For example, Dot is -4 + 10 + 1.5 = 7.5, and Distance uses the difference (5, -3, 2.5), whose
// squares sum to 40.25.
TEST(Vec3, Arithmetic)
{
    Vec3 A = { 1, 2, 3 }, B = { -4, 5, 0.5f }, Out;
    Vec3_Add(&A, &B, &Out);
    EXPECT_TRUE(VecNear(Out, Vec3{ -3, 7, 3.5f }, 0));
    Vec3_Subtract(&A, &B, &Out);
    EXPECT_TRUE(VecNear(Out, Vec3{ 5, -3, 2.5f }, 0));
    Vec3_Scale(&A, -2, &Out);
    EXPECT_TRUE(VecNear(Out, Vec3{ -2, -4, -6 }, 0));
    // Vec3_MultiplyAdd(A, s, B) yields A + s·B: (1, 2, 3) + 2·(-4, 5, 0.5) = (-7, 12, 4). Scaling
    // A instead would give (-2, 9, 6.5), so this order is checked.
    Vec3_MultiplyAdd(&A, 2, &B, &Out);
    EXPECT_TRUE(VecNear(Out, Vec3{ -7, 12, 4 }, 0));
    EXPECT_FLOAT_EQ(Vec3_Dot(&A, &B), -4 + 10 + 1.5f);
    EXPECT_FLOAT_EQ(Vec3_LengthSquared(&A), 14);
    EXPECT_FLOAT_EQ(Vec3_Distance(&A, &B), sqrtf(25 + 9 + 6.25f));
    Vec3_Negate(&A);
    EXPECT_TRUE(VecNear(A, Vec3{ -1, -2, -3 }, 0));

    float X, Y, Z;
    Vec3_Get(&B, &X, &Y, &Z);
    EXPECT_EQ(X, -4);
    EXPECT_EQ(Y, 5);
    EXPECT_EQ(Z, 0.5f);
    Vec3_Clear(&B);
    EXPECT_TRUE(VecNear(B, Vec3{ 0, 0, 0 }, 0));
}

// Crossing X into Y must give +Z, which pins the right-handed convention that the rotation tests
// rely on.
TEST(Vec3, CrossIsRightHandedAndMayOverwriteAnInput)
{
    Vec3 XAxis = { 1, 0, 0 }, YAxis = { 0, 1, 0 }, Out;
    Vec3_Cross(&XAxis, &YAxis, &Out);
    EXPECT_TRUE(VecNear(Out, Vec3{ 0, 0, 1 }, 0));

    Vec3 A = { 1, 2, 3 }, B = { -2, 0.5f, 4 }, Fresh;
    Vec3_Cross(&A, &B, &Fresh);
    // The output here is also the first input. The result must match the one written into a
    // separate vector, so the cross product may not clobber A before it has read all of A.
    Vec3_Cross(&A, &B, &A);
    EXPECT_TRUE(VecNear(A, Fresh, 0));
}

// The tolerance is inclusive. Each component differs by exactly 0.5, since 1.5 and 0.5 are exact
// in float, so the comparison passes at 0.5 and fails at 0.49.
TEST(Vec3, CompareIsInclusive)
{
    Vec3 A = { 1, 1, 1 }, B = { 1.5f, 0.5f, 1 };
    EXPECT_TRUE(Vec3_Compare(&A, &B, 0.5f));
    EXPECT_FALSE(Vec3_Compare(&A, &B, 0.49f));
}

/* ---- transforms ---- */

TEST(Transform, RotationsTurnCounterClockwise)
{
    // Each case holds a rotation setter and a point with its image after a quarter turn. X takes Y
    // to Z, Y takes Z to X, and Z takes X to Y, which is counter-clockwise when seen looking down
    // the positive axis.
    struct Case {
        void (*Set)(Transform *, float);
        Vec3 From, To;
    } Cases[] = {
        { Transform_SetXRotation, { 0, 1, 0 }, { 0, 0, 1 } },
        { Transform_SetYRotation, { 0, 0, 1 }, { 1, 0, 0 } },
        { Transform_SetZRotation, { 1, 0, 0 }, { 0, 1, 0 } },
    };
    for (const Case &C : Cases) {
        Transform X;
        // The translation is filled with 9s beforehand, so the check below proves that each setter
        // also resets the translation to zero, not just the matrix.
        X.T = Vec3{ 9, 9, 9 };
        C.Set(&X, HalfPi);
        EXPECT_TRUE(VecNear(X.T, Vec3{ 0, 0, 0 }, 0));
        Vec3 Out;
        Transform_Point(&X, &C.From, &Out);
        EXPECT_TRUE(VecNear(Out, C.To, 1e-6f));
    }
}

// Transform_IsIdentity compares without any tolerance. A diagonal of 1.0000001, a translation of
// 1e-30 or an off-diagonal entry of -1e-30 each make it fail.
TEST(Transform, IdentityIsExact)
{
    Transform X;
    Transform_SetIdentity(&X);
    EXPECT_TRUE(Transform_IsIdentity(&X));
    X.M[1][1] = 1.0000001f;
    EXPECT_FALSE(Transform_IsIdentity(&X));
    Transform_SetIdentity(&X);
    X.T.Z = 1e-30f;
    EXPECT_FALSE(Transform_IsIdentity(&X));
    Transform_SetIdentity(&X);
    X.M[2][0] = -1e-30f;
    EXPECT_FALSE(Transform_IsIdentity(&X));
}

TEST(Transform, ValidityRejectsNaNInAnyOfTwelveFloats)
{
    EXPECT_FALSE(Transform_IsValid(nullptr));
    // The transform is handled as twelve contiguous floats, the nine matrix entries then the
    // translation. Each float in turn is set to Inf, which must stay valid, and then to NaN, which
    // must not; memcpy reaches every slot without naming the fields.
    for (int Index = 0; Index < 12; Index++) {
        Transform X;
        Transform_SetIdentity(&X);
        float Words[12];
        memcpy(Words, &X, sizeof Words);
        Words[Index] = Inf;
        memcpy(&X, Words, sizeof Words);
        EXPECT_TRUE(Transform_IsValid(&X)) << Index;
        Words[Index] = NaN;
        memcpy(&X, Words, sizeof Words);
        EXPECT_FALSE(Transform_IsValid(&X)) << Index;
    }
}

// Transform_Multiply(A, B) applies B first. Worked case: (1, 0, 0) turned a quarter about Z
// becomes (0, 1, 0), then moved by +10 in X gives (10, 1, 0). In the other order it is moved to
// (11, 0, 0) and then turned to (0, 11, 0), where the cosine residue is scaled by 11, hence the
// looser 1e-5.
TEST(Transform, MultiplyAppliesTheRightOperandFirst)
{
    Transform Move, Turn, Both;
    Transform_SetTranslation(&Move, 10, 0, 0);
    Transform_SetZRotation(&Turn, HalfPi);
    Transform_Multiply(&Move, &Turn, &Both);    /* turn, then move */
    Vec3 P = { 1, 0, 0 }, Out;
    Transform_Point(&Both, &P, &Out);
    EXPECT_TRUE(VecNear(Out, Vec3{ 10, 1, 0 }, 1e-6f));

    Transform_Multiply(&Turn, &Move, &Both);    /* move, then turn */
    Transform_Point(&Both, &P, &Out);
    EXPECT_TRUE(VecNear(Out, Vec3{ 0, 11, 0 }, 1e-5f));
}

// The output may alias the left input, the right input, or both. Results are compared with memcmp,
// so aliasing must give bit-identical values, not just close ones. The non-uniform scale keeps A
// from being a pure rotation, which widens what the check covers.
TEST(Transform, MultiplyIntoAnAliasedOutput)
{
    GeometryRandom R;
    Transform A = R.Rigid(50), B = R.Rigid(50);
    Transform_Scale(&A, 2, 3, 0.5f);
    Transform Fresh;
    Transform_Multiply(&A, &B, &Fresh);

    Transform IntoB = B;
    Transform_Multiply(&A, &IntoB, &IntoB);
    EXPECT_EQ(memcmp(&IntoB, &Fresh, sizeof Fresh), 0);

    Transform IntoA = A;
    Transform_Multiply(&IntoA, &B, &IntoA);
    EXPECT_EQ(memcmp(&IntoA, &Fresh, sizeof Fresh), 0);

    Transform Square = A, SquareFresh;
    Transform_Multiply(&A, &A, &SquareFresh);
    Transform_Multiply(&Square, &Square, &Square);
    EXPECT_EQ(memcmp(&Square, &SquareFresh, sizeof Square), 0);
}

// The RotateX, RotateY and RotateZ calls also turn the existing translation, in the same sense as
// the setters: (0, 5, 0) about X becomes (0, 0, 5). Translate only adds to T and must leave the
// matrix bit-identical.
TEST(Transform, RotateTurnsTheTranslationAndTranslateKeepsTheMatrix)
{
    Transform X;
    Transform_SetTranslation(&X, 0, 5, 0);
    Transform_RotateX(&X, HalfPi);
    EXPECT_TRUE(VecNear(X.T, Vec3{ 0, 0, 5 }, 1e-6f));

    Transform_SetTranslation(&X, 0, 0, 5);
    Transform_RotateY(&X, HalfPi);
    EXPECT_TRUE(VecNear(X.T, Vec3{ 5, 0, 0 }, 1e-6f));

    Transform_SetTranslation(&X, 5, 0, 0);
    Transform_RotateZ(&X, HalfPi);
    EXPECT_TRUE(VecNear(X.T, Vec3{ 0, 5, 0 }, 1e-6f));

    Transform Before = X;
    Transform_Translate(&X, 1, 2, 3);
    EXPECT_EQ(memcmp(X.M, Before.M, sizeof X.M), 0);
    EXPECT_TRUE(VecNear(X.T, Vec3{ Before.T.X + 1, Before.T.Y + 2, Before.T.Z + 3 }, 0));
}

// Transform_Scale(sx, sy, sz) multiplies row i and translation component i by the i-th factor. For
// example, row 1 (4, 5, 6)·3 = (12, 15, 18) and T (1, 1, 1) becomes (2, 3, 4). That is the same as
// scaling after the existing transform. SetScaling builds a pure diagonal with zero translation.
TEST(Transform, ScaleMultipliesRowsAndTranslation)
{
    Transform X = Rows(1, 2, 3, 4, 5, 6, 7, 8, 9, Vec3{ 1, 1, 1 });
    Transform_Scale(&X, 2, 3, 4);
    Transform Expected = Rows(2, 4, 6, 12, 15, 18, 28, 32, 36, Vec3{ 2, 3, 4 });
    EXPECT_TRUE(TransformNear(X, Expected, 0));

    Transform_SetScaling(&X, 2, 3, 4);
    EXPECT_TRUE(TransformNear(X, Rows(2, 0, 0, 0, 3, 0, 0, 0, 4), 0));
}

// The batch Transform_Points must match Transform_Point bit for bit (tolerance 0). InversePoint
// must bring each point back within 1e-3, and Rotate must equal Point minus the translation.
TEST(Transform, PointsRotateAndInversePoint)
{
    GeometryRandom R;
    Transform X = R.Rigid(100);
    Vec3 In[8], Out[8];
    for (Vec3 &P : In)
        P = R.Point(100);
    Transform_Points(&X, In, Out, 8);
    for (int Index = 0; Index < 8; Index++) {
        Vec3 Single, Back, Turned, Expected;
        Transform_Point(&X, &In[Index], &Single);
        EXPECT_TRUE(VecNear(Out[Index], Single, 0));
        Transform_InversePoint(&X, &Out[Index], &Back);
        EXPECT_TRUE(VecNear(Back, In[Index], 1e-3f));
        Transform_Rotate(&X, &In[Index], &Turned);
        Vec3_Subtract(&Single, &X.T, &Expected);
        EXPECT_TRUE(VecNear(Turned, Expected, 1e-3f));
    }
    /* In place. */
    Transform_Points(&X, In, In, 8);
    // Calling the batch in place, with input and output the same array, must give bytes identical
    // to the separate-output run.
    EXPECT_EQ(memcmp(In, Out, sizeof In), 0);
}

TEST(Transform, RigidInverseUndoesRigidTransforms)
{
    GeometryRandom R;
    Transform Identity;
    Transform_SetIdentity(&Identity);
    // ASSERT stops at the first failing round and streams the round number, so a failure among
    // 2000 random cases can be reproduced. RigidInverse is checked as both a left and a right
    // inverse and on a round-tripped point.
    for (int Round = 0; Round < 2000; Round++) {
        Transform X = R.Rigid(1000), Inverse, Product;
        Transform_RigidInverse(&X, &Inverse);
        Transform_Multiply(&Inverse, &X, &Product);
        ASSERT_TRUE(TransformNear(Product, Identity, 1e-3f)) << Round;
        Transform_Multiply(&X, &Inverse, &Product);
        ASSERT_TRUE(TransformNear(Product, Identity, 1e-3f)) << Round;

        Vec3 P = R.Point(1000), There, Back;
        Transform_Point(&X, &P, &There);
        Transform_Point(&Inverse, &There, &Back);
        ASSERT_TRUE(VecNear(Back, P, 1e-3f)) << Round;

        Transform InPlace = X;
        Transform_RigidInverse(&InPlace, &InPlace);
        // An in-place inverse must produce exactly the same bits as one written into a separate
        // transform.
        ASSERT_EQ(memcmp(&InPlace, &Inverse, sizeof Inverse), 0);
    }
}

// For the identity, left is -X, up is +Y and forward is -Z. Rebuilding from the three directions
// of a random transform must reproduce its matrix exactly and set the translation to zero,
// overwriting the 7s. That is why Y.T is cleared before the comparison.
TEST(Transform, BasisDirections)
{
    Transform X;
    Transform_SetIdentity(&X);
    Vec3 Left, Up, Forward;
    Transform_GetLeft(&X, &Left);
    Transform_GetUp(&X, &Up);
    Transform_GetForward(&X, &Forward);
    EXPECT_TRUE(VecNear(Left, Vec3{ -1, 0, 0 }, 0));
    EXPECT_TRUE(VecNear(Up, Vec3{ 0, 1, 0 }, 0));
    EXPECT_TRUE(VecNear(Forward, Vec3{ 0, 0, -1 }, 0));

    GeometryRandom R;
    Transform Y = R.Rigid(10), Rebuilt;
    Transform_GetLeft(&Y, &Left);
    Transform_GetUp(&Y, &Up);
    Transform_GetForward(&Y, &Forward);
    Rebuilt.T = Vec3{ 7, 7, 7 };
    Transform_SetFromLeftUpForward(&Rebuilt, &Left, &Up, &Forward);
    Y.T = Vec3{ 0, 0, 0 };
    EXPECT_TRUE(TransformNear(Rebuilt, Y, 0));
}

// The Y angle is kept in (-1.5, 1.5), away from ±pi/2, where the X and Z angles stop being
// separable; within that range Get must return the angles given to Set.
TEST(Transform, EulerRoundTrip)
{
    Vec3 Angles = { 0.1f, 0.2f, 0.3f }, Back;
    Transform X;
    Transform_SetEulerAngles(&X, &Angles);
    Transform_GetEulerAngles(&X, &Back);
    EXPECT_TRUE(VecNear(Back, Angles, 1e-6f));

    /* Turned about Z first, then Y, then X. */
    Transform RX, RY, RZ, Expected;
    Transform_SetXRotation(&RX, 0.1f);
    Transform_SetYRotation(&RY, 0.2f);
    Transform_SetZRotation(&RZ, 0.3f);
    Transform_Multiply(&RY, &RZ, &Expected);
    // Expected = RX·(RY·RZ). Because Multiply applies its right operand first, Z is applied first,
    // then Y, then X. The output also aliases the right input, which the aliasing test allows.
    Transform_Multiply(&RX, &Expected, &Expected);
    EXPECT_TRUE(TransformNear(X, Expected, 1e-6f));

    GeometryRandom R;
    for (int Round = 0; Round < 1000; Round++) {
        Angles = Vec3{ R.Uniform(-3.1f, 3.1f), R.Uniform(-1.5f, 1.5f), R.Uniform(-3.1f, 3.1f) };
        Transform_SetEulerAngles(&X, &Angles);
        Transform_GetEulerAngles(&X, &Back);
        ASSERT_TRUE(VecNear(Back, Angles, 1e-3f)) << Round;
    }
}

TEST(Transform, EulerClampsASineJustAboveOne)
{
    // Only M[0][2] is changed from the identity, and the Y angle must come out as ±pi/2. Values a
    // hair past ±1, and even 1.5, must still give finite angles, so the value is clamped before
    // any arc sine that would otherwise return NaN.
    for (float S : { 1.0000001f, -1.0000001f, 1.5f }) {
        Transform X;
        Transform_SetIdentity(&X);
        X.M[0][2] = S;
        Vec3 Angles;
        Transform_GetEulerAngles(&X, &Angles);
        EXPECT_TRUE(Vec3_IsValid(&Angles)) << S;
        EXPECT_FLOAT_EQ(fabsf(Angles.Y), HalfPi) << S;
    }
}

// Column 0 holds scale 2, so "scaled" is orthogonal but not orthonormal. "left-handed" passes, so
// the sign of the determinant is not checked. Translation only matters through its validity: NaN
// fails both checks while infinity passes, as in Transform_IsValid.
TEST(Transform, OrthonormalityTests)
{
    GeometryRandom R;
    Transform Rotation = R.Rigid(5);
    struct Case {
        const char *Name;
        Transform   X;
        int         Orthonormal, Orthogonal;
    } Cases[] = {
        { "rotation", Rotation, 1, 1 },
        { "identity", Rows(1, 0, 0, 0, 1, 0, 0, 0, 1), 1, 1 },
        { "left-handed", Rows(1, 0, 0, 0, 1, 0, 0, 0, -1), 1, 1 },
        { "scaled", Rows(2, 0, 0, 0, 2, 0, 0, 0, 2), 0, 1 },
        { "sheared", Rows(1, 0.5f, 0, 0, 1, 0, 0, 0, 1), 1, 1 },   /* only column 2 is checked */
        { "skewed third", Rows(1, 0, 0.5f, 0, 1, 0, 0, 0, 1), 0, 0 },
        { "NaN translation", Rows(1, 0, 0, 0, 1, 0, 0, 0, 1, Vec3{ 0, NaN, 0 }), 0, 0 },
        { "infinite translation", Rows(1, 0, 0, 0, 1, 0, 0, 0, 1, Vec3{ Inf, 0, 0 }), 1, 1 },
    };
    for (const Case &C : Cases) {
        EXPECT_EQ(Transform_IsOrthonormal(&C.X), C.Orthonormal) << C.Name;
        EXPECT_EQ(Transform_IsOrthogonal(&C.X), C.Orthogonal) << C.Name;
    }
}

TEST(Transform, OrthonormalizeRebuildsTheThirdColumn)
{
    // The columns are (3, 0, 0), (0, 0.5, 0) and (7, 7, 7). Columns 0 and 1 are normalised, column
    // 2 is replaced by their cross product, and the result is the identity with the translation
    // left as it was.
    Transform X = Rows(3, 0, 7, 0, 0.5f, 7, 0, 0, 7, Vec3{ 1, 2, 3 });
    Transform_Orthonormalize(&X);
    EXPECT_TRUE(TransformNear(X, Rows(1, 0, 0, 0, 1, 0, 0, 0, 1, Vec3{ 1, 2, 3 }), 1e-6f));

    /* Column 1 is not made perpendicular to column 0. */
    X = Rows(1, 1, 0, 0, 1, 0, 0, 0, 1);
    // Column 1, (1, 1, 0), is normalised to (√0.5, √0.5, 0), and (1, 0, 0) × that = (0, 0, √0.5).
    // Because the two columns meet at 45°, the rebuilt third column is not unit length.
    Transform_Orthonormalize(&X);
    EXPECT_FLOAT_EQ(X.M[0][1], sqrtf(0.5f));
    EXPECT_FLOAT_EQ(X.M[1][1], sqrtf(0.5f));
    EXPECT_FLOAT_EQ(X.M[2][2], sqrtf(0.5f));
}

TEST(Transform, MirrorReflectsPositionAndBasis)
{
    /* An eye at z = 5 looking down -Z at the mirror z = 0 sees itself at z = -5 looking back. */
    Transform Eye;
    // The worked case from the comment above: identity basis at (1, 2, 5), reflected across z = 0,
    // gives translation (1, 2, -5) and row 2 negated. Forward turns from -Z to +Z, back toward the
    // mirror.
    Transform_SetTranslation(&Eye, 1, 2, 5);
    Vec3 Normal = { 0, 0, 1 };
    Transform Out;
    Transform_Mirror(&Eye, &Normal, 0, &Out);
    EXPECT_TRUE(TransformNear(Out, Rows(1, 0, 0, 0, 1, 0, 0, 0, -1, Vec3{ 1, 2, -5 }), 1e-6f));
    Vec3 Forward;
    Transform_GetForward(&Out, &Forward);
    EXPECT_TRUE(VecNear(Forward, Vec3{ 0, 0, 1 }, 1e-6f));

    /* An offset plane, into the same record. */
    Transform_SetTranslation(&Eye, 0, 0, 5);
    // The plane is the set where N·p = D, here z = 2, so z = 5 reflects to 2·2 − 5 = -1. The
    // output aliases the input.
    Transform_Mirror(&Eye, &Normal, 2, &Eye);
    EXPECT_TRUE(VecNear(Eye.T, Vec3{ 0, 0, -1 }, 1e-6f));

    /* Mirroring twice gives the transform back. */
    GeometryRandom R;
    for (int Round = 0; Round < 200; Round++) {
        Transform X = R.Rigid(100), Once, Twice;
        Vec3 N = R.Point(1);
        // Rounds whose random normal had length under 0.1 before normalising are skipped. Each
        // mirror must also leave an orthonormal basis, which is allowed to be left-handed.
        if (Vec3_Normalize(&N) < 0.1f)
            continue;
        float D = R.Uniform(-50, 50);
        Transform_Mirror(&X, &N, D, &Once);
        Transform_Mirror(&Once, &N, D, &Twice);
        ASSERT_TRUE(TransformNear(Twice, X, 1e-3f)) << Round;
        ASSERT_TRUE(Transform_IsOrthonormal(&Once));
    }
}

/* ---- quaternions ---- */

TEST(Quat, FromMatrixInvertsToMatrix)
{
    GeometryRandom R;
    // Quat_Compare also accepts -q, so the matrix round trip only has to recover the rotation, not
    // the sign. Back starts as identity so that any component left unwritten would show up.
    for (int Round = 0; Round < 20000; Round++) {
        Quat Q = R.UnitQuat(), Back;
        Transform X;
        Quat_ToMatrix(&Q, &X);
        Quat_SetIdentity(&Back);
        Quat_FromMatrix(&X, &Back);
        ASSERT_TRUE(Quat_Compare(&Back, &Q, 1e-4f))
            << Round << ": " << Q.W << " " << Q.X << " " << Q.Y << " " << Q.Z;
    }
}

// The cases reach each branch of the matrix conversion. The identity has trace 3. The pi turns
// have trace -1, so the largest diagonal entry decides. The tilted axis is near Y. 2.0943951 ≈
// 2pi/3 gives trace 1 + 2·cos(2pi/3) = 0.
TEST(Quat, FromMatrixBranches)
{
    Vec3 Tilted = { 0, 1, 0.01f };
    Vec3_Normalize(&Tilted);
    struct Case {
        const char *Name;
        Vec3        Axis;
        float       Angle;
    } Cases[] = {
        { "identity", { 1, 0, 0 }, 0 },
        { "pi about X (trace -1, X branch)", { 1, 0, 0 }, 3.14159265f },
        { "pi about Y", { 0, 1, 0 }, 3.14159265f },
        { "pi about Z", { 0, 0, 1 }, 3.14159265f },
        { "pi about a tilted axis (falls back to Y)", Tilted, 3.14159265f },
        { "2.5 about X", { 1, 0, 0 }, 2.5f },
        { "trace exactly 0", { 0, 0, 1 }, 2.0943951f },
    };
    for (const Case &C : Cases) {
        // Back is filled with 7s so that any branch that fails to write all four components fails
        // the comparison.
        Quat Q, Back = { 7, 7, 7, 7 };
        Quat_SetFromAxisAngle(&Q, &C.Axis, C.Angle);
        Transform X;
        Quat_ToMatrix(&Q, &X);
        Quat_FromMatrix(&X, &Back);
        EXPECT_TRUE(Quat_Compare(&Back, &Q, 1e-5f))
            << C.Name << ": " << Back.W << " " << Back.X << " " << Back.Y << " " << Back.Z;
    }

    /* The X branch builds X first: a rotation of pi about X comes back with X = +1. */
    Transform X = Rows(1, 0, 0, 0, -1, 0, 0, 0, -1);
    Quat Q;
    // -q would be the same rotation, so EXPECT_EQ here pins a sign convention: W = 0 and X = +1
    // exactly, with no tolerance.
    Quat_FromMatrix(&X, &Q);
    EXPECT_EQ(Q.X, 1.0f);
    EXPECT_EQ(Q.W, 0.0f);
    EXPECT_EQ(Q.Y, 0.0f);
    EXPECT_EQ(Q.Z, 0.0f);
}

TEST(Quat, FromMatrixLeavesTheOutputWhenNoRootIsUsable)
{
    Transform X = Rows(NaN, 0, 0, 0, NaN, 0, 0, 0, NaN);
    Quat Q = { 1, 2, 3, 4 };
    // With NaN on the diagonal no branch can take a usable square root, and Quat_FromMatrix must
    // return with all four fields still holding 1, 2, 3 and 4.
    Quat_FromMatrix(&X, &Q);
    EXPECT_EQ(Q.W, 1);
    EXPECT_EQ(Q.X, 2);
    EXPECT_EQ(Q.Y, 3);
    EXPECT_EQ(Q.Z, 4);
}

TEST(Quat, MatrixAndRotateAgree)
{
    GeometryRandom R;
    // The matrix from a unit quaternion must be orthonormal, and turning a point by it must agree
    // with Quat_Rotate within 1e-4 for points out to 10.
    for (int Round = 0; Round < 500; Round++) {
        Quat Q = R.UnitQuat();
        Transform X;
        Quat_ToMatrix(&Q, &X);
        ASSERT_TRUE(Transform_IsOrthonormal(&X));
        Vec3 V = R.Point(10), ByMatrix, ByQuat;
        Transform_Point(&X, &V, &ByMatrix);
        Quat_Rotate(&Q, &V, &ByQuat);
        ASSERT_TRUE(VecNear(ByMatrix, ByQuat, 1e-4f)) << Round;
    }

    Quat Q;
    Vec3 Z = { 0, 0, 1 }, V = { 1, 0, 0 };
    Quat_SetFromAxisAngle(&Q, &Z, HalfPi);
    // Output aliases the input vector. A quarter turn about Z takes X to Y, the same sense as
    // Transform_SetZRotation.
    Quat_Rotate(&Q, &V, &V);
    EXPECT_TRUE(VecNear(V, Vec3{ 0, 1, 0 }, 1e-6f));
}

TEST(Quat, HamiltonProduct)
{
    // Quat brace order is W, X, Y, Z. The checks fix Hamilton's rules: i·j = k, j·i = -k and i·i =
    // -1. A zero-tolerance Compare would also accept -k, so Out.Z == 1 is checked separately. The
    // i·i line writes into I, so aliasing is covered too.
    Quat I = { 0, 1, 0, 0 }, J = { 0, 0, 1, 0 }, K = { 0, 0, 0, 1 }, Out;
    Quat_Multiply(&I, &J, &Out);
    EXPECT_TRUE(Quat_Compare(&Out, &K, 0) && Out.Z == 1);
    Quat_Multiply(&J, &I, &Out);
    EXPECT_EQ(Out.Z, -1);
    Quat_Multiply(&I, &I, &I);
    EXPECT_EQ(I.W, -1);

    /* Composition: A.B rotates by B first. */
    GeometryRandom R;
    Quat A = R.UnitQuat(), B = R.UnitQuat(), AB;
    Quat_Multiply(&A, &B, &AB);
    Transform MA, MB, MAB, Product;
    Quat_ToMatrix(&A, &MA);
    Quat_ToMatrix(&B, &MB);
    Quat_ToMatrix(&AB, &MAB);
    // The matrix of A·B equals MA·MB, and Multiply applies its right operand first, so A·B rotates
    // by B first.
    Transform_Multiply(&MA, &MB, &Product);
    EXPECT_TRUE(TransformNear(MAB, Product, 1e-5f));
}

TEST(Quat, AxisAngle)
{
    Vec3 Axis = { 0, 0.6f, 0.8f }, Back;
    float Angle;
    Quat Q;
    // The axis (0, 0.6, 0.8) is already unit, so GetAxisAngle returns 1 and gives back the same
    // axis and angle.
    Quat_SetFromAxisAngle(&Q, &Axis, 1.2f);
    EXPECT_EQ(Quat_GetAxisAngle(&Q, &Back, &Angle), 1);
    EXPECT_TRUE(VecNear(Back, Axis, 1e-5f));
    EXPECT_NEAR(Angle, 1.2f, 1e-5f);

    /* Not normalised: the axis scales the vector part. */
    Vec3 Long = { 0, 0, 2 };
    Quat_SetFromAxisAngle(&Q, &Long, HalfPi);
    // With an axis of length 2 the vector part is 2·sin(pi/4) ≈ 1.414, so the result is not a unit
    // quaternion.
    EXPECT_NEAR(Q.Z, 2 * sinf(HalfPi / 2), 1e-6f);

    Quat_SetIdentity(&Q);
    Back = Vec3{ 5, 5, 5 };
    Angle = 5;
    // With no rotation, GetAxisAngle returns 0 and still overwrites the axis with zero and the
    // angle with 0; the 5s are there to prove that.
    EXPECT_EQ(Quat_GetAxisAngle(&Q, &Back, &Angle), 0);
    EXPECT_TRUE(VecNear(Back, Vec3{ 0, 0, 0 }, 0));
    EXPECT_EQ(Angle, 0);

    /* W a hair above 1 has no arc cosine: treated as no rotation. */
    Quat_Set(&Q, 1.0000001f, 0, 0, 0);
    EXPECT_EQ(Quat_GetAxisAngle(&Q, &Back, &Angle), 0);
}

TEST(Quat, NormalizeAndUnitTests)
{
    Quat Zero = { 0, 0, 0, 0 };
    // A zero quaternion returns 0 and stays zero. 0.000005 is also refused and left untouched, so
    // the cut-off sits above zero magnitude. {0, 2, 0, 0} returns 2 and becomes exactly X = 1.
    EXPECT_EQ(Quat_Normalize(&Zero), 0);
    EXPECT_TRUE(Zero.W == 0 && Zero.X == 0 && Zero.Y == 0 && Zero.Z == 0);

    Quat Tiny = { 0.000005f, 0, 0, 0 };
    EXPECT_EQ(Quat_Normalize(&Tiny), 0);
    EXPECT_EQ(Tiny.W, 0.000005f);

    Quat Q = { 0, 2, 0, 0 };
    EXPECT_FLOAT_EQ(Quat_Normalize(&Q), 2);
    EXPECT_EQ(Q.X, 1);

    struct Case {
        float W;
        int   Unit;
    } Cases[] = { { 1, 1 }, { sqrtf(0.9991f), 1 }, { sqrtf(1.0009f), 1 }, { sqrtf(0.998f), 0 },
                  { sqrtf(1.002f), 0 } };
    // W = √m makes the squared magnitude m. Values 0.9991 and 1.0009 count as unit, while 0.998
    // and 1.002 do not.
    for (const Case &C : Cases) {
        Quat_Set(&Q, C.W, 0, 0, 0);
        EXPECT_EQ(Quat_IsUnit(&Q), C.Unit) << C.W;
    }
    Quat_Set(&Q, 0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(Quat_MagnitudeSquared(&Q), 1);
}

TEST(Quat, ValidityAndCompare)
{
    EXPECT_FALSE(Quat_IsValid(nullptr));
    // As with Vec3, infinity in any of the four slots is valid, while NaN or a null pointer is
    // not.
    for (int Index = 0; Index < 4; Index++) {
        float Words[4] = { 1, 0, 0, 0 };
        Quat Q;
        Words[Index] = Inf;
        memcpy(&Q, Words, sizeof Q);
        EXPECT_TRUE(Quat_IsValid(&Q));
        Words[Index] = NaN;
        memcpy(&Q, Words, sizeof Q);
        EXPECT_FALSE(Quat_IsValid(&Q));
    }
    Quat A = { 0.5f, 0.5f, -0.5f, 0.5f }, B = { -0.5f, -0.5f, 0.5f, -0.5f }, C = A;
    // B is -A, and it compares equal even at tolerance 0, because q and -q are the same rotation.
    // C.Z differs by about 0.01, so it fails at 0.005 and passes at 0.011.
    EXPECT_TRUE(Quat_Compare(&A, &B, 0));
    EXPECT_TRUE(Quat_Compare(&A, &C, 0));
    C.Z = 0.51f;
    EXPECT_FALSE(Quat_Compare(&A, &C, 0.005f));
    EXPECT_TRUE(Quat_Compare(&A, &C, 0.011f));
    /* Mixed signs are neither q nor -q. */
    Quat D = { 0.5f, -0.5f, -0.5f, 0.5f };
    // D differs from A by 1 in X, and from -A by 1 in W, Y and Z, so neither sign comes within
    // 0.1.
    EXPECT_FALSE(Quat_Compare(&A, &D, 0.1f));
}

TEST(Quat, ComponentOperations)
{
    Quat A = { 1, 2, 3, 4 }, B = { 0.5f, -1, 2, 0 }, Out;
    Quat_Add(&A, &B, &Out);
    EXPECT_TRUE(Out.W == 1.5f && Out.X == 1 && Out.Y == 5 && Out.Z == 4);
    Quat_Subtract(&A, &B, &Out);
    EXPECT_TRUE(Out.W == 0.5f && Out.X == 3 && Out.Y == 1 && Out.Z == 4);
    // Quat_Scale takes (input, output, factor), an order unlike Vec3_Scale's (input, factor,
    // output). Conjugate negates X, Y and Z and works in place.
    Quat_Scale(&A, &Out, 2);
    EXPECT_TRUE(Out.W == 2 && Out.X == 4 && Out.Y == 6 && Out.Z == 8);
    Quat_Conjugate(&A, &A);
    EXPECT_TRUE(A.W == 1 && A.X == -2 && A.Y == -3 && A.Z == -4);

    Vec3 V;
    float W;
    Quat_GetVec3(&A, &W, &V);
    EXPECT_EQ(W, 1);
    EXPECT_TRUE(VecNear(V, Vec3{ -2, -3, -4 }, 0));
    Quat_SetVec3(&Out, &V, 9);
    EXPECT_TRUE(Out.W == 9 && Out.X == -2 && Out.Y == -3 && Out.Z == -4);
    float X, Y, Z;
    Quat_Get(&Out, &W, &X, &Y, &Z);
    EXPECT_TRUE(W == 9 && X == -2 && Y == -3 && Z == -4);
    Quat_Copy(&B, &Out);
    EXPECT_EQ(memcmp(&Out, &B, sizeof B), 0);
}

TEST(Quat, LnAndExp)
{
    GeometryRandom R;
    for (int Round = 0; Round < 500; Round++) {
        Quat Q = R.UnitQuat(), L, Back;
        // The log of a unit quaternion has W exactly 0. Exp must give back Q within 1e-4, up to
        // sign.
        Quat_Ln(&Q, &L);
        ASSERT_EQ(L.W, 0);
        Quat_Exp(&L, &Back);
        ASSERT_TRUE(Quat_Compare(&Back, &Q, 1e-4f)) << Round;
        ASSERT_GE(Back.W, 0);       /* Ln takes the half with W >= 0 */
    }
    /* Small angles keep the vector part as it is. */
    Quat Small = { 1, 0.00001f, 0, 0 }, L;
    Quat_Ln(&Small, &L);
    // At this tiny angle the vector part passes through both Ln and Exp bit for bit.
    EXPECT_EQ(L.X, 0.00001f);
    Quat Exp;
    Quat_Exp(&L, &Exp);
    EXPECT_EQ(Exp.X, 0.00001f);
}

TEST(Quat, SlerpTakesTheShortArc)
{
    Quat A, B, Out, Expected;
    Vec3 Z = { 0, 0, 1 };
    Quat_SetIdentity(&A);
    Quat_SetFromAxisAngle(&B, &Z, HalfPi);
    // A slerp at 0.5 from the identity to a quarter turn about Z gives an eighth turn; T = 0 and T
    // = 1 give the two ends.
    Quat_Slerp(&A, &B, 0.5f, &Out);
    Quat_SetFromAxisAngle(&Expected, &Z, HalfPi / 2);
    EXPECT_TRUE(Quat_Compare(&Out, &Expected, 1e-6f));

    Quat_Slerp(&A, &B, 0, &Out);
    EXPECT_TRUE(Quat_Compare(&Out, &A, 1e-6f));
    Quat_Slerp(&A, &B, 1, &Out);
    EXPECT_TRUE(Quat_Compare(&Out, &B, 1e-6f));

    /* B given as -B: the same arc, not the long way round. */
    Quat NegB;
    Quat_Scale(&B, &NegB, -1);
    // Passing -B must give the same eighth turn with positive W, so Slerp picks the sign of B that
    // makes the arc short.
    Quat_Slerp(&A, &NegB, 0.5f, &Out);
    EXPECT_TRUE(Quat_Compare(&Out, &Expected, 1e-6f));
    EXPECT_GT(Out.W, 0);

    GeometryRandom R;
    for (float T : { 0.0f, 0.25f, 0.5f, 0.9f, 1.0f }) {
        Quat Q = R.UnitQuat(), Neg;
        Quat_Scale(&Q, &Neg, -1);
        // Q and -Q are the same rotation. After the short-arc flip the ends are equal, and every T
        // must give back Q with its original sign.
        Quat_Slerp(&Q, &Neg, T, &Out);
        EXPECT_TRUE(VecNear(Vec3{ Out.X, Out.Y, Out.Z }, Vec3{ Q.X, Q.Y, Q.Z }, 1e-6f)) << T;
        EXPECT_NEAR(Out.W, Q.W, 1e-6f) << T;
    }

    /* Nearly equal: linear weights, into the first input. */
    Quat C = A;
    Quat_Set(&B, 1, 0.000001f, 0, 0);
    // For ends this close Slerp blends linearly: X = 0.5·0 + 0.5·0.000001 = 0.0000005. The output
    // also aliases the first input here.
    Quat_Slerp(&C, &B, 0.5f, &C);
    EXPECT_FLOAT_EQ(C.X, 0.0000005f);
}

TEST(Quat, SlerpDirectPassesThroughThePerpendicular)
{
    GeometryRandom R;
    Quat Q = R.UnitQuat(), Neg, Perpendicular, Out;
    Quat_Scale(&Q, &Neg, -1);
    // In W, X, Y, Z order this is (Q.Z, -Q.Y, Q.X, -Q.W). Its dot with Q is Q.W·Q.Z − Q.X·Q.Y +
    // Q.Y·Q.X − Q.Z·Q.W = 0, so it is a unit quaternion perpendicular to Q.
    Quat_Set(&Perpendicular, Q.Z, -Q.Y, Q.X, -Q.W);

    // SlerpDirect does not flip opposite ends. From Q to -Q it reaches the perpendicular at T = 1.
    Quat_SlerpDirect(&Q, &Neg, 1, &Out);
    EXPECT_TRUE(Quat_Compare(&Out, &Perpendicular, 1e-6f));
    EXPECT_NEAR(Out.W, Perpendicular.W, 1e-6f);

    Quat_SlerpDirect(&Q, &Neg, 0.5f, &Out);
    // At T = 0.5 both weights are sin(pi/4) ≈ 0.7071. Since Q and the perpendicular are
    // orthogonal, |K·Q + K·P|² = K² + K² = 1, so the result is unit.
    float K = sinf(0.5f * HalfPi);
    EXPECT_NEAR(Out.W, K * Q.W + K * Perpendicular.W, 1e-6f);
    EXPECT_NEAR(Out.X, K * Q.X + K * Perpendicular.X, 1e-6f);
    EXPECT_NEAR(Out.Y, K * Q.Y + K * Perpendicular.Y, 1e-6f);
    EXPECT_NEAR(Out.Z, K * Q.Z + K * Perpendicular.Z, 1e-6f);
    EXPECT_TRUE(Quat_IsUnit(&Out));

    /* Without the flip it may take the long arc. */
    Quat A, B, Direct, Short;
    Vec3 Y = { 0, 1, 0 };
    Quat_SetIdentity(&A);
    Quat_SetFromAxisAngle(&B, &Y, 1.0f);
    Quat_Scale(&B, &B, -1);
    // B here is minus a 1 radian turn about Y. SlerpDirect goes the long way and differs from
    // Slerp; once B is negated back, the two agree.
    Quat_SlerpDirect(&A, &B, 0.5f, &Direct);
    Quat_Slerp(&A, &B, 0.5f, &Short);
    EXPECT_FALSE(Quat_Compare(&Direct, &Short, 1e-3f));
    Quat_Scale(&B, &B, -1);
    Quat_SlerpDirect(&A, &B, 0.5f, &Direct);
    EXPECT_TRUE(Quat_Compare(&Direct, &Short, 1e-6f));

    /* Equal ends: linear weights. */
    Quat_SlerpDirect(&A, &A, 0.3f, &Out);
    EXPECT_TRUE(Quat_Compare(&Out, &A, 1e-6f));
}

/* ---- boxes ---- */

TEST(Box3, SetOrdersTheCorners)
{
    Box3 B;
    // The six arguments are two corners, (5, -1, 2) and (1, 3, -2), in any order. Set sorts each
    // axis into Min (1, -1, -2) and Max (5, 3, 2).
    Box3_Set(&B, 5, -1, 2, 1, 3, -2);
    EXPECT_TRUE(VecNear(B.Min, Vec3{ 1, -1, -2 }, 0));
    EXPECT_TRUE(VecNear(B.Max, Vec3{ 5, 3, 2 }, 0));
    EXPECT_TRUE(Box3_IsValid(&B));

    Vec3 P = { 1, 2, 3 };
    // A box set to a single point has zero size and is still valid; Enclose then grows it per axis
    // to include Q.
    Box3_SetToPoint(&B, &P);
    EXPECT_TRUE(Box3_IsValid(&B));
    Vec3 Q = { -1, 5, 3 };
    Box3_Enclose(&B, &Q);
    EXPECT_TRUE(VecNear(B.Min, Vec3{ -1, 2, 3 }, 0));
    EXPECT_TRUE(VecNear(B.Max, Vec3{ 1, 5, 3 }, 0));
}

TEST(Box3, Validity)
{
    // A box is valid when every axis has Min <= Max and no NaN. Equal bounds and infinite extents
    // are allowed, and a null pointer gives 0.
    struct Case {
        Box3 B;
        int  Valid;
    } Cases[] = {
        { { { 0, 0, 0 }, { 1, 1, 1 } }, 1 },
        { { { 1, 1, 1 }, { 1, 1, 1 } }, 1 },
        { { { -Inf, 0, 0 }, { Inf, 1, 1 } }, 1 },
        { { { 0, 2, 0 }, { 1, 1, 1 } }, 0 },
        { { { 0, 0, 0 }, { 1, 1, -1 } }, 0 },
        { { { NaN, 0, 0 }, { 1, 1, 1 } }, 0 },
        { { { 0, 0, 0 }, { 1, 1, NaN } }, 0 },
    };
    for (const Case &C : Cases)
        EXPECT_EQ(Box3_IsValid(&C.B), C.Valid);
    EXPECT_EQ(Box3_IsValid(nullptr), 0);
}

TEST(Box3, IntersectIsInclusive)
{
    // Touching counts as a hit. A shared face or corner gives a zero-thickness overlap box, and a
    // gap of 0.001 on Y misses.
    struct Case {
        const char *Name;
        Box3        A, B;
        int         Hit;
        Box3        Overlap;
    } Cases[] = {
        { "overlap", { { 0, 0, 0 }, { 2, 2, 2 } }, { { 1, 1, 1 }, { 3, 3, 3 } }, 1,
          { { 1, 1, 1 }, { 2, 2, 2 } } },
        { "shared face", { { 0, 0, 0 }, { 1, 1, 1 } }, { { 1, 0, 0 }, { 2, 1, 1 } }, 1,
          { { 1, 0, 0 }, { 1, 1, 1 } } },
        { "shared corner", { { 0, 0, 0 }, { 1, 1, 1 } }, { { 1, 1, 1 }, { 2, 2, 2 } }, 1,
          { { 1, 1, 1 }, { 1, 1, 1 } } },
        { "inside", { { 0, 0, 0 }, { 4, 4, 4 } }, { { 1, 1, 1 }, { 2, 2, 2 } }, 1,
          { { 1, 1, 1 }, { 2, 2, 2 } } },
        { "apart on Y", { { 0, 0, 0 }, { 1, 1, 1 } }, { { 0, 1.001f, 0 }, { 1, 2, 1 } }, 0, {} },
        { "apart on Z", { { 0, 0, 2 }, { 1, 1, 3 } }, { { 0, 0, 0 }, { 1, 1, 1 } }, 0, {} },
    };
    for (const Case &C : Cases) {
        // Out is optional (null must give the same result) and is filled with 9s so the miss
        // branch can show that it is left untouched.
        Box3 Out = { { 9, 9, 9 }, { 9, 9, 9 } };
        EXPECT_EQ(Box3_Intersect(&C.A, &C.B, &Out), C.Hit) << C.Name;
        EXPECT_EQ(Box3_Intersect(&C.A, &C.B, nullptr), C.Hit) << C.Name;
        if (C.Hit) {
            EXPECT_TRUE(VecNear(Out.Min, C.Overlap.Min, 0)) << C.Name;
            EXPECT_TRUE(VecNear(Out.Max, C.Overlap.Max, 0)) << C.Name;
        } else {
            EXPECT_TRUE(VecNear(Out.Min, Vec3{ 9, 9, 9 }, 0)) << C.Name;
        }
    }
}

TEST(Box3, UnionContainsCentreSizeAndSweep)
{
    Box3 A = { { 0, 0, 0 }, { 1, 1, 1 } }, B = { { -1, 2, 0.5f }, { 0.5f, 3, 0.7f } };
    // The union is written into the first input.
    Box3_Union(&A, &B, &A);
    EXPECT_TRUE(VecNear(A.Min, Vec3{ -1, 0, 0 }, 0));
    EXPECT_TRUE(VecNear(A.Max, Vec3{ 1, 3, 1 }, 0));

    Box3 Unit = { { 0, 0, 0 }, { 1, 1, 1 } };
    // ContainsPoint is inclusive at both Min and Max; 0.001 past either side fails.
    for (Vec3 P : { Vec3{ 0, 0, 0 }, Vec3{ 1, 1, 1 }, Vec3{ 1, 0.5f, 0 } })
        EXPECT_TRUE(Box3_ContainsPoint(&Unit, &P));
    for (Vec3 P : { Vec3{ -0.001f, 0, 0 }, Vec3{ 0.5f, 1.001f, 0.5f } })
        EXPECT_FALSE(Box3_ContainsPoint(&Unit, &P));

    Box3 Box = { { 0, 0, 0 }, { 2, 4, 6 } };
    Vec3 Center, Size;
    Box3_GetCenter(&Box, &Center);
    EXPECT_TRUE(VecNear(Center, Vec3{ 1, 2, 3 }, 0));
    Box3_GetSize(&Box, &Size);
    EXPECT_TRUE(VecNear(Size, Vec3{ 2, 4, 6 }, 0));

    // SetCenter keeps the size (2, 4, 6), so a centre of 10 gives Min 10 − (1, 2, 3) = (9, 8, 7).
    // SetSize then keeps that centre: 10 ± 2.
    Vec3 Target = { 10, 10, 10 };
    Box3_SetCenter(&Box, &Target);
    EXPECT_TRUE(VecNear(Box.Min, Vec3{ 9, 8, 7 }, 0));
    EXPECT_TRUE(VecNear(Box.Max, Vec3{ 11, 12, 13 }, 0));

    Vec3 NewSize = { 4, 4, 4 };
    Box3_SetSize(&Box, &NewSize);
    EXPECT_TRUE(VecNear(Box.Min, Vec3{ 8, 8, 8 }, 0));
    EXPECT_TRUE(VecNear(Box.Max, Vec3{ 12, 12, 12 }, 0));

    // Scale multiplies each extent about the centre: the X half-size 2·0.5 = 1 gives 9..11, and
    // the Z half-size 2·2 = 4 gives 6..14.
    Box3_Scale(&Box, 0.5f, 1, 2);
    EXPECT_TRUE(VecNear(Box.Min, Vec3{ 9, 8, 6 }, 0));
    EXPECT_TRUE(VecNear(Box.Max, Vec3{ 11, 12, 14 }, 0));

    Box3_Translate(&Box, -9, -8, -6);
    EXPECT_TRUE(VecNear(Box.Min, Vec3{ 0, 0, 0 }, 0));

    Box3 Body = { { -1, 0, -1 }, { 1, 2, 1 } }, Swept;
    Vec3 Start = { 5, 0, 0 }, End = { 0, 0, 3 };
    // Body is offset to each position and the two boxes are joined. At Start it spans (4, 0, -1)
    // to (6, 2, 1), at End (-1, 0, 2) to (1, 2, 4), and the union is (-1, 0, -1) to (6, 2, 4).
    Box3_Sweep(&Body, &Start, &End, &Swept);
    EXPECT_TRUE(VecNear(Swept.Min, Vec3{ -1, 0, -1 }, 0));
    EXPECT_TRUE(VecNear(Swept.Max, Vec3{ 6, 2, 4 }, 0));
}

TEST(Box3, RayHitTable)
{
    // The segment runs from Start to End. T is the fraction of the way to the entry point, and
    // Normal is the outward normal of the face entered. Worked case: from y = -1 to 3, y reaches 0
    // at 0.25. Ending exactly on a face, starting on one, or grazing an edge all hit. Starting
    // inside, or not moving, misses.
    const Box3 B = { { 0, 0, 0 }, { 2, 2, 2 } };
    struct Case {
        const char *Name;
        Vec3        Start, End;
        int         Hit;
        float       T;
        Vec3        Normal;
    } Cases[] = {
        { "enters Min.X", { -2, 1, 1 }, { 2, 1, 1 }, 1, 0.5f, { -1, 0, 0 } },
        { "enters Max.X", { 4, 1, 1 }, { 0, 1, 1 }, 1, 0.5f, { 1, 0, 0 } },
        { "enters Min.Y", { 1, -1, 1 }, { 1, 3, 1 }, 1, 0.25f, { 0, -1, 0 } },
        { "enters Max.Z", { 1, 1, 6 }, { 1, 1, 2 }, 1, 1.0f, { 0, 0, 1 } },
        { "ends on the face", { -1, 1, 1 }, { 0, 1, 1 }, 1, 1.0f, { -1, 0, 0 } },
        { "starts on the face", { 0, 1, 1 }, { 1, 1, 1 }, 1, 0.0f, { -1, 0, 0 } },
        { "grazes an edge", { -1, 2, 1 }, { 1, 2, 1 }, 1, 0.5f, { -1, 0, 0 } },
        { "starts inside", { 1, 1, 1 }, { 5, 1, 1 }, 0, 0, {} },
        { "stops short", { -2, 1, 1 }, { -0.5f, 1, 1 }, 0, 0, {} },
        { "passes beside", { -2, 3, 1 }, { 4, 3, 1 }, 0, 0, {} },
        { "points away", { -2, 1, 1 }, { -4, 1, 1 }, 0, 0, {} },
        { "no motion", { 1, 1, 1 }, { 1, 1, 1 }, 0, 0, {} },
        { "diagonal through Y face", { 1, -1, -1 }, { 1, 3, 3 }, 1, 0.25f, { 0, -1, 0 } },
    };
    for (const Case &C : Cases) {
        // T and Normal are filled with -7 and 7s, so the miss branch can show that they are left
        // untouched. A second call passes null for both and must give the same hit result.
        float T = -7;
        Vec3 Normal = { 7, 7, 7 };
        EXPECT_EQ(Box3_RayHit(&B, &C.Start, &C.End, &T, &Normal), C.Hit) << C.Name;
        EXPECT_EQ(Box3_RayHit(&B, &C.Start, &C.End, nullptr, nullptr), C.Hit) << C.Name;
        if (C.Hit) {
            EXPECT_FLOAT_EQ(T, C.T) << C.Name;
            EXPECT_TRUE(VecNear(Normal, C.Normal, 0)) << C.Name;
        } else {
            EXPECT_EQ(T, -7) << C.Name;
            EXPECT_TRUE(VecNear(Normal, Vec3{ 7, 7, 7 }, 0)) << C.Name;
        }
    }
}

/* ---- planes ---- */

TEST(Plane, TypedPlanesReadOneCoordinate)
{
    // For the diagonal case, Y and Z both reach 0 at t = 0.25, and the Y face is the one reported.
    // In the table below, typed planes read one coordinate minus Dist, for example 3 − 2 = 1 for
    // Y. GENERAL, and also the unknown types 3 and -1, use the dot with the normal: 5·11 − 2 = 53.
    const Vec3 P = { 1, 3, 7 };
    struct Case {
        int32_t Type;
        float   Expected;
    } Cases[] = {
        { PLANE_TYPE_X, 1 - 2.0f },
        { PLANE_TYPE_Y, 3 - 2.0f },
        { PLANE_TYPE_Z, 7 - 2.0f },
        { PLANE_TYPE_GENERAL, 5 * (1 + 3 + 7) - 2.0f },
        { 3, 5 * (1 + 3 + 7) - 2.0f },
        { -1, 5 * (1 + 3 + 7) - 2.0f },
    };
    for (const Case &C : Cases) {
        Plane Pl = { { 5, 5, 5 }, 2.0f, C.Type };     /* the normal is ignored by typed planes */
        EXPECT_FLOAT_EQ(Plane_Distance(&Pl, &P), C.Expected) << C.Type;
    }
}

TEST(Plane, FromPoints)
{
    Vec3 P1 = { 1, 0, 3 }, P2 = { 0, 0, 3 }, P3 = { 0, 1, 3 };
    // Type starts at 0 so that the check below shows FromPoints writes PLANE_TYPE_GENERAL itself.
    // All three points lie on z = 3, giving normal +Z and Dist = N·P = 3.
    Plane Pl = { { 0, 0, 0 }, 0, 0 };
    Plane_FromPoints(&Pl, &P1, &P2, &P3);
    EXPECT_TRUE(VecNear(Pl.Normal, Vec3{ 0, 0, 1 }, 0));
    EXPECT_FLOAT_EQ(Pl.Dist, 3);
    EXPECT_EQ(Pl.Type, PLANE_TYPE_GENERAL);

    /* Reversed order faces the other way. */
    Plane_FromPoints(&Pl, &P3, &P2, &P1);
    EXPECT_TRUE(VecNear(Pl.Normal, Vec3{ 0, 0, -1 }, 0));
    EXPECT_FLOAT_EQ(Pl.Dist, -3);

    GeometryRandom R;
    for (int Round = 0; Round < 200; Round++) {
        Vec3 A = R.Point(100), B = R.Point(100), C = R.Point(100);
        Plane_FromPoints(&Pl, &A, &B, &C);
        // Random triples can be nearly collinear, and those rounds are skipped when the computed
        // normal is not unit. The rest must pass within 1e-2 of all three points, which may lie up
        // to 100 out.
        if (!Vec3_IsNormalized(&Pl.Normal))
            continue;
        ASSERT_NEAR(Plane_Distance(&Pl, &A), 0, 1e-2f);
        ASSERT_NEAR(Plane_Distance(&Pl, &B), 0, 1e-2f);
        ASSERT_NEAR(Plane_Distance(&Pl, &C), 0, 1e-2f);
    }
}

TEST(Layouts, RecordsHaveTheirFileSizes)
{
    // The sizes are whole float counts: 3, 12, 4 and 6 floats, and 20 bytes for Plane, which is
    // three normal floats, Dist and an int32 Type.
    EXPECT_EQ(sizeof(Vec3), 12u);
    EXPECT_EQ(sizeof(Transform), 48u);
    EXPECT_EQ(sizeof(Quat), 16u);
    EXPECT_EQ(sizeof(Box3), 24u);
    EXPECT_EQ(sizeof(Plane), 20u);
    /* Row by row, translation last. */
    Transform X = Rows(1, 2, 3, 4, 5, 6, 7, 8, 9, Vec3{ 10, 11, 12 });
    float Words[12];
    memcpy(Words, &X, sizeof Words);
    for (int Index = 0; Index < 12; Index++)
        EXPECT_EQ(Words[Index], Index + 1.0f);
}

} // namespace
