/*
 * ActorImport.cpp - models to actor definitions through Assimp.
 *
 * Spaces: Assimp hands us a node tree in its own right-handed, Y-up frame
 * (formats with another up axis either say so in the scene's metadata or
 * carry the turn in the root node).  "C" below is the turn from the
 * metadata and the caller's scale; every full source matrix is taken as
 * C x node global.  The skeleton stands in the nodes' rest pose.  Our
 * joints are rigid, so each bone's placement is its rest matrix with the
 * scale divided out; the scale ends up in the vertex positions (a skinned
 * vertex goes through bone rest x inverse bind, as glTF poses it, the
 * skinned mesh node's own matrix playing no part) and in the translation
 * keys.  That is exact for uniform scales; a non-uniform one under moving
 * bones is approximated and said so.
 */
#include "ActorImport.h"
#include "GltfKeys.h"

#include "Actor/Body.h"
#include "Actor/Motion.h"
#include "Actor/Path.h"
#include "Actor/StrBlock.h"
#include "Bitmap/Bitmap.h"
#include "Support/Quat.h"
#include "Support/Transform.h"
#include "VFile/VFile.h"

#include "TexSource.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

/* Keys of a path closer than this are one key. */
const float KEY_SPACING = 0.00002f;
/* A stepping key becomes a held key this long before the next one. */
const float STEP_HOLD = 0.001f;
/* Keys a second where the source's curve is sampled. */
const float SAMPLE_RATE = 30.0f;
/* Beyond this many samples (nine hours) a curve keeps only its own keys. */
const int SAMPLED_KEYS_MAX = 1 << 20;

struct Rigid {
    aiQuaternion Q;
    aiVector3D   T;
};

struct BoneSource {
    const aiNode *Node;         /* none for the still root part */
    int32_t       Parent;       /* our bone index, -1 for a root */
    aiMatrix4x4   Rest;         /* full rest matrix, C included */
    Rigid         Placed;       /* Rest without its scale */
    aiVector3D    Scale;        /* the scale divided out */
    Rigid         Local;        /* the attachment: Placed relative to the parent's */
    Transform     Attachment;
    std::string   Name;
};

struct Importer {
    const aiScene              *Scene = nullptr;
    std::string                 Directory;
    aiMatrix4x4                 C;
    std::vector<BoneSource>     Bones;
    std::map<const aiNode *, int32_t> BoneOfNode;
    std::map<std::string, int32_t>    BoneIndex;
    int32_t                     RootPart = -1;  /* the still bone of meshes under no bone */
    std::set<std::string>       Animated;       /* nodes some animation moves */
    /* Every node, parents before children, with its matrix relative to the
       scene root; walked with a stack of our own, since a long chain of
       bones is a deep tree. */
    std::vector<const aiNode *>           Nodes;
    std::map<const aiNode *, aiMatrix4x4> Globals;
    std::map<unsigned, int32_t> MaterialOf;          /* Assimp material -> ours */
    GltfKeys                    Keys;               /* a glTF file's own samplers */
    std::set<std::string>       Noted;              /* kinds of loss already said */
    std::string                 FirstMultiWeight;   /* the node of the first vertex with several weights */
    std::string                 ModelName;           /* the model's file name, for messages */
    ActorImportInfo            *Info = nullptr;
    char                       *Error = nullptr;
    size_t                      ErrorSize = 0;
};

int Fail(Importer &I, const char *Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    vsnprintf(I.Error, I.ErrorSize, Format, Args);
    va_end(Args);
    return 0;
}

/* Says a loss once per kind: the first node or animation that shows it. */
void Note(Importer &I, const char *Kind, const char *Format, ...)
{
    if (!I.Noted.insert(Kind).second)
        return;
    char    Line[512];
    va_list Args;
    va_start(Args, Format);
    vsnprintf(Line, sizeof(Line), Format, Args);
    va_end(Args);
    I.Info->Notes += Line;
    I.Info->Notes += "\n";
}

void WalkNodes(Importer &I)
{
    std::vector<const aiNode *> Stack = {I.Scene->mRootNode};
    while (!Stack.empty()) {
        const aiNode *N = Stack.back();
        Stack.pop_back();
        I.Nodes.push_back(N);
        I.Globals[N] = N->mParent ? I.Globals[N->mParent] * N->mTransformation : N->mTransformation;
        for (unsigned K = N->mNumChildren; K-- > 0;)
            Stack.push_back(N->mChildren[K]);
    }
}

/* C x the node's matrix relative to the scene root (C alone for none). */
aiMatrix4x4 RestOf(const Importer &I, const aiNode *N)
{
    auto Found = N ? I.Globals.find(N) : I.Globals.end();
    return Found != I.Globals.end() ? I.C * Found->second : I.C;
}

Rigid RigidOf(const aiMatrix4x4 &M, aiVector3D *Scale)
{
    Rigid      R;
    aiVector3D S;
    M.Decompose(S, R.Q, R.T);
    if (Scale)
        *Scale = S;
    return R;
}

Rigid Compose(const Rigid &A, const Rigid &B)
{
    Rigid R;
    R.Q = A.Q * B.Q;
    R.Q.Normalize();
    R.T = A.Q.Rotate(B.T) + A.T;
    return R;
}

Rigid Inverse(const Rigid &A)
{
    Rigid R;
    R.Q = A.Q;
    R.Q.Conjugate();
    R.T = R.Q.Rotate(aiVector3D(-A.T.x, -A.T.y, -A.T.z));
    return R;
}

