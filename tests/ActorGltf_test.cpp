/*
 * lantern-actor and glTF models as artists build them: each case is a
 * small model written from the format's own rules, imported, posed with
 * our pose and body at several times, and every vertex compared with the
 * place the format gives it.  Lossy cases must say what they lose, exact
 * ones must say nothing; a scale that an animation changes is refused with
 * the bone named.
 */
#include "ActorImport.h"
#include "GltfWriter.h"

#include "Actor/Actor.h"
#include "Actor/Body.h"
#include "Actor/Motion.h"
#include "Actor/Pose.h"
#include "Support/Transform.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const float Pi        = 3.14159265358979f;
// Largest distance, in model units, allowed between a source vertex and its imported twin in
// ComparePose, checked in both directions.
const float Tolerance = 1e-3f;

/* ------------------------------------------------------------ pieces */

void AxisAngle(int Axis, float Angle, float *Q)
{
    // Builds a unit quaternion in glTF's x, y, z, w order for a turn about one axis (0 X, 1 Y, 2
    // Z). For example, Axis 2 and Pi/2 give {0, 0, 0.7071, 0.7071}. The three vector parts are
    // zeroed first because only one of them is then set.
    Q[0] = Q[1] = Q[2] = 0.0f;
    Q[Axis]            = sinf(Angle / 2);
    Q[3]               = cosf(Angle / 2);
}

/* A box of eight corners around a centre. */
GltfPrimitive Box(float X, float Y, float Z, float Half, int Material = -1)
{
    GltfPrimitive P;
    // Bit 0 of K picks the X side, bit 1 the Y side and bit 2 the Z side, so corner 5 (binary 101)
    // is +X, -Y, +Z.
    for (int K = 0; K < 8; K++)
        P.Positions.insert(P.Positions.end(), {X + (K & 1 ? Half : -Half), Y + (K & 2 ? Half : -Half),
                                                Z + (K & 4 ? Half : -Half)});
    // Twelve triangles, two per face, as 36 indices into the eight corners. The box carries no
    // joints or weights, so a skinned use must add them, as the materials case does.
    P.Indices  = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    P.Material = Material;
    return P;
}

// One ring of a tube: its height, two skin joint slots and the first slot's weight, with the
// second slot getting the rest. The slots index the skin's Joints list, not nodes. {1, 0, 1, 0.4f}
// puts 0.4 on slot 0 and 0.6 on slot 1 at height 1.
struct Ring {
    float    Y;
    uint16_t First, Second;
    float    FirstWeight;
};

/* A square tube up the Y axis around X, one ring of four corners per
   entry, each ring skinned to its joints. */
GltfPrimitive Limb(float X, const std::vector<Ring> &Rings, int Material = -1)
{
    GltfPrimitive P;
    for (const Ring &R : Rings)
        for (int C = 0; C < 4; C++) {
            // Corners sit at 45, 135, 225 and 315 degrees on a circle of radius 0.2 in the XZ
            // plane, so ring r holds vertices 4r to 4r+3.
            float A = (float)C * Pi / 2 + Pi / 4;
            P.Positions.insert(P.Positions.end(), {X + 0.2f * cosf(A), R.Y, 0.2f * sinf(A)});
            // Each vertex gets four joint slots and four weights. Only the first two slots are
            // used; the last two have weight zero.
            P.Joints.insert(P.Joints.end(), {R.First, R.Second, 0, 0});
            P.Weights.insert(P.Weights.end(), {R.FirstWeight, 1.0f - R.FirstWeight, 0, 0});
        }
    // Joins each ring to the next: N rings give 4(N-1) side quads, 8(N-1) triangles, and the two
    // ends stay open.
    for (uint16_t R = 0; R + 1 < (uint16_t)Rings.size(); R++)
        for (uint16_t C = 0; C < 4; C++) {
            uint16_t A0 = (uint16_t)(R * 4 + C), A1 = (uint16_t)(R * 4 + (C + 1) % 4);
            // Uses corners C and C+1 of ring R and the same corners four indices on in ring R+1.
            // With R 0 and C 3, A1 wraps to 0, giving triangles 3, 4, 0 and 3, 7, 4.
            P.Indices.insert(P.Indices.end(), {A0, (uint16_t)(A1 + 4), A1, A0, (uint16_t)(A0 + 4), (uint16_t)(A1 + 4)});
        }
    P.Material = Material;
    return P;
}

// Appends a node with translation T, which must hold at least three values. It goes under Parent,
// or becomes a new scene root when Parent is negative, and its index is returned. A parent must be
// added before its children.
int AddNode(GltfModel &M, const std::string &Name, std::vector<float> T = {0, 0, 0}, int Parent = -1)
{
    GltfNode N;
    N.Name = Name;
    for (int K = 0; K < 3; K++)
        N.T[K] = T[(size_t)K];
    M.Nodes.push_back(N);
    int Index = (int)M.Nodes.size() - 1;
    if (Parent >= 0)
        M.Nodes[(size_t)Parent].Children.push_back(Index);
    else
        M.Roots.push_back(Index);
    return Index;
}

