/*
 * Pool.cpp - item pools, the shared node pools and the link list.
 */
#include "Support/Pool.h"
#include "Support/Ram.h"

#include <string.h>

// Starting capacity of the free stack, which doubles whenever it fills.
#define POOL_FREESTACK_FIRST    16

/* Makes an existing block that still has room current. */
static int FindBlockWithRoom(Pool *P)
{
    // Scans from the newest block and takes the first one that still fits an item.
    for (PoolBlock *Block = P->Blocks; Block; Block = Block->Next) {
        if (Block->Remaining >= P->ItemSize) {
            P->CurrentBlock = Block;
            return 1;
        }
    }
    return 0;
}

/* Puts a fresh zero-filled block of Count items at the head and makes it current. */
static int NewBlock(Pool *P, int32_t Count)
{
    PoolBlock *Block;
    size_t     Bytes;

    if (Count < 0)
        return 0;
    // The product is formed in size_t so a size past the int32 range is refused rather than
    // wrapped; e.g. item size 8 and count 1000 give 8000 bytes.
    Bytes = (size_t)Count * (size_t)P->ItemSize;
    if (Bytes > INT32_MAX)
        return 0;

    Block = (PoolBlock *)Ram_AllocateClear(sizeof(PoolBlock));
    if (!Block)
        return 0;
    Block->Memory = (uint8_t *)Ram_AllocateClear(Bytes);
    if (!Block->Memory) {
        Ram_Free(Block);
        return 0;
    }
    Block->Cursor    = Block->Memory;
    Block->Size      = (int32_t)Bytes;
    Block->Remaining = (int32_t)Bytes;
    // The new block goes to the head, and older blocks keep their leftover room for
    // FindBlockWithRoom.
    Block->Next      = P->Blocks;
    P->Blocks        = Block;
    P->CurrentBlock  = Block;
    return 1;
}

Pool *Pool_Create(int32_t ItemSize, int32_t InitialCount, int32_t GrowCount)
{
    Pool *P;

    // The upper bound keeps the +3 rounding below from overflowing.
    if (ItemSize <= 0 || ItemSize > INT32_MAX - 3)
        return NULL;
    P = (Pool *)Ram_AllocateClear(sizeof(Pool));
    if (!P)
        return NULL;
    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    P->ItemSize     = (ItemSize + 3) & ~3;
    P->GrowCount    = GrowCount;
    P->FreeCapacity = POOL_FREESTACK_FIRST;
    P->FreeStack    = (void **)Ram_AllocateClear(sizeof(void *) * POOL_FREESTACK_FIRST);
    // On failure Pool_Destroy releases whatever was built and sets P to null.
    if (!P->FreeStack || !NewBlock(P, InitialCount)) {
        Pool_Destroy(&P);
        return NULL;
    }
    return P;
}

void Pool_Destroy(Pool **PoolPtr)
{
    Pool      *P;
    PoolBlock *Block, *Next;

    if (!PoolPtr || !*PoolPtr)
        return;
    P = *PoolPtr;
    for (Block = P->Blocks; Block; Block = Next) {
        Next = Block->Next;
        Ram_Free(Block->Memory);
        Ram_Free(Block);
    }
    Ram_Free(P->FreeStack);
    Ram_Free(P);
    *PoolPtr = NULL;
}

/* Makes the current block one with room for an item, growing the pool if
   need be.  A pool that grows by no items is full once its blocks are: an
   empty block would hand out memory it does not have. */
static int MakeRoom(Pool *P)
{
    // Tries the current block, then any other block, and only then a new block of GrowCount items.
    if (P->CurrentBlock->Remaining >= P->ItemSize || FindBlockWithRoom(P))
        return 1;
    return P->GrowCount > 0 && NewBlock(P, P->GrowCount);
}

void *Pool_Alloc(Pool *P)
{
    void *Item;

    // Returned items are reused first, the last one returned coming out first; FreeItem zeroed
    // them, so they are still zero-filled.
    if (P->FreeCount > 0) {
        Item = P->FreeStack[--P->FreeCount];
    } else {
        if (!P->CurrentBlock || !MakeRoom(P))
            return NULL;
        Item = P->CurrentBlock->Cursor;
        P->CurrentBlock->Cursor    += P->ItemSize;
        P->CurrentBlock->Remaining -= P->ItemSize;
    }
    P->LiveCount++;
    return Item;
}