aiMatrix4x4 MatrixOf(const Rigid &R) { return aiMatrix4x4(aiVector3D(1, 1, 1), R.Q, R.T); }

Transform ToTransform(const Rigid &R)
{
    Transform X;
    Quat      Q;
    Quat_Set(&Q, R.Q.w, R.Q.x, R.Q.y, R.Q.z);
    Quat_Normalize(&Q);
    Quat_ToMatrix(&Q, &X);
    X.T = {R.T.x, R.T.y, R.T.z};
    return X;
}

bool Uniform(const aiVector3D &S)
{
    float Big = std::max({fabsf(S.x), fabsf(S.y), fabsf(S.z)});
    return fabsf(S.x - S.y) <= ACTORIMPORT_SCALE_TOLERANCE * Big && fabsf(S.x - S.z) <= ACTORIMPORT_SCALE_TOLERANCE * Big;
}

/* The turn from the scene's stated axes to Y up, Z towards the viewer. */
aiMatrix4x4 AxisTurn(const aiScene *S)
{
    int32_t     Up = 1, UpSign = 1, Front = 2, FrontSign = 1, Coord = 0, CoordSign = 1;
    aiMatrix4x4 M;
    if (!S->mMetaData || !S->mMetaData->Get("UpAxis", Up))
        return M;
    S->mMetaData->Get("UpAxisSign", UpSign);
    S->mMetaData->Get("FrontAxis", Front);
    S->mMetaData->Get("FrontAxisSign", FrontSign);
    S->mMetaData->Get("CoordAxis", Coord);
    S->mMetaData->Get("CoordAxisSign", CoordSign);
    if (Up < 0 || Up > 2 || Front < 0 || Front > 2 || Coord < 0 || Coord > 2 || Up == Front || Up == Coord ||
        Front == Coord)
        return M;
    aiVector3D X, Y, Z;
    X[Coord] = (float)CoordSign;
    Y[Up]    = (float)UpSign;
    Z[Front] = (float)FrontSign;
    /* Rows: the source axes that become our X, Y and Z.  Assimp already
       hands over right-handed coordinates, so settings that would mirror
       them describe the authoring tool rather than the data: left alone. */
    aiMatrix4x4 Turn(X.x, X.y, X.z, 0, Y.x, Y.y, Y.z, 0, Z.x, Z.y, Z.z, 0, 0, 0, 0, 1);
    return Turn.Determinant() > 0.0f ? Turn : M;
}

/* The nodes named by a skin or an animation and all their ancestors, the
   scene root only when it is named itself, in the tree's order; each
   stands where its rest (local) matrices put it. */
int AddBones(Importer &I, const std::map<std::string, int> &Named)
{
    std::map<const aiNode *, bool> Needed;
    for (const aiNode *N : I.Nodes)
        if (Named.count(N->mName.C_Str()))
            for (const aiNode *Up = N; Up && !Needed[Up]; Up = Up->mParent)
                Needed[Up] = Up != I.Scene->mRootNode || Named.count(Up->mName.C_Str());
    for (const aiNode *N : I.Nodes) {
        if (!Needed[N])
            continue;
        auto    Up     = N->mParent ? I.BoneOfNode.find(N->mParent) : I.BoneOfNode.end();
        int32_t Parent = Up != I.BoneOfNode.end() ? Up->second : -1;
        BoneSource B;
        B.Node       = N;
        B.Parent     = Parent;
        B.Name       = N->mName.C_Str();
        B.Rest       = RestOf(I, N);
        B.Placed     = RigidOf(B.Rest, &B.Scale);
        B.Local      = Parent >= 0 ? Compose(Inverse(I.Bones[Parent].Placed), B.Placed) : B.Placed;
        B.Attachment = ToTransform(B.Local);
        if (I.Bones.size() >= BODY_COUNT_MAX)
            return Fail(I, "more than %d bones", BODY_COUNT_MAX);
        /* A joint turning under a non-uniform scale would shear. */
        aiVector3D Above(1, 1, 1);
        if (Parent >= 0)
            Above = I.Bones[Parent].Scale;
        else if (N->mParent)
            RigidOf(RestOf(I, N->mParent), &Above);
        if (!Uniform(Above) && I.Animated.count(B.Name))
            Note(I, "nonuniform",
                 "node \"%s\" has a non-uniform scale (%g %g %g); bone \"%s\" moving below it is approximated",
                 N->mParent->mName.C_Str(), Above.x, Above.y, Above.z, B.Name.c_str());
        I.BoneOfNode[N] = (int32_t)I.Bones.size();
        I.Bones.push_back(B);
    }
    return 1;
}

int32_t BoneNamed(const Importer &I, const char *Name)
{
    auto Found = I.BoneIndex.find(Name);
    return Found != I.BoneIndex.end() ? Found->second : -1;
}

int AddBodyBone(Importer &I, Body *B, size_t K)
{
    BoneSource &Bone = I.Bones[K];
    if (Bone.Name.empty())
        Bone.Name = "bone" + std::to_string(K);
    if (Bone.Name.size() > STRBLOCK_STRING_MAX)
        return Fail(I, "bone name \"%.40s...\" is longer than %d characters", Bone.Name.c_str(), STRBLOCK_STRING_MAX);
    if (!I.BoneIndex.emplace(Bone.Name, (int32_t)K).second)
        return Fail(I, "two bones are named \"%s\"; bone names must differ", Bone.Name.c_str());
    if (!Body_AddBone(B, Bone.Parent, Bone.Name.c_str(), &Bone.Attachment, nullptr))
        return Fail(I, "the body refused bone \"%s\"", Bone.Name.c_str());
    return 1;
}

