/*
 * lantern-actor: a skinned two-bone arm with one animation, written by the
 * test as glTF 2.0 (JSON and a binary buffer) and as Collada text, imported
 * and read back as an actor file.  The bones, the vertices each bone
 * carries, and the bones and vertices posed at several times are compared
 * with the transforms the source describes.  Bad models end the program
 * with status 1, one line on standard error and no output file.
 */
#include "ActorImport.h"

#include "Actor/Actor.h"
#include "Actor/Pose.h"
#include "Support/ErrorLog.h"
#include "Support/Quat.h"
#include "Support/Transform.h"
#include "VFile/VFile.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Single-precision pi; every angle in the writers and in the expected transforms is built from it.
const float Pi = 3.14159265358979f;

/* ------------------------------------------------------------ the arm */

/* Four corners per ring, rings at these heights around x = 1, z = 0. */
const float RingY[5] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f};
// Twenty vertices in all, numbered ring by ring: vertex R * Corners + C is corner C of ring R.
// MakeArm's vertex loop and its triangle loop both use this numbering.
const int   Rings = 5, Corners = 4, VertexCount = Rings * Corners;
/* Rings 0 and 1 belong to the upper bone, ring 2 is shared 0.4 / 0.6
   (so it goes to the lower bone), rings 3 and 4 to the lower bone. */
const int   UpperVertices = 8, LowerVertices = 12, SharedVertices = 4;
// The animation key times in seconds. Both writers store one key per time, and CheckArm expects
// the motion to span 0 to 2.
const float KeyTimes[3] = {0.0f, 1.0f, 2.0f};

// Flat vertex arrays: three floats per vertex in Positions and Normals, and two in UVs. Joints and
// Weights hold four entries per vertex, and Indices holds three per triangle.
struct Arm {
    std::vector<float>    Positions, Normals, UVs, Weights;
    std::vector<uint16_t> Joints, Indices;
};

Arm MakeArm()
{
    Arm A;
    for (int R = 0; R < Rings; R++)
        for (int C = 0; C < Corners; C++) {
            // Corners sit at 45, 135, 225 and 315 degrees, and the normal is the corner's outward
            // direction. For example, corner 0 gives normal (0.707, 0, 0.707) and position (1.141,
            // y, 0.141).
            float Angle = (float)C * Pi / 2.0f + Pi / 4.0f;
            float NX = cosf(Angle), NZ = sinf(Angle);
            A.Positions.insert(A.Positions.end(), {1.0f + 0.2f * NX, RingY[R], 0.2f * NZ});
            A.Normals.insert(A.Normals.end(), {NX, 0.0f, NZ});
            // U steps 0, 0.25, 0.5, 0.75 round the ring. V is height over two, from 0 at ring 0 to
            // 1 at ring 4; CheckArm tests V against exactly this.
            A.UVs.insert(A.UVs.end(), {(float)C / Corners, RingY[R] / 2.0f});
            // Weight on the upper bone is 1 for rings 0 and 1, 0.4 for ring 2 and 0 above. Joints
            // are always 0 and 1 with the complement on the lower bone, so only ring 2's four
            // vertices carry two non-zero weights.
            float Upper = R < 2 ? 1.0f : R == 2 ? 0.4f : 0.0f;
            A.Joints.insert(A.Joints.end(), {0, 1, 0, 0});
            A.Weights.insert(A.Weights.end(), {Upper, 1.0f - Upper, 0.0f, 0.0f});
        }
    // One quad per ring gap and corner: A0 and A1 are neighbouring corners on ring R, and B0 and
    // B1 are the same corners one ring up. The modulo closes corner 3 back to corner 0. Four gaps
    // times four corners times two triangles gives the 32 faces the checks expect.
    for (int R = 0; R + 1 < Rings; R++)
        for (int C = 0; C < Corners; C++) {
            uint16_t A0 = (uint16_t)(R * Corners + C), A1 = (uint16_t)(R * Corners + (C + 1) % Corners);
            uint16_t B0 = (uint16_t)(A0 + Corners), B1 = (uint16_t)(A1 + Corners);
            A.Indices.insert(A.Indices.end(), {A0, B1, A1, A0, B0, B1});
        }
    return A;
}

/* The source's own description of the motion: the upper bone turns about
   X from 0 to 60 degrees over two seconds and rises half a unit; the lower
   bone turns about Z to 90 degrees at one second and back at two. */
float UpperAngle(float T) { return Pi / 6.0f * T; }
// Rises linearly to a quarter turn at one second and falls back. For example, T = 1.3 gives 0.7 of
// a quarter turn, 63 degrees; the checks sample on both sides of this kink.
float LowerAngle(float T) { return T <= 1.0f ? Pi / 2.0f * T : Pi / 2.0f * (2.0f - T); }
Vec3  UpperTranslation(float T) { return {1.0f, 0.25f * T, 0.0f}; }

// Rotation about X for Axis 0 and about Z for any other value. The translation is assigned after
// the rotation setter, so it replaces whatever that setter left in T.
Transform Rotation(int Axis, float Angle, Vec3 T)
{
    Transform X;
    if (Axis == 0)
        Transform_SetXRotation(&X, Angle);
    else
        Transform_SetZRotation(&X, Angle);
    X.T = T;
    return X;
}

/* The local transform of a bone at a time, as the source gives it. */
Transform SourceLocal(int Bone, float T)
{
    // The lower bone's translation stays one unit up from the upper bone; only its Z turn is
    // animated.
    return Bone == 0 ? Rotation(0, UpperAngle(T), UpperTranslation(T)) : Rotation(2, LowerAngle(T), {0, 1, 0});
}

// The upper bone is the root, so its local transform is its world one. The lower bone's world
// transform is the upper's composed with its own, in the same argument order ToZUp uses for A
// times X. At T = 0 both are pure translations, to (1, 0, 0) and (1, 1, 0), the bind positions.
Transform SourceWorld(int Bone, float T)
{
    Transform Upper = SourceLocal(0, T), Out;
    if (Bone == 0)
        return Upper;
    Transform Lower = SourceLocal(1, T);
    Transform_Multiply(&Upper, &Lower, &Out);
    return Out;
}

/* The bind position of each bone: (1,0,0) and (1,1,0). */
Vec3 BindPosition(int Bone) { return {1.0f, (float)Bone, 0.0f}; }

/* ------------------------------------------------------------ glTF */

template <typename T> void Append(std::string &Bin, const std::vector<T> &V)
{
    Bin.append((const char *)V.data(), V.size() * sizeof(T));
    while (Bin.size() % 4)
        Bin.push_back(0);
}

// Space-separated numbers in the stream's default format, six significant digits; Collada text
// gets all its float arrays this way.
std::string Numbers(const float *V, int Count)
{
    std::ostringstream S;
    for (int K = 0; K < Count; K++)
        S << (K ? " " : "") << V[K];
    return S.str();
}

// Switches for the glTF variants the tests need. Texture wins when both Texture and Embedded are
// set.
struct GltfOptions {
    bool        Mesh = true;
    bool        Skin = true;
    bool        Animation = true;
    // Adds a channel that scales the lower bone by (1, T + 1, 1); the bad-model test expects it to
    // be refused.
    bool        ScaleKeys = false;
    bool        SameNames = false;  /* both bones named "upper" */
    std::string Texture;    /* image uri, empty for none */
    std::string Embedded;   /* image bytes in the buffer, with this mime type */
};

