/*
 * Entities.cpp - parsing the entity list, building the types the level
 * defines, and filling each entity's typed Data.
 *
 * The list is read straight from the caller's bytes with every length
 * checked against what is left, so damaged data is refused, never read
 * past.
 */
#include "Entities/Entities.h"

#include "Support/ErrorLog.h"
#include "Support/Ram.h"
#include "Support/Text.h"
#include "World/WorldRecord.h"

#include <charconv>
#include <string.h>

#define ERRORLOG_SOURCE "Entities/Entities"

// Native pointer size, used both as the field size of every pointer kind and as the alignment step
// for their offsets.
#define ENTITY_PTR_SIZE ((int32_t)sizeof(void *))

// Key and Value are separate heap copies owned by the entity and released in FreeEntity.
typedef struct EntityPair {
    char *Key;
    char *Value;
} EntityPair;

// Type and Data stay null unless the entity's classname names a user-defined type; only such
// entities are filled.
struct Entity {
    EntityType *Type;
    EntityPair *Pairs;
    int32_t     NumPairs;
    void       *Data;
};

/* Names are looked up through open-addressed hash tables: each slot holds
   an item's number plus one (0: empty), Mask + 1 slots, at most half in
   use.  A name already present keeps its first item. */
typedef struct NameIndex {
    // Used counts occupied slots, so that NameIndex_Add can keep the table at most half full.
    int32_t *Slots;
    uint32_t Mask;
    int32_t  Used;
} NameIndex;

// Lets one index work for entities, types and fields: it maps an item number back to the name
// stored for it, so the index need not hold its own name copies.
typedef const char *(*NameOfItem)(const void *Owner, int32_t Item);

struct EntitySet {
    // Entities is freed with the set only when OwnsEntities is set; a view holds pointers into
    // another set's list.
    Entity     **Entities;
    int32_t      Count, Capacity;
    int32_t      OwnsEntities;
    EntityType **Types;
    int32_t      NumTypes, TypeCapacity;
    int32_t      Cursor;            /* the entity GetNextEntity returned last */
    NameIndex    Names;             /* entities by "%Name%" */
    NameIndex    TypeNames;
};

// Comparing lengths first lets Text_EqualNoCase compare the terminator too, so a prefix never
// matches; a null on either side is never equal.
static int Equal(const char *A, const char *B)
{
    return A && B && strlen(A) == strlen(B) && Text_EqualNoCase(A, B, strlen(A) + 1);
}

/* Folds ASCII capitals as Text_EqualNoCase does. */
static uint32_t HashNoCase(const char *Text)
{
    // 32-bit FNV-1a with capitals folded to lower case, so names that differ only in ASCII case
    // land in the same slot.
    uint32_t H = 2166136261u;
    for (const unsigned char *C = (const unsigned char *)Text; *C; C++) {
        unsigned char X = *C;
        if (X >= 'A' && X <= 'Z')
            X |= 0x20;
        H = (H ^ X) * 16777619u;
    }
    return H;
}

static int32_t NameIndex_Find(const NameIndex *I, const char *Name, NameOfItem NameOf, const void *Owner)
{
    if (!I->Slots || !Name)
        return -1;
    // Linear probing from the hash slot; the loop always reaches an empty slot because growth
    // keeps at least half the slots free.
    for (uint32_t At = HashNoCase(Name) & I->Mask;; At = (At + 1) & I->Mask) {
        int32_t Item = I->Slots[At] - 1;
        if (Item < 0)
            return -1;
        if (Equal(NameOf(Owner, Item), Name))
            return Item;
    }
}

// Places the item in the first free slot after its hash slot, with no duplicate check; callers
// look the name up first.
static void PlaceItem(NameIndex *I, const char *Name, int32_t Item)
{
    uint32_t At = HashNoCase(Name) & I->Mask;
    while (I->Slots[At])
        At = (At + 1) & I->Mask;
    I->Slots[At] = Item + 1;
    I->Used++;
}

