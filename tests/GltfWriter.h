/*
 * GltfWriter.h - small glTF 2.0 models for the tests, written from the
 * format's own rules (JSON and one binary buffer: a .bin beside it, a data:
 * URI inside it, or both in one .glb), and the places the format says every vertex of every mesh
 * instance takes at a time of an animation: node matrices from
 * translation x rotation x scale, samplers LINEAR (rotations slerped), STEP
 * or CUBICSPLINE, skinned vertices as the weighted sum of joint matrix x
 * inverse bind matrix x position, the skinned mesh node's own matrix
 * ignored.
 *
 * Each vertex carries its own U (its id, see GltfVertexU) so a test can
 * find it again in what an importer made of it.
 */
#ifndef LANTERN_TESTS_GLTFWRITER_H
#define LANTERN_TESTS_GLTFWRITER_H

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

/* Column-major 4 x 4, as glTF stores matrices. */
struct GltfMat {
    // Identity by default. Entry (row r, column c) sits at M[c * 4 + r], so an affine matrix keeps
    // its translation in M[12], M[13] and M[14], which GltfTrs and GltfInverse write directly.
    float M[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Returns A x B in that column-major layout. Applying the result to a point applies B first and
// then A, which is why GltfGlobals multiplies parent x local and GltfPose multiplies joint global
// x inverse bind.
inline GltfMat GltfMul(const GltfMat &A, const GltfMat &B)
{
    GltfMat R;
    for (int C = 0; C < 4; C++)
        for (int Row = 0; Row < 4; Row++) {
            float S = 0;
            for (int K = 0; K < 4; K++)
                S += A.M[K * 4 + Row] * B.M[C * 4 + K];
            R.M[C * 4 + Row] = S;
        }
    return R;
}

/* Translation x rotation (x y z w) x scale. */
inline GltfMat GltfTrs(const float *T, const float *Q, const float *S)
{
    // Builds the rotation of a unit quaternion column by column in R[C * 3 + Row]. The identity
    // quaternion (0, 0, 0, 1) gives the identity. A quarter turn about Z, (0, 0, 0.7071, 0.7071),
    // gives column 0 = (1 - 2 * 0.5, 2 * 0.5, 0) = (0, 1, 0), so +X turns to +Y.
    float   X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    float   R[9] = {1 - 2 * (Y * Y + Z * Z), 2 * (X * Y + Z * W),     2 * (X * Z - Y * W),
                    2 * (X * Y - Z * W),     1 - 2 * (X * X + Z * Z), 2 * (Y * Z + X * W),
                    2 * (X * Z + Y * W),     2 * (Y * Z - X * W),     1 - 2 * (X * X + Y * Y)};
    GltfMat M;
    // Multiplying column C by S[C] gives rotation x diag(S). Scale therefore acts first, then
    // rotation, then the translation written into the last column.
    for (int C = 0; C < 3; C++)
        for (int Row = 0; Row < 3; Row++)
            M.M[C * 4 + Row] = R[C * 3 + Row] * S[C];
    M.M[12] = T[0], M.M[13] = T[1], M.M[14] = T[2];
    return M;
}

// Transforms P as a point (w = 1) using only the upper three rows; the bottom row of A is never
// read.
inline void GltfApply(const GltfMat &A, const float *P, float *Out)
{
    for (int Row = 0; Row < 3; Row++)
        Out[Row] = A.M[Row] * P[0] + A.M[4 + Row] * P[1] + A.M[8 + Row] * P[2] + A.M[12 + Row];
}

/* The inverse of a matrix made of rotation, uniform or non-uniform scale and translation. */
inline GltfMat GltfInverse(const GltfMat &A)
{
    /* Gauss-Jordan on the 3 x 3 part. */
    double L[3][6];
    // Sets up the 3 x 6 system [A's upper-left 3 x 3 | identity] in double. Only that 3 x 3 part
    // is inverted; the translation is handled afterwards.
    for (int R = 0; R < 3; R++)
        for (int C = 0; C < 6; C++)
            L[R][C] = C < 3 ? A.M[C * 4 + R] : (C - 3 == R);
    // Partial pivoting: the row with the largest entry in column P is swapped up before dividing.
    // A matrix with a zero on its diagonal, such as a quarter turn about Z, therefore still
    // inverts. After the third pass the left half is the identity and the right half holds the
    // inverse.
    for (int P = 0; P < 3; P++) {
        int Best = P;
        for (int R = P + 1; R < 3; R++)
            if (fabs(L[R][P]) > fabs(L[Best][P]))
                Best = R;
        for (int C = 0; C < 6; C++) {
            double T   = L[P][C];
            L[P][C]    = L[Best][C];
            L[Best][C] = T;
        }
        double D = L[P][P];
        for (int C = 0; C < 6; C++)
            L[P][C] /= D;
        for (int R = 0; R < 3; R++)
            if (R != P) {
                double F = L[R][P];
                for (int C = 0; C < 6; C++)
                    L[R][C] -= F * L[P][C];
            }
    }
    GltfMat I;
    for (int R = 0; R < 3; R++)
        for (int C = 0; C < 3; C++)
            I.M[C * 4 + R] = (float)L[R][C + 3];
    // For A = [R | t] the inverse is [R^-1 | -R^-1 t]. The code zeroes the translation, applies
    // the inverted 3 x 3 to t, and negates the result. With R the identity and t = (5, 0, 0), the
    // inverse translation is (-5, 0, 0).
    float T[3] = {A.M[12], A.M[13], A.M[14]}, Back[3];
    I.M[12] = I.M[13] = I.M[14] = 0;
    GltfApply(I, T, Back);
    I.M[12] = -Back[0], I.M[13] = -Back[1], I.M[14] = -Back[2];
    return I;
}

// Local transform: translation, rotation quaternion (x y z w) and scale, identity by default.
// Children index GltfModel::Nodes. A value of -1 in Mesh or Skin means none.
struct GltfNode {
    std::string      Name;
    float            T[3] = {0, 0, 0};
    float            R[4] = {0, 0, 0, 1};
    float            S[3] = {1, 1, 1};
    std::vector<int> Children;
    int              Mesh = -1;
    int              Skin = -1;
};

// Joints index the node's skin's Joints list, not nodes: GltfPose looks up Skin.Joints[J]. When
// Joints is non-empty, Weights must also hold four floats per vertex.
struct GltfPrimitive {
    std::vector<float>    Positions;  /* x y z per vertex */
    std::vector<uint16_t> Joints;     /* four per vertex, or none */
    std::vector<float>    Weights;    /* four per vertex, or none */
    std::vector<uint16_t> Indices;
    int                   Material = -1;
};

struct GltfMesh {
    std::string                Name;
    std::vector<GltfPrimitive> Primitives;
};

// InverseBind runs parallel to Joints, one matrix per joint, and Joints holds node indices.
struct GltfSkin {
    std::vector<int>     Joints;
    std::vector<GltfMat> InverseBind;
};

// Times must be non-empty and ascending: the writer takes front and back as bounds, and GltfSample
// reads Times[0] and searches forward. Values hold three floats per key, or four for rotation, and
// three times that for CUBICSPLINE.
struct GltfChannel {
    int                Node = 0;
    std::string        Path;                    /* translation, rotation, scale */
    std::string        Interpolation = "LINEAR";
    std::vector<float> Times;
    std::vector<float> Values;                  /* three per key for CUBICSPLINE: in-tangent, value, out-tangent */
};

struct GltfAnimation {
    std::string              Name;
    std::vector<GltfChannel> Channels;
};

struct GltfMaterial {
    std::string Name;
    float       Colour[3] = {1, 1, 1};
};

// Only nodes reachable from Roots get a posed matrix in GltfGlobals, but every node is written to
// the file.
struct GltfModel {
    std::vector<int>           Roots;
    std::vector<GltfNode>      Nodes;
    std::vector<GltfMesh>      Meshes;
    std::vector<GltfSkin>      Skins;
    std::vector<GltfAnimation> Animations;
    std::vector<GltfMaterial>  Materials;
};

/* Vertex ids: running over meshes, primitives and vertices; U = (id + 1) / 128. */
inline int GltfVertexBase(const GltfModel &M, size_t Mesh, size_t Primitive)
{
    // Adds up the vertices of every primitive that comes before (Mesh, Primitive), meshes in order
    // and primitives within each. If mesh 0 holds primitives of 3 and 4 vertices, the base of (0,
    // 1) is 3 and the base of (1, 0) is 7. Ids follow the mesh, not the node, so two nodes sharing
    // a mesh give equal ids. A pair that is not present gets the total.
    int Base = 0;
    for (size_t K = 0; K < M.Meshes.size(); K++)
        for (size_t P = 0; P < M.Meshes[K].Primitives.size(); P++) {
            if (K == Mesh && P == Primitive)
                return Base;
            Base += (int)M.Meshes[K].Primitives[P].Positions.size() / 3;
        }
    return Base;
}

// GltfVertexId rounds U * 128 to the nearest integer before subtracting 1, so small errors an
// importer adds to U still map back to the same id. For example, id 0 gives U = 0.0078125.
inline float GltfVertexU(int Id) { return (float)(Id + 1) / 128.0f; }
inline int   GltfVertexId(float U) { return (int)lroundf(U * 128.0f) - 1; }

/* ------------------------------------------------------------ writing */

namespace GltfWriterDetail {

// Nine significant digits are enough for every float to read back as the same value.
inline std::string Floats(const float *V, size_t Count)
{
    std::ostringstream S;
    S.precision(9);
    for (size_t K = 0; K < Count; K++)
        S << (K ? "," : "") << V[K];
    return S.str();
}

// Base64: every three input bytes become four digits. A last group of one byte gives two digits
// and "==", and a group of two bytes gives three digits and "=". Sixteen bytes therefore make 24
// characters.
inline std::string Base64(const std::string &In)
{
    static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string       Out;
    for (size_t K = 0; K < In.size(); K += 3) {
        uint32_t V = (uint32_t)(uint8_t)In[K] << 16;
        if (K + 1 < In.size())
            V |= (uint32_t)(uint8_t)In[K + 1] << 8;
        if (K + 2 < In.size())
            V |= (uint8_t)In[K + 2];
        Out += Digits[(V >> 18) & 63];
        Out += Digits[(V >> 12) & 63];
        Out += K + 1 < In.size() ? Digits[(V >> 6) & 63] : '=';
        Out += K + 2 < In.size() ? Digits[V & 63] : '=';
    }
    return Out;
}

// Holds the one binary buffer plus the JSON of its bufferViews and accessors. Each Add appends one
// view and one accessor at the same index, Count, so the returned number names both.
struct Buffer {
    std::string        Bin;
    std::ostringstream Views, Accessors;
    int                Count = 0;

    template <typename T>
    int Add(const std::vector<T> &Data, int ComponentType, size_t Elements, const char *Type, const std::string &Extra = "")
    {
        // Bin's size is always a multiple of four on entry, because each Add pads, so every view
        // starts 4-byte aligned. Three uint16 indices take 6 bytes and are padded to 8, so the
        // next view starts at 8. The view's byteLength stays 6.
        size_t Offset = Bin.size();
        Bin.append((const char *)Data.data(), Data.size() * sizeof(T));
        while (Bin.size() % 4)
            Bin.push_back(0);
        Views << (Count ? "," : "") << "{\"buffer\":0,\"byteOffset\":" << Offset
              << ",\"byteLength\":" << Data.size() * sizeof(T) << "}";
        // Elements counts whole elements of Type, not components: 12 floats as VEC3 are 4. Extra
        // is pasted inside the accessor object and must begin with a comma.
        Accessors << (Count ? "," : "") << "{\"bufferView\":" << Count << ",\"componentType\":" << ComponentType
                  << ",\"count\":" << Elements << ",\"type\":\"" << Type << "\"" << Extra << "}";
        return Count++;
    }
};

}  // namespace GltfWriterDetail

/* Where the buffer goes: a .bin beside the .gltf, a data: URI inside it,
   or the binary chunk of a .glb. */
enum GltfContainer { GLTF_EXTERNAL_BIN, GLTF_DATA_URI, GLTF_BINARY };

/*
 * Writes Dir/Name.gltf (with Dir/Name.bin for an external buffer) or
 * Dir/Name.glb; answers the path of the model.
 */
inline std::string GltfWrite(const GltfModel &M, const std::string &Dir, const std::string &Name, GltfContainer Container)
{
    using namespace GltfWriterDetail;
    // J is built in one pass while B collects the binary data. Accessor indices therefore follow
    // the order in which primitives, skins and channels are visited. The bufferViews and accessors
    // lists are written only after the last Add.
    Buffer             B;
    std::ostringstream J;
    J << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[";
    for (size_t K = 0; K < M.Roots.size(); K++)
        J << (K ? "," : "") << M.Roots[K];
    J << "]}],\"nodes\":[";
    for (size_t K = 0; K < M.Nodes.size(); K++) {
        const GltfNode &N = M.Nodes[K];
        // Names go into the JSON as they are, with no escaping. Translation, rotation and scale
        // are always written, even at their defaults.
        J << (K ? "," : "") << "{\"name\":\"" << N.Name << "\",\"translation\":[" << Floats(N.T, 3)
          << "],\"rotation\":[" << Floats(N.R, 4) << "],\"scale\":[" << Floats(N.S, 3) << "]";
        if (!N.Children.empty()) {
            J << ",\"children\":[";
            for (size_t C = 0; C < N.Children.size(); C++)
                J << (C ? "," : "") << N.Children[C];
            J << "]";
        }
        if (N.Mesh >= 0)
            J << ",\"mesh\":" << N.Mesh;
        if (N.Skin >= 0)
            J << ",\"skin\":" << N.Skin;
        J << "}";
    }
    J << "],\"meshes\":[";
    for (size_t K = 0; K < M.Meshes.size(); K++) {
        J << (K ? "," : "") << "{\"name\":\"" << M.Meshes[K].Name << "\",\"primitives\":[";
        for (size_t P = 0; P < M.Meshes[K].Primitives.size(); P++) {
            const GltfPrimitive &Prim  = M.Meshes[K].Primitives[P];
            size_t               Count = Prim.Positions.size() / 3;
            // Lo and Hi gather the per-axis bounds glTF requires on a POSITION accessor. UV
            // carries each vertex's id as U, with a fixed V of 0.25.
            float                Lo[3] = {1e30f, 1e30f, 1e30f}, Hi[3] = {-1e30f, -1e30f, -1e30f};
            std::vector<float>   UV;
            int                  Base = GltfVertexBase(M, K, P);
            for (size_t V = 0; V < Count; V++) {
                for (int A = 0; A < 3; A++) {
                    Lo[A] = fminf(Lo[A], Prim.Positions[V * 3 + A]);
                    Hi[A] = fmaxf(Hi[A], Prim.Positions[V * 3 + A]);
                }
                UV.insert(UV.end(), {GltfVertexU(Base + (int)V), 0.25f});
            }
            int Pos = B.Add(Prim.Positions, 5126, Count, "VEC3",
                            ",\"min\":[" + Floats(Lo, 3) + "],\"max\":[" + Floats(Hi, 3) + "]");
            int Tex = B.Add(UV, 5126, Count, "VEC2");
            int Ind = B.Add(Prim.Indices, 5123, Prim.Indices.size(), "SCALAR");
            J << (P ? "," : "") << "{\"attributes\":{\"POSITION\":" << Pos << ",\"TEXCOORD_0\":" << Tex;
            // Joints decide whether both skin attributes are written, as unsigned 16-bit VEC4 and
            // float VEC4 respectively, each with Count elements.
            if (!Prim.Joints.empty()) {
                J << ",\"JOINTS_0\":" << B.Add(Prim.Joints, 5123, Count, "VEC4");
                J << ",\"WEIGHTS_0\":" << B.Add(Prim.Weights, 5126, Count, "VEC4");
            }
            J << "},\"indices\":" << Ind;
            if (Prim.Material >= 0)
                J << ",\"material\":" << Prim.Material;
            J << "}";
        }
        J << "]}";
    }
    J << "]";
    if (!M.Skins.empty()) {
        J << ",\"skins\":[";
        for (size_t K = 0; K < M.Skins.size(); K++) {
            std::vector<float> Ibm;
            // Each matrix adds its 16 floats already column-major, so the MAT4 count equals the
            // number of matrices.
            for (const GltfMat &X : M.Skins[K].InverseBind)
                Ibm.insert(Ibm.end(), X.M, X.M + 16);
            J << (K ? "," : "") << "{\"inverseBindMatrices\":" << B.Add(Ibm, 5126, M.Skins[K].InverseBind.size(), "MAT4")
              << ",\"joints\":[";
            for (size_t C = 0; C < M.Skins[K].Joints.size(); C++)
                J << (C ? "," : "") << M.Skins[K].Joints[C];
            J << "]}";
        }
        J << "]";
    }
    if (!M.Materials.empty()) {
        J << ",\"materials\":[";
        for (size_t K = 0; K < M.Materials.size(); K++)
            J << (K ? "," : "") << "{\"name\":\"" << M.Materials[K].Name
              << "\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[" << Floats(M.Materials[K].Colour, 3) << ",1]}}";
        J << "]";
    }
    if (!M.Animations.empty()) {
        J << ",\"animations\":[";
        for (size_t K = 0; K < M.Animations.size(); K++) {
            const GltfAnimation &A = M.Animations[K];
            std::ostringstream   Samplers, Channels;
            for (size_t C = 0; C < A.Channels.size(); C++) {
                const GltfChannel &Ch = A.Channels[C];
                // front and back serve as the time accessor's min and max, which are correct only
                // while Times ascend.
                float Lo = Ch.Times.front(), Hi = Ch.Times.back();
                int   In = B.Add(Ch.Times, 5126, Ch.Times.size(), "SCALAR",
                                 ",\"min\":[" + Floats(&Lo, 1) + "],\"max\":[" + Floats(&Hi, 1) + "]");
                // Dividing Values by the width gives the element count. For CUBICSPLINE that is
                // three elements per key, the in-tangent, value, out-tangent layout glTF expects.
                int   Width = Ch.Path == "rotation" ? 4 : 3;
                int   Out   = B.Add(Ch.Values, 5126, Ch.Values.size() / (size_t)Width, Width == 4 ? "VEC4" : "VEC3");
                Samplers << (C ? "," : "") << "{\"input\":" << In << ",\"output\":" << Out << ",\"interpolation\":\""
                         << Ch.Interpolation << "\"}";
                // Each channel gets its own sampler, whose index equals the channel's position in
                // this animation.
                Channels << (C ? "," : "") << "{\"sampler\":" << C << ",\"target\":{\"node\":" << Ch.Node
                         << ",\"path\":\"" << Ch.Path << "\"}}";
            }
            J << (K ? "," : "") << "{\"name\":\"" << A.Name << "\",\"samplers\":[" << Samplers.str()
              << "],\"channels\":[" << Channels.str() << "]}";
        }
        J << "]";
    }
    J << ",\"bufferViews\":[" << B.Views.str() << "],\"accessors\":[" << B.Accessors.str() << "],";
    // A .glb buffer has no uri, a data URI embeds Bin's base64, and an external buffer names
    // Name.bin relative to the .gltf.
    if (Container == GLTF_BINARY)
        J << "\"buffers\":[{\"byteLength\":" << B.Bin.size() << "}]}";
    else if (Container == GLTF_DATA_URI)
        J << "\"buffers\":[{\"uri\":\"data:application/octet-stream;base64," << Base64(B.Bin)
          << "\",\"byteLength\":" << B.Bin.size() << "}]}";
    else
        J << "\"buffers\":[{\"uri\":\"" << Name << ".bin\",\"byteLength\":" << B.Bin.size() << "}]}";
    // Each stream is a temporary, so its file is flushed and closed before the path is returned.
    if (Container == GLTF_EXTERNAL_BIN)
        std::ofstream(Dir + "/" + Name + ".bin", std::ios::binary) << B.Bin;
    if (Container != GLTF_BINARY) {
        std::ofstream(Dir + "/" + Name + ".gltf", std::ios::binary) << J.str();
        return Dir + "/" + Name + ".gltf";
    }
    /* Header, then the JSON chunk padded with spaces and the binary chunk with zeros. */
    std::string Text = J.str(), Glb;
    // The JSON chunk is padded with spaces to a multiple of four; Bin already is one through
    // Buffer::Add.
    while (Text.size() % 4)
        Text.push_back(' ');
    auto Word = [&](size_t V) {
        uint32_t W = (uint32_t)V;
        Glb.append((const char *)&W, 4);
    };
    // The header holds a fixed first word, version 2, and the total length: 12 + 8 + JSON + 8 +
    // binary. A 100-byte JSON chunk with 64 binary bytes gives 192. Each chunk then starts with
    // its length and a type word, written in host byte order.
    Word(0x46546C67), Word(2), Word(12 + 8 + Text.size() + 8 + B.Bin.size());
    Word(Text.size()), Word(0x4E4F534A);
    Glb += Text;
    Word(B.Bin.size()), Word(0x004E4942);
    Glb += B.Bin;
    std::ofstream(Dir + "/" + Name + ".glb", std::ios::binary) << Glb;
    return Dir + "/" + Name + ".glb";
}

/* ------------------------------------------------------------ posing */

/* The channel's value at Time, Width components. */
inline void GltfSample(const GltfChannel &C, float Time, float *Out)
{
    // For CUBICSPLINE each key stores W floats each of in-tangent, value and out-tangent, so
    // Value(Key, Part) reads (Key * 3 + Part) * W. Other interpolations ignore Part and read from
    // Key * W.
    size_t W = C.Path == "rotation" ? 4 : 3, N = C.Times.size();
    bool   Cubic = C.Interpolation == "CUBICSPLINE";
    auto   Value = [&](size_t Key, size_t Part) { return &C.Values[(Cubic ? Key * 3 + Part : Key) * W]; };
    size_t K     = 0;
    // K ends at the last key whose time is at or before Time, or at 0. With Times {0, 1, 2} and
    // Time 1.5, K is 1.
    while (K + 1 < N && C.Times[K + 1] <= Time)
        K++;
    // Before the first key the first value holds, and at or past the last key the last value
    // holds. STEP holds key K's value. These copies return before normalisation. With Times {0, 1,
    // 2} and Time 2.5, K = 2 and the last value is used.
    if (Time <= C.Times[0] || K + 1 >= N || C.Interpolation == "STEP") {
        memcpy(Out, Value(Time <= C.Times[0] ? 0 : K, 1), W * sizeof(float));
        return;
    }
    // With Times 1 and 2 and Time 1.5, Dt is 1 and S is 0.5, the fraction of the way from key K to
    // key K + 1.
    float        Dt = C.Times[K + 1] - C.Times[K], S = (Time - C.Times[K]) / Dt;
    const float *A = Value(K, 1), *B = Value(K + 1, 1);
    if (Cubic) {
        // Cubic Hermite from key K's value and out-tangent to key K + 1's value and in-tangent,
        // with both tangents scaled by Dt. S = 0 gives A and S = 1 gives B.
        const float *Out0 = Value(K, 2), *In1 = Value(K + 1, 0);
        float        S2 = S * S, S3 = S2 * S;
        for (size_t J = 0; J < W; J++)
            Out[J] = (2 * S3 - 3 * S2 + 1) * A[J] + Dt * (S3 - 2 * S2 + S) * Out0[J] + (-2 * S3 + 3 * S2) * B[J] +
                     Dt * (S3 - S2) * In1[J];
    } else if (W == 4) {
        // Slerp. A negative dot flips B's sign so the shorter arc is taken. At a dot of 0.9999 or
        // more, linear weights replace the sine quotient, which would otherwise divide by almost
        // zero.
        double Dot = 0, Sign = 1;
        for (size_t J = 0; J < 4; J++)
            Dot += (double)A[J] * B[J];
        if (Dot < 0)
            Dot = -Dot, Sign = -1;
        double Wa = 1 - S, Wb = S;
        if (Dot < 0.9999) {
            double Angle = acos(Dot);
            Wa           = sin((1 - S) * Angle) / sin(Angle);
            Wb           = sin(S * Angle) / sin(Angle);
        }
        for (size_t J = 0; J < 4; J++)
            Out[J] = (float)(Wa * A[J] + Sign * Wb * B[J]);
    } else {
        for (size_t J = 0; J < W; J++)
            Out[J] = A[J] + (B[J] - A[J]) * S;
    }
    // Only interpolated rotations reach here, and they are rescaled to unit length.
    if (W == 4) {
        float L = sqrtf(Out[0] * Out[0] + Out[1] * Out[1] + Out[2] * Out[2] + Out[3] * Out[3]);
        for (size_t J = 0; J < 4; J++)
            Out[J] /= L;
    }
}

// Id is the GltfVertexBase id written as the vertex's U; P is the posed position.
struct GltfPosedVertex {
    int   Id;
    float P[3];
};

/* Every node's matrix in the scene at Time of Animation (-1: at rest),
   and the nodes in the order the scene reaches them. */
inline std::vector<GltfMat> GltfGlobals(const GltfModel &M, int Animation, float Time, std::vector<int> *Order = nullptr)
{
    // Works on a copy of the nodes, so M is never changed. A path other than translation or
    // rotation writes scale.
    std::vector<GltfNode> Nodes = M.Nodes;
    if (Animation >= 0)
        for (const GltfChannel &C : M.Animations[(size_t)Animation].Channels) {
            GltfNode &N = Nodes[(size_t)C.Node];
            GltfSample(C, Time, C.Path == "translation" ? N.T : C.Path == "rotation" ? N.R : N.S);
        }
    // Depth-first walk from the roots. Each node's Global is Above, the parent's global recorded
    // at push time (identity for roots), times the node's own TRS. Reverse pushes make nodes pop
    // in listed order, so Order is a pre-order. Unreached nodes keep the identity.
    std::vector<GltfMat> Global(Nodes.size()), Above(Nodes.size());
    std::vector<int>     Stack(M.Roots.rbegin(), M.Roots.rend());
    while (!Stack.empty()) {
        int N = Stack.back();
        Stack.pop_back();
        Global[(size_t)N] = GltfMul(Above[(size_t)N], GltfTrs(Nodes[(size_t)N].T, Nodes[(size_t)N].R, Nodes[(size_t)N].S));
        if (Order)
            Order->push_back(N);
        for (auto C = Nodes[(size_t)N].Children.rbegin(); C != Nodes[(size_t)N].Children.rend(); ++C) {
            Above[(size_t)*C] = Global[(size_t)N];
            Stack.push_back(*C);
        }
    }
    return Global;
}

/* Every vertex of every mesh instance at Time of Animation (-1: at rest). */
inline std::vector<GltfPosedVertex> GltfPose(const GltfModel &M, int Animation, float Time)
{
    // Only mesh nodes in the walk's order contribute. A mesh shared by two nodes yields each of
    // its ids twice.
    std::vector<int>     Order;
    std::vector<GltfMat> Global = GltfGlobals(M, Animation, Time, &Order);
    const std::vector<GltfNode> &Nodes = M.Nodes;
    std::vector<GltfPosedVertex> Out;
    for (int N : Order) {
        const GltfNode &Node = Nodes[(size_t)N];
        if (Node.Mesh < 0)
            continue;
        const GltfMesh &Mesh = M.Meshes[(size_t)Node.Mesh];
        for (size_t P = 0; P < Mesh.Primitives.size(); P++) {
            const GltfPrimitive &Prim = Mesh.Primitives[P];
            int                  Base = GltfVertexBase(M, (size_t)Node.Mesh, P);
            for (size_t V = 0; V < Prim.Positions.size() / 3; V++) {
                GltfPosedVertex Posed = {Base + (int)V, {0, 0, 0}};
                // A vertex is skinned only when the node has a skin and the primitive has joints.
                // Each of the four influences adds weight x (joint global x inverse bind) x rest
                // position. The mesh node's own matrix is ignored, and the weights are not
                // normalised.
                if (Node.Skin >= 0 && !Prim.Joints.empty()) {
                    const GltfSkin &Skin = M.Skins[(size_t)Node.Skin];
                    for (int K = 0; K < 4; K++) {
                        float   W = Prim.Weights[V * 4 + (size_t)K], Q[3];
                        size_t  J = Prim.Joints[V * 4 + (size_t)K];
                        // At rest, with weight 1 on a joint whose inverse bind is the inverse of
                        // its rest global, the vertex stays at its rest position.
                        GltfMat X = GltfMul(Global[(size_t)Skin.Joints[J]], Skin.InverseBind[J]);
                        GltfApply(X, &Prim.Positions[V * 3], Q);
                        for (int A = 0; A < 3; A++)
                            Posed.P[A] += W * Q[A];
                    }
                } else {
                    GltfApply(Global[(size_t)N], &Prim.Positions[V * 3], Posed.P);
                }
                Out.push_back(Posed);
            }
        }
    }
    return Out;
}

#endif
