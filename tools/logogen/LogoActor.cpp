/*
 * LogoActor.cpp - the logo actor: a lantern on a beam between two spark
 * posts and two pistons, framed by an arc of eight meshing gears.  Its one
 * motion (four seconds) turns the gears, pumps the pistons, turns the
 * lantern a little and raises the flame out of its burner.
 *
 * The scene looks at the actor tipped back by a quarter turn about X, so
 * the actor is modelled Z up.  Everything here is written in the scene's
 * frame (X right, Y up, Z towards the viewer) and turned into the model's
 * frame as it goes into the body: scene (X, Y, Z) is model (X, -Z, Y).
 */
#include "LogoGen.h"

#include "ActorGen.h"
#include "Actor/Path.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace {

const float Pi = 3.14159265f;

Vec3 V(float X, float Y, float Z)
{
    return Vec3{ X, Y, Z };
}

Vec3 ToModel(const Vec3 &S)
{
    return V(S.X, -S.Z, S.Y);
}

Vec3 Sub(const Vec3 &A, const Vec3 &B)
{
    return V(A.X - B.X, A.Y - B.Y, A.Z - B.Z);
}

Vec3 Cross(const Vec3 &A, const Vec3 &B)
{
    return V(A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X);
}

float Dot(const Vec3 &A, const Vec3 &B)
{
    return A.X * B.X + A.Y * B.Y + A.Z * B.Z;
}

/* Materials, in this order. */
enum { BRASS, IRON, COPPER, FLAME, STEEL, EMBER, MATERIAL_COUNT };

const struct {
    const char *Name;
    float       R, G, B;
} Materials[MATERIAL_COUNT] = {
    { "brass", 215, 170, 80 }, { "iron", 95, 95, 110 },   { "copper", 210, 115, 60 },
    { "flame", 255, 235, 150 }, { "steel", 175, 180, 195 }, { "ember", 255, 150, 60 },
};

/* The bones: name, parent and the origin in the scene at rest. */
enum {
    BONE_BASE, BONE_LANTERN, BONE_CORONA, BONE_FLAME, BONE_HANDLE, BONE_SPARK_LEFT, BONE_SPARK_RIGHT,
    BONE_LEFT_BARREL, BONE_LEFT_PISTON, BONE_RIGHT_BARREL, BONE_RIGHT_PISTON, BONE_GEAR, BONE_COUNT = BONE_GEAR + 8
};

const float FlameY   = 95.0f;
const float SparkY   = 360.0f;
const float PostX    = 115.0f;
const float PistonX  = 195.0f;
const float BarrelH  = 140.0f;
const float GearRing = 380.0f;      /* the arc's radius about (0, GearCentreY) */
const float GearCentreY = 150.0f;
const float GearZ    = -30.0f;
const int   GearTeeth = 16;
const float MotionEnd = 4.0f;
/* The whole machine stands this much lower in the scene than drawn here,
   leaving room above the arc of gears and placing the beam just above
   the caption. */
const float Drop = 60.0f;

struct BoneInfo {
    char    Name[16];
    int32_t Parent;
    Vec3    Origin;
};

void GearCentre(int K, float *X, float *Y)
{
    float A = (-30.0f + 240.0f * (float)K / 7.0f) * Pi / 180.0f;
    *X = GearRing * cosf(A);
    *Y = GearCentreY + GearRing * sinf(A);
}

void DescribeBones(BoneInfo *B)
{
    const struct {
        const char *Name;
        int32_t     Parent;
        float       X, Y, Z;
    } Fixed[BONE_GEAR] = {
        { "BONE01", -1, 0, 0, 0 },
        { "LANTERNB", BONE_BASE, 0, 130, 0 },
        /* the flare is drawn 30 to the right of the corona bone: the bone
           sits that far left of the flame */
        { "CORONA", BONE_LANTERN, -30, FlameY, 0 },
        { "FLAME", BONE_CORONA, 0, FlameY, 0 },
        { "LINKTO", BONE_LANTERN, 0, 335, 0 },
        { "BONE22", BONE_BASE, -PostX, SparkY, 10 },
        { "BONE28", BONE_BASE, PostX, SparkY, 10 },
        { "L_CYL01", BONE_BASE, -PistonX, 0, 0 },
        { "L_CYL02", BONE_LEFT_BARREL, -PistonX, BarrelH, 0 },
        { "R_CYL01", BONE_BASE, PistonX, 0, 0 },
        { "R_CYL02", BONE_RIGHT_BARREL, PistonX, BarrelH, 0 },
    };
    for (int I = 0; I < BONE_GEAR; I++) {
        strcpy(B[I].Name, Fixed[I].Name);
        B[I].Parent = Fixed[I].Parent;
        B[I].Origin = V(Fixed[I].X, Fixed[I].Y, Fixed[I].Z);
    }
    B[BONE_FLAME].Origin.X = 0;
    for (int K = 0; K < 8; K++) {
        BoneInfo *G = &B[BONE_GEAR + K];
        snprintf(G->Name, sizeof(G->Name), "GEAR%02dB", K + 1);
        G->Parent = BONE_BASE;
        GearCentre(K, &G->Origin.X, &G->Origin.Y);
        G->Origin.Z = GearZ;
    }
}

