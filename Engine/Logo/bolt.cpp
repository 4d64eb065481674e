/*
 * bolt.cpp - the logo's electric bolt: a line between two points, cut in
 * half again and again with each midpoint thrown sideways at random, less
 * at each level, drawn as a strip of gouraud quads facing the camera.
 */
#include "Engine/Logo/logo.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "Support/Random.h"
#include "World/UserPoly.h"

#include <math.h>
#include <string.h>

#define ERRORLOG_SOURCE "Engine/Logo/logo"

#define BOLT_BASE_RED       160.0f
#define BOLT_BASE_GREEN     160.0f
#define BOLT_BASE_BLUE      255.0f
#define BOLT_ALPHA          220.0f
#define BOLT_MIN_RECOVER    5
/* Six differences of two numbers of 0-32767 stay within +-196602. */
#define BOLT_JITTER_TERMS   6
#define BOLT_JITTER_SCALE   196602.0f

struct ElectricBolt {
    int32_t PointCount;
    float   Wildness;
    Vec3    Start, End;
    Vec3   *Points;             /* PointCount + 1 */
    int32_t WriteAt;
    float   BaseColor[3];
    float   CurrentColor[3];
    int32_t Dominant;
    int32_t RecoverStep;
    int32_t Width;
};

static int IsPowerOfTwo(int32_t N)
{
    return N > 0 && (N & (N - 1)) == 0;
}

ElectricBolt *ElectricBolt_Create(int32_t PointCount, int32_t Width, float Wildness)
{
    ElectricBolt *Bolt;

    if (!IsPowerOfTwo(PointCount)) {
        ERRORLOG_ADD(-1, "bolt point count is not a power of two");
        return NULL;
    }
    Bolt = (ElectricBolt *)Ram_AllocateClear(sizeof(ElectricBolt));
    if (!Bolt)
        return NULL;
    Bolt->Points = (Vec3 *)Ram_AllocateClear(((size_t)PointCount + 1) * sizeof(Vec3));
    if (!Bolt->Points) {
        Ram_Free(Bolt);
        return NULL;
    }
    const float Base[3] = { BOLT_BASE_RED, BOLT_BASE_GREEN, BOLT_BASE_BLUE };
    Bolt->PointCount = PointCount;
    Bolt->Width      = Width;
    Bolt->Wildness   = Wildness;
    ElectricBolt_SetColors(Bolt, Base, 2);
    return Bolt;
}

void ElectricBolt_Destroy(ElectricBolt *Bolt)
{
    if (!Bolt)
        return;
    Ram_Free(Bolt->Points);
    Ram_Free(Bolt);
}

void ElectricBolt_SetColors(ElectricBolt *Bolt, const float Color[3], int32_t Dominant)
{
    if (!Bolt || !Color || Dominant < 0 || Dominant > 2)
        return;
    memcpy(Bolt->BaseColor, Color, sizeof(Bolt->BaseColor));
    memcpy(Bolt->CurrentColor, Color, sizeof(Bolt->CurrentColor));
    Bolt->Dominant = Dominant;
}

/* The two weaker components dip together by a random amount and climb
   back by RecoverStep a frame; the dominant one stays, so the colour
   flashes towards it. */
static void Flicker(ElectricBolt *Bolt)
{
    int32_t I = (Bolt->Dominant + 1) % 3, J = (Bolt->Dominant + 2) % 3;
    float  *Base = Bolt->BaseColor, *Now = Bolt->CurrentColor;

    if (Now[I] != Base[I]) {
        Now[I] += (float)Bolt->RecoverStep;
        Now[J] += (float)Bolt->RecoverStep;
        if (Now[I] >= Base[I]) {
            Now[I] = Base[I];
            Now[J] = Base[J];
        }
        return;
    }
    /* a dominant component no stronger than the others leaves no room to
       recover in: the smallest step then */
    int32_t Room = (int32_t)(Base[Bolt->Dominant] - Base[I]);
    int32_t Step = Room > 0 ? Random_Next() % Room : 0;
    Bolt->RecoverStep = Step < BOLT_MIN_RECOVER ? BOLT_MIN_RECOVER : Step;
    int32_t Reach = (int32_t)Base[I];
    int32_t Drop  = Reach >= 1 ? Random_Next() % Reach : 0;
    Now[I] -= (float)Drop;
    Now[J] -= (float)Drop;
}

static float Jitter(void)
{
    int32_t Sum = 0;

    for (int K = 0; K < BOLT_JITTER_TERMS; K++) {
        int32_t A = Random_Next();
        int32_t B = Random_Next();
        Sum += A - B;
    }
    return (float)Sum / BOLT_JITTER_SCALE;
}