int BuildSkeleton(Importer &I, Body *B)
{
    const aiScene              *S = I.Scene;
    std::map<std::string, int>  Named;

    for (unsigned M = 0; M < S->mNumMeshes; M++)
        for (unsigned K = 0; K < S->mMeshes[M]->mNumBones; K++)
            Named[S->mMeshes[M]->mBones[K]->mName.C_Str()] = 1;
    for (unsigned A = 0; A < S->mNumAnimations; A++)
        for (unsigned K = 0; K < S->mAnimations[A]->mNumChannels; K++) {
            Named[S->mAnimations[A]->mChannels[K]->mNodeName.C_Str()] = 1;
            I.Animated.insert(S->mAnimations[A]->mChannels[K]->mNodeName.C_Str());
        }
    if (Named.empty())
        return Fail(I, "the model has no skeleton (no skinned mesh and no animation)");
    if (!AddBones(I, Named))
        return 0;
    if (I.Bones.empty())
        return Fail(I, "the model has no skeleton");
    for (size_t K = 0; K < I.Bones.size(); K++)
        if (!AddBodyBone(I, B, K))
            return 0;
    return 1;
}

/* The still bone that carries the meshes under no bone: named after the
   scene root where that name is free, added when first needed. */
int32_t RootPart(Importer &I, Body *B)
{
    if (I.RootPart >= 0)
        return I.RootPart;
    std::string Base = I.Scene->mRootNode->mName.length ? I.Scene->mRootNode->mName.C_Str() : "root";
    if (Base.size() > STRBLOCK_STRING_MAX - 8)
        Base.resize(STRBLOCK_STRING_MAX - 8);
    std::string Name = Base;
    for (int K = 2; I.BoneIndex.count(Name); K++)
        Name = Base + "." + std::to_string(K);
    if (I.Bones.size() >= BODY_COUNT_MAX)
        return Fail(I, "more than %d bones", BODY_COUNT_MAX) - 1;
    BoneSource Part;
    Part.Node   = nullptr;
    Part.Parent = -1;
    Part.Rest   = aiMatrix4x4();
    Part.Scale  = aiVector3D(1, 1, 1);
    Part.Local  = Part.Placed;
    Part.Attachment = ToTransform(Part.Local);
    Part.Name   = Name;
    I.Bones.push_back(Part);
    if (!AddBodyBone(I, B, I.Bones.size() - 1))
        return -1;
    return I.RootPart = (int32_t)I.Bones.size() - 1;
}

/* ------------------------------------------------------------------ materials */

std::string Lower(std::string S)
{
    for (char &Ch : S)
        Ch = (char)tolower((unsigned char)Ch);
    return S;
}

/* Set by ActorImport_SetTextures: 0 imports material colours only. */
int LoadTextures = 1;

bool IsPicture(const std::string &Ext)
{
    return Ext == "png" || Ext == "jpg" || Ext == "jpeg";
}

/* PNG and JPEG through the tools' texture source, which names the damage. */
Bitmap *DecodePicture(Importer &I, const uint8_t *Data, size_t Size, const std::string &What)
{
    texsource::Picture Picture;
    std::string        Why;
    if (!texsource::Picture_Decode(Data, Size, Picture, Why)) {
        Fail(I, "%s: %s (--no-textures imports the material colours instead)", What.c_str(), Why.c_str());
        return nullptr;
    }
    Bitmap *Bmp = texsource::Picture_ToBitmap(Picture);
    if (!Bmp)
        Fail(I, "%s: the engine refused its %dx%d pixels", What.c_str(), Picture.width, Picture.height);
    return Bmp;
}

Bitmap *ReadEmbedded(Importer &I, const aiTexture *T, const char *Name)
{
    /* Binary glTF names its pictures "*N", which means nothing to an artist. */
    std::string What = std::string("texture ") + Name;
    if (Name[0] == '*')
        What = "embedded picture " + std::string(Name + 1) + " of " + I.ModelName;
    std::string Hint = Lower(T->achFormatHint);
    const uint8_t *Data = (const uint8_t *)T->pcData;
    if (T->mHeight == 0 && (IsPicture(Hint) || texsource::Picture_IsPng(Data, T->mWidth) ||
                            texsource::Picture_IsJpeg(Data, T->mWidth)))
        return DecodePicture(I, Data, T->mWidth, What);
    if (T->mHeight != 0 || (Hint != "bmp" && Hint != "tga")) {
        Fail(I, "%s is an embedded %s image; lantern-actor reads PNG, JPEG, BMP, TGA and LnBm textures",
             What.c_str(), T->mHeight ? "uncompressed" : (Hint.empty() ? "unknown" : Hint.c_str()));
        return nullptr;
    }
    VFSMemoryContext Memory = {T->pcData, (int32_t)T->mWidth};
    VFSFile         *File   = VFS_OpenSystem(nullptr, VFS_TYPE_MEMORY, nullptr, &Memory, VFS_MODE_READ);
    Bitmap          *Bmp    = File ? Bitmap_CreateFromFile(File) : nullptr;
    if (File)
        VFS_Close(File);
    if (!Bmp)
        Fail(I, "cannot read the %s", What.c_str());
    return Bmp;
}

