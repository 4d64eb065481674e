/*
 * ActorGen.cpp - building the example figure, its motions and test bodies.
 */
#include "ActorGen.h"

#include "Actor/Path.h"
#include "VFile/VFile.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Builds a jointed example figure, its motions and an actor from a recipe, plus grid bodies for
// measurements and an in-memory serialisation. A FigureRecipe starts from these defaults (1.8 m
// tall, checker cloth, walk and wave on), and FigureRecipe_Parse then overrides any keys it reads.
// ActorGen_MakeFigureActor drives the build: ActorGen_MakeFigure adds the materials (the cloth one
// carries a bitmap from ActorGen_MakeBitmap) and then one bone and one ActorGen_AddBox box per row
// of FigureBones. The walk and wave builders fill Motions with SwingPath keyframes addressed by
// the same bone names. ActorGen_WriteToMemory then turns the finished ActorDef into bytes.
void FigureRecipe_Default(FigureRecipe *R)
{
    const float Skin[3] = { 230, 180, 140 }, Cloth[3] = { 40, 80, 200 }, Trousers[3] = { 60, 60, 70 };

    memset(R, 0, sizeof(*R));
    R->Height = 1.8f;
    memcpy(R->Skin, Skin, sizeof(Skin));
    memcpy(R->Cloth, Cloth, sizeof(Cloth));
    memcpy(R->Trousers, Trousers, sizeof(Trousers));
    R->Checker = 1;
    R->Walk    = 1;
    R->Wave    = 1;
}

static int ParseColour(const char *Values, float Out[3])
{
    // Succeeds only when all three numbers parse; on a partial match the components already read
    // stay written into Out.
    return sscanf(Values, "%f %f %f", &Out[0], &Out[1], &Out[2]) == 3;
}

static int ParseLine(FigureRecipe *R, const char *Line)
{
    char        Key[32];
    int         Used = 0;
    const char *Values;

    // The leading space skips indentation, %31s keeps the key within Key's 32 bytes, and %n
    // records the offset past the following whitespace. A blank line makes sscanf return EOF
    // rather than 1, so blank lines and lines whose key starts with '#' are both accepted without
    // change.
    if (sscanf(Line, " %31s %n", Key, &Used) != 1 || Key[0] == '#')
        return 1;
    Values = Line + Used;
    if (strcmp(Key, "height") == 0)
        return sscanf(Values, "%f", &R->Height) == 1 && R->Height > 0.0f;
    if (strcmp(Key, "skin") == 0)
        return ParseColour(Values, R->Skin);
    if (strcmp(Key, "cloth") == 0)
        return ParseColour(Values, R->Cloth);
    if (strcmp(Key, "trousers") == 0)
        return ParseColour(Values, R->Trousers);
    if (strcmp(Key, "pattern") == 0) {
        // Only the first seven characters are compared, so "checkerboard" also counts as checker.
        // Any other word sets Checker to 0, and the line fails unless that word begins with
        // "stripes".
        R->Checker = strncmp(Values, "checker", 7) == 0;
        return R->Checker || strncmp(Values, "stripes", 7) == 0;
    }
    if (strcmp(Key, "motions") == 0) {
        // Each motion is switched on by a substring search, so the list replaces the defaults:
        // "motions walk" turns wave off, and an empty list turns both off.
        R->Walk = strstr(Values, "walk") != nullptr;
        R->Wave = strstr(Values, "wave") != nullptr;
        return 1;
    }
    // Any unrecognised key fails the whole recipe.
    return 0;
}

// Walks the text one line at a time. Fields set by lines before a failing line stay set. A null
// Text is accepted and leaves R unchanged.
int FigureRecipe_Parse(FigureRecipe *R, const char *Text)
{
    while (Text && *Text) {
        char        Line[256];
        const char *End    = strchr(Text, '\n');
        size_t      Length = End ? (size_t)(End - Text) : strlen(Text);
        // A line of 256 bytes or more does not fit Line with its terminator, so it fails the parse
        // instead of being cut short.
        if (Length >= sizeof(Line))
            return 0;
        memcpy(Line, Text, Length);
        Line[Length] = 0;
        if (!ParseLine(R, Line))
            return 0;
        // After a last line with no newline, Text becomes nullptr; after a trailing newline it
        // points at the terminator. Either way the loop ends.
        Text = End ? End + 1 : nullptr;
    }
    return 1;
}

