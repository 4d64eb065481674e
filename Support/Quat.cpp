/*
 * Quat.cpp - quaternion arithmetic, rotations and interpolation.
 */
#include "Support/Quat.h"

#include <math.h>

// Half angle below which Quat_GetAxisAngle reports no axis; also the magnitude below which
// Quat_Normalize gives up.
#define QUAT_SMALL_ANGLE        0.00001f
// Below this, Quat_Ln and Quat_Exp take sin(x)/x as 1.
#define QUAT_LOG_SMALL_ANGLE    0.0001f
#define QUAT_SLERP_EPSILON      0.00001f
// Smallest root Quat_FromMatrix accepts, which keeps R = 0.5 / S bounded.
#define QUAT_MATRIX_MIN_ROOT    0.1f
#define QUAT_HALF_PI            1.5707964f

void Quat_Set(Quat *Q, float W, float X, float Y, float Z)
{
    Q->W = W;
    Q->X = X;
    Q->Y = Y;
    Q->Z = Z;
}

void Quat_Get(const Quat *Q, float *W, float *X, float *Y, float *Z)
{
    *W = Q->W;
    *X = Q->X;
    *Y = Q->Y;
    *Z = Q->Z;
}

void Quat_SetVec3(Quat *Q, const Vec3 *V, float W)
{
    Quat_Set(Q, W, V->X, V->Y, V->Z);
}

void Quat_GetVec3(const Quat *Q, float *W, Vec3 *V)
{
    float QW = Q->W;
    Vec3_Set(V, Q->X, Q->Y, Q->Z);
    *W = QW;
}

void Quat_SetIdentity(Quat *Q)
{
    Quat_Set(Q, 1.0f, 0.0f, 0.0f, 0.0f);
}

void Quat_Copy(const Quat *Src, Quat *Dst)
{
    *Dst = *Src;
}

void Quat_SetFromAxisAngle(Quat *Q, const Vec3 *Axis, float Angle)
{
    // W = cos(Angle/2) and the vector is sin(Angle/2) x Axis; Angle = pi about (0, 0, 1) gives
    // about (0, 0, 0, 1).
    float S = sinf(Angle * 0.5f);
    Quat_Set(Q, cosf(Angle * 0.5f), S * Axis->X, S * Axis->Y, S * Axis->Z);
}

int Quat_GetAxisAngle(const Quat *Q, Vec3 *Axis, float *Angle)
{
    // Theta is the half angle; dividing by sin(Theta) undoes the scaling from
    // Quat_SetFromAxisAngle.
    float Theta = acosf(Q->W);
    if (Theta > QUAT_SMALL_ANGLE) {
        float S = sinf(Theta);
        Vec3_Set(Axis, Q->X / S, Q->Y / S, Q->Z / S);
        *Angle = 2.0f * Theta;
        return 1;
    }
    Vec3_Clear(Axis);
    *Angle = 0.0f;
    return 0;
}

void Quat_ToMatrix(const Quat *Q, Transform *X)
{
    // Q is taken as unit length, with no division by its magnitude; T is cleared.
    float W = Q->W, QX = Q->X, QY = Q->Y, QZ = Q->Z;
    X->M[0][0] = 1.0f - 2.0f * (QY * QY + QZ * QZ);
    X->M[0][1] = 2.0f * (QX * QY - W * QZ);
    X->M[0][2] = 2.0f * (QX * QZ + W * QY);
    X->M[1][0] = 2.0f * (QX * QY + W * QZ);
    X->M[1][1] = 1.0f - 2.0f * (QX * QX + QZ * QZ);
    X->M[1][2] = 2.0f * (QY * QZ - W * QX);
    X->M[2][0] = 2.0f * (QX * QZ - W * QY);
    X->M[2][1] = 2.0f * (QY * QZ + W * QX);
    X->M[2][2] = 1.0f - 2.0f * (QX * QX + QY * QY);
    Vec3_Clear(&X->T);
}

/* Builds the quaternion around the large component Axis (0 X, 1 Y, 2 Z). */
static void FromMatrixAxis(const float M[3][3], int Axis, float S, Quat *Q)
{
    // S is twice the chosen component; R = 1/(4 x component) recovers the other three from
    // mirrored off-diagonal sums and differences.
    float R = 0.5f / S;
    switch (Axis) {
    case 0:
        Quat_Set(Q, (M[2][1] - M[1][2]) * R, S * 0.5f,
                 (M[1][0] + M[0][1]) * R, (M[2][0] + M[0][2]) * R);
        break;
    case 1:
        Quat_Set(Q, (M[0][2] - M[2][0]) * R, (M[1][0] + M[0][1]) * R,
                 S * 0.5f, (M[2][1] + M[1][2]) * R);
        break;
    default:
        Quat_Set(Q, (M[1][0] - M[0][1]) * R, (M[2][0] + M[0][2]) * R,
                 (M[2][1] + M[1][2]) * R, S * 0.5f);
        break;
    }
}

