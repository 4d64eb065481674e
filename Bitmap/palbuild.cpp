/*
 * palbuild.cpp - building a 256-colour palette for a true-colour image
 * (createPalFast, createPalGood) and refining it (palOptimize).
 *
 * Both builders count the image's colours in an octree whose nodes come
 * from a pool made for the build.  createPalGood works in a luminance and
 * two colour-difference channels, merges the octree bottom-up by the error
 * each node adds and emits the 256 leaves that cost most to lose.
 */
#include "Bitmap/BitmapRecord.h"
#include "Support/ErrorLog.h"
#include "Support/Pool.h"
#include "Support/Ram.h"

#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include <string.h>

#define ERRORLOG_SOURCE "Bitmap/bitmap"

#define OCTREE_POOL_FIRST   4096
#define OCTREE_POOL_GROW    4096

/* Trace lines go to a debug channel that is switched off. */
static void DebugTrace(const char *, ...)
{
}

static int Clamp255(int64_t Value)
{
    return Value < 0 ? 0 : Value > 255 ? 255 : (int)Value;
}

static int SquaredDistance(const int *A, const int *B)
{
    int D0 = A[0] - B[0], D1 = A[1] - B[1], D2 = A[2] - B[2];
    // Squared Euclidean distance between two three-channel colours, in whatever space they are in;
    // candidates and taken colours are compared with it in PickGreedy.
    return D0 * D0 + D1 * D1 + D2 * D2;
}

/*
 * Greedy choice of up to 256 colours from Candidates (in their order): a
 * candidate is taken when its squared distance to every colour taken is
 * at least the threshold; the threshold halves after each pass and, once
 * 0, lets every candidate through again.
 */
static int32_t PickGreedy(const std::vector<std::array<int, 3>> &Candidates, int Colors[256][3])
{
    int32_t Taken = 0;

    if (Candidates.empty())
        return 0;
    // Thresholds run 256, 128, …, 1, 0. A candidate at squared distance 100 from every taken
    // colour first qualifies in the pass at 64. Given at least one candidate, the loop ends only
    // with 256 colours taken, repeating candidates once the threshold is 0.
    for (int Threshold = 256; Taken < 256; Threshold /= 2) {
        for (const auto &C : Candidates) {
            bool Far = true;
            // Checked per candidate, so a pass stops as soon as the palette is full.
            if (Taken >= 256)
                break;
            for (int32_t I = 0; I < Taken && Far; I++)
                Far = SquaredDistance(C.data(), Colors[I]) >= Threshold;
            if (Far) {
                Colors[Taken][0] = C[0];
                Colors[Taken][1] = C[1];
                Colors[Taken][2] = C[2];
                Taken++;
            }
        }
        if (Threshold == 0)
            Threshold = 1;      /* stays 0 after the halving: every candidate qualifies */
    }
    return Taken;
}

static Palette *PaletteOfColors(int Colors[256][3])
{
    Palette *P = Palette_Create(PIXFMT_24BIT_RGB, 256);
    if (!P)
        return NULL;
    // Writes all 256 rows, so both builders zero Colors first and rows left unpicked still have a
    // defined value.
    for (int I = 0; I < 256; I++) {
        P->Entries[I * 3 + 0] = (uint8_t)Colors[I][0];
        P->Entries[I * 3 + 1] = (uint8_t)Colors[I][1];
        P->Entries[I * 3 + 2] = (uint8_t)Colors[I][2];
    }
    return P;
}

/* Checks the picture, then makes the build's node pool and its root node. */
static void *NewOctree(const uint8_t *Pixels, int32_t Width, int32_t Height, int32_t Stride, size_t NodeSize,
                       Pool **Nodes)
{
    void *Root;

    *Nodes = NULL;
    // Stride counts pixels, not bytes (rows are Stride * 3 bytes apart), so it may not be less
    // than Width.
    if (!Pixels || Width <= 0 || Height <= 0 || Stride < Width) {
        ERRORLOG_ADD(-1, NULL);
        return NULL;
    }
    *Nodes = Pool_Create(NodeSize, OCTREE_POOL_FIRST, OCTREE_POOL_GROW);
    Root   = *Nodes ? Pool_Alloc(*Nodes) : NULL;
    // On failure the pool is destroyed again and NULL returned, so callers need only test the
    // returned root.
    if (!Root) {
        Pool_Destroy(Nodes);
        ERRORLOG_ADD(-1, "octree allocation");
    }
    return Root;
}

