/*
 * Bodies: building face by face (vertex reuse, the bone and material
 * orders), materials, the "BOD^" geometry byte for byte, round trips,
 * damaged files and allocation failures.
 */
#include "Actor/Body.h"
#include "ActorGen.h"
#include "ActorTestSupport.h"

#include <gtest/gtest.h>
#include <math.h>
#include <random>
#include <string.h>
#include <vector>

namespace {

struct BodyDeleter {
    // Body_Destroy takes the address of the pointer, so the deleter passes its own copy.
    void operator()(Body *B) const { Body_Destroy(&B); }
};
typedef std::unique_ptr<Body, BodyDeleter> BodyPtr;

BodyCorner MakeCorner(float X, float Y, float Z, int32_t Bone, float U = 0, float V = 0)
{
    BodyCorner C;
    Vec3_Set(&C.Position, X, Y, Z);
    // (0, 0, 2) is deliberately not unit length.
    Vec3_Set(&C.Normal, 0, 0, 2);     /* normalised by the body */
    C.U    = U;
    C.V    = V;
    C.Bone = Bone;
    return C;
}

BodyPtr BodyWithBones(int Bones, int Materials = 1)
{
    BodyPtr B(Body_Create());
    for (int I = 0; I < Bones; I++)
        EXPECT_EQ(Body_AddBone(B.get(), I - 1, ("b" + std::to_string(I)).c_str(), nullptr, nullptr), 1);
    for (int I = 0; I < Materials; I++)
        EXPECT_EQ(Body_AddMaterial(B.get(), ("m" + std::to_string(I)).c_str(), nullptr, 1, 2, 3, nullptr), 1);
    return B;
}

Bytes WriteBody(Body *B)
{
    // The write counts as successful only when Body_Write returns 1.
    return WriteToMemory([&](VFSFile *F) { return Body_Write(B, F) == 1; });
}

Body *ReadBody(const Bytes &Data)
{
    return ReadFromMemory(Body_Read, Data);
}

Bytes Geometry(const Bytes &BodyFile)
{
    // A body file without a "Geometry" entry fails the calling test and yields whatever
    // PackedEntry returned.
    bool  Found = false;
    Bytes G     = PackedEntry(BodyFile, "Geometry", &Found);
    EXPECT_TRUE(Found);
    return G;
}

/* A body file with this geometry and an empty "Bitmaps" directory. */
Bytes BodyFileWith(const Bytes &Geometry)
{
    return BuildPacked({ { "Geometry", Geometry }, { "Bitmaps\\", Bytes() } });
}

/* The corner positions of every face of level 0, as the body resolves them. */
std::vector<float> FacePositions(Body *B)
{
    // Each corner gives five floats: position, bone and material, looked up through the face's
    // indices. The list therefore stays the same when vertices are renumbered, as long as every
    // face still points at the same corners.
    int32_t             NV, NF;
    const BodyVertex   *V = Body_GetVertices(B, &NV);
    const BodyFace     *F = Body_GetFaces(B, 0, &NF);
    std::vector<float>  Out;
    for (int32_t I = 0; I < NF; I++)
        for (int K = 0; K < 3; K++) {
            const BodyVertex &Vx = V[F[I].Vertex[K]];
            Out.insert(Out.end(), { Vx.Position.X, Vx.Position.Y, Vx.Position.Z, (float)Vx.Bone,
                                    (float)F[I].Material });
        }
    return Out;
}

TEST(Body, EmptyBodyWritesTheSeventyTwoByteGeometry)
{
    BodyPtr B(Body_Create());
    Bytes   File = WriteBody(B.get());
    Bytes   G    = Geometry(File);
    Bytes   Block = Concat({ AsBytes("SBKB"), Word(0), Word(0) });
    // 4 tag + 4 version + 24 box + three 2-byte counts + a 12-byte empty name block + 2 + another
    // block + level count 1 + face count 0 = 72 bytes.
    Bytes   Expected = Concat({ AsBytes("BOD^"), Word(241), Bytes(24, 0), Bytes(2, 0), Bytes(2, 0), Bytes(2, 0), Block,
                                Bytes(2, 0), Block, Word(1), Word(0) });
    ASSERT_EQ(G.size(), 72u);
    EXPECT_EQ(G, Expected);
    EXPECT_TRUE(PackedHasDirectory(File, "Bitmaps"));
    BodyPtr Back(ReadBody(File));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Body_GetLevelCount(Back.get()), 1);
    // Reading the file and writing it again must give the very same bytes.
    EXPECT_EQ(WriteBody(Back.get()), File);
}