void Quat_FromMatrix(const Transform *X, Quat *Q)
{
    const float (*M)[3] = X->M;
    float D[3] = { M[0][0], M[1][1], M[2][2] };
    float Trace = D[0] + D[1] + D[2];
    // S = sqrt(trace + 1) = 2W. For the identity: trace 3, S = 2, W = 1, R = 0.25 and a zero
    // vector.
    if (Trace > 0.0f) {
        float S = sqrtf(Trace + 1.0f);
        float R = 0.5f / S;
        Quat_Set(Q, S * 0.5f, (M[2][1] - M[1][2]) * R, (M[0][2] - M[2][0]) * R,
                 (M[1][0] - M[0][1]) * R);
        return;
    }
    /* The largest diagonal entry gives the best-conditioned root. */
    static const int Order[3][3] = { { 0, 2, 1 }, { 1, 2, 0 }, { 2, 0, 1 } };
    // Row First of Order gives the axes in trial order; the first root above QUAT_MATRIX_MIN_ROOT
    // builds Q, and if none passes Q is left unwritten.
    int First;
    if (D[0] <= D[1])
        First = D[2] <= D[0] ? 1 : 2;
    else
        First = D[2] <= D[0] ? 0 : 2;
    for (int Try = 0; Try < 3; Try++) {
        int Axis = Order[First][Try];
        // D[Axis] - Others + 1 is four times that component squared, so S is twice its magnitude.
        float Others = D[(Axis + 1) % 3] + D[(Axis + 2) % 3];
        float S = sqrtf(D[Axis] - Others + 1.0f);
        if (S > QUAT_MATRIX_MIN_ROOT) {
            FromMatrixAxis(M, Axis, S, Q);
            return;
        }
    }
}

void Quat_Multiply(const Quat *A, const Quat *B, Quat *Out)
{
    // All four results sit in locals before Quat_Set writes, so Out may be A or B.
    float W = A->W * B->W - A->X * B->X - A->Y * B->Y - A->Z * B->Z;
    float X = A->W * B->X + A->X * B->W + A->Y * B->Z - A->Z * B->Y;
    float Y = A->W * B->Y - A->X * B->Z + A->Y * B->W + A->Z * B->X;
    float Z = A->W * B->Z + A->X * B->Y - A->Y * B->X + A->Z * B->W;
    Quat_Set(Out, W, X, Y, Z);
}

void Quat_Rotate(const Quat *Q, const Vec3 *V, Vec3 *Out)
{
    Quat Pure, Conjugate, Product;
    // Q.(0, V).Q* turns V by Q's rotation when Q is unit; its vector part is the result.
    Quat_SetVec3(&Pure, V, 0.0f);
    Quat_Conjugate(Q, &Conjugate);
    Quat_Multiply(Q, &Pure, &Product);
    Quat_Multiply(&Product, &Conjugate, &Product);
    Vec3_Set(Out, Product.X, Product.Y, Product.Z);
}

void Quat_Conjugate(const Quat *Src, Quat *Dst)
{
    Quat_Set(Dst, Src->W, -Src->X, -Src->Y, -Src->Z);
}

void Quat_Add(const Quat *A, const Quat *B, Quat *Out)
{
    Quat_Set(Out, A->W + B->W, A->X + B->X, A->Y + B->Y, A->Z + B->Z);
}

void Quat_Subtract(const Quat *A, const Quat *B, Quat *Out)
{
    Quat_Set(Out, A->W - B->W, A->X - B->X, A->Y - B->Y, A->Z - B->Z);
}

void Quat_Scale(const Quat *Q, Quat *Out, float S)
{
    Quat_Set(Out, Q->W * S, Q->X * S, Q->Y * S, Q->Z * S);
}

float Quat_MagnitudeSquared(const Quat *Q)
{
    return Q->W * Q->W + Q->X * Q->X + Q->Y * Q->Y + Q->Z * Q->Z;
}

float Quat_Normalize(Quat *Q)
{
    // (2, 0, 0, 0) has magnitude 2 and becomes (1, 0, 0, 0).
    float Magnitude = sqrtf(Quat_MagnitudeSquared(Q));
    if (Magnitude > -QUAT_SMALL_ANGLE && Magnitude < QUAT_SMALL_ANGLE)
        return 0.0f;
    Quat_Set(Q, Q->W / Magnitude, Q->X / Magnitude, Q->Y / Magnitude, Q->Z / Magnitude);
    return Magnitude;
}

int Quat_IsUnit(const Quat *Q)
{
    // A squared magnitude from 0.999 to 1.001 is a magnitude within about 0.0005 of 1.
    float M = Quat_MagnitudeSquared(Q);
    return M > 0.999f && M < 1.001f;
}

