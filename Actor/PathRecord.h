/*
 * PathRecord.h - the path record, shared by the path's operations and its
 * file forms.
 */
#ifndef LANTERN_ACTOR_PATHRECORD_H
#define LANTERN_ACTOR_PATHRECORD_H

#include "Actor/Path.h"
#include "Actor/TKArray.h"

#define PATH_NEEDS_PREPARING    1u
#define PATH_LOOPED             2u
#define PATH_REFERENCE          4u      /* the reference count counts in fours */

typedef struct PathChannel {
    TKArray *Keys;          /* none until the first key */
    int32_t  Kind;
    float    Start, End;
    int32_t  CachedFrom, CachedTo;
    float    CachedStart, CachedEnd;   /* an end of -1 marks the cache empty */
} PathChannel;

struct Path {
    PathChannel Rotation;
    PathChannel Translation;
    uint32_t    Flags;
};

/* An empty path of the given in-memory kinds; null (logged) on failure. */
Path *Path_CreateKinds(int32_t TranslationKind, int32_t RotationKind, int Looped);
void  Path_Prepare(Path *P);

#endif
