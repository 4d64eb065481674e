/*
 * PackedSystem.h - the packed file system (type VFS_TYPE_PACKED): a tree
 * of directories and files stored inside one file.
 *
 * Layout, little-endian, positions counted from the beginning of the base
 * file: a 24-byte header ("VF00", or "CF00" when the file data is
 * scrambled), the data of the files in the order they were closed, and a
 * "DT01" directory block holding the entry records in pre-order.  Paths
 * inside separate components with backslashes and are matched without
 * regard to case.
 *
 * A system must be opened with VFS_MODE_DIRECTORY.  The context is an
 * optional password: the file data is combined by exclusive or with a
 * one-byte key whose bit K is the lowest bit of the password's character K
 * (K = 0 to 7, a missing character counting as 0).  Reading never checks
 * the password; a wrong one yields wrong bytes.
 *
 * Only one created file can be open at a time in a system, a file opened
 * for update cannot grow past its stored size, and nothing can be created
 * or updated in a system opened for reading: each would make files share
 * bytes.  Nothing can be created in a system opened for update whose base
 * cannot grow past the system's end (such as a file opened for update in
 * another packed system): the new bytes would overwrite a directory that
 * could never be written again.  Those opens and writes are refused.
 */
#ifndef LANTERN_VFILE_PACKEDSYSTEM_H
#define LANTERN_VFILE_PACKEDSYSTEM_H

#include "VFile/VFile.h"

#define PACKED_HEADER_SIZE      24
#define PACKED_COMPONENT_MAX    259     /* characters of one path component */

extern const VFSSystemOps VFS_PackedSystem;

#endif