int Quat_IsValid(const Quat *Q)
{
    return Q && !isnan(Q->W) && !isnan(Q->X) && !isnan(Q->Y) && !isnan(Q->Z);
}

int Quat_Compare(const Quat *A, const Quat *B, float Tolerance)
{
    // The sums test A against -B: A = (1, 0, 0, 0) and B = (-1, 0, 0, 0) sum to zero everywhere
    // and match.
    if (fabsf(A->W + B->W) <= Tolerance && fabsf(A->X + B->X) <= Tolerance &&
        fabsf(A->Y + B->Y) <= Tolerance && fabsf(A->Z + B->Z) <= Tolerance)
        return 1;
    return fabsf(A->W - B->W) <= Tolerance && fabsf(A->X - B->X) <= Tolerance &&
           fabsf(A->Y - B->Y) <= Tolerance && fabsf(A->Z - B->Z) <= Tolerance;
}

void Quat_Ln(const Quat *Q, Quat *Out)
{
    Quat P = *Q;
    // Choosing W >= 0 from q and -q keeps Theta within 0 to pi/2.
    if (P.W < 0.0f)
        Quat_Scale(&P, &P, -1.0f);
    float Theta = acosf(P.W);
    // Theta / sin(Theta) rescales the vector to the unit axis times the half angle; below the
    // threshold that factor is about 1.
    if (Theta >= QUAT_LOG_SMALL_ANGLE) {
        float K = Theta / sinf(Theta);
        P.X *= K;
        P.Y *= K;
        P.Z *= K;
    }
    Quat_Set(Out, 0.0f, P.X, P.Y, P.Z);
}

void Quat_Exp(const Quat *Q, Quat *Out)
{
    // W of Q is ignored; the length of the vector is the angle Theta.
    float Theta = sqrtf(Q->X * Q->X + Q->Y * Q->Y + Q->Z * Q->Z);
    float K = Theta > QUAT_LOG_SMALL_ANGLE ? sinf(Theta) / Theta : 1.0f;
    Quat_Set(Out, cosf(Theta), K * Q->X, K * Q->Y, K * Q->Z);
}

static float Dot4(const Quat *A, const Quat *B)
{
    return A->W * B->W + A->X * B->X + A->Y * B->Y + A->Z * B->Z;
}

/* Out = K0.A + K1.B */
static void Blend(const Quat *A, float K0, const Quat *B, float K1, Quat *Out)
{
    Quat_Set(Out, K0 * A->W + K1 * B->W, K0 * A->X + K1 * B->X, K0 * A->Y + K1 * B->Y,
             K0 * A->Z + K1 * B->Z);
}

/*
 * The weights of the two ends at T for ends whose dot product is C.  Close
 * ends blend linearly: the sine of so small an arc is mostly rounding.
 */
static void SlerpWeights(float C, float T, float *K0, float *K1)
{
    *K0 = 1.0f - T;
    *K1 = T;
    // With C = 0, Omega = pi/2 and S = 1, so at T = 0.5 both weights are about 0.7071, keeping
    // unit ends unit where 0.5 each would give length 0.707.
    if (1.0f - C > QUAT_SLERP_EPSILON) {
        float Omega = acosf(C), S = sinf(Omega);
        if (S >= QUAT_SLERP_EPSILON) {
            *K0 = sinf((1.0f - T) * Omega) / S;
            *K1 = sinf(T * Omega) / S;
        }
    }
}

void Quat_Slerp(const Quat *A, const Quat *B, float T, Quat *Out)
{
    Quat To = *B;
    float C = Dot4(A, &To), K0, K1;
    // The ends are over 90 degrees apart in four dimensions; negating B, the same rotation, takes
    // the shorter path.
    if (C < 0.0f) {
        Quat_Scale(&To, &To, -1.0f);
        C = -C;
    }
    SlerpWeights(C, T, &K0, &K1);
    Blend(A, K0, &To, K1, Out);
}

void Quat_SlerpDirect(const Quat *A, const Quat *B, float T, Quat *Out)
{
    float C = Dot4(A, B);
    // Ends opposite within QUAT_SLERP_EPSILON, where sin(Omega) is near zero.
    if (C + 1.0f <= QUAT_SLERP_EPSILON) {
        /* Opposite ends: pass through the perpendicular quaternion. */
        Quat Perpendicular;
        // Perpendicular to A: W.Z - X.Y + Y.X - Z.W = 0.
        Quat_Set(&Perpendicular, A->Z, -A->Y, A->X, -A->W);
        Blend(A, sinf((1.0f - T) * QUAT_HALF_PI), &Perpendicular, sinf(T * QUAT_HALF_PI), Out);
        return;
    }
    float K0, K1;
    SlerpWeights(C, T, &K0, &K1);
    Blend(A, K0, B, K1, Out);
}