Bitmap *ReadTexture(Importer &I, const char *Name)
{
    if (const aiTexture *T = I.Scene->GetEmbeddedTexture(Name))
        return ReadEmbedded(I, T, Name);
    std::string Path = Name;
    for (char &Ch : Path)
        if (Ch == '\\')
            Ch = '/';
    if (Path.empty() || Path[0] != '/')
        Path = I.Directory + "/" + Path;
    size_t      Slash = Path.rfind('/');
    std::string Dir   = Path.substr(0, Slash);
    std::string File  = Path.substr(Slash + 1);
    std::string Ext   = Lower(File.substr(File.rfind('.') == std::string::npos ? File.size() : File.rfind('.') + 1));
    if (access(Path.c_str(), R_OK) != 0) {
        Fail(I, "texture %s not found (looked for %s)", Name, Path.c_str());
        return nullptr;
    }
    if (IsPicture(Ext)) {
        std::vector<uint8_t> Bytes;
        std::string          Why;
        if (!texsource::File_Read(Path, Bytes, Why)) {
            Fail(I, "texture %s", Why.c_str());
            return nullptr;
        }
        return DecodePicture(I, Bytes.data(), Bytes.size(), "texture " + Path);
    }
    VFSFile *System = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Dir.empty() ? "/" : Dir.c_str(), nullptr,
                                     VFS_MODE_READ | VFS_MODE_DIRECTORY);
    Bitmap  *Bmp    = System ? Bitmap_CreateFromFileName(System, File.c_str()) : nullptr;
    if (System)
        VFS_Close(System);
    if (!Bmp) {
        if (Ext == "dds" || Ext == "ktx" || Ext == "webp" || Ext == "gif" || Ext == "tif" || Ext == "tiff" ||
            Ext == "psd" || Ext == "exr" || Ext == "hdr")
            Fail(I, "texture %s is a %s image; lantern-actor reads PNG, JPEG, BMP, TGA and LnBm textures (convert it first)",
                 Path.c_str(), Ext.c_str());
        else
            Fail(I, "texture %s is not a PNG, JPEG, BMP, TGA or LnBm image lantern-actor can read", Path.c_str());
    }
    return Bmp;
}

int32_t AddMaterial(Importer &I, Body *B, unsigned Index)
{
    auto Known = I.MaterialOf.find(Index);
    if (Known != I.MaterialOf.end())
        return Known->second;
    const aiMaterial *M = Index < I.Scene->mNumMaterials ? I.Scene->mMaterials[Index] : nullptr;
    aiColor4D         Colour(1, 1, 1, 1);
    aiString          Name, Texture;
    Bitmap           *Bmp = nullptr;
    if (M) {
        if (M->Get(AI_MATKEY_BASE_COLOR, Colour) != AI_SUCCESS)
            M->Get(AI_MATKEY_COLOR_DIFFUSE, Colour);
        M->Get(AI_MATKEY_NAME, Name);
        if (M->GetTexture(aiTextureType_BASE_COLOR, 0, &Texture) != AI_SUCCESS)
            M->GetTexture(aiTextureType_DIFFUSE, 0, &Texture);
    }
    if (LoadTextures && Texture.length && !(Bmp = ReadTexture(I, Texture.C_Str())))
        return -1;
    std::string Base = Name.length ? Name.C_Str() : "material" + std::to_string(Index);
    if (Base.size() > STRBLOCK_STRING_MAX - 8)
        Base.resize(STRBLOCK_STRING_MAX - 8);   /* room for a ".N" that tells equal names apart */
    std::string Unique = Base;
    for (int K = 2; B && Body_GetMaterialCount(B) > 0; K++) {
        bool Taken = false;
        for (int32_t J = 0; J < Body_GetMaterialCount(B) && !Taken; J++) {
            const char *Other = nullptr;
            Body_GetMaterial(B, J, &Other, nullptr, nullptr, nullptr, nullptr);
            Taken = Other && Unique == Other;
        }
        if (!Taken)
            break;
        Unique = Base + "." + std::to_string(K);
    }
    int32_t Ours = -1;
    int     Ok   = Body_AddMaterial(B, Unique.c_str(), Bmp, Colour.r * 255.0f, Colour.g * 255.0f,
                                    Colour.b * 255.0f, &Ours);
    Bitmap_Destroy(&Bmp);
    if (!Ok) {
        Fail(I, "the body refused material \"%s\"", Unique.c_str());
        return -1;
    }
    I.MaterialOf[Index] = Ours;
    return Ours;
}

/* ------------------------------------------------------------------ meshes */

/* The bone at or above a node, -1 for none. */
int32_t NearestBone(const Importer &I, const aiNode *N)
{
    for (; N; N = N->mParent) {
        auto Found = I.BoneOfNode.find(N);
        if (Found != I.BoneOfNode.end())
            return Found->second;
    }
    return -1;
}

/* How a group of vertices goes from the mesh into a bone's space. */
struct Binding {
    int32_t     Bone;
    aiMatrix4x4 ToBone;
    aiMatrix3x3 Normal;     /* inverse transpose of ToBone's linear part */
};

Binding MakeBinding(const Importer &I, int32_t Bone, const aiMatrix4x4 &Placed)
{
    Binding B;
    B.Bone   = Bone;
    B.ToBone = MatrixOf(Inverse(I.Bones[Bone].Placed)) * Placed;
    B.Normal = aiMatrix3x3(B.ToBone);
    B.Normal.Inverse().Transpose();
    return B;
}

/* Which binding each vertex takes: the skin's heaviest bone (the last
   binding, the mesh node's own, for a vertex without weights). */