Bitmap *ActorGen_MakeBitmap(int32_t Size, int32_t Cells, const float A[3], const float B[3], int Stripes)
{
    Bitmap    *Bmp = Bitmap_Create(Size, Size, 1, PIXFMT_24BIT_RGB);
    Bitmap    *View;
    BitmapInfo Info;

    if (!Bmp || !Bitmap_WriteLock(Bmp, &View, 0, 0)) {
        Bitmap_Destroy(&Bmp);
        return nullptr;
    }
    Bitmap_GetInfo(View, &Info, nullptr);
    uint8_t *Bits = (uint8_t *)Bitmap_GetBits(View);
    for (int32_t Y = 0; Y < Size; Y++)
        for (int32_t X = 0; X < Size; X++) {
            // Maps a pixel to its cell. With Size 32 and Cells 4, pixel X = 13 gives 13 * 4 / 32 =
            // 1, the second column of cells.
            int32_t      CX = X * Cells / Size, CY = Y * Cells / Size;
            // Stripes look only at the row's parity, which gives horizontal bands; the checker
            // pattern uses the parity of CX + CY.
            int          First = Stripes ? (CY & 1) == 0 : ((CX + CY) & 1) == 0;
            const float *C     = First ? A : B;
            // Here Stride is multiplied as a count of pixels, each pixel being three bytes.
            uint8_t     *P     = Bits + ((size_t)Y * Info.Stride + X) * 3;
            for (int K = 0; K < 3; K++)
                P[K] = (uint8_t)C[K];
        }
    Bitmap_Unlock(View, 1);
    return Bmp;
}

static void Corner(BodyCorner *C, int32_t Bone, float X, float Y, float Z, const Vec3 *N, float U, float V)
{
    Vec3_Set(&C->Position, X, Y, Z);
    C->Normal = *N;
    C->U      = U;
    C->V      = V;
    C->Bone   = Bone;
}

int ActorGen_AddBox(Body *B, int32_t Bone, const Vec3 *Min, const Vec3 *Max, int32_t Material)
{
    const float Lo[3] = { Min->X, Min->Y, Min->Z }, Hi[3] = { Max->X, Max->Y, Max->Z };

    /* Each face: the axis it faces along and its sign. */
    for (int Axis = 0; Axis < 3; Axis++)
        for (int Side = 0; Side < 2; Side++) {
            // U and V are the other two axes in cyclic order; for Axis 0 (X) they are Y and Z.
            int   U = (Axis + 1) % 3, V = (Axis + 2) % 3;
            float P[4][3];
            Vec3  N = { 0, 0, 0 };
            (&N.X)[Axis] = Side ? 1.0f : -1.0f;
            for (int K = 0; K < 4; K++) {
                // K runs the corners (0,0), (1,0), (1,1), (0,1) in (U,V). On the negative side the
                // U choice is flipped, which mirrors the quad and reverses its winding so it faces
                // outward.
                int KU = K == 1 || K == 2, KV = K >= 2;
                /* Counter-clockwise seen from outside. */
                if (!Side)
                    KU = !KU;
                P[K][Axis] = Side ? Hi[Axis] : Lo[Axis];
                P[K][U]    = KU ? Hi[U] : Lo[U];
                P[K][V]    = KV ? Hi[V] : Lo[V];
            }
            BodyCorner C[4];
            // Texture coordinates use the unflipped K, so every face spans the whole 0..1 square.
            for (int K = 0; K < 4; K++)
                Corner(&C[K], Bone, P[K][0], P[K][1], P[K][2], &N, (K == 1 || K == 2) ? 1.0f : 0.0f,
                       K >= 2 ? 1.0f : 0.0f);
            // Splits the quad along the diagonal from corner 0 to corner 2. A failure returns at
            // once, and faces added before it stay in B.
            if (!Body_AddFace(B, &C[0], &C[1], &C[2], Material) || !Body_AddFace(B, &C[0], &C[2], &C[3], Material))
                return 0;
        }
    return 1;
}

/* The figure's bones: name, parent, attachment offset and box, in units of
   the figure's height, and the material. */