Bytes F32(float Value)
{
    // The float's bytes are copied in host order, as S16 does with its 16-bit value.
    Bytes Out(4);
    memcpy(Out.data(), &Value, 4);
    return Out;
}

Bytes S16(int16_t Value)
{
    Bytes Out(2);
    memcpy(Out.data(), &Value, 2);
    return Out;
}

Bytes Floats(std::initializer_list<float> Values)
{
    Bytes Out;
    for (float V : Values)
        Out = Concat({ Out, F32(V) });
    return Out;
}

/* One triangle on one bone, two materials (the second with a bitmap),
   every record laid out by hand. */
TEST(Body, OneTriangleGeometryByteForByte)
{
    BodyPtr   B(Body_Create());
    Transform Att;
    Transform_SetTranslation(&Att, 1, 2, 3);
    ASSERT_EQ(Body_AddBone(B.get(), -1, "root", &Att, nullptr), 1);
    const float Red[3] = { 255, 0, 0 }, Blue[3] = { 0, 0, 255 };
    Bitmap     *Bmp    = ActorGen_MakeBitmap(8, 2, Red, Blue, 0);
    ASSERT_EQ(Body_AddMaterial(B.get(), "skin", nullptr, 10, 20, 30, nullptr), 1);
    ASSERT_EQ(Body_AddMaterial(B.get(), "cloth", Bmp, 40, 50, 60, nullptr), 1);
    Bitmap_Destroy(&Bmp);
    BodyCorner C0 = MakeCorner(0, 0, 0, 0, 0, 0), C1 = MakeCorner(1, 0, 0, 0, 1, 0), C2 = MakeCorner(0, 1, 0, 0, 0, 1);
    ASSERT_EQ(Body_AddFace(B.get(), &C0, &C1, &C2, 1), 1);
    Bytes File = WriteBody(B.get());

    // After each vertex or normal come the two bytes 1, 0 and then bone 0 as 16 bits.
    Bytes InUseBone0 = Concat({ Bytes{ 1, 0 }, S16(0) });
    // Each vertex is x, y, z, u, v, and the normal (0, 0, 2) is stored as (0, 0, 1). A name block
    // holds a count, a size, word offsets and then the NUL-ended names. Its size counts the
    // offsets as well: for "root", 4 + 5 = 9 at offset 4. For two materials, 8 + 5 + 6 = 19, with
    // offsets 8 and 13. Each material record starts with 0 or 1 for whether it has a bitmap. The
    // face holds vertices 0, 1, 2, normals 0, 0, 0 and material 1.
    Bytes Expected   = Concat({
        AsBytes("BOD^"), Word(241), Bytes(24, 0),                                 /* overall box: not yet set */
        S16(3),                                                                   /* vertices */
        Floats({ 0, 0, 0, 0, 0 }), InUseBone0, Floats({ 1, 0, 0, 1, 0 }), InUseBone0, Floats({ 0, 1, 0, 0, 1 }),
        InUseBone0,
        S16(1), Floats({ 0, 0, 1 }), InUseBone0,                                  /* one normal, unit length */
        S16(1), Floats({ 0, 0, 0, 1, 1, 0 }),                                     /* bone: its box */
        Floats({ 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3 }), S16(-1), S16(0),          /* attachment, parent */
        AsBytes("SBKB"), Word(1), Word(9), Word(4), Bytes{ 'r', 'o', 'o', 't', 0 },
        S16(2), Word(0), Floats({ 10, 20, 30 }), Word(1), Floats({ 40, 50, 60 }), /* materials */
        AsBytes("SBKB"), Word(2), Word(19), Word(8), Word(13), Bytes{ 's', 'k', 'i', 'n', 0 },
        Bytes{ 'c', 'l', 'o', 't', 'h', 0 },
        Word(1), Word(1), S16(0), S16(1), S16(2), S16(0), S16(0), S16(0), S16(1), /* one level, one face */
    });
    EXPECT_EQ(Geometry(File), Expected);
    bool Found = true;
    // Bitmap entries are named by material index, so only material 1's entry exists.
    PackedEntry(File, "Bitmaps\\0", &Found);
    EXPECT_FALSE(Found) << "no file for a material without a bitmap";
    Bytes Picture = PackedEntry(File, "Bitmaps\\1", &Found);
    ASSERT_TRUE(Found);
    EXPECT_EQ(Bytes(Picture.begin(), Picture.begin() + 4), AsBytes("LnBm"));
    BodyPtr Back(ReadBody(File));
    ASSERT_NE(Back, nullptr);
    EXPECT_EQ(Geometry(WriteBody(Back.get())), Expected);
}