// Returns the new mesh's index for a node's Mesh field; several nodes may be given the same mesh.
int AddMesh(GltfModel &M, const std::string &Name, std::vector<GltfPrimitive> Primitives)
{
    M.Meshes.push_back({Name, std::move(Primitives)});
    return (int)M.Meshes.size() - 1;
}

/* A skin over Joints bound where the nodes stand at rest, or where Bind
   (the rest globals of another model) puts them. */
int AddSkin(GltfModel &M, std::vector<int> Joints, const GltfModel *Bind = nullptr)
{
    // Inverse binds come from the rest globals (animation -1, time 0) of M, or of Bind when given,
    // so every joint must index a node that also exists in Bind. A skin must be made, or remade,
    // after every rest transform it should see is set.
    std::vector<GltfMat> Rest = GltfGlobals(Bind ? *Bind : M, -1, 0.0f);
    GltfSkin             S;
    S.Joints = Joints;
    for (int J : Joints)
        S.InverseBind.push_back(GltfInverse(Rest[(size_t)J]));
    M.Skins.push_back(S);
    return (int)M.Skins.size() - 1;
}

/* A rotation about Axis through Angles at Times, in the first animation. */
void Turn(GltfModel &M, int Node, int Axis, std::vector<float> Times, std::vector<float> Angles,
          const char *Interpolation = "LINEAR")
{
    // All channels go into one animation, made on first use and named "move"; ComparePose later
    // expects exactly one motion from the import.
    if (M.Animations.empty())
        M.Animations.push_back({"move", {}});
    GltfChannel C;
    C.Node          = Node;
    C.Path          = "rotation";
    C.Interpolation = Interpolation;
    C.Times         = Times;
    // Each angle becomes one quaternion key of four floats, matched one for one with Times.
    for (float A : Angles) {
        float Q[4];
        AxisAngle(Axis, A, Q);
        C.Values.insert(C.Values.end(), Q, Q + 4);
    }
    M.Animations[0].Channels.push_back(C);
}

// Values are passed raw: three floats per key for translation or scale and four for rotation. For
// CUBICSPLINE each key takes three times that: in-tangent, value, out-tangent.
void Move(GltfModel &M, int Node, std::vector<float> Times, std::vector<float> Values, const char *Path = "translation",
          const char *Interpolation = "LINEAR")
{
    if (M.Animations.empty())
        M.Animations.push_back({"move", {}});
    GltfChannel C;
    C.Node          = Node;
    C.Path          = Path;
    C.Interpolation = Interpolation;
    C.Times         = Times;
    C.Values        = Values;
    M.Animations[0].Channels.push_back(C);
}

/* A hip at the origin with a knee one unit up, a limb skinned to them
   (rings below 1 on the hip, the rest on the knee) on node "figure". */
void Figure(GltfModel &M, int &Hip, int &Knee, bool ChildFirst = false)
{
    // The hip is added first, so code that writes M.Nodes[0] reaches it. The figure node is added
    // last, so M.Nodes.back() is the skinned node.
    Hip      = AddNode(M, "hip");
    Knee     = AddNode(M, "knee", {0, 1, 0}, Hip);
    // H and K are skin joint slots. Listing the knee first swaps them, and the rings then name the
    // swapped slots, so the same vertices follow the same bones.
    uint16_t H = ChildFirst ? 1 : 0, K = ChildFirst ? 0 : 1;
    // The rings at 0 and 0.5 hang wholly on the hip; the rings at 1.2 and 2 hang wholly on the
    // knee.
    int Mesh = AddMesh(M, "leg", {Limb(0.0f, {{0, H, K, 1}, {0.5f, H, K, 1}, {1.2f, K, H, 1}, {2, K, H, 1}})});
    int Node = AddNode(M, "figure");
    M.Nodes[(size_t)Node].Mesh = Mesh;
    // The skin is made after both joints stand at rest, so the rest pose and the bind pose agree.
    M.Nodes[(size_t)Node].Skin = ChildFirst ? AddSkin(M, {Knee, Hip}) : AddSkin(M, {Hip, Knee});
}

void Animate(GltfModel &M, int Hip, int Knee)
{
    // Both turns start at angle zero, so time 0 is the rest pose. The hip turns about Z to 90 and
    // then 60 degrees; the knee turns about X to -60 and then 45 degrees.
    Turn(M, Hip, 2, {0, 1, 2}, {0, Pi / 2, Pi / 3});
    Turn(M, Knee, 0, {0, 1, 2}, {0, -Pi / 3, Pi / 4});
}

/* ------------------------------------------------------------ the table */

