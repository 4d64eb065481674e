/*
 * DiskSystem.h - the disk file system (type VFS_TYPE_DISK): files and
 * directories of the platform's file system.
 *
 * A path names a directory or file; the backslash and the forward slash
 * both separate components, an empty name is the current directory and a
 * path of separators only is the root.  Paths are limited to 260
 * characters with their terminator.
 */
#ifndef LANTERN_VFILE_DISKSYSTEM_H
#define LANTERN_VFILE_DISKSYSTEM_H

#include "VFile/VFile.h"

#define DISK_PATH_MAX   260

extern const VFSSystemOps VFS_DiskSystem;

#endif