typedef struct FigureBone {
    const char *Name;
    // Index of the parent row in FigureBones, or -1 for the root. Each parent comes earlier in the
    // table than its children, so it is added first.
    int32_t     Parent;
    // Where the bone attaches, relative to its parent; the box's Min and Max are relative to the
    // bone itself.
    float       Offset[3];
    float       Min[3], Max[3];
    // These indices follow the order in which AddFigureMaterials adds the materials.
    int32_t     Material;       /* 0 skin, 1 cloth, 2 trousers */
} FigureBone;

// Every value is multiplied by the recipe height. The legs reach the ground: 0.53 - 0.03 - 0.25 -
// 0.25 = 0, so the bottom of each shin box sits at height zero. The names must match those passed
// to AddSwing.
static const FigureBone FigureBones[ACTORGEN_FIGURE_BONES] = {
    { "pelvis", -1, { 0.0f, 0.53f, 0.0f }, { -0.10f, -0.03f, -0.06f }, { 0.10f, 0.05f, 0.06f }, 2 },
    { "spine", 0, { 0.0f, 0.05f, 0.0f }, { -0.11f, 0.0f, -0.06f }, { 0.11f, 0.30f, 0.06f }, 1 },
    { "head", 1, { 0.0f, 0.31f, 0.0f }, { -0.06f, 0.0f, -0.06f }, { 0.06f, 0.12f, 0.06f }, 0 },
    { "arm_l", 1, { 0.14f, 0.28f, 0.0f }, { -0.03f, -0.17f, -0.03f }, { 0.03f, 0.0f, 0.03f }, 1 },
    { "forearm_l", 3, { 0.0f, -0.17f, 0.0f }, { -0.025f, -0.16f, -0.025f }, { 0.025f, 0.0f, 0.025f }, 0 },
    { "arm_r", 1, { -0.14f, 0.28f, 0.0f }, { -0.03f, -0.17f, -0.03f }, { 0.03f, 0.0f, 0.03f }, 1 },
    { "forearm_r", 5, { 0.0f, -0.17f, 0.0f }, { -0.025f, -0.16f, -0.025f }, { 0.025f, 0.0f, 0.025f }, 0 },
    { "thigh_l", 0, { 0.06f, -0.03f, 0.0f }, { -0.04f, -0.25f, -0.04f }, { 0.04f, 0.0f, 0.04f }, 2 },
    { "shin_l", 7, { 0.0f, -0.25f, 0.0f }, { -0.035f, -0.25f, -0.035f }, { 0.035f, 0.0f, 0.035f }, 2 },
    { "thigh_r", 0, { -0.06f, -0.03f, 0.0f }, { -0.04f, -0.25f, -0.04f }, { 0.04f, 0.0f, 0.04f }, 2 },
    { "shin_r", 9, { 0.0f, -0.25f, 0.0f }, { -0.035f, -0.25f, -0.035f }, { 0.035f, 0.0f, 0.035f }, 2 },
};

static int AddFigureMaterials(Body *B, const FigureRecipe *R)
{
    const float White[3] = { 255, 255, 255 };
    // A 32 x 32 bitmap of 4 x 4 cells in cloth colour and white; stripes when Checker is 0.
    Bitmap     *Cloth    = ActorGen_MakeBitmap(32, 4, R->Cloth, White, !R->Checker);
    // The cloth material is white so that its bitmap's colours show as drawn; skin and trousers
    // are flat colours with no bitmap.
    int         Ok       = Cloth && Body_AddMaterial(B, "skin", nullptr, R->Skin[0], R->Skin[1], R->Skin[2], nullptr) &&
              Body_AddMaterial(B, "cloth", Cloth, 255, 255, 255, nullptr) &&
              Body_AddMaterial(B, "trousers", nullptr, R->Trousers[0], R->Trousers[1], R->Trousers[2], nullptr);

    // The local bitmap is destroyed whether or not adding the materials succeeded.
    Bitmap_Destroy(&Cloth);
    return Ok;
}

Body *ActorGen_MakeFigure(const FigureRecipe *R)
{
    Body *B = Body_Create();
    float H = R->Height;

    if (!B || !AddFigureMaterials(B, R)) {
        Body_Destroy(&B);
        return nullptr;
    }
    for (int32_t I = 0; I < ACTORGEN_FIGURE_BONES; I++) {
        const FigureBone *F = &FigureBones[I];
        Transform         X;
        // For a height of 1.8, the pelvis attaches at 0.53 * 1.8 = 0.954 m.
        Vec3              Min = { F->Min[0] * H, F->Min[1] * H, F->Min[2] * H };
        Vec3              Max = { F->Max[0] * H, F->Max[1] * H, F->Max[2] * H };
        Transform_SetTranslation(&X, F->Offset[0] * H, F->Offset[1] * H, F->Offset[2] * H);
        // The box's corners take I, the bone's position in the table, as their bone.
        if (!Body_AddBone(B, F->Parent, F->Name, &X, nullptr) || !ActorGen_AddBox(B, I, &Min, &Max, F->Material)) {
            Body_Destroy(&B);
            return nullptr;
        }
    }
    return B;
}