std::vector<size_t> HeaviestBindings(Importer &I, const aiNode *Node, const aiMesh *Mesh,
                                     std::vector<Binding> &Bindings)
{
    size_t              Fallback = Mesh->mNumBones;
    std::vector<size_t> Of(Mesh->mNumVertices, Fallback);
    std::vector<float>  Heaviest(Mesh->mNumVertices, 0.0f);
    std::vector<int>    Influences(Mesh->mNumVertices, 0);
    for (unsigned K = 0; K < Mesh->mNumBones; K++) {
        const aiBone *Bone = Mesh->mBones[K];
        int32_t       Ours = BoneNamed(I, Bone->mName.C_Str());
        Bindings[K].Bone   = -1;
        if (Ours < 0)
            continue;
        /* Posed as glTF does: the joint's matrix times its inverse bind. */
        Bindings[K] = MakeBinding(I, Ours, I.Bones[Ours].Rest * Bone->mOffsetMatrix);
        for (unsigned W = 0; W < Bone->mNumWeights; W++) {
            const aiVertexWeight &VW = Bone->mWeights[W];
            if (VW.mVertexId >= Mesh->mNumVertices)
                continue;
            if (VW.mWeight >= ACTORIMPORT_WEIGHT_SIGNIFICANT)
                Influences[VW.mVertexId]++;
            if (VW.mWeight > Heaviest[VW.mVertexId]) {
                Heaviest[VW.mVertexId] = VW.mWeight;
                Of[VW.mVertexId]       = K;
            }
        }
    }
    int Multi = 0;
    for (unsigned V = 0; V < Mesh->mNumVertices; V++)
        Multi += Influences[V] > 1;
    if (Multi && I.FirstMultiWeight.empty())
        I.FirstMultiWeight = Node->mName.C_Str();
    I.Info->MultiWeightVertices += Multi;
    return Of;
}

int AddFaces(Importer &I, Body *B, const aiMesh *Mesh, const std::vector<Binding> &Bindings,
             const std::vector<size_t> &BindingOf, int32_t Material, unsigned Index)
{
    for (unsigned F = 0; F < Mesh->mNumFaces; F++) {
        const aiFace &Face = Mesh->mFaces[F];
        if (Face.mNumIndices != 3) {
            I.Info->DroppedFaces++;
            continue;
        }
        BodyCorner Corner[3];
        for (int K = 0; K < 3; K++) {
            unsigned       V  = Face.mIndices[K];
            const Binding &To = Bindings[BindingOf[V]];
            aiVector3D     P  = To.ToBone * Mesh->mVertices[V];
            aiVector3D     N  = Mesh->mNormals ? To.Normal * Mesh->mNormals[V] : aiVector3D(0, 1, 0);
            N.Normalize();
            Corner[K].Position = {P.x, P.y, P.z};
            Corner[K].Normal   = {N.x, N.y, N.z};
            Corner[K].U        = Mesh->mTextureCoords[0] ? Mesh->mTextureCoords[0][V].x : 0.0f;
            Corner[K].V        = Mesh->mTextureCoords[0] ? Mesh->mTextureCoords[0][V].y : 0.0f;
            Corner[K].Bone     = To.Bone;
        }
        if (!Body_AddFace(B, &Corner[0], &Corner[1], &Corner[2], Material)) {
            int32_t Vertices = 0, Faces = 0, Normals = 0;
            Body_GetGeometryStats(B, 0, &Vertices, &Faces, &Normals);
            if (Vertices >= BODY_COUNT_MAX || Normals >= BODY_COUNT_MAX)
                return Fail(I, "more than %d vertices or normals", BODY_COUNT_MAX);
            if (Faces >= BODY_COUNT_MAX)
                return Fail(I, "more than %d triangles", BODY_COUNT_MAX);
            return Fail(I, "the body refused a triangle of mesh %u", Index);
        }
    }
    return 1;
}

/* One use of a mesh by a node.  A skinned mesh follows its skin and its
   node's own matrix plays no part; any other mesh stands where its node
   does and follows the bone above it, or the still root part. */
int AddInstance(Importer &I, Body *B, const aiNode *Node, unsigned Index)
{
    const aiMesh        *Mesh = I.Scene->mMeshes[Index];
    std::vector<Binding> Bindings(Mesh->mNumBones + 1);
    std::vector<size_t>  Of     = HeaviestBindings(I, Node, Mesh, Bindings);
    int32_t              Follow = NearestBone(I, Node);
    /* The root part only when some vertex stays with the node. */
    if (std::count(Of.begin(), Of.end(), Mesh->mNumBones)) {
        if (Follow < 0 && (Follow = RootPart(I, B)) < 0)
            return 0;
        Bindings.back() = MakeBinding(I, Follow, RestOf(I, Node));
    }
    int32_t Material = AddMaterial(I, B, Mesh->mMaterialIndex);
    if (Material < 0 || !AddFaces(I, B, Mesh, Bindings, Of, Material, Index))
        return 0;
    const char *Name = Mesh->mName.C_Str();
    char        Line[600];
    if (Mesh->mNumBones)
        snprintf(Line, sizeof(Line), "instance %d mesh %u \"%s\" node \"%s\" skinned: each vertex follows its heaviest bone\n",
                 I.Info->Instances, Index, Name, Node->mName.C_Str());
    else
        snprintf(Line, sizeof(Line), "instance %d mesh %u \"%s\" node \"%s\" follows bone %d \"%s\"%s\n",
                 I.Info->Instances, Index, Name, Node->mName.C_Str(), Follow, I.Bones[Follow].Name.c_str(),
                 Follow == I.RootPart ? " (still root part)" : "");
    I.Info->Listing += Line;
    I.Info->Instances++;
    return 1;
}