/* ---- createPalFast ---- */

typedef struct FastNode {
    struct FastNode *Child[8];
    // Count and Sum cover every pixel whose path passes through the node, so Sum / Count is the
    // mean colour of its subtree.
    uint64_t         Count;
    uint64_t         Sum[3];
} FastNode;

static void CountPixel(FastNode *Node, int R, int G, int B)
{
    Node->Count++;
    Node->Sum[0] += (uint64_t)R;
    Node->Sum[1] += (uint64_t)G;
    Node->Sum[2] += (uint64_t)B;
}

Palette *createPalFast(const uint8_t *Pixels, int32_t Width, int32_t Height, int32_t Stride)
{
    Pool                  *Nodes;
    FastNode              *Root;
    std::vector<FastNode *> Level, Next;
    std::vector<std::array<int, 3>> Candidates;
    int                    Colors[256][3];

    Root = (FastNode *)NewOctree(Pixels, Width, Height, Stride, sizeof(FastNode), &Nodes);
    if (!Root)
        return NULL;
    for (int32_t Y = 0; Y < Height; Y++) {
        const uint8_t *Row = Pixels + (size_t)Y * (size_t)Stride * 3;
        for (int32_t X = 0; X < Width; X++) {
            int       R = Row[X * 3], G = Row[X * 3 + 1], B = Row[X * 3 + 2];
            FastNode *Node = Root;
            // A failed Pool_Alloc leaves Node NULL, which ends the walk and is caught below. Every
            // node on the path counts the pixel, including the root, and the depth-8 node after
            // the loop counts it too, so no reached node has a zero Count.
            for (int Bit = 7; Bit >= 0 && Node; Bit--) {
                CountPixel(Node, R, G, B);
                int Index = ((R >> Bit) & 1) << 2 | ((G >> Bit) & 1) << 1 | ((B >> Bit) & 1);
                if (!Node->Child[Index])
                    Node->Child[Index] = (FastNode *)Pool_Alloc(Nodes);
                Node = Node->Child[Index];
            }
            if (!Node) {
                Pool_Destroy(&Nodes);
                ERRORLOG_ADD(-1, "octree allocation");
                return NULL;
            }
            CountPixel(Node, R, G, B);
        }
    }

    /* Nodes of depth 3, 4, ... until there are 256 of them or the leaves are reached. */
    Level.push_back(Root);
    // After the pass for Depth d, Level holds the nodes at depth d + 1. The walk stops at the
    // first depth of at least 3 with 256 or more nodes, else it runs to depth 8. For example, 40
    // nodes at depth 3 and 300 at depth 4 stop it at depth 4.
    for (int Depth = 0; Depth < 8; Depth++) {
        Next.clear();
        for (FastNode *Node : Level)
            for (FastNode *Child : Node->Child)
                if (Child)
                    Next.push_back(Child);
        Level.swap(Next);
        if (Depth + 1 >= 3 && Level.size() >= 256)
            break;
    }
    // Most-populated first, so PickGreedy takes the commonest colours before close, rarer ones;
    // stable_sort keeps octree order among equal counts.
    std::stable_sort(Level.begin(), Level.end(),
                     [](const FastNode *A, const FastNode *B) { return A->Count > B->Count; });
    for (FastNode *Node : Level)
        Candidates.push_back({ (int)(Node->Sum[0] / Node->Count), (int)(Node->Sum[1] / Node->Count),
                               (int)(Node->Sum[2] / Node->Count) });
    // The means have already been copied out, so the node pointers in Level are not used after
    // this.
    Pool_Destroy(&Nodes);

    memset(Colors, 0, sizeof(Colors));
    // With fewer than 256 candidates, the zero threshold repeats them until every row is filled.
    PickGreedy(Candidates, Colors);
    DebugTrace("createPalFast");
    return PaletteOfColors(Colors);
}