/* A path turning about Axis (0 X, 2 Z) by Base + Swing x sin(2 pi (t + Phase)),
   keyed every eighth of a second over one second; Lift moves it up and down. */
static Path *SwingPath(int Axis, float Base, float Swing, float Phase, float Lift)
{
    Path *P = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 1);

    // Nine keys at T = 0, 1/8, ..., 1. A failed insert destroys P, and that ends the loop, so no
    // later keys are added.
    for (int K = 0; P && K <= 8; K++) {
        float     T     = (float)K / 8.0f;
        // Example: thigh_l (Base 0, Swing 0.5, Phase 0) at T = 0.25 gives 0.5 * sin(pi/2) = 0.5
        // rad. The keys at 0 and 1 are equal, so a looped second has no jump.
        float     Angle = Base + Swing * sinf(6.2831853f * (T + Phase));
        Transform X;
        if (Axis == 0)
            Transform_SetXRotation(&X, Angle);
        else
            Transform_SetZRotation(&X, Angle);
        // |sin| peaks twice a second, at T = 0.25 and 0.75, which is one bob per step.
        X.T.Y = Lift * fabsf(sinf(6.2831853f * T));
        if (!Path_InsertKeyframe(P, PATH_ROTATION | PATH_TRANSLATION, T, &X))
            Path_Destroy(&P);
    }
    return P;
}

static int AddSwing(Motion *M, const char *Bone, int Axis, float Base, float Swing, float Phase, float Lift)
{
    Path *P  = SwingPath(Axis, Base, Swing, Phase, Lift);
    // The path is destroyed after adding, whether or not adding succeeded.
    int   Ok = P && Motion_AddPath(M, P, Bone, nullptr);

    Path_Destroy(&P);
    return Ok;
}

Motion *ActorGen_MakeWalk(const FigureRecipe *R)
{
    Motion *M  = Motion_Create(1);
    // The two legs are half a cycle apart, and each shin lags its thigh by a quarter cycle around
    // a 0.3 rad bend, so the knee bends through 0..0.6 rad. Each arm is opposite its own leg. The
    // pelvis only lifts, by 0.02 * 1.8 = 0.036 m at the default height.
    int     Ok = M && Motion_SetName(M, "walk") && AddSwing(M, "pelvis", 0, 0.0f, 0.0f, 0.0f, 0.02f * R->Height) &&
             AddSwing(M, "thigh_l", 0, 0.0f, 0.5f, 0.0f, 0.0f) && AddSwing(M, "shin_l", 0, 0.3f, 0.3f, 0.25f, 0.0f) &&
             AddSwing(M, "thigh_r", 0, 0.0f, 0.5f, 0.5f, 0.0f) && AddSwing(M, "shin_r", 0, 0.3f, 0.3f, 0.75f, 0.0f) &&
             AddSwing(M, "arm_l", 0, 0.0f, 0.4f, 0.5f, 0.0f) && AddSwing(M, "arm_r", 0, 0.0f, 0.4f, 0.0f, 0.0f) &&
             Motion_InsertEvent(M, 0.0f, "step_left") && Motion_InsertEvent(M, 0.5f, "step_right");

    if (!Ok)
        Motion_Destroy(&M);
    return M;
}

Motion *ActorGen_MakeWave(void)
{
    Motion *M  = Motion_Create(1);
    // arm_r is held at a constant -2.6 rad about Z (Swing 0), while forearm_r swings ±0.4 rad once
    // a second.
    int     Ok = M && Motion_SetName(M, "wave") && AddSwing(M, "arm_r", 2, -2.6f, 0.0f, 0.0f, 0.0f) &&
             AddSwing(M, "forearm_r", 2, 0.0f, 0.4f, 0.0f, 0.0f) && Motion_InsertEvent(M, 0.5f, "wave");

    if (!Ok)
        Motion_Destroy(&M);
    return M;
}

