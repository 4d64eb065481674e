/*
 * Entities.h - entity sets: the game objects of a level as text key/value
 * pairs, typed by the type definitions the level carries, each entity with
 * a binary Data record game code reads directly.
 *
 * Data layout: fields follow each other in definition order.  "int" and
 * "lnFloat" take 4 bytes, "point" 12, "color" 16 (R, G, B and a 0).  The
 * pointer kinds ("string", "ptr", "model" and user types) take a native
 * pointer's size and start at a multiple of it, so on 64-bit builds they
 * are 8 bytes at an 8-byte boundary; an entity's Data is at least as
 * aligned.  Numbers are read the same way whatever the C locale says.
 */
#ifndef LANTERN_ENTITIES_ENTITIES_H
#define LANTERN_ENTITIES_ENTITIES_H

#include <stddef.h>
#include <stdint.h>

struct WorldModel;

/* Error codes (source "Entities/Entities"). */
#define ENTITIES_ERROR_FILL         45
#define ENTITIES_ERROR_KIND         46
#define ENTITIES_ERROR_NO_NAME      47
#define ENTITIES_ERROR_NO_MODEL     48

/* Type kinds. */
#define ENTITY_KIND_INT     0
#define ENTITY_KIND_FLOAT   1
#define ENTITY_KIND_COLOR   2
#define ENTITY_KIND_POINT   3
#define ENTITY_KIND_STRING  4
#define ENTITY_KIND_MODEL   5
#define ENTITY_KIND_USER    6
#define ENTITY_KIND_PTR     7

typedef struct Entity Entity;
typedef struct EntitySet EntitySet;
typedef struct EntityType EntityType;

typedef struct EntityField {
    char       *Name;
    EntityType *Type;
    int32_t     Offset;
} EntityField;

struct EntityType {
    char        *Name;
    int32_t      Kind;
    int32_t      FieldSize;
    int32_t      InstanceSize;
    EntityField *Fields;
    int32_t      NumFields;
    int32_t      FieldCapacity;     /* room in Fields */
    int32_t     *FieldIndex;        /* fields by name (hash slots), or null */
    uint32_t     FieldIndexMask;
};

/* Reads the binary entity list of a world file.  Model fields resolve to
   Models[n]; without models (NumModels 0) any model reference fails. */
EntitySet *EntitySet_CreateFromData(const void *Data, int32_t Size);
EntitySet *EntitySet_CreateForModels(const void *Data, int32_t Size, struct WorldModel *Models,
                                     int32_t NumModels);
/* An empty set that refers to entities owned by another set. */
EntitySet *EntitySet_CreateView(void);
void       EntitySet_Destroy(EntitySet *Set);

Entity *EntitySet_GetNextEntity(EntitySet *Set, Entity *Prev);
Entity *EntitySet_FindEntityByName(EntitySet *Set, const char *Name);
int     EntitySet_AddEntity(EntitySet *Set, Entity *E);
int32_t EntitySet_Count(const EntitySet *Set);
/* The type of that name (case-insensitive; "float" is "lnFloat"), or null. */
EntityType *EntitySet_FindType(EntitySet *Set, const char *Name);

void       *Entity_GetData(Entity *E);
EntityType *Entity_GetType(Entity *E);
const char *Entity_GetStringValue(Entity *E, const char *Key);
int         Entity_GetIntValue(Entity *E, const char *Key, int32_t *Value);
int         Entity_GetName(Entity *E, char *Buffer, int32_t Size);

#endif