/* ---- createPalGood ---- */

typedef struct GoodNode {
    struct GoodNode *Child[8];
    struct GoodNode *Parent;
    // Count covers every pixel through the node; Color holds YCC-style channels, exact at depth 8
    // and a mean above after Means; Error is set by Errors.
    uint64_t         Count;
    int32_t          ChildCount;
    int              Color[3];
    uint64_t         Error;
} GoodNode;

#define BUCKETS     1024
#define TOP_BUCKET  (BUCKETS - 1)

static void ToColorSpace(int R, int G, int B, int *C)
{
    // Channels stay within 0..255 for 8-bit input with an arithmetic right shift, which the
    // eight-level octree walk needs. Black gives (0,127,127) and white (255,127,127).
    C[0] = (4898 * R + 9617 * G + 1867 * B + 8192) >> 14;
    C[1] = ((8192 * B - 5427 * G - 2764 * R + 8192) >> 14) + 127;
    C[2] = ((6859 * G + 1332 * B - 8192 * R + 8192) >> 14) + 127;
}

static void FromColorSpace(const int *C, int *RGB)
{
    int64_t C1 = C[0], C2 = C[1], C3 = C[2];
    // The constants fold in removing the +127 offset and the +8192 rounding, e.g. 2925382 = 22970
    // * 127 + 8192, so (255,127,127) returns to white.
    RGB[0] = Clamp255((C1 * 16384 - 22970 * C3 + 2925382) >> 14);
    RGB[1] = Clamp255((C1 * 16384 + 11700 * C3 - 5638 * C2 - 761682) >> 14);
    RGB[2] = Clamp255((C1 * 16384 + 29032 * C2 - 3678872) >> 14);
}

/* Bottom-up: an inner node's colour is the Count-weighted mean of its children's. */
static void Means(GoodNode *Node)
{
    // Leaves keep the colour copied in while counting. Each pixel increments every node on its
    // path, so Node->Count equals the sum of its children's counts and the division yields their
    // weighted mean, truncated.
    if (Node->ChildCount) {
        uint64_t Sum[3] = { 0, 0, 0 };
        for (GoodNode *Child : Node->Child) {
            if (!Child)
                continue;
            Means(Child);
            for (int I = 0; I < 3; I++)
                Sum[I] += Child->Count * (uint64_t)Child->Color[I];
        }
        for (int I = 0; I < 3; I++)
            Node->Color[I] = (int)(Sum[I] / Node->Count);
    }
}

/* Bottom-up: what losing each node would cost, its own pixels' shift to its parent plus its children's. */
static void Errors(GoodNode *Node)
{
    // The root compares with itself, so its own term is 0. Because children's errors are added in,
    // a node's Error is at least that of each child, which Reduce relies on.
    const GoodNode *Parent = Node->Parent ? Node->Parent : Node;
    uint64_t        Error  = Node->Count * (uint64_t)SquaredDistance(Node->Color, Parent->Color);

    for (GoodNode *Child : Node->Child) {
        if (!Child)
            continue;
        Errors(Child);
        Error += Child->Error;
    }
    Node->Error = Error;
}

/* Cuts children that carry too little, collapses single-child chains, lists the leaves. */
static void Prune(GoodNode *Node, std::vector<GoodNode *> &Leaves)
{
    for (GoodNode *&Child : Node->Child) {
        if (!Child)
            continue;
        // A child seen by one pixel, or whose loss costs under 2, is dropped with its whole
        // subtree; its pixels still count in Node's mean.
        if (Child->Count < 2 || Child->Error < 2) {
            Child = NULL;
            Node->ChildCount--;
            continue;
        }
        Prune(Child, Leaves);
        // A child left with one surviving child is replaced by that grandchild. The grandchild
        // inherits the larger Error and Node as its parent, so when Reduce later removes it, it
        // detaches straight from Node.
        if (Child->ChildCount == 1) {
            GoodNode *Grandchild = NULL;
            for (GoodNode *G : Child->Child)
                if (G)
                    Grandchild = G;
            Grandchild->Error  = Child->Error;
            Grandchild->Parent = Node;
            Child = Grandchild;
        }
    }
    // Node becomes a leaf here also when every child was cut.
    if (Node->ChildCount == 0)
        Leaves.push_back(Node);
}