struct Case {
    std::string        Name;
    GltfModel          Model;
    GltfContainer      Container = GLTF_EXTERNAL_BIN;
    // These are the sample times for ComparePose. The default spans the two-second animations,
    // with samples between keys as well as on them.
    std::vector<float> Times    = {0.0f, 0.3f, 1.0f, 1.7f, 2.0f};
    std::string        Note;       /* expected in the notes; empty: no notes at all */
    // A non-empty Error means the import must fail with a message containing it, and no pose is
    // compared.
    std::string        Error;      /* expected refusal */
    // A negative count means this figure is not checked.
    int                Materials = -1;
    int                Instances = -1;
};

std::vector<Case> Cases()
{
    std::vector<Case> Out;
    // Filled by Figure or set directly in each case; only the current case's values are read.
    int               Hip = 0, Knee = 0;
    {
        Case C;
        C.Name = "static_mesh_beside_animated_skeleton";
        GltfModel &M = C.Model;
        Figure(M, Hip, Knee);
        Animate(M, Hip, Knee);
        // A plain mesh on a root of its own, neither skinned nor animated.
        int Rock = AddNode(M, "rock", {4, 0, 0});
        M.Nodes[(size_t)Rock].Mesh = AddMesh(M, "rock", {Box(0, 0.5f, 0, 0.5f)});
        /* The still base of a machine whose crank turns. */
        int Base  = AddNode(M, "base", {-3, 0, 0});
        int Crank = AddNode(M, "crank", {0, 1, 0}, Base);
        M.Nodes[(size_t)Base].Mesh  = AddMesh(M, "base", {Box(0, 0, 0, 0.6f)});
        M.Nodes[(size_t)Crank].Mesh = AddMesh(M, "crank", {Box(0.5f, 0, 0, 0.2f)});
        // The crank turns half a turn about Y over two seconds while its parent base stays still.
        Turn(M, Crank, 1, {0, 2}, {0, Pi});
        // Four nodes carry a mesh here: figure, rock, base and crank.
        C.Instances = 4;
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "shared_mesh_instances";
        GltfModel &M = C.Model;
        C.Container  = GLTF_DATA_URI;
        int Car   = AddNode(M, "car");
        int Left  = AddNode(M, "wheel_l", {-1, 0, 0}, Car);
        int Right = AddNode(M, "wheel_r", {1, 0, 0}, Car);
        // The right wheel rests turned 90 degrees about Y, so the shared mesh lies differently on
        // the two wheels.
        AxisAngle(1, Pi / 2, M.Nodes[(size_t)Right].R);
        int Body  = AddNode(M, "body", {0, 0.5f, 0}, Car);
        int Wheel = AddMesh(M, "wheel", {Box(0.1f, 0, 0, 0.3f)});
        M.Nodes[(size_t)Left].Mesh  = Wheel;
        M.Nodes[(size_t)Right].Mesh = Wheel;
        M.Nodes[(size_t)Body].Mesh  = AddMesh(M, "body", {Box(0, 0, 0, 0.5f)});
        // Two translation keys of three floats each: the car slides from the origin to x 2 while
        // turning 45 degrees, carrying both wheels and the body.
        Move(M, Car, {0, 2}, {0, 0, 0, 2, 0, 0});
        Turn(M, Car, 1, {0, 2}, {0, Pi / 4});
        // The spin stops 0.1 radian short of a full turn.
        Turn(M, Right, 0, {0, 1, 2}, {0, Pi, 2 * Pi - 0.1f});
        // Three mesh nodes, two of which share one mesh.
        C.Instances = 3;
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "rest_scale_with_rotation_only_animation";
        GltfModel &M     = C.Model;
        int        Root  = AddNode(M, "root", {0, 0.5f, 0});
        int        Sh    = AddNode(M, "shoulder", {1, 0, 0}, Root);
        int        Elbow = AddNode(M, "elbow", {0, 1, 0}, Sh);
        // Rest scales are 0.5 on the root and 2 on the shoulder, and no channel changes them, so
        // the import must keep them without any note.
        for (float &S : M.Nodes[(size_t)Sh].S)
            S = 2.0f;
        for (float &S : M.Nodes[(size_t)Root].S)
            S = 0.5f;
        // The arm is a root of its own. Its rings sit on slot 0 (shoulder) up to 1.2 and on slot 1
        // (elbow) from 1.6.
        int Arm = AddNode(M, "arm");
        M.Nodes[(size_t)Arm].Mesh = AddMesh(M, "arm", {Limb(1.0f, {{0.5f, 0, 1, 1}, {1.2f, 0, 1, 1}, {1.6f, 1, 0, 1}, {2.5f, 1, 0, 1}})});
        M.Nodes[(size_t)Arm].Skin = AddSkin(M, {Sh, Elbow});
        // A rigid half-scale box that follows the elbow.
        int Prop = AddNode(M, "prop", {0.3f, 0.5f, 0}, Elbow);
        for (float &S : M.Nodes[(size_t)Prop].S)
            S = 0.5f;
        M.Nodes[(size_t)Prop].Mesh = AddMesh(M, "prop", {Box(0, 0, 0, 0.4f)});
        Turn(M, Sh, 2, {0, 1, 2}, {0, Pi / 3, -Pi / 4});
        Turn(M, Elbow, 0, {0, 2}, {0, Pi / 2});
        // The elbow also slides from x 0 to 0.5 while keeping its rest y of 1.
        Move(M, Elbow, {0, 2}, {0, 1, 0, 0.5f, 1, 0});
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "rest_pose_differs_from_bind_pose";
        GltfModel &M       = C.Model;
        int        Upper   = AddNode(M, "upper");
        int        Forearm = AddNode(M, "forearm", {0, 1, 0}, Upper);
        int        Hand    = AddNode(M, "hand", {0, 1, 0}, Forearm);
        // Copied before the forearm is bent. AddSkin below therefore takes its inverse binds from
        // the straight arm, while the rest pose is bent 60 degrees about Z.
        GltfModel  Straight = M;    /* bound with the forearm straight */
        AxisAngle(2, Pi / 3, M.Nodes[(size_t)Forearm].R);
        int Arm = AddNode(M, "arm");
        M.Nodes[(size_t)Arm].Mesh = AddMesh(M, "arm", {Limb(0, {{0, 0, 1, 1}, {0.9f, 0, 1, 1}, {1.1f, 1, 0, 1},
                                                                {1.9f, 1, 0, 1}, {2.1f, 2, 0, 1}, {2.5f, 2, 0, 1}})});
        // Slots 0, 1 and 2 are upper, forearm and hand, matching the joint numbers in the rings.
        M.Nodes[(size_t)Arm].Skin = AddSkin(M, {Upper, Forearm, Hand}, &Straight);
        Turn(M, Upper, 0, {0, 2}, {0, Pi / 2});
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "skinned_mesh_node_with_own_transform_and_scale";
        GltfModel &M = C.Model;
        C.Container  = GLTF_DATA_URI;
        Figure(M, Hip, Knee);
        // A reference into M.Nodes; it stays valid because no node is added while it is used.
        GltfNode &Figure = M.Nodes.back();
        Figure.T[0] = 5, Figure.T[2] = -2;
        // A uniform 1.8 scale, with a move to (5, 0, -2) and a 0.7 radian turn about Y, all on the
        // node that holds the skinned mesh.
        Figure.S[0] = Figure.S[1] = Figure.S[2] = 1.8f;
        AxisAngle(1, 0.7f, Figure.R);
        Animate(M, Hip, Knee);
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "joints_listed_child_first";
        GltfModel &M = C.Model;
        Figure(M, Hip, Knee, true);
        // The hip rests a quarter unit up, and its translation keys keep that height while x goes
        // from 0 to 1.
        M.Nodes[(size_t)Hip].T[1] = 0.25f;
        Animate(M, Hip, Knee);
        Move(M, Hip, {0, 2}, {0, 0.25f, 0, 1, 0.25f, 0});
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "several_primitives_and_materials";
        GltfModel &M = C.Model;
        Hip          = AddNode(M, "hip");
        Knee         = AddNode(M, "knee", {0, 1, 0}, Hip);
        int Mesh = AddMesh(M, "leg", {Limb(0, {{0, 0, 1, 1}, {0.9f, 0, 1, 1}}, 0), Limb(0, {{1.1f, 1, 0, 1}, {2, 1, 0, 1}}, 1),
                                      Box(0, 2.2f, 0, 0.2f, 1)});
        // The box has no skin data of its own. Each of its eight vertices gets joint slot 1 (knee)
        // in all four places and weights 1, 0, 0, 0.
        M.Meshes[(size_t)Mesh].Primitives[2].Joints  = std::vector<uint16_t>(8 * 4, 1);
        M.Meshes[(size_t)Mesh].Primitives[2].Weights = std::vector<float>(8 * 4, 0.0f);
        for (size_t V = 0; V < 8; V++)
            M.Meshes[(size_t)Mesh].Primitives[2].Weights[V * 4] = 1.0f;
        int Node = AddNode(M, "figure");
        M.Nodes[(size_t)Node].Mesh = Mesh;
        M.Nodes[(size_t)Node].Skin = AddSkin(M, {Hip, Knee});
        // Two materials: the first limb uses material 0, the second limb and the box use material
        // 1, and the body must end with two.
        M.Materials = {{"cloth", {0.8f, 0.1f, 0.1f}}, {"boot", {0.1f, 0.1f, 0.8f}}};
        Animate(M, Hip, Knee);
        C.Materials = 2;
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "rigid_prop_parented_to_a_bone";
        GltfModel &M = C.Model;
        Figure(M, Hip, Knee);
        // A rigid prop under the knee, turned 30 degrees about X and scaled 1.5; with the figure,
        // this makes two instances.
        int Sword = AddNode(M, "sword", {0.2f, 0.5f, 0}, Knee);
        AxisAngle(0, Pi / 6, M.Nodes[(size_t)Sword].R);
        for (float &S : M.Nodes[(size_t)Sword].S)
            S = 1.5f;
        M.Nodes[(size_t)Sword].Mesh = AddMesh(M, "sword", {Box(0, 0.5f, 0, 0.1f)});
        Animate(M, Hip, Knee);
        C.Instances = 2;
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "meshes_on_an_animated_scene_root";
        GltfModel &M   = C.Model;
        int        Top = AddNode(M, "machine");
        int        Lid = AddNode(M, "lid", {0, 1, 0}, Top);
        M.Nodes[(size_t)Top].Mesh = AddMesh(M, "machine", {Box(0, 0, 0, 0.5f)});
        M.Nodes[(size_t)Lid].Mesh = AddMesh(M, "lid", {Box(0, 0.1f, 0, 0.3f)});
        // The meshed root itself slides to z 3 and turns 90 degrees about Y, carrying the lid with
        // it.
        Move(M, Top, {0, 2}, {0, 0, 0, 0, 0, 3});
        Turn(M, Top, 1, {0, 2}, {0, Pi / 2});
        Out.push_back(C);
    }
    {
        /* As a modelling tool exports it: everything under one turned and
           scaled root that is no joint. */
        Case C;
        C.Name = "skeleton_under_a_turned_and_scaled_scene_root";
        GltfModel &M = C.Model;
        Figure(M, Hip, Knee);
        // Inner keeps the old roots, hip and figure, which become the new Armature's children.
        // M.Roots is cleared first, so AddNode makes Armature the only root.
        GltfModel Inner = M;
        M.Roots.clear();
        int Armature = AddNode(M, "Armature", {0, 0, 1});
        AxisAngle(0, -Pi / 2, M.Nodes[(size_t)Armature].R);
        for (float &S : M.Nodes[(size_t)Armature].S)
            S = 0.01f;
        // Assigned before the rock is added, because AddNode then appends the rock to these same
        // children.
        M.Nodes[(size_t)Armature].Children = Inner.Roots;
        // The skin is remade so its inverse binds include the armature's turn and 0.01 scale;
        // Inner.Roots.back() is the figure node.
        M.Skins.clear();
        M.Nodes[(size_t)Inner.Roots.back()].Skin = AddSkin(M, {Hip, Knee});
        // At scale 0.01 the rock stands one unit along the armature's X.
        int Rock = AddNode(M, "rock", {100, 0, 0}, Armature);
        M.Nodes[(size_t)Rock].Mesh = AddMesh(M, "rock", {Box(0, 0.5f, 0, 0.5f)});
        Animate(M, Hip, Knee);
        // These keys are in the hip's local space: 50 units along x become half a unit after the
        // armature's scale.
        Move(M, Hip, {0, 2}, {0, 0, 0, 50, 0, 0});
        Out.push_back(C);
    }
    {
        /* Exact at rest, where the animation starts. */
        Case C;
        C.Name = "non_uniform_scale_on_the_scene_root";
        GltfModel &M = C.Model;
        Figure(M, Hip, Knee);
        GltfModel Inner = M;
        M.Roots.clear();
        int Root = AddNode(M, "stretched", {0, 0, 0});
        // Only X is stretched. The figure is rebound under this root, and only time 0 is compared.
        M.Nodes[(size_t)Root].S[0] = 3.0f;
        M.Nodes[(size_t)Root].Children = Inner.Roots;
        M.Skins.clear();
        M.Nodes[(size_t)Inner.Roots.back()].Skin = AddSkin(M, {Hip, Knee});
        Animate(M, Hip, Knee);
        C.Times = {0.0f};
        C.Note  = "node \"stretched\" has a non-uniform scale";
        Out.push_back(C);
    }
    {
        /* Exact at rest, where the animation starts. */
        Case C;
        C.Name = "non_uniform_scale_on_a_parent";
        GltfModel &M = C.Model;
        Figure(M, Hip, Knee);
        // The old skin is dropped and a new one made after the hip's Y is scaled, so the stretch
        // is part of the bind too.
        M.Nodes[(size_t)Hip].S[1] = 2.0f;
        M.Skins.clear();
        M.Nodes.back().Skin = AddSkin(M, {Hip, Knee});
        Animate(M, Hip, Knee);
        C.Times = {0.0f};
        C.Note  = "non-uniform scale";
        Out.push_back(C);
    }
    {
        /* Compared away from the changes, where a step is exact. */
        Case C;
        C.Name = "step_keys";
        GltfModel &M = C.Model;
        C.Container  = GLTF_BINARY;
        Figure(M, Hip, Knee);
        // The hip turn and the knee slide each hold a key's value until the next key; the sample
        // times lie on both sides of the key at 1.
        Turn(M, Hip, 2, {0, 1, 2}, {0, Pi / 2, Pi / 3}, "STEP");
        Move(M, Knee, {0, 1}, {0, 1, 0, 0.5f, 1, 0}, "translation", "STEP");
        C.Times = {0.0f, 0.5f, 0.99f, 1.0f, 1.5f, 2.0f};
        C.Note  = "STEP keys";
        Out.push_back(C);
    }
    {
        /* Compared where the curve was sampled. */
        Case C;
        C.Name = "cubic_spline_keys";
        GltfModel &M = C.Model;
        C.Container  = GLTF_DATA_URI;
        Figure(M, Hip, Knee);
        // Nine floats per key. Key 0 leaves with tangent (3, 0, 0), key 1 sits at (1, 1, 0), and
        // key 2 arrives with tangent (-1, 0, 0) at (2, 0, 0).
        Move(M, Hip, {0, 1, 2}, {0, 0, 0, 0, 0, 0, 3, 0, 0,  /* in-tangent, value, out-tangent */
                                 0, 0, 0, 1, 1, 0, 0, 2, 0,  //
                                 -1, 0, 0, 2, 0, 0, 0, 0, 0},
             "translation", "CUBICSPLINE");
        float A[4], B[4];
        AxisAngle(2, 0, A);
        AxisAngle(2, Pi / 2, B);
        // Twelve floats per rotation key. Key 0 has a zero in-tangent, the identity and an
        // out-tangent on z; key 1 has an in-tangent on z, 90 degrees about Z and a zero
        // out-tangent.
        Move(M, Knee, {0, 1}, {0, 0, 0, 0, A[0], A[1], A[2], A[3], 0, 0, 1, 0,  //
                               0, 0, 1, 0, B[0], B[1], B[2], B[3], 0, 0, 0, 0},
             "rotation", "CUBICSPLINE");
        // 1/3 and 0.5 fall between keys, as well as on them.
        C.Times = {0.0f, 1.0f / 3.0f, 0.5f, 1.0f, 1.5f, 2.0f};
        C.Note  = "cubic-spline keys";
        Out.push_back(C);
    }
    {
        /* Exact at rest, where the bind pose is and the animation starts. */
        Case C;
        C.Name = "extra_weights_per_vertex";
        GltfModel &M = C.Model;
        Hip          = AddNode(M, "hip");
        Knee         = AddNode(M, "knee", {0, 1, 0}, Hip);
        int Node = AddNode(M, "figure");
        // The middle ring splits 0.4 on the hip and 0.6 on the knee. At rest any split leaves its
        // vertices in place, so only time 0 is compared.
        M.Nodes[(size_t)Node].Mesh = AddMesh(M, "leg", {Limb(0, {{0, 0, 1, 1}, {1, 0, 1, 0.4f}, {2, 1, 0, 1}})});
        M.Nodes[(size_t)Node].Skin = AddSkin(M, {Hip, Knee});
        Animate(M, Hip, Knee);
        C.Times = {0.0f};
        C.Note  = "more than one bone weight";
        Out.push_back(C);
    }
    {
        Case C;
        C.Name = "scale_varying_in_an_animation";
        GltfModel &M = C.Model;
        Figure(M, Hip, Knee);
        for (float &S : M.Nodes[(size_t)Knee].S)
            S = 2.0f;
        // Scale keys go from (2, 2, 2) to (2, 3, 2), so the knee's scale changes over time and the
        // import must refuse, naming the bone.
        Move(M, Knee, {0, 1}, {2, 2, 2, 2, 3, 2}, "scale");
        C.Error = "scales bone \"knee\"";
        Out.push_back(C);
    }
    return Out;
}

