/*
 * StrBlock.h - a list of short strings in one allocation.  Motions name
 * their paths (bone names) with one, and its checksum ties a motion to the
 * bodies it was made for.
 *
 * Operations that change the count take the place where the caller keeps
 * the block, since the block may move.
 */
#ifndef LANTERN_ACTOR_STRBLOCK_H
#define LANTERN_ACTOR_STRBLOCK_H

#include "VFile/VFile.h"

#include <stdint.h>

/* Longest string, in characters. */
#define STRBLOCK_STRING_MAX     254

typedef struct StrBlock StrBlock;

StrBlock *StrBlock_Create(void);
void      StrBlock_Destroy(StrBlock **Block);
int       StrBlock_IsValid(const StrBlock *Block);

int         StrBlock_Append(StrBlock **Block, const char *String);
int32_t     StrBlock_Remove(StrBlock **Block, int32_t Index);     /* the new count */
int         StrBlock_Find(const StrBlock *Block, const char *String, int32_t *Index);
const char *StrBlock_Get(const StrBlock *Block, int32_t Index);
int32_t     StrBlock_Count(const StrBlock *Block);
uint32_t    StrBlock_Checksum(const StrBlock *Block);

/* Either form, by its tag. */
StrBlock *StrBlock_Read(VFSFile *File);
int       StrBlock_WriteText(const StrBlock *Block, VFSFile *File);
int       StrBlock_WriteBinary(const StrBlock *Block, VFSFile *File);

#endif