/* Writes Dir/Name.gltf and Dir/Name.bin. */
std::string WriteGltf(const fs::path &Dir, const std::string &Name, const GltfOptions &O)
{
    Arm                A = MakeArm();
    std::string        Bin;
    // Views and accessors grow in step, one of each per Add call, so an accessor's index always
    // equals its bufferView's index.
    std::ostringstream Views, Accessors;
    int                ViewCount = 0;
    // Appends one block to the buffer, padded with zeros to a four-byte boundary so the next block
    // starts aligned. The view's byteLength records the unpadded size. Returns the new accessor's
    // index.
    auto Add = [&](const std::string &Data, const char *ComponentType, int Count, const char *Type,
                   const std::string &Extra) {
        size_t Offset = Bin.size();
        Bin += Data;
        while (Bin.size() % 4)
            Bin.push_back(0);
        Views << (ViewCount ? "," : "") << "{\"buffer\":0,\"byteOffset\":" << Offset << ",\"byteLength\":" << Data.size() << "}";
        Accessors << (ViewCount ? "," : "") << "{\"bufferView\":" << ViewCount << ",\"componentType\":" << ComponentType
                  << ",\"count\":" << Count << ",\"type\":\"" << Type << "\"" << Extra << "}";
        return ViewCount++;
    };
    // The raw bytes of a vector's elements, in the host's byte order.
    auto Raw = [](const auto &V) { return std::string((const char *)V.data(), V.size() * sizeof(V[0])); };

    // Accessor numbers follow call order: positions 0, normals 1, texture coordinates 2, joints 3,
    // weights 4 and indices 5, then the bind matrices, times and keys. The componentType codes are
    // glTF's: 5126 is float, 5123 is unsigned short and 5121 is unsigned byte.
    int Pos = Add(Raw(A.Positions), "5126", VertexCount, "VEC3", ",\"min\":[0.8,0,-0.2],\"max\":[1.2,2,0.2]");
    int Nor = Add(Raw(A.Normals), "5126", VertexCount, "VEC3", "");
    int Tex = Add(Raw(A.UVs), "5126", VertexCount, "VEC2", "");
    int Joi = Add(Raw(A.Joints), "5123", VertexCount, "VEC4", "");
    int Wei = Add(Raw(A.Weights), "5126", VertexCount, "VEC4", "");
    int Ind = Add(Raw(A.Indices), "5123", (int)A.Indices.size(), "SCALAR", "");
    std::vector<float> Ibm;
    // Inverse bind matrices in glTF's column-major order. Each has an identity rotation with the
    // negated bind position in elements 12 to 14, for example (-1, -1, 0) for the lower bone,
    // since the bind frames are pure translations.
    for (int Bone = 0; Bone < 2; Bone++) {
        Vec3 P = BindPosition(Bone);
        Ibm.insert(Ibm.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -P.X, -P.Y, -P.Z, 1});
    }
    int Ibms  = Add(Raw(Ibm), "5126", 2, "MAT4", "");
    // glTF requires min and max on an animation input accessor; here they span the times 0 to 2.
    int Times = Add(Raw(std::vector<float>(KeyTimes, KeyTimes + 3)), "5126", 3, "SCALAR", ",\"min\":[0],\"max\":[2]");
    std::vector<float> UpperQ, LowerQ, UpperT, Scales;
    for (float T : KeyTimes) {
        // Quaternions in glTF's x, y, z, w order for a turn by the source angle about X or Z. At T
        // = 2 the upper key is (0.5, 0, 0, 0.866), a 60 degree turn.
        UpperQ.insert(UpperQ.end(), {sinf(UpperAngle(T) / 2), 0, 0, cosf(UpperAngle(T) / 2)});
        LowerQ.insert(LowerQ.end(), {0, 0, sinf(LowerAngle(T) / 2), cosf(LowerAngle(T) / 2)});
        Vec3 V = UpperTranslation(T);
        UpperT.insert(UpperT.end(), {V.X, V.Y, V.Z});
        // Scale keys are always stored, but only ScaleKeys adds a channel that uses them.
        Scales.insert(Scales.end(), {1, T + 1, 1});
    }
    int UQ = Add(Raw(UpperQ), "5126", 3, "VEC4", "");
    int LQ = Add(Raw(LowerQ), "5126", 3, "VEC4", "");
    int UT = Add(Raw(UpperT), "5126", 3, "VEC3", "");
    int SC = Add(Raw(Scales), "5126", 3, "VEC3", "");
    // Stays -1 when nothing is embedded. Otherwise the image bytes become one more block with a
    // byte accessor, read from embedded.img, which the test must have written first.
    int Img = -1;
    if (!O.Embedded.empty()) {
        std::ifstream     In(Dir / "embedded.img", std::ios::binary);
        std::stringstream Bytes;
        Bytes << In.rdbuf();
        Img = Add(Bytes.str(), "5121", (int)Bytes.str().size(), "SCALAR", "");
    }

    std::ostringstream J;
    J << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,";
    // The scene's roots are node 0, which holds the mesh, and node 1, the upper bone. Without Mesh
    // only the bone chain is in the scene, though the mesh itself is still listed below.
    J << "\"scenes\":[{\"nodes\":[" << (O.Mesh ? "0," : "") << "1]}],";
    J << "\"nodes\":[";
    // Node 0 references the mesh when Mesh is set, and the skin only when Mesh and Skin are both
    // set.
    J << "{\"name\":\"arm\"" << (O.Mesh ? ",\"mesh\":0" : "") << (O.Mesh && O.Skin ? ",\"skin\":0" : "") << "},";
    // Rest translations (1, 0, 0) and (0, 1, 0) put the bones at the world positions (1, 0, 0) and
    // (1, 1, 0), which the inverse bind matrices undo.
    J << "{\"name\":\"upper\",\"translation\":[1,0,0],\"children\":[2]},";
    J << "{\"name\":\"" << (O.SameNames ? "upper" : "lower") << "\",\"translation\":[0,1,0]}],";
    J << "\"meshes\":[{\"name\":\"arm\",\"primitives\":[{\"attributes\":{\"POSITION\":" << Pos << ",\"NORMAL\":" << Nor
      << ",\"TEXCOORD_0\":" << Tex;
    if (O.Skin)
        J << ",\"JOINTS_0\":" << Joi << ",\"WEIGHTS_0\":" << Wei;
    J << "},\"indices\":" << Ind << ",\"material\":0}]}],";
    // The joints list nodes 1 and 2, so joint index 0 in JOINTS_0 is the upper bone and 1 the
    // lower, matching MakeArm's joint pairs.
    if (O.Skin)
        J << "\"skins\":[{\"inverseBindMatrices\":" << Ibms << ",\"joints\":[1,2],\"skeleton\":1}],";
    // The base colour 0.8, 0.4, 0.2 is what CheckArm expects back as 204, 102 and 51. The texture
    // reference is added for either kind of image.
    J << "\"materials\":[{\"name\":\"sleeve\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.8,0.4,0.2,1]"
      << (O.Texture.empty() && O.Embedded.empty() ? "" : ",\"baseColorTexture\":{\"index\":0}") << "}}],";
    if (!O.Texture.empty())
        J << "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" << O.Texture << "\"}],";
    else if (!O.Embedded.empty())
        J << "\"textures\":[{\"source\":0}],\"images\":[{\"bufferView\":" << Img << ",\"mimeType\":\"" << O.Embedded
          << "\"}],";
    // Three channels are always written: rotation of both bones and translation of the upper one.
    // All four samplers share the one time accessor.
    if (O.Animation) {
        J << "\"animations\":[{\"name\":\"bend\",\"samplers\":["
          << "{\"input\":" << Times << ",\"output\":" << UQ << ",\"interpolation\":\"LINEAR\"},"
          << "{\"input\":" << Times << ",\"output\":" << LQ << ",\"interpolation\":\"LINEAR\"},"
          << "{\"input\":" << Times << ",\"output\":" << UT << ",\"interpolation\":\"LINEAR\"},"
          << "{\"input\":" << Times << ",\"output\":" << SC << ",\"interpolation\":\"LINEAR\"}],\"channels\":["
          << "{\"sampler\":0,\"target\":{\"node\":1,\"path\":\"rotation\"}},"
          << "{\"sampler\":1,\"target\":{\"node\":2,\"path\":\"rotation\"}},"
          << "{\"sampler\":2,\"target\":{\"node\":1,\"path\":\"translation\"}}"
          << (O.ScaleKeys ? ",{\"sampler\":3,\"target\":{\"node\":2,\"path\":\"scale\"}}" : "") << "]}],";
    }
    // The buffer's byteLength is the padded total, so it includes the zeros after the last block.
    J << "\"bufferViews\":[" << Views.str() << "],\"accessors\":[" << Accessors.str() << "],";
    J << "\"buffers\":[{\"uri\":\"" << Name << ".bin\",\"byteLength\":" << Bin.size() << "}]}";
    // Writes the binary under the name the buffer uri gives, beside the JSON, and returns the
    // .gltf path.
    std::ofstream(Dir / (Name + ".bin"), std::ios::binary) << Bin;
    std::ofstream(Dir / (Name + ".gltf"), std::ios::binary) << J.str();
    return (Dir / (Name + ".gltf")).string();
}