/* ---------------------------------------------------------------- geometry */

/* Faces of one bone in one material, given in the scene at rest. */
struct Part {
    Body   *B;
    int32_t Bone;
    Vec3    Origin;
    int32_t Material;
    int     Ok;
};

void Triangle(Part &P, Vec3 A, Vec3 B, Vec3 C, const Vec3 &Outward)
{
    Vec3 N = Cross(Sub(B, A), Sub(C, A));
    if (Dot(N, N) < 1e-8f || !P.Ok)
        return;
    if (Dot(N, Outward) < 0) {
        Vec3 T = B;
        B = C;
        C = T;
        N = V(-N.X, -N.Y, -N.Z);
    }
    Vec3_Normalize(&N);
    BodyCorner K[3];
    const Vec3 *Points[3] = { &A, &B, &C };
    for (int I = 0; I < 3; I++) {
        K[I].Position = ToModel(Sub(*Points[I], P.Origin));
        K[I].Normal   = ToModel(N);
        K[I].U = K[I].V = 0;
        K[I].Bone = P.Bone;
    }
    P.Ok = Body_AddFace(P.B, &K[0], &K[1], &K[2], P.Material);
}

/* A flat four-cornered face, turned to face Outward. */
void Quad(Part &P, const Vec3 &A, const Vec3 &B, const Vec3 &C, const Vec3 &D, const Vec3 &Outward)
{
    Triangle(P, A, B, C, Outward);
    Triangle(P, A, C, D, Outward);
}

void Box(Part &P, const Vec3 &Lo, const Vec3 &Hi)
{
    Vec3 Mid = V((Lo.X + Hi.X) / 2, (Lo.Y + Hi.Y) / 2, (Lo.Z + Hi.Z) / 2);
    for (int Axis = 0; Axis < 3; Axis++)
        for (int Side = 0; Side < 2; Side++) {
            Vec3 C[4];
            int  U = (Axis + 1) % 3, W = (Axis + 2) % 3;
            for (int K = 0; K < 4; K++) {
                float *F = &C[K].X;
                F[Axis] = Side ? (&Hi.X)[Axis] : (&Lo.X)[Axis];
                F[U]    = (K == 1 || K == 2) ? (&Hi.X)[U] : (&Lo.X)[U];
                F[W]    = K >= 2 ? (&Hi.X)[W] : (&Lo.X)[W];
            }
            Quad(P, C[0], C[1], C[2], C[3], Sub(C[0], Mid));
        }
}

/* A solid of revolution about the vertical line through Base: Profile
   gives (radius, height) pairs from bottom to top. */
void Lathe(Part &P, const Vec3 &Base, const float (*Profile)[2], int Count, int Sides, float Turn = 0)
{
    for (int I = 0; I + 1 < Count; I++)
        for (int S = 0; S < Sides; S++) {
            float A0 = Turn + 2 * Pi * S / Sides, A1 = Turn + 2 * Pi * (S + 1) / Sides;
            Vec3  C[4];
            const float *Lo = Profile[I], *Hi = Profile[I + 1];
            C[0] = V(Base.X + Lo[0] * cosf(A0), Base.Y + Lo[1], Base.Z + Lo[0] * sinf(A0));
            C[1] = V(Base.X + Lo[0] * cosf(A1), Base.Y + Lo[1], Base.Z + Lo[0] * sinf(A1));
            C[2] = V(Base.X + Hi[0] * cosf(A1), Base.Y + Hi[1], Base.Z + Hi[0] * sinf(A1));
            C[3] = V(Base.X + Hi[0] * cosf(A0), Base.Y + Hi[1], Base.Z + Hi[0] * sinf(A0));
            float Am = (A0 + A1) / 2, Ym = (Lo[1] + Hi[1]) / 2;
            /* outward: away from the axis, tilted as the profile slopes */
            Vec3 Out = V(cosf(Am) * (Hi[1] - Lo[1]), -(Hi[0] - Lo[0]), sinf(Am) * (Hi[1] - Lo[1]));
            if (Dot(Out, Out) < 1e-8f)
                Out = V(0, Hi[1] > Ym ? -1.0f : 1.0f, 0);
            Triangle(P, C[0], C[1], C[2], Out);
            Triangle(P, C[0], C[2], C[3], Out);
        }
}

