/*
 * MemorySystem.h - the memory file system (type VFS_TYPE_MEMORY): one
 * block of memory presented as a single file.
 *
 * Opened on a caller's block (a VFSMemoryContext with Data) the file is
 * read only and never grows.  Opened without a block it is writable, grows
 * in steps of MEMORY_GROW_STEP bytes and frees its block when closed; fetch
 * the data with VFS_GetContext (a buffer of sizeof(VFSMemoryContext) bytes)
 * and copy it before closing.
 */
#ifndef LANTERN_VFILE_MEMORYSYSTEM_H
#define LANTERN_VFILE_MEMORYSYSTEM_H

#include "VFile/VFile.h"

#define MEMORY_GROW_STEP    8192

extern const VFSSystemOps VFS_MemorySystem;

#endif