/* The error buckets: 0-1022 exact (front = back of the vector), 1023 sorted. */
struct ErrorBuckets {
    std::vector<GoodNode *>                Exact[TOP_BUCKET];
    std::multimap<uint64_t, GoodNode *>    Top;

    void File(GoodNode *Leaf)
    {
        // Errors 0 to 1022 index Exact directly; 1023 and above share Top, ordered by error.
        if (Leaf->Error >= TOP_BUCKET)
            Top.emplace(Leaf->Error, Leaf);
        else
            Exact[Leaf->Error].push_back(Leaf);
    }
    bool Empty(int Bucket) const
    {
        return Bucket == TOP_BUCKET ? Top.empty() : Exact[Bucket].empty();
    }
    GoodNode *TakeFront(int Bucket)
    {
        GoodNode *Leaf;
        // Top yields its smallest error; an exact bucket yields its most recently filed leaf.
        if (Bucket == TOP_BUCKET) {
            Leaf = Top.begin()->second;
            Top.erase(Top.begin());
        } else {
            Leaf = Exact[Bucket].back();
            Exact[Bucket].pop_back();
        }
        return Leaf;
    }
};

static void Reduce(ErrorBuckets &Buckets, size_t LeafCount)
{
    int Bucket = 0;

    // Removes the cheapest leaf until at most 256 remain. A parent that loses its last child is
    // filed as a leaf in its place, so the count is unchanged; otherwise the count drops by one.
    // Bucket never moves back: a refiled parent's Error is at least the removed leaf's, so it
    // lands in the current bucket or a later one.
    while (LeafCount > 256) {
        while (Bucket < BUCKETS && Buckets.Empty(Bucket))
            Bucket++;
        if (Bucket == BUCKETS)
            return;
        GoodNode *Leaf   = Buckets.TakeFront(Bucket);
        GoodNode *Parent = Leaf->Parent;
        // Only the root has no Parent; taking it just drops it from the count.
        if (!Parent) {
            LeafCount--;
            continue;
        }
        for (GoodNode *&Child : Parent->Child)
            if (Child == Leaf)
                Child = NULL;
        if (--Parent->ChildCount == 0)
            Buckets.File(Parent);
        else
            LeafCount--;
    }
}

static int32_t Emit(ErrorBuckets &Buckets, int Colors[256][3])
{
    int32_t Taken = 0;

    // Costliest leaves first: Top from the largest key down, then exact buckets 1022 to 1. Bucket
    // 0 is never emitted, and rows not reached keep the caller's zeros.
    for (auto It = Buckets.Top.rbegin(); It != Buckets.Top.rend() && Taken < 256; ++It, Taken++)
        memcpy(Colors[Taken], It->second->Color, sizeof(Colors[0]));
    for (int Bucket = TOP_BUCKET - 1; Bucket >= 1 && Taken < 256; Bucket--)
        for (GoodNode *Leaf : Buckets.Exact[Bucket]) {
            if (Taken == 256)
                break;
            memcpy(Colors[Taken++], Leaf->Color, sizeof(Colors[0]));
        }
    return Taken;
}