/* ------------------------------------------------------------ Collada */

std::string Matrix(const Transform &X)
{
    // Collada's row-major matrix text. Each of the three rows gives its rotation entries and then
    // that row's translation component, read by indexing from T.X, followed by the fixed last row
    // 0 0 0 1.
    std::ostringstream S;
    for (int R = 0; R < 3; R++)
        S << X.M[R][0] << " " << X.M[R][1] << " " << X.M[R][2] << " " << (&X.T.X)[R] << " ";
    S << "0 0 0 1";
    return S.str();
}

/* Y up to Z up: the up axis becomes Z, the axis towards the viewer -Y. */
Vec3 ToZUp(Vec3 V) { return {V.X, -V.Z, V.Y}; }

// Turns a transform into the Z-up frame by conjugation with A, the quarter turn about X. Applying
// the result to a turned point gives the turned image of X applied to the original point, so both
// the rotation axis and the translation are carried across.
Transform ToZUp(const Transform &X)
{
    /* A X A^-1 with A the turn above. */
    Transform A, AInv, Tmp, Out;
    Transform_SetXRotation(&A, Pi / 2.0f);
    Transform_SetXRotation(&AInv, -Pi / 2.0f);
    Transform_Multiply(&A, &X, &Tmp);
    Transform_Multiply(&Tmp, &AInv, &Out);
    return Out;
}

// Collada text of the same arm, skin and motion as WriteGltf. With ZUp, every position, normal,
// bone matrix and inverse bind translation is turned and the file declares Z_UP, while texture
// coordinates are left alone.
std::string WriteCollada(const fs::path &Dir, const std::string &Name, bool ZUp = false)
{
    Arm                A = MakeArm();
    if (ZUp) {
        // Normals turn exactly like positions because the turn is a pure rotation.
        for (std::vector<float> *V : {&A.Positions, &A.Normals})
            for (size_t K = 0; K < V->size(); K += 3) {
                Vec3 P = ToZUp(Vec3{(*V)[K], (*V)[K + 1], (*V)[K + 2]});
                (*V)[K] = P.X, (*V)[K + 1] = P.Y, (*V)[K + 2] = P.Z;
            }
    }
    // Every key and node matrix passes through ToZUp too, so the bones stay consistent with the
    // turned vertices.
    auto Local = [&](int Bone, float T) { return ZUp ? ToZUp(SourceLocal(Bone, T)) : SourceLocal(Bone, T); };
    // Inverse bind matrix of a pure translation: identity rotation and the negated, possibly
    // turned, bind position. In Z-up the lower bone's translation becomes (-1, 0, -1).
    auto Ibm   = [&](int Bone) {
        Transform X;
        Transform_SetIdentity(&X);
        Vec3 P = BindPosition(Bone);
        X.T    = ZUp ? ToZUp(P) : P;
        Vec3_Scale(&X.T, -1.0f, &X.T);
        return Matrix(X);
    };
    std::ostringstream D;
    auto Floats = [](const std::vector<float> &V) { return Numbers(V.data(), (int)V.size()); };
    // The unit is declared as one metre and up_axis names the frame the data is written in.
    D << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      << "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
      << "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>" << (ZUp ? "Z_UP" : "Y_UP") << "</up_axis></asset>\n";
    // The lambert diffuse colour repeats the glTF base colour, so both formats meet the same
    // colour check.
    D << "<library_effects><effect id=\"sleeve-fx\"><profile_COMMON><technique sid=\"common\"><lambert>"
      << "<diffuse><color>0.8 0.4 0.2 1</color></diffuse></lambert></technique></profile_COMMON></effect></library_effects>\n"
      << "<library_materials><material id=\"sleeve\" name=\"sleeve\"><instance_effect url=\"#sleeve-fx\"/></material></library_materials>\n";
    // The three sources each hold VertexCount entries, and the triangles count is 96 indices over
    // 3, 32 faces.
    D << "<library_geometries><geometry id=\"arm-mesh\" name=\"arm\"><mesh>\n"
      << "<source id=\"p\"><float_array id=\"p-a\" count=\"" << A.Positions.size() << "\">" << Floats(A.Positions)
      << "</float_array><technique_common><accessor source=\"#p-a\" count=\"" << VertexCount
      << "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
      << "<source id=\"n\"><float_array id=\"n-a\" count=\"" << A.Normals.size() << "\">" << Floats(A.Normals)
      << "</float_array><technique_common><accessor source=\"#n-a\" count=\"" << VertexCount
      << "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>\n"
      << "<source id=\"t\"><float_array id=\"t-a\" count=\"" << A.UVs.size() << "\">" << Floats(A.UVs)
      << "</float_array><technique_common><accessor source=\"#t-a\" count=\"" << VertexCount
      << "\" stride=\"2\"><param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/></accessor></technique_common></source>\n"
      << "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices>\n"
      << "<triangles material=\"sleeve\" count=\"" << A.Indices.size() / 3 << "\">"
      << "<input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><input semantic=\"NORMAL\" source=\"#n\" offset=\"1\"/>"
      << "<input semantic=\"TEXCOORD\" source=\"#t\" offset=\"2\" set=\"0\"/><p>";
    // Each vertex index is written three times, once for each input at offsets 0, 1 and 2, since
    // position, normal and texture coordinate share MakeArm's numbering.
    for (uint16_t I : A.Indices)
        D << I << " " << I << " " << I << " ";
    D << "</p></triangles></mesh></geometry></library_geometries>\n";
    /* The skin: joints, inverse bind matrices, one or two weights each. */
    std::vector<float> Weights;
    std::ostringstream VCount, V;
    for (int K = 0; K < VertexCount; K++) {
        // The first of each vertex's four weights is the upper bone's; the lower bone's is taken
        // as its complement.
        float Upper = A.Weights[K * 4];
        int   N     = 0;
        for (int Bone = 0; Bone < 2; Bone++) {
            float W = Bone ? 1.0f - Upper : Upper;
            if (W > 0) {
                V << Bone << " " << Weights.size() << " ";
                Weights.push_back(W);
                N++;
            }
        }
        VCount << N << " ";
    }
    // The bind shape is identity. The Name_array order, upper then lower, fixes joint indices 0
    // and 1 in v, and ibm-a holds the two 16-number matrices, 32 floats.
    D << "<library_controllers><controller id=\"arm-skin\"><skin source=\"#arm-mesh\">"
      << "<bind_shape_matrix>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</bind_shape_matrix>\n"
      << "<source id=\"j\"><Name_array id=\"j-a\" count=\"2\">upper lower</Name_array><technique_common><accessor source=\"#j-a\" count=\"2\" stride=\"1\"><param name=\"JOINT\" type=\"name\"/></accessor></technique_common></source>\n"
      << "<source id=\"ibm\"><float_array id=\"ibm-a\" count=\"32\">"
      << Ibm(0) << " " << Ibm(1)
      << "</float_array><technique_common><accessor source=\"#ibm-a\" count=\"2\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>\n"
      << "<source id=\"w\"><float_array id=\"w-a\" count=\"" << Weights.size() << "\">" << Floats(Weights)
      << "</float_array><technique_common><accessor source=\"#w-a\" count=\"" << Weights.size()
      << "\" stride=\"1\"><param name=\"WEIGHT\" type=\"float\"/></accessor></technique_common></source>\n"
      << "<joints><input semantic=\"JOINT\" source=\"#j\"/><input semantic=\"INV_BIND_MATRIX\" source=\"#ibm\"/></joints>\n"
      << "<vertex_weights count=\"" << VertexCount << "\"><input semantic=\"JOINT\" source=\"#j\" offset=\"0\"/>"
      << "<input semantic=\"WEIGHT\" source=\"#w\" offset=\"1\"/><vcount>" << VCount.str() << "</vcount><v>" << V.str()
      << "</v></vertex_weights></skin></controller></library_controllers>\n";
    /* The motion as matrix keys. */
    D << "<library_animations>";
    // One animation per bone, with three matrix keys at 0, 1 and 2 seconds and linear
    // interpolation: 48 numbers for three 4 x 4 matrices. The channel targets the matrix with sid
    // transform inside the node whose id is the bone name.
    for (int Bone = 0; Bone < 2; Bone++) {
        std::string B = Bone ? "lower" : "upper";
        D << "<animation id=\"" << B << "-anim\"><source id=\"" << B << "-in\"><float_array id=\"" << B
          << "-in-a\" count=\"3\">0 1 2</float_array><technique_common><accessor source=\"#" << B
          << "-in-a\" count=\"3\" stride=\"1\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source>"
          << "<source id=\"" << B << "-out\"><float_array id=\"" << B << "-out-a\" count=\"48\">";
        // Each key holds the whole local transform at that time, rotation and translation
        // together.
        for (float T : KeyTimes)
            D << Matrix(Local(Bone, T)) << " ";
        D << "</float_array><technique_common><accessor source=\"#" << B
          << "-out-a\" count=\"3\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/></accessor></technique_common></source>"
          << "<source id=\"" << B << "-ip\"><Name_array id=\"" << B << "-ip-a\" count=\"3\">LINEAR LINEAR LINEAR</Name_array>"
          << "<technique_common><accessor source=\"#" << B << "-ip-a\" count=\"3\" stride=\"1\"><param name=\"INTERPOLATION\" type=\"name\"/></accessor></technique_common></source>"
          << "<sampler id=\"" << B << "-s\"><input semantic=\"INPUT\" source=\"#" << B << "-in\"/><input semantic=\"OUTPUT\" source=\"#"
          << B << "-out\"/><input semantic=\"INTERPOLATION\" source=\"#" << B << "-ip\"/></sampler>"
          << "<channel source=\"#" << B << "-s\" target=\"" << B << "/transform\"/></animation>\n";
    }
    D << "</library_animations>\n";
    // The joint nodes nest lower inside upper and carry the T = 0 local matrices, which are the
    // bind pose. The arm node instances the skin controller with upper as skeleton root and binds
    // the sleeve symbol to the material.
    D << "<library_visual_scenes><visual_scene id=\"scene\" name=\"scene\">\n"
      << "<node id=\"upper\" sid=\"upper\" name=\"upper\" type=\"JOINT\"><matrix sid=\"transform\">" << Matrix(Local(0, 0))
      << "</matrix><node id=\"lower\" sid=\"lower\" name=\"lower\" type=\"JOINT\"><matrix sid=\"transform\">"
      << Matrix(Local(1, 0)) << "</matrix></node></node>\n"
      << "<node id=\"arm\" name=\"arm\" type=\"NODE\"><instance_controller url=\"#arm-skin\"><skeleton>#upper</skeleton>"
      << "<bind_material><technique_common><instance_material symbol=\"sleeve\" target=\"#sleeve\"/></technique_common></bind_material>"
      << "</instance_controller></node>\n"
      << "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#scene\"/></scene></COLLADA>\n";
    std::ofstream(Dir / (Name + ".dae"), std::ios::binary) << D.str();
    return (Dir / (Name + ".dae")).string();
}