TEST(Body, SameTriangleTwiceReusesVerticesAndNormals)
{
    BodyPtr    B = BodyWithBones(1);
    BodyCorner C[3] = { MakeCorner(0, 0, 0, 0), MakeCorner(1, 0, 0, 0, 1), MakeCorner(0, 1, 0, 0, 0, 1) };
    // Near moves by 0.0009 in X and U. That is within 0.001 of the first face's corner, so the
    // second face reuses vertex 1 and adds no vertex.
    BodyCorner Near = C[1];
    Near.Position.X += 0.0009f;
    Near.U -= 0.0009f;
    ASSERT_EQ(Body_AddFace(B.get(), &C[0], &C[1], &C[2], 0), 1);
    ASSERT_EQ(Body_AddFace(B.get(), &C[0], &Near, &C[2], 0), 1);
    int32_t Vertices, Faces, Normals;
    ASSERT_EQ(Body_GetGeometryStats(B.get(), 0, &Vertices, &Faces, &Normals), 1);
    EXPECT_EQ(Vertices, 3);
    EXPECT_EQ(Faces, 2);
    EXPECT_EQ(Normals, 1);
    int32_t           N;
    const BodyNormal *Nm = Body_GetNormals(B.get(), &N);
    ExpectVecNear(Nm[0].Normal, 0, 0, 1);
    /* Just beyond the tolerance is a vertex of its own. */
    Near.Position.X = 1.0f + 0.0012f;
    ASSERT_EQ(Body_AddFace(B.get(), &C[0], &Near, &C[2], 0), 1);
    Body_GetGeometryStats(B.get(), 0, &Vertices, &Faces, &Normals);
    EXPECT_EQ(Vertices, 4);
}

TEST(Body, SamePositionOnTwoBonesGivesTwoVertices)
{
    BodyPtr    B = BodyWithBones(2);
    // C0 and C1 share a position but lie on bones 0 and 1, so they stay apart. Normals split by
    // bone the same way: one (0, 0, 1) per bone makes 2.
    BodyCorner C0 = MakeCorner(0, 0, 0, 0), C1 = MakeCorner(0, 0, 0, 1), C2 = MakeCorner(1, 0, 0, 0);
    ASSERT_EQ(Body_AddFace(B.get(), &C0, &C1, &C2, 0), 1);
    int32_t Vertices, Normals;
    Body_GetGeometryStats(B.get(), 0, &Vertices, nullptr, &Normals);
    EXPECT_EQ(Vertices, 3);
    EXPECT_EQ(Normals, 2);
    Vec3 Min, Max;
    // Bone 1 has only the origin, so its box is that single point.
    ASSERT_EQ(Body_GetBoneBoundingBox(B.get(), 1, &Min, &Max), 1);
    ExpectVecNear(Min, 0, 0, 0);
    ExpectVecNear(Max, 0, 0, 0);
    ASSERT_EQ(Body_GetBoneBoundingBox(B.get(), 0, &Min, &Max), 1);
    ExpectVecNear(Max, 1, 0, 0);
}

TEST(Body, FacesEndOrderedByMaterial)
{
    BodyPtr B = BodyWithBones(1, 3);
    // Faces are added with materials 2, 0, 1, and each face's first corner X equals its material,
    // which tells the faces apart after sorting.
    for (int32_t Material : { 2, 0, 1 }) {
        BodyCorner C0 = MakeCorner((float)Material, 0, 0, 0), C1 = MakeCorner(0, 5, 0, 0), C2 = MakeCorner(0, 0, 5, 0);
        ASSERT_EQ(Body_AddFace(B.get(), &C0, &C1, &C2, Material), 1);
    }
    int32_t         N;
    const BodyFace *F = Body_GetFaces(B.get(), 0, &N);
    ASSERT_EQ(N, 3);
    int32_t           NV;
    const BodyVertex *V = Body_GetVertices(B.get(), &NV);
    for (int32_t I = 0; I < 3; I++) {
        EXPECT_EQ(F[I].Material, I);
        EXPECT_EQ(V[F[I].Vertex[0]].Position.X, (float)I) << "the face keeps its own corners";
    }
}