Palette *createPalGood(const uint8_t *Pixels, int32_t Width, int32_t Height, int32_t Stride)
{
    Pool                   *Nodes;
    GoodNode               *Root;
    std::vector<GoodNode *> Leaves;
    int                     Colors[256][3];

    Root = (GoodNode *)NewOctree(Pixels, Width, Height, Stride, sizeof(GoodNode), &Nodes);
    if (!Root)
        return NULL;
    for (int32_t Y = 0; Y < Height; Y++) {
        const uint8_t *Row = Pixels + (size_t)Y * (size_t)Stride * 3;
        for (int32_t X = 0; X < Width; X++) {
            int       C[3];
            GoodNode *Node = Root;
            ToColorSpace(Row[X * 3], Row[X * 3 + 1], Row[X * 3 + 2], C);
            for (int Bit = 7; Bit >= 0; Bit--) {
                int Index = ((C[0] >> Bit) & 1) << 2 | ((C[1] >> Bit) & 1) << 1 | ((C[2] >> Bit) & 1);
                Node->Count++;
                if (!Node->Child[Index]) {
                    GoodNode *Child = (GoodNode *)Pool_Alloc(Nodes);
                    if (!Child) {
                        Pool_Destroy(&Nodes);
                        ERRORLOG_ADD(-1, "octree allocation");
                        return NULL;
                    }
                    Child->Parent = Node;
                    Node->Child[Index] = Child;
                    Node->ChildCount++;
                }
                Node = Node->Child[Index];
            }
            // At depth 8 every pixel reaching the node has the same C, since eight bits per
            // channel fix it, so the copy gives the leaf its exact colour.
            Node->Count++;
            memcpy(Node->Color, C, sizeof(C));
        }
    }

    // Order matters: Errors needs the means, and Prune reads Error.
    Means(Root);
    Errors(Root);
    Prune(Root, Leaves);

    memset(Colors, 0, sizeof(Colors));
    if (Leaves.size() >= 256) {
        // On the heap, so the 1023 vectors and the map are not on the stack.
        ErrorBuckets *Buckets = new ErrorBuckets;
        for (GoodNode *Leaf : Leaves)
            Buckets->File(Leaf);
        Reduce(*Buckets, Leaves.size());
        Emit(*Buckets, Colors);
        delete Buckets;
    } else {
        std::vector<std::array<int, 3>> Candidates;
        for (GoodNode *Leaf : Leaves)
            Candidates.push_back({ Leaf->Color[0], Leaf->Color[1], Leaf->Color[2] });
        PickGreedy(Candidates, Colors);
    }
    Pool_Destroy(&Nodes);

    for (int I = 0; I < 256; I++) {
        int RGB[3];
        FromColorSpace(Colors[I], RGB);
        memcpy(Colors[I], RGB, sizeof(RGB));
    }
    DebugTrace("createPalGood");
    return PaletteOfColors(Colors);
}

/* ---- palOptimize ---- */

static const int32_t SampleStrides[] = { 1009, 757, 499, 401, 307, 239, 197, 157, 131, 103,
                                         67, 41, 29, 17, 13, 7, 4, 1 };

/* What one refinement pass found: per entry the sums and count of its samples. */
typedef struct PassTotals {
    uint64_t Sums[256][3];
    uint64_t Counts[256];
    // Error sums squared channel differences over all samples; Samples counts them.
    int64_t  Error;
    int64_t  Samples;
} PassTotals;

/* Maps the first pixel and every Step-th after it to its nearest entry; 0 when no lookup table can be made. */
static int SamplePass(const uint8_t *Entries, int32_t UsedEntries, const uint8_t *Pixels, int32_t Width,
                      int32_t Height, int32_t Stride, int32_t Step, PassTotals *T)
{
    // Built from all 256 entries. palOptimize fills entries past UsedEntries with the last used
    // colour, and lookups break ties toward the lower index, so the clamp below folds any hit on
    // such a copy onto that entry.
    NearestColorTable *Table = NearestColor_Create(Entries, 256);
    int64_t            PixelCount = (int64_t)Width * Height;

    if (!Table)
        return 0;
    memset(T, 0, sizeof(*T));
    // K = 0 is always sampled, so Samples is at least 1. K splits into row K / Width and column K
    // % Width; for example, Width 100 and K 1009 give row 10, column 9.
    for (int64_t K = 0; K < PixelCount; K += Step) {
        const uint8_t *Pixel = Pixels + ((size_t)(K / Width) * (size_t)Stride + (size_t)(K % Width)) * 3;
        int            E     = NearestColor_Lookup(Table, Pixel[0], Pixel[1], Pixel[2]);
        if (E >= UsedEntries)
            E = UsedEntries - 1;
        for (int C = 0; C < 3; C++) {
            int D = Pixel[C] - Entries[E * 3 + C];
            T->Sums[E][C] += Pixel[C];
            T->Error += D * D;
        }
        T->Counts[E]++;
        T->Samples++;
    }
    NearestColor_Destroy(&Table);
    return 1;
}