/* A 2 x 2 24-bit TGA. */
void WriteTga(const fs::path &Path)
{
    const uint8_t Header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    std::string   Data((const char *)Header, 18);
    // Four three-byte pixels follow the header; their first bytes are 0, 60, 120 and 180 and the
    // other two bytes are fixed.
    for (int K = 0; K < 4; K++)
        Data += std::string{(char)(K * 60), (char)100, (char)200};
    std::ofstream(Path, std::ios::binary) << Data;
}

/* ------------------------------------------------------------ helpers */

struct Scratch {
    // A directory unique to one Scratch object, made by mkdtemp and removed with everything in it
    // by the destructor. Each test, and each bad case in the loop, therefore starts empty.
    fs::path Dir;
    Scratch()
    {
        char Template[] = "/tmp/lantern-actor-XXXXXX";
        // mkdtemp replaces the six X characters in place and creates the directory, so the
        // template must be a writable array.
        Dir             = mkdtemp(Template);
    }
    ~Scratch() { fs::remove_all(Dir); }
};

// Opens the path on disk through VFS and reads an actor from it. Returns null when either the open
// or the read fails, and closes the file in both cases. The caller destroys the actor.
ActorDef *ReadActor(const std::string &Path)
{
    VFSFile  *File = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Path.c_str(), nullptr, VFS_MODE_READ);
    ActorDef *Def  = File ? ActorDef_Read(File) : nullptr;
    if (File)
        VFS_Close(File);
    return Def;
}

// The tool's exit status, or -1 if it did not exit normally, with everything it wrote to standard
// error and standard output.
struct ToolRun {
    int         Status;
    std::string Err, Out;
};

// Runs the built tool through the shell with Args appended as given. Standard output and error go
// to files in Dir, which each run overwrites, and both are read back.
ToolRun RunTool(const std::string &Args, const fs::path &Dir)
{
    std::string Err = (Dir / "stderr.txt").string(), Out = (Dir / "stdout.txt").string();
    std::string Cmd = std::string(LANTERN_ACTOR_TOOL) + " " + Args + " >" + Out + " 2>" + Err;
    int         S   = system(Cmd.c_str());
    ToolRun     R;
    // system returns a wait status. A tool ended by a signal is reported as -1, so it never
    // matches the 0 or 1 the tests expect.
    R.Status = WIFEXITED(S) ? WEXITSTATUS(S) : -1;
    std::ifstream E(Err), O(Out);
    std::stringstream ES, OS;
    ES << E.rdbuf();
    OS << O.rdbuf();
    R.Err = ES.str();
    R.Out = OS.str();
    return R;
}

void ExpectNear(const Vec3 &A, const Vec3 &B, float Tol, const std::string &What)
{
    EXPECT_NEAR(A.X, B.X, Tol) << What;
    EXPECT_NEAR(A.Y, B.Y, Tol) << What;
    EXPECT_NEAR(A.Z, B.Z, Tol) << What;
}