void Cylinder(Part &P, const Vec3 &Base, float Radius, float Height, int Sides)
{
    const float Profile[4][2] = { { 0, 0 }, { Radius, 0 }, { Radius, Height }, { 0, Height } };
    Lathe(P, Base, Profile, 4, Sides);
}

void Ball(Part &P, const Vec3 &Centre, float Radius)
{
    float Profile[7][2];
    for (int I = 0; I < 7; I++) {
        float A       = -Pi / 2 + Pi * I / 6;
        Profile[I][0] = Radius * cosf(A);
        Profile[I][1] = Radius * sinf(A);
    }
    Lathe(P, Centre, Profile, 7, 10);
}

/* A ring in the XY plane about Centre, its tube of radius Tube. */
void Torus(Part &P, const Vec3 &Centre, float Radius, float Tube)
{
    const int Around = 16, Tubes = 6;
    for (int I = 0; I < Around; I++)
        for (int J = 0; J < Tubes; J++) {
            Vec3 C[4], Mid;
            for (int K = 0; K < 4; K++) {
                float A = 2 * Pi * (I + (K == 1 || K == 2)) / Around, B = 2 * Pi * (J + (K >= 2)) / Tubes;
                float R = Radius + Tube * cosf(B);
                C[K]    = V(Centre.X + R * cosf(A), Centre.Y + R * sinf(A), Centre.Z + Tube * sinf(B));
            }
            float A = 2 * Pi * (I + 0.5f) / Around;
            Mid = V(Centre.X + Radius * cosf(A), Centre.Y + Radius * sinf(A), Centre.Z);
            Quad(P, C[0], C[1], C[2], C[3], Sub(C[0], Mid));
        }
}

/* A toothed wheel facing the viewer, from Z0 to Z1, with a rim, four
   spokes and a hub. */
void Gear(Body *B, int32_t Bone, const Vec3 &C, int Phase, int &Ok)
{
    const float Tip = 120, Root = 101, Rim = 82, Z0 = C.Z - 12, Z1 = C.Z + 12;
    const int   N = GearTeeth * 4;
    Part        P = { B, Bone, C, BRASS, Ok };
    Vec3        Outer[N], Inner[N];

    for (int I = 0; I < N; I++) {
        /* each tooth: root, rising flank, tip, falling flank; neighbours
           are offset by half a tooth so that they mesh */
        float A = 2 * Pi * ((float)I + (Phase ? 2.0f : 0.0f)) / N;
        float R = (I % 4 == 1 || I % 4 == 2) ? Tip : Root;
        Outer[I] = V(C.X + R * cosf(A), C.Y + R * sinf(A), 0);
        Inner[I] = V(C.X + Rim * cosf(A), C.Y + Rim * sinf(A), 0);
    }
    for (int I = 0; I < N; I++) {
        int  J = (I + 1) % N;
        auto At = [](Vec3 X, float Z) { X.Z = Z; return X; };
        Quad(P, At(Inner[I], Z1), At(Outer[I], Z1), At(Outer[J], Z1), At(Inner[J], Z1), V(0, 0, 1));
        Quad(P, At(Inner[I], Z0), At(Outer[I], Z0), At(Outer[J], Z0), At(Inner[J], Z0), V(0, 0, -1));
        Quad(P, At(Outer[I], Z0), At(Outer[J], Z0), At(Outer[J], Z1), At(Outer[I], Z1),
             Sub(Outer[I], V(C.X, C.Y, 0)));
        Quad(P, At(Inner[I], Z0), At(Inner[J], Z0), At(Inner[J], Z1), At(Inner[I], Z1),
             Sub(V(C.X, C.Y, 0), Inner[I]));
    }
    P.Material = COPPER;
    for (int S = 0; S < 2; S++) {
        Vec3 Lo = S ? V(C.X - 9, C.Y - Rim, C.Z - 7) : V(C.X - Rim, C.Y - 9, C.Z - 7);
        Vec3 Hi = S ? V(C.X + 9, C.Y + Rim, C.Z + 7) : V(C.X + Rim, C.Y + 9, C.Z + 7);
        Box(P, Lo, Hi);
    }
    P.Material = IRON;
    Box(P, V(C.X - 22, C.Y - 22, C.Z - 10), V(C.X + 22, C.Y + 22, C.Z + 16));
    Ok = P.Ok;
}