/* Every used entry that drew samples moves to their mean. */
static void MoveToMeans(uint8_t *Entries, int32_t UsedEntries, const PassTotals *T)
{
    // Entries that drew no samples keep their colour.
    for (int32_t E = 0; E < UsedEntries; E++)
        if (T->Counts[E])
            for (int C = 0; C < 3; C++)
                Entries[E * 3 + C] = (uint8_t)Clamp255((int64_t)(T->Sums[E][C] / T->Counts[E]));
}

int palOptimize(Palette *P, int32_t UsedEntries, const uint8_t *Pixels, int32_t Width, int32_t Height,
                int32_t Stride, int32_t SampleLimit)
{
    uint8_t  Entries[256 * 3], Saved[256 * 3];
    int64_t  PreviousMse = INT64_MAX;
    int64_t  TotalSamples = 0;
    int64_t  Limit = SampleLimit > 0 ? SampleLimit : 0x0FFFFFFF;
    size_t   StrideIndex = 0;

    if (!P || P->THandle || P->Format != PIXFMT_24BIT_RGB || P->Size != 256 || !Pixels ||
        Width <= 0 || Height <= 0 || Stride < Width || UsedEntries <= 0 || UsedEntries > 256) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    memcpy(Entries, P->Entries, sizeof(Entries));
    // Unused rows copy the last used colour so the 256-entry lookup table sees no stray colours.
    for (int32_t I = UsedEntries; I < 256; I++)
        memcpy(&Entries[I * 3], &Entries[(UsedEntries - 1) * 3], 3);
    memcpy(Saved, Entries, sizeof(Saved));

    for (;;) {
        // Passes go from sparse to dense sampling, each starting from the entries moved by the
        // previous pass; once Step reaches 1 it stays there.
        int32_t    Step = SampleStrides[StrideIndex];
        PassTotals Pass;
        int64_t    Mse;

        if (!SamplePass(Entries, UsedEntries, Pixels, Width, Height, Stride, Step, &Pass)) {
            ERRORLOG_ADD(-1, "nearest colour table");
            return 0;
        }
        // Mean squared error per sample, scaled by 256. An Error of 12800 over 100 samples gives
        // 32768.
        Mse = Pass.Error * 256 / Pass.Samples;
        // An improved pass saves the current entries as the best. At full sampling, a pass without
        // improvement restores them and ends; an equal error at coarser sampling also saves.
        if (Mse < PreviousMse) {
            memcpy(Saved, Entries, sizeof(Saved));
        } else if (Step == 1) {
            memcpy(Entries, Saved, sizeof(Entries));
            DebugTrace("mse*256 = %7d , extrastep = %4d, samples = %7d\n", (int)Mse, Step - 1, (int)Pass.Samples);
            break;
        } else if (Mse == PreviousMse) {
            memcpy(Saved, Entries, sizeof(Saved));
        }
        DebugTrace("mse*256 = %7d , extrastep = %4d, samples = %7d\n", (int)Mse, Step - 1, (int)Pass.Samples);
        TotalSamples += Pass.Samples;
        // Checked before moving, so when the limit ends the loop the entries are the ones this
        // pass measured.
        if (TotalSamples >= Limit)
            break;
        MoveToMeans(Entries, UsedEntries, &Pass);
        // At full sampling, stop once the error moved by under 50, that is under 50/256 per
        // sample; the entries just moved are kept.
        if (Step == 1 && Mse - PreviousMse < 50 && PreviousMse - Mse < 50)
            break;
        PreviousMse = Mse;
        if (StrideIndex + 1 < sizeof(SampleStrides) / sizeof(SampleStrides[0]))
            StrideIndex++;
    }
    // Rows past UsedEntries are written back as copies of the last used colour.
    memcpy(P->Entries, Entries, sizeof(Entries));
    DebugTrace("palOptimize");
    return 1;
}
