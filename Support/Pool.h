/*
 * Pool.h - fixed-size item pools, the three shared node pools and the
 * link list built on them.
 *
 * A pool carves zero-filled items of one size from large blocks and
 * recycles returned items last-in first-out.  Blocks go back to the system
 * only when the pool is destroyed.
 */
#ifndef LANTERN_SUPPORT_POOL_H
#define LANTERN_SUPPORT_POOL_H

#include <stdint.h>

typedef struct PoolBlock {
    struct PoolBlock *Next;
    uint8_t          *Memory;
    uint8_t          *Cursor;       /* first byte not yet handed out */
    int32_t           Size;         /* bytes */
    int32_t           Remaining;    /* bytes */
} PoolBlock;

typedef struct Pool {
    int32_t    ItemSize;            /* rounded up to a multiple of 4 */
    PoolBlock *CurrentBlock;
    PoolBlock *Blocks;              /* newest first */
    int32_t    GrowCount;
    int32_t    FreeCount;
    int32_t    FreeCapacity;
    void     **FreeStack;
    int32_t    LiveCount;
} Pool;

Pool *Pool_Create(int32_t ItemSize, int32_t InitialCount, int32_t GrowCount);
void  Pool_Destroy(Pool **PoolPtr);
void *Pool_Alloc(Pool *P);
int   Pool_FreeItem(Pool *P, void *Item);
void  Pool_Reset(Pool *P);

/* The shared node pools: list nodes, link nodes and hash nodes. */
typedef struct ListNode {
    struct ListNode *Next;
    struct ListNode *Previous;
    void            *Data;
} ListNode;

typedef struct LinkNode {
    struct LinkNode *Next;
    void            *Data;
} LinkNode;

/* Keys are addresses: the full pointer is kept, the bucket comes from its
   low 32 bits (Support/HashTable.h). */
typedef struct HashNode {
    struct HashNode *Next;
    struct HashNode *Previous;
    uintptr_t        Key;
    int32_t          Value;
    uint32_t         Bucket;
} HashNode;

#define NODEPOOL_LIST_FIRST     1024
#define NODEPOOL_LIST_GROW      1024
#define NODEPOOL_LINK_FIRST     128
#define NODEPOOL_LINK_GROW      128
#define NODEPOOL_HASH_FIRST     128
#define NODEPOOL_HASH_GROW      128

int   NodePools_Startup(void);
int   NodePools_Shutdown(void);
int   NodePools_GetRefCount(void);
Pool *NodePools_GetListPool(void);      /* null while no reference is held */
Pool *NodePools_GetLinkPool(void);
Pool *NodePools_GetHashPool(void);

/*
 * The link list: a stack of data pointers on link nodes.  The head node
 * carries no data; its users hold a node-pool reference while it lives.
 */
LinkNode *LinkList_Create(void);
int       LinkList_Push(LinkNode *Head, void *Data);
void     *LinkList_Pop(LinkNode *Head);
void     *LinkList_Peek(LinkNode *Head);
void      LinkList_Destroy(LinkNode *Head);

#endif