static int GrowIndex(NameIndex *I, NameOfItem NameOf, const void *Owner)
{
    // The first table has 16 slots, and each growth doubles it; past 2^30 slots the growth is
    // refused.
    uint32_t Size = I->Slots ? (I->Mask + 1) * 2 : 16;
    if (Size > (1u << 30))
        return 0;
    int32_t *Slots = (int32_t *)Ram_AllocateClear((size_t)Size * sizeof(int32_t));
    if (!Slots)
        return 0;
    NameIndex Grown = { Slots, Size - 1, 0 };
    // Every existing item is re-hashed into the new table, because its slot depends on Mask.
    for (uint32_t S = 0; I->Slots && S <= I->Mask; S++)
        if (I->Slots[S])
            PlaceItem(&Grown, NameOf(Owner, I->Slots[S] - 1), I->Slots[S] - 1);
    Ram_Free(I->Slots);
    *I = Grown;
    return 1;
}

/* Item's Name into the index, unless the name is there already. */
static int NameIndex_Add(NameIndex *I, const char *Name, int32_t Item, NameOfItem NameOf, const void *Owner)
{
    // A null name is treated as success without indexing, so an entity with no "%Name%" is still
    // added to the set but cannot be found by name.
    if (!Name || NameIndex_Find(I, Name, NameOf, Owner) >= 0)
        return 1;
    // Grows before the new item would fill more than half: with 16 slots and 8 used, (8 + 1) * 2 =
    // 18 > 16, so the table goes to 32 slots first.
    if ((!I->Slots || (uint32_t)(I->Used + 1) * 2 > I->Mask + 1) && !GrowIndex(I, NameOf, Owner))
        return 0;
    PlaceItem(I, Name, Item);
    return 1;
}

static void NameIndex_Free(NameIndex *I)
{
    Ram_Free(I->Slots);
    memset(I, 0, sizeof(*I));
}

static char *CopyText(const char *Text, size_t Length)
{
    char *Out = (char *)Ram_Allocate(Length + 1);
    if (!Out)
        return nullptr;
    memcpy(Out, Text, Length);
    Out[Length] = 0;
    return Out;
}

static void FreeEntity(Entity *E)
{
    if (!E)
        return;
    for (int32_t i = 0; i < E->NumPairs; i++) {
        Ram_Free(E->Pairs[i].Key);
        Ram_Free(E->Pairs[i].Value);
    }
    Ram_Free(E->Pairs);
    Ram_Free(E->Data);
    Ram_Free(E);
}

static void FreeType(EntityType *T)
{
    for (int32_t i = 0; i < T->NumFields; i++)
        Ram_Free(T->Fields[i].Name);
    Ram_Free(T->Fields);
    Ram_Free(T->FieldIndex);
    Ram_Free(T->Name);
    Ram_Free(T);
}

// Only the set is created; it owns no entities and no types, so destroying it frees nothing that a
// source set still uses.
EntitySet *EntitySet_CreateView(void)
{
    return (EntitySet *)Ram_AllocateClear(sizeof(EntitySet));
}

void EntitySet_Destroy(EntitySet *Set)
{
    if (!Set)
        return;
    if (Set->OwnsEntities)
        for (int32_t i = 0; i < Set->Count; i++)
            FreeEntity(Set->Entities[i]);
    for (int32_t i = 0; i < Set->NumTypes; i++)
        FreeType(Set->Types[i]);
    Ram_Free(Set->Types);
    Ram_Free(Set->Entities);
    NameIndex_Free(&Set->Names);
    NameIndex_Free(&Set->TypeNames);
    Ram_Free(Set);
}

static const char *EntityName(const void *Owner, int32_t Item)
{
    // Index callback: names are read back from each entity's "%Name%" pair on every comparison.
    return Entity_GetStringValue(((const EntitySet *)Owner)->Entities[Item], "%Name%");
}

/* Doubles an array's room when it is full. */
static int Room(void **Array, int32_t Count, int32_t *Capacity, size_t Size)
{
    if (Count < *Capacity)
        return 1;
    // Refuses before doubling could overflow int32_t; the first allocation holds 8 elements.
    if (*Capacity > INT32_MAX / 2)
        return 0;
    int32_t Grown = *Capacity ? *Capacity * 2 : 8;
    void   *More = Ram_Reallocate(*Array, (size_t)Grown * Size);
    if (!More)
        return 0;
    *Array = More;
    *Capacity = Grown;
    return 1;
}

