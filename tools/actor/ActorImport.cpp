/*
 * ActorImport.cpp - models to actor definitions through Assimp.
 *
 * Spaces: Assimp hands us a node tree in its own right-handed, Y-up frame
 * (formats with another up axis either say so in the scene's metadata or
 * carry the turn in the root node).  "C" below is the turn from the
 * metadata and the caller's scale; every full source matrix G is taken as
 * C x node global.  Our joints are rigid, so each bone's bind placement is
 * G with its scale divided out, and the scale ends up in the vertex
 * positions and in the translation keys instead.
 */
#include "ActorImport.h"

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

#include <map>
#include <string>
#include <vector>

namespace {

/* Keys of a path closer than this are one key. */
const float KEY_SPACING = 0.00002f;

struct Rigid {
    aiQuaternion Q;
    aiVector3D   T;
};

struct BoneSource {
    const aiNode *Node;
    int32_t       Parent;       /* our bone index, -1 for a root */
    aiMatrix4x4   BindG;        /* full bind matrix, C included */
    Rigid         Bind;         /* BindG without its scale */
    Rigid         Local;        /* the attachment: Bind relative to the parent's */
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
    /* Every node, parents before children, with its matrix relative to the
       scene root and the first mesh-carrying node of each mesh; walked with
       a stack of our own, since a long chain of bones is a deep tree. */
    std::vector<const aiNode *>           Nodes;
    std::map<const aiNode *, aiMatrix4x4> Globals;
    std::map<unsigned, const aiNode *>    MeshNodes;
    std::map<std::string, aiMatrix4x4> Offsets;     /* bone name -> offset matrix in scene space */
    std::map<unsigned, int32_t> MaterialOf;          /* Assimp material -> ours */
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

void WalkNodes(Importer &I)
{
    std::vector<const aiNode *> Stack = {I.Scene->mRootNode};
    while (!Stack.empty()) {
        const aiNode *N = Stack.back();
        Stack.pop_back();
        I.Nodes.push_back(N);
        I.Globals[N] = N->mParent ? I.Globals[N->mParent] * N->mTransformation : N->mTransformation;
        for (unsigned K = 0; K < N->mNumMeshes; K++)
            I.MeshNodes.emplace(N->mMeshes[K], N);
        for (unsigned K = N->mNumChildren; K-- > 0;)
            Stack.push_back(N->mChildren[K]);
    }
}

/* The node's matrix relative to the scene root (identity for none). */
aiMatrix4x4 NodeGlobal(const Importer &I, const aiNode *N)
{
    auto Found = N ? I.Globals.find(N) : I.Globals.end();
    return Found != I.Globals.end() ? Found->second : aiMatrix4x4();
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
   scene root only when it is named itself, in the tree's order. */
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
        B.Node   = N;
        B.Parent = Parent;
        B.Name   = N->mName.C_Str();
        auto Off = I.Offsets.find(B.Name);
        if (Off != I.Offsets.end()) {
            B.BindG = Off->second;
            B.BindG.Inverse();
            B.BindG = I.C * B.BindG;
        } else if (Parent >= 0) {
            B.BindG = I.Bones[Parent].BindG * N->mTransformation;
        } else {
            B.BindG = I.C * NodeGlobal(I, N);
        }
        B.Bind       = RigidOf(B.BindG, nullptr);
        B.Local      = Parent >= 0 ? Compose(Inverse(I.Bones[Parent].Bind), B.Bind) : B.Bind;
        B.Attachment = ToTransform(B.Local);
        if (I.Bones.size() >= BODY_COUNT_MAX)
            return Fail(I, "more than %d bones", BODY_COUNT_MAX);
        I.BoneOfNode[N] = (int32_t)I.Bones.size();
        I.Bones.push_back(B);
    }
    return 1;
}

const aiNode *MeshNode(const Importer &I, unsigned Mesh)
{
    auto Found = I.MeshNodes.find(Mesh);
    return Found != I.MeshNodes.end() ? Found->second : nullptr;
}

int BuildSkeleton(Importer &I, Body *B)
{
    const aiScene              *S = I.Scene;
    std::map<std::string, int>  Named;

    for (unsigned M = 0; M < S->mNumMeshes; M++) {
        const aiMesh *Mesh = S->mMeshes[M];
        aiMatrix4x4   Global = NodeGlobal(I, MeshNode(I, M));
        for (unsigned K = 0; K < Mesh->mNumBones; K++) {
            const aiBone *Bone = Mesh->mBones[K];
            Named[Bone->mName.C_Str()] = 1;
            if (!I.Offsets.count(Bone->mName.C_Str())) {
                /* Offsets map mesh space to bone space; ours start from the scene. */
                aiMatrix4x4 Inv = Global;
                Inv.Inverse();
                I.Offsets[Bone->mName.C_Str()] = Bone->mOffsetMatrix * Inv;
            }
        }
    }
    for (unsigned A = 0; A < S->mNumAnimations; A++)
        for (unsigned K = 0; K < S->mAnimations[A]->mNumChannels; K++)
            Named[S->mAnimations[A]->mChannels[K]->mNodeName.C_Str()] = 1;
    if (Named.empty())
        return Fail(I, "the model has no skeleton (no skinned mesh and no animation)");
    if (!AddBones(I, Named))
        return 0;
    if (I.Bones.empty())
        return Fail(I, "the model has no skeleton");
    for (size_t K = 0; K < I.Bones.size(); K++) {
        BoneSource &Bone = I.Bones[K];
        if (Bone.Name.empty())
            Bone.Name = "bone" + std::to_string(K);
        if (Bone.Name.size() > STRBLOCK_STRING_MAX)
            return Fail(I, "bone name \"%.40s...\" is longer than %d characters", Bone.Name.c_str(), STRBLOCK_STRING_MAX);
        if (!I.BoneIndex.emplace(Bone.Name, (int32_t)K).second)
            return Fail(I, "two bones are named \"%s\"; bone names must differ", Bone.Name.c_str());
        if (!Body_AddBone(B, Bone.Parent, Bone.Name.c_str(), &Bone.Attachment, nullptr))
            return Fail(I, "the body refused bone \"%s\"", Bone.Name.c_str());
    }
    I.Info->Bones = (int32_t)I.Bones.size();
    return 1;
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

int32_t NearestBone(const Importer &I, const aiNode *N)
{
    for (; N; N = N->mParent) {
        auto Found = I.BoneOfNode.find(N);
        if (Found != I.BoneOfNode.end())
            return Found->second;
    }
    return 0;
}

int32_t BoneNamed(const Importer &I, const char *Name)
{
    auto Found = I.BoneIndex.find(Name);
    return Found != I.BoneIndex.end() ? Found->second : -1;
}

int AddMesh(Importer &I, Body *B, unsigned Index)
{
    const aiMesh *Mesh   = I.Scene->mMeshes[Index];
    const aiNode *Node   = MeshNode(I, Index);
    aiMatrix4x4   World  = I.C * NodeGlobal(I, Node);
    aiMatrix3x3   Normal = aiMatrix3x3(World);
    Normal.Inverse().Transpose();
    std::vector<int32_t> BoneOf(Mesh->mNumVertices, NearestBone(I, Node));
    std::vector<float>   Heaviest(Mesh->mNumVertices, -1.0f);
    std::vector<int>     Influences(Mesh->mNumVertices, 0);

    for (unsigned K = 0; K < Mesh->mNumBones; K++) {
        const aiBone *Bone = Mesh->mBones[K];
        int32_t       Ours = BoneNamed(I, Bone->mName.C_Str());
        for (unsigned W = 0; W < Bone->mNumWeights && Ours >= 0; W++) {
            const aiVertexWeight &VW = Bone->mWeights[W];
            if (VW.mVertexId >= Mesh->mNumVertices)
                continue;
            if (VW.mWeight >= ACTORIMPORT_WEIGHT_SIGNIFICANT)
                Influences[VW.mVertexId]++;
            if (VW.mWeight > Heaviest[VW.mVertexId]) {
                Heaviest[VW.mVertexId] = VW.mWeight;
                BoneOf[VW.mVertexId]   = Ours;
            }
        }
    }
    for (unsigned V = 0; V < Mesh->mNumVertices; V++)
        if (Influences[V] > 1)
            I.Info->MultiWeightVertices++;

    int32_t Material = AddMaterial(I, B, Mesh->mMaterialIndex);
    if (Material < 0)
        return 0;
    for (unsigned F = 0; F < Mesh->mNumFaces; F++) {
        const aiFace &Face = Mesh->mFaces[F];
        if (Face.mNumIndices != 3) {
            I.Info->DroppedFaces++;
            continue;
        }
        BodyCorner Corner[3];
        for (int K = 0; K < 3; K++) {
            unsigned  V    = Face.mIndices[K];
            int32_t   Bone = BoneOf[V];
            Rigid     Back = Inverse(I.Bones[Bone].Bind);
            aiVector3D P   = Back.Q.Rotate(World * Mesh->mVertices[V]) + Back.T;
            aiVector3D N   = Mesh->mNormals ? Normal * Mesh->mNormals[V] : aiVector3D(0, 1, 0);
            N.Normalize();
            N = Back.Q.Rotate(N);
            Corner[K].Position = {P.x, P.y, P.z};
            Corner[K].Normal   = {N.x, N.y, N.z};
            Corner[K].U        = Mesh->mTextureCoords[0] ? Mesh->mTextureCoords[0][V].x : 0.0f;
            Corner[K].V        = Mesh->mTextureCoords[0] ? Mesh->mTextureCoords[0][V].y : 0.0f;
            Corner[K].Bone     = Bone;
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

int BuildMeshes(Importer &I, Body *B)
{
    unsigned Vertices = 0;
    for (unsigned M = 0; M < I.Scene->mNumMeshes; M++)
        Vertices += I.Scene->mMeshes[M]->mNumVertices;
    if (!I.Scene->mNumMeshes || !Vertices)
        return Fail(I, "the model has no mesh");
    for (unsigned M = 0; M < I.Scene->mNumMeshes; M++)
        if (!AddMesh(I, B, M))
            return 0;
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
    const aiNode     *SourceParent = S.Node->mParent;
    KeyFrame          F;
    Rigid             K;
    aiMatrix4x4       P = I.C * NodeGlobal(I, SourceParent);
    if (S.Parent >= 0 && I.Bones[S.Parent].Node == SourceParent) {
        /* The parent joint already stands where the source parent does. */
        RigidOf(I.Bones[S.Parent].BindG, &F.ParentScale);
    } else {
        Rigid Placed = RigidOf(P, &F.ParentScale);
        K = S.Parent >= 0 ? Compose(Inverse(I.Bones[S.Parent].Bind), Placed) : Placed;
    }
    F.Lead = Compose(Inverse(S.Local), K);
    return F;
}

double Seconds(const aiAnimation *A, double Ticks)
{
    double PerSecond = A->mTicksPerSecond > 0.0 ? A->mTicksPerSecond : 25.0;
    return Ticks / PerSecond;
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

Path *ChannelPath(Importer &I, const aiAnimation *A, const aiNodeAnim *Ch, int32_t Bone)
{
    const BoneSource &S = I.Bones[Bone];
    KeyFrame          F = FrameOf(I, Bone);
    aiVector3D        RestScale, RestT;
    aiQuaternion      RestQ;
    S.Node->mTransformation.Decompose(RestScale, RestQ, RestT);

    for (unsigned K = 0; K < Ch->mNumScalingKeys; K++) {
        const aiVector3D &V = Ch->mScalingKeys[K].mValue;
        if (fabsf(V.x - 1.0f) > ACTORIMPORT_SCALE_TOLERANCE || fabsf(V.y - 1.0f) > ACTORIMPORT_SCALE_TOLERANCE ||
            fabsf(V.z - 1.0f) > ACTORIMPORT_SCALE_TOLERANCE) {
            Fail(I, "animation \"%s\" scales bone \"%s\" (%g %g %g at %gs); actor bones cannot scale",
                 A->mName.C_Str(), S.Name.c_str(), V.x, V.y, V.z, Seconds(A, Ch->mScalingKeys[K].mTime));
            return nullptr;
        }
    }
    Path *P  = Path_Create(PATH_TRANSLATE_LINEAR, PATH_ROTATE_SPHERICAL, 0);
    int   Ok = P != nullptr;
    /* Our keys lie at least KEY_SPACING apart; of keys closer than that
       (resampled files repeat times) the first is kept. */
    float Last = -INFINITY;
    for (unsigned K = 0; Ok && K < Ch->mNumRotationKeys; K++) {
        float Time = (float)Seconds(A, Ch->mRotationKeys[K].mTime);
        if (Time <= Last + KEY_SPACING)
            continue;
        Last = Time;
        Ok   = InsertRotation(P, F, Time, Ch->mRotationKeys[K].mValue);
    }
    Last = -INFINITY;
    for (unsigned K = 0; Ok && K < Ch->mNumPositionKeys; K++) {
        float Time = (float)Seconds(A, Ch->mPositionKeys[K].mTime);
        if (Time <= Last + KEY_SPACING)
            continue;
        Last = Time;
        Ok   = InsertTranslation(P, F, Time, Ch->mPositionKeys[K].mValue);
    }
    /* A channel without keys of one kind holds the bone at rest there. */
    if (Ok && !Ch->mNumRotationKeys)
        Ok = InsertRotation(P, F, 0.0f, RestQ);
    if (Ok && !Ch->mNumPositionKeys)
        Ok = InsertTranslation(P, F, 0.0f, RestT);
    if (!Ok) {
        Path_Destroy(&P);
        Fail(I, "animation \"%s\": bone \"%s\" has keys a path cannot hold (times too close?)",
             A->mName.C_Str(), S.Name.c_str());
    }
    return P;
}

int BuildMotion(Importer &I, ActorDef *Def, unsigned Index)
{
    const aiAnimation *A = I.Scene->mAnimations[Index];
    Motion            *M = Motion_Create(1);
    std::string        Name = A->mName.length ? A->mName.C_Str() : "motion" + std::to_string(Index);

    if (!M || !Motion_SetName(M, Name.c_str())) {
        Motion_Destroy(&M);
        return Fail(I, "cannot make motion \"%s\"", Name.c_str());
    }
    I.Info->DroppedMorphChannels += (int32_t)(A->mNumMeshChannels + A->mNumMorphMeshChannels);
    for (unsigned K = 0; K < A->mNumChannels; K++) {
        const aiNodeAnim *Ch   = A->mChannels[K];
        int32_t           Bone = BoneNamed(I, Ch->mNodeName.C_Str());
        if (Bone < 0)
            continue;
        Path *P = ChannelPath(I, A, Ch, Bone);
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

    memset(&Local, 0, sizeof(Local));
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