TEST(Body, VertexOfAnEarlierBoneMovesInFrontAndFacesAreRenumbered)
{
    BodyPtr    B = BodyWithBones(4);
    BodyCorner A0 = MakeCorner(0, 0, 0, 3), A1 = MakeCorner(1, 0, 0, 3), A2 = MakeCorner(0, 1, 0, 3);
    ASSERT_EQ(Body_AddFace(B.get(), &A0, &A1, &A2, 0), 1);
    std::vector<float> Before = FacePositions(B.get());
    // The first face makes vertices 0 to 2 on bone 3. A vertex on bone 0 must move in front of
    // them, which shifts them to 1 to 3, so face 0's corners become 1, 2, 3.
    BodyCorner         B0     = MakeCorner(7, 7, 7, 0);
    ASSERT_EQ(Body_AddFace(B.get(), &B0, &A1, &A2, 0), 1);
    int32_t           NV;
    const BodyVertex *V = Body_GetVertices(B.get(), &NV);
    ASSERT_EQ(NV, 4);
    EXPECT_EQ(V[0].Bone, 0);
    ExpectVecNear(V[0].Position, 7, 7, 7);
    for (int32_t I = 1; I < 4; I++)
        EXPECT_EQ(V[I].Bone, 3);
    int32_t         NF;
    const BodyFace *F = Body_GetFaces(B.get(), 0, &NF);
    EXPECT_EQ(F[0].Vertex[0], 1);
    EXPECT_EQ(F[0].Vertex[1], 2);
    EXPECT_EQ(F[1].Vertex[0], 0);
    std::vector<float> After = FacePositions(B.get());
    EXPECT_TRUE(std::equal(Before.begin(), Before.end(), After.begin()));
}

/* The building steps done literally, one face at a time: the order the
   body must end with however it gets there. */
struct ReferenceBody {
    // Vertices, normals and faces in the order the body must hold them, built by the slow literal
    // steps below.
    std::vector<BodyVertex> Vertices;
    std::vector<BodyNormal> Normals;
    std::vector<BodyFace>   Faces;