int EntitySet_AddEntity(EntitySet *Set, Entity *E)
{
    if (!Set || !E)
        return 0;
    // Room comes first, and the entity is stored only after it is indexed, so a failed step leaves
    // Count unchanged and the caller still owns E.
    if (!Room((void **)&Set->Entities, Set->Count, &Set->Capacity, sizeof(Entity *)))
        return 0;
    // Set->Count is the slot the entity is about to take, so the index item number matches its
    // future position.
    if (!NameIndex_Add(&Set->Names, Entity_GetStringValue(E, "%Name%"), Set->Count, EntityName, Set))
        return 0;
    Set->Entities[Set->Count++] = E;
    return 1;
}

int32_t EntitySet_Count(const EntitySet *Set)
{
    return Set ? Set->Count : 0;
}

Entity *EntitySet_GetNextEntity(EntitySet *Set, Entity *Prev)
{
    if (!Set || Set->Count == 0)
        return nullptr;
    int32_t At = -1;
    // Walking with the entity that was returned last takes constant time; any other Prev falls
    // back to a linear search for its position.
    if (Prev && Set->Cursor >= 0 && Set->Cursor < Set->Count && Set->Entities[Set->Cursor] == Prev)
        At = Set->Cursor;               /* walking the set: no search */
    for (int32_t i = 0; Prev && At < 0 && i < Set->Count; i++)
        if (Set->Entities[i] == Prev)
            At = i;
    // A Prev that is not in the set, or that is the last entity, ends the walk with null; a null
    // Prev starts again at the first entity.
    if (Prev && (At < 0 || At + 1 >= Set->Count))
        return nullptr;
    Set->Cursor = Prev ? At + 1 : 0;
    return Set->Entities[Set->Cursor];
}

const char *Entity_GetStringValue(Entity *E, const char *Key)
{
    if (!E || !Key)
        return nullptr;
    // Linear search; with duplicate keys the first pair wins.
    for (int32_t i = 0; i < E->NumPairs; i++)
        if (Equal(E->Pairs[i].Key, Key))
            return E->Pairs[i].Value;
    return nullptr;
}

/* Decimal text as "%d" reads it, in any locale: leading white space, an
   optional sign, digits; 1 when a number was read. */
static int ParseInt(const char *Text, int32_t *Value)
{
    // std::from_chars accepts neither leading blanks nor a '+', so both are skipped here by hand;
    // a '-' is left for from_chars to read.
    while (*Text == ' ' || *Text == '\t')
        Text++;
    if (*Text == '+')
        Text++;
    auto R = std::from_chars(Text, Text + strlen(Text), *Value);
    // Out-of-range text also fails, and from_chars then leaves *Value unchanged.
    return R.ec == std::errc();
}

/* Reads Count numbers separated by white space, as "%lf" does. */
static int ParseFloats(const char *Text, float *Out, int Count)
{
    const char *End = Text + strlen(Text);
    for (int i = 0; i < Count; i++) {
        while (Text < End && (*Text == ' ' || *Text == '\t'))
            Text++;
        if (Text < End && *Text == '+')
            Text++;
        double V = 0;
        // from_chars does not depend on the C locale, so a decimal point is always '.'; parsing
        // stops at the first character that is not part of the number.
        auto   R = std::from_chars(Text, End, V);
        if (R.ec != std::errc())
            return 0;
        Out[i] = (float)V;
        Text = R.ptr;
    }
    return 1;
}

int Entity_GetIntValue(Entity *E, const char *Key, int32_t *Value)
{
    const char *Text = Entity_GetStringValue(E, Key);
    if (!Text || !Value)
        return 0;
    // A single leading '*' is skipped before the number is read.
    if (*Text == '*')
        Text++;
    return ParseInt(Text, Value);
}

int Entity_GetName(Entity *E, char *Buffer, int32_t Size)
{
    if (!Buffer || Size <= 0)
        return 0;
    const char *Name = Entity_GetStringValue(E, "%Name%");
    if (!Name)
        Name = "";
    size_t Length = strlen(Name);
    // Truncates to fit: with Size 4 and the name "torch", the buffer gets "tor" plus its
    // terminator; a missing name yields an empty string.
    if (Length > (size_t)Size - 1)
        Length = (size_t)Size - 1;
    memcpy(Buffer, Name, Length);
    Buffer[Length] = 0;
    return 1;
}