void Lantern(Body *B, const BoneInfo *Bones, int &Ok)
{
    Part P = { B, BONE_LANTERN, Bones[BONE_LANTERN].Origin, IRON, Ok };
    /* floor, four posts, ceiling, roof, chimney */
    Box(P, V(-72, 0, -72), V(72, 18, 72));
    for (int K = 0; K < 4; K++) {
        float X = K & 1 ? 58.0f : -58.0f, Z = K & 2 ? 58.0f : -58.0f;
        Box(P, V(X - 7, 18, Z - 7), V(X + 7, 222, Z + 7));
    }
    Box(P, V(-78, 222, -78), V(78, 236, 78));
    P.Material = BRASS;
    /* square: four sides turned to meet the ceiling's corners */
    const float Roof[5][2] = { { 110, 0 }, { 28, 56 }, { 22, 56 }, { 22, 84 }, { 0, 84 } };
    Lathe(P, V(0, 236, 0), Roof, 5, 4, Pi / 4);
    Box(P, V(-80, 40, -80), V(80, 48, 80));
    Box(P, V(-80, 196, -80), V(80, 204, 80));
    /* the burner the flame rises from */
    P.Material = COPPER;
    Cylinder(P, V(0, 18, 0), 30, 56, 12);
    Ok = P.Ok;

    Part H = { B, BONE_HANDLE, Bones[BONE_HANDLE].Origin, BRASS, Ok };
    Torus(H, V(0, 345, 0), 24, 6);
    Ok = H.Ok;

    Part F = { B, BONE_FLAME, Bones[BONE_FLAME].Origin, FLAME, Ok };
    const float Flame[7][2] = { { 0, -30 }, { 11, -20 }, { 17, -4 }, { 15, 14 }, { 9, 32 }, { 3, 48 }, { 0, 56 } };
    Lathe(F, V(0, FlameY, 0), Flame, 7, 12);
    Ok = F.Ok;
}

void Machine(Body *B, const BoneInfo *Bones, int &Ok)
{
    Part P = { B, BONE_BASE, Bones[BONE_BASE].Origin, IRON, Ok };
    Box(P, V(-250, -34, -55), V(250, 0, 55));
    P.Material = BRASS;
    Box(P, V(-262, -44, -62), V(262, -34, 62));
    Ok = P.Ok;

    for (int Side = 0; Side < 2; Side++) {
        float S = Side ? 1.0f : -1.0f;
        /* the spark posts, their balls on bones of their own */
        Part Post = { B, BONE_BASE, Bones[BONE_BASE].Origin, STEEL, Ok };
        Box(Post, V(S * PostX - 5, 0, 5), V(S * PostX + 5, SparkY - 12, 15));
        Ok = Post.Ok;
        int32_t BallBone = Side ? BONE_SPARK_RIGHT : BONE_SPARK_LEFT;
        Part    Tip = { B, BallBone, Bones[BallBone].Origin, EMBER, Ok };
        Ball(Tip, Bones[BallBone].Origin, 14);
        Ok = Tip.Ok;

        int32_t Barrel = Side ? BONE_RIGHT_BARREL : BONE_LEFT_BARREL;
        Part    Cyl = { B, Barrel, Bones[Barrel].Origin, COPPER, Ok };
        Cylinder(Cyl, V(S * PistonX, 0, 0), 26, BarrelH, 14);
        Cyl.Material = BRASS;
        Cylinder(Cyl, V(S * PistonX, BarrelH - 8, 0), 30, 8, 14);
        Cylinder(Cyl, V(S * PistonX, 0, 0), 32, 10, 14);
        Ok = Cyl.Ok;
        Part Rod = { B, Barrel + 1, Bones[Barrel + 1].Origin, STEEL, Ok };
        Cylinder(Rod, V(S * PistonX, BarrelH - 60, 0), 9, 130, 8);
        Rod.Material = BRASS;
        Cylinder(Rod, V(S * PistonX, BarrelH + 70, 0), 20, 14, 12);
        Ok = Rod.Ok;
    }
    for (int K = 0; K < 8; K++)
        Gear(B, BONE_GEAR + K, Bones[BONE_GEAR + K].Origin, K & 1, Ok);
}