// Compares the 3 x 3 rotation part entry by entry, labelling each entry as mRC, and then the
// translation.
void ExpectTransformNear(const Transform &A, const Transform &B, float Tol, const std::string &What)
{
    for (int R = 0; R < 3; R++)
        for (int C = 0; C < 3; C++)
            EXPECT_NEAR(A.M[R][C], B.M[R][C], Tol) << What << " m" << R << C;
    ExpectNear(A.T, B.T, Tol, What + " translation");
}

/* Everything the imported arm must be, whichever format it came from.
   Aligned: the source's bone frames are the engine's (a Y-up file), so
   joints can be compared directly, not only the vertices they carry.
   Texture coordinates come out with V = 0 at the top of the image: glTF
   counts V down from the top already, Collada up from the bottom. */
void CheckArm(ActorDef *Def, bool Textured, bool Aligned = true, bool Collada = false)
{
    // The body must have exactly two bones, upper then lower, each a child of the one before.
    ASSERT_NE(Def, nullptr);
    Body *B = ActorDef_GetBody(Def);
    ASSERT_NE(B, nullptr);
    ASSERT_EQ(Body_GetBoneCount(B), 2);
    const char *Names[2] = {"upper", "lower"};
    for (int32_t K = 0; K < 2; K++) {
        const char *Name   = nullptr;
        // Starts at 7, a value neither bone should have, so a getter that leaves Parent untouched
        // fails. The expected parents are -1 for upper and 0 for lower.
        int32_t     Parent = 7;
        Transform   Att;
        ASSERT_TRUE(Body_GetBone(B, K, &Name, &Att, &Parent));
        EXPECT_STREQ(Name, Names[K]);
        EXPECT_EQ(Parent, K - 1);
        // The upper bone is attached at (1, 0, 0) and the lower at (0, 1, 0) from its parent. This
        // is checked only for aligned sources.
        Vec3 Expected = K ? Vec3{0, 1, 0} : BindPosition(0);
        if (Aligned)
            ExpectNear(Att.T, Expected, 1e-4f, std::string("attachment of ") + Names[K]);
    }
    int32_t           Count = 0;
    // Each stored vertex belongs to a single bone. Ring 2's 0.4 / 0.6 split must send its four
    // vertices to the lower bone, giving 8 and 12.
    const BodyVertex *V     = Body_GetVertices(B, &Count);
    ASSERT_EQ(Count, VertexCount);
    int PerBone[2] = {0, 0};
    for (int32_t K = 0; K < Count; K++) {
        ASSERT_GE(V[K].Bone, 0);
        ASSERT_LT(V[K].Bone, 2);
        PerBone[V[K].Bone]++;
    }
    EXPECT_EQ(PerBone[0], UpperVertices);
    EXPECT_EQ(PerBone[1], LowerVertices);
    int32_t Faces = 0;
    // Faces using material 0 must cover the whole mesh, 32 triangles.
    Body_GetFaces(B, 0, &Faces);
    EXPECT_EQ(Faces, (Rings - 1) * Corners * 2);
    ASSERT_EQ(Body_GetMaterialCount(B), 1);
    const char *Material = nullptr;
    Bitmap     *Bmp      = nullptr;
    float       Red = 0, Green = 0, Blue = 0;
    ASSERT_TRUE(Body_GetMaterial(B, 0, &Material, &Bmp, &Red, &Green, &Blue));
    EXPECT_STREQ(Material, "sleeve");
    // The colour comes back on a 0 to 255 scale: 0.8, 0.4 and 0.2 times 255.
    EXPECT_NEAR(Red, 204.0f, 0.5f);
    EXPECT_NEAR(Green, 102.0f, 0.5f);
    EXPECT_NEAR(Blue, 51.0f, 0.5f);
    EXPECT_EQ(Bmp != nullptr, Textured);

    // Exactly one motion, spanning the keys from 0 to 2 seconds.
    ASSERT_EQ(ActorDef_GetMotionCount(Def), 1);
    Motion *M = ActorDef_GetMotionByIndex(Def, 0);
    ASSERT_NE(M, nullptr);
    float Start = -1, End = -1;
    ASSERT_TRUE(Motion_GetTimeExtents(M, &Start, &End));
    EXPECT_NEAR(Start, 0.0f, 1e-4f);
    EXPECT_NEAR(End, 2.0f, 1e-4f);
    Pose *P = Pose_Create();
    ASSERT_NE(P, nullptr);
    // Joints are added in bone order, each with its bone's parent and attachment, so joint index
    // equals bone index in the Pose_GetJointTransform calls below.
    for (int32_t K = 0; K < 2; K++) {
        const char *Name   = nullptr;
        int32_t     Parent = -1;
        Transform   Att;
        Body_GetBone(B, K, &Name, &Att, &Parent);
        ASSERT_TRUE(Pose_AddJoint(P, Parent, Name, &Att, nullptr));
    }
    /* The motion starts at the bind pose: where each vertex sits in the
       model, which must be one of the arm's corners on the right side of
       the shared ring. */
    Arm               Source = MakeArm();
    // Model-space positions at time 0, when both source bones stand at their bind frames; the
    // later checks work from these.
    std::vector<Vec3> Bind(Count);
    ASSERT_TRUE(Pose_SetMotion(P, M, 0.0f, nullptr));
    for (int32_t K = 0; K < Count; K++) {
        Transform World;
        // Stored positions are taken as relative to their bone, so the joint's world transform
        // puts them back in the model.
        Pose_GetJointTransform(P, V[K].Bone, &World);
        Transform_Point(&World, &V[K].Position, &Bind[K]);
        bool Found = false;
        // A linear search over all twenty source positions for one within 1e-3 on every axis. The
        // Y-up source serves the Z-up file too, so that import must come out in Y-up.
        for (int S = 0; S < VertexCount && !Found; S++)
            Found = fabsf(Source.Positions[S * 3] - Bind[K].X) < 1e-3f &&
                    fabsf(Source.Positions[S * 3 + 1] - Bind[K].Y) < 1e-3f &&
                    fabsf(Source.Positions[S * 3 + 2] - Bind[K].Z) < 1e-3f;
        EXPECT_TRUE(Found) << "vertex " << K << " at " << Bind[K].X << " " << Bind[K].Y << " " << Bind[K].Z;
        // The upper bone's rings lie at y 0 and 0.5, the lower bone's at 1, 1.5 and 2, so 0.75
        // separates them.
        EXPECT_TRUE(V[K].Bone == 0 ? Bind[K].Y < 0.75f : Bind[K].Y > 0.75f) << "vertex " << K;
        // V must be height over two from glTF and one minus that from Collada; for example, a
        // vertex at y = 0.5 gives 0.25 and 0.75.
        EXPECT_NEAR(V[K].V, Collada ? 1.0f - Bind[K].Y / 2.0f : Bind[K].Y / 2.0f, 1e-4f) << "vertex " << K;
    }
    // The key times and points between them, including 1.3, after the lower bone has started
    // turning back.
    for (float T : {0.0f, 0.25f, 0.5f, 1.0f, 1.3f, 1.75f, 2.0f}) {
        ASSERT_TRUE(Pose_SetMotion(P, M, T, nullptr));
        // Joint world transforms are compared with the source only when frames are aligned;
        // otherwise Aligned in the condition ends the loop at once.
        for (int32_t Bone = 0; Bone < 2 && Aligned; Bone++) {
            Transform World;
            ASSERT_TRUE(Pose_GetJointTransform(P, Bone, &World));
            ExpectTransformNear(World, SourceWorld(Bone, T), 2e-3f, std::string(Names[Bone]) + " at " + std::to_string(T));
        }
        /* Each vertex where the source puts it when bound to that one bone. */
        for (int32_t K = 0; K < Count; K++) {
            // Subtracting the bone's bind position gives the vertex in the bone's frame, since
            // bind frames carry no rotation; the source's world transform at T then places it. For
            // example, a ring 0 vertex at (1.141, 0, 0.141) is (0.141, 0, 0.141) to the upper
            // bone, and at T = 2 that offset is turned 60 degrees about X and moved to (1, 0.5,
            // 0).
            Transform World, Source = SourceWorld(V[K].Bone, T);
            Pose_GetJointTransform(P, V[K].Bone, &World);
            Vec3 Posed, Expected, Local, BP = BindPosition(V[K].Bone);
            Transform_Point(&World, &V[K].Position, &Posed);
            Vec3_Subtract(&Bind[K], &BP, &Local);
            Transform_Point(&Source, &Local, &Expected);
            ExpectNear(Posed, Expected, 2e-3f, "vertex " + std::to_string(K) + " at " + std::to_string(T));
        }
    }
    Pose_Destroy(&P);
}

}  // namespace