/* ------------------------------------------------------------ checks */

struct Scratch {
    fs::path Dir;
    Scratch()
    {
        // mkdtemp fills in the X's in place and creates a fresh directory; the destructor removes
        // it with everything in it.
        char Template[] = "/tmp/lantern-gltf-XXXXXX";
        Dir             = mkdtemp(Template);
    }
    ~Scratch() { fs::remove_all(Dir); }
};

Pose *PoseOf(Body *B)
{
    // Rebuilds a pose from the body's bones in order, each with its parent index and attachment
    // transform. A refused joint destroys the pose, and the caller asserts on the result.
    Pose *P = Pose_Create();
    for (int32_t K = 0; P && K < Body_GetBoneCount(B); K++) {
        const char *Name   = nullptr;
        int32_t     Parent = -1;
        Transform   Att;
        Body_GetBone(B, K, &Name, &Att, &Parent);
        if (!Pose_AddJoint(P, Parent, Name, &Att, nullptr))
            Pose_Destroy(&P);
    }
    return P;
}

float Distance(const float *A, const Vec3 &B)
{
    return sqrtf((A[0] - B.X) * (A[0] - B.X) + (A[1] - B.Y) * (A[1] - B.Y) + (A[2] - B.Z) * (A[2] - B.Z));
}