Body *MakeBody(const BoneInfo *Bones)
{
    Body *B  = Body_Create();
    int   Ok = B != nullptr;

    for (int I = 0; Ok && I < MATERIAL_COUNT; I++)
        Ok = Body_AddMaterial(B, Materials[I].Name, nullptr, Materials[I].R, Materials[I].G, Materials[I].B, nullptr);
    for (int I = 0; Ok && I < BONE_COUNT; I++) {
        Vec3      Parent = Bones[I].Parent >= 0 ? Bones[Bones[I].Parent].Origin : V(0, Drop, 0);
        Vec3      At     = ToModel(Sub(Bones[I].Origin, Parent));
        Transform X;
        Transform_SetTranslation(&X, At.X, At.Y, At.Z);
        Ok = Body_AddBone(B, Bones[I].Parent, Bones[I].Name, &X, nullptr);
    }
    if (Ok)
        Lantern(B, Bones, Ok);
    if (Ok)
        Machine(B, Bones, Ok);
    if (!Ok)
        Body_Destroy(&B);
    return B;
}

/* ---------------------------------------------------------------- the motion */

/* What a bone does at time T: a turn about the scene's Z (Spin) or Y
   (Turn) axis and a shift, all in the scene. */
struct Move {
    float Spin, Turn;
    Vec3  Shift;
};

typedef Move (*MoveAt)(int Which, float T);

float Smooth(float A, float B, float T)
{
    float X = (T - A) / (B - A);
    X = X < 0 ? 0 : (X > 1 ? 1 : X);
    return X * X * (3 - 2 * X);
}

Move GearMove(int K, float T)
{
    /* speeding up; neighbours turn the other way */
    float Angle = 0.45f * T + 0.14f * T * T;
    return Move{ K & 1 ? Angle : -Angle, 0, V(0, 0, 0) };
}

Move PistonMove(int Side, float T)
{
    float Phase = Side ? Pi : 0;
    return Move{ 0, 0, V(0, 26 + 26 * sinf(2 * Pi * 1.1f * T + Phase), 0) };
}

Move LanternMove(int, float T)
{
    return Move{ 0, 0.55f * sinf(Pi * T / MotionEnd), V(0, 0, 0) };
}

/* Down in the burner until the spark has flown, then up and flickering. */
Move FlameMove(int, float T)
{
    float Rise = Smooth(0.7f, 1.3f, T);
    float Sway = Rise * 0.07f * sinf(2 * Pi * 2.3f * T);
    return Move{ Sway, 0, V(0, -80 * (1 - Rise) + 3 * Rise * sinf(2 * Pi * 3.1f * T), 0) };
}

/* The move as a model-frame transform: a turn about the scene's Z is one
   about the model's -Y, one about the scene's Y one about the model's Z. */
void ModelTransform(const Move &M, Transform *X)
{
    Transform Spin, Turn;
    Transform_SetYRotation(&Spin, -M.Spin);
    Transform_SetZRotation(&Turn, M.Turn);
    Transform_Multiply(&Turn, &Spin, X);
    X->T = ToModel(M.Shift);
}

int AddPath(Motion *Mo, const char *Bone, MoveAt At, int Which, int Keys)
{
    Path *P  = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 0);
    int   Ok = P != nullptr;

    for (int K = 0; Ok && K <= Keys; K++) {
        float     T = MotionEnd * (float)K / (float)Keys;
        Transform X;
        ModelTransform(At(Which, T), &X);
        Ok = Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, T, &X);
    }
    Ok = Ok && Motion_AddPath(Mo, P, Bone, nullptr);
    Path_Destroy(&P);
    return Ok;
}

Motion *MakeMotion(const BoneInfo *Bones)
{
    Motion *M  = Motion_Create(1);
    int     Ok = M && Motion_SetName(M, "logo");

    for (int K = 0; Ok && K < 8; K++)
        Ok = AddPath(M, Bones[BONE_GEAR + K].Name, GearMove, K, 32);
    Ok = Ok && AddPath(M, "L_CYL02", PistonMove, 0, 64) && AddPath(M, "R_CYL02", PistonMove, 1, 64) &&
         AddPath(M, "LANTERNB", LanternMove, 0, 16) && AddPath(M, "FLAME", FlameMove, 0, 96);
    if (!Ok)
        Motion_Destroy(&M);
    return M;
}

} // namespace

ActorDef *LogoGen_MakeActor(void)
{
    BoneInfo  Bones[BONE_COUNT];
    ActorDef *Def = ActorDef_Create();
    Body     *B;
    Motion   *M;

    DescribeBones(Bones);
    B = Def ? MakeBody(Bones) : nullptr;
    if (!B || !ActorDef_SetBody(Def, B)) {
        Body_Destroy(&B);
        ActorDef_Destroy(&Def);
        return nullptr;
    }
    M = MakeMotion(Bones);
    if (!M || !ActorDef_AddMotion(Def, M, nullptr)) {
        Motion_Destroy(&M);
        ActorDef_Destroy(&Def);
    }
    return Def;
}