void *Entity_GetData(Entity *E)
{
    return E ? E->Data : nullptr;
}

EntityType *Entity_GetType(Entity *E)
{
    return E ? E->Type : nullptr;
}

Entity *EntitySet_FindEntityByName(EntitySet *Set, const char *Name)
{
    if (!Set || !Name)
        return nullptr;
    int32_t At = NameIndex_Find(&Set->Names, Name, EntityName, Set);
    return At >= 0 ? Set->Entities[At] : nullptr;
}

static const char *TypeName(const void *Owner, int32_t Item)
{
    return ((const EntitySet *)Owner)->Types[Item]->Name;
}

EntityType *EntitySet_FindType(EntitySet *Set, const char *Name)
{
    if (!Set || !Name)
        return nullptr;
    // Maps "float" onto the built-in float type before the lookup.
    if (Equal(Name, "float"))
        Name = "lnFloat";
    int32_t At = NameIndex_Find(&Set->TypeNames, Name, TypeName, Set);
    return At >= 0 ? Set->Types[At] : nullptr;
}

/* ---- reading the list ---- */

typedef struct Reader {
    const uint8_t *At;
    size_t         Left;
} Reader;

// Copies four bytes in host byte order, with no alignment requirement on the source.
static int ReadInt(Reader *R, int32_t *Value)
{
    if (R->Left < 4)
        return 0;
    memcpy(Value, R->At, 4);
    R->At += 4;
    R->Left -= 4;
    return 1;
}

/* A length-prefixed string including its terminator. */
static char *ReadString(Reader *R)
{
    int32_t Length;
    // The length must be at least 1 for the terminator and no larger than the bytes left, so a
    // damaged length is refused before anything is read.
    if (!ReadInt(R, &Length) || Length < 1 || (size_t)Length > R->Left)
        return nullptr;
    const char *Text = (const char *)R->At;
    // The reader advances past the whole stored length even when an earlier zero byte makes the
    // copied text shorter.
    R->At += Length;
    R->Left -= (size_t)Length;
    /* text stops at its first zero; the last byte must be one */
    if (Text[Length - 1] != 0)
        return nullptr;
    return CopyText(Text, strlen(Text));
}

static Entity *ReadEntity(Reader *R)
{
    int32_t Count;
    // Each pair needs at least two length fields and two terminators (4 + 1 + 4 + 1 = 10 bytes),
    // so a count above Left / 10 cannot be genuine and is refused before allocating.
    if (!ReadInt(R, &Count) || Count < 0 || (size_t)Count > R->Left / 10)
        return nullptr;
    Entity *E = (Entity *)Ram_AllocateClear(sizeof(Entity));
    if (!E)
        return nullptr;
    if (Count > 0) {
        E->Pairs = (EntityPair *)Ram_AllocateClear((size_t)Count * sizeof(EntityPair));
        if (!E->Pairs) {
            FreeEntity(E);
            return nullptr;
        }
    }
    for (; E->NumPairs < Count; E->NumPairs++) {
        EntityPair *P = &E->Pairs[E->NumPairs];
        P->Key = ReadString(R);
        P->Value = P->Key ? ReadString(R) : nullptr;
        if (!P->Value) {
            // Counts the half-filled pair, so that FreeEntity also frees a Key that was read
            // before its Value failed.
            E->NumPairs++;
            FreeEntity(E);
            return nullptr;
        }
    }
    return E;
}

static int ReadList(EntitySet *Set, const void *Data, int32_t Size)
{
    // Missing or empty data gives a valid set with no entities.
    if (!Data || Size <= 0)
        return 1;                       /* a level without entities */
    Reader  R = { (const uint8_t *)Data, (size_t)Size };
    int32_t Count;
    // Each entity takes at least its 4-byte pair count, which bounds Count before the loop.
    if (!ReadInt(&R, &Count) || Count < 0 || (size_t)Count > R.Left / 4) {
        ERRORLOG_ADD(ENTITIES_ERROR_FILL, "entity list");
        return 0;
    }
    for (int32_t i = 0; i < Count; i++) {
        Entity *E = ReadEntity(&R);
        if (!E || !EntitySet_AddEntity(Set, E)) {
            // Covers both failures: FreeEntity accepts null, and an entity that AddEntity refused
            // is still owned here.
            FreeEntity(E);
            ERRORLOG_ADD(ENTITIES_ERROR_FILL, "entity list");
            return 0;
        }
    }
    return 1;
}

