/*
 * HashTable.cpp - one circular list of nodes ordered by bucket, and an
 * index of the first node of every bucket.
 *
 * Index entry 0 is unused, entries 1 to 1009 point at the first node of a
 * bucket (a node of bucket b stores b + 1), entry 1010 at the head
 * sentinel.  The head sentinel stores 0 and the end sentinel 1010, so
 * every real node lies between them.
 */
#include "Support/HashTable.h"
#include "Support/Ram.h"

#define HASHTABLE_HEAD  (HASHTABLE_BUCKETS + 1)     /* index entry of the head sentinel */

struct HashTable {
    HashNode *Index[HASHTABLE_BUCKETS + 2];
    HashNode *End;
    int32_t   Count;
};

uint32_t HashTable_Bucket(uintptr_t Key)
{
    uint32_t K = (uint32_t)(Key & 0xFFFFFFFFu);

    return (K ^ (K >> 15)) % HASHTABLE_BUCKETS;
}

static void LinkBefore(HashNode *Node, HashNode *Before)
{
    Node->Next             = Before;
    Node->Previous         = Before->Previous;
    Before->Previous->Next = Node;
    Before->Previous       = Node;
}

HashTable *HashTable_Create(void)
{
    HashTable *Table;
    HashNode  *Head, *End;

    if (!NodePools_GetHashPool())
        return NULL;
    Table = (HashTable *)Ram_AllocateClear(sizeof(HashTable));
    Head  = Table ? (HashNode *)Pool_Alloc(NodePools_GetHashPool()) : NULL;
    End   = Head ? (HashNode *)Pool_Alloc(NodePools_GetHashPool()) : NULL;
    if (!End) {
        if (Head)
            Pool_FreeItem(NodePools_GetHashPool(), Head);
        Ram_Free(Table);
        return NULL;
    }
    Head->Bucket   = 0;
    End->Bucket    = HASHTABLE_BUCKETS + 1;
    Head->Next     = End;
    Head->Previous = End;
    End->Next      = Head;
    End->Previous  = Head;
    Table->Index[HASHTABLE_HEAD] = Head;
    Table->End                   = End;
    return Table;
}

void HashTable_Destroy(HashTable *Table)
{
    HashNode *Node, *Next;
    Pool     *Nodes = NodePools_GetHashPool();

    if (!Table)
        return;
    for (Node = Table->Index[HASHTABLE_HEAD]->Next; Node != Table->End; Node = Next) {
        Next = Node->Next;
        Pool_FreeItem(Nodes, Node);
    }
    Pool_FreeItem(Nodes, Table->Index[HASHTABLE_HEAD]);
    Pool_FreeItem(Nodes, Table->End);
    Ram_Free(Table);
}

HashNode *HashTable_Add(HashTable *Table, uintptr_t Key, int32_t Value)
{
    HashNode *Node, *Before;
    uint32_t  Bucket = HashTable_Bucket(Key) + 1;

    Node = (HashNode *)Pool_Alloc(NodePools_GetHashPool());
    if (!Node)
        return NULL;
    Node->Key    = Key;
    Node->Value  = Value;
    Node->Bucket = Bucket;

    Before = Table->Index[Bucket];
    if (!Before) {
        /* The first node of the next occupied bucket, or the end sentinel:
           the place a walk from the head would find. */
        Before = Table->End;
        for (uint32_t Later = Bucket + 1; Later <= HASHTABLE_BUCKETS; Later++)
            if (Table->Index[Later]) {
                Before = Table->Index[Later];
                break;
            }
    }
    LinkBefore(Node, Before);
    Table->Index[Bucket] = Node;
    Table->Count++;
    return Node;
}

HashNode *HashTable_Find(HashTable *Table, uintptr_t Key, int32_t *Value)
{
    uint32_t  Bucket = HashTable_Bucket(Key) + 1;
    HashNode *Node;

    for (Node = Table->Index[Bucket]; Node && Node->Bucket == Bucket; Node = Node->Next)
        if (Node->Key == Key) {
            if (Value)
                *Value = Node->Value;
            return Node;
        }
    return NULL;
}

void HashTable_Remove(HashTable *Table, HashNode *Node)
{
    if (!Table || !Node || Node->Bucket < 1 || Node->Bucket > HASHTABLE_BUCKETS)
        return;
    if (Table->Index[Node->Bucket] == Node)
        Table->Index[Node->Bucket] = Node->Next->Bucket == Node->Bucket ? Node->Next : NULL;
    Node->Previous->Next = Node->Next;
    Node->Next->Previous = Node->Previous;
    Node->Next     = Node;
    Node->Previous = Node;
    Pool_FreeItem(NodePools_GetHashPool(), Node);
    Table->Count--;
}

HashNode *HashTable_Next(HashTable *Table, HashNode *Node)
{
    HashNode *Next = Node ? Node->Next : Table->Index[HASHTABLE_HEAD]->Next;

    return Next == Table->End ? NULL : Next;
}

int32_t HashTable_Count(const HashTable *Table)
{
    return Table ? Table->Count : 0;
}

uintptr_t HashNode_GetKey(const HashNode *Node) { return Node->Key; }
int32_t   HashNode_GetValue(const HashNode *Node) { return Node->Value; }
void      HashNode_SetValue(HashNode *Node, int32_t Value) { Node->Value = Value; }

void HashNode_GetKeyValue(const HashNode *Node, uintptr_t *Key, int32_t *Value)
{
    if (Key)
        *Key = Node->Key;
    if (Value)
        *Value = Node->Value;
}
