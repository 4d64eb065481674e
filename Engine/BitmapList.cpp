/*
 * BitmapList.cpp - bitmap registries on a HashTable keyed by the bitmap's
 * address, with the bitmap's use count as the value.
 */
#include "Engine/BitmapList.h"
#include "Engine/EngineRecord.h"

#include "Support/ErrorLog.h"
#include "Support/HashTable.h"
#include "Support/Ram.h"

#define ERRORLOG_SOURCE "Engine/BitmapList"

// Table maps each bitmap's address to its use count; Add, Remove and Destroy keep the two totals
// in step, so registering one bitmap twice and another once gives EntryCount 2 and RefTotal 3.
struct BitmapRegistry {
    HashTable *Table;
    int32_t    EntryCount;      /* distinct bitmaps */
    int32_t    RefTotal;        /* sum of all use counts */
};

// Add stores the bitmap's address, cast to uintptr_t, as the key, so the key casts straight back
// to the bitmap.
static Bitmap *NodeBitmap(const HashNode *Node)
{
    return (Bitmap *)HashNode_GetKey(Node);
}

BitmapRegistry *BitmapRegistry_Create(void)
{
    BitmapRegistry *Registry = (BitmapRegistry *)Ram_AllocateClear(sizeof(BitmapRegistry));

    if (!Registry)
        return NULL;
    Registry->Table = HashTable_Create();
    if (!Registry->Table) {
        Ram_Free(Registry);
        return NULL;
    }
    return Registry;
}

// Each entry is detached from the driver, then released once per use, dropping every reference the
// registry holds; a failed detach only turns the result to 0 and the releases still happen.
int BitmapRegistry_Destroy(BitmapRegistry *Registry)
{
    HashNode *Node;
    int       Result = 1;

    if (!Registry)
        return 1;
    for (Node = HashTable_Next(Registry->Table, NULL); Node; Node = HashTable_Next(Registry->Table, Node)) {
        Bitmap *B = NodeBitmap(Node);

        if (!Bitmap_DetachDriver(B, 1))
            Result = 0;
        for (int32_t Uses = HashNode_GetValue(Node); Uses > 0; Uses--) {
            // Each release gets its own copy of the pointer, so whatever Bitmap_Destroy does to
            // the variable it is handed leaves B intact for the remaining uses.
            Bitmap *Reference = B;

            Bitmap_Destroy(&Reference);
            Registry->RefTotal--;
        }
        Registry->EntryCount--;
    }
    HashTable_Destroy(Registry->Table);
    Ram_Free(Registry);
    return Result;
}

int BitmapRegistry_Add(BitmapRegistry *Registry, Bitmap *B)
{
    HashNode *Node;

    // The reference is taken before the lookup, so every use, first or repeated, is backed by
    // exactly one reference.
    if (!Registry || !B || !Bitmap_CreateRef(B)) {
        ERRORLOG_ADD(-1, NULL);
        return -1;
    }
    Node = HashTable_Find(Registry->Table, (uintptr_t)B, NULL);
    if (Node) {
        HashNode_SetValue(Node, HashNode_GetValue(Node) + 1);
        Registry->RefTotal++;
        return 0;
    }
    if (!HashTable_Add(Registry->Table, (uintptr_t)B, 1)) {
        // The entry could not be made, so the reference taken above is given back.
        Bitmap_Destroy(&B);
        ERRORLOG_ADD(52, NULL);
        return -1;
    }
    Registry->RefTotal++;
    Registry->EntryCount++;
    return 1;
}

// With 2 uses the count drops to 1, one reference is released and 0 is returned; with 1 use the
// bitmap is detached, its entry removed and 1 returned.
int BitmapRegistry_Remove(BitmapRegistry *Registry, Bitmap *B)
{
    HashNode *Node;
    int32_t   Uses;

    if (!Registry || !B)
        return 0;
    Node = HashTable_Find(Registry->Table, (uintptr_t)B, &Uses);
    if (!Node)
        return 0;
    /* The last use takes the driver copy with it; a bitmap that cannot be
       detached keeps its entry and its count. */
    if (Uses == 1 && !Bitmap_DetachDriver(B, 1)) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    Registry->RefTotal--;
    Uses--;
    if (Uses > 0) {
        HashNode_SetValue(Node, Uses);
        Bitmap_Destroy(&B);
        return 0;
    }
    // The entry goes before the last release, since that release may end the bitmap whose address
    // is the key.
    HashTable_Remove(Registry->Table, Node);
    Registry->EntryCount--;
    Bitmap_Destroy(&B);
    return 1;
}