// The full glTF path with an external TGA: library import and its report, then the actor file
// written, read back and put through every CheckArm test with a texture.
TEST(ActorImport, GltfArmKeepsBonesVerticesAndMotion)
{
    Scratch     S;
    GltfOptions O;
    O.Texture = "skin.tga";
    WriteTga(S.Dir / "skin.tga");
    std::string     Model = WriteGltf(S.Dir, "arm", O);
    ActorImportInfo Info;
    char            Error[512] = "";
    ActorDef       *Def = ActorImport_Load(Model.c_str(), 1.0f, &Info, Error, sizeof(Error));
    ASSERT_NE(Def, nullptr) << Error;
    // The report counts the two bones, the four ring 2 vertices that had two weights, and the one
    // animation, whose glTF name becomes the motion name.
    EXPECT_EQ(Info.Bones, 2);
    EXPECT_EQ(Info.MultiWeightVertices, SharedVertices);
    EXPECT_EQ(Info.Motions, 1);
    EXPECT_STREQ(ActorDef_GetMotionName(Def, 0), "bend");
    /* Through the actor file, as a game would load it. */
    std::string Out = (S.Dir / "arm.act").string();
    ASSERT_TRUE(ActorImport_WriteFile(Def, Out.c_str(), Error, sizeof(Error))) << Error;
    // The imported actor is destroyed before the read, so the checks see only what the file holds.
    ActorDef_Destroy(&Def);
    ActorDef *Read = ReadActor(Out);
    CheckArm(Read, true);
    ActorDef_Destroy(&Read);
}

// An image stored in the glTF buffer with MIME type image/tga is decoded into the material's
// bitmap. A null info pointer is passed to the load, and null outputs are passed to
// Body_GetMaterial.
TEST(ActorImport, EmbeddedTgaTexturesAreRead)
{
    Scratch     S;
    GltfOptions O;
    O.Embedded = "image/tga";
    WriteTga(S.Dir / "embedded.img");
    std::string Model = WriteGltf(S.Dir, "arm", O);
    char        Error[512] = "";
    ActorDef   *Def = ActorImport_Load(Model.c_str(), 1.0f, nullptr, Error, sizeof(Error));
    ASSERT_NE(Def, nullptr) << Error;
    Bitmap *Bmp = nullptr;
    ASSERT_TRUE(Body_GetMaterial(ActorDef_GetBody(Def), 0, nullptr, &Bmp, nullptr, nullptr, nullptr));
    EXPECT_NE(Bmp, nullptr);
    ActorDef_Destroy(&Def);
    /* A damaged embedded PNG is refused by name. */
    O.Embedded = "image/png";
    // Only the PNG signature followed by junk. embedded.img is rewritten before WriteGltf, because
    // WriteGltf reads the embedded bytes from that file.
    std::ofstream(S.Dir / "embedded.img") << "\x89PNG\r\n\x1a\n not really";
    Model = WriteGltf(S.Dir, "png", O);
    EXPECT_EQ(ActorImport_Load(Model.c_str(), 1.0f, nullptr, Error, sizeof(Error)), nullptr);
    EXPECT_NE(std::string(Error).find("damaged PNG"), std::string::npos) << Error;
}

// The same arm from Collada through the command-line tool. The run succeeds but still warns on
// standard error about the four two-weight vertices, and the file must pass CheckArm with
// Collada's flipped V.
TEST(ActorImport, ColladaArmGivesTheSameActor)
{
    Scratch     S;
    std::string Model = WriteCollada(S.Dir, "arm");
    std::string Out   = (S.Dir / "arm.act").string();
    ToolRun R     = RunTool(Model + " " + Out, S.Dir);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_NE(R.Err.find("4 vertices had more than one bone weight"), std::string::npos) << R.Err;
    ActorDef *Read = ReadActor(Out);
    CheckArm(Read, false, true, true);
    ActorDef_Destroy(&Read);
}

// Z-up Collada through the library: bone frames are not compared, but every vertex must come back
// at its Y-up source position. There is no separate null check on Def, since CheckArm asserts it.
TEST(ActorImport, ZUpColladaTurnsToYUp)
{
    Scratch     S;
    std::string Model = WriteCollada(S.Dir, "arm", true);
    char        Error[512] = "";
    ActorDef   *Def = ActorImport_Load(Model.c_str(), 1.0f, nullptr, Error, sizeof(Error));
    CheckArm(Def, false, false, true);
    ActorDef_Destroy(&Def);
}

// A scale of 2.5 multiplies the lower bone's attachment (0, 1, 0) to (0, 2.5, 0).
TEST(ActorImport, ScaleMultipliesLengths)
{
    Scratch         S;
    std::string     Model = WriteGltf(S.Dir, "arm", GltfOptions());
    char            Error[512] = "";
    ActorDef       *Def = ActorImport_Load(Model.c_str(), 2.5f, nullptr, Error, sizeof(Error));
    ASSERT_NE(Def, nullptr) << Error;
    Body     *B = ActorDef_GetBody(Def);
    Transform Att;
    ASSERT_TRUE(Body_GetBone(B, 1, nullptr, &Att, nullptr));
    ExpectNear(Att.T, {0, 2.5f, 0}, 1e-4f, "scaled attachment");
    Quat      Q;
    Vec3      T;
    Motion   *M = ActorDef_GetMotionByIndex(Def, 0);
    /* At two seconds the upper bone has risen 0.5, scaled 1.25, above its rest. */
    ASSERT_TRUE(Motion_SampleByName(M, "upper", 2.0f, &Q, &T));
    // The sampled translation is taken relative to the rest attachment: (1, 0.5, 0) minus (1, 0,
    // 0) is (0, 0.5, 0), and times 2.5 that gives (0, 1.25, 0).
    ExpectNear(T, {0, 1.25f, 0}, 1e-4f, "scaled translation key");
    ActorDef_Destroy(&Def);
}

// --info must print summary lines on standard output and create no output file; 20 vertices and 32
// faces are the arm's counts.
TEST(ActorImport, InfoPrintsWhatItFoundAndWritesNothing)
{
    Scratch     S;
    std::string Model = WriteGltf(S.Dir, "arm", GltfOptions());
    std::string Out   = (S.Dir / "arm.act").string();
    ToolRun R     = RunTool(Model + " " + Out + " --info", S.Dir);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_FALSE(fs::exists(Out));
    for (const char *Line : {"bones 2\n", "vertices 20\n", "faces 32\n", "materials 1\n", "motions 1\n",
                             "bone 1 \"lower\" parent 0\n", "motion 0 \"bend\" paths 2 seconds 2\n"})
        EXPECT_NE(R.Out.find(Line), std::string::npos) << Line << " in\n" << R.Out;
}