int BuildMeshes(Importer &I, Body *B)
{
    unsigned Vertices = 0;
    for (unsigned M = 0; M < I.Scene->mNumMeshes; M++) {
        const aiMesh *Mesh = I.Scene->mMeshes[M];
        char          Line[400];
        snprintf(Line, sizeof(Line), "mesh %u \"%s\" vertices %u faces %u\n", M, Mesh->mName.C_Str(),
                 Mesh->mNumVertices, Mesh->mNumFaces);
        I.Info->Listing += Line;
        Vertices += Mesh->mNumVertices;
    }
    if (!I.Scene->mNumMeshes || !Vertices)
        return Fail(I, "the model has no mesh");
    for (const aiNode *N : I.Nodes)
        for (unsigned K = 0; K < N->mNumMeshes; K++)
            if (N->mMeshes[K] < I.Scene->mNumMeshes && !AddInstance(I, B, N, N->mMeshes[K]))
                return 0;
    if (I.Info->MultiWeightVertices)
        Note(I, "weights", "%d vertices had more than one bone weight; each is bound to its heaviest bone (first in node \"%s\")",
             I.Info->MultiWeightVertices, I.FirstMultiWeight.c_str());
    Body_GetGeometryStats(B, 0, &I.Info->Vertices, &I.Info->Faces, nullptr);
    I.Info->Materials = Body_GetMaterialCount(B);
    if (!I.Info->Faces)
        return Fail(I, "the model has no triangles");
    return 1;
}

/* ------------------------------------------------------------------ motions */

/* Keys of one channel become keys of the bone's own motion frame: the
   joint's rotation and translation after its attachment. */
struct KeyFrame {
    Rigid      Lead;       /* attachment^-1 x (the placement of the source parent, scale removed) */
    aiVector3D ParentScale;
};

KeyFrame FrameOf(const Importer &I, int32_t Bone)
{
    const BoneSource &S = I.Bones[Bone];
    KeyFrame          F;
    Rigid             K;
    if (S.Parent >= 0) {
        /* Every ancestor of a bone is a bone: the parent joint stands where the source parent does. */
        F.ParentScale = I.Bones[S.Parent].Scale;
    } else {
        K = RigidOf(RestOf(I, S.Node->mParent), &F.ParentScale);
    }
    F.Lead = Compose(Inverse(S.Local), K);
    return F;
}

/* The motion's name: the animation's, or one made from its index. */
std::string MotionName(const Importer &I, unsigned Index)
{
    const aiAnimation *A = I.Scene->mAnimations[Index];
    return A->mName.length ? A->mName.C_Str() : "motion" + std::to_string(Index);
}

double Seconds(const aiAnimation *A, double Ticks)
{
    double PerSecond = A->mTicksPerSecond > 0.0 ? A->mTicksPerSecond : 25.0;
    return Ticks / PerSecond;
}

/* One key of a channel, whichever kind: x y z (w). */
struct TimedValue {
    float Time;
    float V[4];
};

/* A glTF sampler of the channel that is not linear, if any. */
const GltfChannelKeys *SideChannel(const Importer &I, unsigned Animation, const std::string &Node, GltfTarget Target)
{
    if (Animation >= I.Keys.Animations.size())
        return nullptr;
    for (const GltfChannelKeys &C : I.Keys.Animations[Animation].Channels)
        if (C.Target == Target && C.Node >= 0 && (size_t)C.Node < I.Keys.NodeNames.size() &&
            I.Keys.NodeNames[(size_t)C.Node] == Node)
            return &C;
    return nullptr;
}

/* Steps become a held key just before each change; a curve is sampled
   at SAMPLE_RATE keys a second and at each of its own keys. */
std::vector<TimedValue> SideKeys(Importer &I, unsigned Index, const std::string &Node, const GltfChannelKeys &C)
{
    std::vector<TimedValue> Out;
    std::vector<float>      Times;
    std::string             Motion = MotionName(I, Index);
    const char             *Name   = Motion.c_str();
    if (C.Interpolation == GLTF_STEP) {
        Note(I, "step", "animation \"%s\" has STEP keys (node \"%s\"): kept as steps, each change taking %g s",
             Name, Node.c_str(), STEP_HOLD);
        for (size_t K = 0; K < C.Times.size(); K++) {
            if (K > 0 && C.Times[K] - C.Times[K - 1] > 4 * KEY_SPACING)
                Times.push_back(C.Times[K] - std::min(STEP_HOLD, (C.Times[K] - C.Times[K - 1]) / 2));
            Times.push_back(C.Times[K]);
        }
    } else {
        Note(I, "cubic", "animation \"%s\" has cubic-spline keys (node \"%s\"): sampled at %g keys a second",
             Name, Node.c_str(), SAMPLE_RATE);
        float First = C.Times.front(), Last = C.Times.back();
        for (int K = 0; K < SAMPLED_KEYS_MAX && First + (float)K / SAMPLE_RATE < Last; K++)
            Times.push_back(First + (float)K / SAMPLE_RATE);
        Times.insert(Times.end(), C.Times.begin(), C.Times.end());
        std::sort(Times.begin(), Times.end());
    }
    for (float T : Times) {
        TimedValue V = {T, {0, 0, 0, 1}};
        GltfKeys_Sample(C, T, V.V);
        Out.push_back(V);
    }
    return Out;
}

