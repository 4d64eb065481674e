/*
 * nearestcolor.cpp - nearest palette entry for an RGB colour.
 *
 * Candidates come from a 16 x 16 x 16 grid (plus one overflow cell): each
 * entry is listed in its own cell and the cells one higher along any
 * combination of axes, so a colour rounded to its cell finds the entries
 * around it.  Every answer is remembered per exact colour in a cache tree
 * of eight levels, so converting an image costs one search per distinct
 * colour.
 */
#include "Bitmap/Palette.h"
#include "Support/Ram.h"

#include <string.h>

#define GRID_CELLS      4097        /* 16 x 16 x 16 plus the overflow cell */
#define OVERFLOW_CELL   4096
#define TREE_DEPTH      8

/* A cache node: eight children; at the last level a slot holds entry + 1. */
typedef struct CacheNode {
    int32_t Child[8];
} CacheNode;

struct NearestColorTable {
    int32_t    Count;
    uint8_t    Colors[256][3];
    int32_t    CellStart[GRID_CELLS + 1];
    uint8_t    CellEntries[256 * 8];
    CacheNode *Nodes;
    int32_t    NodeCount;
    int32_t    NodeCapacity;
};

static int32_t NewNode(NearestColorTable *T)
{
    if (T->NodeCount == T->NodeCapacity) {
        int32_t    Capacity = T->NodeCapacity ? T->NodeCapacity * 2 : 1024;
        CacheNode *Grown;

        if (T->NodeCapacity > (1 << 24))
            return 0;
        Grown = (CacheNode *)Ram_Reallocate(T->Nodes, sizeof(CacheNode) * (size_t)Capacity);
        if (!Grown)
            return 0;
        T->Nodes        = Grown;
        T->NodeCapacity = Capacity;
    }
    memset(&T->Nodes[T->NodeCount], 0, sizeof(CacheNode));
    return T->NodeCount++;
}

static int ChildIndex(int R, int G, int B, int Bit)
{
    return ((R >> Bit) & 1) << 2 | ((G >> Bit) & 1) << 1 | ((B >> Bit) & 1);
}

/* The remembered entry of an exact colour, or -1. */
static int CacheFind(const NearestColorTable *T, int R, int G, int B)
{
    int32_t Node = 0;

    for (int Bit = 7; Bit > 0; Bit--) {
        Node = T->Nodes[Node].Child[ChildIndex(R, G, B, Bit)];
        if (!Node)
            return -1;
    }
    return T->Nodes[Node].Child[ChildIndex(R, G, B, 0)] - 1;
}

/* Remembers Entry for the colour; an existing answer is kept.  Best effort. */
static void CacheStore(NearestColorTable *T, int R, int G, int B, int Entry)
{
    int32_t Node = 0;

    for (int Bit = 7; Bit > 0; Bit--) {
        int32_t *Slot = &T->Nodes[Node].Child[ChildIndex(R, G, B, Bit)];
        if (!*Slot) {
            int32_t New = NewNode(T);      /* may move T->Nodes */
            if (!New)
                return;
            Slot  = &T->Nodes[Node].Child[ChildIndex(R, G, B, Bit)];
            *Slot = New;
        }
        Node = *Slot;
    }
    int32_t *Leaf = &T->Nodes[Node].Child[ChildIndex(R, G, B, 0)];
    if (!*Leaf)
        *Leaf = Entry + 1;
}

static int CellOf(int R, int G, int B)
{
    int Cell = R * 256 + G * 16 + B;
    return Cell > OVERFLOW_CELL ? -1 : Cell;
}

/*
 * The cells that list an entry: its own and those one higher along any
 * combination of axes, so a colour rounded up into a neighbour still
 * finds it; -1 for cells past the overflow cell.
 */
static void EntryCells(const uint8_t *Color, int Cells[8])
{
    int R = Color[0] >> 4, G = Color[1] >> 4, B = Color[2] >> 4;

    for (int D = 0; D < 8; D++)
        Cells[D] = CellOf(R + (D >> 2), G + ((D >> 1) & 1), B + (D & 1));
}

NearestColorTable *NearestColor_Create(const uint8_t *RGBEntries, int32_t Count)
{
    NearestColorTable *T;
    int32_t            Fill[GRID_CELLS];
    int                Cells[8];

    if (!RGBEntries || Count <= 0 || Count > 256)
        return NULL;
    T = (NearestColorTable *)Ram_AllocateClear(sizeof(NearestColorTable));
    if (!T)
        return NULL;
    T->Count = Count;
    memcpy(T->Colors, RGBEntries, (size_t)Count * 3);
    /* The root is node 0, which NewNode also returns on failure: only the missing array tells. */
    if (NewNode(T) != 0 || !T->Nodes) {
        NearestColor_Destroy(&T);
        return NULL;
    }

    /* Count the candidates of each cell, then list them. */
    for (int32_t E = 0; E < Count; E++) {
        EntryCells(T->Colors[E], Cells);
        for (int D = 0; D < 8; D++)
            if (Cells[D] >= 0)
                T->CellStart[Cells[D] + 1]++;
    }
    for (int Cell = 0; Cell < GRID_CELLS; Cell++)
        T->CellStart[Cell + 1] += T->CellStart[Cell];
    memcpy(Fill, T->CellStart, sizeof(Fill));
    for (int32_t E = 0; E < Count; E++) {
        EntryCells(T->Colors[E], Cells);
        for (int D = 0; D < 8; D++)
            if (Cells[D] >= 0)
                T->CellEntries[Fill[Cells[D]]++] = (uint8_t)E;
        /* Exact colours map to themselves (the first entry of a colour wins). */
        CacheStore(T, T->Colors[E][0], T->Colors[E][1], T->Colors[E][2], (int)E);
    }
    return T;
}

static int Distance(const uint8_t *Color, int R, int G, int B)
{
    int DR = Color[0] - R, DG = Color[1] - G, DB = Color[2] - B;
    return DR * DR + DG * DG + DB * DB;
}

int NearestColor_Lookup(NearestColorTable *T, int R, int G, int B)
{
    int Found, Best = 0, BestDistance = 1 << 30;
    int Cell;

    R = R < 0 ? 0 : R > 255 ? 255 : R;
    G = G < 0 ? 0 : G > 255 ? 255 : G;
    B = B < 0 ? 0 : B > 255 ? 255 : B;
    Found = CacheFind(T, R, G, B);
    if (Found >= 0)
        return Found;

    Cell = ((R + 8) >> 4) * 256 + ((G + 8) >> 4) * 16 + ((B + 8) >> 4);
    if (Cell > OVERFLOW_CELL)
        Cell = OVERFLOW_CELL;
    if (T->CellStart[Cell] < T->CellStart[Cell + 1]) {
        for (int32_t I = T->CellStart[Cell]; I < T->CellStart[Cell + 1]; I++) {
            int E = T->CellEntries[I];
            int D = Distance(T->Colors[E], R, G, B);
            if (D < BestDistance) {
                BestDistance = D;
                Best         = E;
            }
        }
        CacheStore(T, R, G, B, Best);
        return Best;
    }
    for (int E = 0; E < T->Count; E++) {
        int D = Distance(T->Colors[E], R, G, B);
        if (D < BestDistance) {
            BestDistance = D;
            Best         = E;
        }
    }
    return Best;
}

void NearestColor_Destroy(NearestColorTable **TP)
{
    if (!TP || !*TP)
        return;
    Ram_Free((*TP)->Nodes);
    Ram_Free(*TP);
    *TP = NULL;
}