/* ---- types ---- */


static EntityType *AddType(EntitySet *Set, const char *Name, int32_t Kind, int32_t FieldSize)
{
    // The Types slot is made room for and written before NumTypes grows, so TypeName can read the
    // new entry while the name is being indexed.
    if (!Room((void **)&Set->Types, Set->NumTypes, &Set->TypeCapacity, sizeof(EntityType *)))
        return nullptr;
    EntityType *T = (EntityType *)Ram_AllocateClear(sizeof(EntityType));
    if (!T)
        return nullptr;
    T->Name = CopyText(Name, strlen(Name));
    if (!T->Name) {
        Ram_Free(T);
        return nullptr;
    }
    T->Kind = Kind;
    T->FieldSize = FieldSize;
    Set->Types[Set->NumTypes] = T;
    if (!NameIndex_Add(&Set->TypeNames, T->Name, Set->NumTypes, TypeName, Set)) {
        FreeType(T);
        return nullptr;
    }
    Set->NumTypes++;
    return T;
}

static int AddBuiltInTypes(EntitySet *Set)
{
    // Built-in field sizes: COLOR holds four floats, while POINT holds three.
    static const struct { const char *Name; int32_t Kind; int32_t Size; } BuiltIn[] = {
        { "int", ENTITY_KIND_INT, 4 },         { "lnFloat", ENTITY_KIND_FLOAT, 4 },
        { "color", ENTITY_KIND_COLOR, 16 },    { "point", ENTITY_KIND_POINT, 12 },
        { "string", ENTITY_KIND_STRING, ENTITY_PTR_SIZE }, { "ptr", ENTITY_KIND_PTR, ENTITY_PTR_SIZE },
        { "model", ENTITY_KIND_MODEL, ENTITY_PTR_SIZE },
    };
    for (const auto &B : BuiltIn)
        if (!AddType(Set, B.Name, B.Kind, B.Size))
            return 0;
    return 1;
}

static int IsPointerKind(int32_t Kind)
{
    return Kind == ENTITY_KIND_STRING || Kind == ENTITY_KIND_PTR || Kind == ENTITY_KIND_MODEL ||
           Kind == ENTITY_KIND_USER;
}

static const char *FieldName(const void *Owner, int32_t Item)
{
    return ((const EntityType *)Owner)->Fields[Item].Name;
}

static int AddField(EntityType *T, const char *Name, EntityType *FieldType)
{
    if (!Room((void **)&T->Fields, T->NumFields, &T->FieldCapacity, sizeof(EntityField)))
        return 0;
    int32_t Offset = T->InstanceSize;
    // Only pointer kinds are aligned: after a "point" at offset 0 (InstanceSize 12), a "string"
    // field starts at 16 when pointers are 8 bytes and at 12 when they are 4.
    if (IsPointerKind(FieldType->Kind))
        Offset = (Offset + ENTITY_PTR_SIZE - 1) / ENTITY_PTR_SIZE * ENTITY_PTR_SIZE;
    EntityField *F = &T->Fields[T->NumFields];
    F->Name = CopyText(Name, strlen(Name));
    if (!F->Name)
        return 0;
    F->Type = FieldType;
    F->Offset = Offset;
    // The type stores its index as loose fields; a temporary NameIndex wraps them, and Slots and
    // Mask are copied back because growth may have replaced them.
    NameIndex Fields = { T->FieldIndex, T->FieldIndexMask, T->NumFields };
    if (!NameIndex_Add(&Fields, F->Name, T->NumFields, FieldName, T)) {
        Ram_Free(F->Name);
        return 0;
    }
    T->FieldIndex = Fields.Slots;
    T->FieldIndexMask = Fields.Mask;
    T->NumFields++;
    // Fields are laid out back to back in the order they are added, so InstanceSize is always the
    // end of the last field.
    T->InstanceSize = Offset + FieldType->FieldSize;
    return 1;
}