std::vector<TimedValue> RotationKeys(const aiAnimation *A, const aiNodeAnim *Ch)
{
    std::vector<TimedValue> Out;
    for (unsigned K = 0; K < Ch->mNumRotationKeys; K++) {
        const aiQuaternion &Q = Ch->mRotationKeys[K].mValue;
        Out.push_back({(float)Seconds(A, Ch->mRotationKeys[K].mTime), {Q.x, Q.y, Q.z, Q.w}});
    }
    return Out;
}

std::vector<TimedValue> VectorKeys(const aiAnimation *A, const aiVectorKey *Keys, unsigned Count)
{
    std::vector<TimedValue> Out;
    for (unsigned K = 0; K < Count; K++)
        Out.push_back({(float)Seconds(A, Keys[K].mTime), {Keys[K].mValue.x, Keys[K].mValue.y, Keys[K].mValue.z, 0}});
    return Out;
}

int InsertRotation(Path *P, const KeyFrame &F, float Time, const aiQuaternion &Q)
{
    Rigid R;
    R.Q = Q;
    R.Q.Normalize();
    Transform X = ToTransform(Compose(F.Lead, R));
    return Path_InsertKeyframe(P, PATH_ROTATION, Time, &X);
}

int InsertTranslation(Path *P, const KeyFrame &F, float Time, const aiVector3D &T)
{
    Rigid R;
    R.T = aiVector3D(T.x * F.ParentScale.x, T.y * F.ParentScale.y, T.z * F.ParentScale.z);
    Transform X = ToTransform(Compose(F.Lead, R));
    return Path_InsertKeyframe(P, PATH_TRANSLATION, Time, &X);
}

/* Our keys lie at least KEY_SPACING apart; of keys closer than that
   (resampled files repeat times) the first is kept. */
int InsertKeys(Path *P, const KeyFrame &F, const std::vector<TimedValue> &Keys, bool Rotation)
{
    float Last = -INFINITY;
    for (const TimedValue &K : Keys) {
        if (K.Time <= Last + KEY_SPACING)
            continue;
        Last   = K.Time;
        int Ok = Rotation ? InsertRotation(P, F, K.Time, aiQuaternion(K.V[3], K.V[0], K.V[1], K.V[2]))
                          : InsertTranslation(P, F, K.Time, aiVector3D(K.V[0], K.V[1], K.V[2]));
        if (!Ok)
            return 0;
    }
    return 1;
}

/* Bones cannot scale: a scale key other than the bone's rest scale (baked
   into its vertices) is refused. */
int CheckScale(Importer &I, unsigned Index, const aiNodeAnim *Ch, const BoneSource &S, const aiVector3D &RestScale)
{
    const aiAnimation      *A    = I.Scene->mAnimations[Index];
    const GltfChannelKeys  *Side = SideChannel(I, Index, S.Name, GLTF_SCALE);
    std::vector<TimedValue> Keys = VectorKeys(A, Ch->mScalingKeys, Ch->mNumScalingKeys);
    if (Side)
        for (TimedValue &K : Keys)
            GltfKeys_Sample(*Side, K.Time, K.V);
    float Big = std::max({fabsf(RestScale.x), fabsf(RestScale.y), fabsf(RestScale.z), 1.0f});
    for (const TimedValue &K : Keys)
        for (int C = 0; C < 3; C++)
            if (fabsf(K.V[C] - RestScale[C]) > ACTORIMPORT_SCALE_TOLERANCE * Big)
                return Fail(I, "animation \"%s\" scales bone \"%s\" (%g %g %g at %gs, %g %g %g at rest); actor bones cannot scale",
                            MotionName(I, Index).c_str(), S.Name.c_str(), K.V[0], K.V[1], K.V[2], K.Time, RestScale.x, RestScale.y,
                            RestScale.z);
    return 1;
}

Path *ChannelPath(Importer &I, unsigned Index, const aiNodeAnim *Ch, int32_t Bone)
{
    const aiAnimation *A = I.Scene->mAnimations[Index];
    const BoneSource  &S = I.Bones[Bone];
    KeyFrame           F = FrameOf(I, Bone);
    aiVector3D         RestScale, RestT;
    aiQuaternion       RestQ;
    S.Node->mTransformation.Decompose(RestScale, RestQ, RestT);
    if (!CheckScale(I, Index, Ch, S, RestScale))
        return nullptr;

    const GltfChannelKeys  *SideR = SideChannel(I, Index, S.Name, GLTF_ROTATION);
    const GltfChannelKeys  *SideT = SideChannel(I, Index, S.Name, GLTF_TRANSLATION);
    std::vector<TimedValue> Rotations    = SideR ? SideKeys(I, Index, S.Name, *SideR) : RotationKeys(A, Ch);
    std::vector<TimedValue> Translations = SideT ? SideKeys(I, Index, S.Name, *SideT)
                                                 : VectorKeys(A, Ch->mPositionKeys, Ch->mNumPositionKeys);
    /* A channel without keys of one kind holds the bone at rest there. */
    if (Rotations.empty())
        Rotations.push_back({0.0f, {RestQ.x, RestQ.y, RestQ.z, RestQ.w}});
    if (Translations.empty())
        Translations.push_back({0.0f, {RestT.x, RestT.y, RestT.z, 0}});
    Path *P  = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 0);
    int   Ok = P && InsertKeys(P, F, Rotations, true) && InsertKeys(P, F, Translations, false);
    if (!Ok) {
        Path_Destroy(&P);
        Fail(I, "animation \"%s\": bone \"%s\" has keys a path cannot hold (times too close?)",
             MotionName(I, Index).c_str(), S.Name.c_str());
    }
    return P;
}