static int AddMotion(ActorDef *Def, Motion *M)
{
    // A null M counts as a failure. A motion that is not added is destroyed here, so callers never
    // clean it up.
    if (M && ActorDef_AddMotion(Def, M, nullptr))
        return 1;
    Motion_Destroy(&M);
    return 0;
}

ActorDef *ActorGen_MakeFigureActor(const FigureRecipe *R)
{
    ActorDef *Def = ActorDef_Create();
    // The body is only built when the definition exists; a failure of either, or of SetBody,
    // destroys both.
    Body     *B   = Def ? ActorGen_MakeFigure(R) : nullptr;

    if (!B || !ActorDef_SetBody(Def, B)) {
        Body_Destroy(&B);
        ActorDef_Destroy(&Def);
        return nullptr;
    }
    // Walk is added before wave, and a flag that is 0 skips its motion. A failed build or add
    // destroys the whole definition.
    if ((R->Walk && !AddMotion(Def, ActorGen_MakeWalk(R))) || (R->Wave && !AddMotion(Def, ActorGen_MakeWave())))
        ActorDef_Destroy(&Def);
    return Def;
}

Body *ActorGen_MakeGrid(int32_t Triangles, int32_t Bones)
{
    Body   *B       = Body_Create();
    // An odd count rounds down: Triangles 7 gives 3 quads, which is 6 triangles.
    int32_t Quads   = Triangles / 2;
    int32_t Columns = 16;
    Vec3    Up      = { 0.0f, 1.0f, 0.0f };

    if (!B || !Body_AddMaterial(B, "grid", nullptr, 200, 200, 200, nullptr)) {
        Body_Destroy(&B);
        return nullptr;
    }
    for (int32_t Bone = 0; Bone < Bones; Bone++) {
        Transform X;
        Transform_SetTranslation(&X, 0.0f, 0.1f, 0.0f);
        // Chains the bones: each bone's parent is the one before it (the first has -1), each 0.1
        // higher.
        if (!Body_AddBone(B, Bone - 1, nullptr, &X, nullptr)) {
            Body_Destroy(&B);
            return nullptr;
        }
    }
    for (int32_t Q = 0; Q < Quads; Q++) {
        /* Bones take turns, so vertices arrive out of bone order. */
        int32_t    Bone = Q % Bones, Local = Q / Bones;
        // Local positions run 16 to a row at 1 cm spacing.
        float      X = (float)(Local % Columns) * 0.01f, Z = (float)(Local / Columns) * 0.01f;
        BodyCorner C[4];
        /* Texture coordinates follow the position, so quads share corners. */
        Corner(&C[0], Bone, X, 0, Z, &Up, X, Z);
        Corner(&C[1], Bone, X + 0.01f, 0, Z, &Up, X + 0.01f, Z);
        Corner(&C[2], Bone, X + 0.01f, 0, Z + 0.01f, &Up, X + 0.01f, Z + 0.01f);
        Corner(&C[3], Bone, X, 0, Z + 0.01f, &Up, X, Z + 0.01f);
        // Two triangles per quad, split along the diagonal from corner 0 to corner 2.
        if (!Body_AddFace(B, &C[0], &C[2], &C[1], 0) || !Body_AddFace(B, &C[0], &C[3], &C[2], 0)) {
            Body_Destroy(&B);
            return nullptr;
        }
    }
    return B;
}

uint8_t *ActorGen_WriteToMemory(ActorDef *Def, int32_t *Size)
{
    VFSMemoryContext Context = { nullptr, 0 };
    // An empty memory file is created and ActorDef_Write fills it.
    VFSFile         *File    = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Context, VFS_MODE_CREATE);
    uint8_t         *Bytes   = nullptr;
    int32_t          Length  = 0;

    if (File && ActorDef_Write(Def, File) && VFS_Size(File, &Length) && VFS_Seek(File, 0, VFS_SEEK_SET) &&
        (Bytes = (uint8_t *)malloc(Length > 0 ? (size_t)Length : 1)) && !VFS_Read(File, Bytes, Length)) {
        free(Bytes);
        Bytes = nullptr;
    }
    // The memory file is closed once opened, on success and failure alike.
    if (File)
        VFS_Close(File);
    *Size = Bytes ? Length : 0;
    return Bytes;
}