int BitmapRegistry_Has(BitmapRegistry *Registry, const Bitmap *B)
{
    return Registry && HashTable_Find(Registry->Table, (uintptr_t)B, NULL) != NULL;
}

int32_t BitmapRegistry_GetUses(BitmapRegistry *Registry, const Bitmap *B)
{
    int32_t Uses = 0;

    // HashTable_Find writes the stored count into Uses.
    if (!Registry || !HashTable_Find(Registry->Table, (uintptr_t)B, &Uses))
        return 0;
    return Uses;
}

int32_t BitmapRegistry_Count(const BitmapRegistry *Registry)
{
    return Registry ? Registry->EntryCount : 0;
}

int32_t BitmapRegistry_GetRefTotal(const BitmapRegistry *Registry)
{
    return Registry ? Registry->RefTotal : 0;
}

// Counts the bitmaps that currently have a texture handle, that is, the ones attached to a driver.
int32_t BitmapRegistry_CountAttached(BitmapRegistry *Registry)
{
    HashNode *Node = NULL;
    int32_t   Count = 0;

    if (!Registry)
        return 0;
    while ((Node = HashTable_Next(Registry->Table, Node)) != NULL)
        if (Bitmap_GetTHandle(NodeBitmap(Node)))
            Count++;
    return Count;
}

// Previous is found again to step past it; a Previous that is no longer registered, for example
// one just removed, gives null and ends the walk.
Bitmap *BitmapRegistry_Next(BitmapRegistry *Registry, const Bitmap *Previous)
{
    HashNode *Node = NULL;

    if (!Registry)
        return NULL;
    if (Previous) {
        Node = HashTable_Find(Registry->Table, (uintptr_t)Previous, NULL);
        if (!Node)
            return NULL;
    }
    Node = HashTable_Next(Registry->Table, Node);
    return Node ? NodeBitmap(Node) : NULL;
}

// Stops at the first bitmap that fails, leaving those visited before it attached.
int BitmapRegistry_AttachAll(BitmapRegistry *Registry, DriverTable *Driver, float Gamma)
{
    HashNode *Node = NULL;

    if (!Registry)
        return 0;
    while ((Node = HashTable_Next(Registry->Table, Node)) != NULL) {
        Bitmap *B = NodeBitmap(Node);

        /* A bitmap given a gamma of its own keeps it. */
        if (!Bitmap_SetDefaultGamma(B, Gamma) || !Bitmap_AttachToDriver(B, Driver, 0)) {
            ERRORLOG_ADD(-1, NULL);
            return 0;
        }
    }
    return 1;
}

// Unlike AttachAll this goes on past a failure and only reports it at the end.
int BitmapRegistry_DetachAll(BitmapRegistry *Registry)
{
    HashNode *Node = NULL;
    int       Result = 1;

    if (!Registry)
        return 0;
    while ((Node = HashTable_Next(Registry->Table, Node)) != NULL)
        if (!Bitmap_DetachDriver(NodeBitmap(Node), 1))
            Result = 0;
    return Result;
}

// Stops at the first failure; bitmaps visited earlier keep the new gamma.
int BitmapRegistry_SetGamma(BitmapRegistry *Registry, float Gamma)
{
    HashNode *Node = NULL;

    if (!Registry)
        return 0;
    while ((Node = HashTable_Next(Registry->Table, Node)) != NULL)
        if (!Bitmap_SetGamma(NodeBitmap(Node), 1, Gamma)) {
            ERRORLOG_ADD(-1, NULL);
            return 0;
        }
    return 1;
}

// The 2D flag is set before registering; Changed is raised only for a newly registered bitmap,
// while a repeat only adds a use and still returns 1.
int Engine_AddBitmap(Engine *E, Bitmap *B)
{
    int Added;

    if (!E || !E->Bitmaps) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (!Bitmap_SetDriverFlags(B, DPF_2D)) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    Added = BitmapRegistry_Add(E->Bitmaps, B);
    if (Added < 0) {
        ERRORLOG_ADD(-1, NULL);
        return 0;
    }
    if (Added)
        E->Changed = 1;
    return 1;
}

int Engine_RemoveBitmap(Engine *E, Bitmap *B)
{
    if (!E || !E->Bitmaps)
        return 0;
    /* The registry detaches a bitmap whose last use goes, and may have
       released the last reference to it: it is not touched again here. */
    if (BitmapRegistry_Remove(E->Bitmaps, B) == 1)
        E->Changed = 1;
    return 1;
}