int BuildMotion(Importer &I, ActorDef *Def, unsigned Index)
{
    const aiAnimation *A = I.Scene->mAnimations[Index];
    Motion            *M = Motion_Create(1);
    std::string        Name = MotionName(I, Index);

    if (!M || !Motion_SetName(M, Name.c_str())) {
        Motion_Destroy(&M);
        return Fail(I, "cannot make motion \"%s\"", Name.c_str());
    }
    I.Info->DroppedMorphChannels += (int32_t)(A->mNumMeshChannels + A->mNumMorphMeshChannels);
    for (unsigned K = 0; K < A->mNumChannels; K++) {
        const aiNodeAnim *Ch   = A->mChannels[K];
        int32_t           Bone = BoneNamed(I, Ch->mNodeName.C_Str());
        if (Bone < 0 || !I.Bones[Bone].Node)
            continue;
        Path *P = ChannelPath(I, Index, Ch, Bone);
        if (!P || !Motion_AddPath(M, P, I.Bones[Bone].Name.c_str(), nullptr)) {
            if (P)
                Fail(I, "animation \"%s\" moves bone \"%s\" twice", Name.c_str(), I.Bones[Bone].Name.c_str());
            Path_Destroy(&P);
            Motion_Destroy(&M);
            return 0;
        }
        Path_Destroy(&P);   /* the motion holds its own reference */
    }
    if (!ActorDef_AddMotion(Def, M, nullptr)) {
        Motion_Destroy(&M);
        return Fail(I, "cannot add motion \"%s\"", Name.c_str());
    }
    return 1;
}

}  // namespace

ActorDef *ActorImport_Load(const char *Model, float Scale, ActorImportInfo *Info, char *Error, size_t ErrorSize)
{
    ActorImportInfo  Local;
    Assimp::Importer Reader;
    Importer         I;

    I.Info      = Info ? Info : &Local;
    *I.Info     = ActorImportInfo{};
    I.Error     = Error;
    I.ErrorSize = ErrorSize;
    if (!(Scale > 0.0f) || !isfinite(Scale)) {
        Fail(I, "the scale must be a positive number");
        return nullptr;
    }
    /* Our body shares equal corners itself; Assimp only triangulates,
       fills in missing normals and checks what it read. */
    I.Scene = Reader.ReadFile(Model, aiProcess_Triangulate | aiProcess_GenSmoothNormals |
                                         aiProcess_ValidateDataStructure | aiProcess_FlipUVs);
    /* Assimp marks a scene without meshes incomplete, without a word; the
       skeleton is looked at first and the missing mesh reported after it. */
    bool MeshLess = I.Scene && !I.Scene->mNumMeshes;
    if (!I.Scene || !I.Scene->mRootNode || ((I.Scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) && !MeshLess)) {
        std::string Why = Reader.GetErrorString();
        for (char &Ch : Why)
            if (Ch == '\n' || Ch == '\r')
                Ch = ' ';
        Fail(I, "cannot read the model: %s", Why.empty() ? "the file is incomplete" : Why.c_str());
        return nullptr;
    }
    std::string Path = Model;
    I.ModelName      = Path.substr(Path.rfind('/') == std::string::npos ? 0 : Path.rfind('/') + 1);
    I.Directory      = Path.rfind('/') == std::string::npos ? "." : Path.substr(0, Path.rfind('/'));
    if (I.Directory.empty())
        I.Directory = "/";
    GltfKeys_Read(Path, I.Keys);
    aiMatrix4x4 S;
    aiMatrix4x4::Scaling(aiVector3D(Scale, Scale, Scale), S);
    I.C = S * AxisTurn(I.Scene);
    WalkNodes(I);

    Body     *B   = Body_Create();
    ActorDef *Def = ActorDef_Create();
    int       Ok  = B && Def;
    if (!Ok)
        Fail(I, "out of memory");
    Ok = Ok && BuildSkeleton(I, B) && BuildMeshes(I, B);
    I.Info->Bones = (int32_t)I.Bones.size();
    if (Ok && !ActorDef_SetBody(Def, B))
        Ok = Fail(I, "cannot give the body to the actor");
    else if (Ok)
        B = nullptr;
    for (unsigned A = 0; Ok && A < I.Scene->mNumAnimations; A++)
        Ok = BuildMotion(I, Def, A);
    Body_Destroy(&B);
    if (!Ok) {
        ActorDef_Destroy(&Def);
        return nullptr;
    }
    I.Info->Motions = ActorDef_GetMotionCount(Def);
    return Def;
}

int ActorImport_WriteFile(ActorDef *Def, const char *Out, char *Error, size_t ErrorSize)
{
    std::string Temporary = std::string(Out) + ".part" + std::to_string((long)getpid());
    VFSFile    *File      = VFS_OpenSystem(nullptr, VFS_TYPE_DISK, Temporary.c_str(), nullptr, VFS_MODE_CREATE);
    int         Ok        = File != nullptr;

    if (!Ok) {
        snprintf(Error, ErrorSize, "cannot create %s", Temporary.c_str());
        return 0;
    }
    Ok = ActorDef_Write(Def, File);
    Ok = VFS_Close(File) && Ok;
    if (Ok && rename(Temporary.c_str(), Out) != 0)
        Ok = 0;
    if (!Ok) {
        unlink(Temporary.c_str());
        snprintf(Error, ErrorSize, "cannot write %s", Out);
    }
    return Ok;
}

void ActorImport_SetTextures(int Load)
{
    LoadTextures = Load != 0;
}