/* Every source vertex must have an imported one of its id where the
   format puts it, and every imported vertex must stand on a source one. */
void ComparePose(const Case &C, ActorDef *Def, float Time)
{
    Body             *B     = ActorDef_GetBody(Def);
    int32_t           Count = 0;
    const BodyVertex *V     = Body_GetVertices(B, &Count);
    Pose             *P     = PoseOf(B);
    ASSERT_NE(P, nullptr);
    // Without animations the body is compared at rest, and GltfPose below is given animation -1.
    bool Animated = !C.Model.Animations.empty();
    if (Animated) {
        ASSERT_EQ(ActorDef_GetMotionCount(Def), 1);
        ASSERT_TRUE(Pose_SetMotion(P, ActorDef_GetMotionByIndex(Def, 0), Time, nullptr));
    }
    std::multimap<int, Vec3> Ours;
    for (int32_t K = 0; K < Count; K++) {
        Transform World;
        Vec3      At;
        // Each body vertex names a single bone, and that bone's world transform places it.
        ASSERT_TRUE(Pose_GetJointTransform(P, V[K].Bone, &World));
        Transform_Point(&World, &V[K].Position, &At);
        // The source vertex id travels in the U field. A multimap lets one id map to several
        // imported vertices.
        Ours.emplace(GltfVertexId(V[K].U), At);
    }
    Pose_Destroy(&P);
    std::vector<GltfPosedVertex> Source = GltfPose(C.Model, Animated ? 0 : -1, Time);
    std::string At = C.Name + " at " + std::to_string(Time);
    float Worst = 0.0f;
    // Two-way match: each source vertex needs an imported vertex of the same id within Tolerance,
    // and the loop below checks the reverse. Worst keeps the largest nearest distance for a
    // summary check.
    for (const GltfPosedVertex &S : Source) {
        float Best = INFINITY;
        for (auto It = Ours.equal_range(S.Id); It.first != It.second; ++It.first)
            Best = fminf(Best, Distance(S.P, It.first->second));
        Worst = fmaxf(Worst, Best);
        EXPECT_LT(Best, Tolerance) << At << ": source vertex " << S.Id << " (" << S.P[0] << " " << S.P[1] << " "
                                   << S.P[2] << ") has no imported vertex there";
    }
    // For each imported vertex this scans every source vertex and compares only those of equal id.
    for (const auto &O : Ours) {
        float Best = INFINITY;
        for (const GltfPosedVertex &S : Source)
            if (S.Id == O.first)
                Best = fminf(Best, Distance(S.P, O.second));
        EXPECT_LT(Best, Tolerance) << At << ": imported vertex " << O.first << " (" << O.second.X << " "
                                   << O.second.Y << " " << O.second.Z << ") stands on no source vertex";
    }
    EXPECT_LT(Worst, Tolerance) << At;
}

}  // namespace

