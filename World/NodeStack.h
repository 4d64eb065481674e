/*
 * NodeStack.h - the pending work of a walk down a BSP tree, kept off the
 * call stack: a level may hold trees hundreds of thousands of nodes deep,
 * and a walk that recursed per node would overflow the program's stack.
 *
 * Items of one fixed size; the first few kilobytes live inside the record
 * (on the walker's stack), deeper walks grow into engine memory.
 */
#ifndef LANTERN_WORLD_NODESTACK_H
#define LANTERN_WORLD_NODESTACK_H

#include <stddef.h>
#include <stdint.h>

#define NODESTACK_LOCAL_BYTES  4096

typedef struct NodeStack {
    uint8_t *Items;
    size_t   ItemSize;
    int32_t  Count, Capacity;
    int32_t  Failed;            /* a push found no memory: the walk is incomplete */
    uint8_t  Local[NODESTACK_LOCAL_BYTES];
} NodeStack;

void NodeStack_Init(NodeStack *S, size_t ItemSize);
/* 0 when memory runs out (logged once; Failed is set). */
int  NodeStack_Push(NodeStack *S, const void *Item);
/* 0 when empty. */
int  NodeStack_Pop(NodeStack *S, void *Item);
void NodeStack_Free(NodeStack *S);

/* A walk down one BSP tree from Root.  Sides tells which children of a
   node the walk goes on to (NODESTACK_FRONT, NODESTACK_BACK or both) and
   may act on the node as it looks at it; Leaf (may be null) is called for
   every leaf reached.  Where both sides are taken the front one waits on
   the stack and the back one is walked first.  0 when memory ran out and
   part of the tree was not walked (logged). */
#define NODESTACK_FRONT 1
#define NODESTACK_BACK  2

struct BspNode;
typedef int  (*NodeStack_SideTest)(const struct BspNode *Node, void *Context);
typedef void (*NodeStack_LeafVisit)(int32_t Leaf, void *Context);

int NodeStack_WalkTree(const struct BspNode *Nodes, int32_t Root, NodeStack_SideTest Sides,
                       NodeStack_LeafVisit Leaf, void *Context);

#endif