    // Vertices are matched by bone and within 0.001 on position and UV, searching the order as it
    // stands when the face is added.
    int16_t Vertex(const BodyCorner &C)
    {
        for (size_t I = 0; I < Vertices.size(); I++) {
            const BodyVertex &V = Vertices[I];
            if (V.Bone == C.Bone && fabsf(V.Position.X - C.Position.X) <= 0.001f &&
                fabsf(V.Position.Y - C.Position.Y) <= 0.001f && fabsf(V.Position.Z - C.Position.Z) <= 0.001f &&
                fabsf(V.U - C.U) <= 0.001f && fabsf(V.V - C.V) <= 0.001f)
                return (int16_t)I;
        }
        BodyVertex V = {};
        V.Position = C.Position;
        V.U = C.U;
        V.V = C.V;
        V.InUse = 1;
        V.Bone = (int16_t)C.Bone;
        Vertices.push_back(V);
        return (int16_t)(Vertices.size() - 1);
    }
    int16_t Normal(const BodyCorner &C)
    {
        // The normal is normalised before matching, so (0, 0, 2) and (0, 0, 1) share an entry.
        // Normals are never re-sorted.
        Vec3 N = C.Normal;
        Vec3_Normalize(&N);
        for (size_t I = 0; I < Normals.size(); I++)
            if (Normals[I].Bone == C.Bone && fabsf(Normals[I].Normal.X - N.X) <= 0.001f &&
                fabsf(Normals[I].Normal.Y - N.Y) <= 0.001f && fabsf(Normals[I].Normal.Z - N.Z) <= 0.001f)
                return (int16_t)I;
        BodyNormal R = {};
        R.Normal = N;
        R.InUse = 1;
        R.Bone = (int16_t)C.Bone;
        Normals.push_back(R);
        return (int16_t)(Normals.size() - 1);
    }
    void Add(const BodyCorner C[3], int16_t Material)
    {
        BodyFace F;
        for (int K = 0; K < 3; K++)
            F.Vertex[K] = Vertex(C[K]);
        for (int K = 0; K < 3; K++)
            F.Normal[K] = Normal(C[K]);
        F.Material = Material;
        size_t Gap = Faces.size();
        Faces.push_back(F);
        // Only faces with a strictly larger material move back, so equal materials keep the order
        // they arrived in.
        while (Gap > 0 && Faces[Gap - 1].Material > Material) {
            Faces[Gap] = Faces[Gap - 1];
            Gap--;
        }
        Faces[Gap] = F;
        // A bubble sort by bone that swaps only strictly smaller bones. Vertices on the same bone
        // therefore keep their order, and every face index follows its vertex. Example: bones 3,
        // 3, 3, 0 take three swaps to become 0, 3, 3, 3; the indices 0, 1, 2, 3 then read 1, 2, 3,
        // 0.
        for (size_t Pass = 0; Pass < Vertices.size(); Pass++) {
            bool Swapped = false;
            for (size_t I = 0; I + 1 < Vertices.size(); I++)
                if (Vertices[I + 1].Bone < Vertices[I].Bone) {
                    std::swap(Vertices[I], Vertices[I + 1]);
                    for (BodyFace &Face : Faces)
                        for (int K = 0; K < 3; K++)
                            Face.Vertex[K] = Face.Vertex[K] == (int16_t)I       ? (int16_t)(I + 1)
                                             : Face.Vertex[K] == (int16_t)(I + 1) ? (int16_t)I
                                                                                 : Face.Vertex[K];
                    Swapped = true;
                }
            if (!Swapped)
                break;
        }
    }
};

TEST(Body, BuildingMatchesTheFaceByFaceSteps)
{
    // Four fixed seeds make every run the same.
    for (unsigned Seed : { 1u, 2u, 3u, 4u }) {
        std::mt19937 Random(Seed);
        BodyPtr      B = BodyWithBones(5, 4);
        ReferenceBody R;
        /* A small lattice of positions so corners are often shared. */
        auto Pick = [&]() {
            // Positions come from a 4 by 3 grid with 5 bones and U of 0 or 1. Normals are (0 or 1,
            // 1, 0), which normalise to 2 directions.
            BodyCorner C = MakeCorner((float)(Random() % 4) * 0.5f, (float)(Random() % 3), 0.0f, (int32_t)(Random() % 5),
                                      (float)(Random() % 2), 0.0f);
            Vec3_Set(&C.Normal, (float)(Random() % 2), 1.0f, 0.0f);
            return C;
        };
        for (int I = 0; I < 300; I++) {
            BodyCorner C[3] = { Pick(), Pick(), Pick() };
            int16_t    Material = (int16_t)(Random() % 4);
            R.Add(C, Material);
            ASSERT_EQ(Body_AddFace(B.get(), &C[0], &C[1], &C[2], Material), 1);
            if (I % 97 == 0) {
                /* Reading in between must not change where building ends. */
                int32_t N;
                // Faces are fetched at I = 0, 97, 194 and 291.
                Body_GetFaces(B.get(), 0, &N);
            }
        }
        int32_t NV, NN, NF;
        const BodyVertex *V = Body_GetVertices(B.get(), &NV);
        const BodyNormal *N = Body_GetNormals(B.get(), &NN);
        const BodyFace   *F = Body_GetFaces(B.get(), 0, &NF);
        ASSERT_EQ((size_t)NV, R.Vertices.size());
        ASSERT_EQ((size_t)NN, R.Normals.size());
        ASSERT_EQ((size_t)NF, R.Faces.size());
        // The arrays are compared byte for byte against the reference, with their counts checked
        // first.
        EXPECT_EQ(memcmp(V, R.Vertices.data(), (size_t)NV * sizeof(BodyVertex)), 0) << "seed " << Seed;
        EXPECT_EQ(memcmp(N, R.Normals.data(), (size_t)NN * sizeof(BodyNormal)), 0) << "seed " << Seed;
        EXPECT_EQ(memcmp(F, R.Faces.data(), (size_t)NF * sizeof(BodyFace)), 0) << "seed " << Seed;
    }
}