/* A + B halved, thrown by Wild in a random direction. */
static void Displaced(const Vec3 *A, const Vec3 *B, float Wild, Vec3 *Out)
{
    Vec3 G;

    G.X = Jitter();
    G.Y = Jitter();
    G.Z = Jitter();
    Vec3_Add(A, B, Out);
    Vec3_Scale(Out, 0.5f, Out);
    Vec3_MultiplyAdd(Out, Wild, &G, Out);
}

static void Subdivide(ElectricBolt *Bolt, const Vec3 *A, const Vec3 *B, float Wild, int32_t Levels)
{
    Vec3 C;

    if (Levels == 0) {
        Bolt->Points[Bolt->WriteAt++] = *B;
        return;
    }
    Displaced(A, B, Wild, &C);
    Subdivide(Bolt, A, &C, Wild / 2, Levels - 1);
    Subdivide(Bolt, &C, B, Wild / 2, Levels - 1);
}

void ElectricBolt_Animate(ElectricBolt *Bolt, const Vec3 *Start, const Vec3 *End)
{
    int32_t Levels = 0;

    if (!Bolt || !Start || !End)
        return;
    Bolt->Start = *Start;
    Bolt->End   = *End;
    Flicker(Bolt);
    Random_Seed((uint32_t)Random_Next());
    Bolt->Points[0]                = *Start;
    Bolt->Points[Bolt->PointCount] = *End;
    while ((1 << Levels) < Bolt->PointCount)
        Levels++;
    if (Levels == 0)
        return;
    float Wild = Bolt->Wildness * (fabsf(End->X - Start->X) + fabsf(End->Y - Start->Y) + fabsf(End->Z - Start->Z));
    Vec3  Middle;
    Displaced(Start, End, Wild, &Middle);
    Bolt->WriteAt = 1;
    Subdivide(Bolt, Start, &Middle, Wild / 2, Levels - 1);
    Subdivide(Bolt, &Middle, End, Wild / 2, Levels - 1);
}

static void Corner(UserPolyVertex *V, const Vec3 *P, float Sign, const Vec3 *Side, float U, float Tv,
                   const float Color[3])
{
    V->X = P->X + Sign * Side->X;
    V->Y = P->Y + Sign * Side->Y;
    V->Z = P->Z + Sign * Side->Z;
    V->U = U;
    V->V = Tv;
    V->R = Color[0];
    V->G = Color[1];
    V->B = Color[2];
    V->A = BOLT_ALPHA;
}

void ElectricBolt_Render(World *W, ElectricBolt *Bolt, const Transform *CameraXForm)
{
    Vec3 View, Along, Side;

    if (!W || !Bolt || !CameraXForm)
        return;
    /* across the line as the camera sees it: the view direction is the
       camera's -Z axis, the third column of its rotation negated */
    Vec3_Set(&View, -CameraXForm->M[0][2], -CameraXForm->M[1][2], -CameraXForm->M[2][2]);
    Vec3_Subtract(&Bolt->Start, &Bolt->End, &Along);
    Vec3_Cross(&View, &Along, &Side);
    Vec3_Normalize(&Side);
    Vec3_Scale(&Side, (float)Bolt->Width / 2, &Side);
    for (int32_t I = 0; I < Bolt->PointCount; I++) {
        const Vec3    *P = &Bolt->Points[I], *Q = &Bolt->Points[I + 1];
        UserPolyVertex Quad[4];
        Corner(&Quad[0], P, -1, &Side, 0, 0, Bolt->CurrentColor);
        Corner(&Quad[1], Q, -1, &Side, 0, 1, Bolt->CurrentColor);
        Corner(&Quad[2], Q, 1, &Side, 1, 1, Bolt->CurrentColor);
        Corner(&Quad[3], P, 1, &Side, 1, 0, Bolt->CurrentColor);
        UserPoly_AddOnce(W, Quad, 4, NULL, USERPOLY_GOURAUD, USERPOLY_FLAG_NO_HIDE, 1.0f);
    }
}

const Vec3 *ElectricBolt_GetPoints(const ElectricBolt *Bolt, int32_t *Count)
{
    if (Count)
        *Count = Bolt ? Bolt->PointCount + 1 : 0;
    return Bolt ? Bolt->Points : NULL;
}

void ElectricBolt_GetColor(const ElectricBolt *Bolt, float Color[3])
{
    if (Bolt && Color)
        memcpy(Color, Bolt->CurrentColor, sizeof(Bolt->CurrentColor));
}