TEST(ActorGltf, ModelsAsArtistsBuildThemPoseLikeTheFormatSays)
{
    for (const Case &C : Cases()) {
        SCOPED_TRACE(C.Name);
        Scratch         S;
        // Each case is written in its chosen container into its own scratch directory, imported at
        // scale 1.0, and removed when S goes out of scope.
        std::string     Model = GltfWrite(C.Model, S.Dir.string(), C.Name, C.Container);
        ActorImportInfo Info;
        char            Error[512] = "";
        ActorDef       *Def        = ActorImport_Load(Model.c_str(), 1.0f, &Info, Error, sizeof(Error));
        // A refusal case only checks that nothing loads and that the message names the cause.
        if (!C.Error.empty()) {
            EXPECT_EQ(Def, nullptr);
            EXPECT_NE(std::string(Error).find(C.Error), std::string::npos) << Error;
            ActorDef_Destroy(&Def);
            continue;
        }
        ASSERT_NE(Def, nullptr) << Error;
        if (C.Note.empty())
            EXPECT_EQ(Info.Notes, "");
        else
            EXPECT_NE(Info.Notes.find(C.Note), std::string::npos) << Info.Notes;
        /* Each kind of loss is said once. */
        for (const char *Kind : {"non-uniform", "STEP", "cubic-spline", "more than one bone weight"}) {
            // Finds the kind once, then searches again from one past that hit; a second hit means
            // the loss was reported twice.
            size_t First = Info.Notes.find(Kind);
            EXPECT_TRUE(First == std::string::npos || Info.Notes.find(Kind, First + 1) == std::string::npos)
                << Info.Notes;
        }
        if (C.Materials >= 0) {
            EXPECT_EQ(Body_GetMaterialCount(ActorDef_GetBody(Def)), C.Materials);
        }
        if (C.Instances >= 0) {
            EXPECT_EQ(Info.Instances, C.Instances);
        }
        // Every sample time is checked, so both the rest pose and the mid-animation poses must
        // match.
        for (float T : C.Times)
            ComparePose(C, Def, T);
        ActorDef_Destroy(&Def);
    }
}

