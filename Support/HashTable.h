/*
 * HashTable.h - a hash table of address-sized keys with one int value per
 * node, on nodes from the shared hash-node pool.
 *
 * There are 1009 buckets.  The bucket of key K is taken from its low 32
 * bits k: (k XOR (k >> 15)) mod 1009; the node keeps the whole key, so two
 * addresses that share their low 32 bits are still told apart.  All nodes
 * form one list ordered by bucket, so iteration visits buckets in
 * ascending order and, inside a bucket, the most recently added key first.
 * Adding an existing key adds a second node.
 */
#ifndef LANTERN_SUPPORT_HASHTABLE_H
#define LANTERN_SUPPORT_HASHTABLE_H

#include <stdint.h>

#include "Support/Pool.h"

#define HASHTABLE_BUCKETS   1009

typedef struct HashTable HashTable;

/* The caller holds a reference on the shared node pools (NodePools_Startup)
   for as long as the table lives; without one there is no table. */
HashTable *HashTable_Create(void);
void       HashTable_Destroy(HashTable *Table);

HashNode *HashTable_Add(HashTable *Table, uintptr_t Key, int32_t Value);     /* null without memory */
HashNode *HashTable_Find(HashTable *Table, uintptr_t Key, int32_t *Value);
void      HashTable_Remove(HashTable *Table, HashNode *Node);
HashNode *HashTable_Next(HashTable *Table, HashNode *Node);                  /* null: the first */
int32_t   HashTable_Count(const HashTable *Table);
uint32_t  HashTable_Bucket(uintptr_t Key);                                   /* 0 .. 1008 */

uintptr_t HashNode_GetKey(const HashNode *Node);
int32_t   HashNode_GetValue(const HashNode *Node);
void      HashNode_GetKeyValue(const HashNode *Node, uintptr_t *Key, int32_t *Value);
void      HashNode_SetValue(HashNode *Node, int32_t Value);

#endif