// Each bad glTF variant runs through the tool in its own directory. Each must exit 1 with exactly
// one line on standard error containing the expected words, and leave neither the output file nor
// any file whose name contains out.act.
TEST(ActorImport, BadModelsFailWithOneLineAndNoFile)
{
    struct Case {
        const char *Name;
        GltfOptions Options;
        const char *Message;
    };
    std::vector<Case> Cases;
    Cases.push_back({"nomesh", GltfOptions(), "no mesh"});
    Cases.back().Options.Mesh = false;
    // This case drops both the skin and the animation, and expects the words no skeleton.
    Cases.push_back({"noskeleton", GltfOptions(), "no skeleton"});
    Cases.back().Options.Skin      = false;
    Cases.back().Options.Animation = false;
    Cases.push_back({"scalekeys", GltfOptions(), "cannot scale"});
    Cases.back().Options.ScaleKeys = true;
    Cases.push_back({"samenames", GltfOptions(), "two bones are named \"upper\""});
    Cases.back().Options.SameNames = true;
    Cases.back().Options.Skin      = false;     /* Assimp itself refuses a skin with two equal names */
    // An external PNG named in the model; its damaged bytes are written inside the loop, after
    // WriteGltf.
    Cases.push_back({"png", GltfOptions(), "damaged PNG"});
    Cases.back().Options.Texture = "skin.png";
    // An image uri naming a file that does not exist.
    Cases.push_back({"missingtexture", GltfOptions(), "not found"});
    Cases.back().Options.Texture = "nowhere.tga";

    for (const Case &C : Cases) {
        Scratch     S;
        std::string Model = WriteGltf(S.Dir, C.Name, C.Options);
        if (C.Options.Texture == "skin.png")
            std::ofstream(S.Dir / "skin.png") << "\x89PNG\r\n\x1a\n not really";
        std::string Out = (S.Dir / "out.act").string();
        ToolRun R   = RunTool(Model + " " + Out, S.Dir);
        EXPECT_EQ(R.Status, 1) << C.Name;
        EXPECT_NE(R.Err.find(C.Message), std::string::npos) << C.Name << ": " << R.Err;
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << C.Name << ": " << R.Err;
        EXPECT_FALSE(fs::exists(Out)) << C.Name;
        // Counts every entry whose name contains out.act, so a partial file under a longer name
        // also fails the case.
        size_t Files = 0;
        for (auto &E : fs::directory_iterator(S.Dir))
            Files += E.path().filename().string().find("out.act") != std::string::npos;
        EXPECT_EQ(Files, 0u) << C.Name << ": a partial file was left";
    }
}

/* 32,768 animated bones side by side, sharing one sampler. */
TEST(ActorImport, TooManyBonesFail)
{
    // A glTF with no mesh: one root node whose BODY_COUNT_MAX + 1 children are all animated by
    // sampler 0, so the bone count alone passes the limit.
    Scratch            S;
    const int          Bones = BODY_COUNT_MAX + 1;
    std::ostringstream J;
    float              Data[5] = {0, 1, 0, 0, 0};   /* one time, one rotation key (x y z w) */
    Data[4]                    = 1;
    // The buffer holds 20 bytes: the time at offset 0, read through a 4-byte view, and the key at
    // offset 4, read through a 16-byte view.
    std::ofstream(S.Dir / "many.bin", std::ios::binary) << std::string((const char *)Data, sizeof(Data));
    J << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"root\",\"children\":[";
    // Node 0 is the root, and nodes 1 to Bones are its children, named b1 onwards.
    for (int K = 1; K <= Bones; K++)
        J << (K > 1 ? "," : "") << K;
    J << "]}";
    for (int K = 1; K <= Bones; K++)
        J << ",{\"name\":\"b" << K << "\"}";
    // The sampler names no interpolation, so glTF's default, linear, applies.
    J << "],\"animations\":[{\"samplers\":[{\"input\":0,\"output\":1}],\"channels\":[";
    for (int K = 1; K <= Bones; K++)
        J << (K > 1 ? "," : "") << "{\"sampler\":0,\"target\":{\"node\":" << K << ",\"path\":\"rotation\"}}";
    J << "]}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":4},{\"buffer\":0,\"byteOffset\":4,\"byteLength\":16}],"
      << "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":1,\"type\":\"SCALAR\",\"min\":[0],\"max\":[0]},"
      << "{\"bufferView\":1,\"componentType\":5126,\"count\":1,\"type\":\"VEC4\"}],"
      << "\"buffers\":[{\"uri\":\"many.bin\",\"byteLength\":20}]}";
    std::ofstream(S.Dir / "many.gltf") << J.str();
    char      Error[512] = "";
    ActorDef *Def        = ActorImport_Load((S.Dir / "many.gltf").c_str(), 1.0f, nullptr, Error, sizeof(Error));
    EXPECT_EQ(Def, nullptr);
    EXPECT_NE(std::string(Error).find("more than 32767 bones"), std::string::npos) << Error;
    ActorDef_Destroy(&Def);
}

// Unreadable inputs and bad arguments to the tool: each run must exit 1 with one line on standard
// error and leave old.act holding old.
TEST(ActorImport, BrokenFilesAndBadArgumentsFail)
{
    Scratch     S;
    std::string Good = WriteGltf(S.Dir, "arm", GltfOptions());
    // A glTF cut off inside a node, a Collada cut off inside a geometry tag, and an empty OBJ.
    std::ofstream(S.Dir / "broken.gltf") << "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"mesh\":";
    std::ofstream(S.Dir / "garbage.dae") << "<COLLADA><library_geometries><geometry";
    std::ofstream(S.Dir / "empty.obj") << "";
    /* A file in place stays as it was when the import fails. */
    std::ofstream(S.Dir / "old.act") << "old";
    std::string Dir = S.Dir.string();
    // After the three broken files come a missing input, an output in a directory that does not
    // exist, a negative scale, a non-numeric scale, and an input with no output at all.
    const std::vector<std::string> Args = {
        Dir + "/broken.gltf " + Dir + "/old.act",
        Dir + "/garbage.dae " + Dir + "/old.act",
        Dir + "/empty.obj " + Dir + "/old.act",
        Dir + "/missing.gltf " + Dir + "/old.act",
        Good + " " + Dir + "/no/such/dir/out.act",
        Good + " " + Dir + "/old.act --scale -2",
        Good + " " + Dir + "/old.act --scale abc",
        Good,
    };
    for (const std::string &A : Args) {
        ToolRun R = RunTool(A, S.Dir);
        EXPECT_EQ(R.Status, 1) << A;
        EXPECT_EQ(std::count(R.Err.begin(), R.Err.end(), '\n'), 1) << A << ": " << R.Err;
        std::ifstream     Old(S.Dir / "old.act");
        std::stringstream Text;
        Text << Old.rdbuf();
        EXPECT_EQ(Text.str(), "old") << A;
    }
    // The tool must not create the missing directories of an output path.
    EXPECT_FALSE(fs::exists(S.Dir / "no"));
    /* And the good model then replaces it. */
    ToolRun R = RunTool(Good + " " + Dir + "/old.act", S.Dir);
    EXPECT_EQ(R.Status, 0) << R.Err;
    // The replaced file must read back as an actor.
    ActorDef *Def = ReadActor(Dir + "/old.act");
    EXPECT_NE(Def, nullptr);
    ActorDef_Destroy(&Def);
}

/* ------------------------------------------------- PNG and JPEG textures */

#include "TexSource.h"