namespace {

struct ToolRun {
    int         Status;
    std::string Err, Out;
};

std::string ReadText(const fs::path &Path)
{
    std::ifstream     In(Path);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

ToolRun RunTool(const std::string &Args, const fs::path &Dir)
{
    // Runs the actor tool through the shell, with standard output and standard error sent to files
    // in Dir that are read back afterwards.
    std::string Cmd = std::string(LANTERN_ACTOR_TOOL) + " " + Args + " >" + (Dir / "out.txt").string() + " 2>" +
                      (Dir / "err.txt").string();
    int     S = system(Cmd.c_str());
    ToolRun R;
    // A process ended by a signal reports -1 instead of an exit status.
    R.Status = WIFEXITED(S) ? WEXITSTATUS(S) : -1;
    R.Out    = ReadText(Dir / "out.txt");
    R.Err    = ReadText(Dir / "err.txt");
    return R;
}

size_t Occurrences(const std::string &Text, const std::string &What)
{
    size_t N = 0;
    // Restarts one past each hit, so overlapping matches count: "aa" occurs twice in "aaa".
    for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1))
        N++;
    return N;
}

}  // namespace

/* Every loss at once: each kind said once on standard error with the node
   and animation that show it; --info names each instance's bone. */
TEST(ActorGltf, ToolSaysEachLossOnceAndListsInstances)
{
    GltfModel M;
    int       Hip = 0, Knee = 0;
    Hip             = AddNode(M, "hip");
    Knee            = AddNode(M, "knee", {0, 1, 0}, Hip);
    // Node 0 is the hip. Its Y is stretched before AddSkin, and no channel scales it, so this
    // brings a note rather than a refusal.
    M.Nodes[0].S[1] = 2.0f;
    int Figure = AddNode(M, "figure");
    // The middle ring splits 0.5 and 0.5, so its four vertices each have more than one weight,
    // matching the "4 vertices" line.
    M.Nodes[(size_t)Figure].Mesh = AddMesh(M, "leg", {Limb(0, {{0, 0, 1, 1}, {1, 0, 1, 0.5f}, {2, 1, 0, 1}})});
    M.Nodes[(size_t)Figure].Skin = AddSkin(M, {Hip, Knee});
    // One mesh is placed on a still root node and on a node under the knee, so the listing should
    // show the mesh once and two instances of it.
    int Wheel = AddMesh(M, "wheel", {Box(0, 0, 0, 0.3f)});
    int Left  = AddNode(M, "wheel_l", {3, 0, 0});
    int Right = AddNode(M, "wheel_r", {0, 0.5f, 0}, Knee);
    M.Nodes[(size_t)Left].Mesh  = Wheel;
    M.Nodes[(size_t)Right].Mesh = Wheel;
    // STEP on both knee channels and CUBICSPLINE on the hip (two keys, eighteen floats) should
    // each give one note naming its node.
    Turn(M, Knee, 2, {0, 1, 2}, {0, 1, 2}, "STEP");
    Move(M, Knee, {0, 1}, {0, 1, 0, 0, 2, 0}, "translation", "STEP");
    Move(M, Hip, {0, 1}, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0}, "translation", "CUBICSPLINE");
    // Renamed so that the notes can be checked for the animation's name.
    M.Animations[0].Name = "walk";
    Scratch     S;
    std::string Model = GltfWrite(M, S.Dir.string(), "lossy", GLTF_EXTERNAL_BIN);

    ToolRun R = RunTool(Model + " --info", S.Dir);
    ASSERT_EQ(R.Status, 0) << R.Err;
    for (const char *Line :
         {"non-uniform scale (1 2 1); bone \"knee\"", "node \"hip\" has a non-uniform scale",
          "animation \"walk\" has STEP keys (node \"knee\")", "animation \"walk\" has cubic-spline keys (node \"hip\")",
          "4 vertices had more than one bone weight; each is bound to its heaviest bone (first in node \"figure\")"})
        EXPECT_EQ(Occurrences(R.Err, Line), 1u) << Line << " in\n" << R.Err;
    // Exactly four newlines on standard error, so no note is repeated or added.
    EXPECT_EQ(Occurrences(R.Err, "\n"), 4u) << R.Err;
    // Standard output must describe the shared mesh once and place each wheel instance: the root
    // one in a still part, the other following the knee.
    for (const char *Line : {"\"wheel\" vertices 8 faces 12\n", "node \"figure\" skinned",
                             "\"wheel\" node \"wheel_l\" follows bone 2 ", "(still root part)\n",
                             "\"wheel\" node \"wheel_r\" follows bone 1 \"knee\"\n", "bones 3\n"})
        EXPECT_EQ(Occurrences(R.Out, Line), 1u) << Line << " in\n" << R.Out;
    /* Without --info the same notes come after the file is written. */
    R = RunTool(Model + " " + (S.Dir / "lossy.act").string(), S.Dir);
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(fs::exists(S.Dir / "lossy.act"));
    EXPECT_EQ(Occurrences(R.Err, "\n"), 4u) << R.Err;
}