static int IsTypeDefinition(Entity *E)
{
    return Equal(Entity_GetStringValue(E, "classname"), "%typedef%");
}

static int BuildTypes(EntitySet *Set)
{
    // The built-in types come first, so their names take precedence over any user type of the same
    // name.
    if (!AddBuiltInTypes(Set)) {
        ERRORLOG_ADD(ENTITIES_ERROR_FILL, "types");
        return 0;
    }
    // First pass: every user type name is registered before any fields are read, so a field may
    // name a type defined later in the list.
    for (int32_t i = 0; i < Set->Count; i++) {
        Entity *E = Set->Entities[i];
        if (!IsTypeDefinition(E))
            continue;
        const char *Name = Entity_GetStringValue(E, "%typename%");
        // A user type used as a field takes one pointer, because it is stored as a reference to
        // another entity's Data.
        if (!Name || !AddType(Set, Name, ENTITY_KIND_USER, ENTITY_PTR_SIZE)) {
            ERRORLOG_ADD(ENTITIES_ERROR_FILL, Name ? Name : "type without %typename%");
            return 0;
        }
    }
    for (int32_t i = 0; i < Set->Count; i++) {
        Entity *E = Set->Entities[i];
        if (!IsTypeDefinition(E))
            continue;
        EntityType *T = EntitySet_FindType(Set, Entity_GetStringValue(E, "%typename%"));
        for (int32_t p = 0; p < E->NumPairs; p++) {
            EntityPair *P = &E->Pairs[p];
            if (Equal(P->Key, "classname") || Equal(P->Key, "%typename%"))
                continue;
            EntityType *FieldType = EntitySet_FindType(Set, P->Value);
            if (!FieldType || !AddField(T, P->Key, FieldType)) {
                ERRORLOG_ADD(ENTITIES_ERROR_FILL, P->Value);
                return 0;
            }
            p++;                        /* the pair after a field is not a field */
        }
    }
    return 1;
}

/* ---- filling ---- */

typedef struct FillContext {
    EntitySet  *Set;
    WorldModel *Models;
    int32_t     NumModels;
} FillContext;

static EntityField *FindField(EntityType *T, const char *Name)
{
    // Wraps the type's field index in the same way as AddField, so field names are matched
    // case-insensitively.
    NameIndex Fields = { T->FieldIndex, T->FieldIndexMask, T->NumFields };
    int32_t   At = NameIndex_Find(&Fields, Name, FieldName, T);
    return At >= 0 ? &T->Fields[At] : nullptr;
}

static int FillModel(FillContext *C, const char *Value, void **Slot)
{
    Entity *Target = EntitySet_FindEntityByName(C->Set, Value);
    if (!Target) {
        ERRORLOG_ADD(ENTITIES_ERROR_NO_NAME, Value);
        return 0;
    }
    int32_t Number;
    // The referenced entity must carry an integer "Model" pair; that number selects the model from
    // the array given to the set.
    if (!Entity_GetIntValue(Target, "Model", &Number)) {
        ERRORLOG_ADD(ENTITIES_ERROR_NO_MODEL, Value);
        return 0;
    }
    // With no models (NumModels 0), every model reference fails here.
    if (Number < 0 || Number >= C->NumModels) {
        ERRORLOG_ADD(ENTITIES_ERROR_NO_MODEL, "model number out of range");
        return 0;
    }
    *Slot = &C->Models[Number];
    return 1;
}

