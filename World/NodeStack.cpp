/*
 * NodeStack.cpp - the explicit stack of the tree walks.
 */
#include "World/NodeStack.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "World/World.h"

#include <string.h>

// Errors are logged under this source name.
#define ERRORLOG_SOURCE "World/NodeStack"

void NodeStack_Init(NodeStack *S, size_t ItemSize)
{
    S->Items = S->Local;
    S->ItemSize = ItemSize;
    S->Count = 0;
    // The capacity is as many items as fit in the record's own buffer: 4096 / 4 gives 1024 node
    // indexes, and a 12-byte walk step gives 341.
    S->Capacity = (int32_t)(sizeof(S->Local) / ItemSize);
    S->Failed = 0;
}

static int Grow(NodeStack *S)
{
    // Doubling past INT32_MAX would overflow the count, so growth stops here and Failed marks the
    // walk as incomplete.
    if (S->Capacity > INT32_MAX / 2) {
        S->Failed = 1;
        return 0;
    }
    int32_t  Capacity = S->Capacity * 2;
    uint8_t *Items = (uint8_t *)Ram_Allocate((size_t)Capacity * S->ItemSize);
    if (!Items) {
        // Only the first failure of a stack is logged, so a deep walk that keeps hitting the limit
        // does not flood the log.
        if (!S->Failed)
            ERRORLOG_ADD(WORLD_ERROR_MEMORY, "tree walk");
        S->Failed = 1;
        return 0;
    }
    // Only the Count live items are copied. The old buffer is released only when it came from
    // Ram_Allocate, never when it is the record's own Local array.
    memcpy(Items, S->Items, (size_t)S->Count * S->ItemSize);
    if (S->Items != S->Local)
        Ram_Free(S->Items);
    S->Items = Items;
    S->Capacity = Capacity;
    return 1;
}

int NodeStack_Push(NodeStack *S, const void *Item)
{
    if (S->Count == S->Capacity && !Grow(S))
        return 0;
    memcpy(S->Items + (size_t)S->Count * S->ItemSize, Item, S->ItemSize);
    S->Count++;
    return 1;
}

int NodeStack_Pop(NodeStack *S, void *Item)
{
    // An empty stack returns 0, and that ends the walker loops built on `while
    // (NodeStack_Pop(...))`.
    if (S->Count <= 0)
        return 0;
    S->Count--;
    memcpy(Item, S->Items + (size_t)S->Count * S->ItemSize, S->ItemSize);
    return 1;
}

void NodeStack_Free(NodeStack *S)
{
    if (S->Items != S->Local)
        Ram_Free(S->Items);
    // Afterwards the record points at its own buffer again and holds no items.
    S->Items = S->Local;
    S->Count = 0;
}

int NodeStack_WalkTree(const BspNode *Nodes, int32_t Root, NodeStack_SideTest Sides,
                       NodeStack_LeafVisit Leaf, void *Context)
{
    NodeStack Pending;
    int32_t   Node;
    NodeStack_Init(&Pending, sizeof(int32_t));
    // The root push cannot need memory, because the local buffer holds 1024 indexes.
    NodeStack_Push(&Pending, &Root);
    while (NodeStack_Pop(&Pending, &Node)) {
        // Negative child indexes are leaves. The loop follows one path down until it reaches one,
        // and -(Node + 1) gives the leaf number: -1 is leaf 0 and -5 is leaf 4.
        while (Node >= 0) {
            const BspNode *N = &Nodes[Node];
            int Side = Sides(N, Context);
            if (Side == NODESTACK_FRONT) {
                Node = N->Children[0];
            } else if (Side == NODESTACK_BACK) {
                Node = N->Children[1];
            } else {
                // The front child waits on the stack while the back child is followed at once, so
                // back subtrees are reached before the front ones that wait.
                NodeStack_Push(&Pending, &N->Children[0]);
                Node = N->Children[1];
            }
        }
        if (Leaf)
            Leaf(-(Node + 1), Context);
    }
    // Failed is read before Free, so the caller learns whether any push was lost.
    int Complete = !Pending.Failed;
    NodeStack_Free(&Pending);
    return Complete;
}