int Pool_FreeItem(Pool *P, void *Item)
{
    // The stack doubles, 16 to 32 to 64; if growth is refused or fails, the item is not recorded
    // and 0 is returned.
    if (P->FreeCount == P->FreeCapacity) {
        void **Grown;

        if (P->FreeCapacity > INT32_MAX / 2)
            return 0;
        Grown = (void **)Ram_Reallocate(P->FreeStack, sizeof(void *) * (size_t)P->FreeCapacity * 2);
        if (!Grown)
            return 0;
        P->FreeStack    = Grown;
        P->FreeCapacity *= 2;
    }
    P->FreeStack[P->FreeCount++] = Item;
    P->LiveCount--;
    // Zeroing on return is what lets Pool_Alloc hand recycled items out zero-filled.
    memset(Item, 0, (size_t)P->ItemSize);
    return 1;
}

// Makes every item unallocated at once while keeping the blocks; any pointer handed out earlier
// then refers to memory that will be handed out again.
void Pool_Reset(Pool *P)
{
    PoolBlock *Block;

    P->FreeCount    = 0;
    P->LiveCount    = 0;
    P->CurrentBlock = P->Blocks;
    for (Block = P->Blocks; Block; Block = Block->Next) {
        Block->Cursor    = Block->Memory;
        Block->Remaining = Block->Size;
        memset(Block->Memory, 0, (size_t)Block->Size);
    }
}

/* ---- shared node pools ---- */

static Pool   *ListPool;
// The three shared pools are created by the first NodePools_Startup and destroyed by the matching
// last NodePools_Shutdown.
static Pool   *LinkPool;
static Pool   *HashPool;
static int32_t NodePoolsRefCount;

int NodePools_Startup(void)
{
    // On failure the pools already made are destroyed, the count stays 0, and a later Startup
    // tries again.
    if (NodePoolsRefCount == 0) {
        ListPool = Pool_Create(sizeof(ListNode), NODEPOOL_LIST_FIRST, NODEPOOL_LIST_GROW);
        LinkPool = ListPool ? Pool_Create(sizeof(LinkNode), NODEPOOL_LINK_FIRST, NODEPOOL_LINK_GROW) : NULL;
        HashPool = LinkPool ? Pool_Create(sizeof(HashNode), NODEPOOL_HASH_FIRST, NODEPOOL_HASH_GROW) : NULL;
        if (!HashPool) {
            Pool_Destroy(&ListPool);
            Pool_Destroy(&LinkPool);
            return 0;
        }
    }
    NodePoolsRefCount++;
    return 1;
}

int NodePools_Shutdown(void)
{
    // Calls beyond the matching Startups are ignored.
    if (NodePoolsRefCount <= 0)
        return 1;
    if (--NodePoolsRefCount == 0) {
        Pool_Destroy(&ListPool);
        Pool_Destroy(&LinkPool);
        Pool_Destroy(&HashPool);
    }
    return 1;
}

int   NodePools_GetRefCount(void) { return NodePoolsRefCount; }
Pool *NodePools_GetListPool(void) { return ListPool; }
Pool *NodePools_GetLinkPool(void) { return LinkPool; }
Pool *NodePools_GetHashPool(void) { return HashPool; }

/* ---- link list ---- */

LinkNode *LinkList_Create(void)
{
    // Pool items are zero-filled, so a new head has a null Next, which means an empty list.
    if (!LinkPool)
        return NULL;
    return (LinkNode *)Pool_Alloc(LinkPool);
}

int LinkList_Push(LinkNode *Head, void *Data)
{
    LinkNode *Node;

    if (!Head || !LinkPool)
        return 0;
    Node = (LinkNode *)Pool_Alloc(LinkPool);
    if (!Node)
        return 0;
    Node->Data = Data;
    // Pushes at the front, so Pop and Peek see the last pushed pointer first.
    Node->Next = Head->Next;
    Head->Next = Node;
    return 1;
}

void *LinkList_Pop(LinkNode *Head)
{
    LinkNode *Node;
    void     *Data;

    if (!Head || !Head->Next)
        return NULL;
    Node       = Head->Next;
    Data       = Node->Data;
    Head->Next = Node->Next;
    Pool_FreeItem(LinkPool, Node);
    return Data;
}

void *LinkList_Peek(LinkNode *Head)
{
    if (!Head || !Head->Next)
        return NULL;
    return Head->Next->Data;
}

void LinkList_Destroy(LinkNode *Head)
{
    LinkNode *Node, *Next;

    if (!Head || !LinkPool)
        return;
    // Returns the head node and every other node to the pool; the data pointers themselves are not
    // freed.
    for (Node = Head; Node; Node = Next) {
        Next = Node->Next;
        Pool_FreeItem(LinkPool, Node);
    }
}