namespace {

/* Name.gltf and Name.bin packed into one binary glTF, Name.glb. */
std::string PackGlb(const fs::path &Dir, const std::string &Name)
{
    // Builds a binary glTF from a model written by WriteGltf. The JSON loses its buffer uri, so
    // buffer 0 becomes the BIN chunk, and the .bin bytes become that chunk.
    std::stringstream Json, Bin;
    Json << std::ifstream(Dir / (Name + ".gltf"), std::ios::binary).rdbuf();
    Bin << std::ifstream(Dir / (Name + ".bin"), std::ios::binary).rdbuf();
    std::string J = Json.str(), B = Bin.str();
    std::string Uri = "\"uri\":\"" + Name + ".bin\",";
    // Removes the uri key with its trailing comma, leaving only byteLength in the buffer object.
    // This works only because WriteGltf writes uri first; if find returned npos, erase would
    // throw.
    J.erase(J.find(Uri), Uri.size());
    // Chunk lengths must be multiples of four: JSON is padded with spaces and the binary with
    // zeros. WriteGltf's buffer is already padded, so the byteLength in the JSON still matches.
    while (J.size() % 4)
        J.push_back(' ');
    while (B.size() % 4)
        B.push_back(0);
    std::string Out;
    // Writes a 32-bit value in host byte order; GLB header fields are little-endian.
    auto Put = [&Out](uint32_t V) { Out.append((const char *)&V, 4); };
    Out += "glTF";
    Put(2);
    // Total length: the 12-byte header, then an 8-byte header plus data for each of the two
    // chunks.
    Put((uint32_t)(12 + 8 + J.size() + 8 + B.size()));
    Put((uint32_t)J.size());
    Out += "JSON" + J;
    Put((uint32_t)B.size());
    // The binary chunk's type is BIN followed by a zero byte, hence the explicit length of 4.
    Out += std::string("BIN\0", 4) + B;
    std::ofstream(Dir / (Name + ".glb"), std::ios::binary) << Out;
    return (Dir / (Name + ".glb")).string();
}

void WriteBytes(const fs::path &Path, const std::vector<uint8_t> &Bytes)
{
    std::ofstream(Path, std::ios::binary).write((const char *)Bytes.data(), (std::streamsize)Bytes.size());
}

/* Pixel (X, Y) of the material's texture as R, G, B, A. */
void TexturePixel(ActorDef *Def, int X, int Y, int Rgba[4], int *Width)
{
    // Reads one pixel of the material's bitmap through a read lock converted to PIXFMT_32BIT_ABGR,
    // taking its four bytes in memory order. Stride counts pixels here, since it is multiplied by
    // four together with X.
    Bitmap *Bmp = nullptr;
    ASSERT_TRUE(Body_GetMaterial(ActorDef_GetBody(Def), 0, nullptr, &Bmp, nullptr, nullptr, nullptr));
    ASSERT_NE(Bmp, nullptr);
    *Width = Bitmap_Width(Bmp);
    Bitmap *View = nullptr;
    ASSERT_TRUE(Bitmap_ReadLockFormat(Bmp, &View, 0, 0, PIXFMT_32BIT_ABGR, 0, 0));
    BitmapInfo Info;
    Bitmap_GetInfo(View, &Info, nullptr);
    const uint8_t *P = (const uint8_t *)Bitmap_GetBits(View) + ((size_t)Y * Info.Stride + X) * 4;
    for (int K = 0; K < 4; K++)
        Rgba[K] = P[K];
    Bitmap_Unlock(View, 0);
}

}  // namespace

// A 4 x 4 PNG with alpha, used as the external texture.
TEST(ActorImport, ExternalPngTexturesKeepTheirPixelsAndAlpha)
{
    Scratch              S;
    std::vector<uint8_t> Pixels, Png;
    // Pixel K, counted row by row, has red K * 16, green 100, blue 200, and full alpha except
    // pixel 5, which is transparent.
    for (int K = 0; K < 16; K++)
        Pixels.insert(Pixels.end(), {(uint8_t)(K * 16), 100, 200, (uint8_t)(K == 5 ? 0 : 255)});
    ASSERT_TRUE(texsource::Png_Encode(4, 4, 4, 8, Pixels.data(), nullptr, 0, Png));
    WriteBytes(S.Dir / "skin.png", Png);
    GltfOptions O;
    O.Texture         = "skin.png";
    std::string Model = WriteGltf(S.Dir, "arm", O);
    char        Error[512] = "";
    ActorDef   *Def = ActorImport_Load(Model.c_str(), 1.0f, nullptr, Error, sizeof(Error));
    ASSERT_NE(Def, nullptr) << Error;
    int Rgba[4], Width = 0;
    // Pixel (1, 1) is K = 1 * 4 + 1 = 5, giving red 80 and alpha 0; pixel (2, 1) is K = 6, giving
    // red 96 and alpha 255.
    TexturePixel(Def, 1, 1, Rgba, &Width);
    EXPECT_EQ(Width, 4);
    EXPECT_EQ(Rgba[0], 80);
    EXPECT_EQ(Rgba[1], 100);
    EXPECT_EQ(Rgba[2], 200);
    EXPECT_EQ(Rgba[3], 0);
    TexturePixel(Def, 2, 1, Rgba, &Width);
    EXPECT_EQ(Rgba[0], 96);
    EXPECT_EQ(Rgba[3], 255);
    // The textured arm must still pass every other check.
    CheckArm(Def, true);
    ActorDef_Destroy(&Def);
}

// A uniform 16 x 16 JPEG embedded in a GLB. JPEG is lossy, so each channel gets a tolerance of 4.
TEST(ActorImport, BinaryGltfWithAnEmbeddedJpegImports)
{
    Scratch              S;
    std::vector<uint8_t> Pixels(16 * 16 * 3), Jpeg;
    for (size_t K = 0; K < Pixels.size(); K += 3)
        Pixels[K] = 200, Pixels[K + 1] = 120, Pixels[K + 2] = 40;
    ASSERT_TRUE(texsource::Jpeg_Encode(16, 16, 3, Pixels.data(), 95, Jpeg));
    WriteBytes(S.Dir / "embedded.img", Jpeg);
    GltfOptions O;
    O.Embedded = "image/jpeg";
    WriteGltf(S.Dir, "arm", O);
    std::string Model = PackGlb(S.Dir, "arm");
    char        Error[512] = "";
    ActorDef   *Def = ActorImport_Load(Model.c_str(), 1.0f, nullptr, Error, sizeof(Error));
    ASSERT_NE(Def, nullptr) << Error;
    int Rgba[4], Width = 0;
    // Any interior pixel serves, since the picture is uniform.
    TexturePixel(Def, 7, 9, Rgba, &Width);
    EXPECT_EQ(Width, 16);
    EXPECT_NEAR(Rgba[0], 200, 4);
    EXPECT_NEAR(Rgba[1], 120, 4);
    EXPECT_NEAR(Rgba[2], 40, 4);
    CheckArm(Def, true);
    ActorDef_Destroy(&Def);

    /* Damaged: one line naming the picture; --no-textures imports the
       material colours instead. */
    Jpeg.resize(Jpeg.size() / 2);
    // Keeping half the JPEG bytes leaves a truncated stream. cut.glb is built from it, and the
    // error must name picture 0 of that file.
    WriteBytes(S.Dir / "embedded.img", Jpeg);
    WriteGltf(S.Dir, "cut", O);
    Model = PackGlb(S.Dir, "cut");
    EXPECT_EQ(ActorImport_Load(Model.c_str(), 1.0f, nullptr, Error, sizeof(Error)), nullptr);
    EXPECT_NE(std::string(Error).find("embedded picture 0 of cut.glb: damaged JPEG"), std::string::npos) << Error;
    // With --no-textures the same damaged model imports through the tool, and the arm comes out
    // without a bitmap.
    ToolRun R = RunTool(Model + " " + (S.Dir / "cut.act").string() + " --no-textures", S.Dir);
    EXPECT_EQ(R.Status, 0) << R.Err;
    ActorDef *Plain = ReadActor((S.Dir / "cut.act").string());
    CheckArm(Plain, false);
    ActorDef_Destroy(&Plain);
}
