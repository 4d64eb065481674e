/*
 * fuzz_bsp - Bsp_Load over a memory file.  A level that loads is walked
 * the way the world's readers walk it (trees, leaves, faces, visibility
 * rows, texture and light data), so a reference the check let through
 * shows up as an out-of-bounds read.
 */
#include "Support/ErrorLog.h"
#include "VFile/VFile.h"
#include "World/Lbspfile.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

/* Visible outside, so the reads that feed it are kept; mixed with xor,
   which cannot wrap. */
uint32_t FuzzBspSink;
#define Sink FuzzBspSink

static uint32_t Bits(float F)
{
    uint32_t U;
    memcpy(&U, &F, sizeof(U));
    return U;
}

static void WalkTree(const BspData *D, int32_t Node)
{
    while (Node >= 0) {
        const BspNode *N = &D->Nodes[Node];
        Sink ^= (uint32_t)D->Planes[N->PlaneNum].Type;
        for (int32_t F = 0; F < N->NumFaces; F++)
            Sink ^= (uint32_t)D->Faces[N->FirstFace + F].NumVerts;
        WalkTree(D, N->Children[0]);
        Node = N->Children[1];
    }
    Sink ^= (uint32_t)D->Leaves[-(Node + 1)].Contents;
}

static void Walk(const BspData *D)
{
    for (int32_t M = 0; M < D->NumModels; M++)
        WalkTree(D, D->Models[M].RootNode);
    for (int32_t L = 0; L < D->NumLeaves; L++) {
        const BspLeaf *Leaf = &D->Leaves[L];
        for (int32_t I = 0; I < Leaf->NumLeafFaces; I++)
            Sink ^= (uint32_t)D->Faces[D->LeafFaces[Leaf->FirstLeafFace + I]].TexInfo;
        for (int32_t I = 0; I < Leaf->NumSides; I++)
            Sink ^= (uint32_t)D->Planes[D->LeafSides[Leaf->FirstSide + I].PlaneNum].Type;
        const uint8_t *Row = Bsp_ClusterRow(D, Leaf->Cluster);
        if (Row && D->NumModels > 0)
            for (int32_t C = 0; C < D->Models[0].NumClusters; C++)
                Sink ^= (Row[C / 8] >> (C % 8)) & 1u;
    }
    for (int32_t F = 0; F < D->NumFaces; F++) {
        const BspFace *Face = &D->Faces[F];
        for (int32_t V = 0; V < Face->NumVerts; V++)
            Sink ^= Bits(D->Vertices[D->VertIndices[Face->FirstVert + V]].X);
        const BspTexture *T = &D->Textures[D->TexInfos[Face->TexInfo].Texture];
        Sink ^= D->TexData[T->Offset + T->Width * T->Height * 3];
        if (Face->LightOfs >= 0 && Face->LightStyles[0] != BSP_STYLE_END)
            Sink ^= D->LightData[Face->LightOfs + Face->LightWidth * Face->LightHeight * 3];
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    VFSMemoryContext Block = { (void *)Data, (int32_t)Size };
    VFSFile         *File;
    BspData          Bsp;

    if (Size > (1u << 20))
        return 0;
    File = VFS_OpenSystem(NULL, VFS_TYPE_MEMORY, NULL, &Block, VFS_MODE_READ);
    if (!File)
        return 0;
    memset(&Bsp, 0, sizeof(Bsp));
    if (Bsp_Load(File, &Bsp))
        Walk(&Bsp);
    Bsp_Free(&Bsp);
    VFS_Close(File);
    ErrorLog_Clear();
    VFS_ReleaseRegistry();
    return 0;
}