TEST(Body, RefusedArguments)
{
    BodyPtr B = BodyWithBones(1, 1);
    ErrorLog_Clear();
    // "m0" already exists, so the add fails and logs code -1.
    EXPECT_EQ(Body_AddMaterial(B.get(), "m0", nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(LoggedCodes(), std::vector<int32_t>{ -1 });
    EXPECT_EQ(Body_AddMaterial(B.get(), "", nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Body_AddMaterial(B.get(), nullptr, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(Body_GetMaterialCount(B.get()), 1);
    BodyCorner C = MakeCorner(0, 0, 0, 0), Bad = MakeCorner(0, 0, 0, 1);
    EXPECT_EQ(Body_AddFace(B.get(), &C, &C, &Bad, 0), 0) << "no bone 1";
    EXPECT_EQ(Body_AddFace(B.get(), &C, &C, &C, 1), 0) << "no material 1";
    EXPECT_EQ(Body_AddBone(B.get(), 5, "x", nullptr, nullptr), 0) << "a parent must come first";
    int32_t Faces;
    // None of the refused faces may have been added.
    Body_GetGeometryStats(B.get(), 0, nullptr, &Faces, nullptr);
    EXPECT_EQ(Faces, 0);
}

TEST(Body, BonesByNameAndEmptyBoxes)
{
    BodyPtr   B = BodyWithBones(3);
    int32_t   Index, Parent;
    Transform X;
    ASSERT_EQ(Body_GetBoneByName(B.get(), "b2", &Index, &X, &Parent), 1);
    EXPECT_EQ(Index, 2);
    // The parent comes from BodyWithBones' chain.
    EXPECT_EQ(Parent, 1);
    // Names are matched case-sensitively.
    EXPECT_EQ(Body_GetBoneByName(B.get(), "B2", &Index, &X, &Parent), 0);
    Vec3 Min, Max;
    // A bone with no vertices reports 0 and an inverted box of 9e9 to -9e9.
    EXPECT_EQ(Body_GetBoneBoundingBox(B.get(), 1, &Min, &Max), 0);
    EXPECT_EQ(Min.X, 9.0e9f);
    EXPECT_EQ(Max.X, -9.0e9f);
    Vec3 Lo = { -1, -2, -3 }, Hi = { 1, 2, 3 };
    // Index -1 has a box of its own, set and read like a bone's.
    ASSERT_EQ(Body_SetBoneBoundingBox(B.get(), -1, &Lo, &Hi), 1);
    ASSERT_EQ(Body_GetBoneBoundingBox(B.get(), -1, &Min, &Max), 1);
    ExpectVecNear(Max, 1, 2, 3);
    EXPECT_NE(Body_GetBoneNameChecksum(B.get()), 0u);
}

TEST(Body, MaterialBitmapsAreReferenced)
{
    const float Red[3] = { 255, 0, 0 }, Blue[3] = { 0, 0, 255 };
    Bitmap     *One    = ActorGen_MakeBitmap(8, 2, Red, Blue, 0);
    Bitmap     *Two    = ActorGen_MakeBitmap(8, 2, Blue, Red, 1);
    BodyPtr     B(Body_Create());
    ASSERT_EQ(Body_AddMaterial(B.get(), "a", One, 1, 2, 3, nullptr), 1);
    ASSERT_EQ(Body_SetMaterial(B.get(), 0, One, 4, 5, 6), 1) << "the same bitmap again";
    ASSERT_EQ(Body_SetMaterial(B.get(), 0, Two, 4, 5, 6), 1);
    Bitmap_Destroy(&One);       /* the body let go of it: this frees it */
    Bitmap *Got;
    float   R, G, Bl;
    ASSERT_EQ(Body_GetMaterial(B.get(), 0, nullptr, &Got, &R, &G, &Bl), 1);
    // The body hands back the very pointer it holds.
    EXPECT_EQ(Got, Two);
    EXPECT_EQ(Bl, 6.0f);
    Bitmap_Destroy(&Two);       /* the body still holds it */
    EXPECT_EQ(Bitmap_Width(Got), 8);
}

TEST(Body, FigureRoundTripsWithItsBitmaps)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    BodyPtr B(ActorGen_MakeFigure(&R));
    ASSERT_NE(B, nullptr);
    Bytes File = WriteBody(B.get());
    ASSERT_FALSE(File.empty());
    bool Found;
    PackedEntry(File, "Bitmaps\\1", &Found);
    EXPECT_TRUE(Found) << "the cloth material has its bitmap";
    PackedEntry(File, "Bitmaps\\0", &Found);
    EXPECT_FALSE(Found);
    BodyPtr Back(ReadBody(File));
    ASSERT_NE(Back, nullptr);
    /* A bitmap read back has four mip levels, so only its second writing
       is the same file again. */
    Bytes Again = WriteBody(Back.get());
    // The geometry alone already matches on the first rewrite.
    EXPECT_EQ(Geometry(Again), Geometry(File));
    BodyPtr Third(ReadBody(Again));
    EXPECT_EQ(WriteBody(Third.get()), Again);
    int32_t V1, V2, F1, F2;
    Body_GetGeometryStats(B.get(), 0, &V1, &F1, nullptr);
    Body_GetGeometryStats(Back.get(), 0, &V2, &F2, nullptr);
    EXPECT_EQ(V1, V2);
    // The default figure has 11 * 12 = 132 faces.
    EXPECT_EQ(F1, 11 * 12);
    EXPECT_EQ(F2, F1);
    Bitmap     *Bmp;
    const char *Name;
    ASSERT_EQ(Body_GetMaterial(Back.get(), 1, &Name, &Bmp, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(Name, "cloth");
    ASSERT_NE(Bmp, nullptr);
    EXPECT_EQ(Bitmap_Width(Bmp), 32);
    EXPECT_EQ(Bitmap_GetMipCount(Bmp), 4);
    /* Faces added to a body that was read find its vertices. */
    int32_t           NV;
    const BodyVertex *V = Body_GetVertices(Back.get(), &NV);
    // A degenerate face whose corners all equal vertex 5 must find that vertex rather than add
    // one.
    BodyCorner        C = MakeCorner(V[5].Position.X, V[5].Position.Y, V[5].Position.Z, V[5].Bone, V[5].U, V[5].V);
    ASSERT_EQ(Body_AddFace(Back.get(), &C, &C, &C, 0), 1);
    Body_GetGeometryStats(Back.get(), 0, &V2, nullptr, nullptr);
    EXPECT_EQ(V2, V1);
}

TEST(Body, DamagedGeometryIsRefusedWithItsCode)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    BodyPtr B(ActorGen_MakeFigure(&R));
    /* Without bitmaps, so the geometry alone decides. */
    for (int32_t I = 0; I < Body_GetMaterialCount(B.get()); I++)
        Body_SetMaterial(B.get(), I, nullptr, 1, 1, 1);
    // Each case patches one spot of a good geometry block. Faces are 7 16-bit values, 14 bytes
    // each, so the 132 faces and the face count word sit before the last 14 * 132 + 4 bytes. The
    // level count word comes 4 bytes before those. Byte 32 is the vertex count, after the tag, the
    // version and the 24-byte box.
    Bytes Good = Geometry(WriteBody(B.get()));
    struct Case {
        const char *What;
        size_t      Offset;
        Bytes       Patch;
        int32_t     Code;
    } Cases[] = {
        { "tag", 0, AsBytes("BODY"), 97 },
        { "version 240", 4, Word(240), 98 },
        { "version 242", 4, Word(242), 98 },
        { "level count 5", Good.size() - 4 - 4 - 14 * 132, Word(5), 98 },
        { "level count 0", Good.size() - 4 - 4 - 14 * 132, Word(0), 98 },
        { "negative vertex count", 32, Bytes{ 0xFF, 0xFF }, 98 },
        { "last face beyond the vertices", Good.size() - 14, Bytes{ 0xFF, 0x7F }, 98 },
        { "last face material beyond the materials", Good.size() - 2, Bytes{ 3, 0 }, 98 },
    };
    // This checks that the level count offset really lands on the word 1.
    ASSERT_EQ(memcmp(&Good[Good.size() - 4 - 4 - 14 * 132], "\x01\0\0\0", 4), 0);
    for (const Case &C : Cases) {
        Bytes G = Good;
        std::copy(C.Patch.begin(), C.Patch.end(), G.begin() + (ptrdiff_t)C.Offset);
        ErrorLog_Clear();
        EXPECT_EQ(ReadBody(BodyFileWith(G)), nullptr) << C.What;
        EXPECT_TRUE(Logged(C.Code)) << C.What;
    }
    BodyPtr Fine(ReadBody(BodyFileWith(Good)));
    EXPECT_NE(Fine, nullptr);
    // Truncations every 7 bytes, from 0 up to one block short of full, must each be refused with
    // 97 or 98.
    for (size_t Length = 0; Length < Good.size(); Length += 7) {
        ErrorLog_Clear();
        EXPECT_EQ(ReadBody(BodyFileWith(Bytes(Good.begin(), Good.begin() + (ptrdiff_t)Length))), nullptr) << Length;
        EXPECT_TRUE(Logged(98) || Logged(97)) << Length;
    }
}

TEST(Body, MissingPiecesAreRefused)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    BodyPtr B(ActorGen_MakeFigure(&R));
    Bytes   File = WriteBody(B.get());
    Bytes   G    = Geometry(File);
    ErrorLog_Clear();
    // Material 1 names a bitmap, but the file has only an empty "Bitmaps" directory.
    EXPECT_EQ(ReadBody(BodyFileWith(G)), nullptr) << "the cloth bitmap is missing";
    EXPECT_TRUE(Logged(98));
    ErrorLog_Clear();
    EXPECT_EQ(ReadBody(BuildPacked({ { "Bitmaps\\", Bytes() } })), nullptr);
    EXPECT_TRUE(Logged(98));
    ErrorLog_Clear();
    EXPECT_EQ(ReadBody(BuildPacked({ { "Geometry", G }, { "Bitmaps\\1", AsBytes("not a bitmap") } })), nullptr);
    EXPECT_TRUE(Logged(98));
    EXPECT_EQ(ReadBody(AsBytes("not a packed system at all")), nullptr);
}

TEST(Body, ReadSurvivesEveryAllocationFailure)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    BodyPtr B(ActorGen_MakeFigure(&R));
    Bytes   File   = WriteBody(B.get());
    int     Failed = FailEverywhere([&](int32_t Allowed) {
        ErrorLog_Clear();
        Body    *Read;
        // The source is opened before Starved takes effect, so only Body_Read runs short of
        // memory. Every refused read must leave a logged code.
        VFSFile *Source = OpenMemory(File);
        {
            Starved S(Allowed);
            Read = Body_Read(Source);
        }
        VFS_Close(Source);
        if (!Read) {
            EXPECT_FALSE(LoggedCodes().empty()) << Allowed;
            return false;
        }
        Body_Destroy(&Read);
        return true;
    });
    EXPECT_GT(Failed, 3);
}

TEST(Body, BuildingSurvivesEveryAllocationFailure)
{
    FigureRecipe R;
    FigureRecipe_Default(&R);
    int Failed = FailEverywhere([&](int32_t Allowed) {
        Body *Built;
        {
            // Fetching the faces sits inside the starved scope, so any work that first read does
            // is starved as well.
            Starved S(Allowed);
            Built = ActorGen_MakeFigure(&R);
            if (Built) {
                int32_t N;
                Body_GetFaces(Built, 0, &N);
            }
        }
        bool Done = Built != nullptr;
        Body_Destroy(&Built);
        return Done;
    }, 4000);
    EXPECT_GT(Failed, 0);
}

TEST(Body, GridBodiesKeepBothOrders)
{
    BodyPtr B(ActorGen_MakeGrid(2000, 7));
    ASSERT_NE(B, nullptr);
    int32_t           NV, NF;
    const BodyVertex *V = Body_GetVertices(B.get(), &NV);
    // All 2000 faces must keep vertices sorted by bone and each face's three corners on the bone
    // of its first corner.
    const BodyFace   *F = Body_GetFaces(B.get(), 0, &NF);
    EXPECT_EQ(NF, 2000);
    for (int32_t I = 1; I < NV; I++)
        ASSERT_LE(V[I - 1].Bone, V[I].Bone);
    for (int32_t I = 0; I < NF; I++)
        for (int K = 0; K < 3; K++)
            ASSERT_EQ(V[F[I].Vertex[K]].Bone, V[F[I].Vertex[0]].Bone) << "a quad lies on one bone";
}

} // namespace