static int FillField(FillContext *C, EntityField *F, const char *Value, uint8_t *Data)
{
    uint8_t *At = Data + F->Offset;
    // Zeroed first, so numbers that are missing or unreadable are stored as 0, and a color's
    // fourth float is always 0.
    float    V[4] = { 0, 0, 0, 0 };
    switch (F->Type->Kind) {
    case ENTITY_KIND_INT: {
        int32_t I = 0;
        ParseInt(Value, &I);            /* text that is no number leaves 0, as "%d" would */
        memcpy(At, &I, 4);
        return 1;
    }
    case ENTITY_KIND_FLOAT:
        ParseFloats(Value, V, 1);
        memcpy(At, V, 4);
        return 1;
    case ENTITY_KIND_COLOR:
        ParseFloats(Value, V, 3);
        memcpy(At, V, 16);
        return 1;
    case ENTITY_KIND_POINT:
        ParseFloats(Value, V, 3);
        memcpy(At, V, 12);
        return 1;
    case ENTITY_KIND_STRING:
        // Stores a pointer to the pair's own Value text, which stays valid only as long as the
        // entity that owns it.
        memcpy(At, &Value, sizeof(Value));
        return 1;
    case ENTITY_KIND_PTR:
        memset(At, 0, sizeof(void *));
        return 1;
    case ENTITY_KIND_MODEL: {
        void *Model = nullptr;
        if (!FillModel(C, Value, &Model))
            return 0;
        memcpy(At, &Model, sizeof(Model));
        return 1;
    }
    case ENTITY_KIND_USER: {
        Entity *Target = EntitySet_FindEntityByName(C->Set, Value);
        if (!Target) {
            ERRORLOG_ADD(ENTITIES_ERROR_NO_NAME, Value);
            return 0;
        }
        // Stores the target's Data pointer; AllocateData has already run, so it is set whenever
        // the target's classname is a user type, and null otherwise.
        memcpy(At, &Target->Data, sizeof(void *));
        return 1;
    }
    default:
        ERRORLOG_ADD(ENTITIES_ERROR_KIND, F->Name);
        return 0;
    }
}

/* Data blocks first, so references to other entities see their Data. */
static int AllocateData(EntitySet *Set)
{
    for (int32_t i = 0; i < Set->Count; i++) {
        Entity     *E = Set->Entities[i];
        const char *Class = Entity_GetStringValue(E, "classname");
        EntityType *T = Class ? EntitySet_FindType(Set, Class) : nullptr;
        if (!T || T->Kind != ENTITY_KIND_USER)
            continue;
        E->Type = T;
        // Gets at least 4 bytes even for a type without fields, so the allocation size is never 0.
        E->Data = Ram_AllocateClear(T->InstanceSize > 0 ? (size_t)T->InstanceSize : 4);
        if (!E->Data) {
            ERRORLOG_ADD(ENTITIES_ERROR_FILL, Class);
            return 0;
        }
    }
    return 1;
}

static int FillEntity(FillContext *C, Entity *E)
{
    for (int32_t p = 0; p < E->NumPairs; p++) {
        EntityPair *P = &E->Pairs[p];
        // The classname and any key beginning with '%' are metadata, not fields; every other key
        // must match a field of the entity's type or the fill fails.
        if (Equal(P->Key, "classname") || P->Key[0] == '%')
            continue;
        EntityField *F = FindField(E->Type, P->Key);
        if (!F || !FillField(C, F, P->Value, (uint8_t *)E->Data)) {
            ERRORLOG_ADD(ENTITIES_ERROR_FILL, P->Key);
            return 0;
        }
    }
    return 1;
}

EntitySet *EntitySet_CreateForModels(const void *Data, int32_t Size, WorldModel *Models,
                                     int32_t NumModels)
{
    EntitySet *Set = (EntitySet *)Ram_AllocateClear(sizeof(EntitySet));
    if (!Set) {
        ERRORLOG_ADD(ENTITIES_ERROR_FILL, "set");
        return nullptr;
    }
    // This set owns its entities, so destroying it frees them, unlike a view.
    Set->OwnsEntities = 1;
    FillContext C = { Set, Models, NumModels };
    // The order matters: types need the parsed list, and filling needs every Data block to exist
    // so user-type references can point at them.
    int Ok = ReadList(Set, Data, Size) && BuildTypes(Set) && AllocateData(Set);
    // Only entities given a Type by AllocateData are filled; the others keep only their text
    // pairs.
    for (int32_t i = 0; Ok && i < Set->Count; i++)
        if (Set->Entities[i]->Type)
            Ok = FillEntity(&C, Set->Entities[i]);
    if (!Ok) {
        EntitySet_Destroy(Set);
        return nullptr;
    }
    return Set;
}

EntitySet *EntitySet_CreateFromData(const void *Data, int32_t Size)
{
    // With no models, entities whose types have model fields make creation fail.
    return EntitySet_CreateForModels(Data, Size, nullptr, 0);
}
