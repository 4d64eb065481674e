/*
 * Writes the starting corpus of fuzz_gltfkeys into the directory given as
 * the argument: models of the tests' glTF writer with buffers embedded,
 * with LINEAR, STEP and CUBICSPLINE samplers, as .gltf with a data: URI
 * and as .glb.
 */
#include "GltfWriter.h"

#include <string>

int main(int Argc, char **Argv)
{
    if (Argc < 2)
        return 1;
    const char *Kinds[3] = {"LINEAR", "STEP", "CUBICSPLINE"};
    for (int K = 0; K < 3; K++) {
        GltfModel M;
        GltfNode  Root, Child;
        Root.Name = "root", Root.Children = {1};
        Child.T[1] = 1, Child.Mesh = 0;
        M.Nodes = {Root, Child};
        M.Roots = {0};
        GltfPrimitive P;
        P.Positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        P.Indices   = {0, 1, 2};
        M.Meshes.push_back({"tri", {P}});
        bool        Cubic = K == 2;
        GltfChannel T, R;
        T.Node = 1, T.Path = "translation", T.Interpolation = Kinds[K], T.Times = {0, 1, 2};
        R.Node = 0, R.Path = "rotation", R.Interpolation = Kinds[K], R.Times = {0, 2};
        for (int Key = 0; Key < 3; Key++)
            for (int Part = 0; Part < (Cubic ? 3 : 1); Part++)
                T.Values.insert(T.Values.end(), {(float)Key, Part == 1 || !Cubic ? 1.0f : 0.5f, 0});
        for (int Key = 0; Key < 2; Key++)
            for (int Part = 0; Part < (Cubic ? 3 : 1); Part++)
                R.Values.insert(R.Values.end(), {0, 0, Key ? 0.7071f : 0, Part == 1 || !Cubic ? (Key ? 0.7071f : 1.0f) : 0});
        M.Animations.push_back({"move", {T, R}});
        std::string Name = std::string("seed") + std::to_string(K);
        GltfWrite(M, Argv[1], Name, GLTF_DATA_URI);
        GltfWrite(M, Argv[1], Name, GLTF_BINARY);
    }
    return 0;
}
